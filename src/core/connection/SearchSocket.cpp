/*
 * Binds one UDP socket, sends the search request to the configured address and port, and turns
 * each incoming datagram of a reply's size into the sender's dotted IPv4 text, emitted as
 * replyFrom. open() must succeed first; until then sendSearch does nothing and localPort is 0.
 */
#include "SearchSocket.h"

#include "link/CommandCodes.h"
#include "link/DebugLog.h"

#include <QNetworkDatagram>

namespace q48 {

namespace {
// Taken from the request array itself, so the reply size check follows the request's length.
constexpr int kSearchRequestSize = int(sizeof(kSearchDatagram));
constexpr int kLargestReply = 100;
} // namespace

SearchSocket::SearchSocket(const DiscoveryEndpoints &endpoints, QObject *parent)
    : QObject(parent), m_endpoints(endpoints)
{
    connect(&m_socket, &QUdpSocket::readyRead, this, &SearchSocket::readReplies);
}

bool SearchSocket::open()
{
    if (isOpen())
        return true;
    // Not shared: a second copy of the program must not split the replies with this one.
    if (!m_socket.bind(QHostAddress::AnyIPv4, quint16(m_endpoints.udpPort), QUdpSocket::DontShareAddress)) {
        m_bindError = m_socket.errorString();
        // Logged, not warned: the front ends tell the user, once, in their own words.
        qCInfo(lcDiscovery).noquote()
            << QStringLiteral("cannot bind UDP port %1 (%2): no search on the LAN")
                   .arg(m_endpoints.udpPort)
                   .arg(m_bindError);
        // Closing after a failed bind keeps isOpen() false and localPort() at 0.
        m_socket.close();
        return false;
    }
    m_bindError.clear();
    return true;
}

void SearchSocket::close()
{
    m_socket.close();
}

int SearchSocket::localPort() const
{
    return isOpen() ? m_socket.localPort() : 0;
}

void SearchSocket::sendSearch()
{
    if (!isOpen())
        return;
    const QByteArray request(reinterpret_cast<const char *>(kSearchDatagram), kSearchRequestSize);
    if (m_socket.writeDatagram(request, QHostAddress(m_endpoints.searchAddress),
                               quint16(m_endpoints.searchPort)) < 0)
        qCDebug(lcDiscovery) << "search request not sent:" << m_socket.errorString();
}

void SearchSocket::readReplies()
{
    while (m_socket.hasPendingDatagrams()) {
        // Reading one byte past the largest reply means an oversized datagram, say 150 bytes,
        // arrives as 101 and is rejected instead of being truncated into the accepted range.
        const QNetworkDatagram datagram = m_socket.receiveDatagram(kLargestReply + 1);
        const QString address = replyAddress(datagram.data(), datagram.senderAddress());
        if (!address.isEmpty())
            emit replyFrom(address);
    }
}

QString SearchSocket::replyAddress(const QByteArray &datagram, const QHostAddress &sender)
{
    // A datagram no longer than the request, such as our own broadcast heard back, is not an
    // answer.
    if (datagram.size() <= kSearchRequestSize || datagram.size() > kLargestReply)
        return {};
    return ipv4Text(sender).trimmed();
}

QString SearchSocket::ipv4Text(const QHostAddress &address)
{
    bool ok = false;
    const quint32 value = address.toIPv4Address(&ok);
    // A sender that is not IPv4 gives empty text, so readReplies emits nothing for it.
    return ok ? QHostAddress(value).toString() : QString();
}

} // namespace q48
