/*
 * Shared helpers for the preset commands. They turn a kind into its key word, cut device list
 * lines down to printable text, take a slot's bare name, reread the name lists after an unanswered
 * change, and print one slot's current line. The helpers read the session's TData, so what they
 * show is whatever the last list read stored.
 */
#include "PresetLines.h"

#include "CommandContext.h"
#include "link/DeviceText.h"
#include "presets/TData.h"

namespace q48 {

QString kindKey(int kind)
{
    switch (kind) {
    case kKindScene:
        return QStringLiteral("scene");
    case kKindDspChannel:
        return QStringLiteral("dsp");
    case kKindDfx:
        return QStringLiteral("dfx");
    // Any kind not matched above, valid or not, yields "geq".
    default:
        return QStringLiteral("geq");
    }
}

QString visibleLine(const QString &line)
{
    // Names are the device's bytes: nothing in them may steer the terminal, plain or JSON.
    const qsizetype zero = line.indexOf(QChar(0));
    // Only the text before the first zero byte is kept, and then passed through
    // printableDeviceText.
    return printableDeviceText(zero < 0 ? line : line.left(zero));
}

QString slotName(const TData &data, int kind, int slot)
{
    const QString line = visibleLine(data.presetLine(slot, kind));
    // The number prefix is dropped by the length of listNumber(slot + 1), so slot 0 loses the text
    // of listNumber(1).
    return line.mid(listNumber(slot + 1).size()).trimmed();
}

int rereadLists(CommandContext &cx, const QString &what)
{
    ServiceCore &core = cx.session().core();
    bool reread = false;
    // Scoped to this wait: the flag dies with it.
    QObject scope;
    // The listener is connected before the request, so an answer that comes quickly is still
    // caught.
    QObject::connect(&core.presets, &PresetCommands::listsRead, &scope, [&] { reread = true; });
    core.presets.requestPresetList(0);
    cx.session().expect(what);
    if (!cx.session().runUntil([&] { return reread; }))
        return cx.fromSession();
    return ExitOk;
}

void showSlot(CommandContext &cx, int kind, int slot)
{
    const TData &data = cx.session().core().data;
    cx.result(QJsonObject{{QStringLiteral("kind"), kindKey(kind)},
                          {QStringLiteral("slot"), slot + 1},
                          {QStringLiteral("name"), slotName(data, kind, slot)}},
              visibleLine(data.presetLine(slot, kind)));
}

} // namespace q48
