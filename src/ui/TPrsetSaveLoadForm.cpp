/*
 * A dialog that lists the slot names of one preset kind, sends save, delete, load and recall
 * commands and starts memory export or import through PresetActions, then follows the replies
 * through link notifications. The preset-type radio picks a mode, and each mode maps to a kind.
 * That kind drives the channel combo and, in device mode, the name list read from TData. A click
 * on a line sets m_selectedSlot, which withSelectedSlot reads for every slot command. Device
 * commands pass through afterDelay, a single-shot timer holding one pending closure with the
 * choice controls disabled until it fires. handleLinkNotify updates status, busy indicator and
 * gauge, while m_transfer and m_transferPacket let linkLost say what was cut off.
 */
#include "TPrsetSaveLoadForm.h"
#include "ui_TPrsetSaveLoadForm.h"

#include "AppLook.h"
#include "PresetActions.h"
#include "TFPresetNameSave.h"
#include "link/DebugLog.h"
#include "presets/PresetKinds.h"
#include "presets/TData.h"

#include <QShowEvent>

namespace {
// Indexed by mode 0 to 3; showModeStatus checks the range before indexing, and the leading space
// separates each label from "Choose Mode Type:".
const char *const modeLabels[4] = {" Scene", " DSP Channel", " DFX", " GEQ"};
} // namespace

TPrsetSaveLoadForm::TPrsetSaveLoadForm(q48::WindowRegistry &registry, q48::TData &data,
                                       q48::UserPrompts &prompts, q48::PresetActions *actions,
                                       QWidget *parent)
    : QDialog(parent), ui(new Ui::TPrsetSaveLoadForm), m_data(data), m_prompts(prompts), m_actions(actions)
{
    // setupUi creates every ui-> widget, so it must run before any of the lines below touch them.
    ui->setupUi(this);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setWindowIcon(q48::appIcon());
    q48::growToFit(ui->RzLabel1);
    q48::growToFit(ui->Label1);
    q48::growToFit(ui->Label2);

    // A QPalette is a value, so the green Highlight only takes effect once the copy is set back on
    // the gauge.
    QPalette gauge = ui->pbar->palette();
    gauge.setColor(QPalette::Highlight, QColor(0, 200, 0));
    ui->pbar->setPalette(gauge);

    connect(ui->presetTypeRadio, &q48::RadioGroup::itemClicked, this,
            &TPrsetSaveLoadForm::presetTypeRadioClick);
    connect(ui->devTypeRadio, &q48::RadioGroup::itemClicked, this, &TPrsetSaveLoadForm::devTypeRadioClick);
    connect(ui->preList, &QListWidget::itemClicked, this, &TPrsetSaveLoadForm::preListClick);
    // Only a click chooses a line: the list taking focus makes a row current, and a current row
    // that nobody chose must never become the target of Delete or Save.
    connect(ui->preList, &QListWidget::itemDoubleClicked, this, &TPrsetSaveLoadForm::preListDblClick);
    connect(ui->saveBtn, &QPushButton::clicked, this, &TPrsetSaveLoadForm::saveBtnClick);
    connect(ui->deleteBtn, &QPushButton::clicked, this, &TPrsetSaveLoadForm::deleteBtnClick);
    connect(ui->loadBtn, &QPushButton::clicked, this, &TPrsetSaveLoadForm::loadBtnClick);
    connect(ui->recallBtn, &QPushButton::clicked, this, &TPrsetSaveLoadForm::recallBtnClick);
    connect(ui->memImptBtn, &QPushButton::clicked, this, &TPrsetSaveLoadForm::memImptBtnClick);
    connect(ui->memExptBtn, &QPushButton::clicked, this, &TPrsetSaveLoadForm::memExptBtnClick);

    // Single-shot: each afterDelay start yields exactly one timeout, which runs at most one
    // pending command.
    m_delay.setSingleShot(true);
    // The lambda re-enables the two groups afterDelay disabled. The command is moved into a local
    // and m_delayed is then set to null, because a moved-from std::function has no guaranteed
    // state. Running the local copy also means a linkLost during the call, which clears m_delayed,
    // cannot destroy the closure that is executing.
    connect(&m_delay, &QTimer::timeout, this, [this] {
        ui->chooseGp->setEnabled(true);
        ui->choosetypeP->setEnabled(true);
        const auto command = std::move(m_delayed);
        m_delayed = nullptr;
        if (command)
            command();
    });

    // The widgets are set up before the registration is made, so no link event reaches a
    // half-built form.
    FormCreate();
    m_registration.emplace(registry, q48::kPresetWindowClass, this);
}

