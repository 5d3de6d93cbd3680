#pragma once

#include "link/WindowRegistry.h"

#include <QDialog>
#include <QTimer>

#include <functional>
#include <optional>

namespace Ui {
class TPrsetSaveLoadForm;
}

namespace q48 {
class PresetActions;
class TData;
class UserPrompts;
} // namespace q48

// The preset manager: the slot names of one preset kind, save/delete/load/recall of presets,
// and the start of a memory export or import. Hears the link events while it is open.
class TPrsetSaveLoadForm : public QDialog, public q48::NotifyTarget {
    Q_OBJECT

public:
    static inline const QString kNoSelection = QStringLiteral("No item selected or selected item is empty");

    // `actions` may be null: then nothing is sent and the link counts as down.
    TPrsetSaveLoadForm(q48::WindowRegistry &registry, q48::TData &data, q48::UserPrompts &prompts,
                       q48::PresetActions *actions, QWidget *parent = nullptr);
    ~TPrsetSaveLoadForm() override;

    // The pause before each device command; one second on the real device. The pause is a
    // timer: the window keeps painting and moving, its command controls are disabled meanwhile
    // (so no click is kept and acted on later), and closing the window cancels the command.
    void setActionDelay(int milliseconds) { m_actionDelayMs = milliseconds; }
    bool isDelaying() const { return m_delay.isActive(); }

    int selectedSlot() const { return m_selectedSlot; }
    int currentMode() const;
    int currentKind() const;
    bool isDeviceMode() const;
    // Runs `command` with the slot the user clicked, after the one-second wait. Without a
    // clicked line the status says so and nothing waits; in Local Computer mode nothing happens.
    void withSelectedSlot(const std::function<void(int slot)> &command);
    // The link went down: a memory transfer or device command under way will not finish, so
    // the window comes back (gauge hidden, controls enabled) and says what was lost.
    void linkLost();

    void refreshPresetList();
    void fillPresetList(int kind);
    void fillChannelList(int kind);
    void showModeStatus(int mode);
    void showBusy(bool on);
    void enableControls(bool on);
    void selectMemoryButton(int which);
    void setProgressMaximum(int maximum);
    void setProgressPosition(int position);
    void setStatus(const QString &text);

    long handleNotify(int message, qintptr wParam, qintptr lParam) override;
    void handleLinkNotify(qintptr wParam, qintptr lParam);

    void FormShow();

public slots:
    void presetTypeRadioClick();
    void devTypeRadioClick();
    void preListClick();
    void preListDblClick();
    void saveBtnClick();
    void deleteBtnClick();
    void loadBtnClick();
    void recallBtnClick();
    void memImptBtnClick();
    void memExptBtnClick();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void FormCreate();
    bool linkUp() const;
    int channelIndex() const;
    void afterDelay(std::function<void()> command);

    Ui::TPrsetSaveLoadForm *ui;
    q48::TData &m_data;
    q48::UserPrompts &m_prompts;
    q48::PresetActions *m_actions;
    int m_selectedSlot = -1;
    int m_actionDelayMs = 1000;
    QTimer m_delay;
    std::function<void()> m_delayed;
    // The memory transfer under way (0 none, 1 export to a file, 2 import to the mixer) and the
    // last packet it reached.
    int m_transfer = 0;
    int m_transferPacket = 0;
    std::optional<q48::WindowRegistration> m_registration;
};
