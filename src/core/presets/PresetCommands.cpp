/*
 * Builds the preset frames and runs the three preset exchanges against the mixer.
 * requestPresetList, requestPreset and sendPresetData go through begin, which registers the
 * exchange with Exchanges, records the kind asked for in m_kind and sends. The dispatcher then
 * hands each reply to its handler, which checks that its exchange is current and the kind matches
 * before acting. The list chain walks the kinds upward one reply at a time until the Scene list; a
 * read ends by offering the frame to PresetFiles for saving; a write ends on the device's
 * confirmation. Every end goes through finish, which closes the exchange and emits one Outcome.
 */
#include "PresetCommands.h"

#include "link/CommandCodes.h"
#include "link/DebugLog.h"
#include "link/Dispatcher.h"
#include "link/Exchanges.h"
#include "link/FrameSink.h"
#include "link/LinkFrame.h"
#include "presets/PresetFiles.h"
#include "presets/PresetKinds.h"
#include "presets/TData.h"

#include <cstring>

namespace q48 {

namespace {
// The channel byte is the first payload byte, the same place where the name frame puts channel +
// 1.
constexpr int kChannelOffset = kOffsetPayload;

// Keeps only the low 8 bits: 300 becomes 44 and -1 becomes 0xFF.
char byteOf(int value)
{
    return char(quint8(value));
}
} // namespace

PresetCommands::PresetCommands(FrameSink &sink, Exchanges &exchanges, TData &data, PresetFiles &files,
                               int utype, QObject *parent)
    : QObject(parent), m_sink(sink), m_exchanges(exchanges), m_data(data), m_files(files), m_utype(utype)
{
}

// An empty frame is how the builders refuse, so it counts as not sent and never reaches the sink.
bool PresetCommands::send(const QByteArray &frame)
{
    return !frame.isEmpty() && m_sink.sendFrame(frame);
}

QByteArray PresetCommands::presetNameFrame(int kind, int slot, int channel) const
{
    // A slot the kind does not have goes out with a name of zeros, as the device expects.
    QByteArray name(kPresetNameBytes, '\0');
    // Only a real slot copies its 16 bytes out of the kind's block in TData; slot 3 reads bytes
    // 48..63 of that block.
    if (isPresetKind(kind) && slot >= 0 && slot < slotCount(kind)) {
        std::memcpy(name.data(), m_data.presetBlock(kind).data() + slot * kPresetNameBytes, kPresetNameBytes);
        // A control byte in a name would be stored on the mixer as it stands: nothing is sent.
        for (const char c : name) {
            if (!isPrintableLatin1(char16_t(quint8(c)))) {
                qCWarning(lcPresets) << "preset name with a control byte, not sent:" << name.toHex(' ');
                return {};
            }
        }
    }
    QByteArray payload;
    // Payload order is channel + 1, the slot as given, then the 16 name bytes; channel 0 and slot
    // 5 give 01 05 followed by the name.
    payload.append(byteOf(channel + 1)).append(byteOf(slot)).append(name);
    return LinkFrame::build(CMD_SAVE_PRESET_NAME, quint8(subCodeOfKind(kind)), payload);
}

QByteArray PresetCommands::deletePresetFrame(int kind, int slot)
{
    return LinkFrame::build(CMD_DELETE_PRESET, quint8(subCodeOfKind(kind)), QByteArray(1, byteOf(slot)));
}

QByteArray PresetCommands::readPresetFrame(int kind, int slot)
{
    // Reads number slots from 1, so slot 0 goes out as 1, unlike the name and delete frames, which
    // send the slot as given.
    return LinkFrame::build(CMD_READ_PRESET, quint8(subCodeOfKind(kind)), QByteArray(1, byteOf(slot + 1)));
}

QByteArray PresetCommands::presetListFrame(int kind)
{
    // The list request has no payload, only the command and the kind's sub-code.
    return LinkFrame::build(CMD_PRESET_LIST, quint8(subCodeOfKind(kind)));
}

QByteArray PresetCommands::presetDataFrame(int kind, int channel) const
{
    const int length = presetFrameLength(kind, m_utype);
    const QByteArray &stored = m_files.presetFileData();
    // Padding a shorter preset with zeros, or cutting a longer one, would write garbage into
    // the mixer: only a whole preset of this very kind goes out.
    if (length == 0 || stored.size() != length || m_files.presetFileKind() != kind) {
        qCWarning(lcPresets).noquote()
            << QStringLiteral("no %1 preset file read; nothing to write")
                   .arg(isPresetKind(kind) ? kindLabel(kind) : QString::number(kind));
        return {};
    }
    // The stored frame is a read reply as the device sent it; only its command byte and, for kinds
    // other than Scene, its channel byte are rewritten.
    QByteArray frame = stored;
    frame[kOffsetCommand] = char(CMD_WRITE_PRESET);
    // A scene preset applies to the whole mixer and keeps its stored byte 10.
    if (kind != kKindScene)
        frame[kChannelOffset] = byteOf(channel + 1);
    return frame;
}

bool PresetCommands::sendPresetName(int kind, int slot, int channel)
{
    return send(presetNameFrame(kind, slot, channel));
}

bool PresetCommands::sendDeletePreset(int kind, int slot)
{
    return send(deletePresetFrame(kind, slot));
}

bool PresetCommands::begin(ExchangeKind exchange, int kind, const QByteArray &frame)
{
    // Checked before anything is registered, so an empty frame or a missing link leaves no
    // exchange running.
    if (frame.isEmpty() || !m_sink.isLinkConnected())
        return false;
    // The callback passes whatever status Exchanges ends this exchange with on to finish, the same
    // path the handlers use.
    m_exchanges.begin(exchange, this, [this, exchange](Outcome::Status status) { finish(exchange, status); });
    // Set before sending because the reply handlers compare the kind in the reply with it.
    m_kind = kind;
    if (send(frame))
        return true;
    // A failed send unregisters the exchange again, so no later reply counts for it.
    m_exchanges.end(exchange);
    return false;
}

bool PresetCommands::requestPreset(int kind, int slot)
{
    return begin(ExchangeKind::PresetRead, kind, readPresetFrame(kind, slot));
}

bool PresetCommands::requestPresetList(int kind)
{
    return begin(ExchangeKind::NameLists, kind, presetListFrame(kind));
}

bool PresetCommands::sendPresetData(int kind, int channel)
{
    return begin(ExchangeKind::PresetWrite, kind, presetDataFrame(kind, channel));
}

bool PresetCommands::expects(ExchangeKind exchange, const QByteArray &frame)
{
    // Only a reply to the exchange currently registered is handled; any other reply is logged and
    // dropped.
    if (m_exchanges.isCurrent(exchange))
        return true;
    Exchanges::logDropped(lcPresets(), LinkFrame::command(frame), LinkFrame::subCode(frame),
                          "no such preset exchange is running");
    return false;
}

void PresetCommands::finish(ExchangeKind exchange, Outcome::Status status, const QString &message)
{
    // Ended before the outcome is emitted, so receivers of finished already find the exchange
    // closed.
    m_exchanges.end(exchange);
    Outcome outcome;
    outcome.exchange = exchange;
    outcome.status = status;
    outcome.subject = m_kind;
    outcome.message = message;
    const QString what = exchange == ExchangeKind::NameLists    ? QStringLiteral("the preset name lists")
                         : exchange == ExchangeKind::PresetRead ? QStringLiteral("the preset read")
                                                                : QStringLiteral("the preset write");
    // A message passed in, such as a handler's own text or a save error, takes the place of the
    // stock texts below.
    if (message.isEmpty()) {
        switch (status) {
        case Outcome::Done:
            break;
        case Outcome::TimedOut:
            outcome.message =
                QStringLiteral("The mixer did not answer %1 in time. Check the mixer and try again.")
                    .arg(what);
            break;
        case Outcome::LinkLost:
            outcome.message =
                QStringLiteral("The connection was lost during %1. Connect again and try again.").arg(what);
            break;
        default:
            outcome.message = QStringLiteral("%1 was interrupted. Try again.").arg(what);
            // The text starts with the lowercase description ("the preset read was interrupted"),
            // so its first letter is raised.
            outcome.message[0] = outcome.message[0].toUpper();
            break;
        }
    }
    if (!outcome.ok())
        qCWarning(lcPresets).noquote() << outcome.message;
    emit finished(outcome);
}

void PresetCommands::handlePresetList(const QByteArray &frame)
{
    if (!expects(ExchangeKind::NameLists, frame))
        return;
    const int subCode = LinkFrame::subCode(frame);
    // Reply sub-codes count the kinds from 1: sub-code 3 means kind 2.
    const int kind = subCode - 1;
    if (kind != m_kind) {
        Exchanges::logDropped(lcPresets(), CMD_PRESET_LIST, subCode, "name list of a kind not asked for");
        return;
    }
    const std::span<char> block = m_data.presetBlock(kind);
    // The reply must carry at least the whole block after the header; extra bytes are ignored
    // because only block.size() bytes are copied.
    if (frame.size() < kOffsetPayload + qsizetype(block.size())) {
        debugLogNumber(QStringLiteral("preset list too short for its kind, dropped"), subCode, lcPresets());
        return;
    }
    // Copied byte for byte, because each block has the layout of the device's name list.
    std::memcpy(block.data(), frame.constData() + kOffsetPayload, block.size());
    emit presetListStored(kind);
    debugLog(QStringLiteral("read presetlist now............."), lcPresets());
    if (kind != kKindScene) {
        // The chain moves on to the next kind within the same exchange and reports progress to
        // Exchanges.
        m_kind = kind + 1;
        m_exchanges.progress();
        // A request that cannot be sent mid-chain ends the chain as LinkLost.
        if (!send(presetListFrame(m_kind)))
            finish(ExchangeKind::NameLists, Outcome::LinkLost);
    } else {
        // Finished before listsRead, so the exchange is already closed when receivers of listsRead
        // react.
        finish(ExchangeKind::NameLists, Outcome::Done);
        emit listsRead();
    }
}

void PresetCommands::handlePresetData(const QByteArray &frame)
{
    if (!expects(ExchangeKind::PresetRead, frame))
        return;
    const int kind = LinkFrame::subCode(frame) - 1;
    // The expected length comes from the kind that was asked for, not from the kind in the reply.
    const int length = presetFrameLength(m_kind, m_utype);
    if (kind != m_kind || frame.size() != length) {
        // Saved under the wrong kind, or cut short, it would pass for a preset it is not.
        const QString asked = isPresetKind(m_kind) ? kindLabel(m_kind) : QString::number(m_kind);
        finish(ExchangeKind::PresetRead, Outcome::Unexpected,
               kind != m_kind
                   ? QStringLiteral("The mixer answered with a preset of another kind instead of the "
                                    "%1 preset asked for; nothing was saved. Read it again.")
                         .arg(asked)
                   : QStringLiteral("The mixer sent a %1 preset of %2 bytes instead of %3; nothing "
                                    "was saved. Read it again.")
                         .arg(asked)
                         .arg(frame.size())
                         .arg(length));
        return;
    }
    // Ended before savePresetFile, whose prompts wait on the user, so the exchange is no longer in
    // flight while they are open; finish ends it again below.
    m_exchanges.end(ExchangeKind::PresetRead);
    const FileResult result = m_files.savePresetFile(kind, frame);
    emit presetFileSaved(result);
    // Only a failed file write counts as an error; a declined, cancelled or rejected save still
    // ends the read as Done and carries the save's error text, if any.
    finish(ExchangeKind::PresetRead, result.status == FileResult::Failed ? Outcome::FileError : Outcome::Done,
           result.error);
}

void PresetCommands::handlePresetWritten(const QByteArray &frame)
{
    if (!expects(ExchangeKind::PresetWrite, frame))
        return;
    const int kind = LinkFrame::subCode(frame) - 1;
    // A confirmation for another kind is dropped, and the write exchange stays open for the right
    // one.
    if (kind != m_kind) {
        Exchanges::logDropped(lcPresets(), CMD_PRESET_WRITTEN, kind + 1, "confirms a kind not written");
        return;
    }
    debugLog(QStringLiteral("send ms"), lcPresets());
    emit presetWritten(kind);
    finish(ExchangeKind::PresetWrite, Outcome::Done);
}

void PresetCommands::registerHandlers(Dispatcher &dispatcher)
{
    dispatcher.setHandler(CMD_PRESET_LIST, [this](const QByteArray &frame) { handlePresetList(frame); });
    // Preset data arrives under CMD_READ_PRESET, the same command the read request went out with.
    dispatcher.setHandler(CMD_READ_PRESET, [this](const QByteArray &frame) { handlePresetData(frame); });
    dispatcher.setHandler(CMD_PRESET_WRITTEN,
                          [this](const QByteArray &frame) { handlePresetWritten(frame); });
}

} // namespace q48
