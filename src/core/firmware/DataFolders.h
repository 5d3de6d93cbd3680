#pragma once

#include <QString>

#include <optional>

namespace q48 {

// Where the tool's files live. A build tree or a portable copy keeps a lib folder beside the
// executable and works there; an installed copy has none and uses the user's own folders.
namespace DataFolders {

// The lib folder beside the running executable, whether or not it exists.
QString besideExecutable();

// True when that lib folder exists.
bool isPortable();

// The per-user folder of Ver.ini and the images of an installed copy.
QString perUser();

// Ver.ini and the images: `requested` when given, which must be an existing folder (a mistyped
// one is refused, never created: nothing, with the reason in `error`); otherwise the lib folder
// beside the executable when there is one, else the per-user folder.
std::optional<QString> resolveLibDir(const QString &requested, QString *error);

// Where DSP read-backs and C arrays go when no folder was given: beside the executable of a
// portable copy, the user's documents otherwise.
QString defaultOutputDir();

} // namespace DataFolders
} // namespace q48
