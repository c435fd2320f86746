// Translation of real Qt widgets through the component model: a small main window built like
// the application's, the order of OnTranslated, lists, padding, exceptions, markup, filters,
// the language chooser and the deferred translation of windows created later.
#include "language/LanguageWidgets.h"
#include "language/FlagIcon.h"
#include "language/VQelLanguage.h"
#include "language/WidgetLanguageUi.h"

#include "LanguageTestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleOptionViewItem>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextEdit>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace qel::language;
using qel::test::LngText;
using qel::test::ScopedEnv;
using qel::util::TComponent;
using qel::util::TObjectComponent;

namespace qel::test {

// A window of ours: a Qt window that is a component too.
class TTestWindow : public QMainWindow, public TComponent
{
public:
    // Registers the window with its owner under the given name and sets the same objectName. The
    // tests put "untranslated" in the title as a marker, so a later check can tell whether
    // translation has reached this window.
    TTestWindow(TComponent *owner, const std::string &name) : TComponent(owner, name)
    {
        setObjectName(QString::fromStdString(name));
        setCentralWidget(new QWidget(this));
        setWindowTitle(QStringLiteral("untranslated"));
    }
    // Hands the component model the QMainWindow itself. The const_cast is needed because the
    // override is const but has to return a non-const QObject pointer.
    [[nodiscard]] QObject *Object() const override { return const_cast<TTestWindow *>(this); }

    // A stock widget owned (and named) by this window.
    template <typename W> W *Add(const std::string &name, TComponent *owner = nullptr)
    {
        // The widget is parented to the central widget, so Qt parentage keeps it alive. The
        // TObjectComponent joins it to the component tree under `owner`, or this window when no
        // owner is given. That lets a sub-component such as "term" own a control that still sits
        // inside this window.
        auto *w = new W(centralWidget());
        w->setObjectName(QString::fromStdString(name));
        new TObjectComponent(owner ? owner : this, w, name);
        return w;
    }
};

// A check control as the controls library makes it: recognised by its class name and its
// "Caption" property.
class TIACheckControl : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
public:
    using QWidget::QWidget;
    // Caption is exposed as a Q_PROPERTY, so it can be read and set by name through the
    // meta-object rather than through a typed call.
    QString Caption() const { return m_caption; }
    void SetCaption(const QString &c) { m_caption = c; }

private:
    // The starting caption differs from the translated "Debug", so a test that reads "Debug"
    // proves the property was written.
    QString m_caption = QStringLiteral("  CheckText  ");
};

} // namespace qel::test

