// The TCP settings dialog: its two forms, its language texts (the .lng files beside the source
// name the dialog's controls and hold the same texts), and ShowConfigDialog driven through it.
#include "comm/tcp/TTcpConfigDialog.h"
#include "language/LanguageText.h"
#include "util/TextHelpers.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

using namespace qel::comm;

namespace {

// Each language id builds the dialog from its own text set; only the caption, host label and host
// hint vary by case, while the port label, button texts, default button and width must match in
// every case. The id 0x0407 is expected to give exactly the texts of 0x0409.
TEST(TcpConfigDialog, TheEnglishAndTheCzechFormsDifferInCaptionHostLabelAndHint)
{
    struct Case
    {
        int languageId;
        const char *caption;
        const char *hostLabel;
        const char *hint;
    };
    for (const Case &c : {Case{0x0409, "Communication Settings", "Host name:", "IP address or computer name"},
                          Case{0x0407, "Communication Settings", "Host name:", "IP address or computer name"},
                          Case{0x0405, "Zadejte TCP adresu", "Server:", "IP adresa nebo jméno počítače"}}) {
        // The dialog is built from the text set alone, so this case reads no language file.
        TTcpConfigDialog dialog(TcpConfigDialogTexts(c.languageId));
        EXPECT_EQ(dialog.windowTitle().toStdString(), c.caption);
        EXPECT_EQ(dialog.lblHost->text().toStdString(), c.hostLabel);
        EXPECT_EQ(dialog.lblHost->toolTip().toStdString(), c.hint);
        EXPECT_EQ(dialog.lblPort->text().toStdString(), "TCP port:");
        EXPECT_EQ(dialog.btnOk->text().toStdString(), "OK");
        EXPECT_EQ(dialog.btnCancel->text().toStdString(), "Cancel");
        EXPECT_TRUE(dialog.btnOk->isDefault());
        EXPECT_EQ(dialog.width(), TTcpConfigDialog::kClientWidth);
    }
}

TEST(TcpConfigDialog, ItsLanguageTextsNameItsControlsAndHoldItsTexts)
{
    struct Case
    {
        const char *file;
        int languageId;
    };
    // Each file must probe to the same id that TcpConfigDialogTexts is then called with, so the
    // file's texts and the built-in texts are compared for one language.
    for (const Case &c : {Case{"TcpConfigDialogEnglish.lng", 0x0409}, Case{"TcpConfigDialogCzech.lng", 0x0405}}) {
        const std::string path = std::string(QEL_TCP_TEXTS_DIR) + '/' + c.file;
        EXPECT_EQ(qel::language::ProbeLanguageId(path), c.languageId) << path;
        const auto lines = qel::language::ReadLanguageFile(path);
        ASSERT_TRUE(lines.has_value()) << path;
        const qel::language::TLanguageText text(*lines);
        const TTcpConfigDialogTexts texts = TcpConfigDialogTexts(c.languageId);
        TTcpConfigDialog dialog(texts);
        const struct
        {
            const char *key;
            std::string expected;
        } keys[] = {{"frmTcpConfig", texts.Caption}, {"lblHost", texts.HostLabel}, {"lblHost_Hint", texts.HostHint},
                    {"lblPort", texts.PortLabel},    {"btnOk", texts.Ok},          {"btnCancel", texts.Cancel}};
        for (const auto &k : keys) {
            std::string raw, rest;
            // Keys are looked up under the form's section, and the raw value is still quoted,
            // which is why it goes through UnquoteText before the comparison.
            ASSERT_TRUE(text.Find("frmTcpConfig", k.key, raw, rest)) << c.file << ' ' << k.key;
            EXPECT_EQ(qel::util::UnquoteText(raw), k.expected) << c.file << ' ' << k.key;
            // A key ending in _Hint belongs to the control named before the suffix, so
            // "lblHost_Hint" is checked as lblHost. The caption key names the form itself rather
            // than a child control, so it is not searched for.
            std::string component = k.key;
            if (const size_t hint = component.find("_Hint"); hint != std::string::npos)
                component.resize(hint);
            if (component != "frmTcpConfig") {
                EXPECT_NE(dialog.FindComponent(component), nullptr) << component;
            }
        }
    }
}

// Fills the dialog when it shows and presses a button.
void AnswerDialog(const QString &host, const QString &port, bool ok, QString *shownHost)
{
    // ShowConfigDialog blocks in a modal loop, so the answer is queued to run once that loop
    // starts. It then finds the visible dialog among the top-level widgets. Everything is captured
    // by value, so the lambda stays valid after AnswerDialog returns.
    QTimer::singleShot(0, [=] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *dialog = qobject_cast<TTcpConfigDialog *>(w);
            if (!dialog || !dialog->isVisible())
                continue;
            *shownHost = dialog->edtHost->text();
            dialog->edtHost->setText(host);
            dialog->edtPort->setText(port);
            (ok ? dialog->btnOk : dialog->btnCancel)->click();
            return;
        }
        // Reached only when the timer fires and no visible config dialog exists.
        ADD_FAILURE() << "no dialog shown";
    });
}

TEST(TcpConfigDialog, ShowConfigDialogTakesPortAndHostOnOkOnly)
{
    // Installs the dialog that ShowConfigDialog uses; the last line clears it again.
    InstallTcpConfigDialog();
    VQelTcp tcp;
    tcp.SetClientHost("old:77");
    QString shown;
    AnswerDialog(QStringLiteral("device.local"), QStringLiteral("502"), true, &shown);
    EXPECT_TRUE(tcp.ShowConfigDialog());
    // The host was set as "old:77", but the dialog's host field shows only the part before the
    // colon.
    EXPECT_EQ(shown.toStdString(), "old");
    EXPECT_EQ(tcp.ClientHost(), "device.local");
    EXPECT_EQ(tcp.ClientPort(), 502);

    // Cancel makes ShowConfigDialog return false and leaves the host and port from the earlier OK
    // untouched.
    AnswerDialog(QStringLiteral("other"), QStringLiteral("9"), false, &shown);
    EXPECT_FALSE(tcp.ShowConfigDialog());
    EXPECT_EQ(tcp.ClientHost(), "device.local");
    EXPECT_EQ(tcp.ClientPort(), 502);
    VQelTcp::SetConfigDialog(nullptr);
}

} // namespace
