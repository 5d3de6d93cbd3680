/*
 * Runs one command line against one mixer on a thread of its own. The job's signals carry the
 * result, failure, progress, notes and final outcome, each tagged with the job index. Inside the
 * thread the job builds its own parser, prompts, progress and output adapters around a
 * CommandContext, narrowed to a single target. A stop request is only a flag. A timer on the
 * worker thread polls it and finishes the command's session with the interrupt code. The work then
 * records where the transfer stood when it stopped.
 */
#include "FleetJob.h"

#include "CliPrompts.h"
#include "CommandContext.h"
#include "ProgressLine.h"
#include "commands/CommandTable.h"

#include <QThread>
#include <QTimer>

namespace q48 {

namespace {

// The shortest gap between ordinary progress events: 100 ms, which gives the ten a second.
constexpr qint64 kProgressEveryMs = 100;
constexpr int kStopPollMs = 50;

// The command's progress as events for the job's signals: at most ten a second, and always the
// start, the end and each second of a countdown, so the queue to the view stays short.
class JobProgress : public ProgressLine {
public:
    explicit JobProgress(std::function<void(const MixerProgress &)> send)
        : ProgressLine(SilentMode), m_send(std::move(send))
    {
    }
    std::function<void(const QString &)> onNote;

    void begin(const QString &label, const QString &unit, qint64 total, qint64 bytesPerUnit) override
    {
        // A countdownSeconds of -1 means no countdown is shown.
        m_state = MixerProgress{label, unit, 0, total, bytesPerUnit, 0, {}, -1};
        m_clock.start();
        m_began = true;
        send();
    }
    void update(qint64 done) override
    {
        // As on the terminal: nothing to show before a transfer has begun.
        if (!m_began)
            return;
        m_state.done = done;
        m_state.elapsedMs = m_clock.isValid() ? m_clock.elapsed() : 0;
        // An update is sent when it reaches the total, when none has been sent yet, or when 100 ms
        // have passed. Updates at 30 and 60 ms after a send are dropped unless one reaches the
        // total.
        if (done >= m_state.total || !m_lastSend.isValid() || m_lastSend.hasExpired(kProgressEveryMs))
            send();
    }
    void countdown(const QString &label, int seconds) override
    {
        // A repeat of the same second and label is skipped, so each change of the countdown is
        // sent once.
        if (seconds == m_state.countdownSeconds && label == m_state.countdownLabel)
            return;
        m_state.countdownLabel = label;
        m_state.countdownSeconds = seconds;
        send();
    }
    void note(const QString &line) override
    {
        if (onNote)
            onNote(line);
    }
    void clear() override
    {
        // Clearing sends an event only when a countdown was showing, which returns the view to the
        // transfer count.
        if (m_state.countdownSeconds < 0)
            return;
        m_state.countdownSeconds = -1;
        send();
    }

    // A transfer has begun since the connect.
    bool began() const { return m_began; }
    // Describes the point reached, for example "memory export, packet 12/30", or the countdown
    // with its seconds left when one is running.
    QString where() const
    {
        if (m_state.countdownSeconds >= 0)
            return QStringLiteral("%1 (%2: %3 s left)")
                .arg(m_state.label, m_state.countdownLabel)
                .arg(m_state.countdownSeconds);
        return QStringLiteral("%1, %2 %3/%4")
            .arg(m_state.label, m_state.unit)
            .arg(m_state.done)
            .arg(m_state.total);
    }

private:
    void send()
    {
        m_lastSend.start();
        m_send(m_state);
    }

