/*
 * Tests LinkCore's wiring of the frame assembler, dispatcher and watchdog, and its two endpoints:
 * NetClient against a loopback TCP server, and ComClient against a pseudo-terminal. Connects,
 * reads and hang-ups arrive as Qt events, so the tests pump the event loop through waitUntil,
 * pumpingWait or QSignalSpy::wait. The fixtures route CMD_PRESET_WRITTEN frames into a list, so
 * what the assembler produced can be compared with what the peer sent. The lifecycle under test is
 * openLink, then linkUp, linkDown or linkFailed, then releaseLink, which clears activeLink.
 */
#include "link/LinkCore.h"
#include "ByteLiterals.h"
#include "link/ComClient.h"
#include "link/CommandCodes.h"
#include "link/NetClient.h"
#include "link/PumpWait.h"
#include "link/SerialPortList.h"

#include "FakePrompts.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSerialPortInfo>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <functional>

using namespace q48;

namespace {

using q48::test::bytes;

QByteArray presetWritten(int kind)
{
    // A 12-byte frame with kind in the sub-code position, so that frames sent in a row can be told
    // apart.
    return bytes({0x01, 0x20, 0x03, 0x0C, 0x00, 0x01, 0x00, 0x01, 0x33, kind, 0x00, 0x40});
}

const QByteArray kProbe = bytes({0x01, 0x20, 0x03, 0x0B, 0x00, 0x01, 0x00, 0x01, 0xF9, 0x01, 0x40});

// Returns true as soon as done() holds, which may be at the first check, or false once timeoutMs
// has passed. Each pass processes events for up to 10 ms and then sleeps for 1 ms.
bool waitUntil(const std::function<bool()> &done, int timeoutMs = 5000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

// Collects the frames LinkCore dispatches for one routed command.
struct LinkFixture : ::testing::Test {
    test::FakePrompts prompts;
    // Declared after prompts because it is constructed with them, and members are initialised in
    // declaration order.
    LinkCore core{prompts};
    QList<QByteArray> frames;

    void SetUp() override
    {
        core.dispatcher().setHandler(CMD_PRESET_WRITTEN, [this](const QByteArray &f) { frames << f; });
    }
};

// --- Wiring inside LinkCore -------------------------------------------------------------------

using LinkCoreWiring = LinkFixture;

TEST_F(LinkCoreWiring, AcceptedFramesReachTheDispatcher)
{
    // The probe in the middle is assembled, but no handler here listens for its command, so only
    // the two preset-written frames are collected.
    core.assembler().feed(presetWritten(1) + kProbe + presetWritten(2));
    EXPECT_EQ(frames, QList<QByteArray>({presetWritten(1), presetWritten(2)}));
}

// Only a read-back packet the read-back accepted keeps the watchdog alive (DspReadback resets
// it); a DSP frame nobody asked for must not.
TEST_F(LinkCoreWiring, DspFrameOutsideAReadBackDoesNotResetTheWatchdog)
{
    core.watchdog().startWatchdog();
    for (int i = 0; i < 3; ++i)
        core.watchdog().tmrcheckerTimer();
    QByteArray dsp(kDspFrameSize, '\0');
    // The header is written into a zero-filled frame of the DSP size, which leaves the length byte
    // at 0 and the last byte at 0.
    dsp.replace(0, 10, bytes({0x01, 0x20, 0x03, 0x00, 0x00, 0x01, 0x00, 0x01, 0xF2, 0x02}));
    core.assembler().feed(dsp);
    // The counter is still 3 after a DSP frame that no read-back asked for.
    EXPECT_EQ(core.watchdog().waitCounter(), 3);
    core.watchdog().stopWatchdog();
}

TEST_F(LinkCoreWiring, NothingIsSentWithoutALink)
{
    EXPECT_FALSE(core.isLinkConnected());
    EXPECT_FALSE(core.sendFrame(kProbe));
    // A target without a port is refused, so no link is created.
    EXPECT_FALSE(core.openLink(LinkCore::TcpLink, QStringLiteral("127.0.0.1")));
    // A link type other than the named ones is refused as well.
    EXPECT_FALSE(core.openLink(7, QStringLiteral("127.0.0.1:5000")));
    EXPECT_EQ(core.activeLink(), nullptr);
}

TEST_F(LinkCoreWiring, UtypeSelectsTheSceneFrameLength)
{
    core.dispatcher().setHandler(CMD_READ_PRESET, [this](const QByteArray &f) { frames << f; });
    QByteArray scene(3939, '\0');
    // The length byte is 0, so only the scene rule can accept this frame.
    scene.replace(0, 10, bytes({0x01, 0x20, 0x03, 0x00, 0x00, 0x01, 0x00, 0x01, 0x32, 0x04}));
    scene[3938] = 0x40;
    // Set on the core, which must pass it on to its assembler for the 3939-byte length to apply.
    core.setUtype(1);
    core.assembler().feed(scene);
    ASSERT_EQ(frames.size(), 1);
    EXPECT_EQ(frames[0].size(), 3939);
}

// --- Endpoints on their own -------------------------------------------------------------------

struct TargetCase {
    const char *text;
    bool accepted;
    const char *host;
    int port;
};

class NetClientTarget : public ::testing::TestWithParam<TargetCase> {};

TEST_P(NetClientTarget, SplitsAtTheFirstColon)
{
    const TargetCase &c = GetParam();
    QTcpSocket socket;
    NetClient client(&socket);
    // Start from a valid target, so that a refused text can be shown to leave it unchanged.
    ASSERT_TRUE(client.setTarget(QStringLiteral("10.0.0.1:1")));
    EXPECT_EQ(client.setTarget(QString::fromLatin1(c.text)), c.accepted);
    if (c.accepted) {
        EXPECT_EQ(client.host(), QLatin1String(c.host));
        EXPECT_EQ(client.port(), c.port);
        EXPECT_EQ(client.target(), QString::fromLatin1(c.text));
    } else {
        EXPECT_EQ(client.target(), QStringLiteral("10.0.0.1:1")); // a refused text changes nothing
    }
}

// Host and port must both be non-empty, and the port must be decimal digits between 0 and 65535.
// Splitting at the first colon leaves 5000:1 as the port, which is refused.
INSTANTIATE_TEST_SUITE_P(NetClient, NetClientTarget,
                         ::testing::Values(TargetCase{"192.168.1.20:5000", true, "192.168.1.20", 5000},
                                           TargetCase{"127.0.0.1:0", true, "127.0.0.1", 0},
                                           TargetCase{"192.168.1.20", false, "", 0},
                                           TargetCase{"192.168.1.20:", false, "", 0},
                                           TargetCase{":5000", false, "", 0},
                                           TargetCase{"192.168.1.20:50x", false, "", 0},
                                           TargetCase{"192.168.1.20:-1", false, "", 0},
                                           TargetCase{"192.168.1.20:65536", false, "", 0},
                                           TargetCase{"192.168.1.20:5000:1", false, "", 0}));

// A NetClient opening a link to a loopback server of its own.
class NetClientLoopback : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Port 0 lets the system choose a free port.
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
        ASSERT_TRUE(client.setTarget(QStringLiteral("127.0.0.1:%1").arg(server.serverPort())));
        // open() only starts connecting, and accepted() waits for the connection to complete.
        client.open();
    }
    // The server's end once the connect has completed; null if it did not.
    QTcpSocket *accepted()
    {
        // Waits for both ends: the client reports a connection and the server has one waiting.
        if (!waitUntil([&] { return client.isConnected() && server.hasPendingConnections(); }))
            return nullptr;
        return server.nextPendingConnection();
    }

