/*
 * Prints the stored name lists in the window's kind order, either for every kind or for the one
 * chosen by --kind.
 */
#include "CommandContext.h"
#include "CommandTable.h"
#include "PresetLines.h"

namespace q48 {

int runPresetsList(CommandContext &cx)
{
    int kind = -1;
    if (const int bad = cx.kindOption(false, &kind))
        return bad;
    if (!cx.connect())
        return cx.fromSession();
    for (int k : kListOrder) {
        if (kind >= 0 && k != kind)
            continue;
        // A "[kind]" header is printed only for plain text when all kinds are listed.
        if (kind < 0 && !cx.json())
            cx.result({}, QStringLiteral("[%1]").arg(kindLabel(k)));
        for (int slot = 0; slot < slotCount(k); ++slot)
            showSlot(cx, k, slot);
    }
    return ExitOk;
}

} // namespace q48
