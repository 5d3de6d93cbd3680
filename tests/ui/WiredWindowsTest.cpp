// The windows tied to the core, clicked against q48-sim on loopback.

#include "CorePresetActions.h"
#include "RadioGroup.h"
#include "TConnectToForm.h"
#include "TFirmwareWindow.h"
#include "TPrsetSaveLoadForm.h"
#include "WiredFixture.h"
#include "XLed.h"
#include "firmware/FirmwareRun.h"
#include "link/CommandCodes.h"

#include <QAction>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTimer>

namespace q48::test {
namespace {

using WiredMainForm = WiredFixture;

// Connecting by the button lights the LED, turns the button to Disconnect and disables refleshBtn
// while the link is up; clicking again drops the link, and the search that follows finds the
// simulator at loopback again.
TEST_F(WiredMainForm, ConnectAndDisconnectFollowTheLink)
{
    start();
    auto *led = child<XLed>("xled");
    auto *button = child<QPushButton>("connectButton");
    EXPECT_EQ(child<QLabel>("ipLabel")->text(), QStringLiteral("127.0.0.1"));

    connectToSim();
    EXPECT_TRUE(led->dp_active());
    EXPECT_EQ(button->text(), QStringLiteral("Disconnect"));
    EXPECT_FALSE(child("refleshBtn")->isEnabled());
    EXPECT_TRUE(core().link.isLinkConnected());

    click("connectButton");
    EXPECT_FALSE(led->dp_active());
    EXPECT_EQ(button->text(), QStringLiteral("Connect"));
    EXPECT_FALSE(core().link.isLinkConnected());
    // Searching again: the simulator is found anew.
    ASSERT_TRUE(QTest::qWaitFor([&] { return core().discovery.deviceFound(); }, 10000));
    EXPECT_EQ(child<QLabel>("ipLabel")->text(), QStringLiteral("127.0.0.1"));
}

// The label is checked right after the click with no wait, so refleshBtn must clear the found
// address at once; finding it again takes up to the usual 10 s.
TEST_F(WiredMainForm, RefreshForgetsTheFoundDeviceAndFindsItAgain)
{
    start();
    click("refleshBtn");
    EXPECT_TRUE(child<QLabel>("ipLabel")->text().isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return core().discovery.deviceFound(); }, 10000));
    EXPECT_EQ(child<QLabel>("ipLabel")->text(), QStringLiteral("127.0.0.1"));
}

