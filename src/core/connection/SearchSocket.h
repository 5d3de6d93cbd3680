#pragma once

#include "connection/Endpoints.h"

#include <QHostAddress>
#include <QObject>
#include <QUdpSocket>

namespace q48 {

// The UDP half of the search: one socket that sends the search request and hears the answers.
// Discovery and DiscoveryScan both use it, so they agree on what counts as an answer.
class SearchSocket : public QObject {
    Q_OBJECT
public:
    explicit SearchSocket(const DiscoveryEndpoints &endpoints, QObject *parent = nullptr);

    // Binds the local port. False when it is taken or not allowed; bindError() then says why.
    bool open();
    void close();
    bool isOpen() const { return m_socket.state() == QAbstractSocket::BoundState; }
    // The local port once bound, else 0.
    int localPort() const;
    QString bindError() const { return m_bindError; }

    void sendSearch();

    // The answering address in dotted-decimal text, or empty when the datagram is no answer:
    // requests (ours and other tools') are 12 bytes, mixers answer with 13 to 100.
    static QString replyAddress(const QByteArray &datagram, const QHostAddress &sender);
    // Dotted-decimal text of an IPv4 address, also when the stack reports it IPv4-mapped.
    static QString ipv4Text(const QHostAddress &address);

signals:
    void replyFrom(const QString &address);

private:
    void readReplies();

    const DiscoveryEndpoints m_endpoints;
    QUdpSocket m_socket;
    QString m_bindError;
};

} // namespace q48
