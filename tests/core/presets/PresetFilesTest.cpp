/*
 * These tests cover how PresetFiles saves and reads preset frames, using a fixture whose prompt
 * double answers the confirm, save and open questions and records each one. A save checks the
 * frame length for the kind and utype and asks for confirmation. It then takes a path, adds the
 * kind's extension if the path lacks it, and writes the "**PresetExport**" header followed by the
 * frame. A read asks for confirmation, opens the chosen file and checks its size and frame shape,
 * and only then replaces presetFileData. A rejected file raises LN_PRESET_FILE_REJECTED on the
 * window double; an unopenable file or a failed write produces only a message.
 */
#include "presets/PresetFiles.h"
#include "FileTestSupport.h"
#include "presets/PresetKinds.h"

#include <QFile>

using namespace q48;
using namespace q48::test;

namespace {

// A preset data frame as the device sends it: envelope, sub-code kind + 1, data, end mark.
QByteArray presetFrame(int kind, int length, char fill = 'p')
{
    // The first 10 bytes are overwritten by the envelope below, so length must be at least 10; the
    // bytes between the envelope and the end mark keep the fill character.
    QByteArray frame(length, fill);
    // Byte 3 holds only the low 8 bits of the length, and byte 9 is kind + 1, so kind 0 gives
    // sub-code 1.
    const char head[] = {0x01, 0x20, 0x03, char(length & 0xFF), 0x00, 0x01, 0x00, 0x01, 0x32, char(kind + 1)};
    std::memcpy(frame.data(), head, sizeof head);
    frame[length - 1] = 0x40;
    return frame;
}

class PresetFilesTest : public FileFixture {
protected:
    // Built on the fixture's prompts and notifier, so every question and message it raises lands
    // in the doubles the tests inspect.
    PresetFiles files{prompts, notifier};

