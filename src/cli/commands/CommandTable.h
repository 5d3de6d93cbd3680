#pragma once

#include <QCommandLineOption>
#include <QList>
#include <QString>
#include <QStringList>

namespace q48 {

class CommandContext;

// What a command needs before it runs; help shows it, parsing and the session act on it.
enum CommandNeed : unsigned {
    NeedsNothing = 0,
    NeedsDevice = 1 << 0,    // connects to a mixer
    NeedsNameLists = 1 << 1, // uses the four preset name lists
    TakesFile = 1 << 2,      // one positional FILE
    ChangesMixer = 1 << 3,   // writes to the mixer: never to one picked from several
};

using CommandRun = int (*)(CommandContext &);

// One q48ctl command: the single source for parsing, help and dispatch.
struct CommandInfo {
    QString name;     // the command words, "presets list"
    QString synopsis; // the words and their arguments, "presets list [--kind scene|dsp|dfx|geq]"
    QString description;
    QString example;                   // one command line, without the program name
    QList<QCommandLineOption> options; // the command's own, listed first in its help
    unsigned needs = NeedsNothing;
    CommandRun run = nullptr;

    bool has(CommandNeed need) const { return (needs & need) != 0; }
};

const QList<CommandInfo> &commandTable();

// The command named by the first one or two words; `used` receives how many words it took.
const CommandInfo *findCommand(const QStringList &words, int *used = nullptr);

// One function per command, each in a file of its own.
int runDiscover(CommandContext &cx);
int runPresetsList(CommandContext &cx);
int runPresetsSave(CommandContext &cx);
int runPresetsDelete(CommandContext &cx);
int runPresetsRead(CommandContext &cx);
int runPresetsWrite(CommandContext &cx);
int runMemoryExport(CommandContext &cx);
int runMemoryImport(CommandContext &cx);
int runFirmwareProgram(CommandContext &cx);
int runDspRead(CommandContext &cx);
int runCArray(CommandContext &cx);

} // namespace q48
