// The TCP transport's settings dialog: the host (name or address) and the TCP port of the
// outgoing connection, OK and Cancel. VQelTcp::ShowConfigDialog shows the English form; the
// Czech form has its own caption, host label and hint.
//
//     qel::comm::InstallTcpConfigDialog();   // once, in a program that links the widgets
//     if (tcp->ShowConfigDialog()) ...       // ClientPort and ClientHost are set on OK
//
// The dialog is a component named "frmTcpConfig" that owns its controls by name (lblHost,
// edtHost, lblPort, edtPort, btnOk, btnCancel): these are the keys of its language texts, which
// texts/TcpConfigDialog*.lng hold for both languages.
#pragma once

#include "comm/tcp/VQelTcp.h"
#include "util/Component.h"

#include <QDialog>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;

namespace qel::comm {

struct TTcpConfigDialogTexts
{
    std::string Caption;
    std::string HostLabel;
    std::string HostHint;
    std::string PortLabel;
    std::string Ok;
    std::string Cancel;
};

// The English texts for any language but Czech (LCID 0x0405).
[[nodiscard]] TTcpConfigDialogTexts TcpConfigDialogTexts(int languageId = 0x0409);

class TTcpConfigDialog : public QDialog, public util::TComponent
{
    Q_OBJECT

public:
    static constexpr int kClientWidth = 176;

    explicit TTcpConfigDialog(const TTcpConfigDialogTexts &texts = TcpConfigDialogTexts(),
                              util::TComponent *owner = nullptr, QWidget *parent = nullptr);

    [[nodiscard]] QObject *Object() const override { return const_cast<TTcpConfigDialog *>(this); }

    void SetValues(const TTcpConfigDialogValues &values);
    [[nodiscard]] TTcpConfigDialogValues Values() const;

    QLabel *lblHost = nullptr;
    QLineEdit *edtHost = nullptr;
    QLabel *lblPort = nullptr;
    QLineEdit *edtPort = nullptr;
    QPushButton *btnOk = nullptr;
    QPushButton *btnCancel = nullptr;
};

// Makes VQelTcp::ShowConfigDialog show the English dialog (modal, over the active window).
void InstallTcpConfigDialog();

} // namespace qel::comm
