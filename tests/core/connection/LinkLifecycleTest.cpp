// Connections that start clean, end clean and never hang, against q48-sim and loopback stand-ins.

#include "DiscoveryTestSupport.h"
#include "FakePrompts.h"
#include "SimProcess.h"

#include "ServiceCore.h"
#include "connection/DiscoveryScan.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace q48 {
namespace {

using test::FakePrompts;
using test::SimProcess;

const QHostAddress kLoopback1(QStringLiteral("127.0.0.1"));
const QHostAddress kLoopback2(QStringLiteral("127.0.0.2"));

// A listener that never accepts, with its queue filled, so further connects to it stay pending:
// a host that drops connection attempts, on loopback.
class PendingHost {
public:
    // Nothing is ever accepted: the backlog is 0 and accepting is paused. Filler sockets connect
    // until one is still connecting after 300 ms, which means the queue is full; after at most 16
    // tries without that, ok() stays false and the tests skip.
    explicit PendingHost(const QHostAddress &address = QHostAddress::LocalHost, quint16 port = 0)
    {
        m_server.setListenBacklogSize(0);
        if (!m_server.listen(address, port))
            return;
        m_server.pauseAccepting();
        // The kernel completes a few handshakes beyond the backlog; fill them, bounded.
        for (int i = 0; i < 16 && !m_ok; ++i) {
            auto socket = std::make_unique<QTcpSocket>();
            socket->connectToHost(address, m_server.serverPort());
            // Not waitForConnected: its timeout abandons the attempt.
            const QTcpSocket *probe = socket.get();
            const bool connected =
                QTest::qWaitFor([probe] { return probe->state() != QAbstractSocket::ConnectingState; }, 300);
            // An attempt that has left the connecting state, whether connected or failed, means
            // the queue still had room, so the loop goes on.
            m_ok = !connected;
            // Every filler is kept, including the last pending one, so the queue slots stay taken
            // for the host's lifetime.
            m_fillers.push_back(std::move(socket));
        }
    }
    bool ok() const { return m_ok; }
    quint16 port() const { return m_server.serverPort(); }

private:
    QTcpServer m_server;
    std::vector<std::unique_ptr<QTcpSocket>> m_fillers;
    bool m_ok = false;
};

class Lifecycle : public ::testing::Test {
protected:
    // The core gets the short test timings and the temporary folder for its library and output
    // files. m_listsRead counts PresetCommands::listsRead, which the tests use as the sign that a
    // connection finished its first reads.
    void build(const DiscoveryEndpoints &endpoints, int connectTimeoutMs = 5000)
    {
        ServiceCore::Options options;
        options.endpoints = endpoints;
        options.discoveryTimings = test::fastTimings();
        options.connectTimeoutMs = connectTimeoutMs;
        options.libDir = m_dir.path();
        options.outputDir = m_dir.path();
        m_core = std::make_unique<ServiceCore>(m_prompts, options);
        connect(m_core->presets, &PresetCommands::listsRead, [this] { ++m_listsRead; });
    }
    // The sender itself is the context object, since the fixture is not a QObject; the lambda
    // therefore goes away with the sender.
    template <typename Signal, typename F> void connect(PresetCommands &sender, Signal signal, F f)
    {
        QObject::connect(&sender, signal, &sender, f);
    }
    // Tests that skip before build() have no core, hence the null check.
    void TearDown() override
    {
        if (m_core)
            m_core->shutdown();
    }

    Discovery &discovery() { return m_core->discovery; }
    ConnectionManager &connection() { return m_core->connection; }

    QTemporaryDir m_dir;
    FakePrompts m_prompts;
    std::unique_ptr<ServiceCore> m_core;
    int m_listsRead = 0;
};

// The first connection is ended by the simulator's cut-frame fault. The test expects one "was
// lost" message, an empty receive buffer and no lists read; then a second connection must read the
// lists with no new message.
TEST_F(Lifecycle, AFrameCutByADroppedLinkDoesNotSpoilTheNextConnection)
{
    SimProcess sim({QStringLiteral("--fault"), QStringLiteral("cut-frame:300")});
    ASSERT_TRUE(sim.start()) << sim.errorString().toStdString();
    build(test::loopbackEndpoints(sim.tcpPort(), sim.udpPort()));
    // Silence alone must not be what saves the next connection: opening and releasing do.
    m_core->link.assembler().setSilenceLimit(0);
    discovery().startDiscovery();
    discovery().startProbing();
    ASSERT_TRUE(QTest::qWaitFor([&] { return discovery().deviceFound(); }, 10000));

    connection().connectButtonClick();
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_prompts.messages().size() == 1; }, 10000));
    EXPECT_TRUE(m_prompts.messages().first().contains(QLatin1String("was lost")))
        << m_prompts.messages().first().toStdString();
    // An emptied buffer means the cut frame's bytes cannot be taken as the start of the next
    // connection's first reply.
    EXPECT_TRUE(m_core->link.assembler().rxBuffer().isEmpty());
    EXPECT_EQ(m_listsRead, 0);

    // The second click waits until discovery has found the device again after the loss.
    ASSERT_TRUE(QTest::qWaitFor([&] { return discovery().deviceFound(); }, 10000));
    connection().connectButtonClick();
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_listsRead == 1; }, 10000))
        << "buffer holds " << m_core->link.assembler().rxBuffer().size() << " bytes";
    EXPECT_NE(m_core->data.presetLine(0, 3), QString());
    EXPECT_EQ(m_prompts.messages().size(), 1);
}

