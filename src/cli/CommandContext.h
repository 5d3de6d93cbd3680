#pragma once

#include "CliSession.h"
#include "CommandLine.h"

#include <QByteArray>
#include <QJsonObject>

#include <memory>

namespace q48 {

class CliPrompts;
class ProgressLine;
struct CommandInfo;

// Where a command's results and errors go instead of the terminal: one mixer of several.
class CommandOutput {
public:
    virtual ~CommandOutput() = default;
    virtual void result(const QJsonObject &json, const QString &text) = 0;
    virtual void error(int code, const QString &text) = 0;
};

// What a command works with: its options and files, the prompts, the progress line, the
// session, and one way to print results and errors. Every helper that checks something returns
// ExitOk or the exit code of what is wrong, having printed the error.
class CommandContext {
public:
    CommandContext(const CommandLine &line, CliPrompts &prompts, ProgressLine &progress);
    ~CommandContext();

    const CommandInfo &command() const;
    const RunSettings &settings() const { return m_target ? *m_target : m_line.settings(); }
    bool isSet(const QString &option) const { return m_line.isSet(option); }
    QString value(const QString &option) const;

    // One mixer of a run: its own settings, and -o with {device} expanded for it.
    void setTarget(const RunSettings &settings, const QString &output);
    void setOutput(CommandOutput *output) { m_output = output; }
    bool hasSession() const { return m_session != nullptr; }
    // Whether the command has asked for answers to its questions (needAnswers).
    bool asksQuestions() const { return m_asks; }
    // The positional FILE of a command that takes one.
    QString file() const { return m_line.files().value(0); }
    bool json() const { return settings().json; }

    CliPrompts &prompts() { return m_prompts; }
    ProgressLine &progress() { return m_progress; }

    // A fresh session, not yet connected.
    CliSession &newSession();
    // A session that has read Ver.ini and connected as the main window would; false on failure
    // (then fromSession()).
    bool connect();
    CliSession &session() { return *m_session; }

    int fail(int code, const QString &text);
    int usageError(const QString &text);
    // The session's own outcome as the error.
    int fromSession();
    // One result line: `json` with --json, else `text` (nothing for a null text).
    void result(const QJsonObject &json, const QString &text);

    // --kind as a kind index; -1 when not given and not required.
    int kindOption(bool required, int *kind);
    // --slot as a slot index from 0.
    int slotOption(int kind, int *slot);
    // --channel as an index into the kind's channel run; required where the kind has one.
    int channelOption(int kind, int *channel);
    // --NAME as a number from low to high, `wrong` the hint when it is not.
    int numberOption(const QString &name, int low, int high, const QString &wrong, int *out);

    // A path the command will write: no folder, a folder that exists and is writable, and not a
    // read-only file.
    int checkWritable(const QString &path);
    // Refuses a command that asks questions when nobody can answer them.
    int needAnswers(const QString &what);
    // The -o file of a command whose core saves what the device sends: given, writable, and the
    // save question answered.
    int takeSaveFile(const QString &missing, const QString &what);
    // Writes `bytes` to `path` atomically: on failure the old file stays and nothing half-written
    // is left.
    int saveOutput(const QString &path, const QByteArray &bytes);

private:
    const CommandLine &m_line;
    CliPrompts &m_prompts;
    ProgressLine &m_progress;
    std::unique_ptr<CliSession> m_session;
    std::unique_ptr<RunSettings> m_target;
    QString m_targetOutput;
    CommandOutput *m_output = nullptr;
    bool m_asks = false;
};

} // namespace q48
