/*
 * Checks how a memory export is collected into a whole image and saved, and how an import is sent
 * back one packet at a time. Frames are built by hand and fed through a Dispatcher into a
 * MemoryTransfer. That transfer shares the fixture's sink, prompts and image with the tests, so
 * each test can read what was sent, asked and stored. An export is saved only when all 30 packets
 * arrived while an export was asked for. An import sends packet p + 1 only after the device
 * acknowledges packet p under that packet's area sub-code.
 */
#include "presets/MemoryTransfer.h"

#include "WindowFeed.h"

#include "PresetCommandsFixture.h"
#include "link/CommandCodes.h"
#include "link/Dispatcher.h"
#include "presets/MemoryFiles.h"

#include <cstring>

using namespace q48;
using namespace q48::test;

namespace {

using Events = QList<std::pair<int, int>>;

// Export packet `packet` as the device sends it, its data marked with `fill`.
QByteArray exportFrame(int packet, char fill)
{
    // The area decides the frame length and sub-code, so a frame built here has the right size for
    // its packet number.
    const MemoryImage::Area *area = MemoryImage::areaOfPacket(packet);
    QByteArray frame(area->frameSize, fill);
    const char head[] = {0x01, 0x20, 0x03, char(area->frameSize & 0xFF), 0x00,        0x01,
                         0x00, 0x01, 0x2F, char(area->subCode),          char(packet)};
    std::memcpy(frame.data(), head, sizeof head);
    // The last byte is the end mark, overwriting the fill.
    frame[frame.size() - 1] = 0x40;
    return frame;
}

QByteArray importAck(int subCode, int packet)
{
    // An acknowledgement is a fixed 12-byte frame. Only the sub-code in byte 9 and the packet
    // number in byte 10 vary.
    return bytes({0x01, 0x20, 0x03, 0x0C, 0x00, 0x01, 0x00, 0x01, 0x30, subCode, packet, 0x40});
}

QByteArray memoryFile(char fill)
{
    // A saved export is the 16-byte file header followed by the 30 frames in packet order, exactly
    // as they arrived.
    QByteArray file(kMemoryFileHeader, 16);
    for (int p = 1; p <= 30; ++p)
        file += exportFrame(p, fill);
    return file;
}

class MemoryTransferTest : public CommandFixture {
protected:
    MemoryImage image;
    MemoryFiles files{prompts};
    // The transfer writes into the fixture's own image, so tests compare image.bytes() directly.
    MemoryTransfer transfer{sink, exchanges, prompts, image, files};
    Dispatcher dispatcher;
    QList<std::pair<FileResult, QList<int>>> finished;

    void SetUp() override
    {
        // Without registered handlers the dispatcher would drop every frame, and without the feed
        // no window events would be recorded.
        transfer.registerHandlers(dispatcher);
        WindowFeed::feed(transfer, notifier);
        QObject::connect(&transfer, &MemoryTransfer::exportFinished,
                         [this](const FileResult &r, const QList<int> &missing) {
                             finished.append({r, missing});
                         });
    }

    // Streams packets 1..30 of an export, leaving out `skip`.
    void streamExport(char fill, const QList<int> &skip = {})
    {
        for (int p = 1; p <= 30; ++p)
            if (!skip.contains(p))
                dispatcher.dispatchFrame(exportFrame(p, fill));
    }

    // The device acknowledges packets `from` to `to` as it should, each after it was sent.
    void acknowledge(int from, int to)
    {
        for (int p = from; p <= to; ++p)
            dispatcher.dispatchFrame(importAck(MemoryImage::areaOfPacket(p)->subCode, p));
    }

    // Starts an import of a file made of export frames filled with `fill`.
    bool startImport(char fill)
    {
        const QString file = path(QStringLiteral("in.ept"));
        writeFile(file, memoryFile(fill));
        prompts.openAnswer = file;
        return transfer.memImptBtnClick();
    }