// The connect timeout is 60 s, so only the refresh can end the pending connect here. The 300 ms
// wait afterwards checks that no late linkUp and no message follow.
TEST_F(Lifecycle, RefleshAbandonsAPendingConnectAndTheLinkNeverComesUp)
{
    PendingHost host;
    if (!host.ok())
        GTEST_SKIP() << "this kernel does not hold connects to a full accept queue";
    build(test::loopbackEndpoints(host.port()), 60000);
    QSignalSpy ups(&m_core->link, &LinkCore::linkUp);
    discovery().startProbing();
    // The device is added directly because probing a host that never accepts would never find it.
    discovery().addFoundDevice(QStringLiteral("127.0.0.1"), Discovery::kTcp);
    connection().connectButtonClick();
    ASSERT_NE(m_core->link.activeLink(), nullptr);
    // This is the precondition of the test: the link socket must really be stuck connecting when
    // refresh is pressed.
    ASSERT_EQ(m_core->link.linkSocket().state(), QAbstractSocket::ConnectingState);

    connection().refleshBtnClick();

    EXPECT_EQ(m_core->link.activeLink(), nullptr);
    EXPECT_EQ(m_core->link.linkSocket().state(), QAbstractSocket::UnconnectedState);
    EXPECT_FALSE(discovery().searchPaused());
    EXPECT_TRUE(discovery().isProbeTimerActive());
    EXPECT_EQ(connection().caption(), QStringLiteral("Connect"));
    QTest::qWait(300);
    EXPECT_EQ(ups.count(), 0);
    EXPECT_TRUE(m_prompts.messages().isEmpty());
}

TEST_F(Lifecycle, ALinkConnectThatHangsEndsWithAMessageNamingTheAddress)
{
    PendingHost host;
    if (!host.ok())
        GTEST_SKIP() << "this kernel does not hold connects to a full accept queue";
    // With a 300 ms connect timeout, the expected message still reads "within 1 s", so the limit
    // is shown in whole seconds.
    build(test::loopbackEndpoints(host.port()), 300);
    discovery().startProbing();
    discovery().addFoundDevice(QStringLiteral("127.0.0.1"), Discovery::kTcp);
    connection().connectButtonClick();

    ASSERT_TRUE(QTest::qWaitFor([&] { return m_prompts.messages().size() == 1; }, 10000));
    const QString text = m_prompts.messages().first();
    EXPECT_TRUE(text.contains(QStringLiteral("Cannot connect to 127.0.0.1 port %1").arg(host.port())))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QLatin1String("no connection within 1 s"))) << text.toStdString();
    EXPECT_EQ(m_core->link.activeLink(), nullptr);
    EXPECT_EQ(m_core->link.linkSocket().state(), QAbstractSocket::UnconnectedState);
    EXPECT_FALSE(discovery().searchPaused());
    EXPECT_TRUE(discovery().isProbeTimerActive());
}