TPrsetSaveLoadForm::~TPrsetSaveLoadForm()
{
    // Events that arrive from now on are lost, as for a closed window.
    m_registration.reset();
    // ui is a raw owned pointer; it is deleted only after the registration is gone, so no
    // notification can touch freed widgets.
    delete ui;
}

void TPrsetSaveLoadForm::FormCreate()
{
    // The status line is only written through setStatus, never by the user.
    ui->stsEd->setReadOnly(true);
    // Mode 0 is Scene, so a new window reads "Choose Mode Type: Scene".
    showModeStatus(0);
    showBusy(false);
}

void TPrsetSaveLoadForm::showEvent(QShowEvent *event)
{
    // Spontaneous show events come from the window system, for example when the window is
    // restored. Only a show the program asks for rebuilds the lists and clears the selection.
    if (!event->spontaneous())
        FormShow();
    QDialog::showEvent(event);
}

void TPrsetSaveLoadForm::FormShow()
{
    refreshPresetList();
    enableControls(true);
    showBusy(false);
}

bool TPrsetSaveLoadForm::linkUp() const
{
    // A null actions pointer counts as a link that is down.
    return m_actions && m_actions->isConnected();
}

int TPrsetSaveLoadForm::channelIndex() const
{
    // An empty channel list (Scene opened first) counts as the first channel.
    return qMax(0, ui->chBx->currentIndex());
}

int TPrsetSaveLoadForm::currentMode() const
{
    // itemIndex is -1 when no radio item is checked; it is clamped to the first item before being
    // mapped to a mode.
    return q48::modeIndexOfItem(qMax(0, ui->presetTypeRadio->itemIndex()));
}

int TPrsetSaveLoadForm::currentKind() const
{
    // The mode from currentMode is used directly as the index into modeToKind.
    return q48::modeToKind[currentMode()];
}

bool TPrsetSaveLoadForm::isDeviceMode() const
{
    // Item 0 is the device; any other index, including -1 for none, counts as Local Computer mode.
    return ui->devTypeRadio->itemIndex() == 0;
}

void TPrsetSaveLoadForm::setStatus(const QString &text)
{
    ui->stsEd->setText(text);
    // Moving the cursor to 0 shows a long status from its start rather than its end.
    ui->stsEd->setCursorPosition(0);
}

void TPrsetSaveLoadForm::refreshPresetList()
{
    const int kind = currentKind();
    fillChannelList(kind);
    if (isDeviceMode())
        fillPresetList(kind);
    // Any rebuilt list starts without a chosen slot, so a row picked under another kind can never
    // be saved or deleted under this one.
    m_selectedSlot = -1;
    ui->preList->setCurrentRow(-1);
    ui->preList->clearSelection();
}

void TPrsetSaveLoadForm::fillPresetList(int kind)
{
    if (!q48::isPresetKind(kind))
        return;
    // The blocker keeps the list from emitting signals while it is cleared and refilled, and it
    // unblocks when it goes out of scope.
    const QSignalBlocker quiet(ui->preList);
    ui->preList->clear();
    const int count = q48::slotCount(kind);
    for (int i = 0; i < count; ++i) {
        // A device name ends at its first zero byte, as the list always showed it.
        QString line = m_data.presetLine(i, kind);
        // A line such as "Vocal", a zero byte, then "xx" is cut to "Vocal"; a line without a zero
        // byte is kept whole.
        const qsizetype zero = line.indexOf(QChar(0));
        if (zero >= 0)
            line.truncate(zero);
        ui->preList->addItem(line);
    }
}

