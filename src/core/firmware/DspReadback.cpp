/*
 * Runs one DSP read-back exchange. DSPbtn1Click registers the exchange, sends the request and
 * starts the watchdog; handleDspData, routed here by the dispatcher, accepts frames strictly in
 * order, appends each payload and saves the image after the last one; finish reports an Outcome
 * through readbackFinished. m_dspReady gates new requests and is set back to true on each way out:
 * completion, a frame out of order, the watchdog giving up and the exchange's abort callback.
 * m_next counts the frames accepted so far.
 */
#include "DspReadback.h"

#include "UserPrompts.h"
#include "files/FileAccess.h"
#include "firmware/DataFolders.h"
#include "link/CommandCodes.h"
#include "link/DebugLog.h"
#include "link/Dispatcher.h"
#include "link/Exchanges.h"
#include "link/FrameSink.h"
#include "link/LinkFrame.h"
#include "link/ResponseWatchdog.h"

#include <QDir>

namespace q48 {

namespace {
// Data runs from byte 12 to the byte before the end mark.
constexpr int kDspDataOffset = 12;
} // namespace

DspReadback::DspReadback(FrameSink &sink, Exchanges &exchanges, ResponseWatchdog &watchdog,
                         UserPrompts &prompts, const QString &outputFolder, QObject *parent)
    : QObject(parent), m_sink(sink), m_exchanges(exchanges), m_watchdog(watchdog), m_prompts(prompts)
{
    setOutputFolder(outputFolder);
    // Readiness is restored even when no read-back is current, so a new request is possible once
    // the watchdog gives up.
    connect(&m_watchdog, &ResponseWatchdog::gaveUp, this, [this] {
        m_dspReady = true;
        if (m_exchanges.isCurrent(ExchangeKind::DspReadback)) {
            m_exchanges.end(ExchangeKind::DspReadback);
            // The watchdog shows its own message.
            finish(Outcome::TimedOut);
        }
    });
}

void DspReadback::setOutputFolder(const QString &folder)
{
    m_outputFolder = folder.isEmpty() ? DataFolders::defaultOutputDir() : folder;
}

QString DspReadback::dspFilePath(int code) const
{
    if (!m_outputFile.isEmpty())
        return m_outputFile;
    // m_code is the item index plus 2, so item 0 gives code 2 and the file DSP1.bin.
    return QDir(m_outputFolder).filePath(QStringLiteral("DSP%1.bin").arg(code - 1));
}

QByteArray DspReadback::dspRequestFrame(int itemIndex)
{
    // The sub-code is the item index plus 2 (2 or 3), and the payload is four bytes of 0x01.
    return LinkFrame::build(CMD_DSP_READ, std::uint8_t(itemIndex + 2), QByteArray(4, 0x01));
}

void DspReadback::DSPbtn1Click(int itemIndex)
{
    if (!m_dspReady)
        return;
    debugLog(QStringLiteral("being send type :") + QString::number(itemIndex), lcFirmware());
    m_dspData.clear();
    // Replies are matched against this code, so frames for the other DSP are dropped.
    m_code = itemIndex + 2;
    m_next = 0;
    // The watchdog is this exchange's deadline.
    m_exchanges.begin(
        ExchangeKind::DspReadback, this,
        [this](Outcome::Status status) {
            // The callback receives a status; LinkLost gets its own message, and any other status
            // gets the interrupted one.
            m_watchdog.stopWatchdog();
            m_dspReady = true;
            finish(status, status == Outcome::LinkLost
                               ? QStringLiteral("The connection was lost during the DSP read-back; "
                                                "nothing was saved. Connect again and read it again.")
                               : QStringLiteral("The DSP read-back was interrupted; nothing was saved."));
        },
        false);
    // Without a request sent the watchdog still runs and gives up as for a silent device.
    sendDspRequest(itemIndex);
    m_watchdog.startWatchdog();
    // Cleared only after the watchdog has started, so further clicks are ignored until one of the
    // ways out sets it again.
    m_dspReady = false;
}

bool DspReadback::sendDspRequest(int itemIndex)
{
    // Only DSP 1 and DSP 2 can be read back.
    if (itemIndex != 0 && itemIndex != 1)
        return false;
    if (!m_sink.isLinkConnected())
        return false;
    const QByteArray frame = dspRequestFrame(itemIndex);
    debugLog(sendDataLine(itemIndex + 1, frame), lcFirmware());
    return m_sink.sendFrame(frame);
}

void DspReadback::handleDspData(const QByteArray &frame)
{
    const int code = LinkFrame::subCode(frame);
    // The packet number is big-endian in bytes 10 and 11: bytes 0x01 and 0x41 give 321.
    const int packet = LinkFrame::byteAt(frame, 10) * 256 + LinkFrame::byteAt(frame, 11);
    if (!m_exchanges.isCurrent(ExchangeKind::DspReadback) || code != m_code) {
        Exchanges::logDropped(lcFirmware(), CMD_DSP_READ, code, "no read-back of this DSP is running");
        return;
    }
    if (frame.size() != kDspFrameSize) {
        Exchanges::logDropped(lcFirmware(), CMD_DSP_READ, code, "read-back frame not whole");
        return;
    }
    // At the start m_next is 0, so no packet can match -1 and the first frame is never skipped.
    if (packet == m_next - 1) {
        // The device sent its last frame again; it is already stored.
        return;
    }
    // Any gap ends the exchange at once; there is no retry of a single frame.
    if (packet != m_next) {
        qCWarning(lcFirmware) << "DSP read-back frame" << packet << "arrived where" << m_next << "was due";
        m_exchanges.end(ExchangeKind::DspReadback);
        m_watchdog.stopWatchdog();
        m_dspReady = true;
        finish(Outcome::Incomplete, QStringLiteral("The DSP read-back is incomplete: frame %1 of %2 did not "
                                                   "arrive. Nothing was saved; read it again.")
                                        .arg(m_next)
                                        .arg(kDspLastPacket + 1));
        return;
    }
    debugLog(QStringLiteral("receive dsp data"), lcFirmware());
    m_watchdog.resetWaitCounter();
    setProgress(packet);
    // A frame of N bytes contributes N - 13 bytes: from byte 12 up to, but not including, the
    // final end mark.
    m_dspData.append(frame.constData() + kDspDataOffset, frame.size() - kDspDataOffset - 1);
    ++m_next;
    if (packet != kDspLastPacket)
        return;
    m_exchanges.end(ExchangeKind::DspReadback);
    m_watchdog.stopWatchdog();
    // The buffer is copied and then cleared, so dspData() is empty once the read-back has ended.
    const QByteArray data = m_dspData;
    m_dspData.clear();
    const bool saved = saveDspImage(m_code, data);
    m_dspReady = true;
    finish(saved ? Outcome::Done : Outcome::FileError);
}

void DspReadback::finish(Outcome::Status status, const QString &message)
{
    Outcome outcome;
    outcome.exchange = ExchangeKind::DspReadback;
    outcome.status = status;
    outcome.subject = m_code;
    outcome.step = m_next;
    outcome.total = kDspLastPacket + 1;
    // If frame 5 was due when the exchange ended, the outcome has step 5 and missing [5].
    if (status != Outcome::Done && m_next <= kDspLastPacket)
        outcome.missing << m_next;
    outcome.message = message;
    // A timeout replaces any message and prompts nothing, since the watchdog shows its own.
    if (status == Outcome::TimedOut)
        outcome.message = QStringLiteral("No reponsed ,please recall once");
    // The watchdog and the save tell the user themselves.
    else if (status != Outcome::Done && status != Outcome::FileError && !message.isEmpty())
        m_prompts.message(message);
    emit readbackFinished(outcome);
}

bool DspReadback::saveDspImage(int code, const QByteArray &data)
{
    // Progress follows the packet number clamped to the maximum, so after the last packet it
    // already sits at the end, and this step keeps it there.
    setProgress(m_progress + 1);
    const QString path = dspFilePath(code);
    QString error;
    // The trailing CR LF makes the file a valid image file, whose last two bytes are dropped.
    const bool saved = FileAccess::writeWholeFile(path, data + QByteArrayLiteral("\r\n"), &error);
    if (saved) {
        emit imageSaved(path);
        m_prompts.message(QStringLiteral("Receiver Data over!"));
    } else {
        m_prompts.message(error +
                          QStringLiteral(" The DSP image read from the device was not saved; choose a "
                                         "writable folder and read it again."));
    }
    // Set here as well, so that a direct call to saveDspImage also leaves the object ready.
    m_dspReady = true;
    return saved;
}

void DspReadback::registerHandlers(Dispatcher &dispatcher)
{
    dispatcher.setHandler(CMD_DSP_READ, [this](const QByteArray &frame) { handleDspData(frame); });
}

void DspReadback::setProgress(int value)
{
    // Packet numbers pass through as positions, so packet 250 shows as 100.
    m_progress = qBound(0, value, kProgressMaximum);
    emit progressChanged(m_progress);
}

} // namespace q48