    // Writes a preset file by hand, header included.
    QString presetFile(const QString &name, const QByteArray &frame,
                       const QByteArray &header = "**PresetExport**")
    {
        // The header is prepended unchecked, so tests can supply a different 16-byte header to
        // show the reader ignores its contents.
        writeFile(path(name), header + frame);
        return path(name);
    }
    FileResult read(int kind, const QString &file)
    {
        // The open dialog returns this answer, so readPresetFile reads the given path without user
        // input.
        prompts.openAnswer = file;
        return files.readPresetFile(kind);
    }
};

// frameLength is the exact length the kind and utype accept, and extension is the suffix a save
// must append.
struct KindCase {
    int kind;
    int utype;
    int frameLength;
    const char *extension;
};

class PresetRoundTrip : public PresetFilesTest, public ::testing::WithParamInterface<KindCase> {};

TEST_P(PresetRoundTrip, SavedFileReadsBackAsTheSameFrame)
{
    const KindCase c = GetParam();
    // The utype matters only for scenes here: 3938 bytes at utype 0, 3939 at utype 1.
    files.setUtype(c.utype);
    const QByteArray frame = presetFrame(c.kind, c.frameLength);
    prompts.saveAnswer = path("mix1");

    const FileResult saved = files.savePresetFile(c.kind, frame);
    ASSERT_EQ(saved.status, FileResult::Done) << saved.error.toStdString();
    EXPECT_EQ(saved.path, path(QStringLiteral("mix1") + c.extension));
    EXPECT_EQ(readFile(saved.path), QByteArray("**PresetExport**") + frame);

    const FileResult read = this->read(c.kind, saved.path);
    ASSERT_EQ(read.status, FileResult::Done) << read.error.toStdString();
    EXPECT_EQ(files.presetFileData(), frame);
    EXPECT_EQ(rejectedEvents(), 0);

    // For ".sDsp" this gives "PresetExportFile(*.sDsp)|*.sDsp", the same filter for both save and
    // open.
    const QString filter = QStringLiteral("PresetExportFile(*%1)|*%1").arg(c.extension);
    // The order is save confirmation, save filter, read confirmation, open filter; any extra
    // prompt breaks this count.
    ASSERT_EQ(prompts.asked.size(), 4);
    EXPECT_EQ(prompts.asked[0].text, "Preset receive finished,are you sure to save to file ?!");
    EXPECT_EQ(prompts.asked[0].title, "Save Preset to file.");
    EXPECT_EQ(prompts.asked[1].text, filter);
    EXPECT_EQ(prompts.asked[2].text, "are you sure to read preset file to device?");
    EXPECT_EQ(prompts.asked[2].title, "read presets to device");
    EXPECT_EQ(prompts.asked[3].text, filter);
}

INSTANTIATE_TEST_SUITE_P(Kinds, PresetRoundTrip,
                         ::testing::Values(KindCase{0, 0, 69, ".sDsp"}, KindCase{1, 0, 44, ".sGEQ"},
                                           KindCase{2, 0, 25, ".sDFX"}, KindCase{3, 0, 3938, ".sScen"},
                                           KindCase{3, 1, 3939, ".sScen"}));

TEST_F(PresetFilesTest, ExtensionIsAddedOnlyWhenMissing)
{
    // The existing suffix is matched without regard to case ("c.SDSP" is kept), trailing spaces
    // are trimmed ("d  " becomes "d.sDsp"), and only the final suffix counts, so "e.sGEQ" still
    // gets ".sDsp" added.
    const std::pair<const char *, const char *> cases[] = {
        {"a", "a.sDsp"},   {"b.sDsp", "b.sDsp"},      {"c.SDSP", "c.SDSP"},
        {"d  ", "d.sDsp"}, {"e.sGEQ", "e.sGEQ.sDsp"}, {"f.sDsp.bak", "f.sDsp.bak.sDsp"},
    };
    for (const auto &[chosen, expected] : cases) {
        prompts.saveAnswer = dir.path() + '/' + chosen;
        const FileResult r = files.savePresetFile(kKindDspChannel, presetFrame(0, 69));
        EXPECT_EQ(r.path, path(expected)) << chosen;
        EXPECT_TRUE(QFile::exists(path(expected))) << chosen;
    }
}

TEST_F(PresetFilesTest, WrongSizedFrameIsReportedAndNotSaved)
{
    files.setUtype(1);
    // With utype 1 a scene needs 3939 bytes, so 3938 fails; kinds 4 and -1 have no valid length at
    // all.
    const std::pair<int, int> cases[] = {{0, 68}, {0, 70}, {1, 69}, {3, 3938}, {4, 25}, {-1, 69}};
    for (const auto &[kind, length] : cases) {
        prompts.asked.clear();
        const FileResult r = files.savePresetFile(kind, presetFrame(kind, length));
        EXPECT_EQ(r.status, FileResult::Rejected) << kind << ' ' << length;
        EXPECT_EQ(prompts.messages(), QStringList{"Not right preset file to exported~!"});
        // The length check comes before any question, so the one recorded prompt is the error
        // message itself.
        EXPECT_EQ(prompts.asked.size(), 1); // no save question
    }
    EXPECT_TRUE(filesInDir().isEmpty());
}

TEST_F(PresetFilesTest, DeclinedOrCancelledSaveWritesNothing)
{
    prompts.answerYes = false;
    prompts.saveAnswer = path("x");
    EXPECT_EQ(files.savePresetFile(0, presetFrame(0, 69)).status, FileResult::Declined);
    prompts.answerYes = true;
    // A whitespace-only path counts as no answer and cancels the save just like an empty one.
    for (const char *answer : {"", "   "}) {
        prompts.saveAnswer = answer;
        EXPECT_EQ(files.savePresetFile(0, presetFrame(0, 69)).status, FileResult::Cancelled);
    }
    EXPECT_TRUE(filesInDir().isEmpty());
    EXPECT_TRUE(prompts.messages().isEmpty());
}

TEST_F(PresetFilesTest, UncreatableFileIsReportedByName)
{
    writeFile(path("plain"), "x");
    prompts.saveAnswer = path("plain/mix1"); // the parent is a file, even root cannot create it
    const FileResult r = files.savePresetFile(0, presetFrame(0, 69));
    EXPECT_EQ(r.status, FileResult::Failed);
    ASSERT_EQ(prompts.messages().size(), 1);
    // The reported name includes the appended extension, showing the extension is added before the
    // file is created.
    EXPECT_TRUE(prompts.messages()[0].contains("mix1.sDsp")) << prompts.messages()[0].toStdString();
    EXPECT_EQ(readFile(path("plain")), "x");
}

#ifdef Q_OS_UNIX
TEST_F(PresetFilesTest, FailedWriteKeepsThePreviousFile)
{
    const QByteArray old = QByteArray("**PresetExport**") + presetFrame(3, 3938, 'o');
    writeFile(path("live.sScen"), old);
    prompts.saveAnswer = path("live.sScen");
    FileResult r;
    {
        // The 1000-byte cap is below the 16 + 3938 bytes needed, so the write fails partway; the
        // scope ends the cap before the assertions run.
        const FileSizeLimit diskFull(1000);
        r = files.savePresetFile(kKindScene, presetFrame(3, 3938, 'n'));
    }
    EXPECT_EQ(r.status, FileResult::Failed);
    EXPECT_EQ(prompts.messages().size(), 1);
    EXPECT_EQ(readFile(path("live.sScen")), old);
    EXPECT_EQ(filesInDir(), QStringList{"live.sScen"}); // no temporary left behind
}
#endif

struct SizeCase {
    int kind;
    int utype;
    int fileSize;
};

class PresetFileSize : public PresetFilesTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(PresetFileSize, WrongSizeIsRejectedAndKeepsThePresetReadBefore)
{
    const SizeCase c = GetParam();
    files.setUtype(c.utype);
    // A valid file is read first so the test can show that a later rejection leaves the earlier
    // data in place.
    const QByteArray good = presetFrame(c.kind, presetFrameLength(c.kind, c.utype));
    ASSERT_TRUE(read(c.kind, presetFile("good", good)).ok());