void TPrsetSaveLoadForm::fillChannelList(int kind)
{
    q48::debugLogNumber(QStringLiteral("smode click index is : "), kind, q48::lcPresets());
    // Only DSP Channel and GEQ presets go to a channel, so the combo panel is shown for just those
    // two kinds.
    ui->chboxPanel->setVisible(kind == q48::kKindDspChannel || kind == q48::kKindGeq);
    // For Scene the combo keeps its previous items, which channelIndex then tolerates.
    if (kind == q48::kKindScene || !q48::isPresetKind(kind))
        return;
    ui->chBx->clear();
    ui->chBx->addItems(q48::channelRun(kind));
    // Each change of kind starts again at the first channel.
    ui->chBx->setCurrentIndex(0);
}

void TPrsetSaveLoadForm::showModeStatus(int mode)
{
    if (mode < 0 || mode > 3)
        return;
    q48::debugLogNumber(QStringLiteral("choose diff value is  "), mode, q48::lcPresets());
    setStatus(QStringLiteral("Choose Mode Type:") + QLatin1String(modeLabels[mode]));
}

void TPrsetSaveLoadForm::showBusy(bool on)
{
    if (on) {
        // While the link is down, a request to show busy leaves the indicator as it is.
        if (!linkUp())
            return;
        ui->cirBar->setEnabled(true);
        ui->cirBar->setPosition(0);
        ui->cirBar->show();
    } else {
        ui->cirBar->setEnabled(false);
        ui->cirBar->setPosition(0);
        ui->cirBar->hide();
    }
}

void TPrsetSaveLoadForm::enableControls(bool on)
{
    // enableControls(true) re-enables both memory buttons, undoing the one selectMemoryButton
    // turned off.
    ui->chooseGp->setEnabled(on);
    ui->choosetypeP->setEnabled(on);
    ui->memImptBtn->setEnabled(on);
    ui->memExptBtn->setEnabled(on);
}

void TPrsetSaveLoadForm::selectMemoryButton(int which)
{
    // 1 leaves only memExptBtn enabled and selected, and 0 leaves only memImptBtn; any other value
    // changes nothing.
    if (which == 1) {
        ui->memExptBtn->setEnabled(true);
        ui->memImptBtn->setSelected(false);
        ui->memImptBtn->setEnabled(false);
        ui->memExptBtn->setSelected(true);
    } else if (which == 0) {
        ui->memImptBtn->setSelected(true);
        ui->memImptBtn->setEnabled(true);
        ui->memExptBtn->setEnabled(false);
        ui->memExptBtn->setSelected(false);
    }
}

void TPrsetSaveLoadForm::setProgressMaximum(int maximum)
{
    // A new maximum always starts the gauge at 0.
    ui->pbar->setMaximum(maximum);
    ui->pbar->setValue(0);
}

void TPrsetSaveLoadForm::setProgressPosition(int position)
{
    // Positions outside the range are clamped: with a maximum of 30, a reported 31 shows as 30 and
    // -1 shows as the minimum.
    ui->pbar->setValue(qBound(ui->pbar->minimum(), position, ui->pbar->maximum()));
}

void TPrsetSaveLoadForm::presetTypeRadioClick()
{
    showModeStatus(currentMode());
    refreshPresetList();
}

void TPrsetSaveLoadForm::devTypeRadioClick()
{
    // Delete, Save and Recall act only on the device and are hidden in Local Computer mode; Load
    // stays because it serves both modes.
    refreshPresetList();
    const bool device = isDeviceMode();
    ui->deleteBtn->setVisible(device);
    ui->saveBtn->setVisible(device);
    ui->recallBtn->setVisible(device);
}

void TPrsetSaveLoadForm::preListClick()
{
    const QListWidgetItem *item = ui->preList->currentItem();
    // A click that leaves the current item unselected, as a Ctrl-click on a selected line does,
    // sets no slot (-1).
    m_selectedSlot = item && item->isSelected() ? ui->preList->currentRow() : -1;
}