    // The number of each import packet sent, checking that each is the stored frame with byte 8 = 49.
    QList<int> importPacketsSent() const
    {
        QList<int> packets;
        for (const QByteArray &frame : sink.sent) {
            // Byte 10 of each sent frame is its packet number. It picks the stored frame to
            // compare against.
            const int p = quint8(frame[10]);
            QByteArray expected = image.packetFrame(p);
            expected[8] = char(CMD_MEMORY_IMPORT);
            EXPECT_EQ(frame, expected) << "packet " << p;
            packets << p;
        }
        return packets;
    }
};

TEST_F(MemoryTransferTest, ExportStartsWithTheRequestOrSaysThereIsNoDevice)
{
    EXPECT_TRUE(transfer.memExptBtnClick());
    EXPECT_EQ(sink.sent,
              QList<QByteArray>{bytes({0x01, 0x20, 0x03, 0x0B, 0x00, 0x01, 0x00, 0x01, 0x2F, 0x00, 0x40})});
    // State 0 marks a transfer under way and state 1 its end, in every case checked here.
    EXPECT_EQ(window.events, (Events{{LN_TRANSFER_STATE, 0}}));
    EXPECT_TRUE(prompts.asked.isEmpty());

    sink.sent.clear();
    window.events.clear();
    sink.connected = false;
    // With no link nothing is sent, the user is told, and state 1 gives the controls back at once.
    EXPECT_FALSE(transfer.memExptBtnClick());
    EXPECT_TRUE(sink.sent.isEmpty());
    EXPECT_EQ(prompts.messages(), QStringList{QStringLiteral("No connected to device")});
    EXPECT_EQ(window.events, (Events{{LN_TRANSFER_STATE, 1}}));
}

TEST_F(MemoryTransferTest, CompleteExportIsSavedAsTheThirtyFrames)
{
    prompts.saveAnswer = path(QStringLiteral("all"));
    transfer.memExptBtnClick();
    streamExport('a');

    // The chosen name gets the .ept extension added.
    EXPECT_EQ(readFile(path(QStringLiteral("all.ept"))), memoryFile('a'));
    Events expected{{LN_TRANSFER_STATE, 0}};
    for (int p = 1; p <= 30; ++p)
        expected.append({LN_EXPORT_PACKET, p});
    expected.append({LN_TRANSFER_STATE, 1});
    EXPECT_EQ(window.events, expected);
    ASSERT_EQ(finished.size(), 1);
    EXPECT_TRUE(finished[0].first.ok());
    EXPECT_TRUE(finished[0].second.isEmpty());
    EXPECT_TRUE(sink.sent.size() == 1); // the request; nothing goes back during an export
}

TEST_F(MemoryTransferTest, PacketsMatchingNoAreaAreReportedButNotStored)
{
    // Three frames that fit no area: one a byte short, one of the scene area labelled as packet
    // 25, and one of packet 25's area labelled as 24.
    QByteArray wrongSize = exportFrame(7, 'w');
    wrongSize.chop(1);
    QByteArray sceneAs25 = exportFrame(7, 'w');
    sceneAs25[10] = 25;
    QByteArray dspAs24 = exportFrame(25, 'w');
    dspAs24[10] = 24;
    transfer.memExptBtnClick();
    for (const QByteArray &frame : {wrongSize, sceneAs25, dspAs24})
        dispatcher.dispatchFrame(frame);
    EXPECT_EQ(image.bytes(), QByteArray(MemoryImage::kSize, '\0'));
    EXPECT_EQ(
        window.events,
        (Events{
            {LN_TRANSFER_STATE, 0}, {LN_EXPORT_PACKET, 7}, {LN_EXPORT_PACKET, 25}, {LN_EXPORT_PACKET, 24}}));
    // None of the three counted as received, so all 30 packets are still missing.
    EXPECT_EQ(transfer.missingExportPackets().size(), 30);
}

TEST_F(MemoryTransferTest, IncompleteExportIsNotSavedEvenOverAnEarlierOne)
{
    prompts.saveAnswer = path(QStringLiteral("first"));
    transfer.memExptBtnClick();
    streamExport('a');
    ASSERT_EQ(finished.size(), 1);

    // The second export loses packets 7 and 12: their slots still hold the first export's.
    prompts.asked.clear();
    window.events.clear();
    prompts.saveAnswer = path(QStringLiteral("second"));
    transfer.memExptBtnClick();
    // Slots 7 and 12 keep the first export's data. The export must still be judged incomplete, not
    // whole.
    streamExport('b', {7, 12});

    EXPECT_EQ(prompts.messages(),
              QStringList{QStringLiteral("Memory export incomplete: packets 7, 12 did not "
                                         "arrive. Nothing was saved; please export again.")});
    for (const auto &asked : prompts.asked)
        EXPECT_NE(asked.kind, QStringLiteral("save"));
    // The save dialog is never shown, so no file is written under the new name.
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("second.ept"))));
    EXPECT_EQ(window.events.last(), std::make_pair(int(LN_TRANSFER_STATE), 1));
    ASSERT_EQ(finished.size(), 2);
    EXPECT_EQ(finished[1].first.status, FileResult::Rejected);
    EXPECT_EQ(finished[1].second, (QList<int>{7, 12}));

    // Each export is judged on its own packets: a whole one after it is saved.
    transfer.memExptBtnClick();
    streamExport('c');
    EXPECT_EQ(readFile(path(QStringLiteral("second.ept"))), memoryFile('c'));

    // A stream the device sends unasked reaches neither the image nor a file.
    prompts.asked.clear();
    const QByteArray before = image.bytes();
    // No export was started, so these frames must be ignored.
    streamExport('d');
    EXPECT_TRUE(prompts.asked.isEmpty());
    EXPECT_EQ(image.bytes(), before);
    EXPECT_EQ(readFile(path(QStringLiteral("second.ept"))), memoryFile('c'));
}

