#pragma once

#include "ExitCode.h"
#include "ServiceCore.h"
#include "SignalWatch.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

namespace q48 {

class CliPrompts;

// One run of q48ctl against the core: finds and connects as the main window does, keeps the
// "no answer for too long" clock, and turns a dropped link into an error that says where.
class CliSession : public QObject {
    Q_OBJECT
public:
    struct Settings {
        ServiceCore::Options core;
        QString device; // host[:port] for TCP, skips discovery
        QString serial; // port name, skips discovery
        int timeoutSeconds = 30;
        std::optional<int> utype;
        // Stops where the device would be sought, ending with ExitOk: the command's own checks of
        // its options and files, once, before a run over several mixers starts.
        bool checkOnly = false;
    };

    CliSession(CliPrompts &prompts, const Settings &settings, QObject *parent = nullptr);
    ~CliSession() override;

    ServiceCore &core() { return *m_core; }
    const Settings &settings() const { return m_settings; }

    // Reads Ver.ini and applies --utype; no link needed.
    void loadVersion();
    // Finds the device (unless named), waits until discovery picked one; false on failure.
    bool findDevice();
    // findDevice and connect; with `readLists`, also wait for the four preset name lists,
    // which cost about 2 s over a serial line and only the preset commands use.
    bool connectDevice(bool readLists);

    // Runs events until `done` holds or the session finished; true when `done` held. `done` is
    // checked whenever the event loop is about to sleep, so the event that makes it hold ends
    // the wait at once, and nothing polls.
    bool runUntil(const std::function<bool()> &done);

    // Ends the run with this code; the first call wins.
    void finish(int code, const QString &error = QString());
    bool isFinished() const { return m_finished; }
    int exitCode() const { return m_exitCode; }
    QString errorText() const { return m_error; }

    // What the device is to send next; restarts the no-answer clock.
    void expect(const QString &what);
    // The same, with the text made only when it is shown (for waits restarted per packet).
    void expect(std::function<QString()> what);
    // The next silence may last this long (the device's restart); back to --timeout at its
    // next answer.
    void allowLongSilence(int seconds);
    // Adds where a lost link left things ("at image 2/4, packet 17/120").
    void setLossContext(std::function<QString()> context) { m_lossContext = std::move(context); }
    // What Ctrl-C or SIGTERM cut off and the state it leaves the mixer in, after "Interrupted "
    // ("at image 2/4 (...), packet 17/120: the mixer's key-panel MCU image is incomplete; ...").
    // Without one, the session says which step of finding and connecting it was in.
    void setInterruptContext(std::function<QString()> context) { m_interruptContext = std::move(context); }

    // Commands that change the mixer refuse to pick one of several that answered.
    void setChangesMixer(bool on) { m_changesMixer = on; }
    // Searches as discover does: until the first answer and a short while after it, or with
    // `wholeTimeout` for all of --timeout, or of `windowSeconds` when given. False (finished)
    // when nothing answered.
    bool searchDevices(bool wholeTimeout, int windowSeconds = 0);
    // What answered searchDevices, in the order of the answers, and each one's link kind.
    QStringList foundNames() const { return m_foundNames; }
    QList<int> foundKinds() const { return m_foundKinds; }
    // "tcp 10.0.0.5:5000" or "serial /dev/ttyUSB0".
    QString describe(const QString &name, int kind) const;

    // The device name the connection went to, as discovery or the options gave it.
    QString deviceName() const { return m_deviceName; }
    int deviceKind() const { return m_deviceKind; }

signals:
    // finish() was called: the run is over, whatever the wait in progress.
    void ended();

private:
    void interrupted(int exitCode);
    void deviceSpoke();
    void silenceExpired();
    // `deniedPorts`: the serial ports the search could not open, as a hint; else the usual advice.
    void silenceExpiredNoDevice(int seconds = 0, const QString &deniedPorts = QString());
    void linkLost();

    CliPrompts &m_prompts;
    Settings m_settings;
    std::unique_ptr<ServiceCore> m_core;
    QTimer m_silence;
    std::function<QString()> m_awaiting;
    int m_silenceCode = ExitTimeout;
    bool m_connecting = false;
    bool m_connected = false;
    bool m_finished = false;
    int m_exitCode = ExitOk;
    QString m_error;
    std::function<QString()> m_lossContext;
    std::function<QString()> m_interruptContext;
    bool m_readingLists = false;
    SignalWatch m_signals;
    QString m_deviceName;
    int m_deviceKind = 0;
    // Why the link of this session could not be opened or went down, as the core said it.
    QString m_linkEndText;
    bool m_changesMixer = false;
    QStringList m_foundNames;
    QList<int> m_foundKinds;
};

} // namespace q48
