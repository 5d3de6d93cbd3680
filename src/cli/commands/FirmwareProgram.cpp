/*
 * Runs firmware program: it checks that all kImageCount images loaded from the lib folder before
 * connecting, then drives a FirmwareRun through a CliFirmwareDisplay that reports to the progress
 * line. Lambdas connected to the run record each image's status, packet count and SHA-256, keep
 * the session's awaited-answer text and long-silence allowance in step with the exchange, and
 * supply the texts for a lost link or an interrupt. Once finished fires the loop ends, one result
 * per image is printed, and any image not done gives ExitDeviceFailure.
 */
#include "CliFirmwareDisplay.h"
#include "CliPrompts.h"
#include "CommandContext.h"
#include "CommandTable.h"
#include "ProgressLine.h"
#include "firmware/FirmwareProgrammer.h"
#include "firmware/FirmwareRun.h"
#include "firmware/ImageStore.h"
#include "firmware/Sha256.h"

#include <QDir>

#include <array>

namespace q48 {

namespace {

// Refused images keep the word scripts know; the others say how the image's exchange ended.
QString resultWord(Outcome::Status status)
{
    // Done, NotReady, TimedOut, Stalled and LinkLost get words of their own; Refused and every
    // other status read "failed".
    switch (status) {
    case Outcome::Done:
        return QStringLiteral("programmed");
    case Outcome::NotReady:
        return QStringLiteral("not ready");
    case Outcome::TimedOut:
        return QStringLiteral("timed out");
    case Outcome::Stalled:
        return QStringLiteral("stalled");
    case Outcome::LinkLost:
        return QStringLiteral("link lost");
    default:
        return QStringLiteral("failed");
    }
}

// What each image programs, for the state a cut-off run leaves.
const char *const kImageParts[kImageCount] = {"main MCU", "key-panel MCU", "DSP 1", "DSP 2"};

} // namespace

int runFirmwareProgram(CommandContext &cx)
{
    CliSession &session = cx.newSession();
    // Loaded first because the default restart delay below comes from core.version.
    session.loadVersion();
    ServiceCore &core = session.core();
    // Images first: a missing one ends the command before anything is connected.
    core.startImageCheck();
    // The check gets at most --timeout seconds; the store is read afterwards as it stands.
    core.images.waitForCheck(cx.settings().session.timeoutSeconds * 1000);
    const ImageStore &store = core.images.store();
    // The first image not loaded ends the command, adding the store's failure text in parentheses
    // when it has one.
    for (int i = 0; i < kImageCount; ++i)
        if (!store.imageLoaded[i])
            return cx.fail(
                ExitFileError,
                QStringLiteral("Firmware image %1 is missing or unreadable in %2%3. Put the four images "
                               "there or pass --lib DIR; nothing was sent.")
                    .arg(QLatin1String(firmwareIds[i]), QDir::toNativeSeparators(core.libDir()),
                         store.failure.isEmpty() ? QString()
                                                 : QStringLiteral(" (") + store.failure + QLatin1Char(')')));
    if (!session.connectDevice(cx.command().has(NeedsNameLists)))
        return cx.fromSession();

    CliFirmwareDisplay display(cx.progress());
    FirmwareRun run(core.firmware, display);
    FirmwareRun::Timings timings = run.timings();
    // A non-negative --reboot-delay replaces the version's Delay; 10 becomes 10000 ms.
    const int delay = cx.settings().rebootDelay >= 0 ? cx.settings().rebootDelay : core.version.rebootDelay;
    timings.rebootDelayMs = delay * 1000;
    // One --pause value sets both the pause between images and the one after a failure.
    if (cx.settings().pauseMs >= 0) {
        timings.imagePauseMs = cx.settings().pauseMs;
        timings.failurePauseMs = cx.settings().pauseMs;
    }
    run.setTimings(timings);
    // A timeout of 0 or less falls back to the delay plus 30: a delay of 10 allows 40 s.
    const int rebootTimeout = cx.settings().rebootTimeout > 0 ? cx.settings().rebootTimeout : delay + 30;

    struct ImageResult {
        // An image that never reports keeps these defaults, so its result reads "failed" with no
        // packets and it counts as not programmed.
        Outcome::Status status = Outcome::Refused;
        int result = -1;
        int packets = 0;
        double seconds = 0;
        QString sha;
    };
    std::array<ImageResult, kImageCount> outcomes;
    const auto imageId = [](int i) { return QLatin1String(firmwareIds[i]); };

    // Told for every packet. Every answer of the device restarts the no-answer clock, so the wait
    // is named once per image, and its text made only if the device falls silent.
    int lastImage = 0, lastPacket = 0;
    bool awaitingRequests = false;
    // Cleared on each imageFinished, so the next image's first packet sets a fresh expectation;
    // the text lambda reads lastPacket and lastImage when needed, naming the latest packet.
    display.onProgress = [&](int image, int packet) {
        lastImage = image;
        lastPacket = packet;
        if (awaitingRequests)
            return;
        awaitingRequests = true;
        session.expect([&] {
            return QStringLiteral("the request after packet %1 of image %2/%3 (%4)")
                .arg(lastPacket)
                .arg(lastImage + 1)
                .arg(kImageCount)
                .arg(imageId(lastImage));
        });
    };
    // While a countdown shows, the session accepts silence up to rebootTimeout seconds.
    display.onCountdown = [&](bool visible) {
        if (visible)
            session.allowLongSilence(rebootTimeout);
    };
    QObject::connect(&run, &FirmwareRun::imageFinished, [&](int pos, int res) {
        awaitingRequests = false;
        ImageResult &o = outcomes[pos];
        o.result = res;
        o.status = run.imageStatus(pos);
        // A done image counts all its packets; otherwise the count the display saw sent.
        o.packets = res == FW_RESULT_DONE ? core.firmware.packNum(pos) : display.packetsSent();
        o.seconds = std::max(0.0, display.seconds());
        // The packet data exactly as it went out, 0xFF padding included: hashed with the image
        // unless the image stopped part way.
        const QByteArray sha = o.packets == store.packNum[size_t(pos)]
                                   ? store.packetsSha256[size_t(pos)]
                                   : sha256(QByteArrayView(store.imageBuf[size_t(pos)])
                                                .first(qsizetype(o.packets) * kFirmwarePacketData));
        o.sha = QString::fromLatin1(sha.toHex());
        cx.progress().note(QStringLiteral("image %1/%2 %3: %4")
                               .arg(pos + 1)
                               .arg(kImageCount)
                               .arg(imageId(pos), resultWord(o.status)));
        // Between images the session switches to awaiting the next image's ready reply.
        const int next = pos + 1;
        if (next < kImageCount) {
            session.expect(QStringLiteral("the ready reply of image %1/%2 (%3)")
                               .arg(next + 1)
                               .arg(kImageCount)
                               .arg(imageId(next)));
            // The first image after the restart: the device may still be coming up.
            if (pos == 0)
                session.allowLongSilence(rebootTimeout);
        }
    });
    bool over = false;
    QObject::connect(&run, &FirmwareRun::finished, [&] { over = true; });
    // An image in the failed state was cut off mid-transfer and may be partly written; otherwise
    // the link went before that image began.
    QObject::connect(&run, &FirmwareRun::stopped, [&](int pos) {
        // Lost in the middle of the image: the run failed that image before stopping.
        if (run.imageState(pos) == FirmwareRun::failed) {
            session.finish(ExitNoDevice,
                           QStringLiteral("The connection was lost during image %1/%2 (%3) at packet %4/%5; "
                                          "that image may now be partly written. Connect again and run the "
                                          "programming again.")
                               .arg(pos + 1)
                               .arg(kImageCount)
                               .arg(imageId(pos))
                               .arg(display.packetsSent())
                               .arg(core.firmware.packNum(pos)));
            return;
        }
        session.finish(ExitNoDevice,
                       QStringLiteral("The connection was lost before image %1/%2 (%3). Connect "
                                      "again and run the programming again.")
                           .arg(pos + 1)
                           .arg(kImageCount)
                           .arg(imageId(pos)));
    });
    session.setLossContext([&] {
        return QStringLiteral("at image %1/%2 (%3), packet %4/%5")
            .arg(display.image() + 1)
            .arg(kImageCount)
            .arg(imageId(display.image()))
            .arg(display.packetsSent())
            .arg(core.firmware.packNum(display.image()));
    });
    // Four cases by progress: packets out without a verdict means an incomplete image; no packets
    // and no verdict means not yet sent; a verdict on the last image asks to check versions;
    // otherwise the remaining images are listed.
    session.setInterruptContext([&] {
        const int pos = display.image();
        const QString image =
            QStringLiteral("image %1/%2 (%3)").arg(pos + 1).arg(kImageCount).arg(imageId(pos));
        if (display.packetsSent() > 0 && !display.hasVerdict())
            return QStringLiteral("at %1, packet %2/%3: the mixer's %4 image is incomplete; program the "
                                  "firmware again.")
                .arg(image)
                .arg(display.packetsSent())
                .arg(core.firmware.packNum(pos))
                .arg(QLatin1String(kImageParts[pos]));
        // Images from `first` on (1-based) have not been sent in this run.
        const auto notSent = [](int first) {
            // With four images, first 4 gives "image 4 is not programmed", first 3 "images 3 to 4
            // are not programmed".
            return first == kImageCount
                       ? QStringLiteral("image %1 is not programmed").arg(first)
                       : QStringLiteral("images %1 to %2 are not programmed").arg(first).arg(kImageCount);
        };
        if (!display.hasVerdict())
            return QStringLiteral("before %1 was sent: %2; program the firmware again.")
                .arg(image, notSent(pos + 1));
        if (pos + 1 == kImageCount)
            return QStringLiteral("after the last image was sent (%1): check the firmware versions on the "
                                  "mixer.")
                .arg(display.status());
        return QStringLiteral("after %1 was sent%2: %3; program the firmware again.")
            .arg(image, pos == 0 ? QStringLiteral(", while the mixer restarts") : QString(),
                 notSent(pos + 2));
    });
    // A session that ends (lost link, Ctrl-C) must not sit out a restart wait first.
    QObject::connect(&session, &CliSession::ended, &run, &FirmwareRun::stop);

    // Set before program, so a silent device is reported as not sending image 1's ready reply.
    session.expect(QStringLiteral("the ready reply of image 1/%1 (%2)").arg(kImageCount).arg(imageId(0)));
    // A run that cannot start is blamed on the files while the link still stands, otherwise on the
    // device; the reason is the prompt's last message.
    if (!run.program()) {
        const QString why = cx.prompts().lastMessage();
        return cx.fail(core.link.isLinkConnected() ? ExitFileError : ExitNoDevice, why);
    }
    // False when the session ended first, as after the stopped handler's finish or a caught
    // signal.
    if (!session.runUntil([&] { return over; }))
        return cx.fromSession();

    bool allProgrammed = true;
    for (int i = 0; i < kImageCount; ++i) {
        const ImageResult &o = outcomes[i];
        // Success is judged by FW_RESULT_DONE in the raw result, not by the status word.
        allProgrammed = allProgrammed && o.result == FW_RESULT_DONE;
        cx.result(QJsonObject{{QStringLiteral("image"), i + 1},
                              {QStringLiteral("id"), imageId(i)},
                              {QStringLiteral("result"), resultWord(o.status)},
                              {QStringLiteral("packets"), o.packets},
                              {QStringLiteral("seconds"), qRound(o.seconds * 10) / 10.0},
                              {QStringLiteral("sha256"), o.sha}},
                  QStringLiteral("image %1/%2 %3: %4, %5 packets, %6 s, sha256 %7")
                      .arg(i + 1)
                      .arg(kImageCount)
                      .arg(imageId(i), resultWord(o.status))
                      .arg(o.packets)
                      .arg(o.seconds, 0, 'f', 1)
                      .arg(o.sha));
    }
    if (!allProgrammed)
        return cx.fail(ExitDeviceFailure,
                       QStringLiteral("The device did not take every image (%1). Check it and "
                                      "program again.")
                           .arg(display.status()));
    return ExitOk;
}

} // namespace q48
