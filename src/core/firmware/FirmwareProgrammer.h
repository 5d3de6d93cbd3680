#pragma once

#include "firmware/FirmwareCatalogue.h"
#include "link/Outcome.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QObject>
#include <QString>

#include <functional>

namespace q48 {

class Dispatcher;
class Exchanges;
class FrameSink;
class ImageLoader;
class ImageStore;
class LinkCore;
class UserPrompts;

// The link side of firmware programming: the pre-flight check, the frames sent to the device
// and the answers to its ready replies and packet requests. The device paces everything; this
// object only answers, and only within the image whose start frame it sent: one exchange per
// image, from the start frame to that image's own verdict. The window side of a run is
// FirmwareRun.
class FirmwareProgrammer : public QObject {
    Q_OBJECT
public:
    using DiscardInput = std::function<void()>;
    // Answers to a request repeating the last packet asked for; the device may have lost it,
    // but one that repeats itself for ever is not fed for ever.
    static constexpr int kMaxRepeats = 3;

    FirmwareProgrammer(FrameSink &sink, Exchanges &exchanges, UserPrompts &prompts, ImageLoader &loader,
                       DiscardInput discardInput = {}, QObject *parent = nullptr);
    // Sends through the link, runs its exchanges there and discards its input.
    FirmwareProgrammer(LinkCore &core, UserPrompts &prompts, ImageLoader &loader);

    // Image being programmed, 0..3; survives the firmware window.
    int dindex() const { return m_dindex; }
    void setDindex(int index) { m_dindex = index; }

    // The pre-flight check of the Program button. Waits for the image check, then returns
    // whether a run may start; when it may not, the user has been told why and nothing changed.
    bool btnTotalClick();

    // True while the link is up; otherwise tells the user that programming stopped before
    // image i, so a link lost during a run (the device dropping it while it restarts) is not
    // left as a silent stall.
    bool ensureLinkFor(int i);

    void sendPrepareFrame();
    // Begins the exchange of image i.
    void sendStartFrame(int i);
    // The packet frame, or FW_END_BYTE alone when the image has no packet n.
    void sendImagePacket(int i, int n);

    void handleFirmwareReady(const QByteArray &frame);
    void handleFirmwareRequest(const QByteArray &frame);
    // Routes 240/250 and 241/251 here.
    void registerHandlers(Dispatcher &dispatcher);

    // Drops what the device sent but the tool has not handled; used while it restarts.
    void discardInput();

    // 0 for an image that was not loaded.
    int packNum(int i) const;
    const ImageStore &store() const;
    bool isLinkConnected() const;

    // How long the pre-flight waits for an image check still running.
    void setCheckTimeout(int milliseconds) { m_checkTimeoutMs = milliseconds; }

    static QByteArray prepareFrame();
    static QByteArray startFrame(int i, int packetCount);
    // `data` holds the packet's 1024 bytes.
    static QByteArray packetFrame(int i, int n, QByteArrayView data);

signals:
    // Packet `packet` of the image in flight went out on the device's request; `extra` is
    // byte 13 of that request.
    void packetSent(int image, int packet, int extra);
    // The exchange of image `outcome.subject` ended. Done only on the device's own verdict for
    // that image after every packet of it was asked for and sent.
    void imageFinished(const q48::Outcome &outcome);

private:
    void finishImage(Outcome::Status status, const QString &message = QString());
    void ended(Outcome::Status status);
    bool inFlight(const QByteArray &frame, const char *what);

    FrameSink &m_sink;
    Exchanges &m_exchanges;
    UserPrompts &m_prompts;
    ImageLoader &m_loader;
    DiscardInput m_discardInput;
    int m_dindex = 0;
    int m_checkTimeoutMs = 30000;
    // The image in flight: -1 before its ready reply, then the last packet asked for and sent.
    int m_image = -1;
    int m_lastAsked = -1;
    int m_repeats = 0;
};

} // namespace q48
