#include "CliPrompts.h"
#include "CommandContext.h"
#include "CommandTable.h"
#include "PresetLines.h"

namespace q48 {

// Writes a preset file to the device. The file is read and checked in a fresh session before
// connecting. After connecting it sends the data, waits for presetWritten, and reports the file
// and, for kinds with a channel run, the chosen channel.
int runPresetsWrite(CommandContext &cx)
{
    int kind = -1, channel = 0;
    if (const int bad = cx.kindOption(true, &kind))
        return bad;
    if (const int bad = cx.channelOption(kind, &channel))
        return bad;
    if (const int bad = cx.needAnswers(QStringLiteral("writes the preset")))
        return bad;
    const QString file = cx.file();
    cx.prompts().setOpenName(file);

    // A session is made and its version loaded without connecting, so the preset file can be read
    // through core.presetFiles first.
    CliSession &session = cx.newSession();
    session.loadVersion();
    ServiceCore &core = session.core();
    // The file is checked before anything is connected: a bad one sends nothing.
    const FileResult read = core.presetFiles.readPresetFile(kind);
    if (read.status == FileResult::Rejected || read.status == FileResult::Failed)
        return cx.fail(ExitFileError, read.error + QStringLiteral(" Nothing was sent."));
    if (!read.ok())
        return cx.fail(ExitUsage, QStringLiteral("Not written: the question was answered no."));

    // The connect reads the name lists only when the command's table entry asks for
    // NeedsNameLists.
    if (!session.connectDevice(cx.command().has(NeedsNameLists)))
        return cx.fromSession();
    bool written = false;
    // The command's listeners end with it, before the session's shutdown can signal them.
    QObject scope;
    QObject::connect(&core.presets, &PresetCommands::presetWritten, &scope, [&](int) { written = true; });
    session.setInterruptContext([] {
        return QStringLiteral("before the mixer confirmed the preset: the channel may or may not have "
                              "taken it; write the preset again.");
    });
    // A false return means nothing was sent, and it is reported as the link being down.
    if (!core.presets.sendPresetData(kind, channel))
        return cx.fail(ExitNoDevice, QStringLiteral("The preset could not be sent: the link is down."));
    session.expect(QStringLiteral("the device to confirm the preset write"));
    if (!session.runUntil([&] { return written; }))
        return cx.fromSession();
    // An empty run means the kind has no channel choice; otherwise the channel index picks its
    // name, so channel 2 reports run.at(2).
    const QStringList run = channelRun(kind);
    QJsonObject json{{QStringLiteral("kind"), kindKey(kind)}, {QStringLiteral("file"), file}};
    if (!run.isEmpty())
        json.insert(QStringLiteral("channel"), run.at(channel));
    cx.result(json, run.isEmpty() ? QStringLiteral("written %1").arg(file)
                                  : QStringLiteral("written %1 to %2").arg(file, run.at(channel)));
    return ExitOk;
}

} // namespace q48