// A mixer the search cannot reach (no UDP answer, its serial port not swept), named by hand.
TEST_F(WiredMainForm, ConnectToReachesAMixerByAddressAndBySerialPort)
{
    // UDP is off and `sweep` is false, so the pty is served but left out of serialPorts, and
    // start() does not wait for a find that could never come; only the ConnectTo1 dialog can reach
    // the mixer.
    start({QStringLiteral("--no-udp")}, true, {}, false);
    // The typed address carries the simulator's TCP port, yet ipLabel is expected to show only the
    // host part.
    const QString address = QStringLiteral("127.0.0.1:%1").arg(sim->tcpPort());
    struct Case {
        bool serial;
        QString typed;
        QString shown;
    };
    // The first case reaches the mixer over TCP by typed address; the second picks the serial
    // radio and types the pty path, which ipLabel then shows unchanged.
    for (const Case &c : {Case{false, address, QStringLiteral("127.0.0.1")},
                          Case{true, sim->serialPath(), sim->serialPath()}}) {
        QStringList errorsShown;
        // The zero-delay timer defers the typing until control is back in an event loop after
        // connectToOpening returns, so the dialog is up when the keys and clicks arrive; tying the
        // timer to `window` drops it if the dialog is gone first.
        const auto fill = [&](TConnectToForm *window) {
            QTimer::singleShot(0, window, [&, window] {
                auto *ok = window->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"))
                               ->button(QDialogButtonBox::Ok);
                auto *edit = window->findChild<QLineEdit *>(QStringLiteral("addressEdit"));
                if (c.serial) {
                    QTest::mouseClick(window->findChild<QRadioButton *>(QStringLiteral("serialRadio")),
                                      Qt::LeftButton);
                    auto *ports = window->findChild<QComboBox *>(QStringLiteral("portCombo"));
                    ports->setFocus();
                    QTest::keyClicks(ports, c.typed);
                } else {
                    // A mistyped address keeps the dialog open and says what is wrong.
                    QTest::keyClicks(edit, QStringLiteral("127.0.1"));
                    QTest::mouseClick(ok, Qt::LeftButton);
                    auto *error = window->findChild<QLabel *>(QStringLiteral("errorLabel"));
                    // The error is recorded only if both the dialog and its label are still
                    // visible; a dialog that closed on the bad address records nothing, and the
                    // size check below then fails.
                    if (window->isVisible() && error->isVisible())
                        errorsShown << error->text();
                    // The bad text is cleared first, or the real address would be appended to it.
                    edit->clear();
                    QTest::keyClicks(edit, c.typed);
                }
                QTest::mouseClick(ok, Qt::LeftButton);
            });
        };
        // The hook is made afresh for each case and dropped right after the trigger; left
        // connected, the second trigger would also run the first case's lambda, whose
        // `errorsShown` no longer exists.
        const auto hook = QObject::connect(form.get(), &TMainForm::connectToOpening, form.get(), fill);
        // The spy exists before the trigger so that a listsRead emitted while the dialog is
        // handled is not missed.
        QSignalSpy listsRead(&core().presets, &PresetCommands::listsRead);
        child<QAction>("ConnectTo1")->trigger();
        QObject::disconnect(hook);

        // On a timeout the prompts shown so far are printed with the typed target to show why the
        // connection failed.
        ASSERT_TRUE(QTest::qWaitFor([&] { return listsRead.count() > 0; }, 10000))
            << c.typed.toStdString() << ": " << prompts.messages().join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(child<QLabel>("ipLabel")->text(), c.shown);
        EXPECT_TRUE(child<XLed>("xled")->dp_active());
        EXPECT_EQ(child<QPushButton>("connectButton")->text(), QStringLiteral("Disconnect"));
        if (!c.serial) {
            ASSERT_EQ(errorsShown.size(), 1);
            EXPECT_TRUE(errorsShown.first().contains(QLatin1String("not an IPv4 address")));
        }
        // Disconnecting leaves the next case starting from no link.
        click("connectButton");
        EXPECT_FALSE(core().link.isLinkConnected());
    }
    // Only the missing images of this lib folder are reported; nothing about the connection.
    EXPECT_TRUE(prompts.messages().filter(QStringLiteral("connect"), Qt::CaseInsensitive).isEmpty() &&
                prompts.messages().filter(QStringLiteral("mixer"), Qt::CaseInsensitive).isEmpty())
        << prompts.messages().join(QLatin1Char('\n')).toStdString();
}

TEST_F(WiredMainForm, ClosingWhileConnectedReleasesTheLinkAndJoinsTheSweep)
{
    // With UDP off but the pty swept, the mixer is found over serial alone, and start() waits for
    // that find.
    start({QStringLiteral("--no-udp")}, true);
    EXPECT_TRUE(core().discovery.isSweepRunning());
    connectToSim();
    ASSERT_TRUE(core().link.isLinkConnected());

    // close() returning true means the close was accepted; the link, the sweep, its probe timer
    // and the LED must all be down afterwards.
    EXPECT_TRUE(form->close());
    EXPECT_EQ(core().link.activeLink(), nullptr);
    EXPECT_FALSE(core().discovery.isSweepRunning());
    EXPECT_FALSE(core().discovery.isProbeTimerActive());
    EXPECT_FALSE(child<XLed>("xled")->dp_active());
}

// Engineering mode exposes the DSP download on tab 1; the run ends with the "Receiver Data over!"
// prompt, within 20 s.
TEST_F(WiredMainForm, EngineeringDownloadFillsTheGaugeAndWritesTheDspImage)
{
    start();
    form->setEngineering(true);
    connectToSim();
    child<QTabWidget>("PageControl1")->setCurrentIndex(1);
    click("DSPbtn1");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return prompts.messages().contains(QStringLiteral("Receiver Data over!")); }, 20000));
    EXPECT_EQ(child<QProgressBar>("ProgressBar6")->value(), 100);
    // The written image must be 322 * 256 + 2 = 82,434 bytes.
    EXPECT_EQ(QFileInfo(out.filePath(QStringLiteral("DSP1.bin"))).size(), 322 * 256 + 2);
}

