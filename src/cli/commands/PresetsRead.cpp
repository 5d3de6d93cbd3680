/*
 * Reads one preset from the device and saves it to the file given with -o. The kind, slot and save
 * file are checked before connecting. The presetFileSaved listener is connected before the request
 * is sent. The wait ends with a FileResult, and its status decides the exit code.
 */
#include "CommandContext.h"
#include "CommandTable.h"
#include "PresetLines.h"

#include <optional>

namespace q48 {

int runPresetsRead(CommandContext &cx)
{
    int kind = -1, slot = 0;
    if (const int bad = cx.kindOption(true, &kind))
        return bad;
    if (const int bad = cx.slotOption(kind, &slot))
        return bad;
    // The save file is taken before connecting, so a missing -o fails without touching the device.
    if (const int bad =
            cx.takeSaveFile(QStringLiteral("-o FILE is required."), QStringLiteral("saves the preset")))
        return bad;

    if (!cx.connect())
        return cx.fromSession();
    ServiceCore &core = cx.session().core();
    std::optional<FileResult> saved;
    // The command's listeners end with it, before the session's shutdown can signal them.
    QObject scope;
    QObject::connect(&core.presets, &PresetCommands::presetFileSaved, &scope,
                     [&](const FileResult &r) { saved = r; });
    cx.session().setInterruptContext([] {
        return QStringLiteral("while reading the preset: the mixer is unchanged and nothing was saved.");
    });
    core.presets.requestPreset(kind, slot);
    cx.session().expect(QStringLiteral("the %1 preset of slot %2").arg(kindLabel(kind)).arg(slot + 1));
    if (!cx.session().runUntil([&] { return saved.has_value(); }))
        return cx.fromSession();
    switch (saved->status) {
    case FileResult::Done:
        break;
    case FileResult::Rejected:
        // Rejected here means a device answer of the wrong size, so it counts as a device failure
        // and not a file error.
        return cx.fail(ExitDeviceFailure,
                       QStringLiteral("The device sent a %1 preset of the wrong size; nothing was "
                                      "saved. Read it again.")
                           .arg(kindLabel(kind)));
    case FileResult::Failed:
        return cx.fail(ExitFileError, saved->error + QStringLiteral(" Choose another file."));
    // Any other status, such as a declined overwrite, is treated as the question answered no.
    default:
        return cx.fail(ExitUsage, QStringLiteral("Not saved: the question was answered no."));
    }
    cx.result(QJsonObject{{QStringLiteral("kind"), kindKey(kind)},
                          {QStringLiteral("slot"), slot + 1},
                          {QStringLiteral("file"), saved->path}},
              QStringLiteral("saved %1").arg(saved->path));
    return ExitOk;
}

} // namespace q48
