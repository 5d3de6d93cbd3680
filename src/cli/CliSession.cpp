/*
 * Runs one command-line connection to a mixer through ServiceCore. It first finds the device,
 * either named by --device or --serial or found by a LAN and serial search, then connects and can
 * read the preset name lists. Each wait is a nested event loop in runUntil that runs until a
 * condition holds or the session has ended. A single-shot silence timer turns device silence into
 * a timeout, while linkLost, interrupted and silenceExpired turn link loss, signals and silence
 * into an exit code and message through finish. The flags m_connecting, m_connected and
 * m_readingLists choose the wording of those messages.
 */
#include "CliSession.h"

#include "CliPrompts.h"
#include "Terminal.h"
#include "connection/DiscoveryScan.h"
#include "presets/PresetKinds.h"

#include <QAbstractEventDispatcher>
#include <QEventLoop>

namespace q48 {

namespace {
// After the first answer the search goes on this many search periods, so that every mixer
// on the LAN has answered the search and its probe.
constexpr int kSettleSearches = 2;

// Prefixed with "q48ctl: " on stderr; warnings never end the session.
void warn(const QString &text)
{
    Terminal::writeErr(QStringLiteral("q48ctl: %1\n").arg(text));
}

// The list chain runs DSP Channel, GEQ, DFX, Scene.
QString listName(int kind)
{
    return QStringLiteral("the %1 name list").arg(kindLabel(kind));
}
} // namespace

CliSession::CliSession(CliPrompts &prompts, const Settings &settings, QObject *parent)
    : QObject(parent), m_prompts(prompts), m_settings(settings)
{
    // The silence timer is single-shot and uses --timeout seconds unless expect or
    // allowLongSilence changes its interval.
    m_core = std::make_unique<ServiceCore>(prompts, m_settings.core);
    m_silence.setSingleShot(true);
    m_silence.setInterval(m_settings.timeoutSeconds * 1000);
    connect(&m_silence, &QTimer::timeout, this, &CliSession::silenceExpired);

    LinkCore &link = m_core->link;
    // Each step of an exchange gets the same time as the silence.
    link.exchanges().setStepTimeout(m_settings.timeoutSeconds * 1000);
    // Any bytes from the device restart a running silence timer; see deviceSpoke.
    connect(&link, &LinkCore::bytesArrived, this, &CliSession::deviceSpoke);
    // Queued behind the connection manager's own handling, whose message names the cause.
    connect(&link, &LinkCore::linkDown, this, &CliSession::linkLost, Qt::QueuedConnection);
    connect(&link, &LinkCore::linkFailed, this, &CliSession::linkLost, Qt::QueuedConnection);
    connect(&m_signals, &SignalWatch::caught, this, &CliSession::interrupted);
    // The connection manager's wording of why a link ended is kept, so linkLost and connectDevice
    // can use it as the first sentence of their message.
    connect(&m_core->connection, &ConnectionManager::linkEnded, this,
            [this](bool, const QString &text) { m_linkEndText = text; });
}

CliSession::~CliSession()
{
    m_core->shutdown();
}

void CliSession::loadVersion()
{
    m_core->loadVersionFile();
    // Applied after the version file is loaded, so a utype given on the command line overrides the
    // one from the file.
    if (m_settings.utype)
        m_core->setUtype(*m_settings.utype);
}

bool CliSession::runUntil(const std::function<bool()> &done)
{
    // Checked before any loop is started, so a condition that already holds, or a session already
    // finished, returns at once.
    if (m_finished || done())
        return !m_finished;
    QEventLoop loop;
    // By the time the loop would sleep, the handler of the event that completes the wait has
    // run. Nested loops of the core sleep too, so an end reached inside one is seen there.
    connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, &loop, [&] {
        if (m_finished || done())
            loop.quit();
    });
    connect(this, &CliSession::ended, &loop, &QEventLoop::quit);
    loop.exec();
    // False whenever finish was called, even if done() also became true; callers treat that as the
    // end of the run.
    return !m_finished && done();
}

void CliSession::finish(int code, const QString &error)
{
    // Only the first outcome is kept; later failures, such as a link drop after a timeout, cannot
    // replace its code or message.
    if (m_finished)
        return;
    m_finished = true;
    m_exitCode = code;
    m_error = error;
    m_silence.stop();
    emit ended();
}

void CliSession::interrupted(int exitCode)
{
    // A caller-supplied context wins. Otherwise the state flags decide, checked in order: list
    // reading, then connected, then connecting.
    QString context = m_interruptContext ? m_interruptContext() : QString();
    if (context.isEmpty()) {
        if (m_readingLists)
            context = QStringLiteral("while reading the preset name lists: the mixer is unchanged.");
        else if (m_connected)
            context = QStringLiteral("while waiting for %1.").arg(m_awaiting ? m_awaiting() : QString());
        else if (m_connecting)
            context =
                QStringLiteral("while connecting to %1: nothing was sent to the mixer.").arg(m_deviceName);
        else
            context = QStringLiteral("while searching for the mixer: nothing was sent to it.");
    }
    finish(exitCode, QStringLiteral("Interrupted ") + context);
}

