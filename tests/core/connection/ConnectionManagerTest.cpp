/*
 * Drives a ConnectionManager against a real Discovery and LinkCore, with FakePrompts collecting
 * every message a user would be shown. The Connection fixture builds discovery first and the
 * manager second over the same endpoints, handing the manager a callback that sends
 * CMD_PRESET_LIST with subcode 1 on the link, and spies on ledChanged. Tests press the connect
 * button with nothing found, with serial ports that are denied, missing or busy, with a refused
 * TCP address, and against a simulator process over TCP or a pseudo-terminal. Each failing press
 * must end with one message and a running search. TearDown releases the link before it stops
 * discovery.
 */
#include "DiscoveryTestSupport.h"
#include "FakePrompts.h"
#include "PtyPair.h"
#include "SimProcess.h"

#include "connection/ConnectionManager.h"
#include "link/CommandCodes.h"
#include "link/LinkCore.h"
#include "link/LinkFrame.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QProcess>
#include <QSerialPort>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace q48 {
namespace {

using test::FakePrompts;
using test::SimProcess;

// Binds a throwaway socket to port 0 on loopback so the system picks a free port, and returns that
// number; the socket closes when it leaves scope, so nobody listens there afterwards, which the
// refused-connect test relies on for TCP.
quint16 freePort(bool udp)
{
    if (udp) {
        QUdpSocket socket;
        socket.bind(QHostAddress::LocalHost, 0);
        return socket.localPort();
    }
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    return server.serverPort();
}

// The first frame the simulator got on its link, leaving out discovery's search and probes.
QJsonObject firstLinkFrame(const SimProcess &sim)
{
    // Frames on the UDP link and CMD_PROBE frames come from discovery, so the first frame left is
    // the first one sent after the connect.
    for (const QJsonObject &frame : sim.recordedFrames())
        if (frame.value(QStringLiteral("link")).toString() != QLatin1String("udp") &&
            frame.value(QStringLiteral("command")).toInt() != CMD_PROBE)
            return frame;
    // An empty object means nothing has arrived on the link yet; the tests poll until it is not
    // empty.
    return {};
}

class Connection : public ::testing::Test {
protected:
    // Discovery is made before the manager, which takes a reference to it, and both get the same
    // endpoints, which differ from test to test and so are only known here.
    void build(const DiscoveryEndpoints &endpoints)
    {
        m_discovery = std::make_unique<Discovery>(endpoints, test::fastTimings());
        // The connect tests expect the frame sent by this callback to be the first one the
        // simulator records on its link.
        m_manager = std::make_unique<ConnectionManager>(m_link, *m_discovery, m_prompts, endpoints, [this] {
            m_link.sendFrame(LinkFrame::build(CMD_PRESET_LIST, 1));
        });
        // Made after construction, so the spy counts only LED changes caused by the test itself.
        m_leds = std::make_unique<QSignalSpy>(m_manager.get(), &ConnectionManager::ledChanged);
    }
    // Starts the UDP search and the probe loop; tests that place a device by hand with
    // addFoundDevice leave both off.
    void startSearch()
    {
        m_discovery->startDiscovery();
        m_discovery->startProbing();
    }
    // Each step is guarded because a test can skip or fail before build has run.
    void TearDown() override
    {
        if (m_manager)
            m_manager->releaseLink();
        if (m_discovery)
            m_discovery->stop();
    }

    // Back to a running search with nothing connected, as after a user disconnect.
    void expectSearchingAgain()
    {
        EXPECT_EQ(m_link.activeLink(), nullptr);
        EXPECT_FALSE(m_manager->isConnected());
        EXPECT_FALSE(m_manager->ledActive());
        EXPECT_EQ(m_manager->caption(), QStringLiteral("Connect"));
        EXPECT_FALSE(m_discovery->searchPaused());
        EXPECT_TRUE(m_discovery->isProbeTimerActive());
        EXPECT_TRUE(m_discovery->refreshEnabled());
    }

