#pragma once

#include "CommandLine.h"
#include "fleet/FleetTarget.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QMetaType>
#include <QObject>
#include <QStringList>

#include <atomic>

class QThread;

namespace q48 {

// A mixer stopped by Ctrl-C, as a shell reports a process ended by SIGINT.
inline constexpr int kExitInterrupted = 130;

// Where one mixer's command stands: a transfer's position, or the device's restart countdown.
struct MixerProgress {
    QString label; // "image 2/4 KB0122001505", "memory export"
    QString unit;  // "packet"
    qint64 done = 0;
    qint64 total = 0;
    qint64 bytesPerUnit = 0;
    qint64 elapsedMs = 0;
    QString countdownLabel; // "device restarting"
    int countdownSeconds = -1;
};

// How one mixer's command ended.
struct MixerOutcome {
    int exitCode = -1;
    QString error;
    qint64 elapsedMs = 0;
    QStringList images; // each image's result as the command reported it
    QStringList files;  // files the command wrote
    // Set when the command was stopped with a transfer under way: where it stood.
    QString incompleteAt;
    bool started = false;
};

// One mixer's command on a thread of its own, with its own session, core and event loop, so no
// mixer's waits hold up another's. This object stays on the thread that made it; everything the
// command does reaches it as queued signals of typed values.
class FleetJob : public QObject {
    Q_OBJECT
public:
    // `arguments` as main() has them; `output` is the -o name with {device} expanded (empty for
    // a command without one).
    FleetJob(int index, const FleetTarget &target, const QStringList &arguments, const RunSettings &settings,
             const QString &output, bool writesFile, QObject *parent = nullptr);
    // Joins the thread.
    ~FleetJob() override;

    int index() const { return m_index; }
    const FleetTarget &target() const { return m_target; }
    bool isStarted() const { return m_thread != nullptr; }

    void start();
    // Safe from any thread: the command ends as if its link had dropped, at its next event.
    void requestStop() { m_stop = true; }
    // Joins the finished thread; the outcome has been sent by then.
    void join();

signals:
    void progress(int index, const MixerProgress &progress);
    void note(int index, const QString &text);
    void result(int index, const QJsonObject &json, const QString &text);
    void failed(int index, int code, const QString &text);
    void finished(int index, const MixerOutcome &outcome);

private:
    void work();

    const int m_index;
    const FleetTarget m_target;
    const QStringList m_arguments;
    const RunSettings m_settings;
    const QString m_output;
    const bool m_writesFile;
    std::atomic<bool> m_stop{false};
    QThread *m_thread = nullptr;
};

} // namespace q48

Q_DECLARE_METATYPE(q48::MixerProgress)
Q_DECLARE_METATYPE(q48::MixerOutcome)
