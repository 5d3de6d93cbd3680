/*
 * Runs the carray command: one input file, refused above kMaxCArrayInput bytes, is read whole and
 * saved as the C source cArrayText builds under the array name --array picks, with no device
 * involved.
 */
#include "CommandContext.h"
#include "CommandTable.h"
#include "firmware/CArrayExport.h"
#include "firmware/FirmwareCatalogue.h"
#include "presets/FileAccess.h"

#include <QDir>
#include <QFileInfo>

namespace q48 {

int runCArray(CommandContext &cx)
{
    int array = 0;
    // The range check runs before the index into firmwareArrayNames, so only entries 0 to 4 are
    // ever read.
    if (const int bad =
            cx.numberOption(QStringLiteral("array"), 0, 4, QStringLiteral("give 0 to 4."), &array))
        return bad;
    const QString input = cx.file();
    const QString name = QLatin1String(firmwareArrayNames[array]);
    QString output = cx.value(QStringLiteral("output"));
    if (output.isEmpty())
        output = QDir::current().filePath(QStringLiteral("f%1.cpp").arg(name));
    // Checked before reading, so an unwritable destination fails before any work is done.
    if (const int bad = cx.checkWritable(output))
        return bad;

    // The source is five times the input and built in memory.
    const qint64 size = QFileInfo(input).size();
    if (size > kMaxCArrayInput)
        return cx.fail(ExitFileError,
                       QStringLiteral("The file \"%1\" is too large to export: %2 bytes, at most %3. "
                                      "Nothing was exported.")
                           .arg(FileAccess::displayPath(input))
                           .arg(size)
                           .arg(kMaxCArrayInput));
    QByteArray data;
    QString error;
    // Reads exactly the size measured above; a failed read keeps the reader's own message and adds
    // that nothing was exported.
    if (!FileAccess::readWholeFile(input, size, &data, &error))
        return cx.fail(ExitFileError, error + QStringLiteral(" Nothing was exported."));
    if (const int bad = cx.saveOutput(output, cArrayText(data, name)))
        return bad;
    cx.result(QJsonObject{{QStringLiteral("input"), input}, {QStringLiteral("file"), output}},
              QStringLiteral("saved %1").arg(output));
    return ExitOk;
}

} // namespace q48