    FakePrompts m_prompts;
    // LinkCore takes the prompts at construction, so m_prompts is declared, and therefore built,
    // before it.
    LinkCore m_link{m_prompts};
    std::unique_ptr<Discovery> m_discovery;
    std::unique_ptr<ConnectionManager> m_manager;
    // Failing presses expect a count of zero here: a port that never opened is no connection.
    std::unique_ptr<QSignalSpy> m_leds;
};

TEST_F(Connection, APressWithNothingFoundOnlySaysSo)
{
    // No startSearch, so nothing can be found and the press has no device to open.
    build(test::loopbackEndpoints(freePort(false)));
    m_manager->connectButtonClick();
    EXPECT_EQ(m_prompts.messages(), QStringList{QStringLiteral("has not Devices")});
    EXPECT_EQ(m_link.activeLink(), nullptr);
    EXPECT_FALSE(m_discovery->searchPaused());
    // The press opens nothing, leaves the search running and never touches the LED.
    EXPECT_EQ(m_leds->count(), 0);
}

// A serial port the sweep may not open: the press goes on to say what to do. As root every open
// succeeds, so the test runs again in a user namespace of its own, where it is nobody.
TEST_F(Connection, APressWithNothingFoundNamesTheSerialPortItMayNotOpen)
{
    // As root, only this test is run again under unshare -U in a child process, and the outcome is
    // read from the child's output.
    if (::geteuid() == 0) {
        const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
        if (unshare.isEmpty())
            GTEST_SKIP() << "running as root without unshare: every open would succeed";
        QProcess again;
        again.setProcessChannelMode(QProcess::MergedChannels);
        again.start(unshare,
                    {QStringLiteral("-U"), QCoreApplication::applicationFilePath(),
                     QStringLiteral(
                         "--gtest_filter=Connection.APressWithNothingFoundNamesTheSerialPortItMayNotOpen")});
        // Sixty seconds for the child, which runs the whole sweep on its own.
        ASSERT_TRUE(again.waitForFinished(60000));
        const QString out = QString::fromLocal8Bit(again.readAll());
        // The child's output is checked for the word unshare followed by a colon; when it is
        // there, the test is skipped rather than failed.
        if (out.contains(QStringLiteral("unshare:")))
            GTEST_SKIP() << "no user namespace here: " << out.toStdString();
        EXPECT_EQ(again.exitCode(), 0) << out.toStdString();
        // The exit code alone could also be zero if the filter matched nothing, so the passed line
        // is checked as well.
        EXPECT_TRUE(out.contains(QStringLiteral("[  PASSED  ] 1 test"))) << out.toStdString();
        return;
    }
    test::PtyPair port;
    ASSERT_TRUE(port.ok());
    // Mode 0 removes every permission bit, so the sweep's open is denied for a user who is not
    // root.
    ASSERT_EQ(::chmod(port.path().toLocal8Bit().constData(), 0), 0);
    DiscoveryEndpoints endpoints = test::loopbackEndpoints(freePort(false));
    endpoints.serialPorts = QStringList{port.path()};
    build(endpoints);
    startSearch();
    // The press builds its advice from deniedSerialPorts, so it must wait until the sweep has
    // recorded the denial.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_discovery->deniedSerialPorts().isEmpty(); }, 15000));
    m_manager->connectButtonClick();
    ASSERT_EQ(m_prompts.messages().size(), 1);
    const QString text = m_prompts.messages().first();
    // The denial follows the plain no-devices text after a blank line, names the port and then
    // advises on the dialout group.
    EXPECT_TRUE(text.startsWith(QStringLiteral("has not Devices\n\nCannot open serial port ") + port.path()))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("dialout group"))) << text.toStdString();
    EXPECT_EQ(m_link.activeLink(), nullptr);
}

