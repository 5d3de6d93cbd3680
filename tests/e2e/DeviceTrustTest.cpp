// A mixer that misbehaves (a broken unit, one confused by an earlier connection, anything else
// that answers on the LAN): the tool acts only on the answers it asked for, every exchange ends
// with a true outcome, nothing is written that was not asked for, and memory stays bounded.

#include "../core/firmware/FirmwareRunSupport.h"
#include "ByteLiterals.h"
#include "FakePrompts.h"
#include "ScriptedPeer.h"
#include "ServiceCore.h"
#include "TestFiles.h"
#include "link/CommandCodes.h"
#include "link/DeviceText.h"
#include "presets/MemoryFiles.h"
#include "presets/PresetKinds.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

using namespace q48;
using namespace q48::test;

namespace {

constexpr int kStepMs = 400;

QByteArray firmwareReply(int command, int image, int packet, int status)
{
    return ScriptedPeer::frame(command, image, bytes({packet >> 8, packet & 0xFF, status, 0}));
}

QByteArray dspFrame(int code, int packet, int size = kDspFrameSize)
{
    QByteArray f = ScriptedPeer::frame(CMD_DSP_READ, code, bytes({packet >> 8, packet & 0xFF}), size,
                                       char(0x41 + packet % 50));
    f[kOffsetLength] = char(size & 0xFF);
    return f;
}

// AddressSanitizer keeps freed memory in quarantine, so the process's peak says nothing there.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kPeakRssMeaningful = false;
#else
constexpr bool kPeakRssMeaningful = true;
#endif

// Peak resident memory of this process, in MB, from the kernel's own count.
double peakRssMb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return -1;
}

QStringList filesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files);
}

// The composed core on a link to a scripted peer, with short step deadlines.
class DeviceTrust : public ::testing::Test {
protected:
    FakePrompts prompts;
    QTemporaryDir out;
    std::unique_ptr<ImageLib> lib;
    // Declared before the core, so the core goes first and its last outcomes find them alive.
    ScriptedPeer peer;
    QList<Outcome> outcomes;
    std::unique_ptr<ServiceCore> core;

    void connectTo(const QList<qint64> &imageSizes = {3 * 1024 + 2, 2 * 1024 + 2, 1024 + 2, 1024 + 2})
    {
        lib = std::make_unique<ImageLib>(imageSizes);
        ServiceCore::Options options;
        options.endpoints.searchAddress = QStringLiteral("127.0.0.1");
        options.endpoints.udpPort = 0;
        options.endpoints.serialPorts = QStringList();
        options.libDir = lib->path();
        options.outputDir = out.path();
        core = std::make_unique<ServiceCore>(prompts, options);
        core->link.exchanges().setStepTimeout(kStepMs);
        core->link.watchdog().setInterval(kStepMs / 4);
        core->startImageCheck();
        ASSERT_TRUE(core->images.waitForCheck(10000));
        const auto keep = [this](const Outcome &o) { outcomes << o; };
        QObject::connect(&core->firmware, &FirmwareProgrammer::imageFinished, keep);
        QObject::connect(&core->dsp, &DspReadback::readbackFinished, keep);
        QObject::connect(&core->memory, &MemoryTransfer::importFinished, keep);
        QObject::connect(&core->presets, &PresetCommands::finished, keep);

        ASSERT_TRUE(core->link.openLink(LinkCore::TcpLink, peer.target()));
        ASSERT_TRUE(peer.waitConnected());
        ASSERT_TRUE(QTest::qWaitFor([&] { return core->link.isLinkConnected(); }, 10000));
        // The name lists asked for on connecting are not part of these tests.
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return !peer.framesWithCommand(CMD_PRESET_LIST).isEmpty(); }, 10000));
        core->link.exchanges().abort(Outcome::Cancelled);
        outcomes.clear();
        peer.clearFrames();
    }

    // Lets the tool handle what the peer sent: a round trip the tool must answer or ignore.
    void settle(int milliseconds = 100) { QTest::qWait(milliseconds); }

    bool waitOutcome(ExchangeKind kind, int milliseconds = 10000)
    {
        return QTest::qWaitFor(
            [&] {
                for (const Outcome &o : outcomes)
                    if (o.exchange == kind)
                        return true;
                return false;
            },
            milliseconds);
    }
    Outcome outcomeOf(ExchangeKind kind) const
    {
        for (const Outcome &o : outcomes)
            if (o.exchange == kind)
                return o;
        return {};
    }
    int packetsSent(int image) const
    {
        return int(peer.framesWithCommand(image == 0 ? CMD_FW_DATA_MAIN : CMD_FW_DATA).size());
    }
};

