#pragma once

#include "CliSession.h"

#include <QList>
#include <QString>

class QCommandLineParser;

namespace q48 {

struct RunSettings;

// One mixer of a run: how to reach it, its name as reached, and its name inside file names.
struct FleetTarget {
    CliSession::Settings session; // device or serial set; the TCP port its own
    // "10.0.0.7", "10.0.0.7:6000" when the port is not the mixer's usual one, or the serial port.
    QString name;
    // What {device} becomes: `name` with only file-name-safe characters, unique in the run.
    QString fileName;
};

// The placeholder an output name takes when a command runs on several mixers.
inline const QString kDevicePlaceholder = QStringLiteral("{device}");

// Reads --device and --serial (each repeatable), --all, --search-window and --jobs into
// `settings` (one target also fills settings.session, exactly as before). False with `error`
// for a usage mistake.
bool readTargets(const QCommandLineParser &parser, RunSettings &settings, QString *error);

// A TCP target at `host` on `port`, or a serial one on `port` (then tcpPort is not used).
FleetTarget tcpTarget(const CliSession::Settings &base, const QString &host, int tcpPort);
FleetTarget serialTarget(const CliSession::Settings &base, const QString &port);

// Gives each target its {device} name: safe characters only, and a "-2", "-3" where two would
// otherwise be the same.
void assignFileNames(QList<FleetTarget> &targets);

// `pattern` with every {device} replaced.
QString expandDevice(const QString &pattern, const FleetTarget &target);

} // namespace q48
