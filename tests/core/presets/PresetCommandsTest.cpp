/*
 * Checks how PresetCommands builds the frames it sends, checks preset names, and handles the
 * device's replies. Frames from the device are built by deviceFrame and passed through a
 * Dispatcher or straight to a handler. Sent frames are read back from the fixture's sink, and
 * window events from its EventWindow. Replies count only while the matching request is under way,
 * and the list chain moves on from kind to kind.
 */
#include "presets/PresetCommands.h"

#include "PresetCommandsFixture.h"
#include "WindowFeed.h"
#include "link/CommandCodes.h"
#include "link/Dispatcher.h"
#include "presets/PresetFiles.h"
#include "presets/PresetKinds.h"
#include "presets/TData.h"

#include <cstring>

using namespace q48;
using namespace q48::test;

namespace {

// A frame as the device sends it: envelope, `command`, `subCode`, then `size` - 11 data bytes.
QByteArray deviceFrame(int command, int subCode, int size, char fill)
{
    // Byte 3 holds only the low byte of `size`, and the last byte becomes the 0x40 end mark.
    QByteArray frame(size, fill);
    const char head[] = {0x01, 0x20, 0x03, char(size & 0xFF), 0x00,
                         0x01, 0x00, 0x01, char(command),     char(subCode)};
    std::memcpy(frame.data(), head, sizeof head);
    frame[size - 1] = 0x40;
    return frame;
}

QByteArray nameList(int subCode, char fill)
{
    // The sub-code is the kind + 1, and each slot holds a 16-byte name. Sub-code 3 gives
    // slotCount(2) = 104 slots, so 11 + 16 * 104 = 1675 bytes.
    return deviceFrame(CMD_PRESET_LIST, subCode, 11 + 16 * slotCount(subCode - 1), fill);
}

class PresetCommandsTest : public CommandFixture {
protected:
    TData data;
    PresetFiles files{prompts, notifier};
    PresetCommands commands{sink, exchanges, data, files};
    Dispatcher dispatcher;

    void SetUp() override
    {
        commands.registerHandlers(dispatcher);
        WindowFeed::feed(commands, notifier);
    }

