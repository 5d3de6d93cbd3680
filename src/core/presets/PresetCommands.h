#pragma once

#include "files/FileResult.h"
#include "link/Outcome.h"

#include <QByteArray>
#include <QObject>

namespace q48 {

class Dispatcher;
class Exchanges;
class FrameSink;
class PresetFiles;
class TData;

// The preset side of the mixer protocol: the five frames that list, name, delete, read and
// write presets, and the handling of the three preset replies. The list chain, a read and a
// write are exchanges: a reply counts only while its exchange runs and only for the kind asked
// for. Naming and deleting have no reply.
class PresetCommands : public QObject {
    Q_OBJECT
public:
    PresetCommands(FrameSink &sink, Exchanges &exchanges, TData &data, PresetFiles &files, int utype = 0,
                   QObject *parent = nullptr);

    // The scene preset is one byte longer on devices with utype 1.
    void setUtype(int utype) { m_utype = utype; }
    int utype() const { return m_utype; }

    // Each returns true when its frame went to a connected link; otherwise nothing is sent.
    bool sendPresetName(int kind, int slot, int channel);
    bool sendDeletePreset(int kind, int slot);
    bool requestPreset(int kind, int slot);
    // Starts the list chain at `kind`.
    bool requestPresetList(int kind);
    // Sends the preset file read last, which must be a whole preset of `kind`.
    bool sendPresetData(int kind, int channel);

    // The frames the senders build, for callers that want to see them.
    QByteArray presetNameFrame(int kind, int slot, int channel) const;
    static QByteArray deletePresetFrame(int kind, int slot);
    static QByteArray readPresetFrame(int kind, int slot);
    static QByteArray presetListFrame(int kind);
    // Empty when the preset file data is not a whole preset of `kind`.
    QByteArray presetDataFrame(int kind, int channel) const;

    void handlePresetList(const QByteArray &frame);
    void handlePresetData(const QByteArray &frame);
    void handlePresetWritten(const QByteArray &frame);

    // Routes the three preset replies to this object.
    void registerHandlers(Dispatcher &dispatcher);

signals:
    // A name list of kind 0..3 has been stored.
    void presetListStored(int kind);
    // The Scene list, the last of the chain, has been stored.
    void listsRead();
    // A received preset went through the save offer; says whether and where it was saved.
    void presetFileSaved(const q48::FileResult &result);
    // The device confirmed the write of a preset of `kind`.
    void presetWritten(int kind);
    // The list chain, a read or a write ended; `subject` is the kind it was at.
    void finished(const q48::Outcome &outcome);

private:
    bool send(const QByteArray &frame);
    bool begin(ExchangeKind exchange, int kind, const QByteArray &frame);
    void finish(ExchangeKind exchange, Outcome::Status status, const QString &message = QString());
    bool expects(ExchangeKind exchange, const QByteArray &frame);

    FrameSink &m_sink;
    Exchanges &m_exchanges;
    TData &m_data;
    PresetFiles &m_files;
    int m_utype;
    // The kind the exchange in flight asked for.
    int m_kind = -1;
};

} // namespace q48