    QTcpServer server;
    // Declared before client, which holds a pointer to it, so the socket is still alive when
    // client is destroyed.
    QTcpSocket socket;
    NetClient client{&socket};
};

// Frames go straight to the kernel while nothing is queued; a burst larger than the kernel
// takes continues through the socket's buffer. The peer gets every byte, in order.
TEST_F(NetClientLoopback, ABurstLargerThanTheKernelTakesArrivesWholeAndInOrder)
{
    QTcpSocket *peer = accepted();
    ASSERT_NE(peer, nullptr);

    // The peer reads nothing until all is written, so the kernel's buffers fill up.
    constexpr int kFrames = 8000;
    QByteArray expected;
    // 8000 frames of 1040 bytes, about 8.3 MB, which is far more than the loopback buffers hold.
    for (int n = 0; n < kFrames; ++n) {
        QByteArray frame(1040, char(n & 0xFF));
        // The first byte carries the high part of n and the rest carry the low byte, so a frame
        // out of place changes the received bytes.
        frame[0] = char(n >> 8);
        expected += frame;
        // Every write must report the full frame, even after the kernel stops taking bytes.
        ASSERT_EQ(client.write(frame.constData(), qint32(frame.size())), frame.size()) << n;
    }
    EXPECT_GT(socket.bytesToWrite(), 0) << "the burst never reached the socket's buffer";
    QByteArray received;
    ASSERT_TRUE(waitUntil(
        [&] {
            received += peer->readAll();
            return received.size() >= expected.size();
        },
        30000));
    EXPECT_TRUE(received == expected);
}

