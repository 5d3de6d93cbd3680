#pragma once

#include <QDialog>
#include <QStringList>

namespace Ui {
class TConnectToForm;
}

// "Connect to...": one mixer named by hand, for networks the search broadcast does not reach
// and for choosing among several mixers. Either an IPv4 address with an optional port or one
// of the machine's serial ports.
class TConnectToForm : public QDialog {
    Q_OBJECT

public:
    TConnectToForm(const QStringList &serialPorts, int defaultTcpPort, QWidget *parent = nullptr);
    ~TConnectToForm() override;

    // Valid once the dialog was accepted.
    int linkKind() const { return m_kind; }
    QString targetName() const { return m_name; }
    int tcpPort() const { return m_port; }

    void accept() override;

private:
    void clearError();

    Ui::TConnectToForm *ui;
    int m_defaultTcpPort;
    int m_kind = 1;
    QString m_name;
    int m_port = 0;
};
