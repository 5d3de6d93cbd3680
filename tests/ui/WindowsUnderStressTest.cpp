// The windows in a technician's hands, against a q48-sim that refuses, stalls or drops the
// link: clicks at the wrong moment, closing in the middle of a run, nothing selected.

#include "CorePresetActions.h"
#include "TFirmwareWindow.h"
#include "TPrsetSaveLoadForm.h"
#include "WiredFixture.h"
#include "XLed.h"
#include "firmware/FirmwareRun.h"
#include "link/CommandCodes.h"

#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>

namespace q48::test {
namespace {

class StressedWindows : public WiredFixture {
protected:
    // Frames of one command the simulator received, by sub-code.
    QList<int> subCodesOf(int command) const
    {
        QList<int> codes;
        for (const QJsonObject &f : sim->recordedFrames())
            if (f.value(QStringLiteral("command")).toInt() == command)
                codes << f.value(QStringLiteral("subCode")).toInt();
        return codes;
    }
    // Start frames per image: 0xFA for image 0, 0xF0 for the others.
    QList<int> startedImages() const { return subCodesOf(CMD_FW_BEGIN_MAIN) + subCodesOf(CMD_FW_BEGIN); }

    // Opens the firmware window from the main window with short waits and runs `inWindow`
    // in it; the window is closed afterwards if the action left it open.
    void withFirmwareWindow(int rebootMs, const std::function<void(TFirmwareWindow *)> &inWindow)
    {
        auto tune =
            QObject::connect(form.get(), &TMainForm::firmwareWindowOpening, [rebootMs](TFirmwareWindow *w) {
                FirmwareRun::Timings timings;
                timings.rebootDelayMs = rebootMs;
                timings.imagePauseMs = 100;
                timings.failurePauseMs = 100;
                w->run()->setTimings(timings);
            });
        bool ran = false;
        whenModal(
            [&](QWidget *modal) {
                ran = true;
                inWindow(qobject_cast<TFirmwareWindow *>(modal));
                if (modal->isVisible())
                    modal->close();
            },
            60000);
        click("upateFirmwareBtn");
        QObject::disconnect(tune);
        EXPECT_TRUE(ran);
    }
    static QWidget *part(QWidget *window, const char *name)
    {
        return window->findChild<QWidget *>(QLatin1String(name));
    }
    static void press(QWidget *window, const char *name)
    {
        QTest::mouseClick(window->findChild<QAbstractButton *>(QLatin1String(name)), Qt::LeftButton);
    }
    // An import needs a whole export: taken into `file` from a simulator without faults.
    void exportWholeMemory(const QString &file)
    {
        start();
        connectToSim();
        prompts.saveAnswer = file;
        CorePresetActions actions(core());
        ASSERT_TRUE(actions.memoryExport());
        ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(file); }, 20000));
        TearDown();
    }
};

// A click on Program during the restart countdown does nothing (the button is off for the
// whole run), and nothing is replayed when the countdown ends: one attempt per image.
TEST_F(StressedWindows, ProgramClickedDuringTheCountdownStartsNothing)
{
    start({QStringLiteral("--reboot-seconds"), QStringLiteral("1")}, false, {3000, 1026, 2, 3000});
    ASSERT_TRUE(core().images.waitForCheck(10000));
    connectToSim();
    QString finalStatus;
    withFirmwareWindow(1500, [&](TFirmwareWindow *window) {
        auto *program = window->findChild<QAbstractButton *>(QStringLiteral("btnTotal"));
        press(window, "btnTotal");
        EXPECT_FALSE(program->isEnabled());
        ASSERT_TRUE(QTest::qWaitFor([&] { return part(window, "txtSLB")->isVisible(); }, 20000));
        EXPECT_FALSE(program->isEnabled());
        press(window, "btnTotal");
        press(window, "btnTotal");
        // The image being programmed and the time left are shown beside the controls.
        EXPECT_TRUE(window->findChild<QLabel *>(QStringLiteral("runLB"))
                        ->text()
                        .startsWith(QStringLiteral("Image 1 of 4")));
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->run()->isFinished(); }, 30000));
        EXPECT_TRUE(program->isEnabled());
        finalStatus = window->findChild<QLabel *>(QStringLiteral("stsLB"))->text();
    });
    EXPECT_EQ(startedImages(), (QList<int>{0, 1, 2, 3}));
    EXPECT_EQ(subCodesOf(CMD_FW_PREPARE).size(), 1);
    EXPECT_EQ(finalStatus, QStringLiteral("Sucess to Program,Please Restart the Device~!"));
}