TEST_F(NetClientLoopback, ReportsPendingBytesAndConnectsAsynchronously)
{
    // The connect has not completed yet because no events have been processed.
    EXPECT_FALSE(client.isConnected());
    EXPECT_FALSE(client.setTarget(QStringLiteral("127.0.0.1:1"))); // not while connecting
    QTcpSocket *peer = accepted();
    ASSERT_NE(peer, nullptr);
    peer->write(kProbe);
    peer->flush();
    ASSERT_TRUE(waitUntil([&] { return client.available() == kProbe.size(); }));
    char in[32];
    // All 11 bytes fit in the 32-byte buffer in one read.
    EXPECT_EQ(client.read(in, sizeof in), kProbe.size());
    EXPECT_EQ(QByteArray(in, int(kProbe.size())), kProbe);
    client.close();
    EXPECT_FALSE(client.isConnected());
}

TEST(SerialPortList, OverrideReplacesEnumeration)
{
    // An empty override gives an empty list instead of falling back to the real ports.
    setSerialPortOverride(QStringList{});
    EXPECT_TRUE(listSerialPorts().isEmpty());
    setSerialPortOverride(QStringList{QStringLiteral("ttyQ1"), QStringLiteral("ttyQ0")});
    // The list comes back in the order given, without sorting.
    EXPECT_EQ(listSerialPorts(), QStringList({QStringLiteral("ttyQ1"), QStringLiteral("ttyQ0")}));
    setSerialPortOverride(std::nullopt);
    EXPECT_FALSE(serialPortOverride().has_value());
    // Clearing the override goes back to the system's ports.
    EXPECT_EQ(listSerialPorts().size(), QSerialPortInfo::availablePorts().size());
}

// --- TCP link over loopback -------------------------------------------------------------------

struct TcpLink : LinkFixture {
    QTcpServer server;
    QTcpSocket *peer = nullptr;

    void SetUp() override
    {
        LinkFixture::SetUp();
        // Only the server is set up here, so each test can decide when and whether to connect.
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    }

    void connectLink()
    {
        QSignalSpy up(&core, &LinkCore::linkUp);
        // openLink returns true as soon as the connect has started.
        ASSERT_TRUE(
            core.openLink(LinkCore::TcpLink, QStringLiteral("127.0.0.1:%1").arg(server.serverPort())));
        EXPECT_FALSE(core.isLinkConnected()); // until the connect completes
        ASSERT_TRUE(up.wait(5000));
        ASSERT_TRUE(core.isLinkConnected());
        ASSERT_TRUE(waitUntil([&] { return server.hasPendingConnections(); }));
        // The server's end of the link, which the tests use to send data and to close the
        // connection.
        peer = server.nextPendingConnection();
    }

    void peerSends(const QByteArray &data)
    {
        peer->write(data);
        peer->flush();
    }
};