// The preset manager as the main window builds it, over the connected core.
class WiredPresetWindow : public WiredFixture {
protected:
    // An ASSERT inside start() or connectToSim() only leaves that helper, so HasFatalFailure()
    // stops SetUp here; `window` then stays null, which TearDown's reset allows.
    void SetUp() override
    {
        start();
        if (HasFatalFailure())
            return;
        connectToSim();
        if (HasFatalFailure())
            return;
        actions = std::make_unique<CorePresetActions>(core());
        // The window works over the core's link windows and data, which the form owns.
        window =
            std::make_unique<TPrsetSaveLoadForm>(core().link.windows(), core().data, prompts, actions.get());
        // With no action delay, the tests do not wait out the window's pauses between steps.
        window->setActionDelay(0);
        window->show();
    }
    void TearDown() override
    {
        // The window goes first, so it never outlives the core that WiredFixture::TearDown
        // destroys with the form.
        window.reset();
        WiredFixture::TearDown();
    }

    template <typename T = QWidget> T *w(const char *name)
    {
        return window->findChild<T *>(QLatin1String(name));
    }
    QListWidget *list() { return w<QListWidget>("preList"); }
    QString status() { return w<QLineEdit>("stsEd")->text(); }
    // The window counts as busy exactly while cirBar is visible.
    bool busy() { return w("cirBar")->isVisible(); }
    void press(const char *button) { QTest::mouseClick(w<QAbstractButton>(button), Qt::LeftButton); }
    void selectLine(int row)
    {
        // Clicking the centre of the row's rectangle in the viewport selects the row the way a
        // user would, not by setting the selection directly.
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, {},
                          list()->visualItemRect(list()->item(row)).center());
    }
    // Button 1 of devTypeRadio is the local side and button 0 the device side.
    void chooseLocal(bool local) { w<RadioGroup>("devTypeRadio")->button(local ? 1 : 0)->click(); }
    int framesWithCommand(int command)
    {
        int n = 0;
        // Each recorded frame whose JSON "command" equals the code adds 1, since the comparison's
        // bool adds as 0 or 1.
        for (const QJsonObject &f : sim->recordedFrames())
            n += f.value(QStringLiteral("command")).toInt() == command;
        return n;
    }

    std::unique_ptr<CorePresetActions> actions;
    std::unique_ptr<TPrsetSaveLoadForm> window;
};

TEST_F(WiredPresetWindow, ShowsTheSimulatorsNamesPerKind)
{
    // Rows carry a three-digit slot number and a 16-character name padded with spaces;
    // "------empty-----" fills all 16.
    ASSERT_EQ(list()->count(), 24);
    EXPECT_EQ(list()->item(0)->text(), QStringLiteral("001.Scene 01"));
    EXPECT_EQ(list()->item(6)->text(), QStringLiteral("007.------empty-----"));
    w<RadioGroup>("presetTypeRadio")->button(4)->click(); // GEQ
    ASSERT_EQ(list()->count(), 48);
    EXPECT_EQ(list()->item(1)->text(), QStringLiteral("002.Geq 02          "));
    EXPECT_EQ(status(), QStringLiteral("Choose Mode Type: GEQ"));
}

// The name dialog appears during the saveBtn click, so its handler is registered first.
TEST_F(WiredPresetWindow, SaveWithANameThenRecallShowsIt)
{
    selectLine(2);
    whenModal([](QWidget *dialog) {
        QTest::keyClicks(dialog->findChild<QLineEdit *>(QStringLiteral("edPstname")),
                         QStringLiteral("Lead Vox"));
        QTest::mouseClick(dialog->findChild<QAbstractButton *>(QStringLiteral("prestSaveBtn")),
                          Qt::LeftButton);
    });
    press("saveBtn");
    // Busy right after the press shows the save goes on asynchronously.
    EXPECT_TRUE(busy());
    ASSERT_TRUE(QTest::qWaitFor([&] { return framesWithCommand(CMD_SAVE_PRESET_NAME) == 1; }, 5000));

    press("recallBtn");
    ASSERT_TRUE(QTest::qWaitFor([&] { return status() == QStringLiteral("Update Presets sucessfully ..~!"); },
                                10000));
    EXPECT_FALSE(busy());
    // Slot 2 is row "003.", and "Lead Vox" (8 characters) comes back padded with 8 spaces to 16.
    EXPECT_EQ(list()->item(2)->text(), QStringLiteral("003.Lead Vox        "));
}

