#pragma once

#include "files/FileResult.h"
#include "link/Outcome.h"
#include "presets/MemoryImage.h"

#include <QByteArray>
#include <QList>
#include <QObject>

#include <bitset>

namespace q48 {

class Dispatcher;
class Exchanges;
class FrameSink;
class MemoryFiles;
class UserPrompts;

// The whole-memory exchange: the export, in which the mixer streams its 30 packets after one
// request, and the import, in which the stored packets go back one at a time, each after
// the device acknowledged the one before. The device paces both; each is one exchange whose
// deadline restarts with every packet stored or acknowledged, and only the packets of the
// exchange in flight count.
class MemoryTransfer : public QObject {
    Q_OBJECT
public:
    MemoryTransfer(FrameSink &sink, Exchanges &exchanges, UserPrompts &prompts, MemoryImage &memoryImage,
                   MemoryFiles &files, QObject *parent = nullptr);

    // Starts an export; true when the request went out. Without a link the user is told so
    // and the window gets its controls back.
    bool memExptBtnClick();
    // Asks for a memory file and starts sending it; true when packet 1 went out. A declined
    // prompt, a cancelled dialog or a refused file send nothing (see lastFileResult()).
    bool memImptBtnClick();

    // Sends the export request if the link is connected and starts a fresh export record.
    bool requestMemoryExport(FrameSink &link);
    // The stored frame of packet 1..30 with its command byte changed to import.
    bool sendImportPacket(int packet);

    void handleMemoryExport(const QByteArray &frame);
    void handleImportAck(const QByteArray &frame);

    void registerHandlers(Dispatcher &dispatcher);

    // Packets of the export under way that have not arrived (or not whole) so far.
    QList<int> missingExportPackets() const;
    // What the memory file read of the last import start came to.
    const FileResult &lastFileResult() const { return m_lastFileResult; }

    static QByteArray exportRequestFrame();

signals:
    // An export or import went out to the device.
    void transferStarted();
    void exportPacket(int packet);
    // The export ended. With packets missing (packet 30 came early, or the stream stopped)
    // nothing is saved: the result is Rejected and `missingPackets` lists them; otherwise the
    // result of the file save.
    void exportFinished(const q48::FileResult &result, const QList<int> &missingPackets);
    void importPacket(int packet);
    // The import ended: done only when packet 30 was sent and acknowledged.
    void importFinished(const q48::Outcome &outcome);

private:
    void finishExport();
    void exportEnded(Outcome::Status status);
    void finishImport(Outcome::Status status);

    FrameSink &m_sink;
    Exchanges &m_exchanges;
    UserPrompts &m_prompts;
    MemoryImage &memoryImage;
    MemoryFiles &m_files;
    // Bit p - 1: packet p of this export arrived whole and was stored.
    std::bitset<MemoryImage::kPacketCount> m_exportReceived;
    // From a started import to the acknowledgement of packet 30: only then do acknowledgements
    // send packets.
    bool m_importing = false;
    // The import packet sent last, the only one an acknowledgement may be for.
    int m_lastSent = 0;
    // The export packet stored last.
    int m_lastStored = 0;
    FileResult m_lastFileResult;
};

} // namespace q48
