// q48ctl's parsing and help, in-process: no binary, no device.
#include "CommandLine.h"
#include "ExitCode.h"
#include "commands/CommandTable.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace q48;

namespace {

// Invoked by a full path, as a build tree or an installed tool is.
CommandLine::Outcome parse(CommandLine &line, const QStringList &args)
{
    return line.parse(QStringList{QStringLiteral("/opt/build/bin/q48ctl")} + args);
}

// Empty words are dropped, so "" gives an empty list and `a  b` gives two words.
QStringList words(const char *text)
{
    return QString::fromLatin1(text).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// Every row of the table is reachable, runs something, and its example is a valid command line
// of that very command.
TEST(CommandLine, EveryCommandsExampleParsesAsThatCommand)
{
    // Each row must have a run function, and its synopsis must be its name alone or start with its
    // name and a space. findCommand, given the name split into words, must return that same row
    // and use every word: "memory export" uses 2.
    for (const CommandInfo &info : commandTable()) {
        SCOPED_TRACE(info.name.toStdString());
        ASSERT_NE(info.run, nullptr);
        EXPECT_TRUE(info.synopsis.startsWith(info.name + QLatin1Char(' ')) || info.synopsis == info.name);
        int used = 0;
        EXPECT_EQ(findCommand(info.name.split(QLatin1Char(' ')), &used), &info);
        EXPECT_EQ(used, info.name.count(QLatin1Char(' ')) + 1);

        // The example must parse as a run of this very row. It takes one file exactly when the row
        // has TakesFile.
        CommandLine line;
        ASSERT_EQ(parse(line, info.example.split(QLatin1Char(' '))), CommandLine::Run)
            << line.text().toStdString();
        EXPECT_EQ(line.command(), &info);
        EXPECT_EQ(line.files().size(), info.has(TakesFile) ? 1 : 0);
    }
}

// What comes instead of a run: help, version, or the mistake named.
TEST(CommandLine, HelpVersionAndMistakes)
{
    // For each case: the words, the outcome expected, and a piece of text that must appear in what
    // parse left in text().
    const struct {
        const char *args;
        CommandLine::Outcome outcome;
        const char *says;
    } cases[] = {
        {"--version", CommandLine::ShowText, "q48ctl " Q48_VERSION "\n"},
        {"--help", CommandLine::ShowText, "Usage: q48ctl [options] COMMAND"},
        {"help", CommandLine::ShowText, "Usage: q48ctl [options] COMMAND"},
        {"help memory export", CommandLine::ShowText, "Usage: q48ctl memory export -o FILE.ept"},
        {"memory export --help", CommandLine::ShowText, "Usage: q48ctl memory export -o FILE.ept"},
        {"help frobnicate", CommandLine::UsageError, "Unknown command \"frobnicate\""},
        {"", CommandLine::UsageError, "No command given."},
        {"presets", CommandLine::UsageError, "Unknown command \"presets\""},
        // Another command's option is not this one's.
        {"memory import --kind dsp m.ept", CommandLine::UsageError, "Unknown option 'kind'"},
        {"presets write --kind dsp", CommandLine::UsageError, "'presets write' takes one FILE."},
        {"carray --array 1 a.bin b.bin", CommandLine::UsageError, "'carray' takes one FILE."},
        {"memory export extra", CommandLine::UsageError, "Unexpected argument \"extra\""},
        {"discover --timeout 0", CommandLine::UsageError, "--timeout: give whole seconds"},
        {"discover --reboot-delay -1", CommandLine::UsageError, "--reboot-delay"},
        {"discover --utype 2", CommandLine::UsageError, "--utype: give 0 or 1."},
        {"discover --device h:70000", CommandLine::UsageError, "has no valid port"},
        {"discover --device h:", CommandLine::UsageError, "has no valid port"},
        {"memory export --device h --device h:5000", CommandLine::UsageError, "The mixer h is named twice."},
        {"memory export --all --serial s", CommandLine::UsageError, "leave out --device and --serial"},
        {"memory export --jobs 0", CommandLine::UsageError, "--jobs: give a whole number"},
        {"discover --all --search-window 0", CommandLine::UsageError, "--search-window: give a whole number"},
        {"discover --udp-port x", CommandLine::UsageError, "--udp-port"},
        {"discover -v --quiet", CommandLine::UsageError, "Give --verbose or --quiet, not both."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args);
        // A fresh CommandLine for each case, so nothing from one parse carries into the next.
        CommandLine line;
        EXPECT_EQ(parse(line, words(c.args)), c.outcome);
        EXPECT_TRUE(line.text().contains(QLatin1String(c.says))) << line.text().toStdString();
        EXPECT_FALSE(line.text().contains(QStringLiteral("/opt/build")));
    }
}

TEST(CommandLine, GlobalOptionsBecomeTheSettings)
{
    CommandLine line;
    // Global options come after the command's words and still parse.
    ASSERT_EQ(parse(line, words("presets list --device 10.0.0.7:6000 --timeout 9 --reboot-delay 0 --utype 1 "
                                "--image-pause-ms 50 --json --yes")),
              CommandLine::Run)
        << line.text().toStdString();
    const RunSettings &s = line.settings();
    EXPECT_EQ(s.session.device, QStringLiteral("10.0.0.7"));
    EXPECT_EQ(s.session.core.endpoints.tcpPort, 6000);
    EXPECT_EQ(s.session.timeoutSeconds, 9);
    EXPECT_EQ(s.rebootDelay, 0);
    // --reboot-delay was given but no reboot timeout, so rebootTimeout keeps -1.
    EXPECT_EQ(s.rebootTimeout, -1);
    EXPECT_EQ(s.pauseMs, 50);
    EXPECT_EQ(s.session.utype, 1);
    EXPECT_TRUE(s.json);
    EXPECT_TRUE(s.yes);
    EXPECT_FALSE(s.verbose);
    EXPECT_FALSE(s.quiet);

    for (const char *text : {"discover -v", "discover --verbose", "discover -q", "discover --quiet"}) {
        CommandLine level;
        ASSERT_EQ(parse(level, words(text)), CommandLine::Run) << text;
        // A spelling is verbose when it has " -v" or "verbose". So "discover -q" expects quiet set
        // and verbose clear, and the two flags always disagree.
        const bool verbose = QByteArray(text).contains(" -v") || QByteArray(text).contains("verbose");
        EXPECT_EQ(level.settings().verbose, verbose) << text;
        EXPECT_EQ(level.settings().quiet, !verbose) << text;
    }
}

// A command's help: its own options first, one example, then the global ones; the overview
// ends with the exit codes.
TEST(CommandLine, HelpListsOwnOptionsFirstAndTheExitCodes)
{
    CommandLine line;
    // The positions must rise in order: own --slot, then the example, then "Global options:", then
    // --device and --search-address.
    ASSERT_EQ(parse(line, words("help presets read")), CommandLine::ShowText);
    const QString help = line.text();
    const qsizetype own = help.indexOf(QStringLiteral("--slot <N>"));
    const qsizetype example = help.indexOf(QStringLiteral("Example:\n  q48ctl presets read --kind"));
    const qsizetype global = help.indexOf(QStringLiteral("Global options:"));
    EXPECT_GE(own, 0) << help.toStdString();
    EXPECT_GT(example, own);
    EXPECT_GT(global, example);
    EXPECT_GT(help.indexOf(QStringLiteral("--device <HOST[:PORT]>")), global);
    EXPECT_GT(help.indexOf(QStringLiteral("--search-address <ADDR>")), global);
    // Only this command's options above the global ones.
    EXPECT_EQ(help.left(global).indexOf(QStringLiteral("--channel")), -1);
    EXPECT_EQ(help.indexOf(QStringLiteral("image-pause-ms")), -1);

    CommandLine overview;
    // The top-level help must contain every row's synopsis.
    ASSERT_EQ(parse(overview, {QStringLiteral("--help")}), CommandLine::ShowText);
    for (const CommandInfo &info : commandTable())
        EXPECT_TRUE(overview.text().contains(info.synopsis)) << info.synopsis.toStdString();
    // Only the text from "Exit codes:" on is searched. Each code must start a line with two
    // spaces, then the number, two spaces and a word.
    const QString codes = overview.text().mid(overview.text().indexOf(QStringLiteral("Exit codes:")));
    for (const ExitCodeInfo &code : kExitCodes)
        EXPECT_TRUE(codes.contains(QRegularExpression(QStringLiteral("\n  %1  \\w").arg(code.code))))
            << code.code;
}

} // namespace
