#include "DiscoveryTestSupport.h"

#include "link/CommandCodes.h"

#include <QElapsedTimer>
#include <QNetworkDatagram>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QUdpSocket>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace q48 {
namespace {

using test::fastTimings;
using test::loopbackEndpoints;
using test::ProbeListener;

// The exact bytes a probe must write on its TCP connection; the probe tests compare what a
// listener received against these.
const QByteArray kProbeOnWire = QByteArray::fromHex("0120030B00010001F90140");
const QHostAddress kLoopback1(QStringLiteral("127.0.0.1"));
const QHostAddress kLoopback2(QStringLiteral("127.0.0.2"));

// A TCP port on loopback with nobody listening: connects to it are refused.
quint16 closedPort()
{
    // The server closes on return, so the port is free with nobody listening on it.
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    return server.serverPort();
}

QByteArray reply(int size)
{
    // The tests vary only the length of an answer; the fill byte is the same in every one.
    return QByteArray(size, '\x55');
}

// ---- state logic, no network ----

struct DatagramCase {
    // Length of the search answer fed to takeSearchReply.
    int size;
    bool becomesCandidate;
};

class SearchReplySize : public ::testing::TestWithParam<DatagramCase> {};

TEST_P(SearchReplySize, OnlyThirteenToHundredBytesMakeACandidate)
{
    Discovery discovery(loopbackEndpoints(closedPort()), fastTimings());
    discovery.takeSearchReply(reply(GetParam().size), kLoopback1);
    EXPECT_EQ(discovery.candidateIp(), GetParam().becomesCandidate ? QStringLiteral("127.0.0.1") : QString());
}

// Boundaries: 12 and 101 fall just outside the accepted range, 13 and 100 just inside it, and 0 is
// an empty answer.
INSTANTIATE_TEST_SUITE_P(Sizes, SearchReplySize,
                         ::testing::Values(DatagramCase{0, false}, DatagramCase{12, false},
                                           DatagramCase{13, true}, DatagramCase{100, true},
                                           DatagramCase{101, false}));

TEST(DiscoveryState, LabelReadsLoopbackUntilTheFirstFind)
{
    Discovery discovery(loopbackEndpoints(closedPort()), fastTimings());
    EXPECT_EQ(discovery.ipLabel(), QStringLiteral("127.0.0.1"));
    EXPECT_TRUE(discovery.foundDeviceList().isEmpty());
    // Before any find, the label shows the loopback address and the kind is 0.
    EXPECT_EQ(discovery.linkKind(), 0);
}

TEST(DiscoveryState, FirstSerialAnswerWinsAndKeepsOneEntry)
{
    Discovery discovery(loopbackEndpoints(closedPort()), fastTimings());
    // Refresh is turned off first so the spy can see the find turn it back on.
    discovery.setRefreshEnabled(false);
    QSignalSpy labels(&discovery, &Discovery::ipLabelChanged);
    QSignalSpy refresh(&discovery, &Discovery::refreshEnabledChanged);

    discovery.ComPort1RxChar(QStringLiteral("COM3"));
    // A second serial answer after the first find changes nothing, so the list keeps COM3 and the
    // label changes once.
    discovery.ComPort1RxChar(QStringLiteral("COM4"));

    EXPECT_EQ(discovery.foundDeviceList(), QStringList{QStringLiteral("COM3")});
    EXPECT_EQ(discovery.ipLabel(), QStringLiteral("COM3"));
    EXPECT_EQ(discovery.linkKind(), 0);
    EXPECT_TRUE(discovery.deviceFound());
    EXPECT_TRUE(discovery.searchPaused());
    EXPECT_TRUE(discovery.refreshEnabled());
    EXPECT_EQ(labels.count(), 1);
    ASSERT_EQ(refresh.count(), 1);
    EXPECT_TRUE(refresh.at(0).at(0).toBool());
}

TEST(DiscoveryState, AddFoundDeviceKeepsOneEntryAndComparesWithoutCase)
{
    Discovery discovery(loopbackEndpoints(closedPort()), fastTimings());
    discovery.addFoundDevice(QStringLiteral("COM3"), 0);
    // A later add replaces the single entry instead of appending to it, and takes the new kind.
    discovery.addFoundDevice(QStringLiteral("192.168.1.20"), 1);
    EXPECT_EQ(discovery.foundDeviceList(), QStringList{QStringLiteral("192.168.1.20")});
    EXPECT_EQ(discovery.linkKind(), 1);

    QSignalSpy labels(&discovery, &Discovery::ipLabelChanged);
    discovery.addFoundDevice(QStringLiteral("com5"), 0);
    // com5 and COM5 count as the same device, so the second call leaves the list, the kind (0) and
    // the label as they were.
    discovery.addFoundDevice(QStringLiteral("COM5"), 1);
    EXPECT_EQ(discovery.foundDeviceList(), QStringList{QStringLiteral("com5")});
    EXPECT_EQ(discovery.linkKind(), 0);
    EXPECT_EQ(labels.count(), 1);
}

TEST(DiscoveryState, RestartForgetsTheFindButKeepsTheCandidate)
{
    DiscoveryEndpoints endpoints = loopbackEndpoints(closedPort());
    endpoints.serialPorts =
        QStringList{QStringLiteral("/nonexistent/ttyA"), QStringLiteral("/nonexistent/ttyB")};
    Discovery discovery(endpoints, fastTimings());
    discovery.takeSearchReply(reply(20), kLoopback2);
    discovery.ComPort1RxChar(QStringLiteral("/nonexistent/ttyA"));
    // A TCP find recorded on top: a restart must still resume the TCP probe.
    discovery.addFoundDevice(QStringLiteral("127.0.0.2"), 1);
    ASSERT_EQ(discovery.linkKind(), 1);

    QSignalSpy labels(&discovery, &Discovery::ipLabelChanged);
    // The restart forgets the find, the probed list, the kind and the label, refills the serial
    // port list from the endpoints and restarts the probe timer.
    discovery.refleshBtnClick();

    EXPECT_FALSE(discovery.deviceFound());
    EXPECT_FALSE(discovery.searchPaused());
    EXPECT_EQ(discovery.linkKind(), 0);
    EXPECT_TRUE(discovery.isProbeTimerActive());
    EXPECT_TRUE(discovery.foundDeviceList().isEmpty());
    EXPECT_TRUE(discovery.probedIpList().isEmpty());
    EXPECT_EQ(discovery.serialPortList(), *endpoints.serialPorts);
    EXPECT_EQ(discovery.ipLabel(), QString());
    ASSERT_EQ(labels.count(), 1);
    // The label is cleared to an empty string, not set back to the loopback address, with exactly
    // one change.
    EXPECT_EQ(labels.at(0).at(0).toString(), QString());
    // The candidate from before the restart is kept, so the resumed probe can try it at once.
    EXPECT_EQ(discovery.candidateIp(), QStringLiteral("127.0.0.2"));
    discovery.stop();
}

// ---- the TCP probe against a loopback listener ----

TEST(DiscoveryProbe, SendsTheProbeFrameAndRecordsTheAnsweringAddress)
{
    ProbeListener mixer(ProbeListener::Answer::Reply);
    ASSERT_TRUE(mixer.ok());
    Discovery discovery(loopbackEndpoints(mixer.port()), fastTimings());
    QSignalSpy found(&discovery, &Discovery::deviceFoundChanged);
    // 13 bytes, the smallest answer that makes a candidate.
    discovery.takeSearchReply(reply(13), kLoopback1);
    discovery.startProbing();

    ASSERT_TRUE(QTest::qWaitFor([&] { return discovery.deviceFound(); }, 5000));
    EXPECT_EQ(mixer.received, kProbeOnWire);
    EXPECT_EQ(discovery.foundDeviceList(), QStringList{QStringLiteral("127.0.0.1")});
    EXPECT_EQ(discovery.ipLabel(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(discovery.linkKind(), 1);
    EXPECT_TRUE(discovery.searchPaused());
    // A find pauses the search and stops the probe timer; deviceFoundChanged fires once.
    EXPECT_FALSE(discovery.isProbeTimerActive());
    EXPECT_EQ(found.count(), 1);
    discovery.stop();
}

TEST(DiscoveryProbe, AProbedAddressNoLongerReplacesTheCandidate)
{
    ProbeListener mixer(ProbeListener::Answer::HangUp);
    ASSERT_TRUE(mixer.ok());
    Discovery discovery(loopbackEndpoints(mixer.port()), fastTimings());
    discovery.takeSearchReply(reply(13), kLoopback1);
    // Calling the tick directly probes the candidate at once and records it as probed, whatever
    // the listener then does.
    discovery.IPSearchTimerTimer();
    ASSERT_EQ(discovery.probedIpList(), QStringList{QStringLiteral("127.0.0.1")});

    discovery.takeSearchReply(reply(13), kLoopback2);
    discovery.takeSearchReply(reply(13), kLoopback1);
    EXPECT_EQ(discovery.candidateIp(), QStringLiteral("127.0.0.2"));
    discovery.stop();
}

TEST(DiscoveryProbe, TheTickNeitherWaitsNorProbesAgainWithinTheSpacing)
{
    ProbeListener mixer(ProbeListener::Answer::HangUp);
    ASSERT_TRUE(mixer.ok());
    DiscoveryTimings timings = fastTimings();
    // A spacing of 60 seconds would make any wait inside the tick plain to see.
    timings.probeSpacingMs = 60000;
    Discovery discovery(loopbackEndpoints(mixer.port()), timings);
    discovery.takeSearchReply(reply(13), kLoopback1);

    QElapsedTimer clock;
    clock.start();
    discovery.IPSearchTimerTimer();
    // Well short of the spacing: the tick only starts the connect and returns.
    EXPECT_LT(clock.elapsed(), 10000);
    // No accepted connection yet shows the tick returned before the event loop had run the
    // connect.
    EXPECT_EQ(mixer.connections, 0);

    ASSERT_TRUE(QTest::qWaitFor([&] { return mixer.connections == 1; }, 5000));
    discovery.takeSearchReply(reply(13), kLoopback2);
    discovery.startProbing();
    QTest::qWait(300);
    // The second candidate arrives within the spacing, so after 300 ms it still has not been
    // probed.
    EXPECT_EQ(discovery.probedIpList(), QStringList{QStringLiteral("127.0.0.1")});
    discovery.stop();
}

TEST(DiscoveryProbe, ARefusedProbeIsClosedAndTheNextAddressIsTried)
{
    ProbeListener second(ProbeListener::Answer::Reply, kLoopback2);
    if (!second.ok())
        GTEST_SKIP() << "127.0.0.2 is not a loopback address here";
    // The same port on 127.0.0.1 has no listener, so the first probe is refused.
    Discovery discovery(loopbackEndpoints(second.port()), fastTimings());
    discovery.takeSearchReply(reply(13), kLoopback1);
    discovery.startProbing();
    // The refused address is still recorded as probed, which is what frees the probe for the next
    // candidate.
    ASSERT_TRUE(QTest::qWaitFor([&] { return discovery.probedIpList().size() == 1; }, 5000));

    discovery.takeSearchReply(reply(13), kLoopback2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return discovery.deviceFound(); }, 5000));
    EXPECT_EQ(discovery.foundDeviceList(), QStringList{QStringLiteral("127.0.0.2")});
    EXPECT_EQ(discovery.probedIpList(),
              (QStringList{QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.2")}));
    discovery.stop();
}

// A host that takes the connection and never answers would hold every other address back; it
// is given up after the answer time and stays probed.
TEST(DiscoveryProbe, AnUnansweredProbeIsGivenUpAndTheNextAddressAnswers)
{
    ProbeListener silent(ProbeListener::Answer::Silent, kLoopback1);
    ASSERT_TRUE(silent.ok());
    ProbeListener mixer(ProbeListener::Answer::Reply, kLoopback2, silent.port());
    if (!mixer.ok())
        GTEST_SKIP() << "127.0.0.2 is not a loopback address here";
    Discovery discovery(loopbackEndpoints(silent.port()), fastTimings());
    discovery.takeSearchReply(reply(13), kLoopback1);
    discovery.startProbing();
    // Once the silent host holds the probe bytes, the probe is waiting on an answer that never
    // comes.
    ASSERT_TRUE(QTest::qWaitFor([&] { return silent.received == kProbeOnWire; }, 5000));

    discovery.takeSearchReply(reply(13), kLoopback2);
    // Ten seconds covers the answer time after which the silent host is given up.
    ASSERT_TRUE(QTest::qWaitFor([&] { return discovery.deviceFound(); }, 10000));
    EXPECT_EQ(discovery.foundDeviceList(), QStringList{QStringLiteral("127.0.0.2")});
    EXPECT_EQ(discovery.probedIpList(),
              (QStringList{QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.2")}));
    EXPECT_EQ(silent.connections, 1) << "a given-up address is not probed again in this search";
    discovery.stop();
}

// Probes open one spacing apart while candidates wait, not at the next whole tick after it.
TEST(DiscoveryProbe, ProbesFollowEachOtherAtTheSpacingNotAtTheTick)
{
    std::vector<std::unique_ptr<ProbeListener>> hosts;
    QList<qint64> opened;
    QElapsedTimer clock;
    clock.start();
    quint16 port = 0;
    for (int i = 2; i <= 5; ++i) {
        auto host = std::make_unique<ProbeListener>(ProbeListener::Answer::HangUp,
                                                    QHostAddress(QStringLiteral("127.0.0.%1").arg(i)), port);
        if (!host->ok())
            GTEST_SKIP() << "127.0.0.2-5 are not usable loopback addresses here";
        port = host->port();
        hosts.push_back(std::move(host));
    }
    DiscoveryTimings timings = fastTimings();
    // A tick of 3000 ms against a spacing of 400 ms, so a probe timed by the tick would show a gap
    // near 3000.
    timings.probeTickMs = 3000;
    timings.probeSpacingMs = 400;
    Discovery discovery(loopbackEndpoints(port), timings);
    // Every host keeps answering the search, so a candidate always waits.
    QTimer answers;
    // Every 10 ms all four hosts answer again, so a candidate is always waiting when the spacing
    // runs out.
    QObject::connect(&answers, &QTimer::timeout, [&] {
        for (int i = 2; i <= 5; ++i)
            discovery.takeSearchReply(reply(13), QHostAddress(QStringLiteral("127.0.0.%1").arg(i)));
    });
    answers.start(10);
    discovery.startProbing();
    // Records the elapsed time as the probed list reaches 1, 2, 3 and 4 entries.
    for (int probes = 1; probes <= 4; ++probes) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return discovery.probedIpList().size() >= probes; }, 20000));
        opened << clock.elapsed();
    }
    for (int i = 1; i < opened.size(); ++i) {
        // With a 400 ms spacing, each gap is expected near 400, e.g. probes at 10, 410 and 815 ms
        // give gaps of 400 and 405.
        const qint64 gap = opened.at(i) - opened.at(i - 1);
        // Wide bounds for a loaded machine; the tick alone would make it 3000 ms.
        EXPECT_GE(gap, 350) << "probe " << i;
        EXPECT_LT(gap, 2000) << "probe " << i;
    }
    answers.stop();
    discovery.stop();
}

// ---- the UDP search against a loopback socket ----

class DiscoverySearch : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_mixer.bind(kLoopback1, 0)); }

