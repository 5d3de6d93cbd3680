/*
 * Runs memory export and memory import with the mixer, one at a time, through Exchanges. For an
 * export, memExptBtnClick starts the exchange and sends the request. handleMemoryExport stores
 * each export frame in memoryImage and records it in m_exportReceived. The frame with sub-code 5
 * ends the exchange, and finishExport saves through MemoryFiles only if every packet arrived. For
 * an import, memImptBtnClick loads a file into memoryImage and sends packet 1. handleImportAck
 * sends each next packet only after the acknowledgement of the one just sent. The callbacks given
 * to Exchanges::begin, exportEnded and finishImport, turn other endings into messages. Results
 * leave through exportFinished and importFinished. None of this runs until registerHandlers has
 * connected the two commands.
 */
#include "MemoryTransfer.h"

#include "UserPrompts.h"
#include "link/CommandCodes.h"
#include "link/DebugLog.h"
#include "link/Dispatcher.h"
#include "link/Exchanges.h"
#include "link/FrameSink.h"
#include "link/LinkFrame.h"
#include "presets/MemoryFiles.h"

#include <QStringList>

namespace q48 {

namespace {
const QString kNotConnected = QStringLiteral("No connected to device");
const QString kSaveTitle = QStringLiteral("Save memory to file");
// Only affects logging: import packets 1 to 24 are logged as scene packets.
constexpr int kSceneLastPacket = 24;

// For {3} this gives "packet 3 did not arrive", and for {3, 7} "packets 3, 7 did not arrive".
QString incompleteExportText(const QList<int> &missing)
{
    QStringList numbers;
    for (int packet : missing)
        numbers << QString::number(packet);
    const QString which = missing.size() == 1 ? QStringLiteral("packet %1 did not arrive")
                                              : QStringLiteral("packets %1 did not arrive");
    return QStringLiteral("Memory export incomplete: %1. Nothing was saved; please export again.")
        .arg(which.arg(numbers.join(QStringLiteral(", "))));
}
} // namespace

MemoryTransfer::MemoryTransfer(FrameSink &sink, Exchanges &exchanges, UserPrompts &prompts,
                               MemoryImage &memoryImage, MemoryFiles &files, QObject *parent)
    : QObject(parent), m_sink(sink), m_exchanges(exchanges), m_prompts(prompts), memoryImage(memoryImage),
      m_files(files)
{
}

QByteArray MemoryTransfer::exportRequestFrame()
{
    return LinkFrame::build(CMD_MEMORY_EXPORT, 0);
}

bool MemoryTransfer::memExptBtnClick()
{
    // Cleared so that an import acknowledgement arriving during the export is dropped by
    // handleImportAck.
    m_importing = false;
    if (m_sink.isLinkConnected()) {
        emit transferStarted();
        // The exchange is made current before the request goes out, because handleMemoryExport
        // drops every export frame while it is not current.
        m_exchanges.begin(ExchangeKind::MemoryExport, this,
                          [this](Outcome::Status status) { exportEnded(status); });
        if (requestMemoryExport(m_sink))
            return true;
        // On a failed send the exchange is ended here, so it does not stay current with nothing
        // running.
        m_exchanges.end(ExchangeKind::MemoryExport);
    }
    // Also when the write itself failed: the window must get its controls back.
    m_prompts.message(kNotConnected);
    emit exportFinished({FileResult::Failed, {}, kNotConnected}, missingExportPackets());
    return false;
}

bool MemoryTransfer::memImptBtnClick()
{
    m_importing = false;
    // Prefilled for every early exit; each path changes only the status and the message.
    Outcome notStarted;
    notStarted.exchange = ExchangeKind::MemoryImport;
    notStarted.status = Outcome::LinkLost;
    notStarted.total = MemoryImage::kPacketCount;
    if (!m_sink.isLinkConnected()) {
        m_lastFileResult = {FileResult::Failed, {}, kNotConnected};
        m_prompts.message(kNotConnected);
        notStarted.message = kNotConnected;
        emit importFinished(notStarted);
        return false;
    }
    // A refused file leaves the image as it was and nothing goes to the mixer.
    m_lastFileResult = m_files.readMemoryFile(memoryImage);
    if (!m_lastFileResult.ok()) {
        notStarted.status = Outcome::FileError;
        notStarted.message = m_lastFileResult.error;
        emit importFinished(notStarted);
        return false;
    }
    emit transferStarted();
    m_exchanges.begin(ExchangeKind::MemoryImport, this,
                      [this](Outcome::Status status) { finishImport(status); });
    // m_lastSent stays 0 unless packet 1 was really handed to the link, so a failure report never
    // claims a packet that was not sent.
    m_lastSent = 0;
    m_importing = sendImportPacket(1);
    if (m_importing) {
        m_lastSent = 1;
        return true;
    }
    // The link went while the file dialog was open.
    m_exchanges.end(ExchangeKind::MemoryImport);
    m_prompts.message(kNotConnected);
    notStarted.message = kNotConnected;
    emit importFinished(notStarted);
    return false;
}

bool MemoryTransfer::requestMemoryExport(FrameSink &link)
{
    // Only packets of this export may end up in the file.
    m_exportReceived.reset();
    m_lastStored = 0;
    const QByteArray frame = exportRequestFrame();
    const bool sent = link.sendFrame(frame);
    // Logs the request as uppercase hex; a byte 0x0a appears as " 0A".
    QString line = QStringLiteral("memory export --");
    for (char byte : frame)
        line += QStringLiteral(" %1").arg(quint8(byte), 2, 16, QLatin1Char('0')).toUpper();
    debugLog(line, lcMemory());
    return sent;
}

bool MemoryTransfer::sendImportPacket(int packet)
{
    QByteArray frame = memoryImage.packetFrame(packet);
    if (frame.isEmpty())
        return false;
    // packetFrame returns its own QByteArray, so only this copy is changed. The stored export
    // frame gets the import command, and the rest goes out as stored.
    frame[kOffsetCommand] = char(CMD_MEMORY_IMPORT);
    if (!m_sink.sendFrame(frame))
        return false;
    if (packet <= kSceneLastPacket)
        debugLog(QStringLiteral("you has send memoryimport -sence now..."), lcMemory());
    return true;
}

QList<int> MemoryTransfer::missingExportPackets() const
{
    QList<int> missing;
    // Packet p maps to bit p-1. If only packet 30 is unset, the result is {30}.
    for (int packet = 1; packet <= MemoryImage::kPacketCount; ++packet)
        if (!m_exportReceived.test(size_t(packet - 1)))
            missing << packet;
    return missing;
}

void MemoryTransfer::handleMemoryExport(const QByteArray &frame)
{
    const int subCode = LinkFrame::subCode(frame);
    const int packet = LinkFrame::byteAt(frame, kOffsetPayload);
    // A stream nobody asked for must not reach the memory image, let alone a file.
    if (!m_exchanges.isCurrent(ExchangeKind::MemoryExport)) {
        Exchanges::logDropped(lcMemory(), CMD_MEMORY_EXPORT, subCode, "no memory export is running");
        return;
    }
    // Emitted before storing, so the window also sees packets that storeExportPacket then refuses.
    emit exportPacket(packet);

    // A refused packet is not marked as received, so finishExport counts it as missing and no file
    // is saved.
    if (!memoryImage.storeExportPacket(subCode, packet, frame)) {
        debugLogNumber(QStringLiteral("memory export packet dropped, sub-code %1, size %2")
                           .arg(subCode)
                           .arg(frame.size()),
                       packet, lcMemory());
        return;
    }
    // m_lastStored feeds the "after export packet N" text in exportEnded.
    m_exportReceived.set(size_t(packet - 1));
    m_lastStored = packet;
    m_exchanges.progress();
    // Sub-codes 1, 2 and 3 only log. Sub-code 5 ends the exchange before finishExport, so frames
    // arriving while its dialogs are open fail the isCurrent check and are dropped.
    switch (subCode) {
    case 1:
        debugLogNumber(QStringLiteral("receive dsp fatc channel packnum num........"), packet, lcMemory());
        break;
    case 3:
        debugLogNumber(QStringLiteral("receive dfx packnum num........"), packet, lcMemory());
        break;
    case 2:
        debugLog(QStringLiteral("receive geq packnum 29 over........"), lcMemory());
        break;
    case 5:
        m_exchanges.end(ExchangeKind::MemoryExport);
        finishExport();
        break;
    default:
        break;
    }
}

void MemoryTransfer::finishExport()
{
    // Computed before the reset, so exportFinished still carries the missing packets.
    const QList<int> missing = missingExportPackets();
    // The next stream starts a new record.
    m_exportReceived.reset();

    FileResult result;
    if (missing.isEmpty()) {
        // The save dialogs may let further frames in; the file gets this export as it stands.
        const MemoryImage exported = memoryImage;
        result = m_files.saveMemoryFile(exported);
    } else {
        // Slots that did not arrive hold zeros or an older export: such a file would pass as
        // whole and put mixed memory into the mixer on import.
        const QString text = incompleteExportText(missing);
        qCWarning(lcMemory).noquote() << text;
        m_prompts.message(text, kSaveTitle);
        result = {FileResult::Rejected, {}, text};
    }
    debugLog(QStringLiteral("receive currentscene packnum 30 over........"), lcMemory());
    emit exportFinished(result, missing);
}

void MemoryTransfer::exportEnded(Outcome::Status status)
{
    // Taken before the reset so the signal still lists what never arrived. Example: with
    // m_lastStored 12, a timeout reads "after export packet 12 of 30".
    const QList<int> missing = missingExportPackets();
    m_exportReceived.reset();
    QString text;
    switch (status) {
    case Outcome::TimedOut:
        text = QStringLiteral("The mixer stopped sending after export packet %1 of %2; nothing was saved. "
                              "Export again.")
                   .arg(m_lastStored)
                   .arg(MemoryImage::kPacketCount);
        break;
    case Outcome::LinkLost:
        text = QStringLiteral("The connection was lost after export packet %1 of %2; nothing was saved. "
                              "Connect again and export again.")
                   .arg(m_lastStored)
                   .arg(MemoryImage::kPacketCount);
        break;
    default:
        text = QStringLiteral("The memory export was interrupted; nothing was saved. Export again.");
        break;
    }
    qCWarning(lcMemory).noquote() << text;
    m_prompts.message(text, kSaveTitle);
    emit exportFinished({FileResult::Rejected, {}, text}, missing);
}

void MemoryTransfer::handleImportAck(const QByteArray &frame)
{
    const int subCode = LinkFrame::subCode(frame);
    const int packet = LinkFrame::byteAt(frame, kOffsetPayload);
    // Packet p is acknowledged with its own area's sub-code (packet 30 also with the scene's);
    // only the acknowledgement of the packet just sent counts. Outside an import nothing is
    // sent: the image may hold zeros or an export the user never chose to write to the mixer.
    const MemoryImage::Area *area = MemoryImage::areaOfPacket(packet);
    // areaOfPacket may give null for a packet number outside the image, and rightCode is then
    // false. Packet 30 is accepted with its area's sub-code or with 4.
    const bool rightCode =
        area && (area->subCode == subCode || (packet == MemoryImage::kPacketCount && subCode == 4));
    if (!m_exchanges.isCurrent(ExchangeKind::MemoryImport) || !m_importing) {
        Exchanges::logDropped(lcMemory(), CMD_MEMORY_IMPORT_ACK, subCode, "no memory import is running");
        return;
    }
    // A repeated or late acknowledgement of an earlier packet is dropped, so it cannot make a
    // packet be skipped or sent twice out of order.
    if (packet != m_lastSent || !rightCode) {
        Exchanges::logDropped(lcMemory(), CMD_MEMORY_IMPORT_ACK, subCode,
                              "acknowledgement of a packet that was not just sent");
        return;
    }
    emit importPacket(packet);
    m_exchanges.progress();
    // A failed send leaves m_lastSent at the acknowledged packet. A repeat of that acknowledgement
    // then still matches and tries the next packet again.
    if (packet < MemoryImage::kPacketCount) {
        if (sendImportPacket(packet + 1))
            m_lastSent = packet + 1;
        return;
    }
    debugLog(QStringLiteral("memory import over............................."), lcMemory());
    // Ended before finishImport, in the same order as the export.
    m_exchanges.end(ExchangeKind::MemoryImport);
    finishImport(Outcome::Done);
}

void MemoryTransfer::finishImport(Outcome::Status status)
{
    // Cleared first, so acknowledgements arriving after the end are dropped by handleImportAck.
    m_importing = false;
    Outcome outcome;
    outcome.exchange = ExchangeKind::MemoryImport;
    outcome.status = status;
    // The step is the last packet handed to the link. Stopping after packet 7 was sent reads
    // "packet 7 of 30".
    outcome.step = m_lastSent;
    outcome.total = MemoryImage::kPacketCount;
    if (status != Outcome::Done) {
        const QString what = status == Outcome::TimedOut   ? QStringLiteral("The mixer stopped answering at import")
                             : status == Outcome::LinkLost ? QStringLiteral("The connection was lost at import")
                                                           : QStringLiteral("The memory import stopped at");
        outcome.message =
            QStringLiteral("%1 packet %2 of %3; its memory may now be partly imported. Import the file again.")
                .arg(what)
                .arg(m_lastSent)
                .arg(MemoryImage::kPacketCount);
        qCWarning(lcMemory).noquote() << outcome.message;
        m_prompts.message(outcome.message);
    }
    emit importFinished(outcome);
}

void MemoryTransfer::registerHandlers(Dispatcher &dispatcher)
{
    // Dispatch is by command byte; without these two handlers, export frames and import
    // acknowledgements never reach this object.
    dispatcher.setHandler(CMD_MEMORY_EXPORT, [this](const QByteArray &frame) { handleMemoryExport(frame); });
    dispatcher.setHandler(CMD_MEMORY_IMPORT_ACK, [this](const QByteArray &frame) { handleImportAck(frame); });
}

} // namespace q48