// Closing the window during the countdown closes it at once; no further image is begun.
TEST_F(StressedWindows, ClosingDuringTheCountdownEndsTheRun)
{
    start({QStringLiteral("--reboot-seconds"), QStringLiteral("1")}, false, {3000, 1026, 2, 3000});
    ASSERT_TRUE(core().images.waitForCheck(10000));
    connectToSim();
    bool closedAtOnce = false;
    withFirmwareWindow(1000, [&](TFirmwareWindow *window) {
        press(window, "btnTotal");
        ASSERT_TRUE(QTest::qWaitFor([&] { return part(window, "txtSLB")->isVisible(); }, 20000));
        window->close();
        closedAtOnce = !window->isVisible() && window->run() == nullptr;
    });
    EXPECT_TRUE(closedAtOnce);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // Past the end the countdown would have had: still only image 0 was begun.
    QTest::qWait(1800);
    EXPECT_EQ(startedImages(), (QList<int>{0}));
}

// A device that refuses or is not ready: the final status names each image and why, its lamp
// stays red, and the gauge shows the share of images programmed instead of a full bar.
TEST_F(StressedWindows, FailedImagesAreNamedAndStayRed)
{
    const struct {
        const char *fault;
        int image;
        const char *why;
    } cases[] = {
        {"fail-packet:1:0", 1, "image 2/4 KB0122001505: refused by the device"},
        {"not-ready:2", 2, "image 3/4 DA0120001505: device not ready"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fault);
        start({QStringLiteral("--reboot-seconds"), QStringLiteral("1"), QStringLiteral("--fault"),
               QLatin1String(c.fault)},
              false, {3000, 1026, 2000, 3000});
        ASSERT_TRUE(core().images.waitForCheck(10000));
        connectToSim();
        QString status;
        QList<int> redLamps;
        int gauge = -1;
        int gaugeMax = -1;
        withFirmwareWindow(1200, [&](TFirmwareWindow *window) {
            press(window, "btnTotal");
            ASSERT_TRUE(QTest::qWaitFor([&] { return window->run()->isFinished(); }, 30000));
            status = window->findChild<QLabel *>(QStringLiteral("stsLB"))->text();
            for (int n = 0; n < 4; ++n)
                if (window->findChild<XLed *>(QStringLiteral("fled%1").arg(n))->dp_LedStatus() == 1)
                    redLamps << n;
            gauge = window->findChild<QProgressBar *>(QStringLiteral("pbar"))->value();
            gaugeMax = window->findChild<QProgressBar *>(QStringLiteral("pbar"))->maximum();
        });
        EXPECT_NE(status, QStringLiteral("Sucess to Program,Please Restart the Device~!"));
        EXPECT_TRUE(status.contains(QLatin1String(c.why))) << qPrintable(status);
        EXPECT_EQ(redLamps, QList<int>{c.image});
        EXPECT_EQ(gauge, 3);
        EXPECT_EQ(gaugeMax, 4);
        EXPECT_EQ(startedImages(), (QList<int>{0, 1, 2, 3})) << "a failed image does not stop the run";
        TearDown();
    }
}