TEST_F(Connection, AMissingSerialPortIsNamedAndTheSearchResumes)
{
    const QString missing = QStringLiteral("/nonexistent/ttyQ48");
    build(test::loopbackEndpoints(freePort(false)));
    // Kind 0 is a serial device, as linkKind reports for the pseudo-terminal finds.
    m_discovery->addFoundDevice(missing, 0);
    m_manager->connectButtonClick();

    // The failed open is reported through the event loop, so the test waits for the message
    // instead of checking at once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_prompts.messages().size() == 1; }, 5000));
    const QString text = m_prompts.messages().first();
    EXPECT_TRUE(text.contains(missing)) << text.toStdString();
    EXPECT_TRUE(text.contains(QLatin1String("No such file"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QLatin1String("not present"))) << text.toStdString();
    EXPECT_EQ(m_leds->count(), 0) << "a port that did not open is no connection";
    // The device that failed is dropped from the found list before the search resumes.
    EXPECT_TRUE(m_discovery->foundDeviceList().isEmpty());
    expectSearchingAgain();
}

TEST_F(Connection, ABusySerialPortIsNamedAsInUse)
{
    test::PtyPair pty;
    ASSERT_TRUE(pty.ok());
    // Holding the pty open in this process is what makes the manager's own open fail as in use.
    QSerialPort holder(pty.path());
    ASSERT_TRUE(holder.open(QIODevice::ReadWrite)) << holder.errorString().toStdString();
    build(test::loopbackEndpoints(freePort(false)));
    m_discovery->addFoundDevice(pty.path(), 0);
    m_manager->connectButtonClick();

    ASSERT_TRUE(QTest::qWaitFor([&] { return m_prompts.messages().size() == 1; }, 5000));
    const QString text = m_prompts.messages().first();
    EXPECT_TRUE(text.contains(pty.path())) << text.toStdString();
    EXPECT_TRUE(text.contains(QLatin1String("in use"))) << text.toStdString();
    EXPECT_EQ(m_leds->count(), 0);
    expectSearchingAgain();
}

TEST_F(Connection, ARefusedTcpConnectIsReportedAndTheSearchResumes)
{
    const quint16 closed = freePort(false);
    build(test::loopbackEndpoints(closed));
    m_discovery->addFoundDevice(QStringLiteral("127.0.0.1"), 1);
    m_manager->connectButtonClick();

    ASSERT_TRUE(QTest::qWaitFor([&] { return m_prompts.messages().size() == 1; }, 5000));
    const QString text = m_prompts.messages().first();
    EXPECT_TRUE(text.contains(QStringLiteral("127.0.0.1 port %1").arg(closed))) << text.toStdString();
    EXPECT_EQ(m_leds->count(), 0);
    expectSearchingAgain();
}

TEST_F(Connection, ConnectOverTcpRequestsTheListThenDisconnectSearchesAgain)
{
    SimProcess sim;
    ASSERT_TRUE(sim.start()) << sim.errorString().toStdString();
    build(test::loopbackEndpoints(sim.tcpPort(), sim.udpPort()));
    startSearch();
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_discovery->deviceFound(); }, 10000));

    m_manager->connectButtonClick();
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_manager->isConnected(); }, 10000));
    EXPECT_TRUE(m_manager->ledActive());
    EXPECT_EQ(m_manager->caption(), QStringLiteral("Disconnect"));
    // While a link is up, the refresh button is off, the search is paused and the probe timer is
    // stopped.
    EXPECT_FALSE(m_discovery->refreshEnabled());
    EXPECT_TRUE(m_discovery->searchPaused());
    EXPECT_FALSE(m_discovery->isProbeTimerActive());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !firstLinkFrame(sim).isEmpty(); }, 5000));
    EXPECT_EQ(firstLinkFrame(sim).value(QStringLiteral("command")).toInt(), CMD_PRESET_LIST);
    EXPECT_EQ(firstLinkFrame(sim).value(QStringLiteral("subCode")).toInt(), 1);

    // The second press disconnects; a user disconnect shows no message and clears the label and
    // the found list before discovery finds the simulator again.
    m_manager->connectButtonClick();
    EXPECT_TRUE(m_prompts.messages().isEmpty());
    EXPECT_EQ(m_discovery->ipLabel(), QString());
    EXPECT_TRUE(m_discovery->foundDeviceList().isEmpty());
    expectSearchingAgain();
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_discovery->deviceFound(); }, 10000));
    EXPECT_EQ(m_discovery->foundDeviceList(), QStringList{QStringLiteral("127.0.0.1")});
}

