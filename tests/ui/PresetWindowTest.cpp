/*
 * Tests the preset save/load window against FakeActions, which records each device request as a
 * short text line such as "name 0 2 5" instead of using a link, and against FakePrompts for
 * messages. Link results reach the window the way the core sends them: a WM_LINK_NOTIFY posted
 * through the WindowRegistry, with the event last and a number in wParam. setActionDelay(0) makes
 * button actions run at once, so the recorded calls can be checked right after each click. Busy
 * means the spinner is visible.
 */
#include "BusySpinner.h"
#include "CSwitchButton.h"
#include "FakePrompts.h"
#include "PresetActions.h"
#include "RadioGroup.h"
#include "TFPresetNameSave.h"
#include "TPrsetSaveLoadForm.h"
#include "UiTestHelpers.h"
#include "presets/TData.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QTest>

namespace {

// Each override appends one line to calls, so a test checks both which requests were made and in
// what order.
struct FakeActions : q48::PresetActions {
    bool connected = true;
    bool fileAccepted = true;
    // False: the user declined, cancelled the file dialog or the file was refused.
    bool transferStarts = true;
    QStringList calls;

    bool isConnected() const override { return connected; }
    void requestPresetList(int kind) override { calls << QStringLiteral("list %1").arg(kind); }
    void sendPresetName(int kind, int slot, int channel) override
    {
        calls << QStringLiteral("name %1 %2 %3").arg(kind).arg(slot).arg(channel);
    }
    void sendDeletePreset(int kind, int slot) override
    {
        calls << QStringLiteral("delete %1 %2").arg(kind).arg(slot);
    }
    void requestPreset(int kind, int slot) override
    {
        calls << QStringLiteral("read %1 %2").arg(kind).arg(slot);
    }
    bool readPresetFile(int kind) override
    {
        calls << QStringLiteral("file %1").arg(kind);
        return fileAccepted;
    }
    void sendPresetData(int kind, int channel) override
    {
        calls << QStringLiteral("write %1 %2").arg(kind).arg(channel);
    }
    bool memoryExport() override
    {
        calls << QStringLiteral("export");
        return connected && transferStarts;
    }
    bool memoryImport() override
    {
        calls << QStringLiteral("import");
        return connected && transferStarts;
    }
};

class PresetWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // With no delay, button actions run straight away.
        window.setActionDelay(0);
        window.show();
    }

    template <typename T = QWidget> T *child(const char *name)
    {
        return window.findChild<T *>(QLatin1String(name));
    }
    QListWidget *list() { return child<QListWidget>("preList"); }
    QComboBox *channels() { return child<QComboBox>("chBx"); }
    QString status() { return child<QLineEdit>("stsEd")->text(); }
    bool busy() { return child<q48::BusySpinner>("cirBar")->isVisible(); }
    // The radio items map to the kinds seen in the calls: item 0 (Scene) sends kind 3, item 1 (DSP
    // Channel) sends kind 0 and item 4 (GEQ) sends kind 1.
    void chooseKindItem(int item) { child<q48::RadioGroup>("presetTypeRadio")->button(item)->click(); }
    void chooseDevice(bool device)
    {
        // Button 0 is the device and button 1 is the local computer.
        child<q48::RadioGroup>("devTypeRadio")->button(device ? 0 : 1)->click();
    }
    void selectLine(int row)
    {
        QListWidgetItem *item = list()->item(row);
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, list()->visualItemRect(item).center());
    }
    void click(const char *button) { QTest::mouseClick(child<QAbstractButton>(button), Qt::LeftButton); }
    void notify(int event, int wParam)
    {
        // The event goes last and wParam before it, the reverse of the helper's own parameters.
        registry.notifyWindow(q48::kPresetWindowClass, q48::WM_LINK_NOTIFY, wParam, event);
    }

    q48::WindowRegistry registry;
    q48::TData data;
    q48::test::FakePrompts prompts;
    FakeActions actions;
    // The window holds references to registry, data, prompts and actions, and members are built in
    // declaration order, so it has to be declared after them.
    TPrsetSaveLoadForm window{registry, data, prompts, &actions};
};