TEST_F(WiredPresetWindow, DeleteEmptiesTheSlotOnTheDevice)
{
    selectLine(0);
    press("deleteBtn");
    // Exactly one delete frame must reach the simulator before the recall rereads the names.
    ASSERT_TRUE(QTest::qWaitFor([&] { return framesWithCommand(CMD_DELETE_PRESET) == 1; }, 5000));
    press("recallBtn");
    ASSERT_TRUE(QTest::qWaitFor([&] { return status() == QStringLiteral("Update Presets sucessfully ..~!"); },
                                10000));
    EXPECT_EQ(list()->item(0)->text(), QStringLiteral("001.------empty-----"));
}

TEST_F(WiredPresetWindow, LoadFromTheDeviceToAFileAndBack)
{
    const QString file = out.filePath(QStringLiteral("scene4.sScen"));
    prompts.saveAnswer = file;
    selectLine(3);
    press("loadBtn");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !busy(); }, 10000));
    ASSERT_TRUE(QFile::exists(file));

    chooseLocal(true);
    // On the local side saveBtn is hidden, and loadBtn instead reads `openAnswer` back into the
    // device.
    EXPECT_FALSE(w("saveBtn")->isVisible());
    prompts.openAnswer = file;
    press("loadBtn");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return status() == QStringLiteral("Load Scene from local finished ~!"); }, 10000));
    EXPECT_FALSE(busy());
}

TEST_F(WiredPresetWindow, MemoryExportAndImportShowTheirProgress)
{
    auto *gauge = w<QProgressBar>("pbar");
    const QString file = out.filePath(QStringLiteral("all.ept"));
    prompts.saveAnswer = file;
    int highest = 0;
    // memImptBtn starts the export, as the status text shows; memExptBtn starts the import below.
    press("memImptBtn");
    EXPECT_EQ(status(), QStringLiteral("Begin to export all memory to files now,please wait~~!"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // The gauge is hidden once the export ends, so its peak is sampled on each poll rather
            // than read at the end; 30 is expected.
            highest = std::max(highest, gauge->value());
            return w("memExptBtn")->isEnabled() && QFile::exists(file);
        },
        20000));
    EXPECT_EQ(highest, 30);
    EXPECT_EQ(status(), QStringLiteral("Memory export from device over .....~!"));
    EXPECT_FALSE(gauge->isVisible());

    prompts.openAnswer = file;
    press("memExptBtn");
    EXPECT_EQ(status(), QStringLiteral("Begin to import memory file to device now,please wait~~!"));
    EXPECT_TRUE(gauge->isVisible());
    // chooseGp stays disabled during the import and is re-enabled when the presets are updated,
    // after 30 import frames.
    EXPECT_FALSE(w("chooseGp")->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return status() == QStringLiteral("Update Presets sucessfully ..~!"); },
                                30000));
    EXPECT_EQ(framesWithCommand(CMD_MEMORY_IMPORT), 30);
    EXPECT_TRUE(w("chooseGp")->isEnabled());
}

// An import the user declined, or whose file dialog was cancelled, did not begin: no status
// saying it did, no gauge, the controls usable, nothing sent.
TEST_F(WiredPresetWindow, DeclinedOrCancelledImportClaimsNothing)
{
    // Nothing may change the status, so the text before either attempt is what must remain.
    const QString before = status();
    for (bool declined : {true, false}) {
        SCOPED_TRACE(declined ? "declined" : "cancelled");
        // Declined: the question is answered no. Cancelled: it is answered yes, but the empty
        // `openAnswer` stands for a dismissed file dialog.
        prompts.answerYes = !declined;
        prompts.openAnswer.clear();
        press("memExptBtn");
        EXPECT_EQ(status(), before);
        EXPECT_FALSE(w("pbar")->isVisible());
        EXPECT_TRUE(w("chooseGp")->isEnabled());
    }
    EXPECT_EQ(framesWithCommand(CMD_MEMORY_IMPORT), 0);
}