// A host that holds the probe, by dropping the connect or by never answering, is given up, and
// the mixer behind it on the LAN is found.
TEST_F(Lifecycle, SilentHostsDoNotHideTheMixerThatAnswers)
{
    SimProcess sim;
    ASSERT_TRUE(sim.start()) << sim.errorString().toStdString();
    const QHostAddress dropping(QStringLiteral("127.0.0.2"));
    const QHostAddress mute(QStringLiteral("127.0.0.3"));
    // All three hosts use the simulator's TCP port, so the one configured port reaches the
    // dropping host, the mute one and the simulator at 127.0.0.1.
    PendingHost pending(dropping, sim.tcpPort());
    test::ProbeListener silent(test::ProbeListener::Answer::Silent, mute, sim.tcpPort());
    if (!pending.ok() || !silent.ok())
        GTEST_SKIP() << "127.0.0.2/3 are not usable loopback addresses here, or connects are not held";
    build(test::loopbackEndpoints(sim.tcpPort(), sim.udpPort()));
    discovery().startProbing();

    // The search answers arrive one after the other, each once the previous one is taken.
    int probed = 0;
    for (const QHostAddress &address : {dropping, mute, kLoopback1}) {
        discovery().takeSearchReply(QByteArray(20, 'x'), address);
        ++probed;
        // Each reply is fed only once the previous address shows up in probedIpList, so the probe
        // order is fixed as dropping, mute, then the simulator.
        ASSERT_TRUE(QTest::qWaitFor([&] { return discovery().probedIpList().size() == probed; }, 10000))
            << address.toString().toStdString() << " was never probed";
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return discovery().deviceFound(); }, 10000));
    EXPECT_EQ(discovery().foundDeviceList(), QStringList{QStringLiteral("127.0.0.1")});
    // 11 bytes is also the length at which ProbeListener would have answered, had it been set to
    // Reply.
    EXPECT_EQ(silent.received.size(), 11) << "the silent host got the probe";
}

// "Connect to...": the named target is probed alone, then connected as the button does; a
// target that does not answer is named and the search resumes.
TEST_F(Lifecycle, ConnectToProbesTheNamedTargetThenOpensTheLink)
{
    SimProcess sim({QStringLiteral("--no-udp")});
    sim.enableSerial();
    ASSERT_TRUE(sim.start()) << sim.errorString().toStdString();
    // The configured TCP port is not the simulator's: the typed one must win, for probe and link.
    build(test::loopbackEndpoints(9));
    discovery().startProbing();

    struct Target {
        int kind;
        QString name;
        int port;
    };
    for (const Target &t : {Target{Discovery::kTcp, QStringLiteral("127.0.0.1"), sim.tcpPort()},
                            Target{Discovery::kSerial, sim.serialPath(), 9}}) {
        connection().connectTo(t.kind, t.name, t.port);
        ASSERT_TRUE(QTest::qWaitFor([&] { return connection().isConnected(); }, 10000))
            << t.name.toStdString() << ": " << m_prompts.messages().join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(discovery().foundDeviceList(), QStringList{t.name});
        EXPECT_EQ(discovery().linkKind(), t.kind);
        if (t.kind == Discovery::kTcp) {
            EXPECT_EQ(m_core->link.linkSocket().peerPort(), t.port);
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return m_listsRead > 0; }, 10000)) << t.name.toStdString();
        m_listsRead = 0;
        // A click on a connected link disconnects it, and the check after it expects that to
        // happen at once.
        connection().connectButtonClick();
        ASSERT_FALSE(connection().isConnected());
    }
    // Both targets must connect without any message, including on the serial path.
    EXPECT_TRUE(m_prompts.messages().isEmpty()) << m_prompts.messages().join(QLatin1Char('\n')).toStdString();
}

TEST_F(Lifecycle, ConnectToATargetThatDoesNotAnswerSaysSoAndSearchesAgain)
{
    // The listener accepts the probe but never answers, which gives the "no answer" reason; the
    // serial path does not exist, which gives the system's "No such file" text.
    test::ProbeListener silent(test::ProbeListener::Answer::Silent);
    ASSERT_TRUE(silent.ok());
    build(test::loopbackEndpoints(9));
    discovery().startProbing();
    struct Target {
        int kind;
        QString name;
        int port;
        const char *reason;
    };
    for (const Target &t :
         {Target{Discovery::kTcp, QStringLiteral("127.0.0.1"), silent.port(), "no answer"},
          Target{Discovery::kSerial, QStringLiteral("/nonexistent/ttyQ48"), 9, "No such file"}}) {
        // Clearing what was asked lets the wait below count only this target's message.
        m_prompts.asked.clear();
        connection().connectTo(t.kind, t.name, t.port);
        ASSERT_TRUE(QTest::qWaitFor([&] { return m_prompts.messages().size() == 1; }, 10000))
            << t.name.toStdString();
        const QString text = m_prompts.messages().first();
        EXPECT_TRUE(text.startsWith(QStringLiteral("No mixer answered at %1").arg(t.name)))
            << text.toStdString();
        EXPECT_TRUE(text.contains(QLatin1String(t.reason))) << text.toStdString();
        EXPECT_EQ(m_core->link.activeLink(), nullptr);
        EXPECT_FALSE(discovery().searchPaused());
        EXPECT_TRUE(discovery().isProbeTimerActive());
        // The direct probe of the named target must have ended, not just the message shown.
        EXPECT_FALSE(discovery().isDirectProbeRunning());
    }
}

} // namespace
} // namespace q48