TEST_F(PresetWindowTest, OpensOnTheSceneListOfTheDevice)
{
    EXPECT_TRUE(registry.isOpen(QStringLiteral("TPrsetSaveLoadForm")));
    // Scene slots are numbered from 001 with three digits; empty slots show a fixed placeholder.
    ASSERT_EQ(list()->count(), 24);
    EXPECT_EQ(list()->item(0)->text(), QStringLiteral("001.------empty-----"));
    EXPECT_EQ(list()->item(23)->text(), QStringLiteral("024.------empty-----"));
    EXPECT_EQ(status(), QStringLiteral("Choose Mode Type: Scene"));
    // -1 means that no line is selected.
    EXPECT_EQ(window.selectedSlot(), -1);
    EXPECT_FALSE(child("chboxPanel")->isVisible());
    EXPECT_FALSE(busy());
    EXPECT_FALSE(child("pbar")->isVisible());
}

TEST_F(PresetWindowTest, EachKindShowsItsSlotsAndChannels)
{
    const struct {
        int item;
        int lines;
        QStringList firstAndLastChannel; // empty: channel panel hidden
        const char *status;
    } cases[] = {
        {1, 48, {QStringLiteral("CH01"), QStringLiteral("MAIN")}, "Choose Mode Type: DSP Channel"},
        {2, 104, {}, "Choose Mode Type: DFX"},
        {4, 48, {QStringLiteral("MAIN"), QStringLiteral("AUX4")}, "Choose Mode Type: GEQ"},
        {3, 104, {}, "Choose Mode Type: DFX"},
        {0, 24, {}, "Choose Mode Type: Scene"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.item);
        chooseKindItem(c.item);
        EXPECT_EQ(list()->count(), c.lines);
        // The last line's three-digit number equals the count: 104 gives "104." and 48 gives
        // "048.".
        EXPECT_EQ(list()->item(c.lines - 1)->text().left(4),
                  QString::number(c.lines).rightJustified(3, '0') + '.');
        EXPECT_EQ(status(), QString::fromUtf8(c.status));
        // Only DSP Channel and GEQ show the channel panel.
        EXPECT_EQ(child("chboxPanel")->isVisible(), !c.firstAndLastChannel.isEmpty());
        if (!c.firstAndLastChannel.isEmpty()) {
            EXPECT_EQ(channels()->currentIndex(), 0);
            EXPECT_EQ(channels()->itemText(0), c.firstAndLastChannel.first());
            EXPECT_EQ(channels()->itemText(channels()->count() - 1), c.firstAndLastChannel.last());
        }
        // Every change of kind clears the selection.
        EXPECT_EQ(window.selectedSlot(), -1);
    }
    // Scene leaves the last list (DFX's, filled though its panel is hidden) in place.
    EXPECT_EQ(channels()->count(), 2);
}

TEST_F(PresetWindowTest, DeviceNamesShowUpToTheirFirstZeroByte)
{
    // Block 3 holds the scene names, 16 bytes per slot: slot 1 is at bytes 0–15 and slot 2 starts
    // at byte 16.
    auto block = data.presetBlock(3);
    // Zeroing the slot first leaves a zero byte after "Drums", which ends the name.
    std::fill(block.begin(), block.begin() + 16, '\0');
    std::copy_n("Drums", 5, block.begin());
    // Slot 2 starts with a zero byte, so "Hidden" is never shown and the line reads only "002."
    // rather than the empty placeholder.
    std::copy_n("\0Hidden", 7, block.begin() + 16);
    window.refreshPresetList();
    EXPECT_EQ(list()->item(0)->text(), QStringLiteral("001.Drums"));
    EXPECT_EQ(list()->item(1)->text(), QStringLiteral("002."));
}

