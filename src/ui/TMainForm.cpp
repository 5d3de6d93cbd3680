/*
 * The main window owns the ServiceCore and the preset actions, forwards button presses to the
 * core, and mirrors the core's signals in its controls. The order of calls matters. FormCreate
 * starts discovery before the window is shown. The first showEvent runs FormShow, which sizes and
 * centres the window and starts probing. FormClose shuts the core down once, from closeEvent or at
 * the latest from the destructor. The feature dialogs are built on the stack, announced by a
 * signal and run modally.
 */
#include "TMainForm.h"
#include "ui_TMainForm.h"

#include "AppLook.h"
#include "AppTitle.h"
#include "TConnectToForm.h"
#include "TFirmwareWindow.h"
#include "TPrsetSaveLoadForm.h"
#include "TfmAbout.h"
#include "firmware/CArrayExport.h"
#include "firmware/FirmwareRun.h"
#include "link/SerialPortList.h"

#include <QCloseEvent>
#include <QScreen>
#include <QShowEvent>

// Initialisation follows declaration order: m_guiPrompts exists before m_prompts may bind to it,
// and the core gets a bound m_prompts and the output folder. The preset actions are built after
// the core they refer to, and destroyed before it.
TMainForm::TMainForm(const q48::ServiceCore::Options &options, q48::UserPrompts *prompts, QWidget *parent)
    : QMainWindow(parent), ui(new Ui::TMainForm), m_guiPrompts(this),
      m_prompts(prompts ? *prompts : m_guiPrompts), m_outputDir(options.outputDir),
      m_core(std::make_unique<q48::ServiceCore>(m_prompts, options)),
      m_presetActions(std::make_unique<q48::CorePresetActions>(*m_core))
{
    ui->setupUi(this);
    // Only the system menu and the close button: the layout is drawn for one size.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::CustomizeWindowHint);
    setWindowIcon(q48::appIcon());
    q48::fitTextSize(ui->libtitle, 15);
    q48::growToFit(ui->Label8);
    // The wide layout stays until FormShow decides the width.
    applyWidth(kStoredWidth);
    // The engineering tab stays hidden until setEngineering or FormShow shows it.
    ui->PageControl1->setTabVisible(ui->PageControl1->indexOf(ui->TabSheet2), false);

    connect(ui->connectButton, &QPushButton::clicked, this, &TMainForm::connectButtonClick);
    connect(ui->refleshBtn, &QPushButton::clicked, this, &TMainForm::refleshBtnClick);
    connect(ui->upateFirmwareBtn, &QPushButton::clicked, this, &TMainForm::upateFirmwareBtnClick);
    connect(ui->saveloadBtn, &QPushButton::clicked, this, &TMainForm::saveloadBtnClick);
    connect(ui->Version1, &QAction::triggered, this, &TMainForm::Version1Click);
    connect(ui->ConnectTo1, &QAction::triggered, this, &TMainForm::ConnectTo1Click);
    connect(ui->DSPbtn1, &QPushButton::clicked, this, &TMainForm::DSPbtn1Click);
    connect(ui->btnClear, &QPushButton::clicked, this, &TMainForm::btnClearClick);
    connect(ui->Button4, &QPushButton::clicked, this, &TMainForm::dspSendClick);
    connect(ui->lineM, &QPlainTextEdit::textChanged, this, [this] { moChange(ui->lineM); });
    connect(ui->recever, &QPlainTextEdit::textChanged, this, [this] { moChange(ui->recever); });
    // A QPlainTextEdit gets its mouse events on its viewport, so the double click is caught there
    // and not on the edit itself.
    ui->lineM->viewport()->installEventFilter(this);

    q48::ServiceCore &core = *m_core;
    connect(&core.connection, &q48::ConnectionManager::ledChanged, this, &TMainForm::setLedActive);
    connect(&core.connection, &q48::ConnectionManager::captionChanged, this, &TMainForm::setConnectCaption);
    connect(&core.discovery, &q48::Discovery::ipLabelChanged, this, &TMainForm::setDeviceText);
    connect(&core.discovery, &q48::Discovery::refreshEnabledChanged, this, &TMainForm::setRefreshEnabled);
    // Queued: the search starts before the window is shown, and the message belongs in front of it.
    connect(
        &core.discovery, &q48::Discovery::searchPortBusy, this,
        [this](int port) {
            m_prompts.message(
                QStringLiteral("UDP port %1 is in use, most likely by another copy of this tool, "
                               "so the search on the LAN is off. Serial ports are still searched; "
                               "use \"Connect to...\" to reach a mixer by its address.")
                    .arg(port));
        },
        Qt::QueuedConnection);
    connect(&core.dsp, &q48::DspReadback::progressChanged, this, &TMainForm::setDspProgress);
}

TMainForm::~TMainForm()
{
    // The link's close events must not reach controls that are already gone.
    FormClose();
    // Breaks every connection from the core and its parts to this window, so signals sent while
    // the members are destroyed reach no deleted control.
    m_core->disconnect(this);
    m_core->connection.disconnect(this);
    m_core->discovery.disconnect(this);
    m_core->dsp.disconnect(this);
    delete ui;
    // Left null after the delete, so no later use can reach the deleted form.
    ui = nullptr;
}

void TMainForm::FormCreate()
{
    m_core->startDiscovery();
}

void TMainForm::FormClose()
{
    if (m_closed)
        return;
    m_closed = true;
    // Guarded by m_closed: closeEvent and the destructor both call this, and the core is shut down
    // only the first time.
    m_core->shutdown();
}

