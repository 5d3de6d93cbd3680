/*
 * Stores a name in a preset slot. It checks the kind, slot, channel and the name's length and
 * characters before connecting. After the save it rereads the name lists, because the device does
 * not answer a save, and fails unless the slot now reads the same name.
 */
#include "CommandContext.h"
#include "CommandTable.h"
#include "PresetLines.h"
#include "presets/TData.h"

namespace q48 {

int runPresetsSave(CommandContext &cx)
{
    int kind = -1, slot = 0, channel = 0;
    if (const int bad = cx.kindOption(true, &kind))
        return bad;
    if (const int bad = cx.slotOption(kind, &slot))
        return bad;
    if (const int bad = cx.channelOption(kind, &channel))
        return bad;
    // The name is trimmed before its length check, so surrounding spaces do not count toward the 2
    // to kPresetNameBytes characters.
    const QString name = cx.value(QStringLiteral("name")).trimmed();
    // The name dialog's own rule.
    if (name.size() < 2 || name.size() > kPresetNameBytes)
        return cx.usageError(QStringLiteral("--name: give 2 to %1 characters.").arg(kPresetNameBytes));
    if (const QString problem = presetNameError(name); !problem.isEmpty())
        return cx.usageError(QStringLiteral("--name: ") + problem);

    if (!cx.connect())
        return cx.fromSession();
    ServiceCore &core = cx.session().core();
    // sendPresetName takes no name argument; the name is placed in core.data first, before the
    // send.
    core.data.setPresetName(kind, slot, name);
    cx.session().setInterruptContext([] {
        return QStringLiteral("after the save was sent: the mixer may have stored it; 'q48ctl presets list' "
                              "shows what it has.");
    });
    core.presets.sendPresetName(kind, slot, channel);
    // The device does not answer a save; reading the lists again shows what it stored.
    if (const int bad = rereadLists(cx, QStringLiteral("the name lists after the save")))
        return bad;
    const QString stored = slotName(core.data, kind, slot);
    // The comparison is between the trimmed name sent and the slot's name after the reread; any
    // difference means the device did not store it.
    if (stored != name)
        return cx.fail(ExitDeviceFailure,
                       QStringLiteral("The device did not store the name: slot %1 of %2 reads \"%3\".")
                           .arg(slot + 1)
                           .arg(kindLabel(kind), stored));
    showSlot(cx, kind, slot);
    return ExitOk;
}

} // namespace q48
