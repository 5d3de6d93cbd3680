#include "CliRunner.h"

#include "CliPrompts.h"
#include "CommandContext.h"
#include "CommandLine.h"
#include "ProgressLine.h"
#include "Terminal.h"
#include "commands/CommandTable.h"
#include "firmware/DataFolders.h"
#include "fleet/FleetRun.h"

#include <QLoggingCategory>

namespace q48 {

namespace {

// With -v, a log line must not land on the end of a redrawn progress line.
ProgressLine *g_progress = nullptr;
QtMessageHandler g_previousHandler = nullptr;

void logBesideProgress(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (g_progress)
        g_progress->clear();
    if (g_previousHandler)
        g_previousHandler(type, context, text);
}

// The core reports what it met on its q48.* categories; the command says it once, in its own
// error line, so they stay silent unless asked for. QT_LOGGING_RULES still overrides both.
// The handler goes with the scope, before the progress line it clears.
class LoggingScope {
public:
    LoggingScope(bool verbose, ProgressLine &progress)
    {
        QLoggingCategory::setFilterRules(verbose ? QStringLiteral("q48.*=true")
                                                 : QStringLiteral("q48.*=false"));
        if (verbose) {
            g_progress = &progress;
            g_previousHandler = qInstallMessageHandler(logBesideProgress);
        }
    }
    ~LoggingScope()
    {
        if (g_previousHandler)
            qInstallMessageHandler(g_previousHandler);
        g_previousHandler = nullptr;
        g_progress = nullptr;
    }
    LoggingScope(const LoggingScope &) = delete;
    LoggingScope &operator=(const LoggingScope &) = delete;
};

} // namespace

int runCommandLine(const QStringList &arguments)
{
    CommandLine line;
    const CommandLine::Outcome outcome = line.parse(arguments);
    if (outcome == CommandLine::ShowText) {
        Terminal::writeOut(line.text());
        return ExitOk;
    }
    const RunSettings &settings = line.settings();
    ProgressLine progress(ProgressLine::modeFor(settings.json || settings.quiet, Terminal::stderrIsTerminal(),
                                                qEnvironmentVariable("TERM")));
    CliPrompts prompts(settings.yes, Terminal::stdinIsTerminal());
    CommandContext cx(line, prompts, progress);
    if (outcome == CommandLine::UsageError)
        return cx.usageError(line.text());
    const LoggingScope logging(settings.verbose, progress);
    // A mistyped --lib is refused before anything runs, as the window refuses it: it would get a
    // fresh Ver.ini.
    QString libError;
    if (!DataFolders::resolveLibDir(settings.session.core.libDir, &libError))
        return cx.fail(ExitFileError, libError + QStringLiteral(" Give the folder that holds Ver.ini and the "
                                                                "firmware images with --lib DIR, or leave "
                                                                "--lib out."));

    if (isFleetRun(line))
        return runFleet(arguments, line);
    expandSingleTarget(cx, line);
    return line.command()->run(cx);
}

} // namespace q48
