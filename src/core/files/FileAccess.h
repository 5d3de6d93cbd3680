#pragma once

#include <QByteArray>
#include <QString>

namespace q48 {

// Whole-file access for every file the tool reads or writes. Writes are atomic: a failed or
// interrupted write leaves no half-written file and keeps the file it was replacing, with its
// permissions. Reads take regular files only, so a pipe or a device can neither hang the tool
// nor fill its memory. The error texts name the file and the reason, ready for the user.
namespace FileAccess {

bool writeWholeFile(const QString &path, const QByteArray &bytes, QString *error);

// Whether `path` is an existing regular file (a link to one counts): a folder, pipe, device or
// socket is refused with a message naming the path. Opens nothing.
bool checkRegularFile(const QString &path, QString *error);

// Reads a regular file of at most `maxSize` bytes; a larger one is refused without reading it.
bool readRegularFile(const QString &path, qint64 maxSize, QByteArray *out, QString *error);

// Reads exactly `expectedSize` bytes; fails if the file is missing, not a regular file,
// unreadable, or has a different size by the time it is read.
bool readWholeFile(const QString &path, qint64 expectedSize, QByteArray *out, QString *error);

QString displayPath(const QString &path);

} // namespace FileAccess
} // namespace q48
