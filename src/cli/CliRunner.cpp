#include "CliRunner.h"

#include "CliPrompts.h"
#include "CommandContext.h"
#include "CommandLine.h"
#include "ProgressLine.h"
#include "Terminal.h"
#include "commands/CommandTable.h"
#include "firmware/DataFolders.h"
#include "fleet/FleetRun.h"

namespace q48 {

int runCommandLine(const QStringList &arguments)
{
    CommandLine line;
    const CommandLine::Outcome outcome = line.parse(arguments);
    if (outcome == CommandLine::ShowText) {
        Terminal::writeOut(line.text());
        return ExitOk;
    }
    const RunSettings &settings = line.settings();
    ProgressLine progress(settings.json                  ? ProgressLine::SilentMode
                          : Terminal::stderrIsTerminal() ? ProgressLine::TerminalMode
                                                         : ProgressLine::PlainMode);
    CliPrompts prompts(settings.yes, Terminal::stdinIsTerminal());
    CommandContext cx(line, prompts, progress);
    if (outcome == CommandLine::UsageError)
        return cx.usageError(line.text());
    // A mistyped --lib is refused before anything runs, as the window refuses it.
    QString libError;
    if (!DataFolders::resolveLibDir(settings.session.core.libDir, &libError))
        return cx.fail(ExitFileError, libError);
    if (isFleetRun(line))
        return runFleet(arguments, line);
    expandSingleTarget(cx, line);
    return line.command()->run(cx);
}

} // namespace q48
