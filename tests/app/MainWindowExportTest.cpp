// Export... and Ctrl+C on the main window's device list: the same content as the command line,
// in a file or on the clipboard.
#include "AppTestSupport.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace qel;
using qel::test::DeviceReply;

namespace {

// Each test gets fresh windows holding three received devices, and the save dialog is replaced by
// a lambda, so an export writes into the temporary folder with no dialog shown.
class MainWindowExportTest : public ::testing::Test
{
protected:
    MainWindowExportTest()
    {
        // With the timer stopped, only the test's own calls act on the window.
        w.main->Timer1->SetEnabled(false);
        w.main->show();
        // Shows the device list's page; the first test asserts that the export button there is
        // visible and enabled.
        w.main->PageControl1->setCurrentWidget(w.main->TabSheet2);
        // The comma and the quotes in this comment exercise CSV quoting, which the CSV loop below
        // checks as doubled quotes inside a quoted field.
        w.Receive("10.0.0.2", 111, DeviceReply("AA:00:00:00:00:01", "R98001", "first", "one, \"two\""));
        // The comment's single byte 0xE9 must come out as é both in the JSON export and on the
        // clipboard.
        w.Receive("10.0.0.3", 111, DeviceReply("AA:00:00:00:00:02", "R99002", "second", "caf\xE9"));
        w.Receive("10.0.0.4", 111, DeviceReply("AA:00:00:00:00:03", "X3", "third"));
        // The hook counts how often it is asked, hands back the chosen filter through the
        // reference, and returns the file name; an empty name stands for a cancelled dialog.
        w.main->ChooseExportFile = [this](QString &filter) {
            ++asked;
            filter = chosenFilter;
            return chosenFile;
        };
    }
    // Gives an empty string when the file cannot be opened, so a missing file fails the later
    // checks instead of stopping the test.
    QString readFile() const
    {
        QFile f(chosenFile);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    test::AppWindows w{true};
    // The folder and everything in it are removed with the fixture, so each test starts with an
    // empty folder, which the cancel test relies on.
    QTemporaryDir dir;
    QString chosenFile;
    QString chosenFilter;
    int asked = 0;
};

} // namespace

TEST_F(MainWindowExportTest, ExportWritesEveryDeviceAsJsonOrCsv)
{
    ASSERT_TRUE(w.main->BtnExport->isVisible());
    ASSERT_TRUE(w.main->BtnExport->isEnabled());
    chosenFile = dir.filePath(QStringLiteral("list.json"));
    chosenFilter = QStringLiteral("JSON (*.json)");
    // A real click goes through the button's connection; the later exports call BtnExportClick
    // directly.
    QTest::mouseClick(w.main->BtnExport, Qt::LeftButton);
    EXPECT_EQ(asked, 1);
    const QJsonDocument doc = QJsonDocument::fromJson(readFile().toUtf8());
    ASSERT_TRUE(doc.isArray()) << readFile().toStdString();
    const QJsonArray devices = doc.array();
    ASSERT_EQ(devices.size(), 3);
    EXPECT_EQ(devices[0].toObject().value(QLatin1String("mac")).toString(), QStringLiteral("AA:00:00:00:00:01"));
    EXPECT_EQ(devices[0].toObject().value(QLatin1String("comment")).toString(), QStringLiteral("one, \"two\""));
    EXPECT_EQ(devices[0].toObject().value(QLatin1String("product")).toString(), QStringLiteral("SULVOR"));
    EXPECT_EQ(devices[1].toObject().value(QLatin1String("comment")).toString(), QStringLiteral("café"));
    EXPECT_EQ(devices[2].toObject().value(QLatin1String("address")).toString(), QStringLiteral("10.0.0.4"));
    EXPECT_TRUE(w.errors.empty());

    // CSV by its filter, replacing what the file held; and by the name's extension alone.
    for (const auto &[name, filter] : {std::pair{QStringLiteral("list.json"), QStringLiteral("CSV (*.csv)")},
                                       std::pair{QStringLiteral("other.csv"), QString()}}) {
        chosenFile = dir.filePath(name);
        chosenFilter = filter;
        w.main->BtnExportClick();
        const QStringList lines = readFile().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), 4) << readFile().toStdString();
        EXPECT_TRUE(lines[0].startsWith(QStringLiteral("mac,address,mode,"))) << lines[0].toStdString();
        EXPECT_TRUE(lines[1].contains(QStringLiteral(",\"one, \"\"two\"\"\","))) << lines[1].toStdString();
    }
    // With no filter, the .json extension picks JSON, whose output starts with "[" and a newline.
    chosenFile = dir.filePath(QStringLiteral("by-name.json"));
    chosenFilter.clear();
    w.main->BtnExportClick();
    EXPECT_TRUE(readFile().startsWith(QStringLiteral("[\n"))) << readFile().toStdString();
    // A name without an extension gets the chosen format's.
    chosenFile = dir.filePath(QStringLiteral("plain"));
    chosenFilter = QStringLiteral("JSON (*.json)");
    w.main->BtnExportClick();
    // The export appended the extension, so the file to read back is plain.json.
    chosenFile += QStringLiteral(".json");
    EXPECT_TRUE(readFile().startsWith(QStringLiteral("[\n"))) << readFile().toStdString();
}