// A link lost in the middle of a memory transfer gives the preset window back: gauge hidden,
// controls usable, and the status says what was lost and where.
TEST_F(StressedWindows, LinkLostDuringAMemoryTransferRestoresThePresetWindow)
{
    const struct {
        const char *button;
        const char *said;
    } cases[] = {
        {"memImptBtn", "Link lost during the memory export at packet "},
        {"memExptBtn", "Link lost during the memory import at packet "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.button);
        const QString file = out.filePath(QStringLiteral("whole.ept"));
        const bool import = QLatin1String(c.button) == QLatin1String("memExptBtn");
        if (import) {
            ASSERT_NO_FATAL_FAILURE(exportWholeMemory(file));
        }
        start({QStringLiteral("--fault"), QStringLiteral("close:5")});
        connectToSim();
        prompts.saveAnswer = out.filePath(QStringLiteral("cut.ept"));
        prompts.openAnswer = file;
        QString status;
        bool gaugeShown = true;
        bool controls = false;
        whenModal(
            [&](QWidget *window) {
                press(window, c.button);
                ASSERT_TRUE(QTest::qWaitFor([&] { return !core().link.isLinkConnected(); }, 20000));
                ASSERT_TRUE(QTest::qWaitFor([&] { return part(window, "chooseGp")->isEnabled(); }, 5000));
                status = window->findChild<QLineEdit *>(QStringLiteral("stsEd"))->text();
                gaugeShown = part(window, "pbar")->isVisible();
                controls =
                    part(window, "memImptBtn")->isEnabled() && part(window, "choosetypeP")->isEnabled();
                window->close();
            },
            40000);
        click("saveloadBtn");
        EXPECT_TRUE(status.startsWith(QLatin1String(c.said))) << qPrintable(status);
        EXPECT_FALSE(gaugeShown);
        EXPECT_TRUE(controls);
        EXPECT_FALSE(QFile::exists(out.filePath(QStringLiteral("cut.ept")))) << "a cut export is not saved";
        TearDown();
    }
}

// A mixer that falls silent in the middle of an image: the step deadline ends that image, the
// run goes on to its end, and the final status names the image as timed out, its lamp red.
TEST_F(StressedWindows, StalledImageTimesOutAndIsNamed)
{
    start({QStringLiteral("--reboot-seconds"), QStringLiteral("1"), QStringLiteral("--fault"),
           QStringLiteral("stall:5")},
          false, {3000, 1026, 2, 9000});
    ASSERT_TRUE(core().images.waitForCheck(10000));
    connectToSim();
    core().link.exchanges().setStepTimeout(800);
    QString status;
    QList<int> redLamps;
    bool programUsable = false;
    withFirmwareWindow(1200, [&](TFirmwareWindow *window) {
        press(window, "btnTotal");
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->run()->isFinished(); }, 40000));
        status = window->findChild<QLabel *>(QStringLiteral("stsLB"))->text();
        for (int n = 0; n < 4; ++n)
            if (window->findChild<XLed *>(QStringLiteral("fled%1").arg(n))->dp_LedStatus() == 1)
                redLamps << n;
        programUsable = part(window, "btnTotal")->isEnabled();
    });
    EXPECT_TRUE(status.contains(QStringLiteral("image 4/4 DB0120001505: timed out at packet 5/9")))
        << qPrintable(status);
    EXPECT_EQ(redLamps, QList<int>{3});
    EXPECT_TRUE(programUsable);
}