TEST_F(TcpLink, SendsWholeFramesAndAssemblesWhatArrives)
{
    connectLink();
    ASSERT_TRUE(core.sendFrame(kProbe));
    ASSERT_TRUE(waitUntil([&] { return peer->bytesAvailable() >= kProbe.size(); }));
    EXPECT_EQ(peer->readAll(), kProbe);

    const QByteArray split = presetWritten(3);
    // Two whole frames plus the first five bytes of the third, so the assembler has to hold an
    // unfinished frame between reads.
    peerSends(presetWritten(1) + presetWritten(2) + split.left(5));
    ASSERT_TRUE(waitUntil([&] { return frames.size() == 2; }));
    peerSends(split.mid(5));
    ASSERT_TRUE(waitUntil([&] { return frames.size() == 3; }));
    EXPECT_EQ(frames, QList<QByteArray>({presetWritten(1), presetWritten(2), split}));
}

TEST_F(TcpLink, LargeBurstIsReadInFull)
{
    connectLink();
    QByteArray burst;
    // 3000 frames of 12 bytes, 36000 bytes in all.
    for (int i = 0; i < 3000; ++i) // well over one 8192-byte chunk
        burst += presetWritten(i % 4 + 1);
    peerSends(burst);
    ASSERT_TRUE(waitUntil([&] { return frames.size() == 3000; }));
    EXPECT_EQ(frames.join(), burst);
}

TEST_F(TcpLink, FrameArrivingWhileOneIsHandledIsKept)
{
    connectLink();
    int depth = 0;
    int deepest = 0;
    core.dispatcher().setHandler(CMD_PRESET_WRITTEN, [&](const QByteArray &f) {
        ++depth;
        deepest = std::max(deepest, depth);
        frames << f;
        if (frames.size() == 1) {
            // The next reply comes in while this one is still being handled.
            peerSends(presetWritten(2));
            // Pumping events here lets the second frame's bytes be read while the first frame is
            // still being handled.
            pumpingWait(100);
        }
        --depth;
    });
    peerSends(presetWritten(1));
    ASSERT_TRUE(waitUntil([&] { return frames.size() == 2; }));
    EXPECT_EQ(frames, QList<QByteArray>({presetWritten(1), presetWritten(2)}));
    // A depth of 1 shows the second frame was dispatched only after the first handler returned,
    // not from inside it.
    EXPECT_EQ(deepest, 1);
}

TEST_F(TcpLink, PeerClosingTakesTheLinkDown)
{
    connectLink();
    QSignalSpy down(&core, &LinkCore::linkDown);
    QSignalSpy failed(&core, &LinkCore::linkFailed);
    peer->disconnectFromHost();
    ASSERT_TRUE(down.wait(5000));
    EXPECT_FALSE(core.isLinkConnected());
    EXPECT_FALSE(core.sendFrame(kProbe));
    // A closed peer is reported as link down, not as a failure.
    EXPECT_EQ(failed.count(), 0);
    EXPECT_NE(core.activeLink(), nullptr); // kept until released
    core.releaseLink();
    EXPECT_EQ(core.activeLink(), nullptr);
}

TEST_F(TcpLink, ReleaseClosesTheConnection)
{
    connectLink();
    QSignalSpy down(&core, &LinkCore::linkDown);
    QSignalSpy peerGone(peer, &QTcpSocket::disconnected);
    // A second openLink is refused while a link is active, and the active link stays as it was.
    EXPECT_FALSE(core.openLink(LinkCore::TcpLink, QStringLiteral("127.0.0.1:1"))); // one link at a time
    core.releaseLink();
    EXPECT_EQ(core.activeLink(), nullptr);
    // linkDown has already been emitted by the time releaseLink returns, with no wait needed.
    EXPECT_GE(down.count(), 1);
    EXPECT_TRUE(peerGone.count() > 0 || peerGone.wait(5000));
}

TEST_F(TcpLink, RefusedConnectIsReportedWithItsReason)
{
    const quint16 port = server.serverPort();
    // Closing the server frees the port, so a connect to it is refused.
    server.close(); // nobody listens there now
    QSignalSpy up(&core, &LinkCore::linkUp);
    QSignalSpy failed(&core, &LinkCore::linkFailed);
    ASSERT_TRUE(core.openLink(LinkCore::TcpLink, QStringLiteral("127.0.0.1:%1").arg(port)));
    ASSERT_TRUE(failed.wait(5000));
    EXPECT_FALSE(failed.first().first().toString().isEmpty());
    EXPECT_EQ(up.count(), 0);
    EXPECT_FALSE(core.isLinkConnected());
    // The failed link stays active and keeps its error until it is released.
    EXPECT_FALSE(core.activeLink()->errorString().isEmpty());
}

