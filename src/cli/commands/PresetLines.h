#pragma once

#include "presets/PresetKinds.h"

#include <QString>

#include <array>

namespace q48 {

class CommandContext;
class TData;

// The preset commands' shared words and lines.

// The kinds as the window offers them.
inline constexpr std::array<int, kPresetKindCount> kListOrder = {kKindScene, kKindDspChannel, kKindDfx,
                                                                 kKindGeq};

// The --kind word and JSON value of a kind: scene, dsp, dfx, geq.
QString kindKey(int kind);
// The list line without what follows a zero byte, as the window shows it.
QString visibleLine(const QString &line);
// The name stored in a slot, without its number.
QString slotName(const TData &data, int kind, int slot);

// Reads the name lists again after a change the device does not answer; `what` names the wait
// for the timeout. ExitOk or the session's error.
int rereadLists(CommandContext &cx, const QString &what);
// The slot's result line as the device now has it.
void showSlot(CommandContext &cx, int kind, int slot);

} // namespace q48
