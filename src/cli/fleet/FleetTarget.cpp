/*
 * Turns the --device, --serial, --all, --jobs and --search-window options into the list of mixers
 * a run works on, and gives each mixer the name it takes inside file names. readTargets checks the
 * numbers and names, builds each target from a copy of the base session with only its link fields
 * changed, refuses a mixer named twice, and then calls assignFileNames; expandDevice later puts
 * those names into an output pattern.
 */
#include "FleetTarget.h"

#include "CommandLine.h"
#include "connection/Endpoints.h"

#include <QCommandLineParser>
#include <QSet>

namespace q48 {

namespace {

// What a file name may hold on every system the tool runs on.
QString safeForFileName(const QString &text)
{
    QString safe;
    for (const QChar c : text)
        safe += (c.isLetterOrNumber() && c.unicode() < 128) || c == QLatin1Char('.') || c == QLatin1Char('-')
                    ? c
                    : QLatin1Char('_');
    return safe;
}

bool numberOption(const QCommandLineParser &parser, const QString &name, int low, int high, int *value,
                  QString *error)
{
    // An unset option leaves the value untouched, so its default stands.
    if (!parser.isSet(name))
        return true;
    if (parseWholeNumber(parser.value(name), low, high, value))
        return true;
    *error = QStringLiteral("--%1: give a whole number from %2 to %3.").arg(name).arg(low).arg(high);
    return false;
}

} // namespace

FleetTarget tcpTarget(const CliSession::Settings &base, const QString &host, int tcpPort)
{
    FleetTarget target;
    target.session = base;
    target.session.device = host;
    // Only one link is set per target: a TCP target has no serial port, and a serial target has no
    // device.
    target.session.serial.clear();
    target.session.core.endpoints.tcpPort = tcpPort;
    // The port appears in the name only when it is not the default: a host on kDefaultTcpPort is
    // named by the host alone, and any other port as host:port.
    target.name = tcpPort == kDefaultTcpPort ? host : QStringLiteral("%1:%2").arg(host).arg(tcpPort);
    return target;
}

FleetTarget serialTarget(const CliSession::Settings &base, const QString &port)
{
    FleetTarget target;
    target.session = base;
    target.session.device.clear();
    target.session.serial = port;
    target.name = port;
    return target;
}

bool readTargets(const QCommandLineParser &parser, RunSettings &s, QString *error)
{
    if (!numberOption(parser, QStringLiteral("jobs"), 1, 1000, &s.jobs, error) ||
        !numberOption(parser, QStringLiteral("search-window"), 1, 3600, &s.searchWindowSeconds, error))
        return false;
    s.all = parser.isSet(QStringLiteral("all"));

    QList<FleetTarget> targets;
    for (QString device : parser.values(QStringLiteral("device"))) {
        device = device.trimmed();
        int port = s.session.core.endpoints.tcpPort;
        // The last colon splits off a port. colon > 0 keeps a leading colon from being taken as
        // HOST:PORT. mixer:6000 gives host mixer and port 6000; with no colon, the base session's
        // port is used.
        const qsizetype colon = device.lastIndexOf(QLatin1Char(':'));
        if (colon > 0) {
            if (!parseWholeNumber(device.mid(colon + 1), 1, 65535, &port)) {
                *error = QStringLiteral("--device: \"%1\" has no valid port.").arg(device);
                return false;
            }
            device = device.left(colon);
        }
        if (device.isEmpty()) {
            *error = QStringLiteral("--device: give HOST or HOST:PORT.");
            return false;
        }
        targets << tcpTarget(s.session, device, port);
    }
    for (const QString &value : parser.values(QStringLiteral("serial"))) {
        const QString port = value.trimmed();
        if (port.isEmpty()) {
            *error = QStringLiteral("--serial: give a port name.");
            return false;
        }
        targets << serialTarget(s.session, port);
    }
    if (s.all && !targets.isEmpty()) {
        *error = QStringLiteral("--all takes every mixer the search hears; leave out --device and --serial.");
        return false;
    }
    // Two links to one mixer would fight over its one exchange.
    QSet<QString> seen;
    for (const FleetTarget &t : targets) {
        if (seen.contains(t.name)) {
            *error = QStringLiteral("The mixer %1 is named twice.").arg(t.name);
            return false;
        }
        seen.insert(t.name);
    }
    assignFileNames(targets);
    // A single target is also copied into the base session, so a one-mixer run connects through
    // settings.session.
    if (targets.size() == 1) {
        s.session.device = targets.first().session.device;
        s.session.serial = targets.first().session.serial;
        s.session.core.endpoints.tcpPort = targets.first().session.core.endpoints.tcpPort;
    }
    s.targets = targets;
    return true;
}

void assignFileNames(QList<FleetTarget> &targets)
{
    QSet<QString> taken;
    for (FleetTarget &t : targets) {
        // A serial port is named by its last path part: /dev/ttyUSB0 as ttyUSB0.
        QString base = t.session.serial.isEmpty() ? t.name : t.name.section(QLatin1Char('/'), -1);
        base = safeForFileName(base);
        // An empty name, or one starting with '.', gets a "mixer" prefix; for example, .x becomes
        // mixer.x.
        if (base.isEmpty() || base.startsWith(QLatin1Char('.')))
            base.prepend(QStringLiteral("mixer"));
        QString name = base;
        // Clashes are compared in lower case, so names differing only in case still get distinct
        // files: two targets reducing to ttyUSB0 become ttyUSB0 and ttyUSB0-2.
        for (int n = 2; taken.contains(name.toLower()); ++n)
            name = QStringLiteral("%1-%2").arg(base).arg(n);
        taken.insert(name.toLower());
        t.fileName = name;
    }
}

QString expandDevice(const QString &pattern, const FleetTarget &target)
{
    // replace works in place, so a copy is changed; an empty pattern stays empty.
    QString text = pattern;
    return text.replace(kDevicePlaceholder, target.fileName);
}

} // namespace q48