void TMainForm::applyWidth(int width)
{
    // Fixed, so the user cannot resize. The height is 445 plus the menu bar's own height.
    setFixedSize(width, 445 + ui->MainMenu1->sizeHint().height());
}

void TMainForm::setEngineering(bool on)
{
    m_engineering = on;
    ui->PageControl1->setTabVisible(ui->PageControl1->indexOf(ui->TabSheet2), on);
    // Applies at once; FormShow applies m_engineering again when the window first appears.
    ui->Button4->setVisible(on);
}

void TMainForm::setCaption(const QString &caption)
{
    setWindowTitle(caption);
    q48::setApplicationTitle(caption);
}

void TMainForm::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // Only the first show runs FormShow. Showing the window again, for example after it was
    // minimised, neither moves it nor starts probing a second time.
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
}

void TMainForm::FormShow()
{
    ui->PageControl1->setTabVisible(ui->PageControl1->indexOf(ui->TabSheet2), m_engineering);
    // The engineering memo sits right of the narrowed window: an engineer keeps the full width.
    ui->lineM->setVisible(m_engineering);
    applyWidth(m_engineering ? kStoredWidth : kShownWidth);
    // Centred in the screen's available area, without the taskbar. With no screen the window stays
    // where it is.
    if (const QScreen *screen = this->screen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    m_core->startProbingAndLoad();
    // The caption is read only after startProbingAndLoad has run.
    setCaption(m_core->version.caption());
}

void TMainForm::closeEvent(QCloseEvent *event)
{
    // Never refused: the window closes also while connected or in the middle of a transfer.
    emit closing();
    FormClose();
    event->accept();
}

void TMainForm::setLedActive(bool on)
{
    ui->xled->setActive(on);
}

void TMainForm::setRefreshEnabled(bool on)
{
    ui->refleshBtn->setEnabled(on);
}

void TMainForm::setConnectCaption(const QString &caption)
{
    ui->connectButton->setText(caption);
}

void TMainForm::setDeviceText(const QString &text)
{
    ui->ipLabel->setText(text);
    // A long port path does not fit the label; the whole name is one hover away.
    ui->ipLabel->setToolTip(text);
}

int TMainForm::dspSelection() const
{
    return ui->mcuType->itemIndex();
}

void TMainForm::setDspProgress(int position)
{
    // Clamped because QProgressBar ignores a value outside its range.
    ui->ProgressBar6->setValue(qBound(ui->ProgressBar6->minimum(), position, ui->ProgressBar6->maximum()));
}

int TMainForm::dspProgress() const
{
    return ui->ProgressBar6->value();
}

void TMainForm::showExportedFile(const QString &fileName)
{
    ui->edInput->clear();
    if (!fileName.isEmpty())
        ui->edInput->appendPlainText(fileName);
}

void TMainForm::connectButtonClick()
{
    m_core->connection.connectButtonClick();
}

void TMainForm::refleshBtnClick()
{
    m_core->connection.refleshBtnClick();
}

void TMainForm::ConnectTo1Click()
{
    const q48::DiscoveryEndpoints &endpoints = m_core->discovery.endpoints();
    // A port list fixed by the start options takes the place of the machine's ports; without one,
    // the system's ports are listed at this moment.
    TConnectToForm window(endpoints.serialPorts ? *endpoints.serialPorts : q48::listSerialPorts(),
                          endpoints.tcpPort, this);
    // The pointer is valid only until exec() returns, since the dialog lives on this stack.
    emit connectToOpening(&window);
    if (window.exec() == QDialog::Accepted)
        m_core->connection.connectTo(window.linkKind(), window.targetName(), window.tcpPort());
}

void TMainForm::upateFirmwareBtnClick()
{
    q48::ServiceCore &core = *m_core;
    TFirmwareWindow window(core.link.windows(), &core.firmware, this);
    window.setVersionTexts(core.data.mcuVer, core.data.keyVer, core.data.dsp1Ver, core.data.dsp2Ver);
    // run() is not null here, because a programmer is passed to the window.
    window.run()->setRebootDelay(core.version.rebootDelay);
    emit firmwareWindowOpening(&window);
    window.exec();
}

void TMainForm::saveloadBtnClick()
{
    TPrsetSaveLoadForm window(m_core->link.windows(), m_core->data, m_prompts, m_presetActions.get(), this);
    emit presetWindowOpening(&window);
    window.exec();
}

void TMainForm::Version1Click()
{
    TfmAbout about(m_core->version, this);
    about.exec();
}

void TMainForm::moChange(QPlainTextEdit *memo)
{
    // Past 100 lines the whole memo is cleared, not trimmed to the newest lines.
    if (memo->blockCount() > 100)
        memo->clear();
}

void TMainForm::lineMDblClick()
{
    ui->lineM->clear();
}

bool TMainForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui->lineM->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        lineMDblClick();
        // Consumed, so the edit's own double-click handling does not run on the cleared text.
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void TMainForm::DSPbtn1Click()
{
    m_core->dsp.DSPbtn1Click(dspSelection());
}

void TMainForm::btnClearClick() {}

void TMainForm::dspSendClick()
{
    const QString result = q48::dspSendClick(dspSelection(), m_prompts, m_outputDir);
    // A null result shows nothing. "0" empties the field, and any other text is shown as the
    // exported file's name.
    if (result.isNull())
        return;
    showExportedFile(result == QLatin1String("0") ? QString() : result);
}
