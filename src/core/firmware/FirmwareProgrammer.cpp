/*
 * Drives the link side of programming, one firmware image at a time. btnTotalClick checks that
 * every image is loaded and the link is up. sendStartFrame opens an exchange and sends the image's
 * packet count, and from then on the device paces the transfer. Its ready reply goes to
 * handleFirmwareReady, which sends packet 0. Its packet requests and verdicts go to
 * handleFirmwareRequest, which sends the next packet, resends a repeated one a limited number of
 * times, or ends the image. m_image, m_lastAsked and m_repeats hold the state of the image in
 * flight. finishImage clears that state and emits imageFinished, whether the end came from the
 * device's verdict or from the exchange's own end callback through ended.
 */
#include "FirmwareProgrammer.h"

#include "UserPrompts.h"
#include "firmware/ImageLoader.h"
#include "firmware/ImageStore.h"
#include "link/CommandCodes.h"
#include "link/DebugLog.h"
#include "link/Dispatcher.h"
#include "link/Exchanges.h"
#include "link/FrameSink.h"
#include "link/LinkCore.h"
#include "link/LinkFrame.h"
#include "link/WindowRegistry.h"

#include <algorithm>
#include <cstring>

namespace q48 {

namespace {

// Bounds check used before any image index reaches packNum, imageBuf or firmwareIds, so those
// arrays are only read in range.
bool validImage(int i)
{
    return i >= 0 && i < kImageCount;
}

int byteAt(const QByteArray &frame, int index)
{
    return LinkFrame::byteAt(frame, index);
}

} // namespace

// The discard callback may be left empty; discardInput then does nothing.
FirmwareProgrammer::FirmwareProgrammer(FrameSink &sink, Exchanges &exchanges, UserPrompts &prompts,
                                       ImageLoader &loader, DiscardInput discardInput, QObject *parent)
    : QObject(parent), m_sink(sink), m_exchanges(exchanges), m_prompts(prompts), m_loader(loader),
      m_discardInput(std::move(discardInput))
{
}

// The lambda captures the core by reference, so the core must outlive this object.
FirmwareProgrammer::FirmwareProgrammer(LinkCore &core, UserPrompts &prompts, ImageLoader &loader)
    : FirmwareProgrammer(core, core.exchanges(), prompts, loader, [&core] { core.discardInput(); })
{
}

const ImageStore &FirmwareProgrammer::store() const
{
    return m_loader.store();
}

int FirmwareProgrammer::packNum(int i) const
{
    // An index out of range gives 0 instead of reading the array, so ended can still build a total
    // when m_image is already -1.
    return validImage(i) ? store().packNum[i] : 0;
}

bool FirmwareProgrammer::isLinkConnected() const
{
    return m_sink.isLinkConnected();
}

void FirmwareProgrammer::discardInput()
{
    if (m_discardInput)
        m_discardInput();
}

bool FirmwareProgrammer::btnTotalClick()
{
    // The buffers are filled by the check thread; a run must not start on a half-read set.
    if (!m_loader.isCheckDone())
        m_loader.waitForCheck(m_checkTimeoutMs);

    // A run programs all four images, so every one of them must be there: an image that was
    // not loaded would go out with no packets and leave the device without that firmware. The
    // check stops at the first file it cannot use, so that is the one to name.
    const ImageStore &images = store();
    // The first false gives the lowest-numbered missing image; with imageLoaded {true, true,
    // false, false}, missing is 2.
    const auto notLoaded = std::find(images.imageLoaded.begin(), images.imageLoaded.end(), false);
    if (notLoaded != images.imageLoaded.end()) {
        const int missing = int(notLoaded - images.imageLoaded.begin());
        // The check's failure text is logged only when it set one.
        if (!images.failure.isEmpty())
            qCWarning(lcFirmware).noquote() << images.failure;
        m_prompts.message(QStringLiteral("Please check the firware of ") +
                          QLatin1String(firmwareIds[missing]) +
                          QStringLiteral(",We found the file has lost!"));
        return false;
    }
    // The link is checked after the images, so a missing file is named even when no device is
    // connected.
    if (!m_sink.isLinkConnected()) {
        m_prompts.message(QStringLiteral("Please connect the Remote Device first~!"));
        return false;
    }
    return true;
}

bool FirmwareProgrammer::ensureLinkFor(int i)
{
    if (m_sink.isLinkConnected())
        return true;
    // An index out of range is shown as its number, so 7 appears as "7".
    const QString image = validImage(i) ? QLatin1String(firmwareIds[i]) : QString::number(i);
    m_prompts.message(QStringLiteral("The connection to the device was lost, so programming stopped before "
                                     "the firmware %1. Connect again and press Program to start over.")
                          .arg(image));
    return false;
}

QByteArray FirmwareProgrammer::prepareFrame()
{
    return LinkFrame::build(CMD_FW_PREPARE, 0x00);
}

QByteArray FirmwareProgrammer::startFrame(int i, int packetCount)
{
    // The packet count goes big-endian in two bytes: 1500 is 0x05DC, giving 0x05 then 0xDC, so the
    // count must fit in 16 bits.
    const char payload[] = {char((packetCount >> 8) & 0xFF), char(packetCount & 0xFF), 0x01, 0x01};
    // Image 0 has its own begin command; the sub-code carries the image index for every image.
    return LinkFrame::build(i == 0 ? CMD_FW_BEGIN_MAIN : CMD_FW_BEGIN, std::uint8_t(i),
                            QByteArray(payload, sizeof payload));
}

QByteArray FirmwareProgrammer::packetFrame(int i, int n, QByteArrayView data)
{
    // Built in place in one buffer: this runs once per device request, so its cost is paid a
    // thousand times per image.
    QByteArray frame(kFirmwarePacketFrameSize, Qt::Uninitialized);
    // Every byte of the frame is written below, which Qt::Uninitialized requires, since it leaves
    // the buffer's contents unspecified.
    char *f = frame.data();
    f[0] = char(kSignature[0]);
    f[1] = char(kSignature[1]);
    f[2] = char(kSignature[2]);
    f[kOffsetLength] = char(kFirmwarePacketFrameSize & 0xFF);
    f[kOffsetMarker] = 0x00;
    f[kOffsetMarker + 1] = 0x01;
    // The device number is split in decimal pairs: a device number of 4812 would give the bytes 48
    // and 12.
    f[kOffsetDeviceNumber] = char(kDeviceNumber / 100);
    f[kOffsetDeviceNumber + 1] = char(kDeviceNumber % 100);
    f[kOffsetCommand] = char(i == 0 ? CMD_FW_DATA_MAIN : CMD_FW_DATA);
    f[kOffsetSubCode] = char(i);
    // The packet index is big-endian: packet 300 gives 0x01 then 0x2C, the same bytes
    // handleFirmwareRequest reads back.
    f[kOffsetPayload] = char((n >> 8) & 0xFF);
    f[kOffsetPayload + 1] = char(n & 0xFF);
    // Data longer than a packet is cut off, and the rest of a shorter one is filled with 0xFF; an
    // empty view yields a packet that is all 0xFF.
    const qsizetype used = std::min<qsizetype>(data.size(), kFirmwarePacketData);
    std::memcpy(f + kOffsetPayload + 2, data.constData(), size_t(used));
    std::memset(f + kOffsetPayload + 2 + used, 0xFF, size_t(kFirmwarePacketData - used));
    std::memset(f + kOffsetPayload + 2 + kFirmwarePacketData, 0x00, 3);
    f[kFirmwarePacketFrameSize - 1] = char(kEndMark);
    return frame;
}

void FirmwareProgrammer::sendPrepareFrame()
{
    m_sink.sendFrame(prepareFrame());
}

void FirmwareProgrammer::sendStartFrame(int i)
{
    // An invalid index sends nothing and starts no exchange.
    if (!validImage(i))
        return;
    const QByteArray frame = startFrame(i, packNum(i));
    if (m_sink.isLinkConnected())
        debugLog(sendDataLine(i, frame), lcFirmware());
    // This state is set before the exchange begins, so a reply handled afterwards finds
    // m_lastAsked at -1, meaning it still waits for the ready reply.
    m_image = i;
    m_lastAsked = -1;
    m_repeats = 0;
    // Exchanges calls this back with a status when it ends the exchange itself; ended turns that
    // into the image's outcome.
    m_exchanges.begin(ExchangeKind::FirmwareImage, this, [this](Outcome::Status status) { ended(status); });
    // A send that fails ends the exchange at once as LinkLost instead of leaving it to run out of
    // time.
    if (!m_sink.sendFrame(frame))
        m_exchanges.abort(Outcome::LinkLost);
}

void FirmwareProgrammer::sendImagePacket(int i, int n)
{
    if (!validImage(i))
        return;
    // A packet number at or past the count is answered with the end byte alone; with a count of 0,
    // even packet 0 gets only the end byte.
    if (n >= packNum(i)) {
        m_sink.sendFrame(QByteArray(1, char(FW_END_BYTE)));
        return;
    }
    // Straight from the image buffer: a copy of the packet first would double the work.
    const QByteArray &image = store().imageBuf[size_t(i)];
    // With 1024-byte packets, packet 3 starts at offset 3072.
    const qsizetype at = qsizetype(n) * kFirmwarePacketData;
    // Only a full packet-sized slice is taken; otherwise an empty view goes out, which packetFrame
    // fills entirely with 0xFF.
    const QByteArrayView data = image.size() >= at + kFirmwarePacketData
                                    ? QByteArrayView(image).sliced(at, kFirmwarePacketData)
                                    : QByteArrayView();
    m_sink.sendFrame(packetFrame(i, n, data));
}

bool FirmwareProgrammer::inFlight(const QByteArray &frame, const char *what)
{
    const int image = LinkFrame::subCode(frame);
    // A frame is handled only while a firmware exchange is current and its sub-code names the
    // image in flight; any other frame is logged and dropped.
    if (!m_exchanges.isCurrent(ExchangeKind::FirmwareImage))
        Exchanges::logDropped(lcFirmware(), LinkFrame::command(frame), image,
                              "no firmware image is being programmed");
    else if (image != m_image)
        Exchanges::logDropped(lcFirmware(), LinkFrame::command(frame), image, what);
    else
        return true;
    return false;
}

void FirmwareProgrammer::handleFirmwareReady(const QByteArray &frame)
{
    if (!inFlight(frame, "ready reply for another image"))
        return;
    // A m_lastAsked of 0 or more means the ready reply was already taken; a second one would
    // restart the image at packet 0.
    if (m_lastAsked >= 0) {
        Exchanges::logDropped(lcFirmware(), LinkFrame::command(frame), m_image, "second ready reply");
        return;
    }
    // A nonzero byte 12 in the ready reply ends the image as NotReady without sending any packet.
    if (byteAt(frame, 12) != 0) {
        finishImage(Outcome::NotReady);
        return;
    }
    // Packet 0 counts as asked for once it is sent, so request checking counts on from it.
    m_lastAsked = 0;
    m_exchanges.progress();
    sendImagePacket(m_image, 0);
    debugLogNumber(QStringLiteral("@@@@@ready fireware update with dindex is : "), m_dindex, lcFirmware());
}

void FirmwareProgrammer::handleFirmwareRequest(const QByteArray &frame)
{
    if (!inFlight(frame, "request or verdict for another image"))
        return;
    const int command = LinkFrame::command(frame);
    // The packet number is big-endian in bytes 10 and 11: 0x01, 0x2C asks for packet 300.
    const int n = byteAt(frame, 10) * 256 + byteAt(frame, 11);
    const int status = byteAt(frame, 12);
    const int count = packNum(m_image);
    if (m_lastAsked < 0) {
        Exchanges::logDropped(lcFirmware(), command, m_image, "request before the ready reply");
        return;
    }
    // Status 1 is the device refusing the image; any other nonzero status is logged and ignored.
    if (status == 1) {
        finishImage(Outcome::Refused);
        return;
    }
    if (status != 0) {
        Exchanges::logDropped(lcFirmware(), command, m_image, "unknown status");
        return;
    }
    // With no packets, the end byte that answered the ready reply was all there was to send.
    const int next = count == 0 ? 0 : m_lastAsked + 1;
    // Done needs both the device naming the count and every packet asked for. With count 3, after
    // packets 0 to 2, m_lastAsked is 2 and next is 3, so a request for 3 finishes. With count 0, a
    // request for 0 finishes.
    if (n == count && next == count) {
        finishImage(Outcome::Done);
    } else if (n == next && n < count) {
        m_lastAsked = n;
        m_repeats = 0;
        m_exchanges.progress();
        sendImagePacket(m_image, n);
        emit packetSent(m_image, n, byteAt(frame, 13));
    } else if (n == m_lastAsked && n < count && m_repeats < kMaxRepeats) {
        // Not progress: a device that keeps asking for the same packet still runs out of time.
        ++m_repeats;
        sendImagePacket(m_image, n);
    } else {
        Exchanges::logDropped(lcFirmware(), command, m_image,
                              n == m_lastAsked ? "packet asked for too often" : "packet out of order");
    }
}

void FirmwareProgrammer::finishImage(Outcome::Status status, const QString &message)
{
    // The exchange ends before the signal, so a slot that starts another image can begin a new
    // exchange.
    m_exchanges.end(ExchangeKind::FirmwareImage);
    Outcome outcome;
    outcome.exchange = ExchangeKind::FirmwareImage;
    outcome.status = status;
    outcome.subject = m_image;
    // Before the ready reply m_lastAsked is -1; the step reports it as 0.
    outcome.step = std::max(0, m_lastAsked);
    outcome.total = packNum(m_image);
    outcome.message = message;
    // The state is cleared before the signal, so fresh state set by a slot calling sendStartFrame
    // is not overwritten afterwards.
    m_image = -1;
    m_lastAsked = -1;
    emit imageFinished(outcome);
}

void FirmwareProgrammer::ended(Outcome::Status status)
{
    // The name is taken before finishImage clears m_image.
    const QString image =
        validImage(m_image) ? QLatin1String(firmwareIds[m_image]) : QString::number(m_image);
    QString what;
    switch (status) {
    case Outcome::TimedOut:
        // A m_lastAsked below 0 means the device never sent its ready reply. The other text fills
        // all three of its placeholders at once.
        what = m_lastAsked < 0 ? QStringLiteral("The mixer did not answer the start of firmware %1")
                               : QStringLiteral("The mixer stopped asking for firmware %1 at packet %2 of %3")
                                     .arg(image)
                                     .arg(m_lastAsked)
                                     .arg(packNum(m_image));
        break;
    case Outcome::LinkLost:
        what = QStringLiteral("The connection was lost while programming firmware %1");
        break;
    case Outcome::Stalled:
        what = QStringLiteral("The mixer stopped reading while programming firmware %1");
        break;
    default:
        what = QStringLiteral("Programming firmware %1 was interrupted");
        break;
    }
    // arg runs only where %1 is still unfilled, so the already complete timeout text is not given
    // a fourth argument.
    if (what.contains(QLatin1String("%1")))
        what = what.arg(image);
    finishImage(status, what + QStringLiteral("; that image may now be partly written. Program again."));
}

void FirmwareProgrammer::registerHandlers(Dispatcher &dispatcher)
{
    // Ready replies arrive under the begin command, and packet requests and verdicts under the
    // data command.
    dispatcher.setHandler(CMD_FW_BEGIN, [this](const QByteArray &frame) { handleFirmwareReady(frame); });
    dispatcher.setHandler(CMD_FW_DATA, [this](const QByteArray &frame) { handleFirmwareRequest(frame); });
}

} // namespace q48