// The firmware window opened from the main window, with the run's waits made short.
TEST_F(WiredMainForm, FirmwareWindowRunsAllFourImages)
{
    // Four images of 3000, 1026, 2 and 9000 bytes are written into the lib folder, and the
    // simulator reboots after one second; the catalogue must have checked them before connecting.
    start({QStringLiteral("--reboot-seconds"), QStringLiteral("1")}, false, {3000, 1026, 2, 9000});
    ASSERT_TRUE(core().images.waitForCheck(10000));
    connectToSim();

    QObject::connect(form.get(), &TMainForm::firmwareWindowOpening, [](TFirmwareWindow *window) {
        // Delay=28 in Ver.ini gives 28 * 1000 = 28000 ms before any change; the shorter timings
        // set here give a 2 s reboot, whose countdown shows 2 then 1.
        EXPECT_EQ(window->run()->timings().rebootDelayMs, 28000);
        FirmwareRun::Timings timings;
        timings.rebootDelayMs = 2000;
        timings.imagePauseMs = 100;
        timings.failurePauseMs = 100;
        window->run()->setTimings(timings);
    });
    QSet<QString> countdownTexts;
    QList<int> ledsLit;
    QString finalStatus;
    int finalGauge = -1;
    bool finished = false;
    whenModal(
        [&](QWidget *modal) {
            auto *window = qobject_cast<TFirmwareWindow *>(modal);
            auto *countdown = modal->findChild<QLabel *>(QStringLiteral("txtSLB"));
            auto *status = modal->findChild<QLabel *>(QStringLiteral("stsLB"));
            // The run waits inside the dispatch of the device's replies, so look on a timer.
            QTimer look;
            QObject::connect(&look, &QTimer::timeout, [&] {
                if (countdown->isVisible())
                    countdownTexts << countdown->text();
                for (int n = 0; n < 4; ++n) {
                    auto *led = modal->findChild<XLed *>(QStringLiteral("fled%1").arg(n));
                    // A LED is appended only when it differs from the last one seen, so `ledsLit`
                    // records the order in which the LEDs lit, without repeats.
                    if (led->dp_active() && (ledsLit.isEmpty() || ledsLit.last() != n))
                        ledsLit << n;
                }
            });
            look.start(10);
            QTest::mouseClick(modal->findChild<QAbstractButton *>(QStringLiteral("btnTotal")),
                              Qt::LeftButton);
            finished = QTest::qWaitFor([&] { return window->run()->isFinished(); }, 30000);
            look.stop();
            // The status text counts only if the label is shown.
            finalStatus = status->isVisible() ? status->text() : QString();
            finalGauge = modal->findChild<QProgressBar *>(QStringLiteral("pbar"))->value();
            EXPECT_FALSE(countdown->isVisible());
            modal->close();
        },
        40000);
    // The firmware window opens modally inside this click, so the handler has run and closed it
    // before the click returns.
    click("upateFirmwareBtn");

    ASSERT_TRUE(finished);
    EXPECT_EQ(ledsLit, (QList<int>{0, 1, 2, 3}));
    EXPECT_EQ(countdownTexts, (QSet<QString>{QStringLiteral("Device is rooting now,wait... 2"),
                                             QStringLiteral("Device is rooting now,wait... 1")}));
    EXPECT_EQ(finalStatus, QStringLiteral("Sucess to Program,Please Restart the Device~!"));
    EXPECT_EQ(finalGauge, 9); // 9000 bytes less the two trailing ones: 9 packets
    // A clean run shows no prompt at all.
    EXPECT_TRUE(prompts.messages().isEmpty()) << qPrintable(prompts.messages().join(QLatin1Char('\n')));
}

} // namespace
} // namespace q48::test
