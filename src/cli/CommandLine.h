#pragma once

#include "CliSession.h"
#include "fleet/FleetTarget.h"

#include <QCommandLineParser>
#include <QStringList>

namespace q48 {

struct CommandInfo;

// Everything the global options set for one run.
struct RunSettings {
    CliSession::Settings session;
    int rebootTimeout = -1; // seconds; -1 for Delay + 30
    int rebootDelay = -1;   // seconds; -1 for Ver.ini's Delay
    int pauseMs = -1;       // between images; -1 for the usual pauses
    bool json = false;
    bool yes = false;
    bool verbose = false; // the core's log lines on standard error
    bool quiet = false;   // no progress
    // Every mixer named by --device and --serial, in order; one fills `session` as well.
    QList<FleetTarget> targets;
    bool all = false;            // every mixer the search hears within searchWindowSeconds
    int searchWindowSeconds = 3; // also discover --all's listening time
    int jobs = 0;                // mixers served at once; 0 for all
};

// A decimal number from low to high, blanks around it allowed.
bool parseWholeNumber(const QString &text, int low, int high, int *value);

// q48ctl's command line, read without touching a device: which command, its files and
// options, the global settings, or the text to print instead (help, version, a usage error).
class CommandLine {
public:
    enum Outcome { Run, ShowText, UsageError };

    // `arguments` as main() has them, the program first.
    Outcome parse(const QStringList &arguments);

    // Set when the outcome is Run.
    const CommandInfo *command() const { return m_command; }
    QStringList files() const { return m_files; }
    const RunSettings &settings() const { return m_settings; }
    bool isSet(const QString &option) const { return m_parser.isSet(option); }
    QString value(const QString &option) const { return m_parser.value(option); }

    // The help or version text for ShowText, the error line's text for UsageError.
    QString text() const { return m_text; }
    // Whether errors are to be printed as JSON too; known even when parsing failed.
    bool json() const { return m_settings.json; }

    // The program's own name as invoked, without its folder.
    QString programName() const { return m_program; }

    // The overview of every command, or the help of one.
    QString helpText(const CommandInfo *command = nullptr) const;
    QString versionText() const;

private:
    Outcome usage(const QString &text);
    Outcome readSettings();

    QCommandLineParser m_parser;
    QString m_program = QStringLiteral("q48ctl");
    const CommandInfo *m_command = nullptr;
    QStringList m_files;
    RunSettings m_settings;
    QString m_text;
};

} // namespace q48
