/*
 * Drives FirmwareProgrammer and FirmwareRun through their frames and the device's replies. Every
 * outgoing frame is caught by a RecordingSink, and every window notification by a NotifyRecorder
 * or a DisplayRecorder. FirmwareFixture builds the lib folder, starts the image check and
 * registers the programmer's handlers on a Dispatcher. A reply fed to device() therefore goes
 * through the dispatcher into the programmer, which answers on the sink and notifies the window
 * registered under kFirmwareWindowClass. FirmwareRunFixture registers the run itself as that
 * window, shortens its timings and lets its timers finish through settle(). Expected packets are
 * rebuilt from expectedImage, so the padding rule is checked apart from ImageStore.
 */
#include "firmware/FirmwareRun.h"
#include "ByteLiterals.h"
#include "firmware/FirmwareProgrammer.h"
#include "firmware/ImageLoader.h"
#include "link/Dispatcher.h"

#include "FakePrompts.h"
#include "FirmwareRunSupport.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

using namespace q48;
using namespace q48::test;

namespace {

// A 15-byte reply of the device: ready (0xF0/0xFA) or packet request / verdict (0xF1/0xFB).
QByteArray reply(int command, int image, int packet, int status, int extra = 0)
{
    // Bytes 8 to 13 carry the command, the image, the packet number high byte then low byte, the
    // status and the extra byte; for example, packet 0x0123 becomes 0x01, 0x23. The bytes around
    // them are fixed.
    return bytes({0x01, 0x20, 0x03, 0x0F, 0x00, 0x01, 0x00, 0x01, command, image, packet >> 8, packet & 0xFF,
                  status, extra, 0x40});
}

const QString kSuccess = QStringLiteral("Sucess to Program,Please Restart the Device~!");
const QString kFail = QStringLiteral("Fail to Program~!");

// A programmer over a recording sink and a lib folder of image files, with the firmware
// window's notifications going to `windows`.
class FirmwareFixture : public ::testing::Test {
protected:
    FakePrompts prompts;
    RecordingSink sink;
    WindowRegistry windows;
    // Built on `windows`, so whatever window a test registers there receives the programmer's
    // notifications.
    Notifier notifier{windows};
    Dispatcher dispatcher;
    // Counts calls of the callback handed to the programmer; the full-run test only requires that
    // it has run by the end of image 0's wait.
    int discards = 0;
    // Members are destroyed in reverse order, so the programmer goes before the loader it was
    // given, and the loader before the temporary folder.
    std::unique_ptr<ImageLib> lib;
    std::unique_ptr<ImageLoader> loader;
    std::unique_ptr<FirmwareProgrammer> programmer;

