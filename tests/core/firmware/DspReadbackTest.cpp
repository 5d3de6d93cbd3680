/*
 * Tests DspReadback, which downloads a DSP image from the device in numbered frames and saves it
 * to a file in the output folder. A button click sends one request frame through the recording
 * sink and starts the response watchdog. Data frames go to the handlers that DspReadback
 * registered on the Dispatcher. Packets 0 to 321 each add 256 bytes, and packet 321 ends the
 * read-back: the image is saved with CRLF appended, or the read-back is reported incomplete. Other
 * tests cover a silent device, an unwritable folder, an unlinked sink and an endless stream, which
 * must never grow beyond one image.
 */
#include "firmware/DspReadback.h"
#include "link/Dispatcher.h"
#include "link/Exchanges.h"
#include "link/ResponseWatchdog.h"

#include "FakePrompts.h"
#include "FirmwareRunSupport.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace q48;
using namespace q48::test;

namespace {

// Builds a 269-byte data frame: a 12-byte head that carries the code at offset 9 and the packet
// number big-endian at 10 and 11, then 256 fill bytes, then 0x40 as the last byte. For example,
// packet 321 gives bytes 0x01 and 0x41.
QByteArray dspFrame(int code, int packet, char fill)
{
    QByteArray f(269, fill);
    const char head[] = {0x01,
                         0x20,
                         0x03,
                         0x0D,
                         0x00,
                         0x01,
                         0x00,
                         0x01,
                         char(0xF2),
                         char(code),
                         char(packet >> 8),
                         char(packet & 0xFF)};
    f.replace(0, sizeof head, QByteArray(head, sizeof head));
    f[268] = 0x40;
    return f;
}

// A file that cannot be opened reads as empty, so a missing file fails comparisons rather than the
// test itself.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Member order matters: the watchdog, the sink, the exchanges and the folder must be built before
// the DspReadback that takes them by reference.
class DspFixture : public ::testing::Test {
protected:
    FakePrompts prompts;
    RecordingSink sink;
    ResponseWatchdog watchdog{prompts};
    Exchanges exchanges;
    QTemporaryDir out;
    DspReadback dsp{sink, exchanges, watchdog, prompts, out.path()};
    Dispatcher dispatcher;

