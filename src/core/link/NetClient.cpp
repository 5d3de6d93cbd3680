#include "NetClient.h"

#include "DebugLog.h"

#include <QTcpSocket>

#include <algorithm>
#include <limits>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <cerrno>
#include <sys/socket.h>
#endif

namespace q48 {

namespace {

// Hands `count` bytes to the kernel without waiting: how many it took, 0 when it took none for
// now, -1 on an error the socket itself will report.
qint64 sendNow(qintptr descriptor, const char *data, qint32 count)
{
#ifdef _WIN32
    const int sent = ::send(SOCKET(descriptor), data, count, 0);
    if (sent == SOCKET_ERROR)
        return WSAGetLastError() == WSAEWOULDBLOCK ? 0 : -1;
    return sent;
#else
#ifdef MSG_NOSIGNAL
    const int flags = MSG_NOSIGNAL;
#else
    const int flags = 0;
#endif
    const ssize_t sent = ::send(int(descriptor), data, size_t(count), flags);
    if (sent < 0)
        return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? 0 : -1;
    return qint64(sent);
#endif
}

} // namespace

bool NetClient::setTarget(const QString &text)
{
    if (m_socket->state() != QAbstractSocket::UnconnectedState)
        return false;
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    if (colon <= 0)
        return false;
    bool ok = false;
    const uint port = text.mid(colon + 1).toUInt(&ok, 10);
    if (!ok || port > 0xFFFF)
        return false;
    m_host = text.left(colon);
    m_port = quint16(port);
    return true;
}

QString NetClient::target() const
{
    return m_host + QLatin1Char(':') + QString::number(m_port);
}

void NetClient::open()
{
    m_writeError.clear();
    // A socket still closing from an earlier link would refuse the new connect.
    if (m_socket->state() != QAbstractSocket::UnconnectedState)
        m_socket->abort();
    m_socket->connectToHost(m_host, m_port, QIODevice::ReadWrite);
}

void NetClient::close()
{
    if (m_socket->state() == QAbstractSocket::UnconnectedState)
        return;
    m_socket->disconnectFromHost();
    // Still connecting: nothing to flush, so stop the attempt outright.
    if (m_socket->state() != QAbstractSocket::UnconnectedState &&
        m_socket->state() != QAbstractSocket::ClosingState)
        m_socket->abort();
}

qint32 NetClient::write(const char *data, qint32 count)
{
    if (!isConnected())
        return -1;
    // Nothing queued: straight to the kernel in one system call, without arming and disarming
    // the socket's write notifier for every frame. What the kernel does not take goes into the
    // socket's buffer behind it, so the order holds; reads stay buffered by the socket.
    qint64 direct = 0;
    if (m_socket->bytesToWrite() == 0 && m_socket->socketDescriptor() != -1)
        direct = std::max<qint64>(0, sendNow(m_socket->socketDescriptor(), data, count));
    if (direct == count)
        return count;
    const qint64 queued = m_socket->write(data + direct, count - direct);
    const qint64 written = queued < 0 ? queued : direct + queued;
    if (written < 0) {
        m_writeError = m_socket->errorString();
        qCWarning(lcLink).noquote() << "socket write failed:" << m_writeError;
        return -1;
    }
    // What the kernel did not take at once is queued in the socket; out with it now.
    if (m_socket->bytesToWrite() > 0)
        m_socket->flush();
    return static_cast<qint32>(written);
}

qint32 NetClient::read(char *data, qint32 count)
{
    if (!m_socket->isOpen())
        return -1;
    return static_cast<qint32>(m_socket->read(data, count));
}

bool NetClient::isConnected() const
{
    return m_socket->state() == QAbstractSocket::ConnectedState;
}

qint32 NetClient::available() const
{
    return static_cast<qint32>(
        std::min<qint64>(m_socket->bytesAvailable(), std::numeric_limits<qint32>::max()));
}

QString NetClient::errorString() const
{
    if (!m_writeError.isEmpty())
        return m_writeError;
    if (m_socket->error() == QAbstractSocket::UnknownSocketError)
        return {};
    return m_socket->errorString();
}

} // namespace q48
