// The serial port's settings dialog: port (the serial devices of this computer, or any path
// typed in), baud rate, data bits, parity, stop bits and flow control, OK and Cancel.
//
//     qel::comm::InstallSerialConfigDialog();   // once, in a program that links the widgets
//     com->ShowConfigDialog();                  // OK applies the settings; Cancel changes nothing
//
// The dialog is a component named "frmSerialConfig" that owns its controls by name.
#pragma once

#include "comm/serial/TVQSComm32.h"
#include "util/Component.h"

#include <QDialog>
#include <string>
#include <vector>

class QComboBox;
class QPushButton;

namespace qel::comm {

class TSerialConfigDialog : public QDialog, public util::TComponent
{
    Q_OBJECT

public:
    // ports: the devices to list (ListSerialPorts() by default).
    explicit TSerialConfigDialog(std::vector<std::string> ports, util::TComponent *owner = nullptr,
                                 QWidget *parent = nullptr);

    [[nodiscard]] QObject *Object() const override { return const_cast<TSerialConfigDialog *>(this); }

    void SetValues(const TSerialDialogSettings &values);
    [[nodiscard]] TSerialDialogSettings Values() const;

    QComboBox *cmbPort = nullptr;
    QComboBox *cmbBaudRate = nullptr;
    QComboBox *cmbDataBits = nullptr;
    QComboBox *cmbParity = nullptr;
    QComboBox *cmbStopBits = nullptr;
    QComboBox *cmbFlow = nullptr;
    QPushButton *btnOk = nullptr;
    QPushButton *btnCancel = nullptr;
};

// Makes TVQSComm32::ShowConfigDialog show this dialog (modal, over the active window).
void InstallSerialConfigDialog();

} // namespace qel::comm
