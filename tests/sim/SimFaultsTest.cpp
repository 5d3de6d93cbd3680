// Every --fault of q48-sim, seen from the tool's end of the link.

#include "SimFixture.h"
#include "ToolFrames.h"
#include "link/CommandCodes.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QUdpSocket>
#include <functional>
#include <gtest/gtest.h>

namespace q48::test {
namespace {

// Sent as-is, the probe comes back byte for byte as an 11-byte reply, so the tests use it both to
// see that the device still answers and as a known frame to compare against.
const QByteArray kProbe = QByteArray::fromHex("0120030b00010001f90140");
// Starts the memory export stream: the helpers below read 4012-byte frames after it and find the
// packet number in byte 10.
const QByteArray kExportRequest = QByteArray::fromHex("0120030b000100012f0040");

// Gives the two command-line words for one fault; several faults are passed by joining these
// lists, as the export test does.
QStringList fault(const QString &text)
{
    return {QStringLiteral("--fault"), text};
}

using SimFaults = SimFixture;

TEST_F(SimFaults, GarbageComesBeforeEveryFrameAndNeverHoldsASignatureByte)
{
    // "garbage:7" puts seven bytes before every frame, so each read takes 7 + 11 bytes: the noise
    // plus the 11-byte probe reply, which must line up exactly.
    startSim(fault(QStringLiteral("garbage:7")));
    for (int i = 0; i < 3; ++i) {
        peer->send(kProbe);
        const QByteArray raw = peer->readBytes(7 + 11);
        // 0x01 is the byte that the frame builder in ScriptedPeer writes first in every frame, so
        // noise holding it could be taken for a frame start.
        EXPECT_FALSE(raw.left(7).contains('\x01'));
        EXPECT_EQ(raw.mid(7), kProbe);
    }
}

TEST_F(SimFaults, SplitFramesArriveInPiecesButIntact)
{
    // "split:80" makes the device deliver its frames in pieces; every 395-byte list must still
    // arrive whole and end with the end mark.
    startSim(fault(QStringLiteral("split:80")));
    int arrivals = 0;
    for (int i = 0; i < 8; ++i) {
        peer->send(toolFrame(CMD_PRESET_LIST, 4));
        // Byte 9 echoes the list kind 4 (command in byte 8, sub-code in byte 9), and index 394 is
        // the last of 395 bytes.
        const QByteArray list = peer->readFrame(395);
        ASSERT_EQ(u8(list, 394), kEndMark);
        EXPECT_EQ(u8(list, 9), 4);
        // The arrivals summed over eight frames must exceed eight, so at least one frame came in
        // more than one piece.
        arrivals += peer->arrivals();
    }
    EXPECT_GT(arrivals, 8);
}

TEST_F(SimFaults, CutFrameSendsTheFirstKBytesOfOneLongFrameThenCloses)
{
    // K here is 300.
    startSim(fault(QStringLiteral("cut-frame:300")));
    // Short frames pass whole; the first one longer than K is cut and the link dropped after it.
    peer->send(kProbe);
    // The 11-byte probe reply is shorter than 300, so it passes whole and does not use up the
    // single cut.
    EXPECT_EQ(peer->readFrame(11), kProbe);
    peer->send(toolFrame(CMD_PRESET_LIST, 1));
    // Only the first 300 bytes of the kind-1 list come; they begin with the same three envelope
    // bytes as any frame, showing that the head of the frame is kept.
    const QByteArray cut = peer->readBytes(300);
    EXPECT_EQ(cut.left(3), kProbe.left(3));
    EXPECT_TRUE(peer->waitClosed(3000));
    // A zero wait only takes what is already buffered, and after the close not one byte may lie
    // beyond the cut.
    EXPECT_TRUE(peer->collect(0).isEmpty()) << "not one byte beyond the cut";

    // Once per run: the next connection gets the whole frame.
    peer.reset();
    // The old peer is released first, so this is a fresh TCP connection to the same running sim.
    peer = SimPeer::tcp(sim->tcpPort());
    peer->send(toolFrame(CMD_PRESET_LIST, 1));
    // This is the same kind-1 list that was cut above and it is longer than 300 bytes, so its
    // arriving whole shows that the fault fired only once.
    const QByteArray whole = peer->readFrame(kPresetListFrameSize[1]);
    ASSERT_EQ(whole.size(), kPresetListFrameSize[1]);
    EXPECT_EQ(u8(whole, kPresetListFrameSize[1] - 1), kEndMark);
}

// fault is the text after --fault, image is the number sent in the begin frame, replyImage is the
// one expected in byte 9 of the ready reply and status is the one expected in byte 12.
struct BeginCase {
    const char *fault;
    int image;
    int replyImage;
    int status;
};

class SimBeginFaults : public SimFixture, public ::testing::WithParamInterface<BeginCase> {};

TEST_P(SimBeginFaults, ReadyReplyShowsTheFault)
{
    const BeginCase c = GetParam();
    startSim(fault(QLatin1String(c.fault)));
    peer->send(beginFrame(c.image, 2));
    // The ready reply is 15 bytes, like every firmware reply in this file.
    const QByteArray ready = peer->readFrame(15);
    EXPECT_EQ(u8(ready, 9), c.replyImage);
    EXPECT_EQ(u8(ready, 12), c.status);
    // A run ends "incomplete" only when the device said ready (status 0) for the very image asked
    // for, since no packet follows; a refusal or a reply naming another image leaves "not-ready".
    // Example: {"not-ready:2", 1, 1, 0} gives "incomplete".
    const QString result =
        c.status == 0 && c.replyImage == c.image ? QStringLiteral("incomplete") : QStringLiteral("not-ready");
    EXPECT_EQ(
        stopAndSummarise()[QStringLiteral("images")][QString::number(c.image)][QStringLiteral("result")],
        result);
}

// "not-ready" refuses image 1, while "not-ready:2" refuses only image 2 and still accepts image 1.
// The two wrong-image cases reply with another number: 3 is answered as 0, and 0 as 1.
INSTANTIATE_TEST_SUITE_P(Faults, SimBeginFaults,
                         ::testing::Values(BeginCase{"not-ready", 1, 1, 1}, BeginCase{"not-ready:2", 2, 2, 1},
                                           BeginCase{"not-ready:2", 1, 1, 0},
                                           BeginCase{"wrong-image", 3, 0, 0},
                                           BeginCase{"wrong-image:0", 0, 1, 0}));

TEST_F(SimFaults, FailPacketAnswersThatPacketWithStatusOne)
{
    // Packet 2 of image 1 is the one made to fail.
    startSim(fault(QStringLiteral("fail-packet:1:2")));
    // Four packets of image data are made; the loop sends 1024-byte slices of it.
    const QByteArray data = imageData(4);
    peer->send(beginFrame(1, 4));
    ASSERT_EQ(u8(peer->readFrame(15), 12), 0);
    for (int n = 0; n <= 2; ++n) {
        peer->send(firmwarePacket(1, n, data.mid(n * 1024, 1024)));
        const QByteArray r = peer->readFrame(15);
        // The number asked for next sits in bytes 10–11. n=0 asks for 1 and n=1 asks for 2, both
        // with status 0; n=2 gets status 1 and asks for 2 again.
        EXPECT_EQ(u8(r, 12), n < 2 ? 0 : 1);
        EXPECT_EQ(number16(r, 10), n < 2 ? n + 1 : 2);
    }
    // After the failure the device stays silent for 200 ms, so no further request comes
    // unprompted.
    EXPECT_TRUE(peer->collect(200).isEmpty());
}

TEST_F(SimFaults, DuplicateRequestIsAnsweredTwiceAndTheCopyIgnored)
{
    // The request for packet 1 of image 1 is sent twice.
    startSim(fault(QStringLiteral("dup-request:1:1")));
    const QByteArray data = imageData(3);
    peer->send(beginFrame(1, 3));
    ASSERT_EQ(u8(peer->readFrame(15), 12), 0);
    peer->send(firmwarePacket(1, 0, data.left(1024)));
    EXPECT_EQ(number16(peer->readFrame(15), 10), 1);
    EXPECT_EQ(number16(peer->readFrame(15), 10), 1) << "the same request again";
    // A tool that answers both requests sends packet 1 twice: only one request for packet 2 follows.
    peer->send(firmwarePacket(1, 1, data.mid(1024, 1024)) + firmwarePacket(1, 1, data.mid(1024, 1024)));
    EXPECT_EQ(number16(peer->readFrame(15), 10), 2);
    // No second request for packet 2 follows the dropped copy.
    EXPECT_TRUE(peer->collect(200).isEmpty());
    peer->send(firmwarePacket(1, 2, data.mid(2048, 1024)));
    EXPECT_EQ(number16(peer->readFrame(15), 10), 3);

    // The summary keys images by their number as a string.
    const QJsonObject image = stopAndSummarise()[QStringLiteral("images")][QStringLiteral("1")].toObject();
    EXPECT_EQ(image.value(QStringLiteral("result")).toString(), QStringLiteral("done"));
    EXPECT_EQ(image.value(QStringLiteral("duplicates")).toInt(), 1);
    // The stored image hashes the same as the data sent, so the copy of packet 1 was not written
    // twice.
    EXPECT_EQ(image.value(QStringLiteral("sha256")).toString(), sha256(data));
}

// One transfer driven from the tool's side; returns how many device frames answered it.
using Transfer = std::function<int(SimPeer &)>;

// Reads fixed-size frames until one wait of 1000 ms brings nothing, so every count costs at least
// one idle second at the end of the stream.
int countFrames(SimPeer &peer, int size)
{
    int n = 0;
    while (!peer.readFrame(size, 1000).isEmpty())
        ++n;
    return n;
}

// The count is the number of 4012-byte export frames.
const Transfer exportTransfer = [](SimPeer &peer) {
    peer.send(kExportRequest);
    return countFrames(peer, 4012);
};
// A DSP read with sub-code 2; the count is the number of kDspFrameSize frames that come back.
const Transfer dspTransfer = [](SimPeer &peer) {
    peer.send(toolFrame(CMD_DSP_READ, 2, QByteArray::fromHex("01010101")));
    return countFrames(peer, kDspFrameSize);
};
// Import packets 1 to 5 are sent one at a time, each waiting for its 12-byte ack; the first
// missing ack ends the loop, so the result is how many were acked in a row.
const Transfer importTransfer = [](SimPeer &peer) {
    int acks = 0;
    for (int p = 1; p <= 5; ++p) {
        peer.send(importPacket(p));
        if (peer.readFrame(12, 1000).isEmpty())
            break;
        ++acks;
    }
    return acks;
};
// Begins image 1 with five packets and returns -1 when no ready reply comes, to tell that apart
// from zero answered packets. Each packet carries only the byte "x".
const Transfer firmwareTransfer = [](SimPeer &peer) {
    peer.send(beginFrame(1, 5));
    if (peer.readFrame(15, 1000).isEmpty())
        return -1;
    int requests = 0;
    for (int n = 0; n < 5; ++n) {
        peer.send(firmwarePacket(1, n, "x"));
        if (peer.readFrame(15, 1000).isEmpty())
            break;
        ++requests;
    }
    return requests;
};

struct LimitCase {
    const char *name;
    const char *fault;
    // One of the four transfer lambdas above, run once before the fault and once after it.
    Transfer transfer;
    int answers; // outgoing streams stop after N packets; the Nth incoming packet goes unanswered
    // closes says whether the fault drops the link; otherwise the link stays open and answers
    // nothing.
    bool closes;
};

class SimLimitFaults : public SimFixture, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(SimLimitFaults, TransferEndsAfterNPacketsOnceOnly)
{
    const LimitCase c = GetParam();
    startSim(fault(QLatin1String(c.fault)));
    // Example: "stall:2" on import gets an ack for packet 1 but none for packet 2, so 1.
    EXPECT_EQ(c.transfer(*peer), c.answers);
    if (c.closes) {
        EXPECT_TRUE(peer->waitClosed(3000));
    } else {
        // The probe normally gets an answer at once, so silence here shows the device stalls the
        // whole link, not just the transfer.
        peer->send(kProbe);
        EXPECT_TRUE(peer->collect(300).isEmpty()) << "a stalled device answers nothing on that link";
        EXPECT_TRUE(peer->isOpen());
    }
    // The fault fires once: a new connection is served and the same transfer runs further.
    peer.reset();
    peer = SimPeer::tcp(sim->tcpPort());
    peer->send(kProbe);
    EXPECT_EQ(peer->readFrame(11), kProbe);
    // On the new link the same transfer must get more answers than N, which shows that nothing
    // limits it now.
    EXPECT_GT(c.transfer(*peer), c.answers);
}

INSTANTIATE_TEST_SUITE_P(Faults, SimLimitFaults,
                         ::testing::Values(LimitCase{"StallExport", "stall:3", exportTransfer, 3, false},
                                           LimitCase{"CloseExport", "close:3", exportTransfer, 3, true},
                                           LimitCase{"StallDsp", "stall:2", dspTransfer, 2, false},
                                           LimitCase{"CloseDsp", "close:2", dspTransfer, 2, true},
                                           LimitCase{"StallImport", "stall:2", importTransfer, 1, false},
                                           LimitCase{"CloseImport", "close:2", importTransfer, 1, true},
                                           LimitCase{"StallFirmware", "stall:3", firmwareTransfer, 2, false},
                                           LimitCase{"CloseFirmware", "close:3", firmwareTransfer, 2, true}),
                         [](const ::testing::TestParamInfo<LimitCase> &info) {
                             // The case name becomes the suffix of the test name, so it must be a
                             // plain identifier.
                             return std::string(info.param.name);
                         });

TEST_F(SimFaults, CloseInRebootDropsTheConnectionWhileRestarting)
{
    // One packet of image 0 with a one-second reboot: once the device accepts that packet it
    // restarts, and this fault drops the TCP link while it does.
    startSim(fault(QStringLiteral("close-in-reboot")) + QStringList{"--reboot-seconds", "1"});
    peer->send(beginFrame(0, 1));
    ASSERT_EQ(u8(peer->readFrame(15), 12), 0);
    peer->send(firmwarePacket(0, 0, "boot"));
    EXPECT_EQ(u8(peer->readFrame(15), 12), 0);
    EXPECT_TRUE(peer->waitClosed(3000));
}

TEST_F(SimFaults, RebootNoiseIsNoFrame)
{
    // --reboot-noise is an option of its own, not one of the --fault texts.
    startSim({"--reboot-noise", "--reboot-seconds", "1"});
    peer->send(beginFrame(0, 1));
    ASSERT_EQ(u8(peer->readFrame(15), 12), 0);
    peer->send(firmwarePacket(0, 0, "boot"));
    ASSERT_EQ(u8(peer->readFrame(15), 12), 0);
    // 1200 ms covers the whole one-second reboot, so all the noise is collected before the probe
    // is sent.
    const QByteArray noise = peer->collect(1200);
    EXPECT_FALSE(noise.isEmpty());
    // '@' is 0x40, which the frame builder in ScriptedPeer writes as the last byte of every frame.
    EXPECT_FALSE(noise.endsWith('@')) << "noise must not end like a frame";
    peer->send(kProbe);
    // The same connection still answers after the reboot.
    EXPECT_EQ(peer->readFrame(11), kProbe);
}

struct AckCase {
    const char *fault;
    QList<int> acks; // packet numbers acknowledged for import packets 1..3
};

class SimAckFaults : public SimFixture, public ::testing::WithParamInterface<AckCase> {};

TEST_P(SimAckFaults, AcknowledgementsShowTheFault)
{
    const AckCase c = GetParam();
    startSim(fault(QLatin1String(c.fault)));
    // All three packets are sent before any ack is read, so the order of the acks comes from the
    // device alone.
    for (int p = 1; p <= 3; ++p)
        peer->send(importPacket(p));
    QList<int> acks;
    // Acks are read until one second passes with nothing.
    for (QByteArray ack = peer->readFrame(12, 1000); !ack.isEmpty(); ack = peer->readFrame(12, 1000)) {
        // Each ack is a CMD_MEMORY_IMPORT_ACK frame with sub-code 4 and the packet number in byte
        // 10.
        EXPECT_EQ(u8(ack, 8), CMD_MEMORY_IMPORT_ACK);
        EXPECT_EQ(u8(ack, 9), 4);
        acks << u8(ack, 10);
    }
    EXPECT_EQ(acks, c.acks);
}

// "dup-ack:2" answers packet 2 twice and gives 1, 2, 2, 3. With "ooo-ack:2" the answer to packet 2
// carries 3, which gives 1, 3, 3.
INSTANTIATE_TEST_SUITE_P(Faults, SimAckFaults,
                         ::testing::Values(AckCase{"dup-ack:2", {1, 2, 2, 3}},
                                           AckCase{"ooo-ack:2", {1, 3, 3}}));

TEST_F(SimFaults, ExportPacketsWrongSizedOrDropped)
{
    // The three faults are joined: packet 3 is one byte short, packet 4 is left out and packet 30
    // is five bytes long.
    startSim(fault(QStringLiteral("export-wrong-size:3")) + fault(QStringLiteral("export-drop:4")) +
             fault(QStringLiteral("export-wrong-size:30:5")));
    // Walk the stream by the sizes the device sent: packet 3 one short, packet 30 five long.
    const auto sizeOf = [](int p) {
        // Normal sizes come from kMemoryPacketSize by the packet's sub-code; the offset adjusts
        // only packets 3 and 30.
        return (p == 3 ? -1 : p == 30 ? 5 : 0) + kMemoryPacketSize[memorySubCode(p)];
    };
    int total = 0;
    // The total leaves packet 4 out, so readBytes waits for exactly what the device sends.
    for (int p = 1; p <= 30; ++p)
        total += p == 4 ? 0 : sizeOf(p);
    peer->send(kExportRequest);
    const QByteArray all = peer->readBytes(total);
    ASSERT_EQ(all.size(), total);
    qsizetype pos = 0;
    for (int p = 1; p <= 30; ++p) {
        if (p == 4)
            continue;
        // Each frame is cut at the size the device used. One wrong size would shift every frame
        // after it, and their byte 10 would stop matching p.
        const QByteArray f = all.mid(pos, sizeOf(p));
        EXPECT_EQ(u8(f, 10), p);
        // Shortened and lengthened packets alike still end with the end mark.
        EXPECT_EQ(u8(f, f.size() - 1), kEndMark) << "packet " << p;
        pos += f.size();
    }
    // Nothing comes after packet 30.
    EXPECT_TRUE(peer->collect(200).isEmpty());
}

TEST_F(SimFaults, StreamDelaySpacesThePackets)
{
    startSim(fault(QStringLiteral("stream-delay:120")));
    QElapsedTimer clock;
    clock.start();
    peer->send(kExportRequest);
    for (int p = 1; p <= 3; ++p)
        ASSERT_EQ(u8(peer->readFrame(4012), 10), p);
    // Three packets spaced 120 ms apart need at least 3 × 120 − 20 = 340 ms; the 20 ms allow for
    // timer slack.
    EXPECT_GE(clock.elapsed(), 3 * 120 - 20);
}

TEST_F(SimFaults, DspGapsLeaveFramesOutButEndOn321)
{
    // "dsp-gaps:100" leaves out DSP frames 100, 200 and 300.
    startSim(fault(QStringLiteral("dsp-gaps:100")));
    peer->send(toolFrame(CMD_DSP_READ, 2, QByteArray::fromHex("01010101")));
    QList<int> numbers;
    // Frames are 269 bytes with their 16-bit number in bytes 10–11; reading stops after one second
    // of silence.
    for (QByteArray f = peer->readFrame(269, 1000); !f.isEmpty(); f = peer->readFrame(269, 1000))
        numbers << number16(f, 10);
    ASSERT_EQ(numbers.size(), 319);
    EXPECT_FALSE(numbers.contains(100) || numbers.contains(200) || numbers.contains(300));
    // The gaps never take the last frame, so the stream still ends on 321.
    EXPECT_EQ(numbers.last(), 321);
}

TEST_F(SimFaults, ProbeSilentAcceptsTcpButAnswersNothing)
{
    startSim(fault(QStringLiteral("probe-silent")));
    EXPECT_TRUE(peer->isOpen());
    // The probe and a preset-list request go in one write; neither is answered.
    peer->send(kProbe + toolFrame(CMD_PRESET_LIST, 1));
    EXPECT_TRUE(peer->collect(500).isEmpty());
    EXPECT_TRUE(peer->isOpen());
    // A probe the device ignores is not counted in the summary.
    EXPECT_EQ(stopAndSummarise().value(QStringLiteral("probes")).toInt(), 0);
}

TEST_F(SimFaults, PresetWrongSizeIsOneByteShortForTheChosenKind)
{
    // "preset-wrong-size:1" affects only replies for kind 1.
    startSim(fault(QStringLiteral("preset-wrong-size:1")));
    peer->send(toolFrame(CMD_READ_PRESET, 1, QByteArray(1, '\x01')));
    // The kind-1 reply is 68 bytes long and keeps its end mark as its last byte.
    const QByteArray dsp = peer->readFrame(68);
    EXPECT_EQ(u8(dsp, 3), 68) << "byte 3 tells the real size, so the tool can take the frame and refuse it";
    EXPECT_EQ(u8(dsp, 67), kEndMark);
    peer->send(toolFrame(CMD_READ_PRESET, 2, QByteArray(1, '\x01')));
    // Kind 2 is unaffected: 44 bytes, with byte 3 matching.
    EXPECT_EQ(u8(peer->readFrame(44), 3), 44);
    EXPECT_TRUE(peer->collect(200).isEmpty());
}

} // namespace
} // namespace q48::test
