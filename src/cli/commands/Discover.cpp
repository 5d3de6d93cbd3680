#include "CliSession.h"
#include "CommandContext.h"
#include "CommandTable.h"
#include "ProgressLine.h"
#include "connection/DiscoveryScan.h"

#include <QElapsedTimer>

namespace q48 {

namespace {

void showDevice(CommandContext &cx, const QString &name, int kind)
{
    const bool tcp = kind == Discovery::kTcp;
    const int port = cx.settings().session.core.endpoints.tcpPort;
    QJsonObject json{{QStringLiteral("device"), name},
                     {QStringLiteral("link"), tcp ? QStringLiteral("tcp") : QStringLiteral("serial")}};
    if (tcp)
        json.insert(QStringLiteral("port"), port);
    cx.result(json,
              tcp ? QStringLiteral("tcp %1:%2").arg(name).arg(port) : QStringLiteral("serial %1").arg(name));
}

} // namespace

int runDiscover(CommandContext &cx)
{
    const CliSession::Settings &settings = cx.settings().session;
    if (!cx.settings().all) {
        if (!cx.settings().targets.isEmpty())
            return cx.usageError(QStringLiteral("discover searches; --device and --serial do not apply."));
        CliSession &session = cx.newSession();
        if (!session.findDevice())
            return cx.fromSession();
        showDevice(cx, session.deviceName(), session.deviceKind());
        return ExitOk;
    }

    DiscoveryScan scan(settings.core.endpoints, settings.core.discoveryTimings);
    QObject::connect(&scan, &DiscoveryScan::deviceAnswered,
                     [&](const QString &name, int kind) { showDevice(cx, name, kind); });
    if (!scan.start())
        cx.progress().note(QStringLiteral("no LAN search: %1").arg(scan.bindError()));
    const int window = cx.settings().searchWindowSeconds;
    cx.progress().note(QStringLiteral("listening for %1 s").arg(window));
    QElapsedTimer clock;
    clock.start();
    cx.newSession().runUntil([&] { return clock.hasExpired(qint64(window) * 1000); });
    scan.stop();
    if (scan.devices().isEmpty())
        return cx.fail(ExitNoDevice,
                       QStringLiteral("No device found: no mixer answered within %1 s. Check that it is "
                                      "on and cabled, and the search options.")
                           .arg(window));
    return ExitOk;
}

} // namespace q48
