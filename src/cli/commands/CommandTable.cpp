/*
 * Holds the one table of q48ctl commands, each entry pairing its words, synopsis, help text,
 * example, own options, needs flags and run function, and finds a command by its first one or two
 * words. The helpers build option definitions several entries share, so a repeated option such as
 * --kind, --slot, --channel or -o keeps one name and value name across commands.
 */
#include "CommandTable.h"

namespace q48 {

namespace {

// Every command's --kind has value name K; only the description varies, letting presets list
// mention its default of all four.
QCommandLineOption kindOption(const QString &what)
{
    // Brace order is the option's name, its description, then its value name.
    return {QStringLiteral("kind"), what, QStringLiteral("K")};
}

QCommandLineOption slotOption()
{
    return {QStringLiteral("slot"), QStringLiteral("Slot number as the list shows it, from 1."),
            QStringLiteral("N")};
}

QCommandLineOption channelOption()
{
    return {QStringLiteral("channel"),
            QStringLiteral("Channel name, e.g. CH01, MAIN, AUX1, DFX1 (not for scene)."),
            QStringLiteral("NAME")};
}

QCommandLineOption outputOption(const QString &what)
{
    // -o and --output are one option, which commands read under the name "output".
    return {{QStringLiteral("o"), QStringLiteral("output")}, what, QStringLiteral("FILE")};
}

// The description for commands where --kind is not optional.
const QString kKindText = QStringLiteral("Preset kind: scene, dsp, dfx or geq.");

} // namespace

const QList<CommandInfo> &commandTable()
{
    // A function-local static is built once on first call, so the entry pointers findCommand hands
    // out stay valid for the rest of the run. Flags decide the setup: discover needs nothing
    // beforehand, carray takes a file but never connects, and each entry marked ChangesMixer
    // writes to a mixer.
    static const QList<CommandInfo> table = {
        {QStringLiteral("discover"),
         QStringLiteral("discover [--all]"),
         QStringLiteral("Prints every mixer that answers the search, with its link and address or port: "
                        "those that answer within two seconds of the first; with --all, within "
                        "--search-window."),
         QStringLiteral("discover --all --search-window 5"),
         {},
         NeedsNothing,
         runDiscover},
        {QStringLiteral("presets list"),
         QStringLiteral("presets list [--kind scene|dsp|dfx|geq]"),
         QStringLiteral("Prints the numbered preset names of one kind, or of all four."),
         QStringLiteral("presets list --kind scene"),
         {kindOption(QStringLiteral("Preset kind: scene, dsp, dfx or geq (default: all four)."))},
         NeedsDevice | NeedsNameLists,
         runPresetsList},
        {QStringLiteral("presets save"),
         QStringLiteral("presets save --kind K --slot N [--channel NAME] --name TEXT"),
         QStringLiteral("Saves the mixer's current settings of a channel into a named preset slot."),
         QStringLiteral("presets save --kind dsp --slot 3 --channel CH01 --name Vocals"),
         {kindOption(kKindText),
          slotOption(),
          channelOption(),
          {QStringLiteral("name"), QStringLiteral("Preset name, 2 to 16 characters."),
           QStringLiteral("TEXT")}},
         NeedsDevice | NeedsNameLists | ChangesMixer,
         runPresetsSave},
        {QStringLiteral("presets delete"),
         QStringLiteral("presets delete --kind K --slot N"),
         QStringLiteral("Deletes one preset on the mixer."),
         QStringLiteral("presets delete --kind geq --slot 12"),
         {kindOption(kKindText), slotOption()},
         NeedsDevice | NeedsNameLists | ChangesMixer,
         runPresetsDelete},
        {QStringLiteral("presets read"),
         QStringLiteral("presets read --kind K --slot N -o FILE"),
         QStringLiteral("Reads one preset from the mixer into a preset file."),
         QStringLiteral("presets read --kind dfx --slot 1 -o hall.sDfx --yes"),
         {kindOption(kKindText), slotOption(), outputOption(QStringLiteral("Preset file to write."))},
         NeedsDevice,
         runPresetsRead},
        {QStringLiteral("presets write"),
         QStringLiteral("presets write --kind K [--channel NAME] FILE"),
         QStringLiteral("Writes a preset file to a channel of the mixer."),
         QStringLiteral("presets write --kind dsp --channel CH01 vocals.sDsp --yes"),
         {kindOption(kKindText), channelOption()},
         NeedsDevice | TakesFile | ChangesMixer,
         runPresetsWrite},
        {QStringLiteral("memory export"),
         QStringLiteral("memory export -o FILE.ept"),
         QStringLiteral("Saves the mixer's whole memory (30 packets) to a file."),
         QStringLiteral("memory export -o backup.ept --yes"),
         {outputOption(QStringLiteral("Memory file to write."))},
         NeedsDevice,
         runMemoryExport},
        {QStringLiteral("memory import"),
         QStringLiteral("memory import FILE.ept"),
         QStringLiteral("Loads a memory file into the mixer."),
         QStringLiteral("memory import backup.ept --yes"),
         {},
         NeedsDevice | TakesFile | ChangesMixer,
         runMemoryImport},
        {QStringLiteral("firmware program"),
         QStringLiteral("firmware program [--lib DIR]"),
         QStringLiteral("Programs the four firmware images of the lib folder, one after the other."),
         QStringLiteral("firmware program --lib ./lib --device 192.168.1.50"),
         {},
         NeedsDevice | ChangesMixer,
         runFirmwareProgram},
        {QStringLiteral("dsp read"),
         QStringLiteral("dsp read --dsp 1|2 [-o FILE]"),
         QStringLiteral("Reads the firmware of DSP 1 or 2 back from the mixer (default DSP1.bin / DSP2.bin "
                        "here)."),
         QStringLiteral("dsp read --dsp 1 -o dsp1-backup.bin"),
         {{QStringLiteral("dsp"), QStringLiteral("DSP 1 or 2."), QStringLiteral("N")},
          outputOption(QStringLiteral("File to write (default DSP1.bin or DSP2.bin here)."))},
         NeedsDevice,
         runDspRead},
        {QStringLiteral("carray"),
         QStringLiteral("carray --array 0..4 FILE [-o OUT]"),
         QStringLiteral("Turns a binary file into C source defining one byte array; no device needed."),
         QStringLiteral("carray --array 0 DSP1.bin -o dsp1.cpp"),
         {{QStringLiteral("array"), QStringLiteral("Array name 0..4 of the engineering page."),
           QStringLiteral("K")},
          outputOption(QStringLiteral("Source file to write (default f<array name>.cpp here)."))},
         TakesFile,
         runCArray},
    };
    return table;
}

const CommandInfo *findCommand(const QStringList &words, int *used)
{
    // Tries the one-word name before the two-word one: "discover" and "carray" match on their
    // first word, "presets list" only with both. No more than two words are read, and an empty
    // list returns null.
    for (int count = 1; count <= 2 && count <= words.size(); ++count) {
        // The joined words must equal the name exactly, case and single space included.
        const QString name = words.mid(0, count).join(QLatin1Char(' '));
        for (const CommandInfo &info : commandTable())
            if (info.name == name) {
                // `used` may be null when the caller only wants the entry.
                if (used)
                    *used = count;
                return &info;
            }
    }
    // Unknown words, or a lone "presets" or "memory", give null.
    return nullptr;
}

} // namespace q48