TEST_F(PresetWindowTest, LocalComputerKeepsTheListAndHidesDeviceCommands)
{
    selectLine(4);
    EXPECT_EQ(window.selectedSlot(), 4);
    chooseDevice(false);
    EXPECT_EQ(list()->count(), 24);
    // Switching to the computer clears the selection but keeps the lines.
    EXPECT_EQ(window.selectedSlot(), -1);
    EXPECT_FALSE(child("saveBtn")->isVisible());
    EXPECT_FALSE(child("deleteBtn")->isVisible());
    EXPECT_FALSE(child("recallBtn")->isVisible());
    EXPECT_TRUE(child("loadBtn")->isVisible());

    chooseKindItem(1); // the list is not refilled in this mode
    EXPECT_EQ(list()->count(), 24);
    chooseDevice(true);
    EXPECT_EQ(list()->count(), 48);
    EXPECT_TRUE(child("saveBtn")->isVisible());
}

TEST_F(PresetWindowTest, CommandsWithoutSelectionOnlySayWhy)
{
    // The status is cleared before each click, so each button has to set the message itself.
    for (const char *button : {"saveBtn", "deleteBtn", "loadBtn"}) {
        child<QLineEdit>("stsEd")->clear();
        click(button);
        EXPECT_EQ(status(), QStringLiteral("No item selected or selected item is empty")) << button;
    }
    // No request reaches the device and the spinner stays off.
    EXPECT_TRUE(actions.calls.isEmpty());
    EXPECT_FALSE(busy());
}

TEST_F(PresetWindowTest, SaveAsksForANameAndSendsTheSlot)
{
    chooseKindItem(1);
    channels()->setCurrentIndex(5);
    selectLine(2);
    q48::test::whenModal([](QWidget *dialog) {
        dialog->findChild<QLineEdit *>(QStringLiteral("edPstname"))->setText(QStringLiteral("Lead Vox"));
        QTest::mouseClick(dialog->findChild<QAbstractButton *>(QStringLiteral("prestSaveBtn")),
                          Qt::LeftButton);
    });
    click("saveBtn");
    // Item 1 is kind 0; slot 2 and channel index 5 are passed as they are.
    EXPECT_EQ(actions.calls, QStringList{QStringLiteral("name 0 2 5")});
    // The name is padded to 16 characters: "Lead Vox" takes 8, followed by 8 blanks.
    EXPECT_EQ(data.presetLine(2, 0), QStringLiteral("003.Lead Vox        "));
    // The spinner runs until the link reports back.
    EXPECT_TRUE(busy());
    // The list keeps the old line until the next refresh.
    EXPECT_EQ(list()->item(2)->text(), QStringLiteral("003.------empty-----"));
}

TEST_F(PresetWindowTest, CancelledNameSendsNothing)
{
    selectLine(0);
    q48::test::whenModal([](QWidget *dialog) {
        // This dialog button closes it without saving a name.
        QTest::mouseClick(dialog->findChild<QAbstractButton *>(QStringLiteral("CSwitchButton2")),
                          Qt::LeftButton);
    });
    click("saveBtn");
    EXPECT_TRUE(actions.calls.isEmpty());
    EXPECT_FALSE(busy());
}

TEST_F(PresetWindowTest, DoubleClickSavesAndSceneSendsChannelZero)
{
    selectLine(1);
    q48::test::whenModal([](QWidget *dialog) {
        dialog->findChild<QLineEdit *>(QStringLiteral("edPstname"))->setText(QStringLiteral("Verse"));
        QTest::mouseClick(dialog->findChild<QAbstractButton *>(QStringLiteral("prestSaveBtn")),
                          Qt::LeftButton);
    });
    QListWidgetItem *item = list()->item(1);
    // A double click on a line opens the same name dialog as saveBtn.
    QTest::mouseDClick(list()->viewport(), Qt::LeftButton, {}, list()->visualItemRect(item).center());
    // A scene has no channel panel, so channel 0 is sent with kind 3 and slot 1.
    EXPECT_EQ(actions.calls, QStringList{QStringLiteral("name 3 1 0")});
}