namespace {

using qel::test::TTestWindow;

// For its lifetime, sets up an English locale: the ScopedEnv members clear LC_ALL and LC_MESSAGES
// (null value) and set LANG. Members are constructed in declaration order.
struct EnglishUser
{
    ScopedEnv all{"LC_ALL", nullptr};
    ScopedEnv messages{"LC_MESSAGES", nullptr};
    ScopedEnv lang{"LANG", "en_US.UTF-8"};
};

// Builds a main window shaped like the application's and loads the built-in texts. It checks the
// translated widgets, the order of OnTranslated, switching through the chooser and windows that
// are unowned, created later or freed before translation.
TEST(LanguageWidgetsTest, MainWindowIsTranslatedThroughItsComponents)
{
    EnglishUser user;
    TComponent application(nullptr, "Application");
    // Components created between BeginLoading and EndLoading count as loaded with the application.
    // The assertions right after EndLoading show the first translation has already run by then.
    application.BeginLoading();
    auto *window = new TTestWindow(&application, "frmMain");
    auto *button = window->Add<QPushButton>("Button1");
    button->setText(QStringLiteral("Button1"));
    auto *label = window->Add<QLabel>("Label9");
    auto *check = window->Add<qel::test::TIACheckControl>("CheckDebug");
    auto *devices = window->Add<QTreeWidget>("VSTDevices");
    // Four columns are set so that header index 3 exists for the check on "Comment".
    devices->setColumnCount(4);
    // The terminal component owns its controls; they are translated in the main window's section.
    auto *term = new TComponent(window, "term");
    // Owned by "term" rather than the window, yet the expected OnTranslated list shows both term
    // controls reported in frmMain's section, ahead of "term" itself.
    auto *mode = window->Add<QGroupBox>("term_RGroupMode", term);
    mode->setTitle(QStringLiteral("Mode"));
    mode->setLayout(new QVBoxLayout);
    // Both the "Items" property and the radio buttons are filled. The checks show that a count of
    // zero in the text empties both of them.
    mode->setProperty("Items", QStringList{QStringLiteral("Text"), QStringLiteral("Hex")});
    for (const char *item : {"Text", "Hex"})
        mode->layout()->addWidget(new QRadioButton(QString::fromLatin1(item), mode));
    auto *sendButton = window->Add<QPushButton>("term_SendLinebutton", term);
    auto *combo = window->Add<QComboBox>("cmbLanguage");
    // An empty component name: its text "keep" is still unchanged after translation.
    auto *unnamed = window->Add<QLabel>("");
    unnamed->setText(QStringLiteral("keep"));

    std::vector<std::string> translated;
    // The callback configures the engine before loading ends. OnTranslated records
    // "form:component" for each component reported, and the combo box is found by its component
    // name.
    VQelLanguage *engine = CreateBuiltinLanguage(window, "VQelLanguage1", [&](VQelLanguage &e) {
        e.OnTranslated = [&](VQelLanguage *, TComponent *c, const std::string &form) {
            translated.push_back(form + ":" + c->Name());
        };
        e.SetLangCombo(window->FindComponent("cmbLanguage"));
    });
    application.EndLoading();

    // 0x0409 is 1033 in decimal (4*256+9). That is the same id later passed to
    // SetLanguageId(1033), just as 0x0405 is 1029.
    ASSERT_EQ(engine->GetLanguageId(), 0x0409);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("QEL IP Configurator"));
    EXPECT_EQ(button->text(), QStringLiteral("&Scan the network"));
    EXPECT_EQ(button->toolTip(), QStringLiteral("Start scanning local network"));
    EXPECT_EQ(label->text(), QStringLiteral("QEL IP Configurator"));
    EXPECT_EQ(check->Caption(), QStringLiteral("Debug"));
    EXPECT_EQ(devices->headerItem()->text(0), QStringLiteral("IP Address"));
    EXPECT_EQ(devices->headerItem()->text(3), QStringLiteral("Comment"));
    // Group titles come back with one space added on each side.
    EXPECT_EQ(mode->title(), QStringLiteral(" Mode "));
    EXPECT_TRUE(mode->property("Items").toStringList().isEmpty())
        << "term_RGroupMode_Count=0 empties the group";
    EXPECT_TRUE(mode->findChildren<QRadioButton *>().isEmpty());
    EXPECT_EQ(sendButton->text(), QStringLiteral("Send"));
    EXPECT_EQ(unnamed->text(), QStringLiteral("keep"));
    ASSERT_EQ(combo->count(), 2) << "the chooser lists the languages";
    EXPECT_EQ(combo->itemText(0), QStringLiteral("English US"));
    // The second chooser entry is compared as a UTF-8 byte string, and the check after it expects
    // a flag icon on that entry.
    EXPECT_EQ(combo->itemText(1), QString::fromUtf8("\xC4\x8C"
                                                    "e\xC5\xA1tina"));
    EXPECT_FALSE(combo->itemIcon(1).isNull()) << "with the language's flag";

    // Owned components first, the window last; the chooser raises nothing.
    const std::vector<std::string> expected = {
        "frmMain:Button1",    "frmMain:Label9",          "frmMain:CheckDebug",
        "frmMain:VSTDevices", "frmMain:term_RGroupMode", "frmMain:term_SendLinebutton",
        "frmMain:term",       "frmMain:VQelLanguage1",   "frmMain:frmMain"};
    EXPECT_EQ(translated, expected);

    // Switching through the chooser translates again; the chooser keeps its items.
    translated.clear();
    // Changing the chooser's index is enough to switch language: the id becomes 0x0405 and the
    // widgets are translated again.
    combo->setCurrentIndex(1);
    EXPECT_EQ(engine->GetLanguageId(), 0x0405);
    EXPECT_EQ(button->text(), QString::fromUtf8("&Prohledat s\xC3\xAD\xC5\xA5"));
    EXPECT_EQ(check->Caption(), QString::fromUtf8("Lad\xC4\x9Bn\xC3\xAD"));
    EXPECT_EQ(mode->title(), QString::fromUtf8(" Re\xC5\xBEim "));
    EXPECT_EQ(combo->count(), 2);
    EXPECT_EQ(combo->currentIndex(), 1);
    EXPECT_EQ(translated.back(), "frmMain:frmMain");
    // Setting the id directly moves the chooser back to index 0, so the engine and the chooser
    // stay in step both ways.
    engine->SetLanguageId(1033);
    EXPECT_EQ(combo->currentIndex(), 0);