// A mixer that falls silent during a memory transfer or a preset read: the step deadline gives
// the preset window back (gauge and spinner hidden, controls usable) with a status saying
// what happened and what to do next. Nothing is saved.
TEST_F(StressedWindows, StalledTransfersAndReadsGiveThePresetWindowBack)
{
    const struct {
        const char *button;
        const char *said;
    } cases[] = {
        {"memImptBtn",
         "The mixer stopped sending after export packet 5 of 30; nothing was saved. Export again."},
        {"memExptBtn", "The mixer stopped answering at import packet 5 of 30; its memory may now be partly "
                       "imported. Import the file again."},
        {"loadBtn", "The mixer did not answer the preset read in time. Check the mixer and try again."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.button);
        const QString file = out.filePath(QStringLiteral("whole.ept"));
        const QString button = QLatin1String(c.button);
        if (button == QLatin1String("memExptBtn") && !QFile::exists(file)) {
            ASSERT_NO_FATAL_FAILURE(exportWholeMemory(file));
        }
        start({QStringLiteral("--fault"), QStringLiteral("stall:5")});
        connectToSim();
        core().link.exchanges().setStepTimeout(800);
        prompts.saveAnswer = out.filePath(QStringLiteral("cut.ept"));
        prompts.openAnswer = file;
        if (button == QLatin1String("loadBtn")) {
            // The fault fires in a transfer; from then on the mixer keeps quiet, preset reads too.
            QSignalSpy ended(&core().memory, &MemoryTransfer::exportFinished);
            CorePresetActions actions(core());
            ASSERT_TRUE(actions.memoryExport());
            ASSERT_TRUE(QTest::qWaitFor([&] { return ended.size() == 1; }, 20000));
        }
        QString status;
        bool gaugeShown = true;
        bool spinnerShown = true;
        bool controls = false;
        whenModal(
            [&](QWidget *window) {
                auto *form = static_cast<TPrsetSaveLoadForm *>(window);
                form->setActionDelay(0);
                if (button == QLatin1String("loadBtn")) {
                    auto *list = window->findChild<QListWidget *>(QStringLiteral("preList"));
                    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                                      list->visualItemRect(list->item(2)).center());
                }
                press(window, c.button);
                ASSERT_TRUE(QTest::qWaitFor(
                    [&] {
                        return window->findChild<QLineEdit *>(QStringLiteral("stsEd"))->text() ==
                               QLatin1String(c.said);
                    },
                    20000));
                gaugeShown = part(window, "pbar")->isVisible();
                spinnerShown = part(window, "cirBar")->isVisible();
                controls = part(window, "memImptBtn")->isEnabled() &&
                           part(window, "memExptBtn")->isEnabled() &&
                           part(window, "choosetypeP")->isEnabled() && part(window, "chooseGp")->isEnabled();
                status = window->findChild<QLineEdit *>(QStringLiteral("stsEd"))->text();
                window->close();
            },
            40000);
        click("saveloadBtn");
        EXPECT_EQ(status, QLatin1String(c.said));
        EXPECT_FALSE(gaugeShown);
        EXPECT_FALSE(spinnerShown);
        EXPECT_TRUE(controls);
        EXPECT_TRUE(core().link.isLinkConnected()) << "a deadline leaves the link up";
        EXPECT_FALSE(QFile::exists(out.filePath(QStringLiteral("cut.ept")))) << "nothing saved";
        TearDown();
    }
}

// Opening the window and giving the list the focus chooses no line: Delete, Save and Load send
// nothing and say so.
TEST_F(StressedWindows, NothingIsSentForALineNobodyClicked)
{
    start();
    connectToSim();
    const int framesBefore = int(sim->recordedFrames().size());
    QStringList statuses;
    int selected = 0;
    whenModal(
        [&](QWidget *window) {
            auto *list = window->findChild<QListWidget *>(QStringLiteral("preList"));
            list->setFocus();
            QTest::keyClick(list, Qt::Key_Down, Qt::ControlModifier); // moves the current row only
            for (const char *button : {"deleteBtn", "saveBtn", "loadBtn"}) {
                window->findChild<QLineEdit *>(QStringLiteral("stsEd"))->clear();
                press(window, button);
                statuses << window->findChild<QLineEdit *>(QStringLiteral("stsEd"))->text();
            }
            selected = static_cast<TPrsetSaveLoadForm *>(window)->selectedSlot();
            window->close();
        },
        20000);
    click("saveloadBtn");
    QTest::qWait(300); // anything sent by mistake would have reached the simulator by now
    EXPECT_EQ(selected, -1);
    EXPECT_EQ(statuses, QStringList(3, QStringLiteral("No item selected or selected item is empty")));
    EXPECT_EQ(sim->recordedFrames().size(), framesBefore);
}

// The missing-firmware box at start blocks nothing: the main window still takes a click.
TEST_F(StressedWindows, MissingFirmwareBoxLeavesTheMainWindowUsable)
{
    realPrompts = true;
    // Were the box modal, its own loop would hold the test: it is closed after a while, so the
    // test ends and fails instead of hanging.
    QObject guard;
    QTimer::singleShot(15000, &guard, [] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (qobject_cast<QMessageBox *>(w))
                w->close();
    });
    start(); // the lib holds no image files
    QMessageBox *box = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *b = qobject_cast<QMessageBox *>(w); b && b->isVisible())
                    box = b;
            return box != nullptr;
        },
        10000));
    EXPECT_EQ(box->text(), QStringLiteral("One of the firmware has been lost~!"));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    click("refleshBtn");
    EXPECT_TRUE(child<QLabel>("ipLabel")->text().isEmpty()) << "the click reached the main window";
    box->close();
}

} // namespace
} // namespace q48::test
