#include "Discovery.h"

#include "connection/SerialSweep.h"
#include "link/ComClient.h"
#include "link/DebugLog.h"
#include "link/LinkFrame.h"
#include "link/NetClient.h"
#include "link/SerialPortList.h"

#include <QSemaphore>
#include <QSerialPort>
#include <QThread>
#include <memory>

namespace q48 {

namespace {

constexpr int kSweepCloseWaitMs = 100;

bool containsText(const QStringList &list, const QString &text)
{
    return list.contains(text, Qt::CaseInsensitive);
}

void sendProbe(Client &endpoint)
{
    if (!endpoint.isConnected())
        return;
    const QByteArray frame = LinkFrame::probe();
    endpoint.write(frame.constData(), qint32(frame.size()));
}

} // namespace

Discovery::Discovery(const DiscoveryEndpoints &endpoints, const DiscoveryTimings &timings, QObject *parent)
    : QObject(parent), m_endpoints(endpoints), m_timings(timings), m_search(endpoints),
      m_foundTcpPort(endpoints.tcpPort)
{
    m_searchTimer.setInterval(m_timings.searchIntervalMs);
    connect(&m_searchTimer, &QTimer::timeout, this, &Discovery::sendSearch);
    connect(&m_search, &SearchSocket::replyFrom, this, [this](const QString &address) {
        if (!m_searchPaused && !containsText(m_probedIpList, address))
            m_candidateIp = address;
    });

    m_spacingTimer.setSingleShot(true);
    connect(&m_spacingTimer, &QTimer::timeout, this, [this] {
        if (IPSearchTimer.isActive())
            IPSearchTimerTimer();
    });
    m_probeDeadline.setSingleShot(true);
    connect(&m_probeDeadline, &QTimer::timeout, this, &Discovery::probeDeadlinePassed);

    IPSearchTimer.setInterval(m_timings.probeTickMs);
    connect(&IPSearchTimer, &QTimer::timeout, this, &Discovery::IPSearchTimerTimer);

    m_rescanTimer.setInterval(m_timings.rescanMs);
    connect(&m_rescanTimer, &QTimer::timeout, this, &Discovery::refillSerialPortList);

    probeClient = std::make_unique<NetClient>(&ClientSocket2);
    connect(&ClientSocket2, &QTcpSocket::connected, this, &Discovery::ClientSocket2Connect);
    connect(&ClientSocket2, &QTcpSocket::readyRead, this, &Discovery::ClientSocket2Read);
    connect(&ClientSocket2, &QTcpSocket::errorOccurred, this, &Discovery::ClientSocket1Error);
}

Discovery::~Discovery()
{
    stop();
}

bool Discovery::sweepWanted() const
{
    return !m_endpoints.serialPorts || !m_endpoints.serialPorts->isEmpty();
}

QStringList Discovery::presentSerialPorts() const
{
    return m_endpoints.serialPorts ? *m_endpoints.serialPorts : listSerialPorts();
}

void Discovery::startDiscovery()
{
    m_deviceFound = false;
    if (sweepWanted() && !m_sweepThread) {
        m_serialPortList = presentSerialPorts();
        m_sweep = SerialSweep::createOnThread(this, &m_sweepThread, m_timings.portStepMs, m_timings.passGapMs,
                                              m_serialPortList, m_searchPaused);
        connect(m_sweep, &SerialSweep::replyReceived, this, &Discovery::ComPort1RxChar, Qt::QueuedConnection);
        connect(
            m_sweep, &SerialSweep::openDenied, this,
            [this](const QString &port, const QString &reason) { m_deniedPorts.add(port, reason); },
            Qt::QueuedConnection);
        m_sweepThread->start();
        if (m_serialPortList.isEmpty())
            m_rescanTimer.start();
    }
    openUdpSocket();
}

void Discovery::startProbing()
{
    m_linkKind = kSerial;
    IPSearchTimer.start();
    setRefreshEnabled(true);
}

void Discovery::stop()
{
    IPSearchTimer.stop();
    m_searchTimer.stop();
    m_rescanTimer.stop();
    m_spacingTimer.stop();
    m_probeDeadline.stop();
    m_search.close();
    ClientSocket2.abort();
    SerialSweep::stopThread(m_sweepThread, m_sweep);
}

void Discovery::openUdpSocket()
{
    if (m_search.isOpen())
        return;
    if (!m_search.open()) {
        // Said once: the search stays off until the program starts again.
        emit searchPortBusy(m_endpoints.udpPort, m_search.bindError());
        return;
    }
    sendSearch();
    m_searchTimer.start();
}

void Discovery::sendSearch()
{
    if (!m_searchPaused)
        m_search.sendSearch();
}

void Discovery::takeSearchReply(const QByteArray &datagram, const QHostAddress &sender)
{
    const QString address = SearchSocket::replyAddress(datagram, sender);
    if (m_searchPaused || address.isEmpty() || containsText(m_probedIpList, address))
        return;
    m_candidateIp = address;
}

void Discovery::IPSearchTimerTimer()
{
    if (m_linkKind == kTcp)
        return;
    // One probe at a time: one still connecting, or connected and waiting for its answer,
    // holds the rest back until it answers, fails or passes its deadline.
    if (ClientSocket2.state() != QAbstractSocket::UnconnectedState)
        return;
    // Spacing without blocking: the tick returns and the spacing timer opens the next probe
    // the moment the spacing is over (the 1 s tick alone would round it up to 3 s).
    if (m_lastProbeOpen.isValid() && !m_lastProbeOpen.hasExpired(m_timings.probeSpacingMs)) {
        if (!m_spacingTimer.isActive())
            m_spacingTimer.start(int(qMax<qint64>(1, m_timings.probeSpacingMs - m_lastProbeOpen.elapsed())));
        return;
    }
    const QString candidate = m_candidateIp.trimmed();
    if (candidate.size() < 2 || containsText(m_probedIpList, m_candidateIp))
        return;
    m_probedIpList.append(m_candidateIp);
    if (!probeClient->setTarget(candidate + QLatin1Char(':') + QString::number(m_endpoints.tcpPort)))
        return;
    m_lastProbeOpen.start();
    // A host that drops connection attempts would otherwise hold the probe for minutes.
    m_probeDeadline.start(m_timings.probeSpacingMs);
    probeClient->open();
}

void Discovery::ClientSocket2Connect()
{
    // Progress: the answer gets its own time from here.
    m_probeDeadline.start(m_timings.probeAnswerMs);
    sendProbe(*probeClient);
}

void Discovery::probeDeadlinePassed()
{
    if (m_directKind == kSerial) {
        finishDirectProbe(false, QStringLiteral("no answer to the probe"));
        return;
    }
    if (ClientSocket2.state() == QAbstractSocket::UnconnectedState)
        return;
    const bool connected = ClientSocket2.state() == QAbstractSocket::ConnectedState;
    qCInfo(lcDiscovery).noquote() << QStringLiteral("probe of %1 given up: %2")
                                         .arg(probeClient->target(), connected
                                                                         ? QStringLiteral("no answer")
                                                                         : QStringLiteral("no connection"));
    // The address stays probed; the next candidate gets its turn.
    ClientSocket2.abort();
    probeEnded();
    if (m_directKind == kTcp)
        finishDirectProbe(
            false, connected ? QStringLiteral("no answer to the probe")
                             : QStringLiteral("no connection within %1 ms").arg(m_timings.probeSpacingMs));
}

// The probe socket is free again: the next candidate need not wait for the next tick.
void Discovery::probeEnded()
{
    m_probeDeadline.stop();
    if (IPSearchTimer.isActive() && !m_deviceFound)
        m_spacingTimer.start(0);
}

void Discovery::ClientSocket2Read()
{
    if (m_deviceFound || ClientSocket2.bytesAvailable() == 0)
        return;
    const QString address = SearchSocket::ipv4Text(ClientSocket2.peerAddress());
    IPSearchTimer.stop();
    m_probeDeadline.stop();
    m_spacingTimer.stop();
    m_deviceFound = true;
    setSearchPaused(true);
    m_foundDeviceList.clear();
    if (m_directKind != kTcp)
        m_foundTcpPort = m_endpoints.tcpPort;
    addFoundDevice(address, kTcp);
    probeClient->close();
    ClientSocket2.abort();
    emit deviceFoundChanged();
    if (m_directKind == kTcp)
        finishDirectProbe(true, QString());
}

void Discovery::ClientSocket1Error(QAbstractSocket::SocketError error)
{
    // A refused or failed probe: the address stays probed, so it is not tried again.
    qCDebug(lcDiscovery) << "probe of" << ClientSocket2.peerName() << "failed:" << error;
    const QString reason = ClientSocket2.errorString();
    ClientSocket2.abort();
    probeEnded();
    if (m_directKind == kTcp)
        finishDirectProbe(false, reason);
}

void Discovery::ComPort1RxChar(const QString &portName)
{
    if (m_deviceFound)
        return;
    m_foundDeviceList.clear();
    addFoundDevice(portName, kSerial);
    setSearchPaused(true);
    setRefreshEnabled(true);
    m_deviceFound = true;
    emit deviceFoundChanged();
}

void Discovery::addFoundDevice(const QString &name, int kind)
{
    if (containsText(m_foundDeviceList, name))
        return;
    m_linkKind = kind;
    // Every find empties the list first; keep it at one entry whatever the caller does.
    m_foundDeviceList = QStringList{name};
    setIpLabel(name);
}

void Discovery::refleshBtnClick()
{
    if (m_directKind >= 0)
        finishDirectProbe(false, QStringLiteral("search restarted"));
    m_foundTcpPort = m_endpoints.tcpPort;
    m_deviceFound = false;
    ClientSocket2.abort();
    m_probeDeadline.stop();
    // Back to 0, or a restart after a TCP find would never probe the LAN again.
    m_linkKind = kSerial;
    IPSearchTimer.start();
    setSearchPaused(false);
    m_foundDeviceList.clear();
    m_probedIpList.clear();
    m_serialPortList.clear();
    setIpLabel(QString());
    if (sweepWanted())
        refillSerialPortList();
    emit deviceFoundChanged();
}

void Discovery::pauseForLink()
{
    setSearchPaused(true);
    if (m_sweep) {
        // The link may want the very port the sweep holds, so wait for it to be closed; but
        // only briefly: a sweep still busy opening another port has already let go of the
        // one it found, and the window must not hang on a slow driver.
        SerialSweep *sweep = m_sweep;
        auto closed = std::make_shared<QSemaphore>();
        QMetaObject::invokeMethod(
            sweep,
            [sweep, closed] {
                sweep->closePort();
                closed->release();
            },
            Qt::QueuedConnection);
        if (!closed->tryAcquire(1, kSweepCloseWaitMs))
            qCDebug(lcDiscovery) << "sweep still busy; its port is closed once it is done";
    }
    if (probeClient->isConnected())
        probeClient->close();
    ClientSocket2.abort();
    m_probeDeadline.stop();
    m_spacingTimer.stop();
    IPSearchTimer.stop();
}

void Discovery::setRefreshEnabled(bool on)
{
    if (m_refreshEnabled == on)
        return;
    m_refreshEnabled = on;
    emit refreshEnabledChanged(on);
}

void Discovery::setSearchPaused(bool paused)
{
    m_searchPaused = paused;
    if (m_sweep)
        m_sweep->setPaused(paused);
}

void Discovery::setIpLabel(const QString &text)
{
    m_ipLabel = text;
    emit ipLabelChanged(text);
}

void Discovery::refillSerialPortList()
{
    m_serialPortList = presentSerialPorts();
    if (m_sweep)
        m_sweep->setPorts(m_serialPortList);
    // Adapters get plugged in later; look again until one is there.
    if (m_serialPortList.isEmpty() && m_sweep && !m_endpoints.serialPorts)
        m_rescanTimer.start();
    else
        m_rescanTimer.stop();
}

void Discovery::probeDirect(int kind, const QString &name, int tcpPort)
{
    if (m_directKind >= 0)
        finishDirectProbe(false, QStringLiteral("replaced by another target"));
    // Nothing of the search may answer for this target or hold its port.
    pauseForLink();
    m_deviceFound = false;
    m_foundDeviceList.clear();
    setIpLabel(QString());
    m_directKind = kind;
    m_directName = name;
    m_probeDeadline.start(m_timings.probeSpacingMs);
    if (kind == kTcp) {
        m_foundTcpPort = tcpPort;
        if (!probeClient->setTarget(name + QLatin1Char(':') + QString::number(tcpPort))) {
            finishDirectProbe(false, QStringLiteral("not an address"));
            return;
        }
        probeClient->open();
        return;
    }
    // The port is opened here, not on the sweep's thread: the link opens it here as well.
    m_directPort = std::make_unique<QSerialPort>();
    applyPortSettings(*m_directPort);
    connect(m_directPort.get(), &QSerialPort::readyRead, this, &Discovery::directSerialReply);
    ComClient client(m_directPort.get());
    if (!client.setTarget(name)) {
        finishDirectProbe(false, QStringLiteral("no port name"));
        return;
    }
    client.open();
    if (!client.isConnected()) {
        finishDirectProbe(false, client.errorString());
        return;
    }
    m_probeDeadline.start(m_timings.probeAnswerMs);
    const QByteArray frame = LinkFrame::probe();
    client.write(frame.constData(), qint32(frame.size()));
}

void Discovery::directSerialReply()
{
    if (m_directKind != kSerial || !m_directPort || m_directPort->readAll().isEmpty())
        return;
    m_foundDeviceList.clear();
    addFoundDevice(m_directName, kSerial);
    setSearchPaused(true);
    m_deviceFound = true;
    emit deviceFoundChanged();
    finishDirectProbe(true, QString());
}

void Discovery::finishDirectProbe(bool answered, const QString &reason)
{
    if (m_directKind < 0)
        return;
    const QString name = m_directName;
    m_directKind = -1;
    m_directName.clear();
    m_probeDeadline.stop();
    if (m_directPort) {
        // Closed before the link opens the same port; deleted later, as this may run in its signal.
        m_directPort->disconnect(this);
        m_directPort->close();
        m_directPort.release()->deleteLater();
    }
    if (!answered)
        qCInfo(lcDiscovery).noquote() << QStringLiteral("%1 did not answer the probe: %2").arg(name, reason);
    emit directProbeFinished(answered, name, reason);
}

} // namespace q48
