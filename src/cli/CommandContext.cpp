/*
 * Gives commands their options, session and output. value() and settings() read the per-mixer
 * target once setTarget() has been called, and the parsed command line before that. The option
 * helpers parse --kind, --slot, --channel and numbers, and each returns ExitOk or the exit code
 * after fail() has printed the error. fail() and result() write to a CommandOutput when
 * setOutput() gave one, and to the terminal otherwise. connect() builds a new CliSession from
 * settings(), so a target has to be set before it is called.
 */
#include "CommandContext.h"

#include "CliPrompts.h"
#include "ProgressLine.h"
#include "Terminal.h"
#include "commands/CommandTable.h"
#include "commands/PresetLines.h"
#include "files/FileAccess.h"
#include "presets/PresetKinds.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>

namespace q48 {

CommandContext::CommandContext(const CommandLine &line, CliPrompts &prompts, ProgressLine &progress)
    : m_line(line), m_prompts(prompts), m_progress(progress)
{
}

CommandContext::~CommandContext() = default;

const CommandInfo &CommandContext::command() const
{
    return *m_line.command();
}

QString CommandContext::value(const QString &option) const
{
    // Only -o is replaced per target; every other option reads the same for each mixer of the run.
    if (m_target && option == QLatin1String("output"))
        return m_targetOutput;
    return m_line.value(option);
}

void CommandContext::setTarget(const RunSettings &settings, const QString &output)
{
    m_target = std::make_unique<RunSettings>(settings);
    m_targetOutput = output;
}

CliSession &CommandContext::newSession()
{
    // Resetting first destroys the previous session and its core before the new one is built; a
    // plain assignment would construct the new session while the old one still lived.
    m_session.reset();
    m_session = std::make_unique<CliSession>(m_prompts, settings().session);
    return *m_session;
}

bool CommandContext::connect()
{
    newSession().loadVersion();
    // Both flags come from the command table: ChangesMixer stops the session from choosing among
    // several mixers that answered, and NeedsNameLists makes it wait for the preset name lists.
    m_session->setChangesMixer(command().has(ChangesMixer));
    return m_session->connectDevice(command().has(NeedsNameLists));
}

int CommandContext::fail(int code, const QString &text)
{
    m_progress.clear();
    // With a CommandOutput, the error goes only there, and nothing is written to the terminal
    // here.
    if (m_output) {
        m_output->error(code, text);
        return code;
    }
    Terminal::writeErr(QStringLiteral("q48ctl: error: %1\n").arg(text));
    // With --json, the text still goes to stderr and stdout also gets {"error": text, "exit":
    // code}.
    if (json())
        result(QJsonObject{{QStringLiteral("error"), text}, {QStringLiteral("exit"), code}}, QString());
    return code;
}

int CommandContext::usageError(const QString &text)
{
    return fail(ExitUsage, text + QStringLiteral(" See 'q48ctl --help'."));
}

int CommandContext::fromSession()
{
    return fail(m_session->exitCode(), m_session->errorText());
}

void CommandContext::result(const QJsonObject &json, const QString &text)
{
    m_progress.clear();
    // The order of precedence is the CommandOutput, then --json, then plain text; a null text
    // prints nothing, but an empty non-null text prints an empty line.
    if (m_output)
        m_output->result(json, text);
    else if (this->json())
        Terminal::writeOut(QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Compact)) +
                           QLatin1Char('\n'));
    else if (!text.isNull())
        Terminal::writeOut(text + QLatin1Char('\n'));
}

int CommandContext::numberOption(const QString &name, int low, int high, const QString &wrong, int *out)
{
    // For example, --slot 0 with a low of 1 gives "--slot: <wrong>" and ExitUsage; *out is only
    // written when the number is in range.
    if (!parseWholeNumber(value(name), low, high, out))
        return usageError(QStringLiteral("--%1: %2").arg(name, wrong));
    return ExitOk;
}

int CommandContext::kindOption(bool required, int *kind)
{
    *kind = -1;
    if (!isSet(QStringLiteral("kind")))
        return required ? usageError(QStringLiteral("--kind is required (scene, dsp, dfx or geq).")) : ExitOk;
    const QString text = value(QStringLiteral("kind")).trimmed().toLower();
    // Matches the key or the lowercased label, so "DSP" is accepted; the loop does not stop at the
    // first match, so a later kind would win.
    for (int k = 0; k < kPresetKindCount; ++k)
        if (text == kindKey(k) || text == kindLabel(k).toLower())
            *kind = k;
    if (*kind < 0)
        return usageError(QStringLiteral("--kind: \"%1\" is not scene, dsp, dfx or geq.")
                              .arg(value(QStringLiteral("kind"))));
    return ExitOk;
}