void TPrsetSaveLoadForm::preListDblClick()
{
    // A double-click takes the Save path with whatever slot the click handler last stored.
    saveBtnClick();
}

void TPrsetSaveLoadForm::afterDelay(std::function<void()> command)
{
    // While a command is pending, a new one is dropped, not queued.
    if (m_delay.isActive())
        return;
    // A delay of zero or less runs the command at once and leaves the controls enabled.
    if (m_actionDelayMs <= 0) {
        command();
        return;
    }
    // The controls that could start another command, or change the kind the pending one uses,
    // are off until it has run.
    ui->chooseGp->setEnabled(false);
    ui->choosetypeP->setEnabled(false);
    m_delayed = std::move(command);
    m_delay.start(m_actionDelayMs);
}

void TPrsetSaveLoadForm::withSelectedSlot(const std::function<void(int slot)> &command)
{
    // The slot is read now, so the closure keeps the clicked row even if the list changes before
    // the timer fires.
    const int slot = m_selectedSlot;
    // The selection check comes before the mode check, so even in Local Computer mode a missing
    // selection is reported.
    if (slot < 0) {
        setStatus(kNoSelection);
        return;
    }
    if (!isDeviceMode())
        return;
    // command is a reference, so it is copied into the closure; the original may be gone when the
    // timer fires.
    afterDelay([command, slot] { command(slot); });
}

void TPrsetSaveLoadForm::saveBtnClick()
{
    // The kind is fixed at click time; the controls that could change it stay off until the
    // command runs.
    const int kind = currentKind();
    withSelectedSlot([this, kind](int slot) {
        q48::debugLogNumber(QStringLiteral("save.... itemindex is : "), slot, q48::lcPresets());
        TFPresetNameSave dialog(m_data, m_prompts, this);
        dialog.presetKind = kind;
        dialog.presetSlot = slot;
        if (dialog.exec() == QDialog::Accepted) {
            // The name is sent only when the dialog is accepted, and the channel is read when the
            // dialog closes.
            if (m_actions)
                m_actions->sendPresetName(kind, slot, channelIndex());
            showBusy(true);
        }
    });
}

void TPrsetSaveLoadForm::deleteBtnClick()
{
    const int kind = currentKind();
    withSelectedSlot([this, kind](int slot) {
        if (m_actions)
            m_actions->sendDeletePreset(kind, slot);
        showBusy(true);
    });
}

void TPrsetSaveLoadForm::loadBtnClick()
{
    const int kind = currentKind();
    if (isDeviceMode()) {
        // Told at once: a wait before "nothing selected" would only keep the user waiting.
        withSelectedSlot([this, kind](int slot) {
            if (m_actions)
                m_actions->requestPreset(kind, slot);
            showBusy(true);
        });
        return;
    }
    afterDelay([this, kind] {
        // In Local Computer mode a file is read for the current kind. Only when reading succeeds
        // is it sent to the chosen channel and the busy indicator shown.
        if (m_actions && m_actions->readPresetFile(kind)) {
            m_actions->sendPresetData(kind, channelIndex());
            showBusy(true);
        }
    });
}

void TPrsetSaveLoadForm::recallBtnClick()
{
    // The LN_PRESET_LISTS_READ reply refreshes the list and hides the indicator shown here.
    afterDelay([this] {
        showBusy(true);
        if (m_actions)
            m_actions->requestPresetList(0);
    });
}

void TPrsetSaveLoadForm::memImptBtnClick()
{
    // 30 is the packet count that the LN_EXPORT_PACKET and LN_IMPORT_PACKET handlers treat as the
    // end.
    setProgressMaximum(30);
    selectMemoryButton(1);
    // Only a transfer that really started gets its gauge and status; a declined prompt or a
    // cancelled file dialog leaves the window as it was.
    if (m_actions && m_actions->memoryExport()) {
        m_transfer = 1;
        m_transferPacket = 0;
        ui->pbar->show();
        setStatus(QStringLiteral("Begin to export all memory to files now,please wait~~!"));
    }
}