    // Search requests that reached the stand-in mixer since the last call.
    QList<QNetworkDatagram> drain()
    {
        QList<QNetworkDatagram> got;
        // Reads every pending datagram, so the next check sees only requests sent after this call.
        while (m_mixer.hasPendingDatagrams())
            got << m_mixer.receiveDatagram();
        return got;
    }

    QUdpSocket m_mixer;
};

TEST_F(DiscoverySearch, RequestsAreSentAndAnswersBecomeCandidates)
{
    Discovery discovery(loopbackEndpoints(closedPort(), m_mixer.localPort()), fastTimings());
    discovery.startDiscovery();
    // A nonzero port shows the search socket was bound.
    ASSERT_NE(discovery.searchSocketPort(), 0);

    ASSERT_TRUE(QTest::qWaitFor([&] { return m_mixer.hasPendingDatagrams(); }, 5000));
    const QNetworkDatagram request = drain().first();
    // The request is the 12 bytes of kSearchDatagram, below the 13-byte minimum, so its echo
    // cannot become a candidate.
    EXPECT_EQ(request.data(), QByteArray(reinterpret_cast<const char *>(kSearchDatagram), 12));

    // The program's own request, echoed, is no answer.
    m_mixer.writeDatagram(request.data(), request.senderAddress(), quint16(request.senderPort()));
    m_mixer.writeDatagram(reply(40), request.senderAddress(), quint16(request.senderPort()));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return discovery.candidateIp() == QStringLiteral("127.0.0.1"); }, 5000));
    discovery.stop();
}

