/*
 * Stores received preset frames in files behind a 16-byte header, and reads such files back so
 * they can be written to the mixer. savePresetFile checks the frame length, asks the user, picks a
 * path and writes the header followed by the frame. readPresetFile asks the user, checks the file
 * size and then the frame's signature, sub-code, length byte and end mark, and only then replaces
 * presetFileData and presetFileKind. Both take the expected length from presetFrameLength with the
 * current utype, and the stored frame is what PresetCommands sends as a preset write.
 */
#include "PresetFiles.h"

#include "UserPrompts.h"
#include "files/FileAccess.h"
#include "link/CommandCodes.h"
#include "link/DebugLog.h"
#include "link/WindowRegistry.h"
#include "presets/PresetKinds.h"

#include <QFileInfo>

namespace q48 {

namespace {
const QString kSavePrompt = QStringLiteral("Preset receive finished,are you sure to save to file ?!");
const QString kSaveTitle = QStringLiteral("Save Preset to file.");
const QString kReadPrompt = QStringLiteral("are you sure to read preset file to device?");
const QString kReadTitle = QStringLiteral("read presets to device");
const QString kWrongFrame = QStringLiteral("Not right preset file to exported~!");

bool hasSignature(const QByteArray &frame)
{
    // The size test guarantees a byte at kOffsetSubCode, which readPresetFile reads right after
    // this check.
    return frame.size() > kOffsetSubCode && quint8(frame[0]) == kSignature[0] &&
           quint8(frame[1]) == kSignature[1] && quint8(frame[2]) == kSignature[2];
}

// The stored frame goes out as it stands, so it must be one the tool would have accepted from
// the mixer: its own length in byte 3 where that byte can hold it, and the end mark that every
// preset frame carries.
bool isWholeFrame(const QByteArray &frame)
{
    const qsizetype n = frame.size();
    if (n <= kOffsetLength || quint8(frame[n - 1]) != kEndMark)
        return false;
    // Byte 3 holds a single byte, so only frames of up to 255 bytes can be checked against it: a
    // 40-byte frame needs 40 there, while a 300-byte frame skips the test.
    return n > 255 || quint8(frame[kOffsetLength]) == n;
}
} // namespace

PresetFiles::PresetFiles(UserPrompts &prompts, Notifier &notifier) : m_prompts(prompts), m_notifier(notifier)
{
}

QString PresetFiles::presetFileFilter(int kind)
{
    const QString ext = kindExtension(kind);
    // Produces the label|pattern form that GuiPrompts::toQtFilter turns into a Qt filter; for
    // extension X it gives PresetExportFile(*X)|*X.
    return QStringLiteral("PresetExportFile(*%1)|*%1").arg(ext);
}

FileResult PresetFiles::savePresetFile(int kind, const QByteArray &frame)
{
    const int length = presetFrameLength(kind, m_utype);
    // Checked before any prompt, so a frame of the wrong size is never offered for saving.
    if (length == 0 || frame.size() != length) {
        m_prompts.message(kWrongFrame);
        return {FileResult::Rejected, {}, kWrongFrame};
    }
    if (!m_prompts.askYesNo(kSavePrompt, kSaveTitle))
        return {FileResult::Declined, {}, {}};
    QString path = m_prompts.saveFileName(presetFileFilter(kind)).trimmed();
    if (path.isEmpty())
        return {FileResult::Cancelled, {}, {}};
    const QString ext = kindExtension(kind);
    if (!path.endsWith(ext, Qt::CaseInsensitive))
        path += ext;

    QString error;
    // The header array holds 16 characters plus a terminating zero; passing kFileHeaderSize writes
    // only the 16 characters.
    if (!FileAccess::writeWholeFile(path, QByteArray(kPresetFileHeader, kFileHeaderSize) + frame, &error)) {
        m_prompts.message(error, kSaveTitle);
        return {FileResult::Failed, path, error};
    }
    debugLog(QStringLiteral("preset saved to ") + path, lcFiles());
    return {FileResult::Done, path, {}};
}

FileResult PresetFiles::readPresetFile(int kind)
{
    if (!m_prompts.askYesNo(kReadPrompt, kReadTitle))
        return {FileResult::Declined, {}, {}};
    const QString path = m_prompts.openFileName(presetFileFilter(kind)).trimmed();
    if (path.isEmpty())
        return {FileResult::Cancelled, {}, {}};

    const auto reject = [&](const QString &why) {
        qCWarning(lcFiles).noquote() << why;
        m_notifier.notifyPresetFileRejected();
        return FileResult{FileResult::Rejected, path, why};
    };

    const int length = presetFrameLength(kind, m_utype);
    // The file must hold exactly the header plus one frame of this kind.
    const qint64 fileSize = length + kFileHeaderSize;
    const QFileInfo info(path);
    // Only an existing regular file is measured here; any other path is left to readWholeFile to
    // report.
    if (info.isFile() && (length == 0 || info.size() != fileSize))
        return reject(QStringLiteral("\"%1\" is not a %2 preset file: it has %3 bytes, not %4.")
                          .arg(FileAccess::displayPath(path), kindLabel(kind))
                          .arg(info.size())
                          .arg(fileSize));

    QByteArray bytes;
    QString error;
    if (!FileAccess::readWholeFile(path, fileSize, &bytes, &error)) {
        m_prompts.message(error, kReadTitle);
        return {FileResult::Failed, path, error};
    }
    const QByteArray frame = bytes.mid(kFileHeaderSize);
    // The file goes to the mixer as it stands, so it must hold a preset frame of this kind.
    if (!hasSignature(frame) || quint8(frame[kOffsetSubCode]) != subCodeOfKind(kind) || !isWholeFrame(frame))
        return reject(QStringLiteral("\"%1\" does not hold a %2 preset.")
                          .arg(FileAccess::displayPath(path), kindLabel(kind)));

    // Replaced only after every check has passed, so a rejected file leaves the previous frame and
    // kind in place.
    m_presetFileData = frame;
    m_presetFileKind = kind;
    return {FileResult::Done, path, {}};
}

} // namespace q48