TEST_F(TcpLink, AbandonedConnectNeverComesUp)
{
    QSignalSpy up(&core, &LinkCore::linkUp);
    ASSERT_TRUE(core.openLink(LinkCore::TcpLink, QStringLiteral("127.0.0.1:%1").arg(server.serverPort())));
    // Released while the connect is still in progress.
    core.releaseLink();
    // Events are pumped long enough for a late connect to complete, had it not been abandoned.
    pumpingWait(100);
    EXPECT_EQ(up.count(), 0);
    EXPECT_FALSE(core.isConnecting());
}

// --- Serial link over a pseudo-terminal ---------------------------------------------------

// The test's end of the line is the master side; the link opens the slave by its path.
struct SerialLink : LinkFixture {
    int master = -1;
    QString slavePath;

    void SetUp() override
    {
        LinkFixture::SetUp();
        int slave = -1;
        char name[256] = {};
        // openpty fills name with the slave's path.
        ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
        ::close(slave); // the link opens it again by name
        slavePath = QString::fromLocal8Bit(name);
        // Non-blocking, so masterRead's reads never stall and poll's 50 ms wait controls the
        // timing.
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    }

    void TearDown() override
    {
        // Released before the master is closed, so the link does not see a hang-up during
        // teardown.
        core.releaseLink();
        if (master >= 0)
            ::close(master);
    }

    // Reads until want bytes have arrived or 5 seconds have passed, and may return fewer bytes.
    QByteArray masterRead(qsizetype want)
    {
        QByteArray got;
        QElapsedTimer clock;
        clock.start();
        while (got.size() < want && clock.elapsed() < 5000) {
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, 50) > 0) {
                char buf[4096];
                const ssize_t n = ::read(master, buf, sizeof buf);
                if (n > 0)
                    got.append(buf, n);
            }
        }
        return got;
    }

    void masterWrite(const QByteArray &data)
    {
        // A short write fails the test instead of quietly sending part of the frame.
        ASSERT_EQ(::write(master, data.constData(), data.size()), data.size());
    }
};

TEST_F(SerialLink, OpensAt19200EightNoneOne)
{
    QSignalSpy up(&core, &LinkCore::linkUp);
    ASSERT_TRUE(core.openLink(LinkCore::SerialLink, slavePath));
    EXPECT_EQ(up.count(), 1); // a serial open completes at once
    ASSERT_TRUE(core.isLinkConnected());

    // The line settings the link applied, read through the pty master.
    termios tio{};
    ASSERT_EQ(tcgetattr(master, &tio), 0);
    EXPECT_EQ(cfgetospeed(&tio), speed_t(B19200));
    EXPECT_EQ(cfgetispeed(&tio), speed_t(B19200));
    EXPECT_EQ(tio.c_cflag & CSIZE, tcflag_t(CS8));
    // No parity, one stop bit and no hardware flow control.
    EXPECT_EQ(tio.c_cflag & (PARENB | CSTOPB | CRTSCTS), tcflag_t(0));
    EXPECT_EQ(tio.c_iflag & (IXON | IXOFF), tcflag_t(0));
}

TEST_F(SerialLink, WritePausesAfterEachFrame)
{
    ASSERT_TRUE(core.openLink(LinkCore::SerialLink, slavePath));
    // The serial link is a ComClient, and a failed cast would make the pointer null.
    auto *client = dynamic_cast<ComClient *>(core.activeLink());
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(client->writePause(), 10);
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(core.sendFrame(kProbe));
    // sendFrame returns only after the 10 ms pause has passed.
    EXPECT_GE(clock.elapsed(), 10);
    EXPECT_EQ(masterRead(kProbe.size()), kProbe);
    // The device side sends nothing back, so no bytes are waiting to be read.
    EXPECT_EQ(client->available(), 0);
}

