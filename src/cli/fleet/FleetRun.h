#pragma once

#include <QStringList>

namespace q48 {

class CommandContext;
class CommandLine;

// Whether this parsed command line is a run over several mixers: a command that connects, with
// more than one --device or --serial, or --all.
bool isFleetRun(const CommandLine &line);

// One named mixer with {device} in -o: the name expanded, as it would be among several.
void expandSingleTarget(CommandContext &cx, const CommandLine &line);

// Runs the command on every mixer at once (at most --jobs at a time), one thread and one
// session each, with one progress view and a summary. Checks the command line once before any
// mixer starts: a mistake there ends the run with its own exit code. Otherwise 0 when every
// mixer succeeded, 1 when any did not.
int runFleet(const QStringList &arguments, const CommandLine &line);

} // namespace q48
