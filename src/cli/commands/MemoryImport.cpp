/*
 * Runs the memory import. First it reads the file into a scratch image with no device, so a bad
 * file stops before anything is connected. Then it connects and starts the transfer, and it
 * follows the device's acknowledgements until importFinished delivers an Outcome. The loss and
 * interrupt messages read the highest packet acknowledged so far. A failed start is sorted by the
 * transfer's last file result into link down, file error or declined answer.
 */
#include "CliPrompts.h"
#include "CommandContext.h"
#include "CommandTable.h"
#include "ProgressLine.h"
#include "presets/MemoryFiles.h"
#include "presets/MemoryImage.h"

#include <optional>

namespace q48 {

int runMemoryImport(CommandContext &cx)
{
    // The import asks questions, so the command stops here unless answers were supplied for them.
    if (const int bad = cx.needAnswers(QStringLiteral("loads the memory file")))
        return bad;
    const QString file = cx.file();
    cx.prompts().setOpenName(file);
    // The file is checked before anything is connected: a bad one needs no device.
    {
        // The check reads into a throwaway image; only Rejected and Failed stop the command, and
        // any other status goes on to the connect.
        MemoryFiles check(cx.prompts());
        MemoryImage scratch;
        const FileResult read = check.readMemoryFile(scratch);
        if (read.status == FileResult::Rejected || read.status == FileResult::Failed)
            return cx.fail(ExitFileError, read.error + QStringLiteral(" Nothing was sent."));
    }

    if (!cx.connect())
        return cx.fromSession();
    CliSession &session = cx.session();
    ServiceCore &core = session.core();
    const int total = MemoryImage::kPacketCount;
    std::optional<Outcome> done;
    int acknowledged = 0;
    // The command's listeners end with it, before the session's shutdown can signal them.
    QObject scope;
    QObject::connect(&core.memory, &MemoryTransfer::importPacket, &scope, [&](int packet) {
        // std::max keeps the count from going back if an acknowledgement arrives out of order.
        acknowledged = std::max(acknowledged, packet);
        cx.progress().update(packet);
        if (packet < total)
            session.expect(
                QStringLiteral("the acknowledgement of import packet %1/%2").arg(packet + 1).arg(total));
    });
    QObject::connect(&core.memory, &MemoryTransfer::importFinished, &scope,
                     [&](const Outcome &o) { done = o; });
    session.setLossContext([&] {
        return QStringLiteral("during the memory import, after packet %1/%2").arg(acknowledged).arg(total);
    });
    session.setInterruptContext([&] {
        return QStringLiteral("during the memory import, after packet %1/%2: the mixer's memory is only "
                              "partly loaded; import the file again.")
            .arg(acknowledged)
            .arg(total);
    });
    if (!core.memory.memImptBtnClick()) {
        // After a refused start, lastFileResult tells why. A rejected or failed read with no path
        // means the link was down; one with a path is a file error. A result that is neither ok
        // nor failed means the question was declined, and anything else is treated as link down.
        const FileResult &read = core.memory.lastFileResult();
        if (read.status == FileResult::Rejected || read.status == FileResult::Failed) {
            if (read.path.isEmpty())
                return cx.fail(ExitNoDevice, QStringLiteral("The import could not start: the link is down."));
            return cx.fail(ExitFileError, read.error + QStringLiteral(" Nothing was sent."));
        }
        if (!read.ok())
            return cx.fail(ExitUsage, QStringLiteral("Not loaded: the question was answered no."));
        return cx.fail(ExitNoDevice, QStringLiteral("The import could not start: the link is down."));
    }
    // Progress begins only after a successful start, so a refused start leaves the progress line
    // untouched.
    cx.progress().begin(QStringLiteral("memory import"), QStringLiteral("packet"), total,
                        kMemoryFileSize / total);
    session.expect(QStringLiteral("the acknowledgement of import packet 1/%1").arg(total));
    if (!session.runUntil([&] { return done.has_value(); }))
        return cx.fromSession();
    // Only the acknowledgement of packet 30, after it was sent, makes an import done.
    if (!done->ok())
        return cx.fail(done->status == Outcome::LinkLost ? ExitNoDevice : ExitDeviceFailure, done->message);
    cx.result(QJsonObject{{QStringLiteral("file"), file}, {QStringLiteral("packets"), total}},
              QStringLiteral("imported %1").arg(file));
    return ExitOk;
}

} // namespace q48
