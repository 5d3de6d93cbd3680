#pragma once

#include "Client.h"
#include "Dispatcher.h"
#include "Exchanges.h"
#include "FrameAssembler.h"
#include "FrameSink.h"
#include "LinkKind.h"
#include "ResponseWatchdog.h"
#include "WindowRegistry.h"

#include <QObject>
#include <QSerialPort>
#include <QTcpSocket>

#include <memory>

namespace q48 {

class UserPrompts;

// The one link to the mixer: the serial port and TCP socket it may run on, the endpoint in
// use (activeLink), and the receive path from those into the assembler and the dispatcher.
// Every frame the tool sends goes through sendFrame.
class LinkCore : public QObject, public FrameSink {
    Q_OBJECT
public:
    using enum q48::LinkKind;
    // Bytes taken from the port or socket per read.
    static constexpr qint64 kReadChunk = 8192;
    // Unsent bytes the link may hold. A device that keeps asking without reading fills it, and
    // the exchange in flight ends as stalled instead of the queue growing without end.
    static constexpr qint64 kMaxUnsentBytes = 64 * 1024;

    explicit LinkCore(UserPrompts &prompts, QObject *parent = nullptr);
    ~LinkCore() override;

    // Makes activeLink for the target (serial: port name; TCP: "host:port") and opens it.
    // False, and nothing done, while a link exists or for a target it cannot use. A failed
    // open is reported by linkFailed; the link object stays until releaseLink.
    bool openLink(int linkKind, const QString &target);
    // Closes activeLink if connected and deletes it. A TCP connect still under way is abandoned.
    void releaseLink();
    Client *activeLink() const { return m_activeLink.get(); }

    bool isLinkConnected() const override;
    // Refused, and the exchange in flight ended as stalled, when the frame would take the
    // unsent bytes beyond kMaxUnsentBytes.
    bool sendFrame(const QByteArray &frame) override;
    qint64 unsentBytes() const;
    // A TCP connect is under way.
    bool isConnecting() const;
    // The TCP socket holds no connection and no attempt at one.
    bool isSocketIdle() const { return ClientSocket1.state() == QAbstractSocket::UnconnectedState; }
    // The port of the TCP peer; 0 without one.
    quint16 tcpPeerPort() const { return ClientSocket1.peerPort(); }
    // The last error of the serial port, for explaining a failed open.
    QSerialPort::SerialPortError serialError() const { return m_port.error(); }
    // Closes the serial port when it is open without being the active link's.
    void closeSerialPort();
    // Hands what was sent over to the socket or port now.
    void flush();

    // Drops the frame in progress and everything received but not yet assembled, including
    // what waits in the serial driver and the socket; for the device's restart.
    void discardInput();
    void setUtype(int utype) { m_assembler.setUtype(utype); }

    // Pause after each serial write for links opened from now on.
    void setSerialWritePause(int milliseconds) { m_serialWritePauseMs = milliseconds; }

    FrameAssembler &assembler() { return m_assembler; }
    Dispatcher &dispatcher() { return m_dispatcher; }
    WindowRegistry &windows() { return m_windows; }
    Notifier &notifier() { return m_notifier; }
    ResponseWatchdog &watchdog() { return m_watchdog; }
    Exchanges &exchanges() { return m_exchanges; }

    // Receive and state handlers of the port and the socket.
    void m_portRxChar();
    void m_portAfterOpen();
    void m_portBeforeClose();
    void m_portError(QSerialPort::SerialPortError error);
    void ClientSocket1Read();
    void ClientSocket1Connect();
    void ClientSocket1Disconnect();
    void ClientSocket1Error(QAbstractSocket::SocketError error);

signals:
    void linkUp();
    void linkDown();
    void linkFailed(const QString &reason);
    // Bytes came in from the device (not necessarily a whole frame).
    void bytesArrived();

private:
    void readAll(QIODevice &device);

    QSerialPort m_port;
    QTcpSocket ClientSocket1;
    // Declared after the port and socket it points into, so it goes first.
    std::unique_ptr<Client> m_activeLink;
    FrameAssembler m_assembler;
    Dispatcher m_dispatcher;
    WindowRegistry m_windows;
    Notifier m_notifier{m_windows};
    ResponseWatchdog m_watchdog;
    Exchanges m_exchanges;
    int m_serialWritePauseMs;
    bool m_stallPending = false;
};

} // namespace q48