TEST_F(PresetWindowTest, DeleteLoadAndRecallSendTheirCommands)
{
    selectLine(3);
    click("deleteBtn");
    click("loadBtn");
    click("recallBtn");
    // Delete and load both act on the selected slot 3 of kind 3, while recall asks for the list of
    // kind 0.
    EXPECT_EQ(actions.calls, (QStringList{QStringLiteral("delete 3 3"), QStringLiteral("read 3 3"),
                                          QStringLiteral("list 0")}));
    EXPECT_TRUE(busy());
}

TEST_F(PresetWindowTest, LoadFromComputerSendsTheFileToTheChosenChannel)
{
    chooseKindItem(4);
    chooseDevice(false);
    channels()->setCurrentIndex(2);
    click("loadBtn");
    // The file is read for kind 1 (GEQ) and then written to channel index 2.
    EXPECT_EQ(actions.calls, (QStringList{QStringLiteral("file 1"), QStringLiteral("write 1 2")}));
    EXPECT_TRUE(busy());

    actions.calls.clear();
    // The spinner is reset so the refused case can show that it never started.
    window.showBusy(false);
    actions.fileAccepted = false;
    click("loadBtn");
    // A refused file stops before the write and leaves the spinner off.
    EXPECT_EQ(actions.calls, QStringList{QStringLiteral("file 1")});
    EXPECT_FALSE(busy());
}

TEST_F(PresetWindowTest, BusyOnlyWhileConnected)
{
    actions.connected = false;
    window.showBusy(true);
    // While disconnected the spinner is never shown, even when asked for.
    EXPECT_FALSE(busy());
    actions.connected = true;
    window.showBusy(true);
    EXPECT_TRUE(busy());
    EXPECT_TRUE(child("cirBar")->isEnabled());
    window.showBusy(false);
    EXPECT_FALSE(busy());
}

TEST_F(PresetWindowTest, LinkEventsUpdateTheWindow)
{
    window.showBusy(true);
    data.setPresetName(3, 0, QStringLiteral("Fresh"));
    notify(q48::LN_PRESET_LISTS_READ, 0);
    // The refreshed line comes from data, padded to 16 like every stored name.
    EXPECT_EQ(list()->item(0)->text(), QStringLiteral("001.Fresh           "));
    EXPECT_EQ(status(), QStringLiteral("Update Presets sucessfully ..~!"));
    EXPECT_FALSE(busy());

    window.showBusy(true);
    notify(q48::LN_PRESET_WRITTEN, 3);
    EXPECT_EQ(status(), QStringLiteral("Load Scene from local finished ~!"));
    EXPECT_FALSE(busy());
    window.showBusy(true);
    // A wParam of 9 sets the same status but leaves the spinner running; only 3 stopped it.
    notify(q48::LN_PRESET_WRITTEN, 9);
    EXPECT_EQ(status(), QStringLiteral("Load Scene from local finished ~!"));
    EXPECT_TRUE(busy());

    // A finished read stops the spinner.
    notify(q48::LN_PRESET_READ, 0);
    EXPECT_FALSE(busy());

    window.showBusy(true);
    notify(q48::LN_PRESET_FILE_REJECTED, 0);
    EXPECT_EQ(status(), QStringLiteral("The preset mismatch current mode type or file is invalided"));
    EXPECT_FALSE(busy());

    notify(999, 0); // unknown events change nothing
    EXPECT_EQ(status(), QStringLiteral("The preset mismatch current mode type or file is invalided"));
    // Link events never start a device request by themselves.
    EXPECT_TRUE(actions.calls.isEmpty());
}

