/*
 * Simulates the mixer's side of the protocol for one run. Every frame a session delivers is
 * recorded first. Unless that session is muted or a reboot deadline is still running, the frame is
 * dispatched by its command byte to a handler. Each handler checks size, sub-code and ranges,
 * updates the shared preset store or memory image, and answers through sendFrame. The faults in
 * options_.faults change the replies: sendFrame can cut one frame short, and transferLimit can
 * stall or close a session partway through a transfer. Each handler also appends JSON evidence,
 * which summary() gathers for writeSummary; openEvidence checks the output files before any frame
 * is handled.
 */
#include "Mixer.h"

#include "CommandCodes.h"
#include "DeviceFrames.h"
#include "FirmwareTarget.h"
#include "Session.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>

namespace q48::sim {

namespace {

// Reads byte i as 0-255 rather than as a signed char, so a 0xFF byte compares as 255 against
// command codes and sizes.
int u8(const QByteArray &a, int i)
{
    return static_cast<unsigned char>(a.at(i));
}

QString sha256(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// Always two lowercase hex digits after the prefix, for example 10 gives "0x0a" and 255 gives
// "0xff".
QString hexByte(int value)
{
    return QStringLiteral("0x%1").arg(value, 2, 16, QLatin1Char('0'));
}

// Only sub-code 4 depends on the model: its frame grows by utype bytes, so with utype 3 it is
// kPresetFrameSize[4] + 3. Callers reach this only after the sub-code has passed a validity or
// slot check.
int presetSize(int subCode, int utype)
{
    return kPresetFrameSize[subCode] + (subCode == 4 ? utype : 0);
}

} // namespace

Mixer::Mixer(const SimOptions &options, QObject *parent)
    : QObject(parent), options_(options), firmware_(std::make_unique<FirmwareTarget>(*this))
{
    // Index p - 1 holds packet p; importMemory later replaces these, so an export after an import
    // returns the imported data.
    for (int p = 1; p <= kMemoryPacketCount; ++p)
        memory_[p - 1] = DeviceFrames::memoryPacket(p);
}

Mixer::~Mixer() = default;

bool Mixer::openEvidence(QString *error)
{
    // No summary file named means nothing to check here; writeSummary then does nothing either.
    if (!options_.summaryFile.isEmpty()) {
        // Found out now rather than after a whole run whose evidence would then be lost.
        const QFileInfo dir(QFileInfo(options_.summaryFile).absolutePath());
        if (!dir.isDir() || !dir.isWritable()) {
            *error = QStringLiteral("cannot write the summary into %1").arg(dir.filePath());
            return false;
        }
    }
    // The record file is opened only when one is named, and then its open result decides the
    // return value.
    return options_.recordFile.isEmpty() || record_.open(options_.recordFile, error);
}

void Mixer::error(const QString &text)
{
    // Everything reported here ends up in the summary's "errors" array as well as on the warning
    // log.
    errors_.append(text);
    qWarning("q48-sim: %s", qPrintable(text));
}

bool Mixer::expectSize(const QByteArray &frame, int size, const char *what)
{
    // On a mismatch the caller drops the frame without a reply; the error names the request, the
    // size seen and the size wanted.
    if (frame.size() == size)
        return true;
    error(QStringLiteral("%1 of %2 bytes, expected %3").arg(QLatin1String(what)).arg(frame.size()).arg(size));
    return false;
}

bool Mixer::rebooting() const
{
    // rebootEnd_ starts as an already expired deadline, so this is false until startReboot sets a
    // later one.
    return !rebootEnd_.hasExpired();
}

void Mixer::addStreamStats(qint64 droppedBytes, qint64 malformedFrames)
{
    droppedBytes_ += droppedBytes;
    malformedFrames_ += malformedFrames;
}

void Mixer::onDatagram(const QByteArray &datagram)
{
    // Every datagram is recorded with -1 for command and sub-code; only its size is compared with
    // the search datagram, not its bytes.
    record_.append(QStringLiteral("udp"), datagram, -1, -1);
    if (datagram.size() == int(sizeof kSearchDatagram))
        ++searches_;
}

void Mixer::onEndByte(Session &session)
{
    // Recorded before the mute and reboot checks, so the record shows what the tool sent even when
    // the device ignores it.
    record_.append(session.link(), QByteArray(1, char(FW_END_BYTE)), FW_END_BYTE, -1);
    if (session.muted())
        return;
    if (rebooting()) {
        ++ignoredWhileRebooting_;
        return;
    }
    firmware_->endByte(session);
}

void Mixer::onFrame(Session &session, const QByteArray &frame)
{
    // Command and sub-code are taken before any size check; the record entry carries them either
    // way.
    const int command = u8(frame, kOffsetCommand);
    const int sub = u8(frame, kOffsetSubCode);
    record_.append(session.link(), frame, command, sub);
    if (session.muted())
        return;
    if (rebooting()) {
        ++ignoredWhileRebooting_;
        return;
    }
    // A wrong marker is only reported; the frame is still dispatched below.
    if (frame.mid(kOffsetMarker, 4) != QByteArray::fromHex("00010001"))
        error(QStringLiteral("frame %1 with bytes 4-7 = %2, expected 00 01 00 01")
                  .arg(hexByte(command), QString::fromLatin1(frame.mid(kOffsetMarker, 4).toHex(' '))));

    switch (command) {
    case CMD_PROBE:
        ++probes_;
        sendFrame(session, DeviceFrames::probeReply());
        break;
    case CMD_PRESET_LIST:
        presetList(session, frame);
        break;
    case CMD_SAVE_PRESET_NAME:
        saveName(frame);
        break;
    case CMD_DELETE_PRESET:
        deletePreset(frame);
        break;
    case CMD_READ_PRESET:
        readPreset(session, frame);
        break;
    case CMD_WRITE_PRESET:
        writePreset(session, frame);
        break;
    case CMD_MEMORY_EXPORT:
        exportMemory(session, frame);
        break;
    case CMD_MEMORY_IMPORT:
        importMemory(session, frame);
        break;
    case CMD_FW_PREPARE:
        // Only a frame of exactly the minimum size starts firmware preparation.
        if (expectSize(frame, kMinFrameSize, "firmware prepare"))
            firmware_->prepare();
        break;
    case CMD_FW_BEGIN:
    case CMD_FW_BEGIN_MAIN:
        firmware_->begin(session, frame);
        break;
    case CMD_FW_DATA:
    case CMD_FW_DATA_MAIN:
        firmware_->packet(session, frame);
        break;
    case CMD_DSP_READ:
        readDsp(session, frame);
        break;
    default:
        // An unknown command gets no reply, only an error entry with its size.
        error(QStringLiteral("unexpected command %1 (%2 bytes)").arg(hexByte(command)).arg(frame.size()));
    }
}

void Mixer::presetList(Session &session, const QByteArray &frame)
{
    // The sub-code selects which name list is returned; an invalid one is reported and nothing is
    // sent.
    const int sub = u8(frame, kOffsetSubCode);
    if (!expectSize(frame, kMinFrameSize, "preset list request"))
        return;
    if (!PresetStore::validSubCode(sub)) {
        error(QStringLiteral("preset list request for sub-code %1").arg(sub));
        return;
    }
    ++listsSent_;
    sendFrame(session, DeviceFrames::presetList(sub, presets_.names(sub)));
}

void Mixer::saveName(const QByteArray &frame)
{
    // Layout used here: byte 10 is the channel, byte 11 a zero-based slot, and bytes 12 onwards
    // the name of kNameSize bytes.
    if (!expectSize(frame, 29, "save preset name"))
        return;
    const int sub = u8(frame, kOffsetSubCode);
    const int channel = u8(frame, 10);
    const int slot = u8(frame, 11);
    // The channel is checked only for kinds that have channels (channelCount above 0), and then
    // must lie between 1 and that count.
    if (slot >= PresetStore::slotCount(sub) ||
        (PresetStore::channelCount(sub) > 0 && (channel < 1 || channel > PresetStore::channelCount(sub)))) {
        error(QStringLiteral("save preset name: sub-code %1, channel %2, slot %3 out of range")
                  .arg(sub)
                  .arg(channel)
                  .arg(slot));
        return;
    }
    // The name is stored raw. The evidence keeps the text up to the first NUL, or the whole field
    // when there is none, plus the full hex.
    const QByteArray name = frame.mid(12, PresetStore::kNameSize);
    const qsizetype nul = name.indexOf('\0');
    presets_.setName(sub, slot, name);
    presetsSaved_.append(
        QJsonObject{{QStringLiteral("subCode"), sub},
                    {QStringLiteral("channel"), channel},
                    {QStringLiteral("slot"), slot},
                    {QStringLiteral("name"), QString::fromLatin1(nul < 0 ? name : name.left(nul))},
                    {QStringLiteral("nameHex"), QString::fromLatin1(name.toHex())}});
}

// Deletion is silent: the slot is cleared and recorded, and no reply frame is sent.
void Mixer::deletePreset(const QByteArray &frame)
{
    if (!expectSize(frame, 12, "delete preset"))
        return;
    const int sub = u8(frame, kOffsetSubCode);
    const int slot = u8(frame, 10);
    if (slot >= PresetStore::slotCount(sub)) {
        error(QStringLiteral("delete preset: sub-code %1, slot %2 out of range").arg(sub).arg(slot));
        return;
    }
    presets_.clearSlot(sub, slot);
    presetsDeleted_.append(QJsonObject{{QStringLiteral("subCode"), sub}, {QStringLiteral("slot"), slot}});
}

void Mixer::readPreset(Session &session, const QByteArray &frame)
{
    if (!expectSize(frame, 12, "read preset"))
        return;
    const int sub = u8(frame, kOffsetSubCode);
    // Unlike saveName and deletePreset, the slot byte here is one-based: byte 1 reads slot 0, and
    // byte 0 becomes -1 and is refused.
    const int slot = u8(frame, 10) - 1;
    if (slot < 0 || slot >= PresetStore::slotCount(sub)) {
        error(QStringLiteral("read preset: sub-code %1, slot byte %2 out of range").arg(sub).arg(slot + 1));
        return;
    }
    int size = presetSize(sub, options_.utype);
    // The preset-wrong-size fault makes the reply one byte short for the chosen kind, or for every
    // kind when it is kAny.
    if (FaultSet::matches(options_.faults.presetWrongSizeKind, sub))
        size -= 1;
    const QByteArray data = DeviceFrames::presetData(sub, slot, size);
    // Evidence holds the zero-based slot and the size and hash of the reply actually sent,
    // including any fault shortening.
    presetsRead_.append(QJsonObject{{QStringLiteral("subCode"), sub},
                                    {QStringLiteral("slot"), slot},
                                    {QStringLiteral("size"), int(data.size())},
                                    {QStringLiteral("sha256"), sha256(data)}});
    sendFrame(session, data);
}

void Mixer::writePreset(Session &session, const QByteArray &frame)
{
    const int sub = u8(frame, kOffsetSubCode);
    const int channel = u8(frame, 10);
    QString problem;
    // Checks run in order and only the first failing one is reported. The length byte is not
    // compared for sub-code 4, whose size varies with utype.
    if (!PresetStore::validSubCode(sub))
        problem = QStringLiteral("sub-code %1").arg(sub);
    else if (frame.size() != presetSize(sub, options_.utype))
        problem = QStringLiteral("%1 bytes for sub-code %2").arg(frame.size()).arg(sub);
    else if (sub != 4 && u8(frame, kOffsetLength) != frame.size())
        problem =
            QStringLiteral("byte 3 = %1 in a %2-byte frame").arg(u8(frame, kOffsetLength)).arg(frame.size());
    else if (PresetStore::channelCount(sub) > 0 && (channel < 1 || channel > PresetStore::channelCount(sub)))
        problem = QStringLiteral("channel byte %1").arg(channel);
    if (!problem.isEmpty()) {
        error(QStringLiteral("write preset refused: %1").arg(problem));
        return;
    }
    // An accepted write is recorded in the evidence and acknowledged, but the preset store itself
    // is left unchanged.
    presetsWritten_.append(QJsonObject{{QStringLiteral("subCode"), sub},
                                       {QStringLiteral("channel"), channel},
                                       {QStringLiteral("size"), int(frame.size())},
                                       {QStringLiteral("sha256"), sha256(frame)}});
    sendFrame(session, DeviceFrames::presetWritten(sub));
}

void Mixer::exportMemory(Session &session, const QByteArray &frame)
{
    if (!expectSize(frame, kMinFrameSize, "memory export request"))
        return;
    // Only sub-code 0 asks for the whole memory; any other is reported and nothing is sent.
    if (u8(frame, kOffsetSubCode) != 0) {
        error(QStringLiteral("memory export request with sub-code %1").arg(u8(frame, kOffsetSubCode)));
        return;
    }
    const FaultSet &faults = options_.faults;
    ++exports_;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    int sent = 0;
    // Dropped packets are skipped before counting, so transferLimit sees only packets that
    // actually went out.
    for (int p = 1; p <= kMemoryPacketCount; ++p) {
        if (faults.exportDropPackets.contains(p))
            continue;
        QByteArray packet = memory_[p - 1];
        if (faults.exportWrongSize.contains(p)) {
            const int delta = faults.exportWrongSize.value(p);
            // The last byte is the end mark and stays last. With delta -3 the three bytes before
            // it are removed; with delta +5 five filler bytes are inserted in front of it.
            const int endMark = int(packet.size()) - 1;
            if (delta < 0)
                packet.remove(endMark + delta, -delta);
            else
                packet.insert(endMark, DeviceFrames::filler(quint32(p), delta));
        }
        sendFrame(session, packet, streamDelayMs());
        // The hash covers each packet exactly as sent, after any size fault.
        hash.addData(packet);
        if (transferLimit(session, ++sent))
            break;
    }
    // Overwritten on every export, and set even when a stall or close ended the loop early, in
    // which case it covers only the sent packets.
    exportSha_ = QString::fromLatin1(hash.result().toHex());
}

void Mixer::importMemory(Session &session, const QByteArray &frame)
{
    const int sub = u8(frame, kOffsetSubCode);
    const int packet = u8(frame, 10);
    // Packet 1 always starts a new import and discards any partial one, even one that was
    // abandoned.
    if (packet == 1) {
        importFrames_.clear();
        importNext_ = 1;
    }
    // importNext_ 0 means no import is under way. After an abandoned import, only a fresh packet 1
    // is accepted.
    if (importNext_ == 0) {
        error(QStringLiteral("memory import packet %1 without packet 1 before it").arg(packet));
        return;
    }
    QString problem;
    if (packet != importNext_)
        problem = QStringLiteral("packet %1 where %2 was due").arg(packet).arg(importNext_);
    else if (sub != DeviceFrames::memorySubCode(packet))
        problem = QStringLiteral("packet %1 with sub-code %2").arg(packet).arg(sub);
    else if (frame.size() != kMemoryPacketSize[sub])
        problem = QStringLiteral("packet %1 of %2 bytes").arg(packet).arg(frame.size());
    if (!problem.isEmpty()) {
        error(QStringLiteral("memory import abandoned: %1").arg(problem));
        // Any problem abandons the whole import instead of waiting for a retry of the bad packet.
        importNext_ = 0;
        return;
    }
    importFrames_.append(frame);
    ++importNext_;
    // When a limit fires, the stored packet gets no acknowledgement.
    if (transferLimit(session, int(importFrames_.size())))
        return;

    const FaultSet &faults = options_.faults;
    int ackPacket = packet;
    // Acknowledges the next packet number instead, or the previous one for the last packet; for
    // example, ooo-ack:5 acks packet 5 as 6.
    if (faults.oooAckPackets.contains(packet))
        ackPacket = packet < kMemoryPacketCount ? packet + 1 : packet - 1;
    const QByteArray ack = DeviceFrames::importAck(DeviceFrames::memorySubCode(ackPacket), ackPacket);
    sendFrame(session, ack, streamDelayMs());
    // The duplicate follows immediately, without the stream delay.
    if (faults.dupAckPackets.contains(packet))
        sendFrame(session, ack);

    if (packet == kMemoryPacketCount) {
        importSha_ = sha256(importFrames_.join());
        ++imports_;
        // What was imported is what the next export hands back, as on the device.
        for (int i = 0; i < kMemoryPacketCount; ++i) {
            // The command byte is rewritten so that the stored frames read as export packets when
            // the next export sends them.
            memory_[i] = importFrames_.at(i);
            memory_[i][kOffsetCommand] = char(CMD_MEMORY_EXPORT);
        }
        importNext_ = 0;
    }
}

void Mixer::readDsp(Session &session, const QByteArray &frame)
{
    if (!expectSize(frame, 15, "DSP read request"))
        return;
    const int sub = u8(frame, kOffsetSubCode);
    if (sub != 2 && sub != 3) {
        error(QStringLiteral("DSP read request for sub-code %1").arg(sub));
        return;
    }
    // Wrong bytes here are only reported; the frames are still sent.
    if (frame.mid(10, 4) != QByteArray(4, '\x01'))
        error(QStringLiteral("DSP read request without 01 01 01 01 in bytes 10-13"));
    const int gap = options_.faults.dspGapEvery;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    int sent = 0;
    for (int n = 0; n <= kDspLastPacket; ++n) {
        // With dsp-gaps:3 and a last packet of 10, frames 3, 6 and 9 are skipped and 0, 1, 2, 4,
        // 5, 7, 8 and 10 are sent. Frame 0 and the last frame are never skipped.
        if (gap > 0 && n > 0 && n % gap == 0 && n != kDspLastPacket)
            continue;
        const QByteArray f = DeviceFrames::dspFrame(sub, n);
        sendFrame(session, f, streamDelayMs());
        // Only the 256 bytes starting at offset 12 of each sent frame enter the hash.
        hash.addData(f.mid(12, 256));
        if (transferLimit(session, ++sent))
            break;
    }
    dspReads_.append(QJsonObject{{QStringLiteral("subCode"), sub},
                                 {QStringLiteral("frames"), sent},
                                 {QStringLiteral("sha256"), QString::fromLatin1(hash.result().toHex())}});
}

void Mixer::sendFrame(Session &session, const QByteArray &frame, int delayMs)
{
    const int cutAt = options_.faults.cutFrameAt;
    // The cut fires once per Mixer. Frames no longer than cutAt pass whole: with cut-frame:8, a
    // 40-byte frame goes out as its first 8 bytes, and the session is then closed.
    if (cutAt <= 0 || cutFired_ || frame.size() <= cutAt) {
        session.out().sendFrame(frame, delayMs);
        return;
    }
    cutFired_ = true;
    // The close is queued behind the partial frame; the QPointer skips it if the session is
    // destroyed first.
    QPointer<Session> s(&session);
    session.out().sendRaw(frame.left(cutAt), delayMs);
    session.out().then([s] {
        if (s)
            s->close();
    });
}

bool Mixer::transferLimit(Session &session, int count)
{
    const FaultSet &faults = options_.faults;
    QPointer<Session> s(&session);
    // The stall is checked before the close, and each fires only once per Mixer because its flag
    // is never reset. With stall:5 the transfer stops after the fifth packet and the session is
    // muted once its queue drains, so onFrame then ignores that session.
    if (faults.stallAfter > 0 && !stallFired_ && count >= faults.stallAfter) {
        stallFired_ = true;
        session.out().then([s] {
            if (s)
                s->mute();
        });
        return true;
    }
    if (faults.closeAfter > 0 && !closeFired_ && count >= faults.closeAfter) {
        closeFired_ = true;
        session.out().then([s] {
            if (s)
                s->close();
        });
        return true;
    }
    return false;
}

void Mixer::startReboot(Session &session)
{
    // With rebootSeconds 2, ms is 2000 and each noise burst below waits 500 ms. A zero deadline
    // ends the reboot at once and queues nothing.
    const int ms = int(options_.rebootSeconds * 1000);
    rebootEnd_ = QDeadlineTimer(ms);
    if (ms <= 0)
        return;
    // close-in-reboot fires on the first reboot only; the flag stays set afterwards.
    const bool closeNow = options_.faults.closeInReboot && !closeInRebootFired_;
    closeInRebootFired_ = closeInRebootFired_ || closeNow;
    QPointer<Session> s(&session);
    const auto close = [s] {
        if (s)
            s->close();
    };
    if (options_.rebootNoise) {
        // A restarting board babbles: junk and the start of a frame that never ends.
        const QByteArray noise = QByteArray::fromHex("00ff55aa0120030b0001");
        const int quarter = ms / 4;
        // Three bursts a quarter apart. A requested close is queued after the second burst, so the
        // third burst follows the close request in the queue.
        session.out().sendRaw(noise, quarter);
        session.out().sendRaw(noise, quarter);
        if (closeNow)
            session.out().then(close);
        session.out().sendRaw(noise, quarter);
    } else if (closeNow) {
        // Without noise, the close comes half way through the reboot wait.
        session.out().then(close, ms / 2);
    }
}

QJsonObject Mixer::summary() const
{
    // importedPackets counts the frames of the current or most recent import, because
    // importFrames_ is cleared only by a new packet 1.
    return QJsonObject{
        {QStringLiteral("probes"), probes_},
        {QStringLiteral("searches"), searches_},
        {QStringLiteral("images"), firmware_->summary()},
        {QStringLiteral("presets"), QJsonObject{{QStringLiteral("listsSent"), listsSent_},
                                                {QStringLiteral("read"), presetsRead_},
                                                {QStringLiteral("written"), presetsWritten_},
                                                {QStringLiteral("saved"), presetsSaved_},
                                                {QStringLiteral("deleted"), presetsDeleted_}}},
        {QStringLiteral("memory"),
         QJsonObject{{QStringLiteral("exports"), exports_},
                     {QStringLiteral("exportSha256"), exportSha_},
                     {QStringLiteral("imports"), imports_},
                     {QStringLiteral("importSha256"), importSha_},
                     {QStringLiteral("importedPackets"), int(importFrames_.size())}}},
        {QStringLiteral("dsp"), dspReads_},
        {QStringLiteral("ignoredWhileRebooting"), ignoredWhileRebooting_},
        {QStringLiteral("droppedBytes"), double(droppedBytes_)},
        {QStringLiteral("malformedFrames"), double(malformedFrames_)},
        {QStringLiteral("errors"), errors_},
    };
}

bool Mixer::writeSummary(QString *error) const
{
    if (options_.summaryFile.isEmpty())
        return true;
    // QSaveFile writes to a temporary file and replaces the summary only when commit succeeds, so
    // a failed write leaves any earlier summary in place.
    QSaveFile file(options_.summaryFile);
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(summary()).toJson()) < 0 ||
        !file.commit()) {
        *error = QStringLiteral("cannot write summary %1: %2").arg(options_.summaryFile, file.errorString());
        return false;
    }
    return true;
}

} // namespace q48::sim
