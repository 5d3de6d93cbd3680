/*
 * Reads a chosen binary file into memory and writes it as C source defining one const char array,
 * named from firmwareArrayNames, into the output folder. exportCArray asks UserPrompts for the
 * input, readInput refuses a missing, folder or oversized input, cArrayText builds the text, and
 * FileAccess::writeWholeFile replaces the output file. Every failure returns "0", and dspSendClick
 * compares its result against that value to decide whether to announce success.
 */
#include "CArrayExport.h"

#include "UserPrompts.h"
#include "firmware/DataFolders.h"
#include "firmware/FirmwareCatalogue.h"
#include "link/DebugLog.h"
#include "presets/FileAccess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <iterator>

namespace q48 {

namespace {

// The one return value for every path that wrote nothing; callers compare against it rather than
// test for emptiness.
const QString kNothingExported = QStringLiteral("0");

bool readInput(const QString &path, QByteArray *out, QString *error)
{
    const QString shown = FileAccess::displayPath(path);
    const QFileInfo info(path);
    // A folder is reported as missing here, since only a file can be exported.
    if (!info.exists() || info.isDir()) {
        *error = QStringLiteral("The file \"%1\" does not exist.").arg(shown);
        return false;
    }
    // The size is checked before anything is opened, so an oversized input is never read into
    // memory.
    if (info.size() > kMaxCArrayInput) {
        *error = QStringLiteral("The file \"%1\" is too large to export: %2 bytes, at most %3.")
                     .arg(shown)
                     .arg(info.size())
                     .arg(kMaxCArrayInput);
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("Could not open \"%1\": %2.").arg(shown, file.errorString());
        return false;
    }
    // Read to the end rather than to the size seen above: the buffer grows with the file.
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        *error = QStringLiteral("Could not read \"%1\": %2.").arg(shown, file.errorString());
        return false;
    }
    *out = std::move(bytes);
    return true;
}

} // namespace

QByteArray cArrayText(const QByteArray &data, const QString &arrayName)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    const QByteArray head =
        QByteArrayLiteral("const char ") + arrayName.toLatin1() + QByteArrayLiteral("[]={\r\n");
    QByteArray text;
    // An estimate of the final size: five characters per byte ("0xA7,"), one CR per 16 bytes and a
    // few for the closing lines, so the appends below need not regrow the buffer.
    text.reserve(head.size() + data.size() * 5 + data.size() / 16 + 8);
    text.append(head);
    for (qsizetype i = 0; i < data.size(); ++i) {
        // The CR goes before bytes 0, 16, 32 and so on; 17 bytes give two lines, the second
        // holding the single byte 16.
        if (i % 16 == 0)
            text.append('\r');
        const auto byte = static_cast<unsigned char>(data[i]);
        // Each nibble indexes kHex: byte 0xA7 gives kHex[10] = 'A' and kHex[7] = '7', so the item
        // is "0xA7,"; the last item also keeps its comma.
        const char item[] = {'0', 'x', kHex[byte >> 4], kHex[byte & 0x0F], ','};
        text.append(item, qsizetype(std::size(item)));
    }
    text.append("\r\n};\r\n");
    return text;
}

QString exportCArray(int k, UserPrompts &prompts, const QString &outputFolder, QString *outputPath)
{
    // The array holds five names, so only k from 0 to 4 selects one; any other k exports nothing.
    constexpr int nameCount = int(std::size(firmwareArrayNames));
    if (k < 0 || k >= nameCount) {
        qCWarning(lcFiles) << "C-array export: no array name for selector item" << k;
        return kNothingExported;
    }
    const QString input = prompts.openFileName(kCArrayOpenFilter).trimmed();
    // An empty name, after trimming, exports nothing and shows no message.
    if (input.isEmpty())
        return kNothingExported;

    QByteArray convBuf;
    QString error;
    if (!readInput(input, &convBuf, &error)) {
        qCWarning(lcFiles).noquote() << error;
        prompts.message(error + QStringLiteral(" Nothing was exported."));
        return kNothingExported;
    }
    const QString name = QLatin1String(firmwareArrayNames[k]);
    const QString folder = outputFolder.isEmpty() ? DataFolders::defaultOutputDir() : outputFolder;
    // For k = 2 the output is "fTrelk_DSP1_FIRWARE.cpp" in the chosen folder.
    const QString output = QDir(folder).filePath(QStringLiteral("f") + name + QStringLiteral(".cpp"));
    // writeWholeFile has already logged the failure, so only the user is told here.
    if (!FileAccess::writeWholeFile(output, cArrayText(convBuf, name), &error)) {
        prompts.message(error + QStringLiteral(" Nothing was exported."));
        return kNothingExported;
    }
    if (outputPath)
        *outputPath = output;
    return input;
}

QString dspSendClick(int k, UserPrompts &prompts, const QString &outputFolder)
{
    // A negative k returns a null string, which differs from "0": no dialog was shown at all.
    if (k < 0)
        return QString();
    const QString result = exportCArray(k, prompts, outputFolder);
    if (result != kNothingExported)
        prompts.message(QStringLiteral("Sucess export files"));
    return result;
}

} // namespace q48