// --- firmware ---------------------------------------------------------------------------

TEST_F(DeviceTrust, RepliesAndVerdictsForAnotherImageCountForNothing)
{
    connectTo();
    core->firmware.setDindex(0);
    core->firmware.sendStartFrame(0);
    // A ready reply, requests and "done" verdicts naming images 1 to 3 while image 0 runs.
    for (int image : {1, 2, 3}) {
        peer.send(firmwareReply(CMD_FW_BEGIN, image, 0, 0));
        peer.send(firmwareReply(CMD_FW_DATA, image, 0, 0));
        peer.send(firmwareReply(CMD_FW_DATA, image, core->firmware.packNum(image), 0));
        peer.send(firmwareReply(CMD_FW_DATA, image, 0, 1));
    }
    // Image 0's own verdict before any packet of it was asked for.
    peer.send(firmwareReply(CMD_FW_DATA_MAIN, 0, core->firmware.packNum(0), 0));
    settle();
    EXPECT_TRUE(outcomes.isEmpty());
    EXPECT_EQ(packetsSent(0) + packetsSent(1), 0);

    // Image 0 as it should go: ready, packets 1 and 2 asked for, then its verdict.
    peer.send(firmwareReply(CMD_FW_BEGIN_MAIN, 0, 0, 0));
    peer.send(firmwareReply(CMD_FW_DATA_MAIN, 0, 3, 0)); // the verdict, two packets early
    peer.send(firmwareReply(CMD_FW_DATA_MAIN, 0, 2, 0)); // skips packet 1
    settle();
    EXPECT_EQ(packetsSent(0), 1);
    EXPECT_TRUE(outcomes.isEmpty());
    peer.send(firmwareReply(CMD_FW_DATA_MAIN, 0, 1, 0));
    peer.send(firmwareReply(CMD_FW_DATA_MAIN, 0, 2, 0));
    peer.send(firmwareReply(CMD_FW_DATA_MAIN, 0, 3, 0));
    ASSERT_TRUE(waitOutcome(ExchangeKind::FirmwareImage));
    settle();
    ASSERT_EQ(outcomes.size(), 1);
    EXPECT_EQ(outcomes[0].status, Outcome::Done);
    EXPECT_EQ(outcomes[0].subject, 0);
    EXPECT_EQ(packetsSent(0), 3);

    // The exchange is over: a repeated verdict and late requests change nothing.
    peer.send(firmwareReply(CMD_FW_DATA_MAIN, 0, 3, 0));
    peer.send(firmwareReply(CMD_FW_DATA_MAIN, 0, 2, 0));
    settle();
    EXPECT_EQ(outcomes.size(), 1);
    EXPECT_EQ(packetsSent(0), 3);
}

TEST_F(DeviceTrust, RepeatedRequestIsAnsweredAFewTimesAtMost)
{
    connectTo();
    core->firmware.sendStartFrame(1);
    peer.send(firmwareReply(CMD_FW_BEGIN, 1, 0, 0));
    for (int k = 0; k < 20; ++k)
        peer.send(firmwareReply(CMD_FW_DATA, 1, 1, 0));
    peer.send(firmwareReply(CMD_FW_DATA, 1, 0, 0)); // an older packet
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return packetsSent(1) >= 1 + 1 + FirmwareProgrammer::kMaxRepeats; }, 10000));
    settle();
    EXPECT_EQ(packetsSent(1), 1 + 1 + FirmwareProgrammer::kMaxRepeats);
    // Repeats are not progress: the deadline still ends the image.
    ASSERT_TRUE(waitOutcome(ExchangeKind::FirmwareImage));
    EXPECT_EQ(outcomeOf(ExchangeKind::FirmwareImage).status, Outcome::TimedOut);
    EXPECT_TRUE(core->link.isLinkConnected());
}

