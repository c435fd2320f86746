/*
 * Builds a modal Qt dialog that edits a TCP host and port, and installs it as the settings dialog
 * of the TCP transport. Each widget gets a Qt object name and is also registered under the dialog
 * as a named component. InstallTcpConfigDialog hands VQelTcp a callback that fills the dialog from
 * the current values, runs it, and writes the edited values back only when OK is pressed.
 */
#include "comm/tcp/TTcpConfigDialog.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace qel::comm {

namespace {

QString Text(const std::string &text)
{
    return QString::fromStdString(text);
}

// Sets the Qt object name and creates a TObjectComponent under owner with the same name, so the
// widget can be found by name in both trees; returns the widget so a member can be assigned in one
// line.
template <class W> W *Named(util::TComponent *owner, W *widget, const char *name)
{
    widget->setObjectName(QString::fromLatin1(name));
    new util::TObjectComponent(owner, widget, name);
    return widget;
}

} // namespace

TTcpConfigDialogTexts TcpConfigDialogTexts(int languageId)
{
    // Only the low 16 bits of the id are compared, so ids that differ only above them get the same
    // texts; every other id falls through to the English texts.
    if ((languageId & 0xFFFF) == 0x0405)
        return {"Zadejte TCP adresu", "Server:", "IP adresa nebo jméno počítače", "TCP port:", "OK", "Cancel"};
    return {"Communication Settings", "Host name:", "IP address or computer name", "TCP port:", "OK", "Cancel"};
}

TTcpConfigDialog::TTcpConfigDialog(const TTcpConfigDialogTexts &texts, util::TComponent *owner, QWidget *parent)
    : QDialog(parent), util::TComponent(owner, "frmTcpConfig")
{
    setObjectName(QStringLiteral("frmTcpConfig"));
    setWindowTitle(Text(texts.Caption));
    setModal(true);
    lblHost = Named(this, new QLabel(Text(texts.HostLabel), this), "lblHost");
    edtHost = Named(this, new QLineEdit(this), "edtHost");
    lblHost->setToolTip(Text(texts.HostHint));
    lblHost->setBuddy(edtHost);
    lblPort = Named(this, new QLabel(Text(texts.PortLabel), this), "lblPort");
    edtPort = Named(this, new QLineEdit(this), "edtPort");
    lblPort->setBuddy(edtPort);
    btnOk = Named(this, new QPushButton(Text(texts.Ok), this), "btnOk");
    // As the default button, OK is pressed by Enter in either edit field.
    btnOk->setDefault(true);
    btnCancel = Named(this, new QPushButton(Text(texts.Cancel), this), "btnCancel");
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(lblHost);
    layout->addWidget(edtHost);
    layout->addWidget(lblPort);
    layout->addWidget(edtPort);
    layout->addLayout(buttons);
    setFixedWidth(kClientWidth);
}

void TTcpConfigDialog::SetValues(const TTcpConfigDialogValues &values)
{
    edtHost->setText(Text(values.Host));
    edtPort->setText(Text(values.Port));
}

TTcpConfigDialogValues TTcpConfigDialog::Values() const
{
    // The texts are returned as typed: nothing trims them or checks that the port is a number.
    return {edtHost->text().toStdString(), edtPort->text().toStdString()};
}

void InstallTcpConfigDialog()
{
    VQelTcp::SetConfigDialog([](TTcpConfigDialogValues &values) {
        // The dialog is centred over the active window; with none active, the parent is null and
        // the dialog is top-level.
        TTcpConfigDialog dialog(TcpConfigDialogTexts(0x0409), nullptr, QApplication::activeWindow());
        dialog.SetValues(values);
        // Cancel or closing the dialog returns false and leaves the caller's values unchanged.
        if (dialog.exec() != QDialog::Accepted)
            return false;
        values = dialog.Values();
        return true;
    });
}

} // namespace qel::comm