    // The check is started but not waited for: the pre-flight must wait for it.
    void load(const QList<qint64> &sizes)
    {
        lib = std::make_unique<ImageLib>(sizes);
        loader = std::make_unique<ImageLoader>();
        loader->startImageCheck(lib->path());
        programmer =
            std::make_unique<FirmwareProgrammer>(sink, notifier, prompts, *loader, [this] { ++discards; });
        // device() reaches the programmer only through these handlers.
        programmer->registerHandlers(dispatcher);
    }
    void device(const QByteArray &frame) { dispatcher.dispatchFrame(frame); }
    // Takes the packet from the test's own padded copy. For example, n = 2 of a 3000-byte file
    // takes bytes 2048 to 3071 of the 3072-byte padded image, and the last 74 of those bytes are
    // 0xFF.
    QByteArray packet(int image, int n) const
    {
        return FirmwareProgrammer::packetFrame(image, n,
                                               expectedImage(lib->files[image]).mid(n * 1024, 1024));
    }
    QByteArray start(int image) const
    {
        // Uses the packet count as the programmer computed it, so a wrong count shows up only in
        // the packet tests.
        return FirmwareProgrammer::startFrame(image, programmer->packNum(image));
    }
};

// --- Frames -----------------------------------------------------------------------------------

TEST(FirmwareFrames, PrepareAndStartFrames)
{
    EXPECT_EQ(FirmwareProgrammer::prepareFrame(),
              bytes({0x01, 0x20, 0x03, 0x0B, 0x00, 0x01, 0x00, 0x01, 0xF8, 0x00, 0x40}));
    // 0x0102 shows that the count goes high byte first; image 0 gets 0xFA and image 3 gets 0xF0,
    // the same split the device's replies use.
    EXPECT_EQ(
        FirmwareProgrammer::startFrame(0, 0x0102),
        bytes({0x01, 0x20, 0x03, 0x0F, 0x00, 0x01, 0x00, 0x01, 0xFA, 0x00, 0x01, 0x02, 0x01, 0x01, 0x40}));
    EXPECT_EQ(FirmwareProgrammer::startFrame(3, 0), bytes({0x01, 0x20, 0x03, 0x0F, 0x00, 0x01, 0x00, 0x01,
                                                           0xF0, 0x03, 0x00, 0x00, 0x01, 0x01, 0x40}));
}

TEST(FirmwareFrames, PacketFrameCarriesOneKilobyteOfImage)
{
    QByteArray data(1024, '\0');
    // Neighbouring bytes differ by 3, so a shifted or cut payload fails the comparison.
    for (int k = 0; k < 1024; ++k)
        data[k] = char(k * 3);
    for (int image : {0, 2}) {
        const QByteArray f = FirmwareProgrammer::packetFrame(image, 0x0123, data);
        // 1040 = 12 header bytes + 1024 data bytes + 4 trailing bytes.
        ASSERT_EQ(f.size(), 1040);
        EXPECT_EQ(f.left(8), bytes({0x01, 0x20, 0x03, 0x10, 0x00, 0x01, 0x00, 0x01}));
        // Packets of image 0 use 0xFB and those of image 2 use 0xF1.
        EXPECT_EQ(quint8(f[8]), image == 0 ? 0xFB : 0xF1);
        EXPECT_EQ(f.mid(9, 3), bytes({image, 0x01, 0x23}));
        EXPECT_EQ(f.mid(12, 1024), data);
        EXPECT_EQ(f.mid(1036), bytes({0x00, 0x00, 0x00, 0x40}));
    }
}

// --- Pre-flight gate --------------------------------------------------------------------------

struct GateCase {
    const char *name;
    QList<qint64> sizes;
    bool connected;
    bool allowed;
    const char *message; // empty: none
};

class FirmwareGate : public FirmwareFixture, public ::testing::WithParamInterface<GateCase> {};

TEST_P(FirmwareGate, RefusedRunChangesNothing)
{
    const GateCase &c = GetParam();
    load(c.sizes);
    sink.connected = c.connected;
    DisplayRecorder display;
    FirmwareRun run(*programmer, display);
    // Set after construction: an allowed run must reset it to 0, and a refused one must leave it
    // at 2.
    programmer->setDindex(2); // where a previous run stopped

    EXPECT_EQ(run.program(), c.allowed);
    // At most one prompt is expected; an empty message means none.
    EXPECT_EQ(prompts.messages(), c.message[0] ? QStringList{QString::fromLatin1(c.message)} : QStringList{});
    if (c.allowed) {
        EXPECT_EQ(sink.frames, QList<QByteArray>({FirmwareProgrammer::prepareFrame(), start(0)}));
        EXPECT_EQ(programmer->dindex(), 0);
        EXPECT_TRUE(run.isRunning());
    } else {
        EXPECT_TRUE(sink.frames.isEmpty());
        // A refusal must not touch the display at all; if it does, the joined log is printed.
        EXPECT_TRUE(display.log.isEmpty()) << display.log.join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(programmer->dindex(), 2);
        EXPECT_FALSE(run.isRunning());
    }
}

// A 3000-byte file makes 3 packets, 1026 makes one, and 2 bytes make none yet still count as
// present. Only the earliest missing image is named. The last case shows the missing-file check
// comes before the connection check.
INSTANTIATE_TEST_SUITE_P(
    Firmware, FirmwareGate,
    ::testing::Values(GateCase{"AllPresent", {3000, 1026, 2000, 1500}, true, true, ""},
                      GateCase{"TwoByteFileIsNotMissing", {3000, 1026, 2, 1500}, true, true, ""},
                      GateCase{"FirstImageMissing",
                               {-1, 1026, 2000, 1500},
                               true,
                               false,
                               "Please check the firware of MB0126001505,We found the file has lost!"},
                      GateCase{"LaterImageMissing",
                               {3000, 1026, 2000, -1},
                               true,
                               false,
                               "Please check the firware of DB0120001505,We found the file has lost!"},
                      GateCase{"EarliestMissingIsNamed",
                               {3000, -1, 2000, 1500},
                               true,
                               false,
                               "Please check the firware of KB0122001505,We found the file has lost!"},
                      GateCase{"NotConnected",
                               {3000, 1026, 2000, 1500},
                               false,
                               false,
                               "Please connect the Remote Device first~!"},
                      GateCase{"MissingReportedBeforeConnection",
                               {-1, 1026, 2000, 1500},
                               false,
                               false,
                               "Please check the firware of MB0126001505,We found the file has lost!"}),
    [](const auto &info) { return std::string(info.param.name); });

// --- Device replies ---------------------------------------------------------------------------

struct RequestCase {
    const char *name;
    QByteArray frame;
    int sentPacket; // -1: nothing sent
    QList<NotifyRecorder::Message> notified;
};

class FirmwareRequest : public FirmwareFixture, public ::testing::WithParamInterface<RequestCase> {};

TEST_P(FirmwareRequest, AnswersExactlyAsTheTableSays)
{
    const RequestCase &c = GetParam();
    // Image 2's file of 40*1024+2 bytes gives exactly 40 packets, so requests 39, 40 and 41 fall
    // just under, on and over the count.
    load({3000, 1026, 40 * 1024 + 2, 2});
    // Waits for the check here, unlike the gate test, so the images are loaded before any reply
    // arrives.
    ASSERT_TRUE(loader->waitForCheck(10000));
    NotifyRecorder window;
    // The recorder is the firmware window only for this scope, so notifications land in
    // `window.messages`.
    WindowRegistration registration(windows, kFirmwareWindowClass, &window);

    device(c.frame);
    if (c.sentPacket < 0)
        EXPECT_TRUE(sink.frames.isEmpty());
    else
        EXPECT_EQ(sink.frames, QList<QByteArray>({packet(2, c.sentPacket)}));
    EXPECT_EQ(window.messages, c.notified);
}

// A request below the count sends that packet and notifies its number with an lParam that moves
// with the extra byte: 412 with 0, 419 with 7. A request equal to the count, or status 1, reports
// a verdict instead. Images above 3, other statuses, packets past the count and a frame cut short
// are ignored, with no frame and no notification.
INSTANTIATE_TEST_SUITE_P(
    Firmware, FirmwareRequest,
    ::testing::Values(
        RequestCase{"PacketAsked", reply(0xF1, 2, 5, 0), 5, {{WM_LINK_NOTIFY, 5, 412}}},
        RequestCase{"ExtraByteRidesOnProgress", reply(0xF1, 2, 39, 0, 7), 39, {{WM_LINK_NOTIFY, 39, 419}}},
        RequestCase{"MainCodeServesAnyImage", reply(0xFB, 2, 1, 0), 1, {{WM_LINK_NOTIFY, 1, 412}}},
        RequestCase{
            "CountReachedIsSuccess", reply(0xF1, 2, 40, 0), -1, {{WM_FIRMWARE_RESULT, 2, FW_RESULT_DONE}}},
        RequestCase{"BeyondCountIgnored", reply(0xF1, 2, 41, 0), -1, {}},
        RequestCase{
            "StatusOneIsFailure", reply(0xF1, 2, 3, 1), -1, {{WM_FIRMWARE_RESULT, 2, FW_RESULT_FAILED}}},
        RequestCase{"OtherStatusIgnored", reply(0xF1, 2, 3, 2), -1, {}},
        RequestCase{"ImageAboveThreeIgnored", reply(0xF1, 4, 0, 0), -1, {}},
        RequestCase{"ImageAboveThreeFailureIgnored", reply(0xF1, 4, 0, 1), -1, {}},
        RequestCase{"ShortReplyIgnored", reply(0xF1, 2, 5, 0).left(12) + bytes({0x40}), -1, {}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(FirmwareFixture, ReadyReplyStartsTheCurrentImageOnly)
{
    load({3000, 1026, 5000, 2});
    ASSERT_TRUE(loader->waitForCheck(10000));
    NotifyRecorder window;
    WindowRegistration registration(windows, kFirmwareWindowClass, &window);

    // Ready replies are matched against dindex; only that image may start.
    programmer->setDindex(1);
    device(reply(0xF0, 1, 0, 0));
    EXPECT_EQ(sink.frames, QList<QByteArray>({packet(1, 0)}));
    device(reply(0xF0, 2, 0, 0)); // names another image
    device(reply(0xFA, 1, 0, 1)); // refuses
    EXPECT_EQ(sink.frames.size(), 1);
    // Both rejected replies report NOT_READY with wParam 1, the current image, not the image the
    // reply named.
    EXPECT_EQ(window.messages,
              (QList<NotifyRecorder::Message>{{WM_FIRMWARE_RESULT, 1, FW_RESULT_NOT_READY},
                                              {WM_FIRMWARE_RESULT, 1, FW_RESULT_NOT_READY}}));

    // An image of two bytes has no packets: the ready reply gets the end byte.
    programmer->setDindex(3);
    device(reply(0xF0, 3, 0, 0));
    EXPECT_EQ(sink.frames.last(), QByteArray(1, char(0x04)));
    EXPECT_EQ(programmer->packNum(3), 0);
}

// --- Runs -------------------------------------------------------------------------------------

class FirmwareRunFixture : public FirmwareFixture {
protected:
    DisplayRecorder display;
    std::unique_ptr<FirmwareRun> run;
    std::unique_ptr<WindowRegistration> registration;
    QList<QPair<int, int>> outcomes;

    // rebootDelayMs sets the wait after image 0. The other pauses are cut to 60 ms and the slice
    // to 20 ms, so the tests end quickly while still running on real timers.
    void open(const QList<qint64> &sizes, int rebootMs = 200)
    {
        load(sizes);
        run = std::make_unique<FirmwareRun>(*programmer, display);
        FirmwareRun::Timings t;
        t.rebootDelayMs = rebootMs;
        t.imagePauseMs = 60;
        t.failurePauseMs = 60;
        t.sliceMs = 20;
        run->setTimings(t);
        // The run itself is the registered window, so the programmer's verdicts reach it as
        // notifications.
        registration = std::make_unique<WindowRegistration>(windows, kFirmwareWindowClass, run.get());
        // Keeps (image, result) pairs in the order imageFinished emits them.
        QObject::connect(run.get(), &FirmwareRun::imageFinished, [this](int pos, int result) {
            outcomes.append({pos, result});
        });
    }
    // The pause or countdown after a verdict runs on a timer; this lets it end.
    [[nodiscard]] bool settle()
    {
        // Also ends once the run has been destroyed, which the window-closed test needs; 20 s
        // bounds a hung wait.
        return QTest::qWaitFor([this] { return !run || !run->isWaiting(); }, 20000);
    }
    // A well-behaved device for image i: ready, every packet asked for, then the verdict and
    // the wait after it.
    [[nodiscard]] bool transfer(int image, int command = 0xF1)
    {
        // command - 1 is the matching ready code: 0xFB gives 0xFA, and 0xF1 gives 0xF0.
        device(reply(command - 1, image, 0, 0));
        const int count = programmer->packNum(image);
        // The request with n equal to the count is the verdict. With count 3 the loop asks 1, 2
        // and then 3, because the ready reply already drew packet 0. With count 0 a single request
        // for packet 0 ends the image.
        for (int n = count == 0 ? 0 : 1; n <= count; ++n)
            device(reply(command, image, n, 0));
        return settle();
    }
};

TEST_F(FirmwareRunFixture, FullRunSendsImagesInOrderAndEndsOnSuccess)
{
    // Packet counts are 3, 1, 0 and 69; 70000 - 2 = 69998 bytes rounds up to 69 packets of 1024.
    open({3000, 1026, 2, 70000});
    QSignalSpy finished(run.get(), &FirmwareRun::finished);
    ASSERT_TRUE(run->program());
    EXPECT_EQ(display.led, 0);
    // While image 0 runs, the gauge maximum is its packet count.
    EXPECT_EQ(display.maximum, 3);

    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(transfer(0, 0xFB));
    EXPECT_GE(clock.elapsed(), 200); // the reboot wait keeps its length
    EXPECT_GT(discards, 0);
    // A 200 ms wait is shown as a 1-second countdown.
    EXPECT_EQ(display.countdownValues.first(), 1);
    EXPECT_FALSE(display.countdownVisible);
    EXPECT_EQ(display.led, 1);
    ASSERT_TRUE(transfer(1));
    ASSERT_TRUE(transfer(2));
    ASSERT_TRUE(transfer(3));

    QList<QByteArray> expected{FirmwareProgrammer::prepareFrame(), start(0)};
    for (int n = 0; n < 3; ++n)
        expected << packet(0, n);
    // Image 2 has no packets, so its ready reply draws only the single 0x04 byte.
    expected << start(1) << packet(1, 0) << start(2) << QByteArray(1, char(0x04)) << start(3);
    for (int n = 0; n < 69; ++n)
        expected << packet(3, n);
    EXPECT_EQ(sink.frames.size(), expected.size());
    EXPECT_TRUE(sink.frames == expected);

    EXPECT_EQ(finished.size(), 1);
    EXPECT_FALSE(run->isRunning());
    EXPECT_TRUE(run->isFinished());
    EXPECT_EQ(outcomes, (QList<QPair<int, int>>{{0, 1}, {1, 1}, {2, 1}, {3, 1}}));
    EXPECT_EQ(display.status, kSuccess);
    EXPECT_EQ(display.led, 3);
    // Progress ends on the last image's packet count, 69.
    EXPECT_EQ(display.progress, 69);
    EXPECT_EQ(programmer->dindex(), 3);
    // Only the wait after image 0 shows the countdown.
    EXPECT_EQ(display.log.count(QStringLiteral("countdown on")), 1);
}

TEST_F(FirmwareRunFixture, FailuresDoNotStopTheRun)
{
    open({3000, 3000, 3000, 3000});
    ASSERT_TRUE(run->program());
    ASSERT_TRUE(transfer(0, 0xFB));
    device(reply(0xF0, 1, 0, 0));
    device(reply(0xF1, 1, 1, 1)); // packet 0 of image 1 rejected
    EXPECT_EQ(display.status, kFail);
    ASSERT_TRUE(settle());
    EXPECT_EQ(run->imageState(1), FirmwareRun::failed);
    // After the failure pause the run goes on to image 2 instead of stopping.
    EXPECT_EQ(sink.frames.last(), start(2));

    device(reply(0xF0, 3, 0, 0)); // ready naming another image
    // The not-ready notice comes first, then the failure text.
    EXPECT_EQ(display.log.mid(display.log.size() - 2, 2),
              QStringList({QStringLiteral("status Device Not Ready~!"), QStringLiteral("status ") + kFail}));
    ASSERT_TRUE(settle());
    EXPECT_EQ(run->imageState(2), FirmwareRun::failed);

    device(reply(0xF0, 3, 0, 1)); // image 3 not ready
    ASSERT_TRUE(settle());
    EXPECT_TRUE(run->isFinished());
    // Not the device's success text: each image left out is named with its reason, its lamp
    // is red and the gauge shows the share of images programmed.
    EXPECT_EQ(
        display.status,
        QStringLiteral("Not all firmware was programmed (image 2/4 KB0122001505: refused by the device; "
                       "image 3/4 DA0120001505: device not ready; image 4/4 DB0120001505: device not "
                       "ready). Check the device and the link, then press Program again."));
    // Only the images that were not programmed are marked red.
    EXPECT_EQ(display.failedImages, (QList<int>{1, 2, 3}));
    // At the end the gauge counts images, not packets: 4 in all, 1 programmed.
    EXPECT_EQ(display.maximum, 4);
    EXPECT_EQ(display.progress, 1);
    EXPECT_EQ(
        outcomes,
        (QList<QPair<int, int>>{
            {0, FW_RESULT_DONE}, {1, FW_RESULT_FAILED}, {2, FW_RESULT_NOT_READY}, {3, FW_RESULT_NOT_READY}}));
}

TEST_F(FirmwareRunFixture, StrayAndRepeatedVerdictsStartNothing)
{
    open({3000, 3000, 3000, 3000});
    // No run yet: a verdict must not start programming.
    run->onResultMessage(1, FW_RESULT_DONE);
    EXPECT_TRUE(sink.frames.isEmpty());
    EXPECT_TRUE(display.log.isEmpty());

    ASSERT_TRUE(run->program());
    // 5 is no known verdict, so image 0 stays pending.
    run->onResultMessage(0, 5);
    EXPECT_EQ(run->imageState(0), FirmwareRun::pending);
    ASSERT_TRUE(transfer(0, 0xFB));
    const qsizetype sent = sink.frames.size();
    // Neither the device's repeat nor a direct call may resend anything, change image 0's state or
    // move dindex past 1.
    device(reply(0xFB, 0, 3, 0)); // the verdict again
    run->onResultMessage(0, FW_RESULT_FAILED);
    EXPECT_EQ(sink.frames.size(), sent);
    EXPECT_EQ(run->imageState(0), FirmwareRun::programmed);
    EXPECT_EQ(programmer->dindex(), 1);
}

TEST_F(FirmwareRunFixture, ProgramDuringARunIsRefusedAndTheRunGoesOn)
{
    // A 300 ms wait leaves time to call program() during the countdown.
    open({3000, 3000, 3000, 3000}, 300);
    QSignalSpy running(run.get(), &FirmwareRun::runningChanged);
    ASSERT_TRUE(run->program());
    EXPECT_FALSE(run->program()); // waiting for the ready reply
    device(reply(0xFA, 0, 0, 0));
    device(reply(0xFB, 0, 1, 0));
    EXPECT_FALSE(run->program()); // in the middle of the transfer
    device(reply(0xFB, 0, 2, 0));
    device(reply(0xFB, 0, 3, 0));
    ASSERT_TRUE(run->isWaiting());
    EXPECT_FALSE(run->program()); // during the countdown
    // The verdict's handler returned at once: the countdown runs without holding the caller.
    EXPECT_TRUE(display.countdownVisible);
    ASSERT_TRUE(settle());

    // A single prepare frame and a single start(0) show that none of the refused calls reached the
    // link.
    EXPECT_EQ(sink.frames.count(FirmwareProgrammer::prepareFrame()), 1);
    EXPECT_EQ(sink.frames.count(start(0)), 1);
    EXPECT_EQ(sink.frames.last(), start(1));
    EXPECT_EQ(outcomes, (QList<QPair<int, int>>{{0, FW_RESULT_DONE}}));
    // Refusals raise no prompt.
    EXPECT_TRUE(prompts.messages().isEmpty());
    // Fired once, with true, when the run began; the run is still going, so there is no false.
    ASSERT_EQ(running.size(), 1);
    EXPECT_TRUE(running[0][0].toBool());
}

TEST_F(FirmwareRunFixture, WaitsKeepEventsFlowingAndCountDownWholeSeconds)
{
    // 2000 ms gives a two-second countdown.
    open({3000, 3000, 3000, 3000}, 2000);
    ASSERT_TRUE(run->program());
    bool ranDuringWait = false;
    bool scheduled = false;
    // The first countdown tick queues a zero-delay timer. It can fire only if the wait keeps the
    // event loop turning, and it records whether the countdown was visible at that moment.
    display.onCountdown = [&] {
        if (!scheduled)
            QTimer::singleShot(0, [&] { ranDuringWait = display.countdownVisible; });
        scheduled = true;
    };
    ASSERT_TRUE(transfer(0, 0xFB));
    EXPECT_TRUE(ranDuringWait);
    // Each whole second appears once: 2, then 1.
    EXPECT_EQ(display.countdownValues, QList<int>({2, 1}));
    EXPECT_EQ(display.log.filter(QStringLiteral("countdown")),
              QStringList({QStringLiteral("countdown on"), QStringLiteral("countdown off")}));
}

TEST_F(FirmwareRunFixture, LinkLostWhileTheDeviceRestartsIsReported)
{
    open({3000, 3000, 3000, 3000}, 300);
    QSignalSpy stopped(run.get(), &FirmwareRun::stopped);
    ASSERT_TRUE(run->program());
    // Drops the link 50 ms into the 300 ms wait, so the loss is found when image 1 would start.
    QTimer::singleShot(50, [this] { sink.connected = false; });
    ASSERT_TRUE(transfer(0, 0xFB));
    EXPECT_EQ(sink.frames.last(), packet(0, 2)) << "no start frame for image 1";
    ASSERT_EQ(stopped.size(), 1);
    // The position given is 1, the image that was about to start.
    EXPECT_EQ(stopped[0][0].toInt(), 1);
    EXPECT_FALSE(run->isRunning());
    EXPECT_FALSE(run->isFinished());
    EXPECT_EQ(run->imageState(1), FirmwareRun::pending);
    ASSERT_EQ(prompts.messages().size(), 1);
    // The prompt names image 1's file, the image the run never reached.
    EXPECT_TRUE(prompts.messages()[0].contains(QStringLiteral("KB0122001505")));
    EXPECT_TRUE(display.status.startsWith(QStringLiteral("Not all firmware was programmed (image 2/4 "
                                                         "KB0122001505: not programmed; image 3/4")))
        << display.status.toStdString();
}

TEST_F(FirmwareRunFixture, LinkLostInTheMiddleOfAnImageEndsTheRunNamingThePacket)
{
    open({3000, 3000, 3000, 3000});
    QSignalSpy stopped(run.get(), &FirmwareRun::stopped);
    ASSERT_TRUE(run->program());
    device(reply(0xFA, 0, 0, 0));
    device(reply(0xFB, 0, 1, 0));
    sink.connected = false;
    // Packets 0 and 1 have gone out when the link is declared lost.
    run->linkLost();
    ASSERT_EQ(stopped.size(), 1);
    EXPECT_FALSE(run->isRunning());
    // Packet 1 was the last one sent, and it is shown as 2/3, counting from one, of image 0's 3
    // packets.
    EXPECT_TRUE(display.status.startsWith(
        QStringLiteral("Not all firmware was programmed (image 1/4 MB0126001505: link lost at packet 2/3;")))
        << display.status.toStdString();
    // Every lamp turns red, image 0 included because it was not finished, and progress and
    // runImage are cleared.
    EXPECT_EQ(display.failedImages, (QList<int>{0, 1, 2, 3}));
    EXPECT_EQ(display.progress, 0);
    EXPECT_EQ(display.runImage, -1);
}

TEST_F(FirmwareRunFixture, WindowClosedDuringAWaitEndsQuietly)
{
    open({3000, 3000, 3000, 3000}, 300);
    ASSERT_TRUE(run->program());
    // Fires at 100 ms, inside the 300 ms wait. The registration is dropped first, so the registry
    // never holds a pointer to a destroyed run.
    QTimer::singleShot(100, [this] {
        registration.reset();
        run.reset();
    });
    ASSERT_TRUE(transfer(0, 0xFB));
    // settle() returned because run became null.
    EXPECT_EQ(run, nullptr);
    QTest::qWait(800); // beyond the end of the countdown the closed run would have had
    EXPECT_EQ(sink.frames.last(), packet(0, 2)) << "no image began after the close";
    const qsizetype sent = sink.frames.size();
    // Requests are still answered, but nothing further is started.
    device(reply(0xF0, 0, 0, 0));
    EXPECT_EQ(sink.frames.size(), sent + 1);
    // The programmer is still alive and answers a ready reply for image 0 with its packet 0, so
    // only the run's sequencing has stopped.
    EXPECT_EQ(sink.frames.last(), packet(0, 0));
}

} // namespace
