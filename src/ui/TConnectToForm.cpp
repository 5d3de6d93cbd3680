/*
 * Checks the dialog's choice when OK is pressed and keeps the dialog open with an error line until
 * the choice is usable. Only after a successful accept() do the kind, name and port hold the
 * chosen target.
 */
#include "TConnectToForm.h"
#include "ui_TConnectToForm.h"

#include "connection/Discovery.h"
#include "connection/Endpoints.h"

// The combo lists exactly the given ports. The error line stays hidden until a failed accept().
TConnectToForm::TConnectToForm(const QStringList &serialPorts, int defaultTcpPort, QWidget *parent)
    : QDialog(parent), ui(new Ui::TConnectToForm), m_defaultTcpPort(defaultTcpPort)
{
    ui->setupUi(this);
    ui->portCombo->addItems(serialPorts);
    ui->errorLabel->hide();
    connect(ui->buttonBox, &QDialogButtonBox::accepted, this, &TConnectToForm::accept);
    connect(ui->buttonBox, &QDialogButtonBox::rejected, this, &TConnectToForm::reject);
    // toggled fires on both check and uncheck, so switching between address and serial hides an
    // old error either way.
    connect(ui->addressRadio, &QRadioButton::toggled, this, &TConnectToForm::clearError);
    // Typing into a field chooses it.
    connect(ui->addressEdit, &QLineEdit::textEdited, ui->addressRadio,
            [this] { ui->addressRadio->setChecked(true); });
    // activated fires only when the user picks an entry, not when the list is filled.
    connect(ui->portCombo, &QComboBox::activated, ui->serialRadio,
            [this] { ui->serialRadio->setChecked(true); });
}

TConnectToForm::~TConnectToForm()
{
    delete ui;
}

void TConnectToForm::clearError()
{
    ui->errorLabel->hide();
}

void TConnectToForm::accept()
{
    QString problem;
    if (ui->addressRadio->isChecked()) {
        QString address;
        int port = 0;
        // A missing port in the text takes m_defaultTcpPort; on failure the parser's message
        // becomes the error shown.
        if (q48::parseIpv4WithPort(ui->addressEdit->text(), m_defaultTcpPort, &address, &port, &problem)) {
            m_kind = q48::Discovery::kTcp;
            m_name = address;
            m_port = port;
        }
    } else {
        const QString port = ui->portCombo->currentText().trimmed();
        // Empty also when the machine has no serial ports at all, since the combo then has no
        // current text.
        if (port.isEmpty()) {
            problem = QStringLiteral("Choose a serial port.");
        } else {
            m_kind = q48::Discovery::kSerial;
            m_name = port;
            // A serial target still carries the default TCP port, so tcpPort() is never left at
            // zero after an accepted choice.
            m_port = m_defaultTcpPort;
        }
    }
    if (!problem.isEmpty()) {
        // The dialog stays open with what was typed, so it can be corrected.
        ui->errorLabel->setText(problem);
        ui->errorLabel->show();
        return;
    }
    QDialog::accept();
}