// Asking for packet after packet while reading nothing: the unsent bytes stay bounded and
// the image ends as stalled. Prints the peak memory of the whole run.
TEST_F(DeviceTrust, DeviceAskingWithoutReadingStallsTheImageWithBoundedMemory)
{
    constexpr int kPackets = 1024; // the largest image
    connectTo({qint64(kPackets) * 1024 + 2, 1024 + 2, 1024 + 2, 1024 + 2});
    core->firmware.sendStartFrame(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !peer.framesWithCommand(CMD_FW_BEGIN_MAIN).isEmpty(); }, 10000));
    peer.stopReading();
    // Each request asks for the next packet, then for it again, as a device that lost it would.
    QByteArray flood = firmwareReply(CMD_FW_BEGIN_MAIN, 0, 0, 0);
    for (int n = 1; n < kPackets; ++n)
        for (int again = 0; again < 100; ++again)
            flood += firmwareReply(CMD_FW_DATA_MAIN, 0, n, 0);
    peer.send(flood);
    qint64 mostUnsent = 0;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            mostUnsent = std::max(mostUnsent, core->link.unsentBytes());
            return !outcomes.isEmpty();
        },
        60000));
    EXPECT_EQ(outcomes[0].status, Outcome::Stalled);
    EXPECT_LE(mostUnsent, LinkCore::kMaxUnsentBytes);
    const double peak = peakRssMb();
    std::printf("[ figure ] peak RSS while the device asks without reading: %.1f MB (limit 100 MB)\n", peak);
    if (kPeakRssMeaningful) {
        EXPECT_LT(peak, 100.0);
    }
}

// Each deadline restarts only on progress: noise, a trickle and an endless frame do not
// keep an exchange alive.
TEST_F(DeviceTrust, DeadlineFiresWhateverTheDeviceSendsThatIsNotProgress)
{
    struct Case {
        const char *what;
        int periodMs;
        std::function<QByteArray(int)> chunk;
    };
    const Case cases[] = {
        {"silence", 0, nullptr},
        {"random bytes", 20, [](int k) { return QByteArray(8, char((k * 37 + 11) & 0xFF)); }},
        {"one byte at a time", 50, [](int) { return QByteArray(1, char(0x55)); }},
        {"an endless long frame", 20,
         [](int k) {
             return k == 0 ? ScriptedPeer::frame(CMD_MEMORY_EXPORT, 4, bytes({1}), 4012).left(200)
                           : QByteArray(16, char(0x11));
         }},
    };
    connectTo();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        outcomes.clear();
        core->firmware.sendStartFrame(2);
        int k = 0;
        QTimer noise;
        if (c.chunk) {
            QObject::connect(&noise, &QTimer::timeout, [&] { peer.send(c.chunk(k++)); });
            noise.start(c.periodMs);
        }
        ASSERT_TRUE(waitOutcome(ExchangeKind::FirmwareImage, 20 * kStepMs + 10000));
        noise.stop();
        EXPECT_EQ(outcomeOf(ExchangeKind::FirmwareImage).status, Outcome::TimedOut);
        EXPECT_EQ(outcomeOf(ExchangeKind::FirmwareImage).subject, 2);
        EXPECT_FALSE(outcomeOf(ExchangeKind::FirmwareImage).message.isEmpty());
        EXPECT_TRUE(core->link.isLinkConnected());
        core->link.discardInput();
    }
}

// --- DSP read-back ----------------------------------------------------------------------

TEST_F(DeviceTrust, UnrequestedDspFramesWriteNoFile)
{
    connectTo();
    core->presets.requestPresetList(0);
    for (int code : {2, 3, 8, 254})
        for (int packet : {0, 321})
            peer.send(dspFrame(code, packet));
    settle(300);
    EXPECT_EQ(filesIn(out.path()), QStringList());
    // The list read they arrived in goes on.
    peer.send(ScriptedPeer::frame(CMD_PRESET_LIST, 1, QByteArray(16 * slotCount(0), 'A')));
    ASSERT_TRUE(QTest::qWaitFor([&] { return peer.framesWithCommand(CMD_PRESET_LIST).size() == 2; }, 10000));
}