TEST_F(PresetWindowTest, MemoryExportRunsToThirtyPackets)
{
    // memImptBtn is the button that starts the export.
    click("memImptBtn");
    EXPECT_EQ(actions.calls, QStringList{QStringLiteral("export")});
    auto *gauge = child<QProgressBar>("pbar");
    EXPECT_TRUE(gauge->isVisible());
    // The gauge's maximum is the 30 packets of a memory transfer.
    EXPECT_EQ(gauge->maximum(), 30);
    EXPECT_EQ(status(), QStringLiteral("Begin to export all memory to files now,please wait~~!"));
    EXPECT_TRUE(child<CSwitchButton>("memExptBtn")->dp_isSelected());
    EXPECT_FALSE(child<CSwitchButton>("memImptBtn")->dp_isSelected());
    EXPECT_FALSE(child("memImptBtn")->isEnabled());

    // State 0 locks the kind and device choices and both memory buttons until state 1 arrives.
    notify(q48::LN_TRANSFER_STATE, 0);
    EXPECT_FALSE(child("chooseGp")->isEnabled());
    EXPECT_FALSE(child("choosetypeP")->isEnabled());
    EXPECT_FALSE(child("memExptBtn")->isEnabled());
    // The gauge is shown again here, so hiding it can only come from the packet-30 event.
    gauge->show();
    notify(q48::LN_EXPORT_PACKET, 12);
    EXPECT_EQ(gauge->value(), 12);
    EXPECT_TRUE(gauge->isVisible());
    // Packet 30 matches the gauge's maximum and ends the export.
    notify(q48::LN_EXPORT_PACKET, 30);
    EXPECT_EQ(status(), QStringLiteral("Memory export from device over .....~!"));
    EXPECT_FALSE(gauge->isVisible());
    notify(q48::LN_TRANSFER_STATE, 1);
    EXPECT_TRUE(child("chooseGp")->isEnabled());
    EXPECT_TRUE(child("memImptBtn")->isEnabled());
}

TEST_F(PresetWindowTest, MemoryImportEndsByReadingTheLists)
{
    click("memExptBtn");
    EXPECT_EQ(actions.calls, QStringList{QStringLiteral("import")});
    EXPECT_EQ(status(), QStringLiteral("Begin to import memory file to device now,please wait~~!"));
    EXPECT_TRUE(child<CSwitchButton>("memImptBtn")->dp_isSelected());
    EXPECT_FALSE(child("memExptBtn")->isEnabled());

    // Packet 29 does nothing more than move the gauge; no request follows.
    notify(q48::LN_IMPORT_PACKET, 29);
    EXPECT_EQ(actions.calls.size(), 1);
    notify(q48::LN_IMPORT_PACKET, 30);
    EXPECT_FALSE(child("pbar")->isVisible());
    EXPECT_EQ(
        status(),
        QStringLiteral("Memory export over ,begin to synchronize presetList from device,waiting.....~!"));
    EXPECT_TRUE(busy());
    // Once the last packet is in, the window asks for the scene list again to update its lines.
    EXPECT_EQ(actions.calls.last(), QStringLiteral("list 0"));
}

// A memory button whose transfer did not start (no link, a declined prompt, a cancelled
// dialog, a refused file) must not claim it began.
TEST_F(PresetWindowTest, MemoryButtonsThatStartNothingLeaveGaugeAndStatus)
{
    struct Case {
        const char *button;
        bool connected;
        const char *call;
    };
    // Each button is tried offline and connected; in both cases the action reports that nothing
    // started.
    for (const Case &c : {Case{"memImptBtn", false, "export"}, Case{"memImptBtn", true, "export"},
                          Case{"memExptBtn", false, "import"}, Case{"memExptBtn", true, "import"}}) {
        SCOPED_TRACE(std::string(c.button) + (c.connected ? " declined" : " offline"));
        actions.calls.clear();
        actions.connected = c.connected;
        actions.transferStarts = false;
        click(c.button);
        EXPECT_EQ(actions.calls, QStringList{QLatin1String(c.call)});
        EXPECT_FALSE(child("pbar")->isVisible());
        // The status keeps the scene prompt from opening, showing that no start message was
        // written.
        EXPECT_EQ(status(), QStringLiteral("Choose Mode Type: Scene"));
        // The unlock sent after each case makes sure the next case starts with the buttons
        // enabled.
        notify(q48::LN_TRANSFER_STATE, 1); // what the core sends when nothing started
    }
}

