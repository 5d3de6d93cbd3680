/*
 * Forwards feature signals to the notifier as window notifications. Each connection uses the
 * feature as its context object, so it ends when the feature is destroyed; the notifier is
 * captured by reference and must outlive that.
 */
#include "WindowFeed.h"

#include "firmware/FirmwareProgrammer.h"
#include "link/WindowRegistry.h"
#include "presets/MemoryTransfer.h"
#include "presets/PresetCommands.h"

namespace q48::WindowFeed {

void feed(FirmwareProgrammer &firmware, Notifier &notifier)
{
    // The signal's first value is dropped; only the packet number and its extra value reach the
    // window.
    QObject::connect(
        &firmware, &FirmwareProgrammer::packetSent, &firmware,
        [&notifier](int, int packet, int extra) { notifier.notifyFirmwareProgress(packet, extra); });
    QObject::connect(&firmware, &FirmwareProgrammer::imageFinished, &firmware,
                     [&notifier](const Outcome &outcome) {
                         // The window knows three results; an image that timed out, lost its link or stalled
                         // was not programmed, which is what a failure tells it.
                         const int result = outcome.status == Outcome::Done       ? FW_RESULT_DONE
                                            : outcome.status == Outcome::NotReady ? FW_RESULT_NOT_READY
                                                                                  : FW_RESULT_FAILED;
                         notifier.notifyFirmwareResult(outcome.subject, result);
                     });
}

void feed(PresetCommands &presets, Notifier &notifier)
{
    QObject::connect(&presets, &PresetCommands::listsRead, &presets,
                     [&notifier] { notifier.notifyPresetListsRead(); });
    // The kind written is passed through unchanged for the window to interpret.
    QObject::connect(&presets, &PresetCommands::presetWritten, &presets,
                     [&notifier](int kind) { notifier.notifyPresetWritten(kind); });
    QObject::connect(&presets, &PresetCommands::finished, &presets, [&notifier](const Outcome &outcome) {
        // The window stops its busy indicator on a read's end, whatever became of it.
        if (outcome.exchange == ExchangeKind::PresetRead)
            notifier.notifyPresetRead();
    });
}

void feed(MemoryTransfer &memory, Notifier &notifier)
{
    // Transfer state 0 marks a start and 1 an end; export and import share both codes, so the
    // window cannot tell which transfer ended.
    QObject::connect(&memory, &MemoryTransfer::transferStarted, &memory,
                     [&notifier] { notifier.notifyTransferState(0); });
    // Export and import progress stay separate, each passing the packet number unchanged.
    QObject::connect(&memory, &MemoryTransfer::exportPacket, &memory,
                     [&notifier](int packet) { notifier.notifyExportPacket(packet); });
    QObject::connect(&memory, &MemoryTransfer::importPacket, &memory,
                     [&notifier](int packet) { notifier.notifyImportPacket(packet); });
    QObject::connect(&memory, &MemoryTransfer::exportFinished, &memory,
                     [&notifier] { notifier.notifyTransferState(1); });
    QObject::connect(&memory, &MemoryTransfer::importFinished, &memory,
                     [&notifier] { notifier.notifyTransferState(1); });
}

} // namespace q48::WindowFeed
