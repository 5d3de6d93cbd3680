#include "FileAccess.h"

#include "link/DebugLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace q48::FileAccess {

QString displayPath(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

namespace {
bool fail(QString *error, const QString &text)
{
    qCWarning(lcFiles).noquote() << text;
    if (error)
        *error = text;
    return false;
}
} // namespace

bool writeWholeFile(const QString &path, const QByteArray &bytes, QString *error)
{
    // A save over a folder, pipe or device would fail, hang or go nowhere: only a regular file
    // is replaced.
    if (QFileInfo(path).exists() && !checkRegularFile(path, error))
        return false;
    QSaveFile file(path);
    // Unbuffered, so that a short write shows in write() itself: a buffered flush that gets only
    // part of its block out reports no reason at all ("Unknown error").
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return fail(
            error, QStringLiteral("Could not create \"%1\": %2.").arg(displayPath(path), file.errorString()));
    // A full disk takes part of a write without complaint; writing the rest then fails with
    // the reason.
    qint64 written = 0;
    while (written < bytes.size()) {
        const qint64 n = file.write(bytes.constData() + written, bytes.size() - written);
        if (n <= 0)
            break;
        written += n;
    }
    // commit() does not report a failed final flush (a full disk then leaves a cut file in
    // place of the old one), so flush and check the size first.
    if (written != bytes.size() || !file.flush() || file.size() != bytes.size()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return fail(error, QStringLiteral("Could not write \"%1\": %2.").arg(displayPath(path), reason));
    }
    if (!file.commit())
        return fail(error,
                    QStringLiteral("Could not write \"%1\": %2.").arg(displayPath(path), file.errorString()));
    return true;
}

bool checkRegularFile(const QString &path, QString *error)
{
    const QFileInfo info(path);
    const QString shown = displayPath(path);
    if (!info.exists())
        return fail(error, QStringLiteral("The file \"%1\" does not exist.").arg(shown));
    if (info.isDir())
        return fail(error, QStringLiteral("\"%1\" is a folder, not a file.").arg(shown));
    // Opening a pipe waits for a writer, and a device never ends: neither is read at all.
    if (!info.isFile())
        return fail(error,
                    QStringLiteral("\"%1\" is not a regular file (a pipe, device or socket); choose a file.")
                        .arg(shown));
    return true;
}

namespace {
// Reads at most `limit` + 1 bytes, so that a file grown past the limit since it was checked shows.
bool readBounded(const QString &path, qint64 limit, QByteArray *out, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(error,
                    QStringLiteral("Could not open \"%1\": %2.").arg(displayPath(path), file.errorString()));
    QByteArray bytes = file.read(limit + 1);
    if (file.error() != QFileDevice::NoError)
        return fail(error,
                    QStringLiteral("Could not read \"%1\": %2.").arg(displayPath(path), file.errorString()));
    *out = std::move(bytes);
    return true;
}
} // namespace

bool readRegularFile(const QString &path, qint64 maxSize, QByteArray *out, QString *error)
{
    if (!checkRegularFile(path, error))
        return false;
    const auto tooLarge = [&](qint64 size) {
        return fail(error, QStringLiteral("The file \"%1\" is too large: %2 bytes, at most %3.")
                               .arg(displayPath(path))
                               .arg(size)
                               .arg(maxSize));
    };
    const qint64 size = QFileInfo(path).size();
    if (size > maxSize)
        return tooLarge(size);
    QByteArray bytes;
    if (!readBounded(path, maxSize, &bytes, error))
        return false;
    if (bytes.size() > maxSize)
        return tooLarge(bytes.size());
    *out = std::move(bytes);
    return true;
}

bool readWholeFile(const QString &path, qint64 expectedSize, QByteArray *out, QString *error)
{
    if (!checkRegularFile(path, error))
        return false;
    QByteArray bytes;
    if (!readBounded(path, expectedSize, &bytes, error))
        return false;
    if (bytes.size() != expectedSize)
        return fail(
            error,
            QStringLiteral("Could not read \"%1\": it changed while it was read.").arg(displayPath(path)));
    *out = std::move(bytes);
    return true;
}

} // namespace q48::FileAccess