TEST_F(Connection, ConnectOverTheSweptSerialPortRequestsTheList)
{
    SimProcess sim({QStringLiteral("--no-udp"), QStringLiteral("--no-tcp")});
    sim.enableSerial();
    ASSERT_TRUE(sim.start()) << sim.errorString().toStdString();
    // Only the serial sweep can find this simulator, since its UDP and TCP links are off.
    DiscoveryEndpoints endpoints = test::loopbackEndpoints(9);
    endpoints.serialPorts = QStringList{sim.serialPath()};
    build(endpoints);
    startSearch();
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_discovery->deviceFound(); }, 10000));

    // The sweep still holds the port it found; the press must free it before the link opens it.
    m_manager->connectButtonClick();
    // This is checked right after the press with no wait, so the serial open has to finish inside
    // connectButtonClick; on failure the prompts are printed to say why.
    EXPECT_TRUE(m_manager->isConnected()) << m_prompts.messages().join('\n').toStdString();
    EXPECT_EQ(m_manager->caption(), QStringLiteral("Disconnect"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !firstLinkFrame(sim).isEmpty(); }, 5000));
    EXPECT_EQ(firstLinkFrame(sim).value(QStringLiteral("command")).toInt(), CMD_PRESET_LIST);
    EXPECT_EQ(firstLinkFrame(sim).value(QStringLiteral("subCode")).toInt(), 1);
}

TEST_F(Connection, AMixerThatHangsUpReleasesTheLinkAndIsFoundAgain)
{
    // Ports are fixed up front so a second simulator can start on the same addresses after the
    // first one is stopped.
    const QStringList ports{QStringLiteral("--tcp-port"), QString::number(freePort(false)),
                            QStringLiteral("--udp-port"), QString::number(freePort(true))};
    auto sim = std::make_unique<SimProcess>(ports);
    ASSERT_TRUE(sim->start()) << sim->errorString().toStdString();
    build(test::loopbackEndpoints(sim->tcpPort(), sim->udpPort()));
    startSearch();
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_discovery->deviceFound(); }, 10000));
    m_manager->connectButtonClick();
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_manager->isConnected(); }, 10000));
    // Made after the connect, so it sees only the end caused by the hang-up.
    QSignalSpy ended(m_manager.get(), &ConnectionManager::linkEnded);

    // Stopping the simulator drops the TCP link from the far side.
    sim->stop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_prompts.messages().size() == 1; }, 10000));
    EXPECT_TRUE(m_prompts.messages().first().contains(QLatin1String("connection to 127.0.0.1")));
    EXPECT_TRUE(m_prompts.messages().first().contains(QLatin1String("was lost")));
    // Front ends that end instead of searching again get the same cause as a value of its own.
    ASSERT_EQ(ended.size(), 1);
    // The second argument of linkEnded carries the cause; the prompt starts with it and adds the
    // searching text that the argument itself leaves out.
    EXPECT_TRUE(ended[0][0].toBool());
    EXPECT_TRUE(m_prompts.messages().first().startsWith(ended[0][1].toString()));
    EXPECT_FALSE(ended[0][1].toString().contains(QLatin1String("Searching")));
    expectSearchingAgain();

    // A new simulator on the same ports: the resumed search must find it and a press must connect
    // again.
    sim = std::make_unique<SimProcess>(ports);
    ASSERT_TRUE(sim->start()) << sim->errorString().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_discovery->deviceFound(); }, 10000));
    m_manager->connectButtonClick();
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_manager->isConnected(); }, 10000));
}

} // namespace
} // namespace q48
