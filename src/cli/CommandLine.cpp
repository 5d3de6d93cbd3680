/*
 * Parses q48ctl's arguments in two passes and turns them into RunSettings. The first pass
 * registers every option of every command only so it can separate options from the positional
 * words, from which findCommand picks the command. The second pass registers only the global
 * options and that command's own, so an option belonging to another command is rejected. parse()
 * then handles help and version and checks the FILE argument, and readSettings() fills in
 * endpoints, numbers, utype and the run targets. helpText() builds usage pages from the command
 * table using Qt's own option layout.
 */
#include "CommandLine.h"

#include "ExitCode.h"
#include "commands/CommandTable.h"
#include "connection/Endpoints.h"

#include <QDir>
#include <QFileInfo>

namespace q48 {

namespace {

// The options every command accepts, in help order, followed by two options hidden from help for
// runs against the simulator.
QList<QCommandLineOption> globalOptions()
{
    QList<QCommandLineOption> list{
        {QStringLiteral("device"),
         QStringLiteral("Connect to this mixer over TCP, skipping discovery; repeat it for several "
                        "mixers at once."),
         QStringLiteral("HOST[:PORT]")},
        {QStringLiteral("serial"),
         QStringLiteral("Connect over this serial port, skipping discovery; may be repeated."),
         QStringLiteral("PORT")},
        {QStringLiteral("all"),
         QStringLiteral("Every mixer the search hears within --search-window, all at once.")},
        {QStringLiteral("search-window"),
         QStringLiteral("Seconds --all and 'discover --all' listen for mixers (default 3)."),
         QStringLiteral("S")},
        {QStringLiteral("jobs"), QStringLiteral("Mixers served at the same time (default: all)."),
         QStringLiteral("N")},
        {QStringLiteral("utype"), QStringLiteral("Device variant 0 or 1 (default: Ver.ini)."),
         QStringLiteral("N")},
        {QStringLiteral("lib"),
         QStringLiteral("Folder of Ver.ini and the images (default: lib beside q48ctl, else the per-user "
                        "data folder)."),
         QStringLiteral("DIR")},
        {QStringLiteral("timeout"),
         QStringLiteral("Seconds without an answer that end the command (default 30)."), QStringLiteral("S")},
        {QStringLiteral("reboot-timeout"),
         QStringLiteral("Seconds to wait for the device after image 0 (default: Delay + 30)."),
         QStringLiteral("S")},
        {QStringLiteral("json"), QStringLiteral("Print one JSON object per result line, and no progress.")},
        {QStringLiteral("yes"), QStringLiteral("Answer the save and load questions with yes.")},
        {{QStringLiteral("v"), QStringLiteral("verbose")},
         QStringLiteral("Show the q48.* log lines (link, discovery, firmware, presets, memory, files).")},
        {{QStringLiteral("q"), QStringLiteral("quiet")},
         QStringLiteral("No progress; only results and errors.")},
    };
    // The 3 s pauses between images, shortened by tests against the simulator.
    QCommandLineOption pause(QStringLiteral("image-pause-ms"), QStringLiteral("Pause after images 1 to 3."),
                             QStringLiteral("MS"));
    // Hidden options are still parsed; they are only left out of the help text.
    pause.setFlags(QCommandLineOption::HiddenFromHelp);
    list << pause;
    // Below the device's 28 s this sends image 1 into the restart of a real mixer: for the
    // simulator only, so not offered in --help.
    QCommandLineOption delay(QStringLiteral("reboot-delay"),
                             QStringLiteral("Wait after image 0, replacing Delay of Ver.ini."),
                             QStringLiteral("S"));
    delay.setFlags(QCommandLineOption::HiddenFromHelp);
    list << delay;
    return list;
}

// Last in every option list. Not addHelpOption()/addVersionOption(): they bring --help-all and
// take -v.
QList<QCommandLineOption> helpOptions()
{
    return {{{QStringLiteral("h"), QStringLiteral("help")},
             QStringLiteral("Show this help; 'help COMMAND' for one command.")},
            {QStringLiteral("version"), QStringLiteral("Show the version.")}};
}

// This order is the order in which help lists them: global options, then endpoint options, then
// help and version.
void addGlobalOptions(QCommandLineParser &parser)
{
    parser.addOptions(globalOptions());
    addEndpointOptions(parser);
    parser.addOptions(helpOptions());
}

// The option lines as Qt lays them out (aligned, wrapped), without its usage line.
QString optionLines(const QList<QCommandLineOption> &options, bool global)
{
    // A throwaway parser is used only for its layout; in the global case it is filled by
    // addGlobalOptions() so that the endpoint options appear too, and `options` is ignored.
    QCommandLineParser parser;
    if (global)
        addGlobalOptions(parser);
    else
        parser.addOptions(options);
    const QString text = parser.helpText();
    const QString heading = QStringLiteral("Options:\n");
    // Qt's text starts with its own usage line; everything up to and including the heading is
    // dropped. With no heading the result is empty, and helpText() then adds no Options section.
    const qsizetype at = text.indexOf(heading);
    return at < 0 ? QString() : text.mid(at + heading.size());
}

} // namespace

bool parseWholeNumber(const QString &text, int low, int high, int *value)
{
    bool ok = false;
    // Parsed in base 10 after trimming, so " 30 " gives 30 while "30s" or "0x1e" fail; both bounds
    // are inclusive, and *value is untouched on failure.
    const int v = text.trimmed().toInt(&ok, 10);
    if (!ok || v < low || v > high)
        return false;
    *value = v;
    return true;
}

CommandLine::Outcome CommandLine::usage(const QString &text)
{
    // The message is kept for the caller to print.
    m_text = text;
    return UsageError;
}

CommandLine::Outcome CommandLine::parse(const QStringList &arguments)
{
    // Help and version text use the file name of argv[0]; an empty name keeps the previous
    // m_program.
    const QString program = QFileInfo(arguments.value(0)).fileName();
    if (!program.isEmpty())
        m_program = program;
    // A raw scan, done before any parsing, so that a usage error from either pass already knows
    // whether JSON was asked for; readSettings() replaces it with the parser's answer.
    m_settings.json = arguments.contains(QStringLiteral("--json"));

    // Pass 1 knows every option, only to find the command words.
    QCommandLineParser all;
    addGlobalOptions(all);
    QStringList known;
    // Options shared by several commands are added once, keyed by their last name, so the same
    // name is never registered twice.
    for (const CommandInfo &info : commandTable())
        for (const QCommandLineOption &option : info.options)
            if (!known.contains(option.names().constLast())) {
                known << option.names().constLast();
                all.addOption(option);
            }
    if (!all.parse(arguments))
        return usage(all.errorText() + QLatin1Char('.'));
    QStringList words = all.positionalArguments();
    // A leading "help" word asks for help: "q48ctl help flash" shows that command's page, and
    // "q48ctl help" alone shows the general page.
    const bool helpWord = !words.isEmpty() && words.first() == QLatin1String("help");
    if (helpWord)
        words.removeFirst();
    int used = 0;
    // `used` counts the words that name the command; the words after them are the files.
    const CommandInfo *info = findCommand(words, &used);

    // Pass 2 knows only the global options and the command's own.
    addGlobalOptions(m_parser);
    if (info)
        m_parser.addOptions(info->options);
    if (!m_parser.parse(arguments))
        return usage(m_parser.errorText() + QLatin1Char('.'));
    // Help comes before version and before word checks, so --help with an unknown command shows
    // the general page; "help" followed by an unknown word falls through to the unknown-command
    // error.
    if (m_parser.isSet(QStringLiteral("help")) || (helpWord && (info || words.isEmpty()))) {
        m_text = helpText(info);
        return ShowText;
    }
    if (m_parser.isSet(QStringLiteral("version"))) {
        m_text = versionText();
        return ShowText;
    }
    if (!info) {
        if (words.isEmpty())
            return usage(QStringLiteral("No command given."));
        // At most the first two words are quoted, so "q48ctl preset lodd x" reports "preset lodd".
        return usage(QStringLiteral("Unknown command \"%1\".").arg(words.mid(0, 2).join(QLatin1Char(' '))));
    }
    m_files = words.mid(used);
    // A command that takes a file needs exactly one positional word after its name, and any other
    // command needs none.
    if (info->has(TakesFile) && m_files.size() != 1)
        return usage(QStringLiteral("'%1' takes one FILE.").arg(info->name));
    if (!info->has(TakesFile) && !m_files.isEmpty())
        return usage(QStringLiteral("Unexpected argument \"%1\".").arg(m_files.first()));
    m_command = info;
    return readSettings();
}

CommandLine::Outcome CommandLine::readSettings()
{
    RunSettings &s = m_settings;
    s.json = m_parser.isSet(QStringLiteral("json"));
    s.yes = m_parser.isSet(QStringLiteral("yes"));
    s.verbose = m_parser.isSet(QStringLiteral("verbose"));
    s.quiet = m_parser.isSet(QStringLiteral("quiet"));
    if (s.verbose && s.quiet)
        return usage(QStringLiteral("Give --verbose or --quiet, not both."));
    QString error;
    // Failure is reported only through `error`: a non-empty text means the endpoint options were
    // wrong.
    s.session.core.endpoints = endpointsFromParser(m_parser, &error);
    if (!error.isEmpty())
        return usage(error);
    s.session.core.libDir = m_parser.value(QStringLiteral("lib"));
    // Files are written to the working directory the tool was started in.
    s.session.core.outputDir = QDir::currentPath();

    // Each row gives the name, the inclusive bounds, the destination and the hint; an option that
    // is not given keeps its RunSettings default, for example --timeout stays 30.
    const struct {
        const char *name;
        int low, high;
        int *value;
        const char *wrong;
    } numbers[] = {
        {"timeout", 1, 86400, &s.session.timeoutSeconds, "give whole seconds, 1 or more"},
        {"reboot-timeout", 1, 86400, &s.rebootTimeout, "give whole seconds, 1 or more"},
        {"reboot-delay", 0, 3600, &s.rebootDelay, "give whole seconds, 0 or more"},
        {"image-pause-ms", 0, 60000, &s.pauseMs, "give milliseconds"},
    };
    for (const auto &n : numbers) {
        const QString name = QLatin1String(n.name);
        // For example, --timeout 0 gives "--timeout: give whole seconds, 1 or more."
        if (m_parser.isSet(name) && !parseWholeNumber(m_parser.value(name), n.low, n.high, n.value))
            return usage(QStringLiteral("--%1: %2.").arg(name, QLatin1String(n.wrong)));
    }
    if (m_parser.isSet(QStringLiteral("utype"))) {
        int utype = 0;
        if (!parseWholeNumber(m_parser.value(QStringLiteral("utype")), 0, 1, &utype))
            return usage(QStringLiteral("--utype: give 0 or 1."));
        // Set only when given, so utype stays empty otherwise.
        s.session.utype = utype;
    }
    if (!readTargets(m_parser, s, &error))
        return usage(error);
    return Run;
}

QString CommandLine::helpText(const CommandInfo *command) const
{
    if (command) {
        // One command's page: usage, description, a connection note for commands that need a
        // device, its own options, an example, and then the global options.
        QString text = QStringLiteral("Usage: %1 %2 [global options]\n\n%3\n")
                           .arg(m_program, command->synopsis, command->description);
        if (command->has(NeedsDevice))
            text += QStringLiteral("Connects to the mixer: --device or --serial, or the search.\n");
        const QString own = optionLines(command->options, false);
        if (!own.isEmpty())
            text += QStringLiteral("\nOptions:\n") + own;
        text += QStringLiteral("\nExample:\n  %1 %2\n").arg(m_program, command->example);
        // In the global case the option list is built inside optionLines(), so an empty list is
        // passed.
        return text + QStringLiteral("\nGlobal options:\n") + optionLines({}, true);
    }
    QString text = QStringLiteral("Usage: %1 [options] COMMAND [ARGUMENTS]\n\n"
                                  "Q48 service tool from the command line.\n\nCommands:\n")
                       .arg(m_program);
    for (const CommandInfo &c : commandTable())
        text += QStringLiteral("  %1 [options] %2\n").arg(m_program, c.synopsis);
    text += QStringLiteral("\n'%1 help COMMAND' or '%1 COMMAND --help' describes one command.\n\nOptions:\n")
                .arg(m_program);
    text += optionLines({}, true);
    text += QStringLiteral("\nExit codes:\n");
    // The exit-code table ends the general page so that scripts can map each code to its meaning.
    for (const ExitCodeInfo &code : kExitCodes)
        text += QStringLiteral("  %1  %2\n").arg(code.code).arg(QLatin1String(code.meaning));
    return text;
}

QString CommandLine::versionText() const
{
    // Q48_VERSION is a macro fixed at build time.
    return QStringLiteral("%1 %2\n").arg(m_program, QStringLiteral(Q48_VERSION));
}

} // namespace q48
