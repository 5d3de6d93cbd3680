/*
 * Decides where the tool reads and writes its files, with the lib folder beside the executable as
 * the one switch: isPortable tests for it, and both resolveLibDir and defaultOutputDir branch on
 * that test.
 */
#include "firmware/DataFolders.h"

#include "presets/FileAccess.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace q48::DataFolders {

QString besideExecutable()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("lib"));
}

bool isPortable()
{
    // Only a folder counts; a plain file named "lib" leaves the copy installed.
    return QFileInfo(besideExecutable()).isDir();
}

QString perUser()
{
    // One folder for both programs, whatever the running one is called.
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QStringLiteral("q48tool"));
}

std::optional<QString> resolveLibDir(const QString &requested, QString *error)
{
    // A requested folder bypasses the portable test entirely.
    if (!requested.isEmpty()) {
        if (QFileInfo(requested).isDir())
            return requested;
        // Tells a path that names a file apart from one that names nothing.
        const QString problem = QFileInfo::exists(requested) ? QStringLiteral("is not a folder")
                                                             : QStringLiteral("does not exist");
        if (error)
            *error =
                QStringLiteral("The lib folder \"%1\" %2.").arg(FileAccess::displayPath(requested), problem);
        return std::nullopt;
    }
    // Loading Ver.ini creates the per-user folder on the first run.
    return isPortable() ? besideExecutable() : perUser();
}

QString defaultOutputDir()
{
    if (isPortable())
        return QCoreApplication::applicationDirPath();
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // When the documents location is empty or missing, the home folder is used instead.
    return QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

} // namespace q48::DataFolders