    void SetUp() override { dsp.registerHandlers(dispatcher); }
};

TEST_F(DspFixture, DownloadSendsOneRequestUntilItEnds)
{
    dsp.DSPbtn1Click(1);
    // The second click, made while the first read-back is running, must add no frame; sink.frames
    // holds only one request.
    dsp.DSPbtn1Click(1); // pressed twice quickly
    EXPECT_EQ(sink.frames, QList<QByteArray>({QByteArray::fromHex("0120030f00010001f20301010101"
                                                                  "40")}));
    EXPECT_FALSE(dsp.dspReady());
    EXPECT_TRUE(watchdog.isRunning());

    QSignalSpy progress(&dsp, &DspReadback::progressChanged);
    // 322 packets, 0 through 321, make 82432 bytes, and the CRLF brings the file to 82434.
    for (int p = 0; p <= 321; ++p)
        dispatcher.dispatchFrame(dspFrame(3, p, char(p)));
    EXPECT_FALSE(watchdog.isRunning());
    EXPECT_TRUE(dsp.dspReady());
    EXPECT_TRUE(dsp.dspData().isEmpty());
    EXPECT_EQ(progress.last().at(0).toInt(), DspReadback::kProgressMaximum);
    EXPECT_EQ(prompts.messages(), QStringList({QStringLiteral("Receiver Data over!")}));

    QByteArray expected;
    for (int p = 0; p <= 321; ++p)
        expected += QByteArray(256, char(p));
    const QByteArray file = readFile(QDir(out.path()).filePath(QStringLiteral("DSP2.bin")));
    EXPECT_EQ(file.size(), 82434);
    EXPECT_TRUE(file == expected + "\r\n");

    // After the read-back ends, a new click is accepted and sends the second request.
    dsp.DSPbtn1Click(0); // usable again
    EXPECT_EQ(sink.frames.size(), 2);
    watchdog.stopWatchdog();
}

// The last frame alone is not a read-back: it ends it as incomplete, naming the first frame
// missing, and nothing is saved.
TEST_F(DspFixture, LastPacketFirstEndsAtOnceWithNothingSaved)
{
    QSignalSpy finished(&dsp, &DspReadback::readbackFinished);
    dsp.DSPbtn1Click(0);
    // Packet 321 with nothing before it ends the read-back at once, reporting packet 0 as the
    // first of 322 missing.
    dispatcher.dispatchFrame(dspFrame(2, 321, 'x'));
    ASSERT_EQ(finished.count(), 1);
    const Outcome o = finished[0][0].value<Outcome>();
    EXPECT_EQ(o.status, Outcome::Incomplete);
    EXPECT_EQ(o.missing, QList<int>{0});
    EXPECT_FALSE(QFile::exists(dsp.dspFilePath(2)));
    EXPECT_TRUE(prompts.messages().last().contains(QStringLiteral("frame 0 of 322")));
    EXPECT_FALSE(watchdog.isRunning());
    EXPECT_TRUE(dsp.dspReady());
}

TEST_F(DspFixture, OnlyAnAcceptedPacketResetsTheWatchdog)
{
    dsp.DSPbtn1Click(0);
    for (int i = 0; i < 3; ++i)
        watchdog.tmrcheckerTimer();
    // Code 3 belongs to the other DSP, not to the code 2 that click 0 expects here, so the three
    // timer ticks stay counted.
    dispatcher.dispatchFrame(dspFrame(3, 0, 'x')); // the other DSP
    EXPECT_EQ(watchdog.waitCounter(), 3);
    dispatcher.dispatchFrame(dspFrame(2, 0, 'x'));
    EXPECT_EQ(watchdog.waitCounter(), 0);
    watchdog.stopWatchdog();
}

TEST_F(DspFixture, NoRequestWithoutLinkOrForOtherItemsButTheWatchdogRuns)
{
    // Items 2 and -1 send no request, yet the readback stays busy. Destroying it in the inner
    // scope must return the exchanges to None without calling into the deleted object.
    for (int item : {2, -1}) {
        {
            DspReadback other(sink, exchanges, watchdog, prompts, out.path());
            other.DSPbtn1Click(item);
            EXPECT_FALSE(other.dspReady());
        }
        // Its owner gone, the exchange ends without calling into it.
        EXPECT_EQ(exchanges.current(), ExchangeKind::None);
    }
    // With the sink unlinked, the click sends nothing, but the watchdog is still started.
    sink.connected = false;
    DspReadback offline(sink, exchanges, watchdog, prompts, out.path());
    offline.DSPbtn1Click(0);
    EXPECT_TRUE(sink.frames.isEmpty());
    EXPECT_TRUE(watchdog.isRunning());
    watchdog.stopWatchdog();
}

TEST_F(DspFixture, SilentDeviceMakesTheButtonUsableAgain)
{
    // A 20 ms interval lets the silence run out quickly after the single packet.
    watchdog.setInterval(20);
    dsp.DSPbtn1Click(0);
    dispatcher.dispatchFrame(dspFrame(2, 0, 'a'));
    ASSERT_TRUE(QTest::qWaitFor([&] { return dsp.dspReady(); }, 5000));
    EXPECT_EQ(prompts.messages(), QStringList({QStringLiteral("No reponsed ,please recall once")}));
    // The partial data stays until the next click, which empties it.
    EXPECT_EQ(dsp.dspData().size(), 256); // kept until the next download starts
    dsp.DSPbtn1Click(0);
    EXPECT_TRUE(dsp.dspData().isEmpty());
    watchdog.stopWatchdog();
}

TEST_F(DspFixture, UnwritableFolderIsNamedAndNothingIsClaimed)
{
    const QString missing = QDir(out.path()).filePath(QStringLiteral("gone"));
    // The folder does not exist, so the save at packet 321 fails. There must be exactly one
    // message, naming the file, and the readback must be ready again.
    dsp.setOutputFolder(missing);
    dsp.DSPbtn1Click(0);
    for (int n = 0; n <= 321; ++n)
        dispatcher.dispatchFrame(dspFrame(2, n, 'x'));
    ASSERT_EQ(prompts.messages().size(), 1);
    EXPECT_TRUE(prompts.messages()[0].contains(QDir::toNativeSeparators(dsp.dspFilePath(2))));
    EXPECT_FALSE(QFile::exists(dsp.dspFilePath(2)));
    EXPECT_TRUE(dsp.dspReady());
}

TEST_F(DspFixture, ReplacesAnEarlierFile)
{
    QFile old(dsp.dspFilePath(2));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write(QByteArray(100000, 'o'));
    old.close();
    // A 100000-byte file is replaced in full, with no tail of the old content left after
    // "new\r\n".
    EXPECT_TRUE(dsp.saveDspImage(2, QByteArrayLiteral("new")));
    EXPECT_EQ(readFile(dsp.dspFilePath(2)), QByteArrayLiteral("new\r\n"));
}

// A device that streams data frames without ever sending 321 (or with no read-back asked for)
// must not make the tool hold more than one image, nor save one.
TEST_F(DspFixture, EndlessStreamHoldsAtMostOneImage)
{
    // Frames that arrive before any click are not kept.
    for (int n = 0; n < 400; ++n)
        dispatcher.dispatchFrame(dspFrame(2, n % 300, 'u'));
    EXPECT_TRUE(dsp.dspData().isEmpty());
    dsp.DSPbtn1Click(0);
    // Packets 0 to 299 cycle 2000 times without 321, yet the data never exceeds one image of 322 ×
    // 256 bytes.
    for (int n = 0; n < 2000; ++n)
        dispatcher.dispatchFrame(dspFrame(2, n % 300, char('a' + n % 26)));
    EXPECT_LE(dsp.dspData().size(), 322 * 256);
    // Packets 300 to 320 never came, so the final 321 ends the read-back without saving a file.
    dispatcher.dispatchFrame(dspFrame(2, 321, 'z'));
    EXPECT_FALSE(QFile::exists(dsp.dspFilePath(2)));
    EXPECT_TRUE(dsp.dspReady());
}

} // namespace
