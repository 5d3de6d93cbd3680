#pragma once

namespace q48 {

class FirmwareProgrammer;
class MemoryTransfer;
class Notifier;
class PresetCommands;

// The one place where the features' outcome and progress signals become the notifications of
// the open feature windows (notifyWindow by class name, event and result codes).
namespace WindowFeed {
void feed(FirmwareProgrammer &firmware, Notifier &notifier);
void feed(PresetCommands &presets, Notifier &notifier);
void feed(MemoryTransfer &memory, Notifier &notifier);
} // namespace WindowFeed

} // namespace q48