void CliSession::expect(const QString &what)
{
    // Wrapping the text lets both overloads share one awaiting-callback.
    expect([what] { return what; });
}

void CliSession::expect(std::function<QString()> what)
{
    m_awaiting = std::move(what);
    // Each expect restores the normal timeout, undoing any allowLongSilence.
    m_silence.setInterval(m_settings.timeoutSeconds * 1000);
    m_silence.start();
}

void CliSession::allowLongSilence(int seconds)
{
    // The longer wait lasts only until the device next speaks, since deviceSpoke restores the
    // normal interval.
    m_silence.setInterval(seconds * 1000);
    m_silence.start();
}

void CliSession::deviceSpoke()
{
    // Bytes arriving while nothing is expected do not start a timeout.
    if (!m_silence.isActive())
        return;
    m_silence.setInterval(m_settings.timeoutSeconds * 1000);
    m_silence.start();
}

void CliSession::silenceExpiredNoDevice(int seconds, const QString &deniedPorts)
{
    // A seconds value of 0 or less falls back to --timeout. A hint about serial ports that could
    // not be opened replaces the general advice.
    const QString text = QStringLiteral("No device found: no mixer answered within %1 s.")
                             .arg(seconds > 0 ? seconds : m_settings.timeoutSeconds);
    if (!deniedPorts.isEmpty()) {
        finish(ExitNoDevice, text + QLatin1Char(' ') + deniedPorts);
        return;
    }
    finish(ExitNoDevice, text + QStringLiteral(" Check that it is on and cabled, the search options "
                                               "(--search-address, --serial-ports), or name it with --device "
                                               "HOST or --serial PORT."));
}

void CliSession::silenceExpired()
{
    // Taken from the current interval, so a wait widened by allowLongSilence reports its own
    // length.
    const int seconds = m_silence.interval() / 1000;
    if (m_silenceCode == ExitNoDevice) {
        silenceExpiredNoDevice();
        return;
    }
    finish(ExitTimeout,
           QStringLiteral("Timeout: the device sent nothing for %1 s while waiting for %2. "
                          "Check the device and run the command again (--timeout sets the wait).")
               .arg(seconds)
               .arg(m_awaiting ? m_awaiting() : QString()));
}

void CliSession::linkLost()
{
    // Ignored once the session has ended, when no link was wanted, or when the link is still
    // reported as connected.
    if (m_finished || (!m_connecting && !m_connected) || m_core->link.isLinkConnected())
        return;
    const QString cause = m_linkEndText;
    if (m_connecting) {
        finish(ExitNoDevice,
               (cause.isEmpty() ? QStringLiteral("Cannot connect to %1.").arg(m_deviceName) : cause) +
                   QStringLiteral(" Check the device and the address or port, then try again."));
        return;
    }
    QString text =
        cause.isEmpty() ? QStringLiteral("The connection to %1 was lost.").arg(m_deviceName) : cause;
    // The caller's loss context, when it gives text, says what was under way when the link
    // dropped.
    if (m_lossContext) {
        const QString where = m_lossContext();
        if (!where.isEmpty())
            text += QStringLiteral(" It dropped %1.").arg(where);
    }
    finish(ExitNoDevice, text + QStringLiteral(" Check the cable or network and run the command again."));
}

QString CliSession::describe(const QString &name, int kind) const
{
    // TCP names carry the configured TCP port; every other kind is described as serial.
    return kind == Discovery::kTcp
               ? QStringLiteral("tcp %1:%2").arg(name).arg(m_settings.core.endpoints.tcpPort)
               : QStringLiteral("serial %1").arg(name);
}

bool CliSession::searchDevices(bool wholeTimeout, int windowSeconds)
{
    const ServiceCore::Options &core = m_settings.core;
    DiscoveryScan scan(core.endpoints, core.discoveryTimings);
    // A busy UDP port is only warned about; the serial search and the rest of this method still
    // run.
    if (!scan.start())
        warn(QStringLiteral(
                 "UDP port %1 is in use (%2), most likely by another copy of the tool: no search on "
                 "the LAN. Serial ports are still searched; --device HOST reaches a mixer by address.")
                 .arg(core.endpoints.udpPort)
                 .arg(scan.bindError()));

    // Nothing answering ends the search at --timeout (or the search window); so does the
    // whole-timeout search. Timers,
    // not clocks read in the wait, so the end wakes the wait.
    bool over = false;
    QTimer whole;
    whole.setSingleShot(true);
    whole.setTimerType(Qt::PreciseTimer);
    connect(&whole, &QTimer::timeout, this, [&] { over = true; });
    // windowSeconds of 0 or less falls back to --timeout.
    whole.start((windowSeconds > 0 ? windowSeconds : m_settings.timeoutSeconds) * 1000);
    QTimer settle;
    settle.setSingleShot(true);
    settle.setTimerType(Qt::PreciseTimer);
    connect(&settle, &QTimer::timeout, this, [&] { over = true; });
    // Unless the whole window is wanted, the first answer starts the settle timer, for example 2 ×
    // 500 ms = 1 s with a 500 ms search interval. Later answers do not restart it.
    if (!wholeTimeout)
        connect(&scan, &DiscoveryScan::deviceAnswered, this, [&] {
            if (!settle.isActive())
                settle.start(kSettleSearches * core.discoveryTimings.searchIntervalMs);
        });
    // Devices are collected even when the wait ended through finish, such as on an interrupt.
    runUntil([&] { return over; });
    scan.stop();
    m_foundNames = scan.devices();
    m_foundKinds = scan.kinds();
    // Said once, after the search: in the error when nothing answered, else as a note.
    const QString hint = scan.deniedSerialPorts().hint();
    if (m_foundNames.isEmpty()) {
        // An interrupt or other earlier finish keeps its own message instead of being reported as
        // no device.
        if (!m_finished)
            silenceExpiredNoDevice(windowSeconds, hint);
        return false;
    }
    if (!hint.isEmpty())
        warn(hint);
    return true;
}