TEST(PresetWindowOffline, WithoutActionsNothingIsSent)
{
    q48::WindowRegistry registry;
    q48::TData data;
    q48::test::FakePrompts prompts;
    // With no actions object, the buttons that would ask the device must do nothing.
    TPrsetSaveLoadForm window(registry, data, prompts, nullptr);
    window.setActionDelay(0);
    window.show();
    window.recallBtnClick();
    window.memImptBtnClick();
    EXPECT_FALSE(window.findChild<QWidget *>(QStringLiteral("cirBar"))->isVisible());
}

TEST(PresetNameDialog, NeedsTwoCharactersAfterTrimming)
{
    q48::TData data;
    q48::test::FakePrompts prompts;
    TFPresetNameSave dialog(data, prompts);
    // Kind 1, slot 7 appears as line "008." since slots count from zero.
    dialog.presetKind = 1;
    dialog.presetSlot = 7;
    dialog.show();
    auto *edit = dialog.findChild<QLineEdit *>(QStringLiteral("edPstname"));
    const QString before = data.presetLine(7, 1);

    // After trimming, each of these texts is shorter than two characters, so each is refused with
    // a message and the dialog stays open.
    for (const char *text : {"a", "   ", " b "}) {
        edit->setText(QString::fromUtf8(text));
        dialog.prestSaveBtnClick();
        EXPECT_TRUE(dialog.isVisible()) << text;
        EXPECT_EQ(data.presetLine(7, 1), before);
    }
    EXPECT_EQ(prompts.messages(), QStringList(3, QStringLiteral("cannot empty......")));

    edit->setText(QStringLiteral("  Kick/Snare-1  "));
    dialog.prestSaveBtnClick();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // "Kick/Snare-1" is 12 characters after trimming and is padded with 4 blanks to 16.
    EXPECT_EQ(data.presetLine(7, 1), QStringLiteral("008.Kick/Snare-1    "));
}

TEST(PresetNameDialog, RefusesNamesTheMixerCannotStore)
{
    q48::TData data;
    q48::test::FakePrompts prompts;
    TFPresetNameSave dialog(data, prompts);
    dialog.presetKind = 1;
    dialog.presetSlot = 7;
    dialog.show();
    auto *edit = dialog.findChild<QLineEdit *>(QStringLiteral("edPstname"));
    const QString before = data.presetLine(7, 1);

    // Each used to reach the mixer: "?mega", or the control character itself.
    const std::pair<QString, const char *> cases[] = {{QStringLiteral("\u03A9mega"), "\"\u03A9\""},
                                                      {QStringLiteral("ab\tcd"), "control character"},
                                                      {QStringLiteral("ab\u0085cd"), "control character"}};
    for (const auto &[name, told] : cases) {
        // Clearing asked empties what messages() reports, so each case sees only its own message.
        prompts.asked.clear();
        edit->setText(name);
        dialog.prestSaveBtnClick();
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(data.presetLine(7, 1), before);
        ASSERT_EQ(prompts.messages().size(), 1);
        // The message names the refused character, or says a control character was found.
        EXPECT_TRUE(prompts.messages()[0].contains(QString::fromUtf8(told)))
            << prompts.messages()[0].toStdString();
    }
    // é and ½ are accepted where Ω is not.
    edit->setText(QStringLiteral("Caf\u00E9 \u00BD"));
    dialog.prestSaveBtnClick();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

} // namespace
