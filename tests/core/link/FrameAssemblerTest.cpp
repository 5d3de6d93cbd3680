/*
 * Tests the FrameAssembler, which buffers incoming bytes in rxBuffer and passes each complete
 * frame to a frame handler. The table-driven cases feed the same input twice, byte by byte and in
 * one chunk, and check which frames come out and how many bytes stay buffered. Acceptance depends
 * on the length byte, the end mark, per-command and per-sub-code sizes, and utype. Other tests
 * cover splits at every offset, the silence limit, discardInput, feeding from inside a handler,
 * the kMaxFrameSize bound with its rescan, and seeded random noise.
 */
#include "link/FrameAssembler.h"
#include "ByteLiterals.h"
#include "link/CommandCodes.h"

#include <QTest>
#include <gtest/gtest.h>

#include <QList>

#include <random>

using namespace q48;

namespace {

using q48::test::bytes;

// An 11-byte frame that the tests use as a known good frame, both on its own and as the frame that
// must survive after broken input.
const QByteArray kProbe = bytes({0x01, 0x20, 0x03, 0x0B, 0x00, 0x01, 0x00, 0x01, 0xF9, 0x01, 0x40});

// A frame of the given total size: signature, byte 3, marker, device number, command, sub-code,
// zero filler and a last byte. Filler zeros can neither start a frame nor end one.
QByteArray frame(int command, int subCode, int size, int lengthByte = -1, int lastByte = 0x40)
{
    // Zero-filled, so bytes 4 and 6 and the filler stay zero unless set below.
    QByteArray f(size, '\0');
    f[0] = 0x01;
    f[1] = 0x20;
    f[2] = 0x03;
    // With no explicit length byte, sizes up to 255 store their own size and longer frames store
    // 0, so a long frame can only be accepted by a size rule for its command and sub-code.
    f[3] = char(lengthByte >= 0 ? lengthByte : (size <= 255 ? size : 0));
    f[5] = 0x01;
    f[7] = 0x01;
    f[8] = char(command);
    f[9] = char(subCode);
    // The default 0x40 is what the cases treat as the end mark; passing 0x00 or another value
    // tests the rules that need the mark and the rules that ignore it.
    f[size - 1] = char(lastByte);
    return f;
}

// Both the frame handler and the DSP callback append to the same events list, so a test can check
// whether the DSP callback ran before the frame was handled.
struct Recorder {
    QList<QByteArray> frames;
    QStringList events;
    FrameAssembler assembler;

