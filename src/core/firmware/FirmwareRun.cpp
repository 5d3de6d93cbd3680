/*
 * Sequences a programming run over the kImageCount images on top of FirmwareProgrammer. program
 * runs the pre-flight check, resets the per-image state and starts the lowest pending image; each
 * outcome then arrives from the programmer's imageFinished signal in onImageOutcome. An outcome
 * does not move the run on at once. beginWait arms a sliced timer, and waitTick refreshes the
 * countdown and the estimate and, while the device restarts, discards its input. endWait then
 * records the image's state and starts the next pending image through finishImage. endRun closes
 * the run when no image is pending or the link is down.
 */
#include "FirmwareRun.h"

#include "firmware/FirmwareDisplay.h"
#include "firmware/FirmwareProgrammer.h"
#include "link/DebugLog.h"
#include "link/WindowRegistry.h"

#include <QStringList>
#include <QThread>

#include <algorithm>

namespace q48 {

namespace {

const QString kFailText = QStringLiteral("Fail to Program~!");
const QString kSuccessText = QStringLiteral("Sucess to Program,Please Restart the Device~!");
const QString kNotReadyText = QStringLiteral("Device Not Ready~!");

bool validImage(int pos)
{
    return pos >= 0 && pos < kImageCount;
}

} // namespace

FirmwareRun::FirmwareRun(FirmwareProgrammer &programmer, FirmwareDisplay &display, QObject *parent)
    : QObject(parent), m_programmer(programmer), m_display(display)
{
    // A precise timer keeps each slice close to its interval, so the countdown and the last slice
    // land on time.
    m_wait.setTimerType(Qt::PreciseTimer);
    connect(&m_wait, &QTimer::timeout, this, &FirmwareRun::waitTick);
    // Only the packet number of packetSent is used; it drives the gauge and the packet count of
    // the estimate.
    connect(&m_programmer, &FirmwareProgrammer::packetSent, this,
            [this](int, int packet, int) { onProgressMessage(packet); });
    connect(&m_programmer, &FirmwareProgrammer::imageFinished, this, &FirmwareRun::onImageOutcome);
}

bool FirmwareRun::program()
{
    if (m_running) {
        debugLog(QStringLiteral("Program pressed during a run: ignored"), lcFirmware());
        return false;
    }
    if (!m_programmer.btnTotalClick())
        return false;
    m_running = true;
    emit runningChanged(true);
    // With every image reset to pending, selectNextImage then picks image 0.
    resetRun();
    selectNextImage();
    startImage(m_programmer.dindex());
    return true;
}

void FirmwareRun::stop()
{
    // The wait in progress and whatever would follow it are dropped: no further image starts.
    m_wait.stop();
    // Clearing m_after as well means that no image is recorded and no image starts from the
    // dropped wait.
    m_after = After::nothing;
    if (m_running) {
        m_running = false;
        emit runningChanged(false);
    }
}

void FirmwareRun::resetRun()
{
    m_wait.stop();
    m_after = After::nothing;
    // Every image goes back to pending with no result, and no failure marks stay on the display.
    m_imageState.fill(pending);
    m_result.fill(-1);
    m_status.fill(Outcome::Done);
    m_sentAtEnd.fill(0);
    m_finished = false;
    m_lostImage = -1;
    m_lostPacket = 0;
    m_donePackets = 0;
    m_doneTransferMs = 0;
    m_currentPackets = 0;
    for (int i = 0; i < kImageCount; ++i)
        m_display.markImageFailed(i, false);
    m_programmer.setDindex(0);
    m_display.setGaugeProgress(0);
    m_display.hideStatus();
}

void FirmwareRun::selectNextImage()
{
    // The lowest pending image is chosen. When none is left, dindex stays on the image just
    // finished, and startImage then finds it not pending and ends the run as completed.
    const auto next = std::find(m_imageState.begin(), m_imageState.end(), pending);
    if (next == m_imageState.end())
        return;
    const int i = int(next - m_imageState.begin());
    m_programmer.setDindex(i);
    m_display.showLed(i);
}

void FirmwareRun::startImage(int pos)
{
    // This is how a run completes: a position that is invalid or already finished ends it with
    // completed true.
    if (!validImage(pos) || m_imageState[pos] != pending) {
        if (m_running)
            endRun(true);
        return;
    }
    m_display.showLed(pos);
    m_display.setGaugeMaximum(m_programmer.packNum(pos));
    m_display.setGaugeProgress(0);
    m_currentPackets = 0;
    // The image clock starts before the start frame, so the start exchange counts toward the
    // transfer time.
    m_imageClock.start();
    const int image = m_programmer.dindex();
    // A link that is down ends the run as not completed before any frame goes out.
    if (!m_programmer.ensureLinkFor(image)) {
        emit stopped(image);
        endRun(false);
        return;
    }
    reportProgress();
    // Only image 0 is preceded by the prepare frame and the short gap.
    if (image == 0) {
        m_programmer.sendPrepareFrame();
        // Short enough to hold the thread: returning to the loop here would let replies of the
        // previous image be handled between the two frames.
        QThread::msleep(ulong(std::max(0, m_timings.prepareGapMs)));
    }
    m_programmer.sendStartFrame(image);
}

void FirmwareRun::imageSucceeded(int pos)
{
    if (!validImage(pos))
        return;
    m_display.setGaugeProgress(m_display.gaugeMaximum());
    // Position 3 is the last image; the success text appears only if images 0 to 2 were programmed
    // too.
    if (pos == 3) {
        // The device's success text only when the whole run really succeeded.
        bool earlierProgrammed = true;
        for (int i = 0; i < 3; ++i)
            earlierProgrammed = earlierProgrammed && m_imageState[i] == programmed;
        if (earlierProgrammed)
            m_display.showStatus(kSuccessText);
    }
    // Image 0 waits the reboot delay and the others the pause, both as rebooting waits that
    // discard input; the verdict is recorded only when the wait ends.
    beginWait(pos == 0 ? m_timings.rebootDelayMs : m_timings.imagePauseMs, true, After::succeeded, pos,
              FW_RESULT_DONE);
}

void FirmwareRun::imageFailed(int pos)
{
    failImage(pos, FW_RESULT_FAILED);
}

void FirmwareRun::failImage(int pos, int result)
{
    if (!validImage(pos))
        return;
    m_display.showStatus(kFailText);
    m_display.markImageFailed(pos, true);
    // A failure wait does not count as rebooting, so input is kept and no countdown shows.
    beginWait(m_timings.failurePauseMs, false, After::failed, pos, result);
}

void FirmwareRun::rebootWait(int seconds)
{
    // With After::nothing, endWait neither records an image nor starts one.
    beginWait(qint64(seconds) * 1000, true, After::nothing, -1, -1);
}

void FirmwareRun::beginWait(qint64 milliseconds, bool rebooting, After after, int pos, int result)
{
    // A negative duration becomes 0, which the first tick ends at once.
    m_waitMs = std::max<qint64>(0, milliseconds);
    m_waitRebooting = rebooting;
    m_after = after;
    m_afterPos = pos;
    m_afterResult = result;
    // Only a wait that ends an image closes its transfer; the invalidated clock keeps the same
    // time from being added twice.
    if (after != After::nothing && m_imageClock.isValid()) {
        // The image's transfer is over: its packets and time feed the estimate's rate.
        m_donePackets += m_currentPackets;
        m_doneTransferMs += m_imageClock.elapsed();
        m_currentPackets = 0;
        m_imageClock.invalidate();
    }
    if (rebooting && m_programmer.dindex() == 0) {
        // The seconds round up: 2500 ms shows 3.
        m_display.setCountdownSeconds(int((m_waitMs + 999) / 1000));
        m_display.showCountdown(true);
    }
    m_waitClock.start();
    if (rebooting)
        m_programmer.discardInput();
    // The first slice is sliceMs but no longer than the wait and at least 1 ms: a 30 ms wait with
    // 50 ms slices fires after 30 ms.
    m_wait.start(int(std::clamp<qint64>(m_timings.sliceMs, 1, std::max<qint64>(1, m_waitMs))));
}

void FirmwareRun::waitTick()
{
    const qint64 elapsed = m_waitClock.elapsed();
    // The end is judged by the clock, not by counting ticks, so a late tick never stretches the
    // wait.
    if (elapsed >= m_waitMs) {
        endWait();
        return;
    }
    if (m_waitRebooting) {
        // What a restarting device sends is noise; none of it may be taken for a reply.
        m_programmer.discardInput();
        if (m_programmer.dindex() == 0)
            m_display.setCountdownSeconds(int((m_waitMs - elapsed + 999) / 1000));
    }
    reportProgress();
    // The last slice ends exactly on time.
    m_wait.setInterval(int(std::clamp<qint64>(m_waitMs - elapsed, 1, std::max(1, m_timings.sliceMs))));
}

void FirmwareRun::endWait()
{
    m_wait.stop();
    if (m_waitRebooting)
        m_display.showCountdown(false);
    // m_after is copied and cleared before finishImage, which starts the next image, so the chain
    // runs only once per wait.
    const After after = m_after;
    m_after = After::nothing;
    switch (after) {
    case After::succeeded:
        finishImage(m_afterPos, programmed, m_afterResult);
        break;
    case After::failed:
        finishImage(m_afterPos, failed, m_afterResult);
        break;
    case After::nothing:
        break;
    }
}

void FirmwareRun::finishImage(int pos, ImageState state, int result)
{
    m_imageState[pos] = state;
    m_result[pos] = result;
    emit imageFinished(pos, result);
    selectNextImage();
    startImage(m_programmer.dindex());
}

void FirmwareRun::endRun(bool completed)
{
    m_running = false;
    // isFinished reports true only when the run reached its end, not when a lost link stopped it.
    m_finished = completed;
    m_wait.stop();
    // After a full success, the display keeps the success text and the full gauge.
    if (!allProgrammed()) {
        m_display.showStatus(summaryText());
        // The gauge tells how much of the run got through, not that one image's bar is full.
        int done = 0;
        for (int i = 0; i < kImageCount; ++i) {
            if (m_imageState[i] == programmed)
                ++done;
            else
                m_display.markImageFailed(i, true);
        }
        m_display.setGaugeMaximum(kImageCount);
        m_display.setGaugeProgress(done);
    }
    m_display.showRunProgress(-1, -1);
    if (completed)
        emit finished();
    emit runningChanged(false);
}

bool FirmwareRun::allProgrammed() const
{
    return std::all_of(m_imageState.begin(), m_imageState.end(),
                       [](ImageState s) { return s == programmed; });
}

QString FirmwareRun::summaryText() const
{
    QStringList missed;
    for (int i = 0; i < kImageCount; ++i) {
        if (m_imageState[i] == programmed)
            continue;
        const auto packets = [this, i](int sent) {
            return QStringLiteral("at packet %1/%2").arg(sent).arg(m_programmer.packNum(i));
        };
        QString why;
        // The image a lost link cut short takes its packet from m_lostPacket, which is checked
        // before the recorded status.
        if (i == m_lostImage)
            why = QStringLiteral("link lost ") + packets(m_lostPacket);
        else if (m_imageState[i] == pending)
            why = QStringLiteral("not programmed");
        else if (m_status[i] == Outcome::NotReady)
            why = QStringLiteral("device not ready");
        else if (m_status[i] == Outcome::Refused)
            why = QStringLiteral("refused by the device");
        else if (m_status[i] == Outcome::TimedOut)
            why = QStringLiteral("timed out ") + packets(m_sentAtEnd[i]);
        else if (m_status[i] == Outcome::Stalled)
            why = QStringLiteral("stalled %1, the device stopped reading").arg(packets(m_sentAtEnd[i]));
        else if (m_status[i] == Outcome::LinkLost)
            why = QStringLiteral("link lost ") + packets(m_sentAtEnd[i]);
        else
            why = QStringLiteral("not programmed");
        // An entry reads like "image 3/4 <id>: refused by the device".
        missed << QStringLiteral("image %1/%2 %3: %4")
                      .arg(i + 1)
                      .arg(kImageCount)
                      .arg(QLatin1String(firmwareIds[i]), why);
    }
    return QStringLiteral("Not all firmware was programmed (%1). Check the device and the link, then "
                          "press Program again.")
        .arg(missed.join(QStringLiteral("; ")));
}

int FirmwareRun::secondsLeft() const
{
    const int current = m_programmer.dindex();
    // The transfer time includes the image still running.
    const qint64 transferMs = m_doneTransferMs + (m_imageClock.isValid() ? m_imageClock.elapsed() : 0);
    const qint64 packetsSoFar = m_donePackets + m_currentPackets;
    // Until one packet and some time are counted, no rate exists, and -1 is returned.
    if (packetsSoFar <= 0 || transferMs <= 0)
        return -1;
    // 2000 packets in 100000 ms give 50 ms per packet.
    const double msPerPacket = double(transferMs) / double(packetsSoFar);

    double left = 0;
    for (int i = 0; i < kImageCount; ++i) {
        if (m_imageState[i] != pending)
            continue;
        // The current image stays pending during its wait, so only the rest of that wait is
        // counted for it.
        const bool inWait = i == current && isWaiting();
        if (inWait) {
            left += std::max<qint64>(0, m_waitMs - m_waitClock.elapsed());
            continue;
        }
        // Packets of the current image already sent are subtracted; every pending image also adds
        // the wait that follows it.
        const int packets = m_programmer.packNum(i) - (i == current ? m_currentPackets : 0);
        left += std::max(0, packets) * msPerPacket;
        left += i == 0 ? m_timings.rebootDelayMs : m_timings.imagePauseMs;
    }
    // The seconds round up, so 1200 ms left reads 2.
    return int((left + 999) / 1000);
}

void FirmwareRun::reportProgress()
{
    if (m_running && m_display.showsRunProgress())
        m_display.showRunProgress(m_programmer.dindex(), secondsLeft());
}

void FirmwareRun::linkLost()
{
    // During a wait nothing ends here; the next image's ensureLinkFor finds the link down and
    // stops the run.
    if (!m_running || isWaiting())
        return;
    const int image = m_programmer.dindex();
    m_lostImage = image;
    m_lostPacket = m_currentPackets;
    emit stopped(image);
    endRun(false);
}

void FirmwareRun::onProgressMessage(int packet)
{
    m_display.setGaugeProgress(packet);
    if (m_running && !isWaiting()) {
        // Packet n means n + 1 packets sent; max keeps a resent or older packet from lowering the
        // count.
        m_currentPackets = std::max(m_currentPackets, packet + 1);
        reportProgress();
    }
}

void FirmwareRun::onImageOutcome(const Outcome &outcome)
{
    const int pos = outcome.subject;
    // Outcomes outside a run of this window, for an image it did not start, a second one for an
    // image and one arriving during another's wait would start images nobody asked for.
    if (outcome.exchange != ExchangeKind::FirmwareImage || !validImage(pos) || !m_running || isWaiting() ||
        pos != m_programmer.dindex() || m_imageState[pos] != pending) {
        debugLogNumber(QStringLiteral("firmware result ignored for image"), pos, lcFirmware());
        return;
    }
    m_status[pos] = outcome.status;
    // The packets sent so far are kept for the summary's "at packet" text.
    m_sentAtEnd[pos] = m_currentPackets;
    switch (outcome.status) {
    case Outcome::Done:
        imageSucceeded(pos);
        break;
    case Outcome::NotReady:
        m_display.showStatus(kNotReadyText);
        failImage(pos, FW_RESULT_NOT_READY);
        break;
    case Outcome::LinkLost:
        // No later image can start on a link that is down: the run ends here.
        m_imageState[pos] = failed;
        m_result[pos] = FW_RESULT_FAILED;
        emit imageFinished(pos, FW_RESULT_FAILED);
        linkLost();
        break;
    default:
        // Refused, out of time or stalled: the image is not programmed; the run goes on.
        failImage(pos, FW_RESULT_FAILED);
        break;
    }
}

} // namespace q48
