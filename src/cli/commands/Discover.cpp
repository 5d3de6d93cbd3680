/*
 * Runs discover: it refuses explicit targets, asks a fresh session to search, and prints one
 * result per mixer found, TCP ones with the port from the settings.
 */
#include "CliSession.h"
#include "CommandContext.h"
#include "CommandTable.h"
#include "ProgressLine.h"
#include "connection/Discovery.h"

namespace q48 {

namespace {

void showDevice(CommandContext &cx, const QString &name, int kind)
{
    // Any kind other than Discovery::kTcp is shown as serial.
    const bool tcp = kind == Discovery::kTcp;
    const int port = cx.settings().session.core.endpoints.tcpPort;
    QJsonObject json{{QStringLiteral("device"), name},
                     {QStringLiteral("link"), tcp ? QStringLiteral("tcp") : QStringLiteral("serial")}};
    if (tcp)
        json.insert(QStringLiteral("port"), port);
    // The port printed is the configured TCP port, the same for every mixer found.
    cx.result(json,
              tcp ? QStringLiteral("tcp %1:%2").arg(name).arg(port) : QStringLiteral("serial %1").arg(name));
}

} // namespace

int runDiscover(CommandContext &cx)
{
    if (!cx.settings().targets.isEmpty())
        return cx.usageError(QStringLiteral("discover searches; --device and --serial do not apply."));
    const bool all = cx.settings().all;
    const int window = cx.settings().searchWindowSeconds;
    if (all)
        cx.progress().note(QStringLiteral("listening for %1 s").arg(window));
    CliSession &session = cx.newSession();
    // Without --all a window of 0 is passed, leaving the listening time to searchDevices; a failed
    // search exits through the session's own result.
    if (!session.searchDevices(all, all ? window : 0))
        return cx.fromSession();
    // Names and kinds are read at the same index, so both lists must have the same length.
    for (qsizetype i = 0; i < session.foundNames().size(); ++i)
        showDevice(cx, session.foundNames().at(i), session.foundKinds().at(i));
    return ExitOk;
}

} // namespace q48
