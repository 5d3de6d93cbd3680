#pragma once

#include <QStringList>

namespace q48 {

// Runs one q48ctl command line (the program first, as main() has it): parses it, prints help,
// the version or a usage error, or runs the command from the command table. Returns the exit code.
int runCommandLine(const QStringList &arguments);

} // namespace q48
