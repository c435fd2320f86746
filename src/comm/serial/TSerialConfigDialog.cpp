/*
 * Builds the modal serial settings dialog and installs it as the settings dialog of TVQSComm32.
 * Each combo box is filled in enum order, so a combo's index is the same number as the matching
 * setting's enum value. SetValues copies a TSerialDialogSettings into the controls, and Values
 * reads them back by casting each current index to its enum. The installed callback calls
 * SetValues, runs the dialog, and calls Values only when OK is pressed. Every control gets an
 * object name and is registered under that name with the dialog's component.
 */
#include "comm/serial/TSerialConfigDialog.h"

#include "comm/serial/SerialPortNames.h"

#include <QApplication>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace qel::comm {

namespace {

// Gives a widget its object name and registers it under the same name with owner through a new
// util::TObjectComponent. It then hands the widget back, so creating and naming a control fit in
// one assignment.
template <class W> W *Named(util::TComponent *owner, W *widget, const char *name)
{
    widget->setObjectName(QString::fromLatin1(name));
    new util::TObjectComponent(owner, widget, name);
    return widget;
}

} // namespace

TSerialConfigDialog::TSerialConfigDialog(std::vector<std::string> ports, util::TComponent *owner, QWidget *parent)
    : QDialog(parent), util::TComponent(owner, "frmSerialConfig")
{
    setObjectName(QStringLiteral("frmSerialConfig"));
    setWindowTitle(QStringLiteral("Communication Settings"));
    setModal(true);
    cmbPort = Named(this, new QComboBox(this), "cmbPort");
    // Editable so that a device path missing from the list can be typed in; Values takes whatever
    // text is shown.
    cmbPort->setEditable(true);
    for (const std::string &port : ports)
        cmbPort->addItem(QString::fromStdString(port));
    cmbBaudRate = Named(this, new QComboBox(this), "cmbBaudRate");
    // Items are added from enum value 0 up to the last one, so item i stands for enum value i;
    // SetValues and Values cast between index and enum on that basis.
    for (int i = 0; i <= static_cast<int>(TBaudRate::_1000000); ++i)
        cmbBaudRate->addItem(QString::number(BaudRateValue(static_cast<TBaudRate>(i))));
    cmbDataBits = Named(this, new QComboBox(this), "cmbDataBits");
    for (int i = 0; i <= static_cast<int>(TDataBits::_8); ++i)
        cmbDataBits->addItem(QString::number(DataBitsValue(static_cast<TDataBits>(i))));
    cmbParity = Named(this, new QComboBox(this), "cmbParity");
    for (int i = 0; i <= static_cast<int>(TParity::Space); ++i)
        cmbParity->addItem(QString::fromLatin1(ParityText(static_cast<TParity>(i))));
    cmbStopBits = Named(this, new QComboBox(this), "cmbStopBits");
    for (int i = 0; i <= static_cast<int>(TStopBits::_2); ++i)
        cmbStopBits->addItem(QString::fromLatin1(StopBitsText(static_cast<TStopBits>(i))));
    cmbFlow = Named(this, new QComboBox(this), "cmbFlow");
    // Values casts the chosen index straight to TSerialFlow, so these three entries stand for its
    // values 0, 1 and 2, in this order.
    cmbFlow->addItems({QStringLiteral("None"), QStringLiteral("Hardware"), QStringLiteral("Xon / Xoff")});
    btnOk = Named(this, new QPushButton(QStringLiteral("OK"), this), "btnOk");
    btnOk->setDefault(true);
    btnCancel = Named(this, new QPushButton(QStringLiteral("Cancel"), this), "btnCancel");
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Port:"), cmbPort);
    form->addRow(QStringLiteral("Bits per second:"), cmbBaudRate);
    form->addRow(QStringLiteral("Data bits:"), cmbDataBits);
    form->addRow(QStringLiteral("Parity:"), cmbParity);
    form->addRow(QStringLiteral("Stop bits:"), cmbStopBits);
    form->addRow(QStringLiteral("Flow control:"), cmbFlow);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);
}

void TSerialConfigDialog::SetValues(const TSerialDialogSettings &values)
{
    const QString port = QString::fromStdString(values.Port);
    // A port that is not in the list, such as a path typed in earlier or a device no longer found,
    // is inserted first so that setCurrentText can show it; findText matches the exact text.
    if (cmbPort->findText(port) < 0)
        cmbPort->insertItem(0, port);
    cmbPort->setCurrentText(port);
    cmbBaudRate->setCurrentIndex(static_cast<int>(values.BaudRate));
    cmbDataBits->setCurrentIndex(static_cast<int>(values.DataBits));
    cmbParity->setCurrentIndex(static_cast<int>(values.Parity));
    cmbStopBits->setCurrentIndex(static_cast<int>(values.StopBits));
    cmbFlow->setCurrentIndex(static_cast<int>(values.Flow));
}

TSerialDialogSettings TSerialConfigDialog::Values() const
{
    TSerialDialogSettings values;
    // Trimmed, so spaces around a typed path do not become part of the device name.
    values.Port = cmbPort->currentText().trimmed().toStdString();
    values.BaudRate = static_cast<TBaudRate>(cmbBaudRate->currentIndex());
    values.DataBits = static_cast<TDataBits>(cmbDataBits->currentIndex());
    values.Parity = static_cast<TParity>(cmbParity->currentIndex());
    values.StopBits = static_cast<TStopBits>(cmbStopBits->currentIndex());
    values.Flow = static_cast<TSerialFlow>(cmbFlow->currentIndex());
    return values;
}

void InstallSerialConfigDialog()
{
    TVQSComm32::SetConfigDialog([](TVQSComm32 &comm) {
        // A new dialog on every call, with the port list read afresh and the active window as its
        // parent.
        TSerialConfigDialog dialog(ListSerialPorts(), nullptr, QApplication::activeWindow());
        dialog.SetValues(comm.DialogSettings());
        // Cancelling leaves everything as it was, and counts as success.
        if (dialog.exec() == QDialog::Accepted)
            comm.ApplyDialogSettings(dialog.Values());
        return true;
    });
}

} // namespace qel::comm