TEST_F(DiscoverySearch, APausedSearchNeitherSendsNorTakesAnswers)
{
    Discovery discovery(loopbackEndpoints(closedPort(), m_mixer.localPort()), fastTimings());
    discovery.startDiscovery();
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_mixer.hasPendingDatagrams(); }, 5000));
    const QNetworkDatagram request = drain().first();

    discovery.pauseForLink();
    EXPECT_TRUE(discovery.searchPaused());
    EXPECT_FALSE(discovery.isProbeTimerActive());
    // Drops requests sent before the pause, so any datagram found later was sent while paused.
    drain();
    m_mixer.writeDatagram(reply(40), request.senderAddress(), quint16(request.senderPort()));
    // Five search intervals with nothing sent and the answer ignored.
    QTest::qWait(fastTimings().searchIntervalMs * 5);
    EXPECT_TRUE(drain().isEmpty());
    EXPECT_EQ(discovery.candidateIp(), QString());

    // The refresh resumes the search, and requests arrive again.
    discovery.refleshBtnClick();
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_mixer.hasPendingDatagrams(); }, 5000));
    discovery.stop();
}

TEST_F(DiscoverySearch, ABusyLocalPortLeavesTheLanSearchIdle)
{
    QUdpSocket holder;
    // Held without sharing the address, so the search's own bind to this port must fail.
    ASSERT_TRUE(holder.bind(QHostAddress::AnyIPv4, 0, QUdpSocket::DontShareAddress));
    DiscoveryEndpoints endpoints = loopbackEndpoints(closedPort(), m_mixer.localPort());
    endpoints.udpPort = holder.localPort();
    Discovery discovery(endpoints, fastTimings());
    QSignalSpy busy(&discovery, &Discovery::searchPortBusy);
    discovery.startDiscovery();

    // Port 0 means no search socket was made.
    EXPECT_EQ(discovery.searchSocketPort(), 0);
    ASSERT_EQ(busy.count(), 1);
    // The signal carries the busy port and a reason text that is not empty.
    EXPECT_EQ(busy.at(0).at(0).toInt(), holder.localPort());
    EXPECT_FALSE(busy.at(0).at(1).toString().isEmpty());
    // The refresh tries again but does not report the busy port a second time.
    discovery.refleshBtnClick();
    EXPECT_EQ(busy.count(), 1) << "said once";
    QTest::qWait(fastTimings().searchIntervalMs * 4);
    EXPECT_FALSE(m_mixer.hasPendingDatagrams());
    discovery.stop();
}

} // namespace
} // namespace q48
