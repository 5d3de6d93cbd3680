/*
 * Collects every device that answers. Each search reply address gets its own TCP probe, the serial
 * sweep reports from its thread through queued connections, and report() keeps one entry per name.
 * start() must come before anything is heard. stop() aborts the probes, closes the search and
 * joins the sweep thread; after it, an address may be probed again.
 */
#include "DiscoveryScan.h"

#include "connection/SerialSweep.h"
#include "link/CommandCodes.h"
#include "link/DebugLog.h"
#include "link/LinkFrame.h"
#include "link/SerialPortList.h"

#include <QTcpSocket>
#include <QThread>

namespace q48 {

DiscoveryScan::DiscoveryScan(const DiscoveryEndpoints &endpoints, const DiscoveryTimings &timings,
                             QObject *parent)
    : QObject(parent), m_endpoints(endpoints), m_timings(timings), m_search(endpoints)
{
    m_searchTimer.setInterval(m_timings.searchIntervalMs);
    connect(&m_searchTimer, &QTimer::timeout, &m_search, &SearchSocket::sendSearch);
    // m_probes keeps finished probes too, so an address that answers several search rounds is
    // probed only once until stop() clears the map.
    connect(&m_search, &SearchSocket::replyFrom, this, [this](const QString &address) {
        if (!m_probes.contains(address))
            probe(address);
    });
}

DiscoveryScan::~DiscoveryScan()
{
    stop();
}

bool DiscoveryScan::start()
{
    const QStringList ports = m_endpoints.serialPorts ? *m_endpoints.serialPorts : QStringList();
    // Without an explicit list the machine's ports are swept, as the window does.
    const bool sweep = !m_endpoints.serialPorts || !ports.isEmpty();
    if (sweep && !m_sweepThread) {
        m_sweep = SerialSweep::createOnThread(this, &m_sweepThread, m_timings.portStepMs, m_timings.passGapMs,
                                              m_endpoints.serialPorts ? ports : listSerialPorts(), false);
        // Queued because the sweep lives on its own thread, so these lambdas run here, on the
        // thread that touches m_devices and m_deniedPorts.
        connect(
            m_sweep, &SerialSweep::replyReceived, this,
            [this](const QString &port) { report(port, Discovery::kSerial); }, Qt::QueuedConnection);
        connect(
            m_sweep, &SerialSweep::openDenied, this,
            [this](const QString &port, const QString &reason) { m_deniedPorts.add(port, reason); },
            Qt::QueuedConnection);
        m_sweepThread->start();
    }
    if (!m_search.open())
        return false;
    // Sent at once so the first request does not wait a full searchIntervalMs.
    m_search.sendSearch();
    m_searchTimer.start();
    return true;
}

void DiscoveryScan::stop()
{
    m_searchTimer.stop();
    m_search.close();
    for (QTcpSocket *socket : std::as_const(m_probes)) {
        socket->abort();
        socket->deleteLater();
    }
    m_probes.clear();
    SerialSweep::stopThread(m_sweepThread, m_sweep);
}

void DiscoveryScan::probe(const QString &address)
{
    auto *socket = new QTcpSocket(this);
    m_probes.insert(address, socket);
    // Connect limit, then answer limit: a silent or connection-dropping host is given up.
    auto *deadline = new QTimer(socket);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, socket, [socket, address] {
        qCInfo(lcDiscovery) << "probe of" << address << "given up:" << socket->state();
        socket->abort();
    });
    deadline->start(m_timings.probeSpacingMs);
    connect(socket, &QTcpSocket::connected, socket, [this, socket, deadline] {
        deadline->start(m_timings.probeAnswerMs);
        const QByteArray frame = LinkFrame::probe();
        socket->write(frame);
    });
    // Any bytes count as an answer; their content is not checked. The aborted socket stays in
    // m_probes, which keeps the address from being probed again.
    connect(socket, &QTcpSocket::readyRead, this, [this, socket, address, deadline] {
        deadline->stop();
        socket->abort();
        report(address, Discovery::kTcp);
    });
    connect(socket, &QTcpSocket::errorOccurred, socket,
            [socket, address](QAbstractSocket::SocketError error) {
                qCDebug(lcDiscovery) << "probe of" << address << "failed:" << error;
                socket->abort();
            });
    socket->connectToHost(address, quint16(m_endpoints.tcpPort));
}

void DiscoveryScan::report(const QString &name, int kind)
{
    // Names compare case-insensitively, so "COM3" and later "com3" give one entry. m_kinds grows
    // in step with m_devices so their indices match.
    if (m_devices.contains(name, Qt::CaseInsensitive))
        return;
    m_devices << name;
    m_kinds << kind;
    emit deviceAnswered(name, kind);
}

} // namespace q48
