/*
 * Runs the memory export: it takes the required save file, connects, asks the device for its
 * memory and waits while the memory arrives packet by packet. One listener records each packet
 * number, moves the progress line and names the next packet for the session's timeout. A second
 * listener keeps the final file result and the list of missing packets. When the wait ends, the
 * outcome becomes an exit code in a fixed order: missing packets, then a failed file write, then a
 * declined question, and otherwise success.
 */
#include "CommandContext.h"
#include "CommandTable.h"
#include "ProgressLine.h"

#include <optional>

namespace q48 {

int runMemoryExport(CommandContext &cx)
{
    if (const int bad =
            cx.takeSaveFile(QStringLiteral("-o FILE.ept is required."), QStringLiteral("saves the memory")))
        return bad;

    if (!cx.connect())
        return cx.fromSession();
    CliSession &session = cx.session();
    ServiceCore &core = session.core();
    std::optional<FileResult> finished;
    QList<int> missing;
    const int total = MemoryImage::kPacketCount;
    int received = 0;
    // The command's listeners end with it, before the session's shutdown can signal them.
    QObject scope;
    QObject::connect(&core.memory, &MemoryTransfer::exportPacket, &scope, [&](int packet) {
        received = packet;
        cx.progress().update(packet);
        // Only while packets remain is the next one expected; after packet `total` the wait is for
        // exportFinished alone.
        if (packet < total)
            session.expect(QStringLiteral("memory export packet %1/%2").arg(packet + 1).arg(total));
    });
    QObject::connect(&core.memory, &MemoryTransfer::exportFinished, &scope,
                     [&](const FileResult &r, const QList<int> &m) {
                         finished = r;
                         missing = m;
                     });
    session.setLossContext([] { return QStringLiteral("during the memory export"); });
    // The lambda reads `received` by reference, so an interrupt reports the last packet seen at
    // that moment.
    session.setInterruptContext([&] {
        return QStringLiteral("during the memory export, after packet %1/%2: the mixer is unchanged and "
                              "nothing was saved.")
            .arg(received)
            .arg(total);
    });
    // Each packet counts as kMemoryFileSize / total bytes, with integer division.
    cx.progress().begin(QStringLiteral("memory export"), QStringLiteral("packet"), total,
                        kMemoryFileSize / total);
    if (!core.memory.memExptBtnClick())
        return cx.fail(ExitNoDevice,
                       QStringLiteral("The export request could not be sent: the link is down."));
    // The first expectation is set here, after the request, because the packet listener only names
    // packet 2 onward.
    session.expect(QStringLiteral("memory export packet 1/%1").arg(total));
    if (!session.runUntil([&] { return finished.has_value(); }))
        return cx.fromSession();
    // Missing packets are checked first: even when the file status looks fine, a gap makes it a
    // device failure with the transfer's own error text.
    if (!missing.isEmpty())
        return cx.fail(ExitDeviceFailure, finished->error);
    if (finished->status == FileResult::Failed)
        return cx.fail(ExitFileError,
                       finished->error + QStringLiteral(" Choose another file and export again."));
    // A result that is neither Failed nor ok is treated as the declined overwrite question.
    if (!finished->ok())
        return cx.fail(ExitUsage, QStringLiteral("Not saved: the question was answered no."));
    cx.result(QJsonObject{{QStringLiteral("file"), finished->path}, {QStringLiteral("packets"), total}},
              QStringLiteral("saved %1").arg(finished->path));
    return ExitOk;
}

} // namespace q48