    Recorder()
    {
        assembler.setFrameHandler([this](const QByteArray &f) {
            frames << f;
            events << QStringLiteral("frame %1").arg(f.size());
        });
        assembler.setDspFrameCallback([this] { events << QStringLiteral("dsp"); });
    }
};

// leftInBuffer is the rxBuffer size expected once the whole input has been fed.
struct StreamCase {
    const char *name;
    int utype;
    QByteArray input;
    QList<QByteArray> expected;
    qsizetype leftInBuffer;
};

// GoogleTest calls this to name a parameter in its output, so a failing case shows its name
// instead of raw bytes.
void PrintTo(const StreamCase &c, std::ostream *os)
{
    *os << c.name;
}

class AssemblerStream : public ::testing::TestWithParam<StreamCase> {};

TEST_P(AssemblerStream, AcceptsExactlyTheExpectedFrames)
{
    const StreamCase &c = GetParam();
    // Byte by byte, then in one chunk: the outcome must not depend on how the bytes arrive.
    for (bool byteWise : {true, false}) {
        SCOPED_TRACE(byteWise ? "byte by byte" : "one chunk");
        Recorder r;
        // Set before any byte arrives, because the accepted scene preset length depends on utype.
        r.assembler.setUtype(c.utype);
        if (byteWise) {
            for (char b : c.input)
                r.assembler.assembleByte(quint8(b));
        } else {
            r.assembler.feed(c.input);
        }
        EXPECT_EQ(r.frames, c.expected);
        EXPECT_EQ(r.assembler.rxBuffer().size(), c.leftInBuffer);
    }
}

// A 15-byte frame that ends in the end mark.
const QByteArray kFwRequest =
    bytes({0x01, 0x20, 0x03, 0x0F, 0x00, 0x01, 0x00, 0x01, 0xF1, 0x02, 0x00, 0x05, 0x00, 0x00, 0x40});
// A 12-byte frame whose last byte is 0x41 rather than the 0x40 end mark, so it never completes and
// holds back whatever follows until the bound is reached.
const QByteArray kNoEndMark = bytes({0x01, 0x20, 0x03, 0x0C, 0x00, 0x01, 0x00, 0x01, 0x18, 0x01, 0x00, 0x41});

QByteArray earlyLongFrame()
{
    // The length byte is set to 20, far below the 779-byte size that the list rule expects.
    QByteArray f = frame(CMD_PRESET_LIST, 1, 779, 20);
    // Byte 19, the last of the 20 bytes that the length byte claims, carries the end mark.
    f[19] = 0x40;
    return f;
}

// The cases show these sizes being accepted: preset-list sub-codes 1 to 4 at 779, 779, 1675 and
// 395 bytes, memory-export sub-codes 1 to 5 at 2796, 3276, 2300, 4012 and 4012, and the scene
// preset (read-preset sub-code 4) at 3938 with utype 0 or 3939 with utype 1. Any other size or
// sub-code stays buffered. The early long frame comes out as its first 20 bytes, and its zero tail
// is dropped.
INSTANTIATE_TEST_SUITE_P(
    FrameAssembler, AssemblerStream,
    ::testing::Values(
        StreamCase{"probe frame", 0, kProbe, {kProbe}, 0},
        StreamCase{"garbage before a frame is dropped",
                   0,
                   bytes({0xFF, 0x00, 0x40, 0x20, 0x03}) + kProbe,
                   {kProbe},
                   0},
        StreamCase{"doubled first byte loses the frame", 0, bytes({0x01}) + kProbe, {}, 0},
        StreamCase{"two frames in one chunk, in order", 0, kProbe + kFwRequest, {kProbe, kFwRequest}, 0},
        StreamCase{"short frame without end mark keeps collecting",
                   0,
                   kNoEndMark + kProbe,
                   {},
                   kNoEndMark.size() + kProbe.size()},
        StreamCase{"length byte below 11 keeps collecting", 0, frame(0x10, 0, 11, 5), {}, 11},
        StreamCase{"preset list 1", 0, frame(CMD_PRESET_LIST, 1, 779), {frame(CMD_PRESET_LIST, 1, 779)}, 0},
        StreamCase{"preset list 2", 0, frame(CMD_PRESET_LIST, 2, 779), {frame(CMD_PRESET_LIST, 2, 779)}, 0},
        StreamCase{"preset list 3", 0, frame(CMD_PRESET_LIST, 3, 1675), {frame(CMD_PRESET_LIST, 3, 1675)}, 0},
        StreamCase{"preset list 4", 0, frame(CMD_PRESET_LIST, 4, 395), {frame(CMD_PRESET_LIST, 4, 395)}, 0},
        StreamCase{"preset list needs its end mark", 0, frame(CMD_PRESET_LIST, 1, 779, 0, 0x00), {}, 779},
        StreamCase{"preset list of another kind's size", 0, frame(CMD_PRESET_LIST, 3, 779), {}, 779},
        StreamCase{"memory block 1",
                   0,
                   frame(CMD_MEMORY_EXPORT, 1, 2796, 0, 0x00),
                   {frame(CMD_MEMORY_EXPORT, 1, 2796, 0, 0x00)},
                   0},
        StreamCase{"memory block 2",
                   0,
                   frame(CMD_MEMORY_EXPORT, 2, 3276, 0, 0x11),
                   {frame(CMD_MEMORY_EXPORT, 2, 3276, 0, 0x11)},
                   0},
        StreamCase{
            "memory block 3", 0, frame(CMD_MEMORY_EXPORT, 3, 2300), {frame(CMD_MEMORY_EXPORT, 3, 2300)}, 0},
        StreamCase{"memory block 4 whatever its last byte",
                   0,
                   frame(CMD_MEMORY_EXPORT, 4, 4012, 0, 0x00),
                   {frame(CMD_MEMORY_EXPORT, 4, 4012, 0, 0x00)},
                   0},
        StreamCase{
            "memory block 5", 0, frame(CMD_MEMORY_EXPORT, 5, 4012), {frame(CMD_MEMORY_EXPORT, 5, 4012)}, 0},
        StreamCase{"memory block short of its size", 0, frame(CMD_MEMORY_EXPORT, 1, 2795), {}, 2795},
        StreamCase{"scene preset, utype 0",
                   0,
                   frame(CMD_READ_PRESET, 4, 3938),
                   {frame(CMD_READ_PRESET, 4, 3938)},
                   0},
        StreamCase{"scene preset, utype 1",
                   1,
                   frame(CMD_READ_PRESET, 4, 3939),
                   {frame(CMD_READ_PRESET, 4, 3939)},
                   0},
        StreamCase{"longer scene preset with utype 0", 0, frame(CMD_READ_PRESET, 4, 3939), {}, 3939},
        StreamCase{"shorter scene preset with utype 1", 1, frame(CMD_READ_PRESET, 4, 3938), {}, 3938},
        StreamCase{"long preset of another kind", 0, frame(CMD_READ_PRESET, 3, 3938), {}, 3938},
        StreamCase{"DSP packet whatever its last byte",
                   0,
                   frame(CMD_DSP_READ, 2, 269, 0, 0x7F),
                   {frame(CMD_DSP_READ, 2, 269, 0, 0x7F)},
                   0},
        StreamCase{"long frame of an unlisted command", 0, frame(0x30, 1, 1000), {}, 1000},
        StreamCase{"long frame accepted early by its length byte",
                   0,
                   earlyLongFrame(),
                   {earlyLongFrame().left(20)},
                   0}));

TEST(FrameAssembler, AssemblesAFrameSplitAtEveryPoint)
{
    // Three frames of 11, 395 and 15 bytes, so the cuts fall inside short frames, inside a long
    // frame and on frame boundaries.
    const QByteArray stream = kProbe + frame(CMD_PRESET_LIST, 4, 395) + kFwRequest;
    for (qsizetype cut = 1; cut < stream.size(); ++cut) {
        Recorder r;
        r.assembler.feed(stream.left(cut));
        r.assembler.feed(stream.mid(cut));
        ASSERT_EQ(r.frames.size(), 3) << "cut at " << cut;
        // join() compares the concatenated frames byte for byte, so no byte is lost, doubled or
        // reordered at any cut.
        EXPECT_EQ(r.frames.join(), stream);
    }
}

TEST(FrameAssembler, DspPacketResetsTheWatchdogBeforeDispatch)
{
    Recorder r;
    r.assembler.feed(frame(CMD_DSP_READ, 2, 269));
    r.assembler.feed(frame(CMD_DSP_READ, 2, 15)); // short: the length rule, no reset
    // Only the 269-byte packet triggers the callback, and it does so before its own handler runs.
    EXPECT_EQ(r.events, QStringList({"dsp", "frame 269", "frame 15"}));
}

TEST(FrameAssembler, DiscardInputNeedsAFreshStart)
{
    Recorder r;
    // Five bytes leave a frame partly collected.
    r.assembler.feed(kProbe.left(5));
    r.assembler.discardInput();
    EXPECT_TRUE(r.assembler.rxBuffer().isEmpty());
    // These six bytes do not begin with the signature, so they cannot start a frame and nothing is
    // kept.
    r.assembler.feed(kProbe.mid(5));
    EXPECT_TRUE(r.frames.isEmpty());
    EXPECT_TRUE(r.assembler.rxBuffer().isEmpty());
    r.assembler.feed(kProbe);
    EXPECT_EQ(r.frames, QList<QByteArray>({kProbe}));
}

TEST(FrameAssembler, AFrameLeftForTheSilenceLimitIsDroppedAndTheNextOneAccepted)
{
    // The last byte defaults to the end mark, so this frame is complete once all its bytes have
    // arrived.
    const QByteArray list = frame(CMD_PRESET_LIST, 1, kPresetListFrameSize[1]);
    struct Case {
        const char *name;
        int silenceLimitMs;
        bool fragmentDropped;
    };
    // A generous limit stands for "within the limit", so a loaded machine cannot fail it.
    for (const Case c : {Case{"past the limit", 30, true}, Case{"within the limit", 60000, false},
                         Case{"limit off", 0, false}}) {
        Recorder r;
        r.assembler.setSilenceLimit(c.silenceLimitMs);
        // 300 bytes of the list stay buffered as an unfinished frame.
        r.assembler.feed(list.left(300));
        // 80 ms of silence, well past the 30 ms limit of the first case.
        QTest::qSleep(80);
        r.assembler.feed(list);
        if (c.fragmentDropped) {
            EXPECT_EQ(r.frames, QList<QByteArray>({list})) << c.name;
            EXPECT_TRUE(r.assembler.rxBuffer().isEmpty()) << c.name;
        } else {
            // The stale fragment swallows the new frame's start: the old behaviour, now only with
            // the limit off or not reached.
            EXPECT_TRUE(r.frames.isEmpty()) << c.name;
            // The fragment keeps the new bytes: 300 plus the full list are buffered, and the
            // combined run matches no accepted size.
            EXPECT_EQ(r.assembler.rxBuffer().size(), 300 + list.size()) << c.name;
        }
    }
}

TEST(FrameAssembler, TimeInAFramesHandlerIsNoSilence)
{
    // Bytes of the next frame arrive while the handler is busy past the limit; they still join.
    Recorder r;
    r.assembler.setSilenceLimit(30);
    const QByteArray second = frame(CMD_PRESET_LIST, 4, kPresetListFrameSize[4]);
    bool slept = false;
    // The handler sleeps only once, while the probe is being handled.
    r.assembler.setFrameHandler([&](const QByteArray &f) {
        r.frames << f;
        if (!slept) {
            slept = true;
            QTest::qSleep(80);
        }
    });
    // The probe is dispatched and the handler sleeps within this call, before the first 100 bytes
    // of the second frame are buffered.
    r.assembler.feed(kProbe + second.left(100));
    // This call comes at least 80 ms after the previous one began, which is past the 30 ms limit,
    // yet the 100 bytes still count as part of the same frame.
    r.assembler.feed(second.mid(100));
    EXPECT_EQ(r.frames, QList<QByteArray>({kProbe, second}));
}

// --- Bounded buffer and resynchronisation ---------------------------------------------------

TEST(FrameAssembler, BrokenFrameIsGivenUpAtTheLargestFrameSize)
{
    Recorder r;
    r.assembler.feed(kNoEndMark);
    for (int i = 0; i < 3 * kMaxFrameSize; ++i) {
        r.assembler.assembleByte(0x00);
        // Checked after every byte, so the buffer never goes over the bound even for one step.
        ASSERT_LE(r.assembler.rxBuffer().size(), kMaxFrameSize);
    }
    // After three times the largest frame size in zeros, the broken frame has been given up and
    // the zeros were not kept.
    EXPECT_TRUE(r.assembler.rxBuffer().isEmpty());
    r.assembler.feed(kProbe);
    EXPECT_EQ(r.frames, QList<QByteArray>({kProbe}));
}

TEST(FrameAssembler, FramesCaughtBehindABrokenOneAreFoundOnRescan)
{
    Recorder r;
    const QByteArray list = frame(CMD_PRESET_LIST, 4, 395);
    // The probe and the list sit behind the unfinished frame, so they are held in the buffer and
    // not yet seen.
    const QByteArray behind = kNoEndMark + kProbe + list;
    r.assembler.feed(behind);
    EXPECT_TRUE(r.frames.isEmpty());
    // The stretch reaches the bound: the two frames inside it come out, in order.
    r.assembler.feed(QByteArray(kMaxFrameSize - behind.size(), '\0'));
    EXPECT_EQ(r.frames, QList<QByteArray>({kProbe, list}));
    EXPECT_TRUE(r.assembler.rxBuffer().isEmpty());
}

TEST(FrameAssembler, LargestFramesAreNotMistakenForOverflow)
{
    Recorder r;
    const QByteArray block = frame(CMD_MEMORY_EXPORT, 4, 4012, 0, 0x00);
    // Two 4012-byte blocks back to back: each must be accepted at its size rather than dropped by
    // the overflow rule.
    r.assembler.feed(block + block);
    EXPECT_EQ(r.frames, QList<QByteArray>({block, block}));
}

// --- Frames arriving while one is being handled ---------------------------------------------

TEST(FrameAssembler, BytesFedDuringDispatchAreKeptInOrder)
{
    FrameAssembler assembler;
    QList<QByteArray> frames;
    QList<qsizetype> bufferAtDispatch;
    const QByteArray late = frame(CMD_PRESET_WRITTEN, 4, 12);
    // The nested feed stands for new bytes arriving during a dispatch.
    assembler.setFrameHandler([&](const QByteArray &f) {
        frames << f;
        bufferAtDispatch << assembler.rxBuffer().size();
        if (frames.size() == 1)
            assembler.feed(late); // a read event in a nested event loop
    });
    assembler.feed(kProbe + kFwRequest);
    EXPECT_EQ(frames, QList<QByteArray>({kProbe, kFwRequest, late}));
    // rxBuffer is empty at every dispatch, even kFwRequest's. The bytes fed during the first
    // dispatch are therefore held outside rxBuffer and taken only after the outer chunk, which is
    // why late comes last.
    EXPECT_EQ(bufferAtDispatch, QList<qsizetype>({0, 0, 0}));
}

TEST(FrameAssembler, DiscardDuringDispatchDropsEverythingReceivedSoFar)
{
    FrameAssembler assembler;
    QList<QByteArray> frames;
    assembler.setFrameHandler([&](const QByteArray &f) {
        frames << f;
        if (frames.size() == 1) {
            assembler.feed(kProbe);
            // Discarding here drops both the nested probe and the kFwRequest still waiting in the
            // outer chunk.
            assembler.discardInput();
        }
    });
    assembler.feed(kProbe + kFwRequest);
    EXPECT_EQ(frames.size(), 1);
    // After the discard, a fresh frame fed from its start is accepted normally.
    assembler.feed(kFwRequest);
    EXPECT_EQ(frames, QList<QByteArray>({kProbe, kFwRequest}));
}

// --- Hostile input ----------------------------------------------------------------------------

struct NoiseCase {
    const char *name;
    // Builds one noise stream from the test's shared generator, so every round gets different
    // bytes.
    std::function<QByteArray(std::mt19937 &)> make;
};

void PrintTo(const NoiseCase &c, std::ostream *os)
{
    *os << c.name;
}

class AssemblerNoise : public ::testing::TestWithParam<NoiseCase> {};

// Whatever comes first, the buffer stays bounded and a good frame after it is not lost.
TEST_P(AssemblerNoise, StaysBoundedAndRecovers)
{
    // A fixed seed makes all eight rounds repeatable.
    std::mt19937 rng(20240611);
    for (int round = 0; round < 8; ++round) {
        Recorder r;
        const QByteArray noise = GetParam().make(rng);
        // Random chunk sizes from 1 to 9000 bytes, so frames are split at arbitrary points and
        // some chunks are larger than the bound.
        std::uniform_int_distribution<int> chunk(1, 9000);
        for (qsizetype at = 0; at < noise.size();) {
            const qsizetype n = std::min<qsizetype>(chunk(rng), noise.size() - at);
            r.assembler.feed(noise.constData() + at, n);
            at += n;
            // The bound is checked after every chunk, not only at the end.
            ASSERT_LE(r.assembler.rxBuffer().size(), kMaxFrameSize);
        }
        // Any frame begun in the noise is accepted or given up within the largest frame size.
        r.assembler.feed(QByteArray(kMaxFrameSize, '\0'));
        EXPECT_TRUE(r.assembler.rxBuffer().isEmpty()) << "round " << round;
        r.assembler.feed(kFwRequest);
        // Asserted first so that last() is never called on an empty list.
        ASSERT_FALSE(r.frames.isEmpty()) << "round " << round;
        EXPECT_EQ(r.frames.last(), kFwRequest) << "round " << round;
    }
}

QByteArray randomBytes(std::mt19937 &rng, int size)
{
    // Each byte is drawn uniformly from 0 to 255.
    std::uniform_int_distribution<int> byte(0, 255);
    QByteArray out(size, '\0');
    for (char &c : out)
        c = char(byte(rng));
    return out;
}

// Random bytes with many signatures in them, so that broken frames are common.
QByteArray signatureRich(std::mt19937 &rng)
{
    QByteArray out;
    std::uniform_int_distribution<int> len(0, 300);
    // 60 signatures, each followed by 0 to 300 random bytes, so many partial frames begin and few
    // complete.
    for (int i = 0; i < 60; ++i)
        out += bytes({0x01, 0x20, 0x03}) + randomBytes(rng, len(rng));
    return out;
}

QByteArray truncatedFrames(std::mt19937 &rng)
{
    const QList<QByteArray> whole = {kProbe, kFwRequest, frame(CMD_PRESET_LIST, 3, 1675),
                                     frame(CMD_MEMORY_EXPORT, 4, 4012), frame(CMD_DSP_READ, 3, 269)};
    QByteArray out;
    for (const QByteArray &f : whole) {
        // The cut lies between 1 and size minus 1, so each frame loses at least its last byte and
        // keeps at least its first.
        std::uniform_int_distribution<qsizetype> cut(1, f.size() - 1);
        // A whole probe follows each cut frame and gets swallowed into it, which tests the rescan.
        out += f.left(cut(rng)) + kProbe;
    }
    return out;
}

// The generator is unused because the stream is fixed. Every size is above 255, so frame() writes
// a length byte of 0. Each entry is off by one from a listed size, lacks the needed end mark, or
// has a sub-code or command with no size rule, so none of them is accepted as a long frame.
QByteArray unlistedLongSizes(std::mt19937 &)
{
    QByteArray out;
    for (int size : {269, 395, 779, 1675, 2300, 2796, 3276, 3938, 3939, 4012}) {
        out += frame(CMD_PRESET_LIST, 1, size + 1, 0, 0x00);
        out += frame(CMD_MEMORY_EXPORT, 6, size);
        out += frame(CMD_READ_PRESET, 2, size);
        out += frame(0x77, 4, size - 1);
    }
    return out;
}

INSTANTIATE_TEST_SUITE_P(FrameAssembler, AssemblerNoise,
                         ::testing::Values(NoiseCase{"random bytes",
                                                     [](std::mt19937 &g) { return randomBytes(g, 20000); }},
                                           NoiseCase{"signature-rich noise", signatureRich},
                                           NoiseCase{"truncated frames", truncatedFrames},
                                           NoiseCase{"long frames of unlisted sizes", unlistedLongSizes}));

TEST(FrameAssembler, EveryCommandPassesTheLengthRule)
{
    Recorder r;
    for (int command = 0; command < 256; ++command)
        r.assembler.feed(frame(command, 1, 11 + command % 200));
    ASSERT_EQ(r.frames.size(), 256);
    for (int command = 0; command < 256; ++command)
        EXPECT_EQ(quint8(r.frames[command].at(kOffsetCommand)), command);
}

TEST(FrameAssembler, GateFailureAtEachSignatureByteFreesTheNextFrame)
{
    for (int at = 0; at < 3; ++at) {
        Recorder r;
        QByteArray broken = kProbe;
        // Corrupting any of the first three signature bytes keeps the probe from starting a frame.
        broken[at] = char(0x55);
        r.assembler.feed(broken + kFwRequest);
        EXPECT_EQ(r.frames, QList<QByteArray>({kFwRequest})) << "signature byte " << at;
    }
}

} // namespace