int CommandContext::slotOption(int kind, int *slot)
{
    if (!isSet(QStringLiteral("slot")))
        return usageError(QStringLiteral("--slot is required."));
    int number = 0;
    // The upper bound follows the kind; slot 1 becomes index 0 and slot slotCount(kind) becomes
    // the last index.
    if (const int bad = numberOption(
            QStringLiteral("slot"), 1, slotCount(kind),
            QStringLiteral("%1 presets have slots 1 to %2.").arg(kindLabel(kind)).arg(slotCount(kind)),
            &number))
        return bad;
    *slot = number - 1;
    return ExitOk;
}

int CommandContext::channelOption(int kind, int *channel)
{
    *channel = 0;
    // An empty run means the kind has no channels, and *channel stays 0.
    const QStringList run = channelRun(kind);
    if (run.isEmpty()) {
        // A scene applies to the whole mixer.
        if (isSet(QStringLiteral("channel")))
            return usageError(QStringLiteral("--channel: %1 presets have no channel.").arg(kindLabel(kind)));
        return ExitOk;
    }
    if (!isSet(QStringLiteral("channel")))
        return usageError(QStringLiteral("--channel is required for %1 presets: one of %2.")
                              .arg(kindLabel(kind), run.join(QStringLiteral(", "))));
    const QString text = value(QStringLiteral("channel")).trimmed();
    // The comparison ignores case, and the index returned is the position in the run.
    for (int i = 0; i < run.size(); ++i)
        if (run.at(i).compare(text, Qt::CaseInsensitive) == 0) {
            *channel = i;
            return ExitOk;
        }
    return usageError(QStringLiteral("--channel: \"%1\" is not a %2 channel: one of %3.")
                          .arg(text, kindLabel(kind), run.join(QStringLiteral(", "))));
}

int CommandContext::checkWritable(const QString &path)
{
    const QFileInfo info(path);
    // The folder comes from the absolute path, so a bare file name is checked against the current
    // directory.
    const QFileInfo folder(info.absolutePath());
    if (info.isDir())
        return fail(ExitFileError, QStringLiteral("\"%1\" is a folder; give a file name.").arg(path));
    if (!folder.isDir() || !folder.isWritable())
        return fail(ExitFileError,
                    QStringLiteral("Cannot write \"%1\": the folder %2 does not exist or is not "
                                   "writable. Choose another place.")
                        .arg(path, QDir::toNativeSeparators(folder.absoluteFilePath())));
    // A file that does not exist yet passes as long as its folder is writable.
    if (info.exists() && !info.isWritable())
        return fail(
            ExitFileError,
            QStringLiteral("Cannot write \"%1\": the file is read-only. Choose another name.").arg(path));
    return ExitOk;
}

int CommandContext::needAnswers(const QString &what)
{
    // Set before the check, so asksQuestions() is true even when this call refuses.
    m_asks = true;
    if (settings().yes || Terminal::stdinIsTerminal())
        return ExitOk;
    return usageError(
        QStringLiteral("'%1' asks before it %2, and standard input is not a terminal: pass --yes.")
            .arg(command().name, what));
}

int CommandContext::takeSaveFile(const QString &missing, const QString &what)
{
    // Read through value(), so a run over several mixers gets this target's expanded -o.
    const QString output = value(QStringLiteral("output"));
    if (output.isEmpty())
        return usageError(missing);
    if (const int bad = checkWritable(output))
        return bad;
    if (const int bad = needAnswers(what))
        return bad;
    // The save name is handed to the prompts only after the path and the answers have passed.
    m_prompts.setSaveName(output);
    return ExitOk;
}

int CommandContext::saveOutput(const QString &path, const QByteArray &bytes)
{
    QString error;
    // The writer's own error text is shown, with the advice appended.
    if (!FileAccess::writeWholeFile(path, bytes, &error))
        return fail(ExitFileError, error + QStringLiteral(" Choose another file."));
    return ExitOk;
}

} // namespace q48