    // Makes `files` hold the preset file of `kind` whose frame is `frame`.
    void readPresetFileOf(int kind, const QByteArray &frame)
    {
        const QString file = path(QStringLiteral("p") + kindExtension(kind));
        // A preset file is the 16-byte header followed by one frame. The file name carries the
        // kind's extension.
        writeFile(file, QByteArray(kPresetFileHeader, 16) + frame);
        prompts.openAnswer = file;
        ASSERT_TRUE(files.readPresetFile(kind).ok());
    }
};

TEST_F(PresetCommandsTest, SendersBuildTheDeviceFrames)
{
    // The name is stored padded with spaces to 16 bytes, as the first expected frame shows.
    data.setPresetName(kKindDspChannel, 0, QStringLiteral("Vocals"));
    struct Case {
        const char *what;
        std::function<bool()> send;
        QByteArray expected;
    };
    // Bytes 9 to 11 carry kind + 1, channel + 1 and the slot: (0, 0, 2) gives 01 03 00 and (3, 24,
    // 0) gives 04 01 18. A slot the kind lacks is sent as 16 zero bytes. A read request carries
    // slot + 1 (5 becomes 06) while a delete carries 05.
    const Case cases[] = {
        {"save Vocals, DSP slot 0, CH03", [&] { return commands.sendPresetName(0, 0, 2); },
         bytes({0x01, 0x20, 0x03, 0x1D, 0x00, 0x01, 0x00, 0x01, 0x16, 0x01, 0x03, 0x00}) +
             QByteArray("Vocals          ") + bytes({0x40})},
        {"save to a slot the kind lacks", [&] { return commands.sendPresetName(3, 24, 0); },
         bytes({0x01, 0x20, 0x03, 0x1D, 0x00, 0x01, 0x00, 0x01, 0x16, 0x04, 0x01, 0x18}) +
             QByteArray(16, '\0') + bytes({0x40})},
        {"delete Scene slot 5", [&] { return commands.sendDeletePreset(3, 5); },
         bytes({0x01, 0x20, 0x03, 0x0C, 0x00, 0x01, 0x00, 0x01, 0x17, 0x04, 0x05, 0x40})},
        {"read Scene slot 5", [&] { return commands.requestPreset(3, 5); },
         bytes({0x01, 0x20, 0x03, 0x0C, 0x00, 0x01, 0x00, 0x01, 0x32, 0x04, 0x06, 0x40})},
        {"GEQ list", [&] { return commands.requestPresetList(1); },
         bytes({0x01, 0x20, 0x03, 0x0B, 0x00, 0x01, 0x00, 0x01, 0x18, 0x02, 0x40})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        sink.sent.clear();
        EXPECT_TRUE(c.send());
        ASSERT_EQ(sink.sent.size(), 1);
        EXPECT_EQ(sink.sent.first(), c.expected);
    }
}

TEST(PresetNames, OnlyWhatTheMixerStoresIsAccepted)
{
    // An empty `told` means the name must be accepted. Otherwise the error must contain that text.
    // Accented Latin letters pass, while Greek, emoji, and C0, DEL and C1 control characters fail.
    const std::pair<QString, const char *> cases[] = {
        {QStringLiteral("Lead Vox"), ""},
        {QStringLiteral("Caf\u00E9 \u00BD 16 chars"), ""},
        {QStringLiteral("seventeen chars!!"), "at most 16"},
        {QStringLiteral("\u03A9mega"), "\u03A9"},
        {QStringLiteral("\U0001F600"), "\U0001F600"},
        {QStringLiteral("tab\there"), "control character"},
        {QStringLiteral("del\u007F"), "control character"},
        {QStringLiteral("c1\u0090"), "control character"},
    };
    for (const auto &[name, told] : cases) {
        const QString error = presetNameError(name);
        if (*told == 0)
            EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        else
            EXPECT_TRUE(error.contains(QString::fromUtf8(told)))
                << name.toStdString() << ": " << error.toStdString();
    }
}

TEST_F(PresetCommandsTest, NameWithAControlByteIsNotSent)
{
    data.setPresetName(kKindDspChannel, 0, QStringLiteral("bad\x01name"));
    EXPECT_FALSE(commands.sendPresetName(0, 0, 2));
    EXPECT_TRUE(sink.sent.isEmpty());
}

TEST_F(PresetCommandsTest, NothingIsSentWithoutAConnection)
{
    sink.connected = false;
    data.setPresetName(kKindDspChannel, 0, QStringLiteral("Vocals"));
    EXPECT_FALSE(commands.sendPresetName(0, 0, 2));
    EXPECT_FALSE(commands.sendDeletePreset(3, 5));
    EXPECT_FALSE(commands.requestPreset(3, 5));
    EXPECT_FALSE(commands.requestPresetList(0));
    EXPECT_TRUE(sink.sent.isEmpty());
    // A refused send leaves the stored name as it was.
    EXPECT_EQ(QByteArray(data.presetBlock(0).data(), 16), QByteArray("Vocals          "));
}

TEST_F(PresetCommandsTest, WriteSendsTheStoredFrameAsAWrite)
{
    struct Case {
        int kind, utype, channel, size;
        int expectedByte10;
    };
    // For the first three kinds, byte 10 becomes channel + 1 (1 gives 2, 29 gives 30). Scene
    // frames keep their stored byte 10, here the fill 'd'. Scene frames are 3938 or 3939 bytes
    // long depending on utype.
    const Case cases[] = {
        {kKindDfx, 0, 1, 25, 2},       {kKindGeq, 0, 8, 44, 9},       {kKindDspChannel, 0, 29, 69, 30},
        {kKindScene, 0, 5, 3938, 'd'}, {kKindScene, 1, 5, 3939, 'd'},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " utype " << c.utype);
        files.setUtype(c.utype);
        commands.setUtype(c.utype);
        const QByteArray stored = deviceFrame(CMD_READ_PRESET, c.kind + 1, c.size, 'd');
        readPresetFileOf(c.kind, stored);
        sink.sent.clear();

        EXPECT_TRUE(commands.sendPresetData(c.kind, c.channel));
        ASSERT_EQ(sink.sent.size(), 1);
        const QByteArray &frame = sink.sent.first();
        ASSERT_EQ(frame.size(), c.size);
        EXPECT_EQ(quint8(frame[8]), 0x23);
        EXPECT_EQ(quint8(frame[10]), c.expectedByte10);
        // Byte 8 becomes 0x23. After bytes 8 and 10 are restored, the rest must equal the stored
        // frame byte for byte.
        QByteArray rest = frame;
        rest[8] = stored[8];
        rest[10] = stored[10];
        EXPECT_EQ(rest, stored);
    }
}

TEST_F(PresetCommandsTest, WriteRefusesWhenNoPresetOfTheKindWasRead)
{
    EXPECT_FALSE(commands.sendPresetData(kKindDfx, 0));
    readPresetFileOf(kKindGeq, deviceFrame(CMD_READ_PRESET, 2, 44, 'g'));
    EXPECT_FALSE(commands.sendPresetData(kKindDfx, 0));
    EXPECT_FALSE(commands.sendPresetData(kKindDspChannel, 0));
    // A scene read for the other device variant would go out cut or zero-padded.
    files.setUtype(0);
    readPresetFileOf(kKindScene, deviceFrame(CMD_READ_PRESET, 4, 3938, 's'));
    commands.setUtype(1);
    // The scene was read with utype 0 but is sent with utype 1, so the length would not match.
    EXPECT_FALSE(commands.sendPresetData(kKindScene, 0));
    EXPECT_TRUE(sink.sent.isEmpty());
}

TEST_F(PresetCommandsTest, ListRepliesFillTheirBlockAndAskForTheNextKind)
{
    int listsRead = 0;
    QObject::connect(&commands, &PresetCommands::listsRead, [&] { ++listsRead; });
    // A default TData serves as the reference for blocks that must stay untouched.
    const TData before;
    ASSERT_TRUE(commands.requestPresetList(kKindGeq));
    sink.sent.clear();

    // Only the kind the chain is at counts.
    dispatcher.dispatchFrame(nameList(4, 's'));
    EXPECT_EQ(data.presetNames, before.presetNames);
    EXPECT_TRUE(sink.sent.isEmpty());

    dispatcher.dispatchFrame(nameList(2, 'g'));
    EXPECT_EQ(QByteArray(data.presetBlock(kKindGeq).data(), 48 * 16), QByteArray(48 * 16, 'g'));
    for (int kind : {kKindDspChannel, kKindDfx, kKindScene}) {
        const auto block = data.presetBlock(kind);
        EXPECT_TRUE(std::equal(block.begin(), block.end(), before.presetBlock(kind).begin())) << kind;
    }
    // A GEQ list asks for kind 2 next. Each list reply asks for the following kind until the
    // scene.
    EXPECT_EQ(sink.sent, QList<QByteArray>{PresetCommands::presetListFrame(2)});
    EXPECT_TRUE(window.events.isEmpty());

    dispatcher.dispatchFrame(nameList(3, 'd'));
    sink.sent.clear();
    dispatcher.dispatchFrame(nameList(4, 's'));
    EXPECT_EQ(QByteArray(data.presetBlock(kKindScene).data(), 24 * 16), QByteArray(24 * 16, 's'));
    EXPECT_TRUE(sink.sent.isEmpty());
    // The scene list ends the chain with one window event and one listsRead signal. DSP channel
    // lists were never asked for.
    EXPECT_EQ(window.events, (QList<std::pair<int, int>>{{LN_PRESET_LISTS_READ, 0}}));
    EXPECT_EQ(listsRead, 1);
    // The chain is over: a late list changes nothing.
    dispatcher.dispatchFrame(nameList(4, 'l'));
    EXPECT_EQ(QByteArray(data.presetBlock(kKindScene).data(), 24 * 16), QByteArray(24 * 16, 's'));
}

TEST_F(PresetCommandsTest, ListRepliesTooShortOrOfNoKindChangeNothing)
{
    const TData before;
    ASSERT_TRUE(commands.requestPresetList(kKindDfx));
    sink.sent.clear();
    // Rejected frames: one name byte short; a sub-code 1 frame whose length byte is right but has
    // no room for names; and sub-codes 5 and 0, which match no kind.
    const QByteArray frames[] = {
        nameList(3, 'x').left(10 + 16 * 104 - 1), // one name byte short
        deviceFrame(CMD_PRESET_LIST, 1, 11, 'x'), // accepted by its length byte
        deviceFrame(CMD_PRESET_LIST, 5, 779, 'x'),
        deviceFrame(CMD_PRESET_LIST, 0, 779, 'x'),
    };
    for (const QByteArray &frame : frames)
        commands.handlePresetList(frame);
    EXPECT_EQ(data.presetNames, before.presetNames);
    EXPECT_TRUE(sink.sent.isEmpty());
    EXPECT_TRUE(window.events.isEmpty());
    // The list bytes end at byte 10 + 16 x slots; the end mark is not needed.
    commands.handlePresetList(nameList(3, 'x').left(10 + 16 * 104));
    // Exactly 10 + 16 * 104 bytes are enough.
    EXPECT_EQ(QByteArray(data.presetBlock(kKindDfx).data(), 104 * 16), QByteArray(104 * 16, 'x'));
}

TEST_F(PresetCommandsTest, PresetDataIsOfferedForSavingThenReported)
{
    QList<FileResult> saved;
    QObject::connect(&commands, &PresetCommands::presetFileSaved, [&](const FileResult &r) { saved << r; });
    QList<Outcome> outcomes;
    QObject::connect(&commands, &PresetCommands::finished, [&](const Outcome &o) { outcomes << o; });
    prompts.saveAnswer = path(QStringLiteral("mix1"));
    const QByteArray frame = deviceFrame(CMD_READ_PRESET, 1, 69, 'p');

    // Nothing was requested, so the frame must not open a save dialog.
    dispatcher.dispatchFrame(frame); // not asked for
    EXPECT_TRUE(prompts.asked.isEmpty());
    ASSERT_TRUE(commands.requestPreset(kKindDspChannel, 0));
    dispatcher.dispatchFrame(frame);
    // The chosen name gets the kind's .sDsp extension.
    EXPECT_EQ(readFile(path(QStringLiteral("mix1.sDsp"))), QByteArray(kPresetFileHeader, 16) + frame);
    ASSERT_EQ(saved.size(), 1);
    EXPECT_TRUE(saved.first().ok());
    EXPECT_EQ(window.events, (QList<std::pair<int, int>>{{LN_PRESET_READ, 0}}));

    ASSERT_EQ(outcomes.size(), 1);
    EXPECT_TRUE(outcomes[0].ok());

    // A frame of another kind is not offered for saving at all, and the read still ends.
    window.events.clear();
    prompts.asked.clear();
    ASSERT_TRUE(commands.requestPreset(kKindDspChannel, 0));
    // A DSP channel was asked for but a scene frame came back. The read ends as Unexpected, yet
    // LN_PRESET_READ is still sent.
    dispatcher.dispatchFrame(deviceFrame(CMD_READ_PRESET, 4, 69, 'p'));
    EXPECT_TRUE(prompts.asked.isEmpty());
    EXPECT_EQ(saved.size(), 1);
    ASSERT_EQ(outcomes.size(), 2);
    EXPECT_EQ(outcomes[1].status, Outcome::Unexpected);
    EXPECT_EQ(window.events, (QList<std::pair<int, int>>{{LN_PRESET_READ, 0}}));
}

TEST_F(PresetCommandsTest, WriteConfirmationNamesTheKind)
{
    QList<int> written;
    QObject::connect(&commands, &PresetCommands::presetWritten, [&](int kind) { written << kind; });
    const auto confirmation = [](int subCode) {
        return bytes({0x01, 0x20, 0x03, 0x0C, 0x00, 0x01, 0x00, 0x01, 0x33, subCode, 0x00, 0x40});
    };
    // Confirmations count only while a write is under way and only for its kind's sub-code, here 3
    // for DFX. A repeat after the first match is ignored.
    dispatcher.dispatchFrame(confirmation(3)); // no write under way
    readPresetFileOf(kKindDfx, deviceFrame(CMD_READ_PRESET, 3, presetFrameLength(kKindDfx, 0), 'd'));
    ASSERT_TRUE(commands.sendPresetData(kKindDfx, 0));
    dispatcher.dispatchFrame(confirmation(2)); // another kind
    EXPECT_TRUE(written.isEmpty());
    dispatcher.dispatchFrame(confirmation(3));
    dispatcher.dispatchFrame(confirmation(3)); // a repeat
    EXPECT_EQ(window.events, (QList<std::pair<int, int>>{{LN_PRESET_WRITTEN, 2}}));
    // presetWritten reports the kind (2), not the sub-code.
    EXPECT_EQ(written, QList<int>{2});
    EXPECT_EQ(sink.sent.size(), 1);
}

} // namespace
