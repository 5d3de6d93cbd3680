/*
 * Checks, saves and loads memory images as .ept files, each a 16-byte header followed by the image
 * bytes. Saving and loading both run the image through firstBadPacket, and an image that fails is
 * refused with a message: it is never written and never handed back. saveMemoryFile checks first,
 * then asks yes/no, asks for a name, adds the extension and writes header plus image.
 * readMemoryFile asks, picks a file, refuses a wrong size, reads it, strips the header and checks
 * the packets. Only after all of that does it fill the caller's image; every path ends in a
 * FileResult carrying status, path and error text.
 */
#include "MemoryFiles.h"

#include "UserPrompts.h"
#include "files/FileAccess.h"
#include "link/CommandCodes.h"
#include "link/DebugLog.h"
#include "presets/MemoryImage.h"

#include <QFileInfo>

namespace q48 {

namespace {
const QString kSavePrompt = QStringLiteral("Memory export receive finished,are you sure to save to file ?!");
const QString kSaveTitle = QStringLiteral("Save memory to file");
const QString kReadPrompt = QStringLiteral("are you sure to load memory file to device?");
const QString kReadTitle = QStringLiteral("load meory to device");
const QString kFilter = QString::fromLatin1(kMemoryFileFilter);
} // namespace

// readMemoryFile relies on this: a file of kMemoryFileSize bytes, less its 16-byte header, is
// exactly one image.
static_assert(kMemoryFileSize == 16 + MemoryImage::kSize);

MemoryFiles::MemoryFiles(UserPrompts &prompts) : m_prompts(prompts) {}

int MemoryFiles::firstBadPacket(const QByteArray &imageBytes)
{
    // -1 is nonzero, so callers testing `if (const int bad = ...)` treat a wrong-size image as bad
    // too.
    if (imageBytes.size() != MemoryImage::kSize)
        return -1;
    // Slots are checked in packet order and the first failure wins. If slot 5 still holds zeros, 5
    // is returned even when later slots are also bad.
    for (int packet = 1; packet <= MemoryImage::kPacketCount; ++packet) {
        const MemoryImage::Area *area = MemoryImage::areaOfPacket(packet);
        const auto *frame =
            reinterpret_cast<const quint8 *>(imageBytes.constData() + MemoryImage::packetOffset(packet));
        // A frame stored in the wrong slot fails too. Its sub-code would not be the one
        // areaOfPacket gives for this slot, or its payload byte would not equal this packet
        // number.
        const bool good = frame[0] == kSignature[0] && frame[1] == kSignature[1] &&
                          frame[2] == kSignature[2] && frame[kOffsetCommand] == CMD_MEMORY_EXPORT &&
                          frame[kOffsetSubCode] == area->subCode && frame[kOffsetPayload] == packet;
        if (!good)
            return packet;
    }
    return 0;
}

FileResult MemoryFiles::saveMemoryFile(const MemoryImage &image)
{
    // A packet that never arrived would go to the mixer as garbage on import; such a file
    // would be refused on loading, so say so now while the export can still be repeated.
    if (const int bad = firstBadPacket(image.bytes())) {
        const QString error =
            QStringLiteral(
                "The memory export is incomplete: packet %1 did not arrive. Nothing was saved; please "
                "export again.")
                .arg(bad);
        qCWarning(lcFiles).noquote() << error;
        m_prompts.message(error, kSaveTitle);
        return {FileResult::Rejected, {}, error};
    }

    // The user is asked only once the image has passed the check, so a doomed save never gets a
    // dialog.
    if (!m_prompts.askYesNo(kSavePrompt, kSaveTitle))
        return {FileResult::Declined, {}, {}};
    QString path = m_prompts.saveFileName(kFilter).trimmed();
    if (path.isEmpty())
        return {FileResult::Cancelled, {}, {}};
    // The extension test ignores case: "dump" becomes "dump.ept", while "DUMP.EPT" is kept as
    // typed.
    const QString ext = QString::fromLatin1(kMemoryFileExtension);
    if (!path.endsWith(ext, Qt::CaseInsensitive))
        path += ext;

    QString error;
    // Exactly 16 header bytes are written, leaving out the terminating NUL of the header constant.
    if (!FileAccess::writeWholeFile(path, QByteArray(kMemoryFileHeader, 16) + image.bytes(), &error)) {
        m_prompts.message(error, kSaveTitle);
        return {FileResult::Failed, path, error};
    }
    debugLog(QStringLiteral("memory saved to ") + path, lcFiles());
    return {FileResult::Done, path, {}};
}

FileResult MemoryFiles::readMemoryFile(MemoryImage &image)
{
    if (!m_prompts.askYesNo(kReadPrompt, kReadTitle))
        return {FileResult::Declined, {}, {}};
    const QString path = m_prompts.openFileName(kFilter).trimmed();
    if (path.isEmpty())
        return {FileResult::Cancelled, {}, {}};

    const QString shown = FileAccess::displayPath(path);
    const QFileInfo info(path);
    // Checking the size before reading gives a message that names the actual size. It applies only
    // to an existing regular file; other paths are left for readWholeFile to report.
    if (info.isFile() && info.size() != kMemoryFileSize) {
        const QString error = QStringLiteral("\"%1\" is not a memory export file: it has %2 bytes, not %3.")
                                  .arg(shown)
                                  .arg(info.size())
                                  .arg(kMemoryFileSize);
        qCWarning(lcFiles).noquote() << error;
        m_prompts.message(error, kReadTitle);
        return {FileResult::Rejected, path, error};
    }
    QByteArray bytes;
    QString error;
    if (!FileAccess::readWholeFile(path, kMemoryFileSize, &bytes, &error)) {
        m_prompts.message(error, kReadTitle);
        return {FileResult::Failed, path, error};
    }
    // The header is dropped without being compared; only the packets decide whether the file is
    // accepted.
    const QByteArray imageBytes = bytes.mid(16);
    if (const int bad = firstBadPacket(imageBytes)) {
        error =
            QStringLiteral("The memory file is damaged: packet %1 is not a memory export packet.").arg(bad);
        qCWarning(lcFiles).noquote() << error << shown;
        m_prompts.message(error, kReadTitle);
        return {FileResult::Rejected, path, error};
    }
    // This is the only place the caller's image changes, reached after every check has passed.
    image.setBytes(imageBytes);
    return {FileResult::Done, path, {}};
}

} // namespace q48
