#pragma once

#include <QObject>

class QSocketNotifier;

namespace q48 {

// While it exists, SIGINT and SIGTERM arrive as a Qt signal in the event loop, so the run can
// say what it cut off and release the link before it exits. Each is caught once: a second
// Ctrl-C ends the process at once, as usual. Without POSIX signals the default handling stays.
class SignalWatch : public QObject {
    Q_OBJECT
public:
    explicit SignalWatch(QObject *parent = nullptr);
    ~SignalWatch() override;

signals:
    // ExitInterrupted for SIGINT, ExitTerminated for SIGTERM.
    void caught(int exitCode);

private:
    void readPipe();

    QSocketNotifier *m_notifier = nullptr;
};

} // namespace q48