    // A window that no component owns is still one of the application's windows.
    TTestWindow loose(nullptr, "frmEditFws1");
    engine->SetLanguageId(1029);
    EXPECT_EQ(loose.windowTitle(), QString::fromUtf8("Upravit nastaven\xC3\xAD"));
    engine->SetLanguageId(1033);
    EXPECT_EQ(loose.windowTitle(), QStringLiteral("Edit Settings"));

    // A window created later is translated from the event queue, in its own section.
    auto *settings = new TTestWindow(&application, "frmSettings");
    auto *memo = settings->Add<QPlainTextEdit>("Memo1");
    memo->setPlainText(QStringLiteral("line a\nline b"));
    auto *settingsButton = settings->Add<QPushButton>("Button1");
    EXPECT_EQ(settings->windowTitle(), QStringLiteral("untranslated"));
    QCoreApplication::processEvents();
    EXPECT_EQ(settings->windowTitle(), QStringLiteral("Settings"));
    EXPECT_EQ(settingsButton->text(), QStringLiteral("Button1"));
    EXPECT_EQ(memo->toPlainText(), QStringLiteral("line a\nline b")) << "memos only with vql_tMemo";

    // A window freed before the queue runs is forgotten.
    auto *gone = new TTestWindow(&application, "frmEditFws1");
    delete gone;
    EXPECT_EQ(engine->PendingWindowCount(), 1u);
    QCoreApplication::processEvents();
    EXPECT_EQ(engine->PendingWindowCount(), 0u);

    // Removing the chooser's component releases the combo box: emptied, and no longer switching.
    delete window->FindComponent("cmbLanguage");
    EXPECT_EQ(engine->LangCombo(), nullptr);
    EXPECT_EQ(combo->count(), 0);
    combo->addItems({QStringLiteral("a"), QStringLiteral("b")});
    combo->setCurrentIndex(1);
    EXPECT_EQ(engine->GetLanguageId(), 0x0409);
    // Deletes the later window explicitly before the stack-owned application component goes out of
    // scope.
    delete settings;
}

// Small texts for the finer rules.
std::vector<std::string> SmallTexts()
{
    return {LngText({"[General]",
                     "LanguageId=\"0x0409\"",
                     "",
                     "[frmTest]",
                     "frmTest=\"Test window\"",
                     "grpPlain=\"Group\"",
                     "grpOne=\"X\"",
                     "grpSpaced=\" Spaced \"",
                     "grpEmpty=",
                     "lblExcluded=\"Not shown\"",
                     "lblExcluded_Hint=\"Shown hint\"",
                     "edtName=\"Typed\"",
                     "edtKept=\"Not typed\"",
                     "cmbItems_Count=\"2\"",
                     "cmbItems_0=\"first\"",
                     "cmbItems_1=\"second\"",
                     "lstItems_Count=\"3\"",
                     "lstItems_1=\"one\"",
                     "memLines_Count=\"2\"",
                     "memLines_0=\"memo 0\"",
                     "rchMarkup_Count=\"2\"",
                     "rchMarkup_0=\"<b>Bold</B> &lt;x&gt; &amp;\"",
                     "rchMarkup_1=\"<i>it</i><u>u\"",
                     "dlgOpen=\"Open a file\"",
                     "dlgOpen_Filter_0=\"Text files\"",
                     "dlgOpen_Filter_1=\"Everything\"",
                     "tabPage=\"Page\"",
                     "actGo=\"&Go\"",
                     "actGo_Hint=\"never for actions\"",
                     "mnuFile=\"&File\"",
                     "lvColumns_1=\"Second\"",
                     "",
                     "[frmTest.Print]",
                     "grpPlain=\"Printed\"",
                     ""})};
}

