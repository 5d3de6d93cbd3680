#pragma once

#include "connection/Endpoints.h"
#include "connection/SearchSocket.h"
#include "connection/SerialSweep.h"
#include "link/LinkKind.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QTcpSocket>
#include <QTimer>
#include <memory>

class QSerialPort;
class QThread;

namespace q48 {

class NetClient;

// Every period of the search; tests run them short.
struct DiscoveryTimings {
    int searchIntervalMs = 1000; // UDP search request
    int probeTickMs = 1000;      // IPSearchTimer
    int probeSpacingMs = 2000;   // least time between two probe opens; also the probe's connect limit
    int probeAnswerMs = 3000;    // a probe connected this long without an answer is given up
    int portStepMs = 100;        // serial sweep, per port
    int passGapMs = 3000;        // serial sweep, between passes
    int rescanMs = 3500;         // re-enumeration while there are no serial ports
};

// Finds one mixer: a UDP search whose answers are probed over TCP one at a time, and a sweep
// of the serial ports. The first device to answer wins. Everything but the sweep runs on
// the thread that owns this object.
class Discovery : public QObject {
    Q_OBJECT
public:
    static constexpr int kSerial = SerialLink;
    static constexpr int kTcp = TcpLink;

    explicit Discovery(const DiscoveryEndpoints &endpoints, const DiscoveryTimings &timings = {},
                       QObject *parent = nullptr);
    ~Discovery() override;

    // At window creation: the serial sweep and the UDP search.
    void startDiscovery();
    // At window show: the TCP probe starts ticking.
    void startProbing();
    // At close: timers, UDP socket, probe and sweep thread; returns once the thread is joined.
    void stop();

    // Restarts the search: the found device is forgotten and everything resumes.
    void refleshBtnClick();
    // What a connect does first: pause, no more probes, and both probe endpoints closed so
    // the link can take the port the sweep found.
    void pauseForLink();
    void addFoundDevice(const QString &name, int kind);
    // "Connect to...": the search pauses and only this address (on tcpPort) or serial port is
    // probed; directProbeFinished tells whether it answered, and a find is recorded as usual.
    void probeDirect(int kind, const QString &name, int tcpPort);
    bool isDirectProbeRunning() const { return m_directKind >= 0; }
    // The mixer's TCP port for the found device: the configured one, or the one "Connect to..."
    // named.
    int foundTcpPort() const { return m_foundTcpPort; }
    void setRefreshEnabled(bool on);

    // The TCP probe step.
    void IPSearchTimerTimer();
    // One datagram that reached the search socket.
    void takeSearchReply(const QByteArray &datagram, const QHostAddress &sender);
    // Bytes arrived on this swept port.
    void ComPort1RxChar(const QString &portName);

    const DiscoveryEndpoints &endpoints() const { return m_endpoints; }
    QStringList foundDeviceList() const { return m_foundDeviceList; }
    int linkKind() const { return m_linkKind; }
    bool deviceFound() const { return m_deviceFound; }
    bool searchPaused() const { return m_searchPaused; }
    QString candidateIp() const { return m_candidateIp; }
    QStringList probedIpList() const { return m_probedIpList; }
    QStringList serialPortList() const { return m_serialPortList; }
    QString ipLabel() const { return m_ipLabel; }
    bool refreshEnabled() const { return m_refreshEnabled; }
    bool isProbeTimerActive() const { return IPSearchTimer.isActive(); }
    // The local port of the search, once bound; 0 when the bind failed.
    int searchSocketPort() const { return m_search.localPort(); }
    // Why the search port could not be bound; empty while it is bound or not yet tried.
    QString searchBindError() const { return m_search.bindError(); }
    // Serial ports the sweep could not open for lack of permission, with the system's reason.
    const DeniedPorts &deniedSerialPorts() const { return m_deniedPorts; }
    bool isSweepRunning() const { return m_sweep != nullptr; }

signals:
    void ipLabelChanged(const QString &text);
    void refreshEnabledChanged(bool enabled);
    void deviceFoundChanged();
    // Once, when the search port is taken: the LAN search is off, the serial sweep goes on.
    void searchPortBusy(int port, const QString &reason);
    // The end of probeDirect; reason says why nothing answered.
    void directProbeFinished(bool answered, const QString &name, const QString &reason);

private:
    void openUdpSocket();
    void sendSearch();
    void ClientSocket2Connect();
    void ClientSocket2Read();
    void ClientSocket1Error(QAbstractSocket::SocketError error);
    void probeDeadlinePassed();
    void probeEnded();
    void directSerialReply();
    void finishDirectProbe(bool answered, const QString &reason);
    void setSearchPaused(bool paused);
    void setIpLabel(const QString &text);
    void refillSerialPortList();
    QStringList presentSerialPorts() const;
    bool sweepWanted() const;

    const DiscoveryEndpoints m_endpoints;
    const DiscoveryTimings m_timings;

    QStringList m_serialPortList;
    QStringList m_probedIpList;
    QStringList m_foundDeviceList;
    QString m_candidateIp;
    QString m_ipLabel = QStringLiteral("127.0.0.1");
    int m_linkKind = kSerial;
    bool m_deviceFound = false;
    bool m_searchPaused = false;
    bool m_refreshEnabled = true;

    SearchSocket m_search;
    QTimer m_searchTimer;
    QTimer IPSearchTimer;
    QTimer m_rescanTimer;
    QTcpSocket ClientSocket2;
    std::unique_ptr<NetClient> probeClient;
    QElapsedTimer m_lastProbeOpen;
    // Brings the next probe at the very end of the spacing, not at the tick after it.
    QTimer m_spacingTimer;
    // Connect limit, then answer limit, of the probe under way.
    QTimer m_probeDeadline;
    DeniedPorts m_deniedPorts;
    int m_foundTcpPort;
    // Link kind of the direct probe under way, -1 when none.
    int m_directKind = -1;
    QString m_directName;
    std::unique_ptr<QSerialPort> m_directPort;

    QThread *m_sweepThread = nullptr;
    SerialSweep *m_sweep = nullptr; // lives on m_sweepThread, deleted there
};

} // namespace q48