void TPrsetSaveLoadForm::memExptBtnClick()
{
    setProgressMaximum(30);
    selectMemoryButton(0);
    // Only a transfer that really started gets its gauge and status; a declined prompt or a
    // cancelled file dialog leaves the window as it was.
    if (m_actions && m_actions->memoryImport()) {
        m_transfer = 2;
        m_transferPacket = 0;
        ui->pbar->show();
        setStatus(QStringLiteral("Begin to import memory file to device now,please wait~~!"));
    }
}

// Only WM_LINK_NOTIFY is acted on, and every message returns 0.
long TPrsetSaveLoadForm::handleNotify(int message, qintptr wParam, qintptr lParam)
{
    if (message == q48::WM_LINK_NOTIFY)
        handleLinkNotify(wParam, lParam);
    return 0;
}

void TPrsetSaveLoadForm::handleLinkNotify(qintptr wParam, qintptr lParam)
{
    // wParam means something different for each event: a packet number, a transfer state or a
    // preset kind.
    const int value = static_cast<int>(wParam);
    switch (lParam) {
    case q48::LN_PRESET_LISTS_READ:
        refreshPresetList();
        showBusy(false);
        setStatus(QStringLiteral("Update Presets sucessfully ..~!"));
        break;
    case q48::LN_EXPORT_PACKET:
        setProgressPosition(value);
        m_transferPacket = value;
        if (value == 30) {
            m_transfer = 0;
            setStatus(QStringLiteral("Memory export from device over .....~!"));
            ui->pbar->hide();
        }
        break;
    case q48::LN_TRANSFER_STATE:
        // A state of 1 ends any transfer and enables the controls; any other state disables them.
        // The gauge is hidden in both cases.
        if (value == 1)
            m_transfer = 0;
        enableControls(value == 1);
        ui->pbar->hide();
        break;
    case q48::LN_PRESET_WRITTEN:
        if (q48::isPresetKind(value)) {
            setStatus(QStringLiteral("Load %1 from local finished ~!").arg(q48::kindLabel(value)));
            showBusy(false);
        }
        break;
    case q48::LN_PRESET_READ:
        showBusy(false);
        break;
    case q48::LN_PRESET_FILE_REJECTED:
        setStatus(QStringLiteral("The preset mismatch current mode type or file is invalided"));
        showBusy(false);
        break;
    case q48::LN_IMPORT_PACKET:
        setProgressPosition(value);
        m_transferPacket = value;
        // After the last packet the window requests the name lists again. The busy indicator stays
        // up until LN_PRESET_LISTS_READ hides it.
        if (value == 30) {
            m_transfer = 0;
            ui->pbar->hide();
            setStatus(QStringLiteral(
                "Memory export over ,begin to synchronize presetList from device,waiting.....~!"));
            showBusy(true);
            if (m_actions)
                m_actions->requestPresetList(0);
        }
        break;
    default:
        break;
    }
}

void TPrsetSaveLoadForm::linkLost()
{
    // Read before showBusy(false) below hides the indicator; a visible indicator means a device
    // command was still waiting.
    const bool busy = ui->cirBar->isVisible();
    // The packet shown is one past the last one reached: after packet 2 the message names packet 3
    // of 30.
    if (m_transfer == 1)
        setStatus(QStringLiteral("Link lost during the memory export at packet %1 of 30; nothing was saved. "
                                 "Connect again and export again.")
                      .arg(m_transferPacket + 1));
    else if (m_transfer == 2)
        setStatus(QStringLiteral("Link lost during the memory import at packet %1 of 30; the mixer's memory "
                                 "is incomplete. Connect again and import again.")
                      .arg(m_transferPacket + 1));
    else if (busy)
        setStatus(
            QStringLiteral("Link lost before the mixer answered. Connect again and repeat the command."));
    m_transfer = 0;
    // The pending command is dropped. Its disabled choice controls come back through
    // enableControls(true) below.
    m_delay.stop();
    m_delayed = nullptr;
    ui->pbar->hide();
    showBusy(false);
    enableControls(true);
}
