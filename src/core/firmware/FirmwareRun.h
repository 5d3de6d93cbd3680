#pragma once

#include "firmware/FirmwareCatalogue.h"
#include "link/Outcome.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <array>

namespace q48 {

class FirmwareDisplay;
class FirmwareProgrammer;

// The window side of programming, one per opening of the firmware window: which images are
// done, what the display shows, and the waits between images. Each image's outcome comes
// straight from the programmer's signal, inside the dispatch of a device reply or the expiry
// of a step deadline. The waits are timer-driven states, never nested event loops:
// the handler returns at once, nothing the user does is held back, and several runs in one
// process never hold each other up. Destroying the run ends it: its timer goes with it.
class FirmwareRun : public QObject {
    Q_OBJECT
public:
    enum ImageState : quint8 { pending = 0, programmed = 1, failed = 2 };

    // The waits of a run. The defaults are the device's; tests shorten them.
    struct Timings {
        qint64 rebootDelayMs = kDefaultRebootDelay * 1000; // after image 0, while the device restarts
        int imagePauseMs = 3000;                           // after images 1 to 3
        int failurePauseMs = 3000;                         // with "Fail to Program~!" showing
        int prepareGapMs = 10;                             // between the prepare and the start frame
        int sliceMs = 50;                                  // countdown and discard tick of a wait
    };

    FirmwareRun(FirmwareProgrammer &programmer, FirmwareDisplay &display, QObject *parent = nullptr);

    void setTimings(const Timings &timings) { m_timings = timings; }
    const Timings &timings() const { return m_timings; }
    // The reboot delay of Ver.ini, in seconds.
    void setRebootDelay(int seconds) { m_timings.rebootDelayMs = qint64(seconds) * 1000; }

    // The Program button. False when the pre-flight check refused (the user has been told why)
    // or a run is already active: one run at a time, so a press in the middle of a run can
    // never start a second run inside the first.
    bool program();

    // Ends the run where it stands: a wait under way returns at its next slice, and no further
    // image starts. The images not finished stay pending.
    void stop();

    void resetRun();
    void selectNextImage();
    void startImage(int pos);
    void imageSucceeded(int pos);
    void imageFailed(int pos);
    // Starts the countdown state for that many seconds; the run goes on when it ends.
    void rebootWait(int seconds);

    // The link went down. In the middle of an image the run ends at once, saying at which
    // packet; during a wait the next image's start finds the link down and reports it.
    void linkLost();

    void onProgressMessage(int packet);
    // The programmer ended the exchange of one image.
    void onImageOutcome(const q48::Outcome &outcome);

    ImageState imageState(int pos) const { return m_imageState.at(pos); }
    const std::array<ImageState, kImageCount> &imageStates() const { return m_imageState; }
    // The verdict each image got in this run; -1 while it has none.
    int imageResult(int pos) const { return m_result.at(pos); }
    // How the exchange of an image that has its verdict ended (done, refused, timed out...).
    Outcome::Status imageStatus(int pos) const { return m_status.at(pos); }
    // Between a granted Program press and the moment no image is pending or the run stops.
    bool isRunning() const { return m_running; }
    // A run ended since the last Program press.
    bool isFinished() const { return m_finished; }
    // A pause or the reboot countdown is under way.
    bool isWaiting() const { return m_wait.isActive(); }
    // Every image was programmed in the run that ended last.
    bool allProgrammed() const;
    // The status of a run that did not program every image: each image left out, and why.
    QString summaryText() const;
    // Estimated seconds until the run ends; -1 until a packet rate is known.
    int secondsLeft() const;

signals:
    // One image has its outcome; `result` is FW_RESULT_DONE, FW_RESULT_FAILED or
    // FW_RESULT_NOT_READY.
    void imageFinished(int pos, int result);
    // No image is pending any more.
    void finished();
    // The run ended early: the link was down when image `pos` was to start. The user has been
    // told; the images not started stay pending.
    void stopped(int pos);
    // A run began or ended (finished or stopped).
    void runningChanged(bool running);

private:
    enum class After { nothing, succeeded, failed };
    void beginWait(qint64 milliseconds, bool rebooting, After after, int pos, int result);
    void waitTick();
    void endWait();
    void failImage(int pos, int result);
    void finishImage(int pos, ImageState state, int result);
    void endRun(bool completed);
    void reportProgress();

    FirmwareProgrammer &m_programmer;
    FirmwareDisplay &m_display;
    Timings m_timings;
    std::array<ImageState, kImageCount> m_imageState{};
    std::array<int, kImageCount> m_result{-1, -1, -1, -1};
    // How each image's exchange ended and how many of its packets had gone out by then.
    std::array<Outcome::Status, kImageCount> m_status{};
    std::array<int, kImageCount> m_sentAtEnd{};
    bool m_running = false;
    bool m_finished = false;
    // Where a lost link cut the run short; -1 when it did not.
    int m_lostImage = -1;
    int m_lostPacket = 0;

    // The wait in progress: what it shows and what follows it.
    QTimer m_wait;
    QElapsedTimer m_waitClock;
    qint64 m_waitMs = 0;
    bool m_waitRebooting = false;
    After m_after = After::nothing;
    int m_afterPos = -1;
    int m_afterResult = -1;

    // Packet rate for the estimate: packets and transfer time of the images finished so far
    // plus those of the current one.
    QElapsedTimer m_imageClock;
    int m_currentPackets = 0;
    qint64 m_donePackets = 0;
    qint64 m_doneTransferMs = 0;
};

} // namespace q48
