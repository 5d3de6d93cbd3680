/*
 * Runs Discovery and DiscoveryScan against real simulator processes over loopback UDP, TCP and
 * pseudo-terminals. Small helpers point the endpoints at a simulator, count the probe frames it
 * recorded, and pick a shared free TCP port. Tests check that one simulator is found with the
 * right link kind and label, that the first of two answering simulators is kept while both go on
 * answering, and that a silent host is probed once and then given up for the one that answers. A
 * last test checks that a scan lists every answering simulator with its kind.
 */
#include "DiscoveryTestSupport.h"
#include "SimProcess.h"

#include "connection/DiscoveryScan.h"
#include "link/CommandCodes.h"

#include <QJsonObject>
#include <QTest>
#include <QUdpSocket>
#include <gtest/gtest.h>

namespace q48 {
namespace {

using test::SimProcess;

DiscoveryEndpoints towards(const SimProcess &sim)
{
    return test::loopbackEndpoints(sim.tcpPort(), sim.udpPort());
}

// Counts CMD_PROBE frames over every link the simulator recorded, UDP, TCP or serial.
int probesRecorded(const SimProcess &sim)
{
    int count = 0;
    for (const QJsonObject &frame : sim.recordedFrames())
        if (frame.value(QStringLiteral("command")).toInt() == CMD_PROBE)
            ++count;
    return count;
}

// A TCP port free on loopback right now, for two simulators that must share one.
quint16 freeTcpPort()
{
    // The listener closes when it leaves scope, so the port is free for the simulators to take.
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    return server.serverPort();
}

TEST(DiscoveryEndToEnd, FindsTheSimulatorOverUdpAndTcp)
{
    SimProcess sim;
    ASSERT_TRUE(sim.start()) << sim.errorString().toStdString();
    Discovery discovery(towards(sim), test::fastTimings());
    discovery.startDiscovery();
    discovery.startProbing();

    ASSERT_TRUE(QTest::qWaitFor([&] { return discovery.deviceFound(); }, 10000));
    EXPECT_EQ(discovery.foundDeviceList(), QStringList{QStringLiteral("127.0.0.1")});
    EXPECT_EQ(discovery.linkKind(), 1);
    EXPECT_EQ(discovery.ipLabel(), QStringLiteral("127.0.0.1"));
    // Exactly one probe: once the find is made, the search pauses and probes no more.
    EXPECT_EQ(probesRecorded(sim), 1);
    discovery.stop();
}

TEST(DiscoveryEndToEnd, FindsTheSimulatorOnItsPseudoTerminal)
{
    // With UDP and TCP both off, the pseudo-terminal is the only route to a find.
    SimProcess sim({QStringLiteral("--no-udp"), QStringLiteral("--no-tcp")});
    sim.enableSerial();
    ASSERT_TRUE(sim.start()) << sim.errorString().toStdString();
    DiscoveryEndpoints endpoints = test::loopbackEndpoints(9);
    endpoints.serialPorts = QStringList{sim.serialPath()};
    Discovery discovery(endpoints, test::fastTimings());
    discovery.startDiscovery();
    discovery.startProbing();

    ASSERT_TRUE(QTest::qWaitFor([&] { return discovery.deviceFound(); }, 10000));
    EXPECT_EQ(discovery.foundDeviceList(), QStringList{sim.serialPath()});
    // Kind 0 is serial, and the label shows the device path instead of an address.
    EXPECT_EQ(discovery.linkKind(), 0);
    EXPECT_EQ(discovery.ipLabel(), sim.serialPath());
    discovery.stop();
}

TEST(DiscoveryEndToEnd, TheFirstOfTwoAnsweringSimulatorsWins)
{
    SimProcess lan;
    SimProcess serial({QStringLiteral("--no-udp"), QStringLiteral("--no-tcp")});
    serial.enableSerial();
    ASSERT_TRUE(lan.start()) << lan.errorString().toStdString();
    ASSERT_TRUE(serial.start()) << serial.errorString().toStdString();
    DiscoveryEndpoints endpoints = towards(lan);
    endpoints.serialPorts = QStringList{serial.serialPath()};
    Discovery discovery(endpoints, test::fastTimings());
    discovery.startDiscovery();
    discovery.startProbing();

    ASSERT_TRUE(QTest::qWaitFor([&] { return discovery.deviceFound(); }, 10000));
    const QStringList first = discovery.foundDeviceList();
    const int kind = discovery.linkKind();
    ASSERT_EQ(first.size(), 1);
    // Which simulator answers first depends on timing, so the expected name follows the kind that
    // was recorded.
    EXPECT_EQ(first.first(), kind == 1 ? QStringLiteral("127.0.0.1") : serial.serialPath());

    // Both go on answering what is already under way; the find stays as it is.
    QTest::qWait(test::fastTimings().passGapMs * 3);
    EXPECT_EQ(discovery.foundDeviceList(), first);
    EXPECT_EQ(discovery.linkKind(), kind);
    discovery.stop();
}

TEST(DiscoveryEndToEnd, ASilentSimulatorIsProbedOnceAndGivenUpForTheOneThatAnswers)
{
    const quint16 tcpPort = freeTcpPort();
    const QStringList sharedPort{QStringLiteral("--tcp-port"), QString::number(tcpPort)};
    SimProcess silent(sharedPort + QStringList{QStringLiteral("--no-udp"), QStringLiteral("--fault"),
                                               QStringLiteral("probe-silent")});
    SimProcess mixer(sharedPort + QStringList{QStringLiteral("--bind"), QStringLiteral("127.0.0.2")});
    ASSERT_TRUE(silent.start()) << silent.errorString().toStdString();
    if (!mixer.start())
        GTEST_SKIP() << "no simulator on 127.0.0.2: " << mixer.errorString().toStdString();

    // The silent one is the first candidate; then the search reaches the other one.
    DiscoveryEndpoints endpoints = towards(mixer);
    endpoints.searchAddress = QStringLiteral("127.0.0.2");
    Discovery discovery(endpoints, test::fastTimings());
    discovery.takeSearchReply(QByteArray(20, '\x01'), QHostAddress(QStringLiteral("127.0.0.1")));
    discovery.startProbing();
    ASSERT_TRUE(QTest::qWaitFor([&] { return probesRecorded(silent) == 1; }, 10000));
    discovery.startDiscovery();

    ASSERT_TRUE(QTest::qWaitFor([&] { return discovery.deviceFound(); }, 10000));
    EXPECT_EQ(discovery.foundDeviceList(), QStringList{QStringLiteral("127.0.0.2")});
    EXPECT_EQ(probesRecorded(silent), 1) << "an address is probed once per search";
    discovery.stop();
}

// The scan names every mixer that answers, with its kind, and gives up a host that holds the probe.
TEST(DiscoveryEndToEnd, TheScanListsEveryAnsweringSimulator)
{
    const quint16 tcpPort = freeTcpPort();
    const QStringList sharedPort{QStringLiteral("--tcp-port"), QString::number(tcpPort)};
    SimProcess first(sharedPort);
    // The second mixer has no UDP, so the socket below answers the search in its place from its
    // address.
    SimProcess second(sharedPort + QStringList{QStringLiteral("--bind"), QStringLiteral("127.0.0.2"),
                                               QStringLiteral("--no-udp")});
    SimProcess serial({QStringLiteral("--no-udp"), QStringLiteral("--no-tcp")});
    serial.enableSerial();
    ASSERT_TRUE(first.start()) << first.errorString().toStdString();
    ASSERT_TRUE(serial.start()) << serial.errorString().toStdString();
    if (!second.start())
        GTEST_SKIP() << "no simulator on 127.0.0.2: " << second.errorString().toStdString();

    DiscoveryEndpoints endpoints = towards(first);
    endpoints.serialPorts = QStringList{serial.serialPath()};
    DiscoveryScan scan(endpoints, test::fastTimings());
    ASSERT_TRUE(scan.start());
    // The search reaches one address here; the second mixer answers it as it would on a LAN.
    QUdpSocket secondsAnswer;
    ASSERT_TRUE(secondsAnswer.bind(QHostAddress(QStringLiteral("127.0.0.2")), 0));
    secondsAnswer.writeDatagram(QByteArray(20, '\x55'), QHostAddress::LocalHost,
                                quint16(scan.searchSocketPort()));

    // Three devices are expected: the two TCP mixers and the serial one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return scan.devices().size() == 3; }, 10000))
        << scan.devices().join(QLatin1Char(' ')).toStdString();
    for (const auto &[name, kind] :
         {std::pair{QStringLiteral("127.0.0.1"), 1}, std::pair{QStringLiteral("127.0.0.2"), 1},
          std::pair{serial.serialPath(), 0}}) {
        // The order of the list is not fixed, so each name is looked up and its kind read at the
        // same index.
        const qsizetype at = scan.devices().indexOf(name);
        ASSERT_GE(at, 0) << name.toStdString();
        EXPECT_EQ(scan.kinds().at(at), kind) << name.toStdString();
    }
    scan.stop();
}

} // namespace
} // namespace q48
