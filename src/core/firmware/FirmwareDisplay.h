#pragma once

#include <QString>

namespace q48 {

// What the programming sequence shows while it runs. The firmware window draws it; the CLI
// prints it; tests record it.
class FirmwareDisplay {
public:
    virtual ~FirmwareDisplay() = default;

    // Makes the status line visible, in red, with one of the outcome texts.
    virtual void showStatus(const QString &text) = 0;
    virtual void hideStatus() = 0;
    // Lights the lamp of one image and darkens the others.
    virtual void showLed(int image) = 0;
    virtual void setGaugeMaximum(int maximum) = 0;
    virtual int gaugeMaximum() const = 0;
    virtual void setGaugeProgress(int value) = 0;
    // The reboot countdown after image 0: whole seconds remaining.
    virtual void showCountdown(bool visible) = 0;
    virtual void setCountdownSeconds(int seconds) = 0;
    // An image that failed, was not ready or was not programmed keeps its lamp red until the
    // next run clears it.
    virtual void markImageFailed(int image, bool failed)
    {
        (void)image;
        (void)failed;
    }
    // Which image is under way and the estimated seconds left for the run (-1: not known
    // yet); image -1 when no run is active.
    virtual void showRunProgress(int image, int secondsLeft)
    {
        (void)image;
        (void)secondsLeft;
    }
    // False when showRunProgress draws nothing: the estimate is then not worked out per packet.
    virtual bool showsRunProgress() const { return true; }
};

} // namespace q48
