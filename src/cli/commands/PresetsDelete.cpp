/*
 * Deletes one preset slot. It checks the kind and slot, connects, sends the delete, rereads the
 * name lists because the device gives no answer, and then prints the slot as now listed.
 */
#include "CommandContext.h"
#include "CommandTable.h"
#include "PresetLines.h"

namespace q48 {

int runPresetsDelete(CommandContext &cx)
{
    int kind = -1, slot = 0;
    if (const int bad = cx.kindOption(true, &kind))
        return bad;
    if (const int bad = cx.slotOption(kind, &slot))
        return bad;
    if (!cx.connect())
        return cx.fromSession();
    // The message hedges because the device gives no answer to a delete, so an interrupted command
    // cannot know whether the delete took place.
    cx.session().setInterruptContext([] {
        return QStringLiteral("after the delete was sent: the mixer may have deleted the preset; "
                              "'q48ctl presets list' shows what it has.");
    });
    cx.session().core().presets.sendDeletePreset(kind, slot);
    if (const int bad = rereadLists(cx, QStringLiteral("the name lists after the delete")))
        return bad;
    showSlot(cx, kind, slot);
    return ExitOk;
}

} // namespace q48