    std::function<void(const MixerProgress &)> m_send;
    MixerProgress m_state;
    QElapsedTimer m_clock;
    QElapsedTimer m_lastSend;
    bool m_began = false;
};

// The command's results and errors as the job's signals, and what the summary needs of them.
class JobOutput : public CommandOutput {
public:
    JobOutput(FleetJob &job, MixerOutcome &outcome, bool writesFile)
        : m_job(job), m_outcome(outcome), m_writesFile(writesFile)
    {
    }
    void result(const QJsonObject &json, const QString &text) override
    {
        // A result holding an "image" key adds its "result" value to the outcome's image list.
        if (json.contains(QLatin1String("image")))
            m_outcome.images << json.value(QLatin1String("result")).toString();
        if (m_writesFile && json.contains(QLatin1String("file")))
            m_outcome.files << json.value(QLatin1String("file")).toString();
        emit m_job.result(m_job.index(), json, text);
    }
    void error(int code, const QString &text) override
    {
        m_outcome.error = text;
        emit m_job.failed(m_job.index(), code, text);
    }

private:
    FleetJob &m_job;
    MixerOutcome &m_outcome;
    bool m_writesFile;
};

} // namespace

FleetJob::FleetJob(int index, const FleetTarget &target, const QStringList &arguments,
                   const RunSettings &settings, const QString &output, bool writesFile, QObject *parent)
    : QObject(parent), m_index(index), m_target(target), m_arguments(arguments), m_settings(settings),
      m_output(output), m_writesFile(writesFile)
{
}

// The stop flag is set before the join, so the poll timer can end the running command's session
// instead of waiting for it to finish alone.
FleetJob::~FleetJob()
{
    m_stop = true;
    join();
}

void FleetJob::start()
{
    // A second start does nothing while the thread exists.
    if (m_thread)
        return;
    m_thread = QThread::create([this] { work(); });
    m_thread->setObjectName(QStringLiteral("mixer %1").arg(m_target.name));
    m_thread->start();
}

void FleetJob::join()
{
    if (!m_thread)
        return;
    m_thread->wait();
    delete m_thread;
    m_thread = nullptr;
}

// Runs on the job's thread: everything made here lives and dies here.
void FleetJob::work()
{
    QElapsedTimer clock;
    clock.start();
    MixerOutcome outcome;
    outcome.started = true;

    // A parser of its own: nothing of the main thread's is read while it goes on.
    CommandLine line;
    // The arguments are parsed again on this thread from the job's own copy.
    line.parse(m_arguments);
    // The questions were answered once for every mixer before any started.
    CliPrompts prompts(true, false);
    JobProgress progress([this](const MixerProgress &p) { emit this->progress(m_index, p); });
    progress.onNote = [this](const QString &text) { emit note(m_index, text); };
    JobOutput output(*this, outcome, m_writesFile);
    CommandContext cx(line, prompts, progress);
    cx.setOutput(&output);
    // The shared settings are copied and narrowed to this mixer alone, with yes forced so no
    // question is asked again.
    RunSettings settings = m_settings;
    settings.session = m_target.session;
    settings.targets = {m_target};
    settings.yes = true;
    cx.setTarget(settings, m_output);

    bool stopped = false;
    QTimer stopPoll;
    stopPoll.setInterval(kStopPollMs);
    // The timer fires only while this thread processes events, as in the session's waits. The
    // check skips when no stop was asked, when there is no session yet, or when the session has
    // already finished, so finish is called at most once.
    QObject::connect(&stopPoll, &QTimer::timeout, [&] {
        if (!m_stop || !cx.hasSession() || cx.session().isFinished())
            return;
        stopped = true;
        cx.session().finish(kExitInterrupted, QStringLiteral("Stopped by Ctrl-C."));
    });
    stopPoll.start();

    // A stop asked before the command ran records an interruption without running it.
    if (m_stop) {
        outcome.exitCode = kExitInterrupted;
        outcome.error = QStringLiteral("Stopped by Ctrl-C before it began.");
    } else if (line.command()) {
        outcome.exitCode = line.command()->run(cx);
    }
    stopPoll.stop();
    // A stop that ended in failure counts as an interruption; a command that still returned ExitOk
    // keeps its success.
    if (outcome.exitCode == kExitInterrupted || (stopped && outcome.exitCode != ExitOk)) {
        outcome.exitCode = kExitInterrupted;
        // The point reached is recorded only if a transfer began, with any images so far appended,
        // for example "memory export, packet 12/30; images so far: a b".
        if (progress.began())
            outcome.incompleteAt = outcome.images.isEmpty()
                                       ? progress.where()
                                       : QStringLiteral("%1; images so far: %2")
                                             .arg(progress.where(), outcome.images.join(QLatin1Char(' ')));
    }
    outcome.elapsedMs = clock.elapsed();
    emit finished(m_index, outcome);
}

} // namespace q48
