/*
 * Asks for a preset's name and writes it into the preset data only after both checks pass. Cancel
 * and failed checks leave the data untouched.
 */
#include "TFPresetNameSave.h"
#include "ui_TFPresetNameSave.h"

#include "AppLook.h"
#include "UserPrompts.h"
#include "presets/TData.h"

TFPresetNameSave::TFPresetNameSave(q48::TData &data, q48::UserPrompts &prompts, QWidget *parent)
    : QDialog(parent), ui(new Ui::TFPresetNameSave), m_data(data), m_prompts(prompts)
{
    ui->setupUi(this);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setWindowIcon(q48::appIcon());
    q48::growToFit(ui->RzLabel2);
    connect(ui->prestSaveBtn, &QPushButton::clicked, this, &TFPresetNameSave::prestSaveBtnClick);
    connect(ui->CSwitchButton2, &QPushButton::clicked, this, &TFPresetNameSave::CSwitchButton2Click);
}

TFPresetNameSave::~TFPresetNameSave()
{
    delete ui;
}

QString TFPresetNameSave::enteredName() const
{
    // Trimmed, so spaces around the name neither count towards the minimum length nor get stored.
    return ui->edPstname->text().trimmed();
}

void TFPresetNameSave::prestSaveBtnClick()
{
    const QString name = enteredName();
    // Under two characters is refused, so "A" and an empty field are both rejected.
    if (name.size() < 2) {
        m_prompts.message(QStringLiteral("cannot empty......"));
        return;
    }
    if (const QString problem = q48::presetNameError(name); !problem.isEmpty()) {
        m_prompts.message(problem);
        return;
    }
    // The name goes to the kind and slot held in presetKind and presetSlot, before accept() closes
    // the dialog.
    m_data.setPresetName(presetKind, presetSlot, name);
    accept();
}

void TFPresetNameSave::CSwitchButton2Click()
{
    reject();
}