bool CliSession::findDevice()
{
    // A signal that came during an earlier step (the image check) ends the run before any link.
    if (m_finished)
        return false;
    Discovery &discovery = m_core->discovery;
    // --check-only ends successfully here, before any search or link.
    if (m_settings.checkOnly) {
        finish(ExitOk);
        return false;
    }
    // --device is checked before --serial, so when both are given the TCP address is used.
    if (!m_settings.device.isEmpty()) {
        m_deviceName = m_settings.device;
        m_deviceKind = Discovery::kTcp;
        discovery.addFoundDevice(m_deviceName, m_deviceKind);
        return true;
    }
    if (!m_settings.serial.isEmpty()) {
        m_deviceName = m_settings.serial;
        m_deviceKind = Discovery::kSerial;
        discovery.addFoundDevice(m_deviceName, m_deviceKind);
        return true;
    }
    if (!searchDevices(false))
        return false;
    QStringList listed;
    for (qsizetype i = 0; i < m_foundNames.size(); ++i)
        listed << describe(m_foundNames.at(i), m_foundKinds.at(i));
    // Several answers are an error only for commands that change the mixer; others use the first
    // answer in search order.
    if (listed.size() > 1) {
        const QString several = QStringLiteral("%1 mixers answered: %2.")
                                    .arg(listed.size())
                                    .arg(listed.join(QStringLiteral(", ")));
        if (m_changesMixer) {
            finish(ExitNoDevice,
                   several + QStringLiteral(" This command changes the mixer, so name the one "
                                            "you mean with --device HOST[:PORT] or --serial PORT."));
            return false;
        }
        warn(several + QStringLiteral(" Using the first, %1; name another with --device or --serial.")
                           .arg(listed.first()));
    }
    m_deviceName = m_foundNames.first();
    m_deviceKind = m_foundKinds.first();
    discovery.addFoundDevice(m_deviceName, m_deviceKind);
    return true;
}

bool CliSession::connectDevice(bool readLists)
{
    if (!findDevice())
        return false;
    bool listsRead = false;
    int nextList = kKindDspChannel;
    PresetCommands &presets = m_core->presets;
    // Each stored list moves on to the next kind and re-arms the silence with that list's name, so
    // a timeout names the list that was late; no expect follows the last kind.
    const auto stored = connect(&presets, &PresetCommands::presetListStored, this, [&](int kind) {
        // DSP Channel, GEQ, DFX, Scene: each reply asks for the next kind.
        nextList = kind + 1;
        if (isPresetKind(nextList))
            expect(listName(nextList));
    });
    const auto read = connect(&presets, &PresetCommands::listsRead, this, [&] { listsRead = true; });

    // Must be set before the connect click so the core knows whether to start the list chain on
    // connect.
    m_core->readListsOnConnect = readLists;
    m_linkEndText.clear();
    m_connecting = true;
    expect(QStringLiteral("the connection to %1").arg(m_deviceName));
    m_core->connection.connectButtonClick();
    // No link object left means the connect was refused or failed outright.
    const bool up =
        runUntil([&] { return m_core->connection.isConnected() || !m_core->link.activeLink(); }) &&
        m_core->connection.isConnected();
    m_connecting = false;
    if (up) {
        m_connected = true;
        if (readLists) {
            m_readingLists = true;
            expect(listName(nextList));
            // A finish during list reading leaves listsRead false, and the return value below then
            // reports failure.
            runUntil([&] { return listsRead; });
            m_readingLists = false;
        }
    } else if (!m_finished) {
        const QString cause = m_linkEndText;
        finish(ExitNoDevice,
               (cause.isEmpty() ? QStringLiteral("Cannot connect to %1.").arg(m_deviceName) : cause) +
                   QStringLiteral(" Check the device and the address or port, then try again."));
    }
    // Both handlers capture locals of this method by reference, so they must be removed before it
    // returns.
    disconnect(stored);
    disconnect(read);
    m_silence.stop();
    // Success needs a session that has not ended and, when lists were asked for, all lists read.
    return !m_finished && (listsRead || !readLists);
}

} // namespace q48