TEST_F(MemoryTransferTest, ImportSendsNothingUnlessAFileWasReadWhole)
{
    QByteArray badHeader = memoryFile('a');
    // Corrupting one byte inside the frame data makes the file fail to read whole.
    badHeader[16 + 5 * 4012] = 0x02; // signature of packet 6
    const QString badFile = path(QStringLiteral("bad.ept"));
    writeFile(badFile, badHeader);

    // readAsked is whether the first prompt was the yes/no question. messages is how many messages
    // were shown.
    struct Case {
        const char *what;
        bool connected, answerYes;
        QString file;
        bool readAsked;
        int messages;
    };
    // "declined" answers no to the question, "cancelled" returns an empty file name, and without a
    // connection nothing is asked at all.
    const Case cases[] = {
        {"no connection", false, true, badFile, false, 1},
        {"declined", true, false, badFile, true, 0},
        {"cancelled", true, true, QString(), true, 0},
        {"corrupted frame header", true, true, badFile, true, 1},
        {"missing file", true, true, path(QStringLiteral("none.ept")), true, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        sink.connected = c.connected;
        prompts.answerYes = c.answerYes;
        prompts.openAnswer = c.file;
        prompts.asked.clear();
        window.events.clear();

        EXPECT_FALSE(transfer.memImptBtnClick());
        EXPECT_FALSE(transfer.lastFileResult().ok());
        EXPECT_TRUE(sink.sent.isEmpty());
        EXPECT_EQ(window.events, (Events{{LN_TRANSFER_STATE, 1}}));
        EXPECT_EQ(!prompts.asked.isEmpty() && prompts.asked.first().kind == QStringLiteral("yesno"),
                  c.readAsked);
        EXPECT_EQ(prompts.messages().size(), c.messages);
        // Even a file that was partly read leaves the image untouched.
        EXPECT_EQ(image.bytes(), QByteArray(MemoryImage::kSize, '\0'));
    }
}

TEST_F(MemoryTransferTest, ImportIsPacedByTheAcknowledgements)
{
    ASSERT_TRUE(startImport('i'));
    EXPECT_EQ(window.events, (Events{{LN_TRANSFER_STATE, 0}}));
    EXPECT_EQ(importPacketsSent(), QList<int>{1});

    // Before each right acknowledgement, ones the device has no business sending: for the next
    // packet, for the one before, and for this one under another area's sub-code.
    for (int p = 1; p < MemoryImage::kPacketCount; ++p) {
        SCOPED_TRACE(p);
        const int code = MemoryImage::areaOfPacket(p)->subCode;
        sink.sent.clear();
        window.events.clear();
        for (const QByteArray &stray :
             {importAck(code, p + 1), importAck(code, p - 1), importAck(code % 5 + 1, p)})
            dispatcher.dispatchFrame(stray);
        EXPECT_TRUE(sink.sent.isEmpty());
        EXPECT_TRUE(window.events.isEmpty());
        // Only the matching acknowledgement moves the import on by exactly one packet.
        dispatcher.dispatchFrame(importAck(code, p));
        EXPECT_EQ(importPacketsSent(), QList<int>{p + 1});
        EXPECT_EQ(window.events, (Events{{LN_IMPORT_PACKET, p}}));
    }
}

TEST_F(MemoryTransferTest, AcknowledgementOfPacketThirtyEndsTheImport)
{
    QList<Outcome> finishedImports;
    QObject::connect(&transfer, &MemoryTransfer::importFinished,
                     [&](const Outcome &o) { finishedImports << o; });
    // Packet 30 is acknowledged with its own sub-code or the scene's.
    for (int subCode : {5, 4}) {
        // The import is started again each round, which also checks that a finished import can be
        // restarted.
        ASSERT_TRUE(startImport('i'));
        acknowledge(1, 29);
        sink.sent.clear();
        window.events.clear();
        dispatcher.dispatchFrame(importAck(subCode, 30));
        // No packet 31 exists, so the last acknowledgement reports packet 30 and ends the transfer
        // without sending anything.
        EXPECT_EQ(window.events, (Events{{LN_IMPORT_PACKET, 30}, {LN_TRANSFER_STATE, 1}})) << subCode;
        EXPECT_TRUE(sink.sent.isEmpty());
    }
    ASSERT_EQ(finishedImports.size(), 2);
    EXPECT_TRUE(finishedImports[0].ok() && finishedImports[1].ok());
}

TEST_F(MemoryTransferTest, AcknowledgementsOutsideAnImportSendNothing)
{
    // An export leaves a whole image behind; the mixer must still not get it unasked.
    prompts.saveAnswer = path(QStringLiteral("x"));
    transfer.memExptBtnClick();
    streamExport('e');
    sink.sent.clear();
    window.events.clear();
    // The image is whole after the export, yet an acknowledgement with no import running must not
    // start sending it.
    dispatcher.dispatchFrame(importAck(4, 1));
    EXPECT_TRUE(sink.sent.isEmpty());
    EXPECT_TRUE(window.events.isEmpty());

    // Nor after the import has ended.
    ASSERT_TRUE(startImport('i'));
    acknowledge(1, 30);
    sink.sent.clear();
    dispatcher.dispatchFrame(importAck(4, 5));
    EXPECT_TRUE(sink.sent.isEmpty());
}

TEST_F(MemoryTransferTest, WholeImportSendsBackTheFileFrames)
{
    ASSERT_TRUE(startImport('r'));
    // Acknowledging 1 to 29 is enough for all 30 packets to go out. Each acknowledgement releases
    // the next packet.
    for (int p = 1; p < 30; ++p)
        dispatcher.dispatchFrame(importAck(MemoryImage::areaOfPacket(p)->subCode, p));
    const QList<int> sent = importPacketsSent();
    QList<int> all;
    for (int p = 1; p <= 30; ++p)
        all << p;
    EXPECT_EQ(sent, all);
    // The import loads the file's frames, minus the 16-byte header, into the image.
    EXPECT_EQ(image.bytes(), memoryFile('r').mid(16));
}

TEST_F(MemoryTransferTest, ImportLostLinkDuringTheFileDialogGivesTheControlsBack)
{
    // The link drops while the file is being chosen: packet 1 cannot go out.
    struct DroppingPrompts : FakePrompts {
        RecordingSink *sink = nullptr;
        QString openFileName(const QString &filter) override
        {
            // The link is dropped from inside the open-file dialog, after the connection check at
            // the start has passed.
            sink->connected = false;
            return FakePrompts::openFileName(filter);
        }
    } dropping;
    dropping.sink = &sink;
    MemoryFiles droppingFiles{dropping};
    MemoryTransfer viaDropping{sink, exchanges, dropping, image, droppingFiles};
    WindowFeed::feed(viaDropping, notifier);
    const QString file = path(QStringLiteral("in.ept"));
    writeFile(file, memoryFile('l'));
    dropping.openAnswer = file;

    EXPECT_FALSE(viaDropping.memImptBtnClick());
    EXPECT_TRUE(sink.sent.isEmpty());
    // The controls are taken (state 0) and then given back (state 1) because packet 1 could not be
    // sent.
    EXPECT_EQ(window.events, (Events{{LN_TRANSFER_STATE, 0}, {LN_TRANSFER_STATE, 1}}));
    EXPECT_EQ(dropping.messages(), QStringList{QStringLiteral("No connected to device")});
}

} // namespace
