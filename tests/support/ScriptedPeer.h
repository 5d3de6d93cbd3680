#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <cstring>
#include <functional>

namespace q48::test {

// A misbehaving mixer on loopback TCP, scripted by the test: it sends whatever the test says,
// reads what the tool sends (or stops reading) and answers through `onFrame`.
class ScriptedPeer {
public:
    // Called for each whole frame (or FW_END_BYTE) the tool sent, while reading.
    std::function<void(const QByteArray &)> onFrame;

    ScriptedPeer() { m_server.listen(QHostAddress::LocalHost, 0); }
    ~ScriptedPeer() { delete m_socket; }

    QString target() const { return QStringLiteral("127.0.0.1:%1").arg(m_server.serverPort()); }

    bool waitConnected(int milliseconds = 10000)
    {
        if (!QTest::qWaitFor([&] { return m_server.hasPendingConnections(); }, milliseconds))
            return false;
        m_socket = m_server.nextPendingConnection();
        m_socket->setParent(nullptr);
        QObject::connect(m_socket, &QTcpSocket::readyRead, [this] { take(); });
        return true;
    }

    void send(const QByteArray &bytes)
    {
        m_socket->write(bytes);
        m_socket->flush();
    }

    // From now on nothing more is taken from the socket; the tool's writes pile up.
    void stopReading()
    {
        m_reading = false;
        m_socket->setReadBufferSize(1);
        // A small window, so the tool's side fills up after a few frames, not megabytes.
        m_socket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096);
    }
    bool isReading() const { return m_reading; }
    qint64 bytesToWrite() const { return m_socket ? m_socket->bytesToWrite() : 0; }

    // Frames the tool sent so far.
    const QList<QByteArray> &frames() const { return m_frames; }
    QList<QByteArray> framesWithCommand(int command) const
    {
        QList<QByteArray> found;
        for (const QByteArray &f : m_frames)
            if (f.size() > 8 && quint8(f.at(8)) == command)
                found << f;
        return found;
    }
    void clearFrames() { m_frames.clear(); }

    // A frame as the mixer sends it: envelope, command, sub-code, payload, end mark; `size`
    // pads the payload with `fill` to that total (byte 3 holds its low byte).
    static QByteArray frame(int command, int subCode, const QByteArray &payload = {}, int size = 0,
                            char fill = 0)
    {
        const int total = size > 0 ? size : int(payload.size()) + 11;
        QByteArray f(total, fill);
        const char head[] = {0x01, 0x20, 0x03, char(total & 0xFF), 0x00,
                             0x01, 0x00, 0x01, char(command),      char(subCode)};
        std::memcpy(f.data(), head, sizeof head);
        std::memcpy(f.data() + 10, payload.constData(), size_t(qMin<qsizetype>(payload.size(), total - 11)));
        f[total - 1] = 0x40;
        return f;
    }

private:
    // Splits what arrived at the tool's frame boundaries: byte 3 for short frames, the known
    // long sizes of the tool's own frames otherwise.
    void take()
    {
        if (!m_reading)
            return;
        m_pending += m_socket->readAll();
        while (!m_pending.isEmpty()) {
            if (quint8(m_pending.at(0)) == 0x04) {
                deliver(m_pending.left(1));
                continue;
            }
            if (m_pending.size() < 11)
                return;
            const int command = quint8(m_pending.at(8));
            int size = quint8(m_pending.at(3));
            if (command == 0xF1 || command == 0xFB)
                size = 1040;
            else if (command == 0x31 || command == 0x23)
                size = sizeOfLong(m_pending);
            if (m_pending.size() < size)
                return;
            deliver(m_pending.left(size));
        }
    }
    static int sizeOfLong(const QByteArray &pending)
    {
        // Import packets and preset writes: the stored frame's length, found by its end mark
        // at one of the known sizes.
        for (int size : {4012, 3276, 2796, 2300, 3939, 3938, 69, 44, 25})
            if (pending.size() >= size && pending.at(size - 1) == 0x40 &&
                (size & 0xFF) == quint8(pending.at(3)))
                return size;
        return int(pending.size()) + 1;
    }
    void deliver(const QByteArray &f)
    {
        m_pending.remove(0, f.size());
        m_frames << f;
        if (onFrame)
            onFrame(f);
    }

    QTcpServer m_server;
    QTcpSocket *m_socket = nullptr;
    QByteArray m_pending;
    QList<QByteArray> m_frames;
    bool m_reading = true;
};

} // namespace q48::test