    // The file size includes the 16-byte header, so fileSize 84 leaves a 68-byte DSP frame, one
    // byte short of 69; fileSize 16 leaves an empty frame.
    const QByteArray frame = presetFrame(c.kind, 4000).left(c.fileSize - 16);
    const FileResult r = read(c.kind, presetFile("bad", frame));
    EXPECT_EQ(r.status, FileResult::Rejected);
    EXPECT_FALSE(r.error.isEmpty());
    EXPECT_EQ(window.events, QList<int>{LN_PRESET_FILE_REJECTED});
    EXPECT_EQ(files.presetFileData(), good);
}

// Accepted sizes are the 16-byte header plus the frame length: 85 for kind 0, 60 for kind 1, 41
// for kind 2, and 3954 or 3955 for scenes at utype 0 or 1. Each case misses its size, and 85 under
// kind 1 is the DSP size.
INSTANTIATE_TEST_SUITE_P(Sizes, PresetFileSize,
                         ::testing::Values(SizeCase{0, 0, 84}, SizeCase{0, 0, 86}, SizeCase{0, 0, 60},
                                           SizeCase{1, 0, 85}, SizeCase{2, 0, 40}, SizeCase{2, 0, 42},
                                           SizeCase{3, 0, 3955}, SizeCase{3, 1, 3954}, SizeCase{3, 1, 3956},
                                           SizeCase{0, 0, 16}));

TEST_F(PresetFilesTest, EmptyFileIsRejected)
{
    writeFile(path("empty.sDsp"), {});
    EXPECT_EQ(read(0, path("empty.sDsp")).status, FileResult::Rejected);
    EXPECT_EQ(rejectedEvents(), 1);
    EXPECT_TRUE(files.presetFileData().isEmpty());
}

TEST_F(PresetFilesTest, FrameMustBeAPresetOfTheChosenKind)
{
    QByteArray noSignature = presetFrame(0, 69);
    // Byte 1 of a valid envelope is 0x20; any other value fails the signature check.
    noSignature[1] = 0x21;
    QByteArray geqSubCode = presetFrame(0, 69);
    // Sub-code 2 marks a kind-1 frame, which is wrong when kind 0 was chosen.
    geqSubCode[9] = 2;
    // A frame the assembler would not have taken from the mixer: byte 3 says 20 for a 69-byte
    // frame, or the end mark is missing.
    QByteArray lyingLength = presetFrame(0, 69);
    lyingLength[3] = 20;
    QByteArray noEndMark = presetFrame(0, 69);
    noEndMark[68] = 0x41;
    for (const QByteArray &frame : {noSignature, geqSubCode, QByteArray(69, '\0'), lyingLength, noEndMark}) {
        window.events.clear();
        EXPECT_EQ(read(0, presetFile("f.sDsp", frame)).status, FileResult::Rejected);
        EXPECT_EQ(rejectedEvents(), 1);
        EXPECT_TRUE(files.presetFileData().isEmpty());
    }
    // The scene frame is too long for byte 3, which is therefore not checked; its end mark is.
    QByteArray scene = presetFrame(kKindScene, 3938);
    // 3938 & 0xFF is 98, so byte 3 cannot match the length and any value there is accepted.
    scene[3] = 7;
    EXPECT_TRUE(read(kKindScene, presetFile("s.sScen", scene)).ok());
    // Index 3937 is the last byte, where the 0x40 end mark must sit.
    scene[3937] = 0;
    window.events.clear();
    EXPECT_EQ(read(kKindScene, presetFile("t.sScen", scene)).status, FileResult::Rejected);
    EXPECT_EQ(rejectedEvents(), 1);
    // The header text is not needed: only the frame goes to the mixer.
    EXPECT_TRUE(read(0, presetFile("g.sDsp", presetFrame(0, 69), QByteArray(16, '\0'))).ok());
}

TEST_F(PresetFilesTest, UnopenableFilesAreReportedWithoutRejectionEvent)
{
    EXPECT_EQ(read(0, path("missing.sDsp")).status, FileResult::Failed);
    // A directory cannot be opened as a file, so it fails in the same way as a missing path.
    EXPECT_EQ(read(0, dir.path()).status, FileResult::Failed);
    // Root ignores file permissions, so the locked case is skipped and only two messages are
    // expected.
    if (!runningAsRoot()) {
        const QString locked = presetFile("locked.sDsp", presetFrame(0, 69));
        QFile::setPermissions(locked, QFileDevice::Permissions());
        EXPECT_EQ(read(0, locked).status, FileResult::Failed);
    }
    const QStringList messages = prompts.messages();
    ASSERT_EQ(messages.size(), runningAsRoot() ? 2 : 3);
    EXPECT_TRUE(messages[0].contains("missing.sDsp"));
    EXPECT_EQ(rejectedEvents(), 0);
}

TEST_F(PresetFilesTest, DeclinedOrCancelledReadChangesNothing)
{
    const QString file = presetFile("f.sDsp", presetFrame(0, 69));
    prompts.answerYes = false;
    EXPECT_EQ(read(0, file).status, FileResult::Declined);
    prompts.answerYes = true;
    // A blank path cancels before any file is opened, so no message and no event follow.
    EXPECT_EQ(read(0, "  ").status, FileResult::Cancelled);
    EXPECT_TRUE(files.presetFileData().isEmpty());
    EXPECT_TRUE(window.events.isEmpty());
    EXPECT_TRUE(prompts.messages().isEmpty());
}

} // namespace