TEST_F(MainWindowExportTest, CancelledOrUnwritableExport)
{
    chosenFile.clear();
    w.main->BtnExportClick();
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(w.errors.empty()) << "a cancelled dialog writes nothing and says nothing";
    EXPECT_TRUE(QDir(dir.path()).isEmpty());

    // The folders do not exist, so the write fails and exactly one error names the file.
    chosenFile = dir.filePath(QStringLiteral("no/such/folder/list.csv"));
    w.main->BtnExportClick();
    ASSERT_EQ(w.errors.size(), 1u);
    EXPECT_TRUE(w.errors[0].startsWith(QStringLiteral("Cannot write the file ") + chosenFile)) << w.errors[0].toStdString();
}

TEST_F(MainWindowExportTest, CtrlCCopiesTheSelectedRowsAsText)
{
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    // The key click only reaches the view when it has the focus.
    w.main->VSTDevices->setFocus();
    w.main->VSTDevices->selectRow(1);
    QTest::keyClick(w.main->VSTDevices, Qt::Key_C, Qt::ControlModifier);
    const QString copied = QGuiApplication::clipboard()->text();
    // Each copied row ends with a newline and its fields are separated by tabs.
    const QStringList lines = copied.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 1) << copied.toStdString();
    const QStringList fields = lines[0].split(QLatin1Char('\t'));
    ASSERT_GE(fields.size(), 9);
    EXPECT_EQ(fields[0], QStringLiteral("AA:00:00:00:00:02"));
    EXPECT_EQ(fields[1], QStringLiteral("10.0.0.3"));
    EXPECT_EQ(fields[7], QStringLiteral("second"));
    EXPECT_EQ(fields[8], QStringLiteral("café"));

    // Several rows, in the list's order.
    w.main->VSTDevices->setSelectionMode(QAbstractItemView::MultiSelection);
    w.main->VSTDevices->clearSelection();
    // Rows are selected in reverse order, yet the copy lists row 0 before row 2.
    w.main->VSTDevices->selectRow(2);
    w.main->VSTDevices->selectRow(0);
    QTest::keyClick(w.main->VSTDevices, Qt::Key_C, Qt::ControlModifier);
    const QStringList two = QGuiApplication::clipboard()->text().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(two.size(), 2);
    EXPECT_TRUE(two[0].startsWith(QStringLiteral("AA:00:00:00:00:01\t")));
    EXPECT_TRUE(two[1].startsWith(QStringLiteral("AA:00:00:00:00:03\t")));

    // Nothing selected: the clipboard keeps what it had.
    w.main->VSTDevices->clearSelection();
    QTest::keyClick(w.main->VSTDevices, Qt::Key_C, Qt::ControlModifier);
    // The clipboard still holds the two rows copied above, each followed by a newline.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), two.join(QLatin1Char('\n')) + QLatin1Char('\n'));
}

TEST_F(MainWindowExportTest, ExportButtonSpeaksBothLanguages)
{
    EXPECT_EQ(w.main->BtnExport->text(), QStringLiteral("E&xport..."));
    // Switching to Czech changes the button's text, its tooltip and the text of the write error.
    w.main->SelectLanguage(true);
    EXPECT_EQ(w.main->BtnExport->text(), QStringLiteral("E&xportovat..."));
    EXPECT_EQ(w.main->BtnExport->toolTip(), QStringLiteral("Uložit seznam zařízení jako CSV nebo JSON"));
    chosenFile = dir.filePath(QStringLiteral("x/y.csv"));
    w.main->BtnExportClick();
    ASSERT_EQ(w.errors.size(), 1u);
    EXPECT_TRUE(w.errors[0].startsWith(QStringLiteral("Soubor ") + chosenFile + QStringLiteral(" nelze zapsat")))
        << w.errors[0].toStdString();
}
