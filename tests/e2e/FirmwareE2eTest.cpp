// Programming the four firmware images into q48-sim, over TCP and over its serial link.

#include "FirmwareE2eFixture.h"

namespace q48::test {
namespace {

// Status text the display shows when all four images are programmed; the partial-failure test
// checks that the display ends on the run's summary text instead.
const QString kSuccess = QStringLiteral("Sucess to Program,Please Restart the Device~!");

using FirmwareE2e = FirmwareE2eFixture;

// Picks one image's object out of the simulator's exit summary, keyed by the image index as a
// string under "images"; a missing key gives an empty object, so the field checks fail instead of
// crashing.
QJsonObject imageSummary(const QJsonObject &summary, int image)
{
    return summary[QStringLiteral("images")][QString::number(image)].toObject();
}

// The tokens of a clean transfer of one image: start frame, then its packets or the end byte.
QStringList cleanTransfer(int image, int packets)
{
    // Image 0 is sent with FA/FB tokens and images 1–3 with F0/F1, so "F1:3 #5" means data packet
    // 5 of image 3.
    const QString start = image == 0 ? QStringLiteral("FA") : QStringLiteral("F0");
    const QString data = image == 0 ? QStringLiteral("FB") : QStringLiteral("F1");
    // The start token carries the image and its packet count; for example, image 1 with one packet
    // gives "F0:1 n=1" followed by "F1:1 #0".
    QStringList tokens{QStringLiteral("%1:%2 n=%3").arg(start).arg(image).arg(packets)};
    for (int n = 0; n < packets; ++n)
        tokens << QStringLiteral("%1:%2 #%3").arg(data).arg(image).arg(n);
    // An image with no packets (image 2 below, 2 bytes long) is closed by the single "04" token
    // instead of data.
    if (packets == 0)
        tokens << QStringLiteral("04");
    return tokens;
}

TEST_P(FirmwareE2e, FourImagesAreProgrammedInOrder)
{
    // The one-second restart delay is what makes the countdown show 2 and then 1, as checked
    // below.
    startSim({QStringLiteral("--reboot-seconds"), QStringLiteral("1")});
    connectLink();
    // Sizes in bytes of the four image files, in image order; the packet counts checked below
    // follow from them.
    openFirmwareWindow({3000, 1026, 2, 70000}, 1300);

    ASSERT_TRUE(run->program());
    // The 60-second limit covers all four transfers, the largest being 69 packets, plus each
    // restart countdown.
    ASSERT_TRUE(QTest::qWaitFor([&] { return run->isFinished(); }, 60000));

    const int packets[4] = {3, 1, 0, 69};
    // Each run sends one F8 before the first start frame.
    QStringList expected{QStringLiteral("F8")};
    for (int i = 0; i < 4; ++i)
        expected << cleanTransfer(i, packets[i]);
    EXPECT_EQ(receivedTokens(), expected);

    EXPECT_EQ(outcomes, (QList<QPair<int, int>>{{0, 1}, {1, 1}, {2, 1}, {3, 1}}));
    EXPECT_EQ(display.status, kSuccess);
    // The LED and gauge end on the last image: index 3 and its 69 packets.
    EXPECT_EQ(display.led, 3);
    EXPECT_EQ(display.progress, 69);
    EXPECT_FALSE(display.countdownVisible);
    EXPECT_EQ(display.countdownValues, QList<int>({2, 1}));
    EXPECT_TRUE(prompts.messages().isEmpty());

    // The simulator writes its summary as it stops, so the link is released first.
    const QJsonObject summary = stopSim();
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const QJsonObject image = imageSummary(summary, i);
        EXPECT_EQ(image[QStringLiteral("result")].toString(), QStringLiteral("done"));
        EXPECT_EQ(image[QStringLiteral("packetCount")].toInt(), packets[i]);
        EXPECT_EQ(image[QStringLiteral("sha256")].toString(), sha256Hex(expectedImage(lib->files[i])));
        // Only image 0 is reported as prepared, the same image that uses its own FA/FB tokens.
        EXPECT_EQ(image[QStringLiteral("prepared")].toBool(), i == 0);
    }
    EXPECT_TRUE(summary[QStringLiteral("errors")].toArray().isEmpty()) << sim->output().toStdString();
}

TEST_P(FirmwareE2e, FailedAndRefusedImagesDoNotStopTheRun)
{
    // Each --fault hits one image: image 1 fails at packet 1, image 2 answers not ready, and image
    // 3 asks for packet 5 twice.
    startSim({QStringLiteral("--reboot-seconds"), QStringLiteral("1"), QStringLiteral("--fault"),
              QStringLiteral("fail-packet:1:1"), QStringLiteral("--fault"), QStringLiteral("not-ready:2"),
              QStringLiteral("--fault"), QStringLiteral("dup-request:3:5")});
    connectLink();
    openFirmwareWindow({3000, 3000, 5000, 9000}, 1300);

    ASSERT_TRUE(run->program());
    ASSERT_TRUE(QTest::qWaitFor([&] { return run->isFinished(); }, 60000));

    EXPECT_EQ(
        outcomes,
        (QList<QPair<int, int>>{
            {0, FW_RESULT_DONE}, {1, FW_RESULT_FAILED}, {2, FW_RESULT_NOT_READY}, {3, FW_RESULT_DONE}}));
    // A refusal and a not-ready answer both leave the image in the failed state, while the run
    // goes on to the next image.
    EXPECT_EQ(run->imageStates(),
              (std::array<FirmwareRun::ImageState, 4>{FirmwareRun::programmed, FirmwareRun::failed,
                                                      FirmwareRun::failed, FirmwareRun::programmed}));
    EXPECT_TRUE(display.log.contains(QStringLiteral("status Device Not Ready~!")));
    EXPECT_TRUE(display.log.contains(QStringLiteral("status Fail to Program~!")));
    // Not the success text: the run names the two images left out.
    EXPECT_EQ(display.status, run->summaryText());
    // Images are numbered from 1 in the text, so "image 2/4" is index 1.
    EXPECT_TRUE(display.status.contains(QStringLiteral("image 2/4 KB0122001505: refused by the device; "
                                                       "image 3/4 DA0120001505: device not ready)")))
        << display.status.toStdString();

    // The repeated request is answered with the same packet again.
    const QStringList tokens = receivedTokens();
    EXPECT_EQ(tokens.count(QStringLiteral("F1:3 #5")), 2);
    // Image 1 stops at its failed packet 1, so packet 2 is never sent.
    EXPECT_EQ(tokens.count(QStringLiteral("F1:1 #2")), 0) << "nothing after the failed packet";

    const QJsonObject summary = stopSim();
    EXPECT_EQ(imageSummary(summary, 1)[QStringLiteral("result")].toString(), QStringLiteral("failed"));
    EXPECT_EQ(imageSummary(summary, 2)[QStringLiteral("result")].toString(), QStringLiteral("not-ready"));
    const QJsonObject last = imageSummary(summary, 3);
    EXPECT_EQ(last[QStringLiteral("result")].toString(), QStringLiteral("done"));
    // The repeated request is counted once, and image 3 still hashes to its expected content.
    EXPECT_EQ(last[QStringLiteral("duplicates")].toInt(), 1);
    EXPECT_EQ(last[QStringLiteral("sha256")].toString(), sha256Hex(expectedImage(lib->files[3])));
}

TEST_P(FirmwareE2e, ReadyForAnotherImageThenAStallLeaveTheToolUsable)
{
    // With these faults, image 0 is answered as not ready and image 3 stops answering after its
    // packet 4, as the checks below show.
    startSim({QStringLiteral("--fault"), QStringLiteral("wrong-image:0"), QStringLiteral("--fault"),
              QStringLiteral("stall:5")});
    connectLink();
    openFirmwareWindow({3000, 1026, 2, 9000}, 1300);

    ASSERT_TRUE(run->program());
    ASSERT_TRUE(QTest::qWaitFor([&] { return receivedTokens().contains(QStringLiteral("F1:3 #4")); }, 30000));
    // Waiting after the last expected token lets anything sent unasked arrive before the last
    // token is compared.
    settle(500);
    const QStringList stalled = receivedTokens();
    EXPECT_EQ(stalled.last(), QStringLiteral("F1:3 #4")) << "nothing sent that was not asked for";
    EXPECT_EQ(outcomes,
              (QList<QPair<int, int>>{{0, FW_RESULT_NOT_READY}, {1, FW_RESULT_DONE}, {2, FW_RESULT_DONE}}));
    EXPECT_TRUE(run->isRunning());
    EXPECT_FALSE(run->isFinished());

    // One run at a time: Program is refused while the stalled run is active and sends nothing.
    EXPECT_FALSE(run->program());
    // The pause gives a wrongly sent frame time to reach the simulator before the token list is
    // compared.
    settle(200);
    EXPECT_EQ(receivedTokens(), stalled);

    // The window closed and opened again: a new run from image 0, although the device no
    // longer answers.
    const FirmwareRun::Timings timings = run->timings();
    // Replacing the run destroys the stalled one; window.run is repointed so the window drives the
    // new run.
    run = std::make_unique<FirmwareRun>(*programmer, display);
    run->setTimings(timings);
    window.run = run.get();
    ASSERT_TRUE(run->program());
    settle(200);
    const QStringList again = receivedTokens();
    // Only the tokens after the stalled ones are compared: the new run sends F8 and image 0's
    // start frame, then waits on the silent device.
    EXPECT_EQ(again.mid(stalled.size()), QStringList({QStringLiteral("F8"), QStringLiteral("FA:0 n=3")}));
    // The new run resets the image index and the LED to image 0.
    EXPECT_EQ(programmer->dindex(), 0);
    EXPECT_EQ(display.led, 0);
}

// A serial line cannot be closed by the device, so this one runs over TCP only.
using FirmwareE2eTcp = FirmwareE2eFixture;

TEST_P(FirmwareE2eTcp, LinkDroppedDuringTheRestartStopsTheRunWithAMessage)
{
    // close-in-reboot makes the simulator close the TCP connection during the restart that follows
    // image 0.
    startSim({QStringLiteral("--reboot-seconds"), QStringLiteral("1"), QStringLiteral("--fault"),
              QStringLiteral("close-in-reboot")});
    connectLink();
    openFirmwareWindow({3000, 1026, 2, 3000}, 1300);
    QSignalSpy stopped(run.get(), &FirmwareRun::stopped);

    ASSERT_TRUE(run->program());
    ASSERT_TRUE(QTest::qWaitFor([&] { return stopped.size() == 1; }, 30000));
    // stopped is emitted exactly once, with 1 as its argument.
    EXPECT_EQ(stopped[0][0].toInt(), 1);
    EXPECT_FALSE(core.isLinkConnected());
    EXPECT_EQ(outcomes, (QList<QPair<int, int>>{{0, FW_RESULT_DONE}}));
    ASSERT_EQ(prompts.messages().size(), 1);
    // The one message names the image that comes after the restart, image index 1 (see its name in
    // the summary text above).
    EXPECT_TRUE(prompts.messages()[0].contains(QStringLiteral("KB0122001505")));
    // Image 0 was finished on the device before the link dropped.
    EXPECT_EQ(imageSummary(stopSim(), 0)[QStringLiteral("result")].toString(), QStringLiteral("done"));
}

TEST_P(FirmwareE2e, MissingImageFileStopsTheRunBeforeAnythingIsSent)
{
    startSim({});
    connectLink();
    openFirmwareWindow({-1, 1026, 2000, 3000}, 1300);
    // A start that fails must leave the chosen index as it was; this is checked below.
    programmer->setDindex(3);

    EXPECT_FALSE(run->program());
    settle(200);
    EXPECT_EQ(prompts.messages(),
              QStringList(
                  {QStringLiteral("Please check the firware of MB0126001505,We found the file has lost!")}));
    // No frame at all reached the simulator, and the LED was never set.
    EXPECT_TRUE(sim->recordedFrames().isEmpty());
    EXPECT_EQ(display.led, -1);
    EXPECT_EQ(programmer->dindex(), 3);
    EXPECT_FALSE(run->isRunning());
}

TEST_P(FirmwareE2e, NoConnectionSendsNothing)
{
    startSim({});
    // No connectLink here, so program() is called with no link open.
    openFirmwareWindow({3000, 1026, 2000, 3000}, 1300);

    EXPECT_FALSE(run->program());
    EXPECT_EQ(prompts.messages(), QStringList({QStringLiteral("Please connect the Remote Device first~!")}));
    connectLink(); // anything sent before would show up once connected
    settle(200);
    EXPECT_TRUE(sim->recordedFrames().isEmpty());
    // Nothing reached the display log either.
    EXPECT_TRUE(display.log.isEmpty());
}

// Each FirmwareE2e test runs twice, once over TCP and once over the serial link; firmwareLinkName
// names the instances.
INSTANTIATE_TEST_SUITE_P(Links, FirmwareE2e,
                         ::testing::Values(int(LinkCore::TcpLink), int(LinkCore::SerialLink)),
                         firmwareLinkName);
// FirmwareE2eTcp gets only the TCP instance.
INSTANTIATE_TEST_SUITE_P(Links, FirmwareE2eTcp, ::testing::Values(int(LinkCore::TcpLink)), firmwareLinkName);

} // namespace
} // namespace q48::test
