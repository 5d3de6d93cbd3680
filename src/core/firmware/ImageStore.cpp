/*
 * Reads each firmware image file from the lib folder and drops its trailer. It copies the rest
 * into a fixed buffer padded to whole packets and hashes the packets that will be sent.
 * loadAllImages drives loadImage in order, and packet serves slices of the finished buffer.
 */
#include "ImageStore.h"

#include "Sha256.h"
#include "files/FileAccess.h"
#include "link/DebugLog.h"

#include <QDir>
#include <QFileInfo>

#include <cstring>

namespace q48 {

QString ImageStore::imagePath(const QString &libDir, int i)
{
    return QDir(libDir).filePath(QString::fromLatin1(firmwareIds[i]));
}

bool ImageStore::loadAllImages(const QString &libDir, const std::atomic<bool> *stop)
{
    failure.clear();
    for (int i = 0; i < kImageCount; ++i) {
        if (stop && stop->load())
            return false;
        imageLoaded[i] = loadImage(libDir, i);
        if (!imageLoaded[i])
            return false;
    }
    return true;
}

bool ImageStore::loadImage(const QString &libDir, int i)
{
    if (i < 0 || i >= kImageCount)
        return false;
    const QString path = imagePath(libDir, i);
    const QString shown = FileAccess::displayPath(path);
    const auto refuse = [&](const QString &why) {
        failure = why;
        qCWarning(lcFiles).noquote() << why;
        return false;
    };

    // On any refusal imageRaw and imageBuf keep their earlier content; only failure changes.
    if (!QFileInfo::exists(path))
        return refuse(QStringLiteral("The firmware file \"%1\" is missing.").arg(shown));
    QByteArray raw;
    QString error;
    if (!FileAccess::readRegularFile(path, kMaxImageFileSize, &raw, &error))
        return refuse(QStringLiteral("Firmware image %1: %2").arg(i).arg(error));
    if (raw.size() < kImageTrailerSize)
        return refuse(
            QStringLiteral("The firmware file \"%1\" is too short: %2 bytes.").arg(shown).arg(raw.size()));
    // The last two bytes of an image file are not part of the image.
    raw.chop(kImageTrailerSize);
    imageRaw[i] = raw;
    packImage(i);
    return true;
}

void ImageStore::packImage(int i)
{
    if (i < 0 || i >= kImageCount)
        return;
    // A buffer that already has the right size is reused as it is; only a buffer of the wrong size
    // is replaced by a zeroed one.
    if (imageBuf[i].size() != kImageBufferSize)
        imageBuf[i] = QByteArray(kImageBufferSize, '\0');
    const int n = int(std::min<qsizetype>(imageRaw[i].size(), kImageBufferSize));
    // Worked case with 1024-byte packets: 2500 raw bytes give (2500 + 1023) / 1024 = 3 packets, so
    // 572 bytes of 0xFF fill the buffer up to byte 3072.
    const int packets = (n + kImagePacketSize - 1) / kImagePacketSize;
    char *buf = imageBuf[i].data();
    std::memcpy(buf, imageRaw[i].constData(), size_t(n));
    std::memset(buf + n, 0xFF, size_t(packets * kImagePacketSize - n));
    packNum[i] = packets;
    packetsSha256[i] = sha256(QByteArrayView(imageBuf[i]).first(qsizetype(packets) * kImagePacketSize));
}

QByteArray ImageStore::packet(int i, int n) const
{
    // Also empty before packImage has sized the buffer.
    if (i < 0 || i >= kImageCount || n < 0 || n >= packNum[i] || imageBuf[i].size() != kImageBufferSize)
        return {};
    return imageBuf[i].mid(qsizetype(n) * kImagePacketSize, kImagePacketSize);
}

} // namespace q48