TEST_F(DeviceTrust, DspReadBackSavesOnlyAWholeInOrderImage)
{
    struct Case {
        const char *what;
        QList<int> packets; // -1: a frame cut short at 16 bytes
        Outcome::Status status;
        int missing;
    };
    QList<int> whole;
    for (int n = 0; n <= kDspLastPacket; ++n)
        whole << n;
    QList<int> withRepeat = whole;
    withRepeat.insert(5, 4);
    const Case cases[] = {
        {"cut-short frames", {0, 1, -1, -1}, Outcome::TimedOut, 2},
        {"frame 400 after 1", {0, 1, 400, 2}, Outcome::Incomplete, 2},
        {"frame 65535 first", {65535}, Outcome::Incomplete, 0},
        {"frame 321 alone", {321}, Outcome::Incomplete, 0},
        {"an exact repeat", withRepeat, Outcome::Done, -1},
    };
    connectTo();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        outcomes.clear();
        QFile::remove(core->dsp.dspFilePath(3));
        core->dsp.DSPbtn1Click(1);
        QByteArray stream;
        for (int packet : c.packets)
            stream += packet < 0 ? dspFrame(3, 2, 16) : dspFrame(3, packet);
        peer.send(stream);
        ASSERT_TRUE(waitOutcome(ExchangeKind::DspReadback));
        const Outcome o = outcomeOf(ExchangeKind::DspReadback);
        EXPECT_EQ(o.status, c.status);
        EXPECT_EQ(o.subject, 3);
        if (c.status == Outcome::Done) {
            EXPECT_EQ(filesIn(out.path()), QStringList{QStringLiteral("DSP2.bin")});
            EXPECT_EQ(QFileInfo(core->dsp.dspFilePath(3)).size(), (kDspLastPacket + 1) * 256 + 2);
        } else {
            EXPECT_EQ(filesIn(out.path()), QStringList());
            EXPECT_EQ(o.missing, QList<int>{c.missing});
            EXPECT_TRUE(o.status == Outcome::TimedOut ||
                        prompts.messages().last().contains(QStringLiteral("frame %1 ").arg(c.missing)));
        }
        EXPECT_TRUE(core->dsp.dspReady());
    }
}

// --- memory import ----------------------------------------------------------------------

TEST_F(DeviceTrust, ImportFinishesOnlyOnTheAcknowledgementOfPacket30AfterItWasSent)
{
    connectTo();
    QByteArray file(kMemoryFileHeader, 16);
    for (int p = 1; p <= MemoryImage::kPacketCount; ++p) {
        const MemoryImage::Area *area = MemoryImage::areaOfPacket(p);
        file += ScriptedPeer::frame(CMD_MEMORY_EXPORT, area->subCode, bytes({p}), area->frameSize, char(p));
    }
    const QString path = out.filePath(QStringLiteral("m.ept"));
    writeFile(path, file);
    prompts.openAnswer = path;
    ASSERT_TRUE(core->memory.memImptBtnClick());
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return peer.framesWithCommand(CMD_MEMORY_IMPORT).size() == 1; }, 10000));

    const auto ack = [](int subCode, int packet) {
        return ScriptedPeer::frame(CMD_MEMORY_IMPORT_ACK, subCode, bytes({packet}));
    };
    peer.send(ack(5, 30)); // the end, early
    peer.send(ack(4, 30));
    peer.send(ack(4, 7)); // a packet never sent
    peer.send(ack(1, 1)); // packet 1 under another area's code
    settle();
    EXPECT_TRUE(outcomes.isEmpty());
    EXPECT_EQ(peer.framesWithCommand(CMD_MEMORY_IMPORT).size(), 1);

    peer.send(ack(4, 1));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return peer.framesWithCommand(CMD_MEMORY_IMPORT).size() == 2; }, 10000));
    peer.send(ack(4, 1)); // a repeat sends nothing again
    ASSERT_TRUE(waitOutcome(ExchangeKind::MemoryImport));
    EXPECT_EQ(peer.framesWithCommand(CMD_MEMORY_IMPORT).size(), 2);
    const Outcome o = outcomeOf(ExchangeKind::MemoryImport);
    EXPECT_EQ(o.status, Outcome::TimedOut);
    EXPECT_EQ(o.step, 2);
    EXPECT_EQ(prompts.messages().last(),
              QStringLiteral("The mixer stopped answering at import packet 2 of 30; its "
                             "memory may now be partly imported. Import the file again."));
}