TEST_F(SerialLink, AssemblesWhatTheDeviceSends)
{
    ASSERT_TRUE(core.openLink(LinkCore::SerialLink, slavePath));
    const QByteArray split = presetWritten(3);
    // One whole frame plus the first seven bytes of the next.
    masterWrite(presetWritten(1) + split.left(7));
    ASSERT_TRUE(waitUntil([&] { return frames.size() == 1; }));
    masterWrite(split.mid(7));
    ASSERT_TRUE(waitUntil([&] { return frames.size() == 2; }));
    EXPECT_EQ(frames, QList<QByteArray>({presetWritten(1), split}));
}

TEST_F(SerialLink, DiscardInputDropsThePartialFrame)
{
    ASSERT_TRUE(core.openLink(LinkCore::SerialLink, slavePath));
    masterWrite(presetWritten(1).left(6));
    ASSERT_TRUE(waitUntil([&] { return core.assembler().rxBuffer().size() == 6; }));
    // Drops the six bytes already buffered.
    core.discardInput();
    EXPECT_TRUE(core.assembler().rxBuffer().isEmpty());
    // The rest of the first frame has no signature at its start and is dropped, so only the second
    // frame arrives.
    masterWrite(presetWritten(1).mid(6) + presetWritten(2));
    ASSERT_TRUE(waitUntil([&] { return !frames.isEmpty(); }));
    EXPECT_EQ(frames, QList<QByteArray>({presetWritten(2)}));
}

TEST_F(SerialLink, ReleaseClosesThePort)
{
    ASSERT_TRUE(core.openLink(LinkCore::SerialLink, slavePath));
    QSignalSpy down(&core, &LinkCore::linkDown);
    core.releaseLink();
    // linkDown is emitted during releaseLink, without any event processing.
    EXPECT_EQ(down.count(), 1);
    EXPECT_FALSE(core.isLinkConnected());
    EXPECT_EQ(core.activeLink(), nullptr);
}

TEST_F(SerialLink, HangUpIsReportedAndClosesThePort)
{
    ASSERT_TRUE(core.openLink(LinkCore::SerialLink, slavePath));
    QSignalSpy down(&core, &LinkCore::linkDown);
    QSignalSpy failed(&core, &LinkCore::linkFailed);
    ::close(master);
    // Set to -1 so TearDown does not close it again.
    master = -1;
    ASSERT_TRUE(down.wait(5000));
    ASSERT_EQ(failed.count(), 1);
    EXPECT_TRUE(failed.first().first().toString().contains(slavePath.mid(5))); // "pts/N"
    EXPECT_FALSE(core.isLinkConnected());
}

TEST(SerialOpen, MissingPortLeavesTheLinkDownWithTheReason)
{
    test::FakePrompts prompts;
    LinkCore core(prompts);
    QSignalSpy up(&core, &LinkCore::linkUp);
    QSignalSpy failed(&core, &LinkCore::linkFailed);
    // openLink returns true, but the open fails at once and the failure is reported through
    // linkFailed.
    ASSERT_TRUE(core.openLink(LinkCore::SerialLink, QStringLiteral("/nonexistent/q48-no-such-port")));
    EXPECT_EQ(up.count(), 0);
    ASSERT_EQ(failed.count(), 1);
    EXPECT_FALSE(failed.first().first().toString().isEmpty());
    // The failed link stays active with its error until it is released.
    ASSERT_NE(core.activeLink(), nullptr);
    EXPECT_FALSE(core.activeLink()->isConnected());
    EXPECT_FALSE(core.activeLink()->errorString().isEmpty());
    EXPECT_FALSE(core.sendFrame(kProbe));
    core.releaseLink();
    EXPECT_EQ(core.activeLink(), nullptr);
}

TEST(SerialOpen, EmptyPortNameIsRefused)
{
    QSerialPort port;
    ComClient client(&port);
    // An empty port name is refused when the target is set, before any open is attempted.
    EXPECT_FALSE(client.setTarget(QString()));
}

} // namespace
