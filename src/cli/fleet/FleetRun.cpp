/*
 * Decides whether a command line runs over several mixers and, when it does, drives that run.
 * runFleet turns away commands outside the fleet list and file outputs without {device}, searches
 * for mixers when --all is given, and then runs the command once in check-only mode on the first
 * target, so usage mistakes and its questions come up before any thread starts. It then makes one
 * FleetJob per target, wires their signals to one FleetView, and starts jobs from a local event
 * loop, at most the --jobs limit at a time, starting the next as each one finishes. A caught
 * signal asks every running job to stop and starts no more; the exit code comes from the signal or
 * from the outcomes.
 */
#include "FleetRun.h"

#include "CliPrompts.h"
#include "CommandContext.h"
#include "ProgressLine.h"
#include "SignalWatch.h"
#include "Terminal.h"
#include "commands/CommandTable.h"
#include "connection/Discovery.h"
#include "fleet/FleetJob.h"
#include "fleet/FleetView.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QTimer>

#include <memory>

namespace q48 {

namespace {

// The commands that make sense on a whole rack at once.
const QStringList kFleetCommands = {
    QStringLiteral("firmware program"), QStringLiteral("memory export"), QStringLiteral("memory import"),
    QStringLiteral("presets list"),     QStringLiteral("presets read"),  QStringLiteral("presets write"),
    QStringLiteral("dsp read"),
};

// True when the command declares an option named output; the run takes that to mean the command
// writes a file.
bool hasOutputOption(const CommandInfo &info)
{
    for (const QCommandLineOption &option : info.options)
        if (option.names().contains(QLatin1String("output")))
            return true;
    return false;
}

// Errors before any mixer starts, printed as a one-mixer run prints them.
class CheckOutput : public CommandOutput {
public:
    void result(const QJsonObject &, const QString &) override {}
    void error(int code, const QString &text) override
    {
        // Only the first error is kept, so a later one cannot replace the cause that is reported.
        if (!failed) {
            failed = true;
            this->code = code;
            this->text = text;
        }
    }
    bool failed = false;
    int code = ExitOk;
    QString text;
};

// Reports through a throwaway context with prompts off and a silent progress line, so the message
// and exit code take the form a one-mixer run gives them; the result is whatever fail returns.
int preflightError(const CommandLine &line, int code, const QString &text)
{
    CliPrompts prompts(false, false);
    ProgressLine silent(ProgressLine::SilentMode);
    CommandContext cx(line, prompts, silent);
    return cx.fail(code, text);
}

// Every mixer the search hears within the window, over the LAN and the serial ports, as
// 'discover --all' lists them. Empty with `error` set when none answered.
QList<FleetTarget> searchAll(const RunSettings &settings, int *code, QString *error)
{
    const CliSession::Settings &base = settings.session;
    CliPrompts prompts(true, false);
    CliSession session(prompts, base);
    QList<FleetTarget> targets;
    // On failure the list comes back empty, and the caller treats an empty list as the error.
    if (!session.searchDevices(true, settings.searchWindowSeconds)) {
        *code = session.exitCode();
        *error = session.errorText();
        return targets;
    }
    // foundNames and foundKinds run in parallel: the kind at the same index picks either a TCP
    // target on the configured port or a serial one.
    for (qsizetype i = 0; i < session.foundNames().size(); ++i) {
        const QString &name = session.foundNames().at(i);
        targets << (session.foundKinds().at(i) == Discovery::kTcp
                        ? tcpTarget(base, name, base.core.endpoints.tcpPort)
                        : serialTarget(base, name));
    }
    // Discovered names can collide once they are made file-safe, so {device} names are given here
    // just as readTargets gives them for named mixers.
    assignFileNames(targets);
    return targets;
}

FleetView::Mode viewMode(const RunSettings &settings)
{
    if (settings.json)
        return FleetView::JsonMode;
    // JSON takes precedence; otherwise the redrawn view is used only when standard error is a
    // terminal, because its cursor moves would garble a pipe.
    return Terminal::stderrIsTerminal() ? FleetView::TerminalMode : FleetView::PlainMode;
}

} // namespace

bool isFleetRun(const CommandLine &line)
{
    return line.command() && line.command()->has(NeedsDevice) &&
           (line.settings().all || line.settings().targets.size() > 1);
}

void expandSingleTarget(CommandContext &cx, const CommandLine &line)
{
    const RunSettings &settings = line.settings();
    // Only a command with -o and exactly one target; several targets go through runFleet, which
    // expands the name per mixer.
    if (!line.command() || !hasOutputOption(*line.command()) || settings.targets.size() != 1)
        return;
    const QString output = line.value(QStringLiteral("output"));
    if (output.contains(kDevicePlaceholder))
        cx.setTarget(settings, expandDevice(output, settings.targets.first()));
}

int runFleet(const QStringList &arguments, const CommandLine &line)
{
    const CommandInfo &info = *line.command();
    const RunSettings &settings = line.settings();
    // Commands outside the list are refused before anything connects.
    if (!kFleetCommands.contains(info.name))
        return preflightError(
            line, ExitUsage,
            QStringLiteral("'%1' works on one mixer at a time: give one --device or --serial, "
                           "not several or --all. See 'q48ctl --help'.")
                .arg(info.name));
    const bool writesFile = hasOutputOption(info);
    // The pattern is empty for a command without -o, and expandDevice then gives an empty output.
    // The suggestion below puts {device}- in front of the given name, so -o dsp.bin becomes
    // {device}-dsp.bin.
    const QString pattern = writesFile ? line.value(QStringLiteral("output")) : QString();
    // Several mixers into one file name would overwrite each other's.
    if (writesFile && !pattern.contains(kDevicePlaceholder))
        return preflightError(
            line, ExitUsage,
            QStringLiteral("'%1' on several mixers needs {device} in the output name, e.g. "
                           "-o %2; nothing was started. See 'q48ctl --help'.")
                .arg(info.name, info.name == QLatin1String("memory export")
                                    ? QStringLiteral("backup-{device}.ept")
                                    : QStringLiteral("{device}-") +
                                          (pattern.isEmpty() ? QStringLiteral("DSP.bin") : pattern)));

    const FleetView::Mode mode = viewMode(settings);
    QList<FleetTarget> targets = settings.targets;
    // readTargets refuses --all together with named targets, so here the search supplies the whole
    // list.
    if (settings.all) {
        if (mode != FleetView::JsonMode)
            Terminal::writeErr(
                QStringLiteral("listening for mixers for %1 s\n").arg(settings.searchWindowSeconds));
        // This code stands when the search succeeds but hears no mixer and the list comes back
        // empty.
        int code = ExitNoDevice;
        QString error;
        targets = searchAll(settings, &code, &error);
        if (targets.isEmpty())
            return preflightError(line, code, error);
    }

    // The command's own checks of its options and files, once, on the first mixer's settings.
    {
        CliPrompts prompts(true, false);
        ProgressLine silent(ProgressLine::SilentMode);
        CheckOutput check;
        CommandContext cx(line, prompts, silent);
        cx.setOutput(&check);
        // A copy of the settings narrowed to the first target, with checkOnly set on its session
        // and the output name expanded for that target, so the file checks see a real name.
        RunSettings first = settings;
        first.session = targets.first().session;
        first.session.checkOnly = true;
        first.targets = {targets.first()};
        cx.setTarget(first, expandDevice(pattern, targets.first()));
        const int code = info.run(cx);
        // An error the command reported takes precedence over its return value; a nonzero return
        // without a reported error is passed through unchanged.
        if (check.failed && check.code != ExitOk)
            return preflightError(line, check.code, check.text);
        if (code != ExitOk)
            return code;
        // Asked once here for every mixer: no mixer's thread may wait on the terminal.
        if (cx.asksQuestions() && !settings.yes) {
            Terminal::writeErr(QStringLiteral("'%1' on %2 mixers: answer yes to its save and load questions "
                                              "for every mixer? [y/N] ")
                                   .arg(info.name)
                                   .arg(targets.size()));
            const QString answer = Terminal::readLine().toLower();
            // Anything other than y or yes, including an empty line, declines.
            if (answer != QLatin1String("y") && answer != QLatin1String("yes"))
                return preflightError(line, ExitUsage,
                                      QStringLiteral("Not started: the question was answered no."));
        }
    }

    QStringList names;
    for (const FleetTarget &t : targets)
        names << t.name;
    FleetView view(mode, names);
    // One slot per target, filled by index as jobs finish; a job that never starts keeps the
    // default, with started false and exitCode -1.
    QList<MixerOutcome> outcomes(targets.size());
    std::vector<std::unique_ptr<FleetJob>> jobs;
    for (int i = 0; i < targets.size(); ++i) {
        // Jobs are kept in target order, so a job's index is also its place in jobs, outcomes and
        // the view's rows.
        jobs.push_back(std::make_unique<FleetJob>(i, targets.at(i), arguments, settings,
                                                  expandDevice(pattern, targets.at(i)), writesFile));
        FleetJob *job = jobs.back().get();
        QObject::connect(job, &FleetJob::progress, &view, &FleetView::progress);
        QObject::connect(job, &FleetJob::note, &view, &FleetView::note);
        QObject::connect(job, &FleetJob::result, &view, &FleetView::result);
        QObject::connect(job, &FleetJob::failed, &view, &FleetView::failed);
    }

    // Zero or less means all at once. For example, 10 targets with --jobs 3 start 3 jobs, then one
    // more each time a job finishes.
    const int limit = settings.jobs > 0 ? settings.jobs : int(targets.size());
    int running = 0;
    int next = 0;
    bool interrupted = false;
    QEventLoop loop;
    // Starts jobs in order until the limit is reached, and quits the loop once nothing is running.
    // After an interrupt, that happens when the last running job finishes, and the remaining jobs
    // stay unstarted.
    const auto startMore = [&] {
        while (!interrupted && running < limit && next < int(jobs.size())) {
            view.started(next);
            jobs[size_t(next)]->start();
            ++running;
            ++next;
        }
        if (running == 0)
            loop.quit();
    };
    for (const auto &job : jobs)
        QObject::connect(job.get(), &FleetJob::finished, &loop, [&](int index, const MixerOutcome &outcome) {
            // The thread is joined before the outcome is stored, so no job's thread is still
            // running when the loop ends.
            jobs[size_t(index)]->join();
            outcomes[index] = outcome;
            view.finished(index, outcome);
            // The slot is freed first, so startMore can fill it or quit the loop when this was the
            // last job.
            --running;
            startMore();
        });

    // Made before any mixer's thread starts, so the sessions there leave the handlers to it.
    SignalWatch signalWatch;
    int interruptCode = ExitOk;
    QObject::connect(&signalWatch, &SignalWatch::caught, &loop, [&](int code) {
        // A second signal is ignored; every job already has its stop request.
        if (interrupted)
            return;
        interrupted = true;
        interruptCode = code;
        view.message(
            QStringLiteral("q48ctl: stopping every mixer (%1)")
                .arg(code == ExitInterrupted ? QStringLiteral("Ctrl-C") : QStringLiteral("SIGTERM")));
        // Unstarted jobs need no stop request: once interrupted is set, startMore starts no more.
        for (const auto &job : jobs)
            job->requestStop();
    });
    // Deferred into exec(), so a job that finishes at once still finds the loop running for quit
    // to end it.
    QTimer::singleShot(0, &loop, startMore);
    loop.exec();

    view.summary(outcomes, writesFile);
    int succeeded = 0;
    QStringList incomplete;
    QStringList notStarted;
    // Tallies successes, transfers left incomplete, and mixers never started, which are reported
    // only after an interrupt.
    for (int i = 0; i < outcomes.size(); ++i) {
        const MixerOutcome &o = outcomes.at(i);
        if (o.exitCode == ExitOk)
            ++succeeded;
        if (!o.incompleteAt.isEmpty())
            incomplete << QStringLiteral("%1 (%2)").arg(names.at(i), o.incompleteAt);
        if (!o.started)
            notStarted << names.at(i);
    }
    if (interrupted) {
        view.message(incomplete.isEmpty()
                         ? QStringLiteral("q48ctl: stopped; no mixer was left with an incomplete "
                                          "transfer.")
                         : QStringLiteral("q48ctl: stopped; left with an incomplete transfer: %1.")
                               .arg(incomplete.join(QStringLiteral(", "))));
        if (!notStarted.isEmpty())
            view.message(
                QStringLiteral("q48ctl: not started: %1.").arg(notStarted.join(QStringLiteral(", "))));
    }
    view.message(QStringLiteral("q48ctl: %1 of %2 mixers succeeded.").arg(succeeded).arg(outcomes.size()));
    // A signal's code takes precedence over the mixers' results; otherwise one failure is enough
    // for ExitDeviceFailure.
    if (interrupted)
        return interruptCode;
    return succeeded == outcomes.size() ? ExitOk : ExitDeviceFailure;
}

} // namespace q48