// --- presets ----------------------------------------------------------------------------

TEST_F(DeviceTrust, PresetReplyNotOfTheKindAndSizeAskedForSavesNothing)
{
    struct Case {
        const char *what;
        int subCode;
        int size;
    };
    const Case cases[] = {
        {"a GEQ preset for a DSP Channel read", 2, presetFrameLength(1, 0)},
        {"a DSP Channel preset one byte short", 1, presetFrameLength(0, 0) - 1},
    };
    connectTo();
    prompts.saveAnswer = out.filePath(QStringLiteral("p.dcp"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        outcomes.clear();
        prompts.asked.clear();
        ASSERT_TRUE(core->presets.requestPreset(0, 3));
        peer.send(ScriptedPeer::frame(CMD_READ_PRESET, c.subCode, {}, c.size, 0x22));
        ASSERT_TRUE(waitOutcome(ExchangeKind::PresetRead));
        const Outcome o = outcomeOf(ExchangeKind::PresetRead);
        EXPECT_EQ(o.status, Outcome::Unexpected);
        EXPECT_FALSE(o.message.isEmpty());
        EXPECT_TRUE(prompts.asked.isEmpty()); // no save offered
        EXPECT_EQ(filesIn(out.path()), QStringList());
    }
    // Unasked, a preset reply is dropped too.
    peer.send(ScriptedPeer::frame(CMD_READ_PRESET, 1, {}, presetFrameLength(0, 0), 0x22));
    settle();
    EXPECT_TRUE(prompts.asked.isEmpty());
}

TEST_F(DeviceTrust, NameListCountsOnlyForTheKindTheChainExpects)
{
    connectTo();
    core->data.setPresetName(kKindScene, 0, QStringLiteral("Keep"));
    const QString before = core->data.presetLine(0, kKindScene);
    ASSERT_TRUE(core->presets.requestPresetList(0));
    peer.send(ScriptedPeer::frame(CMD_PRESET_LIST, 4, QByteArray(16 * slotCount(kKindScene), 'X')));
    settle();
    EXPECT_EQ(core->data.presetLine(0, kKindScene), before);
    EXPECT_EQ(peer.framesWithCommand(CMD_PRESET_LIST).size(), 1);
    ASSERT_TRUE(waitOutcome(ExchangeKind::NameLists));
    EXPECT_EQ(outcomeOf(ExchangeKind::NameLists).status, Outcome::TimedOut);
}

// --- device text ------------------------------------------------------------------------

TEST(DeviceText, ControlCharactersAreReplacedAndTheRestKept)
{
    const QChar r = QChar::ReplacementCharacter;
    const struct {
        QString in;
        QString out;
    } cases[] = {
        {QStringLiteral("Vocals 1"), QStringLiteral("Vocals 1")},
        {QStringLiteral("\x1b]0;owned\x07"), QString(r) + QStringLiteral("]0;owned") + r},
        {QStringLiteral("\x1b[2J"), QString(r) + QStringLiteral("[2J")},
        {QString::fromLatin1("a\x7f"
                             "b\x9b"
                             "c\xa0"
                             "d"),
         QString::fromUtf16(u"a\uFFFDb\uFFFDc\u00A0d")},
        {QStringLiteral("line\r\nnext\t"), QStringLiteral("line") + r + r + QStringLiteral("next") + r},
    };
    for (const auto &c : cases)
        EXPECT_EQ(printableDeviceText(c.in), c.out) << qPrintable(c.in.toUtf8().toHex());
}

} // namespace