// Uses an engine built by hand with options chosen for this test. It covers padding, exception
// lists, item lists, memo and rich-text lines, markup, dialog filters, tabs, menus, hints, header
// columns, charset events and a section suffix.
TEST(LanguageWidgetsTest, ListsPaddingExceptionsMarkupAndFilters)
{
    EnglishUser user;
    TComponent application(nullptr, "Application");
    application.BeginLoading();
    auto *window = new TTestWindow(&application, "frmTest");
    auto *grpPlain = window->Add<QGroupBox>("grpPlain");
    auto *grpOne = window->Add<QGroupBox>("grpOne");
    auto *grpSpaced = window->Add<QGroupBox>("grpSpaced");
    auto *grpEmpty = window->Add<QGroupBox>("grpEmpty");
    grpEmpty->setTitle(QStringLiteral("was"));
    auto *lblExcluded = window->Add<QLabel>("lblExcluded");
    lblExcluded->setText(QStringLiteral("Original"));
    auto *edtName = window->Add<QLineEdit>("edtName");
    edtName->setText(QStringLiteral("user text"));
    auto *edtKept = window->Add<QLineEdit>("edtKept");
    edtKept->setText(QStringLiteral("user text"));
    auto *cmbItems = window->Add<QComboBox>("cmbItems");
    cmbItems->addItems({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    cmbItems->setCurrentIndex(1);
    auto *lstItems = window->Add<QListWidget>("lstItems");
    lstItems->addItems({QStringLiteral("zero"), QStringLiteral("x")});
    auto *memLines = window->Add<QPlainTextEdit>("memLines");
    memLines->setPlainText(QStringLiteral("old 0\nold 1\nold 2"));
    auto *rchMarkup = window->Add<QTextEdit>("rchMarkup");
    // The file dialog is not under the central widget, so it is linked to a component directly
    // rather than through Add.
    auto *dlgOpen = new QFileDialog(window);
    dlgOpen->setNameFilters({QStringLiteral("Text (*.txt *.log)"), QStringLiteral("All (*)")});
    new TObjectComponent(window, dlgOpen, "dlgOpen");
    auto *tabs = new QTabWidget(window->centralWidget());
    // The tab page gets its own component: translating "tabPage" changes the tab's label in the
    // QTabWidget, as the check on tabText(0) shows.
    auto *page = new QWidget;
    tabs->addTab(page, QStringLiteral("tab"));
    new TObjectComponent(window, page, "tabPage");
    auto *menu = new QMenu(window);
    auto *actGo = menu->addAction(QStringLiteral("go"));
    // This action belongs to no menu. Its text is never translated, so its tooltip stays Qt's
    // default, which follows the text "go".
    auto *loose = new QAction(QStringLiteral("go"), window);
    new TObjectComponent(window, menu, "mnuFile");
    new TObjectComponent(window, actGo, "actGo");
    new TObjectComponent(window, loose, "actLoose");
    auto *lvColumns = window->Add<QTreeWidget>("lvColumns");
    lvColumns->setHeaderLabels({QStringLiteral("A"), QStringLiteral("B")});

    // Built directly, the engine needs a UI, a version and startup texts before EndLoading, unlike
    // the CreateBuiltinLanguage path.
    auto *engine = new VQelLanguage(window, "VQelLanguage1");
    engine->SetUi(std::make_shared<TWidgetLanguageUi>());
    engine->SetVersion("1.25");
    engine->SetStartupLanguages(SmallTexts());
    // "frmTest.lbl*" covers lblExcluded by wildcard. The checks show an exception works per kind:
    // the excluded label keeps its text but gets its hint, while the excluded edit is translated
    // even though vql_tEdit is not among the options.
    engine->SetExceptionList({"frmTest.lbl*", "frmTest.edtName"});
    // No vql_tEdit here, which is why edtKept keeps the user's text.
    VQelLanguage_Translate options{vql_t_Charset, vql_tComboBox, vql_tListBox,
                                   vql_tMemo,     vql_tRichEdit, vql_t_RichHTML};
    engine->SetTranslate(options);
    std::vector<std::string> charsets;
    // Records each charset event as name, then "+" or "-" for the allow flag, then the charset.
    // The checks expect grpPlain allowed, actLoose not allowed, and no event at all for the
    // excluded label.
    engine->OnTranslateCharset = [&](VQelLanguage *, TComponent *c, bool &allow, int charset) {
        charsets.push_back(c->Name() + (allow ? "+" : "-") + std::to_string(charset));
    };
    application.EndLoading();
    ASSERT_EQ(engine->GetLanguageId(), 0x0409);

    EXPECT_EQ(window->windowTitle(), QStringLiteral("Test window"));
    EXPECT_EQ(grpPlain->title(), QStringLiteral(" Group "));
    EXPECT_EQ(grpOne->title(), QStringLiteral(" X "));
    EXPECT_EQ(grpSpaced->title(), QStringLiteral(" Spaced "));
    // An empty value is applied as an empty title, with no padding added.
    EXPECT_EQ(grpEmpty->title(), QString()) << "an empty text is not padded";
    EXPECT_EQ(lblExcluded->text(), QStringLiteral("Original")) << "excluded: text kept";
    EXPECT_EQ(lblExcluded->toolTip(), QStringLiteral("Shown hint")) << "but the hint is translated";
    EXPECT_EQ(edtName->text(), QStringLiteral("Typed")) << "an excluded edit is translated without vql_tEdit";
    EXPECT_EQ(edtKept->text(), QStringLiteral("user text"));
    ASSERT_EQ(cmbItems->count(), 2);
    EXPECT_EQ(cmbItems->itemText(0), QStringLiteral("first"));
    // The combo's three items are replaced by the two from the text, and index 1 stays selected.
    EXPECT_EQ(cmbItems->currentIndex(), 1) << "selection kept";
    ASSERT_EQ(lstItems->count(), 3);
    EXPECT_EQ(lstItems->item(0)->text(), QStringLiteral("zero")) << "a missing item key keeps the item";
    EXPECT_EQ(lstItems->item(1)->text(), QStringLiteral("one"));
    EXPECT_EQ(lstItems->item(2)->text(), QString());
    EXPECT_EQ(memLines->toPlainText(), QStringLiteral("memo 0\nold 1"));
    // Tags are matched without regard to case ("<b>" closed by "</B>"), entities are decoded, and
    // the unclosed "<u>" still yields plain text. Each line of the text becomes one paragraph.
    EXPECT_EQ(rchMarkup->toPlainText(), QStringLiteral("Bold <x> &\nitu"));
    QTextCursor cursor(rchMarkup->document());
    // charFormat gives the format of the character before the position. Position 2 covers 'o' in
    // "Bold", and 7 covers the 'x' in "<x>". Line two starts at 11 (10 characters plus the
    // newline), so 13 covers 't' in "it".
    cursor.setPosition(2);
    EXPECT_TRUE(cursor.charFormat().fontWeight() == QFont::Bold) << "inside the bold word";
    cursor.setPosition(7);
    EXPECT_FALSE(cursor.charFormat().fontWeight() == QFont::Bold) << "only the word is bold";
    cursor.setPosition(13);
    EXPECT_TRUE(cursor.charFormat().fontItalic());
    EXPECT_EQ(dlgOpen->windowTitle(), QStringLiteral("Open a file"));
    // Each filter's patterns, "*.txt *.log", become "*.txt;*.log" and are paired with the
    // translated description, all joined by '|'.
    EXPECT_EQ(dlgOpen->property("Filter").toString(), QStringLiteral("Text files|*.txt;*.log|Everything|*"));
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("Page"));
    EXPECT_EQ(actGo->text(), QStringLiteral("&Go"));
    // actGo sits in a menu, so actGo_Hint sets its tooltip; the check on the loose action shows it
    // gets no hint.
    EXPECT_EQ(actGo->toolTip(), QStringLiteral("never for actions")) << "a menu item has a hint";
    EXPECT_EQ(loose->toolTip(), QStringLiteral("go")) << "an action has none";
    // Only lvColumns_1 exists, so column 0 keeps "A".
    EXPECT_EQ(lvColumns->headerItem()->text(0), QStringLiteral("A"));
    EXPECT_EQ(lvColumns->headerItem()->text(1), QStringLiteral("Second"));
    EXPECT_NE(std::find(charsets.begin(), charsets.end(), "grpPlain+0"), charsets.end());
    EXPECT_NE(std::find(charsets.begin(), charsets.end(), "actLoose-0"), charsets.end())
        << "not a visual control";
    EXPECT_EQ(std::find(charsets.begin(), charsets.end(), "lblExcluded+0"), charsets.end())
        << "excluded: no charset";

    // The suffix sends every window to its ".Print" section, which falls back to the window's.
    engine->SetAllFormsSuffix(".Print");
    engine->TranslateAll();
    EXPECT_EQ(grpPlain->title(), QStringLiteral(" Printed "));
    EXPECT_EQ(grpOne->title(), QStringLiteral(" X "));
}

// The list rule on a radio group, a combo box and a rich edit without markup: a missing item key
// keeps the item, the selected item stays, and a group without a count keeps its items.
TEST(LanguageWidgetsTest, ItemsOfRadioGroupsCombosAndPlainRichEdits)
{
    EnglishUser user;
    TComponent application(nullptr, "Application");
    application.BeginLoading();
    auto *window = new TTestWindow(&application, "frmList");
    // Builds a radio group the way the library does: "Items" and "ItemIndex" properties plus one
    // radio button per item.
    auto radioGroup = [&](const std::string &name, const QStringList &items, int itemIndex) {
        auto *box = window->Add<QGroupBox>(name);
        box->setLayout(new QVBoxLayout);
        box->setProperty("Items", items);
        box->setProperty("ItemIndex", itemIndex);
        for (const QString &item : items)
            box->layout()->addWidget(new QRadioButton(item, box));
        return box;
    };
    // Lists the direct child buttons' texts, marking the checked one with '*'.
    auto texts = [](QGroupBox *box) {
        QStringList out;
        for (QRadioButton *button : box->findChildren<QRadioButton *>(QString(), Qt::FindDirectChildrenOnly))
            out << button->text() + (button->isChecked() ? QStringLiteral("*") : QString());
        return out;
    };
    QGroupBox *grpChoice =
        radioGroup("grpChoice", {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}, 1);
    // grpGrown has a count of 2 but only a key for item 1, so "a" is kept, stays checked, and
    // "new" is added after it.
    QGroupBox *grpGrown = radioGroup("grpGrown", {QStringLiteral("a")}, 0);
    // An ItemIndex of -1 leaves no button checked. grpKept has no count in the text, so its items
    // stay as they are.
    QGroupBox *grpKept = radioGroup("grpKept", {QStringLiteral("x"), QStringLiteral("y")}, -1);
    auto *cmbKept = window->Add<QComboBox>("cmbKept");
    cmbKept->addItems({QStringLiteral("x"), QStringLiteral("y")});
    auto *rchLines = window->Add<QTextEdit>("rchLines");
    rchLines->setPlainText(QStringLiteral("r0\nr1\nr2"));

    auto *engine = new VQelLanguage(window, "VQelLanguage1");
    engine->SetUi(std::make_shared<TWidgetLanguageUi>());
    engine->SetVersion("1.25");
    engine->SetStartupLanguages({LngText(
        {"[General]", "LanguageId=\"0x0409\"", "", "[frmList]", "grpChoice_Count=\"2\"",
         "grpChoice_0=\"first\"", "grpChoice_1=\"second\"", "grpGrown_Count=\"2\"", "grpGrown_1=\"new\"",
         "cmbKept_Count=\"2\"", "cmbKept_1=\"one\"", "rchLines_Count=\"2\"", "rchLines_1=\"rich 1\"", ""})});
    // Radio groups are not named in the options, yet they are translated. The rich edit, without
    // vql_t_RichHTML, is handled as plain lines.
    engine->SetTranslate({vql_tComboBox, vql_tRichEdit});
    application.EndLoading();
    ASSERT_EQ(engine->GetLanguageId(), 0x0409);

    EXPECT_EQ(grpChoice->property("Items").toStringList(),
              (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
    EXPECT_EQ(texts(grpChoice), (QStringList{QStringLiteral("first"), QStringLiteral("second*")}))
        << "the second item stays selected";
    EXPECT_EQ(grpChoice->property("ItemIndex").toInt(), 1);
    EXPECT_EQ(texts(grpGrown), (QStringList{QStringLiteral("a*"), QStringLiteral("new")}));
    EXPECT_EQ(texts(grpKept), (QStringList{QStringLiteral("x"), QStringLiteral("y")})) << "no count: kept";
    ASSERT_EQ(cmbKept->count(), 2);
    EXPECT_EQ(cmbKept->itemText(0), QStringLiteral("x")) << "no key for the first item: kept";
    EXPECT_EQ(cmbKept->itemText(1), QStringLiteral("one"));
    EXPECT_EQ(rchLines->toPlainText(), QStringLiteral("r0\nrich 1"));
}

// Flags are drawn pixel for pixel; in the chooser's list the current language is bold.
TEST(LanguageWidgetsTest, ChooserDrawsFlagsAndTheCurrentLanguageBold)
{
    // The flag pixmap must match the 16x16 pixel array exactly after conversion to ARGB32, with
    // the array read row by row at index y*16+x.
    const TFlagImage flags = TwoFlagsImage();
    const QImage picture = FlagPixmap(flags).toImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(picture.size(), QSize(16, 16));
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            ASSERT_EQ(picture.pixel(x, y), flags.pixels[static_cast<size_t>(y * 16 + x)]) << x << "," << y;

    EnglishUser user;
    TComponent application(nullptr, "Application");
    application.BeginLoading();
    auto *window = new TTestWindow(&application, "frmMain");
    auto *combo = window->Add<QComboBox>("cmbLanguage");
    VQelLanguage *engine = CreateBuiltinLanguage(window, "VQelLanguage1", [&](VQelLanguage &e) {
        e.SetLangCombo(window->FindComponent("cmbLanguage"));
    });
    application.EndLoading();
    ASSERT_EQ(combo->count(), 2);
    // The ink of the English entry drawn as the current language and as another one.
    auto ink = [&] {
        QImage image(200, 20, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        QStyleOptionViewItem option;
        option.rect = image.rect();
        option.font = combo->font();
        option.palette = combo->palette();
        combo->itemDelegate()->paint(&painter, option, combo->model()->index(0, 0));
        painter.end();
        int dark = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 21; x < image.width(); ++x)
                dark += qGray(image.pixel(x, y)) < 128 ? 1 : 0;
        return dark;
    };
    // English is current, so the first drawing is the bold one; after switching to 1029 the same
    // entry is drawn as non-current.
    ASSERT_EQ(engine->CurrentIndex(), 0);
    const int current = ink();
    engine->SetLanguageId(1029);
    const int other = ink();
    EXPECT_GT(other, 0) << "the name is drawn";
    EXPECT_GT(current, other) << "bold";
}

// A language file found by a later scan shows in the chooser, whichever directory property
// started the scan.
TEST(LanguageWidgetsTest, ChooserListsALanguageFoundByALaterScan)
{
    EnglishUser user;
    // One setter per directory property. The CfgDirectory case passes the directory twice, joined
    // by ';'. The others set unrelated values, yet each call must still make the new file in the
    // configured directory appear in the chooser.
    const std::vector<std::pair<std::string, std::function<void(VQelLanguage &, const std::string &)>>> setters = {
        {"CfgDirectory", [](VQelLanguage &e, const std::string &dir) { e.SetCfgDirectory(dir + ";" + dir); }},
        {"DesignDirs", [](VQelLanguage &e, const std::string &) { e.SetDesignDirs({"x"}); }},
        {"RuntimeDirs", [](VQelLanguage &e, const std::string &) { e.SetRuntimeDirs({"y"}); }},
        {"LangRoot", [](VQelLanguage &e, const std::string &) { e.SetLangRoot("z"); }},
    };
    for (const auto &[name, set] : setters) {
        // A fresh temporary directory and application for each setter, so one case's file cannot
        // leak into the next.
        QTemporaryDir directory;
        const std::string dir = directory.path().toStdString();
        TComponent application(nullptr, "Application");
        application.BeginLoading();
        auto *window = new TTestWindow(&application, "frmMain");
        auto *combo = window->Add<QComboBox>("cmbLanguage");
        VQelLanguage *engine = CreateBuiltinLanguage(window, "VQelLanguage1", [&](VQelLanguage &e) {
            e.SetCfgDirectory(dir);
            e.SetLangCombo(window->FindComponent("cmbLanguage"));
        });
        application.EndLoading();
        ASSERT_EQ(combo->count(), 2) << name;
        // The file is written only after loading, so it can reach the chooser only through the
        // rescan started by the setter.
        qel::test::WriteFile(dir + "/German.lng",
                             LngText({"[General]", "LanguageId=\"0x0407\"", "LanguageName=\"Deutsch\""}));
        set(*engine, dir);
        ASSERT_EQ(combo->count(), 3) << name;
        EXPECT_GE(combo->findText(QStringLiteral("Deutsch")), 0) << name;
    }
}

// Without a current language a window created later keeps its texts, even where the common
// text has keys for it.
TEST(LanguageWidgetsTest, WithoutALanguageALaterWindowKeepsItsTexts)
{
    EnglishUser user;
    TComponent application(nullptr, "Application");
    application.BeginLoading();
    auto *window = new TTestWindow(&application, "frmMain");
    auto *engine = new VQelLanguage(window, "VQelLanguage1");
    engine->SetUi(std::make_shared<TWidgetLanguageUi>());
    engine->SetVersion("1.25");
    // A text whose LanguageId is 0x0000 leaves the engine with no current language, as the
    // assertion after EndLoading checks.
    engine->SetStartupAnyLanguages(
        {LngText({"[General]", "LanguageId=\"0x0000\"", "", "[frmLate]", "frmLate=\"Late title\"", ""})});
    application.EndLoading();
    ASSERT_EQ(engine->CurrentLanguage(), nullptr);
    // A key for this window exists, but with no current language the queued window keeps its
    // title, and the queue is still emptied.
    auto *late = new TTestWindow(&application, "frmLate");
    QCoreApplication::processEvents();
    EXPECT_EQ(late->windowTitle(), QStringLiteral("untranslated"));
    EXPECT_EQ(engine->PendingWindowCount(), 0u);
}

// After a change of language the windows on screen are drawn again, title bars and all.
TEST(LanguageWidgetsTest, RedrawingReachesTheWindowsOnScreen)
{
    // Counts paint events reaching the widget. It returns false so that painting still goes ahead.
    struct PaintCounter : QObject
    {
        int paints = 0;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::Paint)
                ++paints;
            return false;
        }
    };
    QWidget shown;
    shown.resize(60, 40);
    shown.show();
    // Several passes let the first show finish painting before the filter is installed, so only
    // paints caused by RedrawTitleBars are counted.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    PaintCounter counter;
    shown.installEventFilter(&counter);
    // Called on a temporary UI object with no engine at all, so the redraw has to reach the
    // windows on screen by itself.
    TWidgetLanguageUi().RedrawTitleBars();
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_GT(counter.paints, 0);
}

// Checks that the language menu holds one action per language, with the current one checked, and
// that it follows switches and is emptied when released.
TEST(LanguageWidgetsTest, LanguageMenuListsTheLanguages)
{
    EnglishUser user;
    TComponent application(nullptr, "Application");
    application.BeginLoading();
    auto *window = new TTestWindow(&application, "frmMain");
    auto *menu = new QMenu(QStringLiteral("Language"), window);
    new TObjectComponent(window, menu, "mnuLanguage");
    VQelLanguage *engine = CreateBuiltinLanguage(window, "VQelLanguage1", [&](VQelLanguage &e) {
        e.SetLangMenu(window->FindComponent("mnuLanguage"));
    });
    application.EndLoading();
    ASSERT_EQ(menu->actions().size(), 2);
    // The first action belongs to the current language, English.
    EXPECT_TRUE(menu->actions().at(0)->isChecked());
    EXPECT_FALSE(menu->menuAction()->icon().isNull()) << "the two-flags picture";
    EXPECT_EQ(menu->title(), QStringLiteral("Language")) << "menu entries are not translated";
    // Triggering the second action switches to 0x0405 and moves the check mark to it.
    menu->actions().at(1)->trigger();
    EXPECT_EQ(engine->GetLanguageId(), 0x0405);
    EXPECT_TRUE(menu->actions().at(1)->isChecked());
    EXPECT_FALSE(menu->actions().at(0)->isChecked());
    // Releasing the menu removes the language actions it added.
    engine->SetLangMenu(nullptr);
    EXPECT_TRUE(menu->actions().isEmpty());
}

} // namespace

#include "LanguageWidgetsTest.moc"
