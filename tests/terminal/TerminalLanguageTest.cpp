// The language engine finds the terminal's controls by their component names, in the owner
// window's section, and the window title in the terminal window's own section.
#include "language/LanguageWidgets.h"
#include "language/VQelLanguage.h"
#include "terminal/VQelTerminal.h"

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <gtest/gtest.h>
#include <memory>

using namespace qel::terminal;

namespace {

// A widget that is also a component, so the language engine can reach it both as the owner of
// "term" and as a Qt object; Object() hands back the widget itself.
class MainWindow : public QWidget, public qel::util::TComponent
{
public:
    // The component name and the object name are both "frmMain", which is the section whose keys
    // the test texts fill.
    MainWindow() : qel::util::TComponent(nullptr, "frmMain") { setObjectName(QStringLiteral("frmMain")); }
    QObject *Object() const override { return const_cast<MainWindow *>(this); }
};

} // namespace

TEST(TerminalLanguage, ControlsAndTitleAreTranslatedByName)
{
    auto window = std::make_unique<MainWindow>();
    // The terminal and the language component are created between BeginLoading and EndLoading, the
    // same loading phase the window tests use.
    window->BeginLoading();
    auto *term = new VQelTerminal(window.get(), "term");
    term->SetCaption(QStringLiteral("Terminal"));
    auto *language = qel::language::CreateBuiltinLanguage(window.get());
    window->EndLoading();

    // Language 1033 must give the English captions below, and 1029 the Czech ones checked further
    // down.
    language->SetLanguageId(1033);
    struct Case
    {
        QPushButton *button;
        const char *caption;
        const char *hint;
    };
    // Each button is paired with the caption and the tooltip it must carry in English.
    const Case english[] = {
        {term->SendLinebutton(), "Send", "Send with new line"},
        {term->BtnDirect(), "Raw", "Send without new line"},
        {term->ClearButton(), "Clear", "Clear history"},
        {term->BtnUndock(), "Undock window", "Undock terminal window"},
    };
    for (const Case &c : english) {
        EXPECT_EQ(c.button->text(), QString::fromUtf8(c.caption));
        EXPECT_EQ(c.button->toolTip(), QString::fromUtf8(c.hint));
    }
    EXPECT_EQ(term->RGroupMode()->title(), QStringLiteral(" Mode "));
    // The window title comes from the terminal's own section and matches the caption set above.
    EXPECT_EQ(term->Form()->windowTitle(), QStringLiteral("Terminal"));

    // An output line and a history item are added before the switch, so the last two checks show
    // that changing the language leaves run-time content alone.
    term->AddLine("kept", VQelTerminal_ltInLine);
    term->ManualLine()->addItem(QStringLiteral("history"));
    language->SetLanguageId(1029);
    EXPECT_EQ(term->SendLinebutton()->text(), QStringLiteral("Odeslat"));
    EXPECT_EQ(term->BtnDirect()->toolTip(), QStringLiteral("Odeslat bez odřádkování"));
    EXPECT_EQ(term->RGroupMode()->title(), QStringLiteral(" Režim "));
    // The title stays "Terminal" in the Czech text as well.
    EXPECT_EQ(term->Form()->windowTitle(), QStringLiteral("Terminal"));
    EXPECT_EQ(term->ManualLine()->count(), 1) << "the history is no language text";
    EXPECT_EQ(term->OutputLines().LineCount(), 2);
}

// The mode group is a radio group to the language engine: its "_Count" key sets ModeItems
// through the terminal's own layout, and a text without the key leaves the items alone.
TEST(TerminalLanguage, ModeGroupItemsFollowTheCountKey)
{
    struct Case
    {
        const char *label;
        // Each entry is appended with CRLF after the caption key of the group.
        std::vector<std::string> keys; // lines of [frmMain] besides the caption
        QStringList items;
        int modeIndex;
    };
    // Each case starts from these four items with index 1 selected.
    const QStringList set{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D")};
    // Count 0 leaves no items, so the index falls to -1 and the group hides. Count 2 takes keys _0
    // and _1, and index 1 is still in range, so it stays. Without a count key all four items
    // remain.
    const Case cases[] = {
        {"CountZeroEmpties", {"term_RGroupMode_Count=\"0\""}, {}, -1},
        {"CountTwoTakesTwoItems",
         {"term_RGroupMode_Count=\"2\"", "term_RGroupMode_0=\"Hex\"", "term_RGroupMode_1=\"Text\""},
         {QStringLiteral("Hex"), QStringLiteral("Text")},
         1},
        {"NoCountKeeps", {}, set, 1},
    };
    for (const Case &c : cases) {
        // An in-memory language file: a UTF-8 byte order mark, a [General] section naming language
        // 1033, then the [frmMain] section holding the group caption. Lines end with CRLF.
        std::string text = "\xEF\xBB\xBF[General]\r\nLanguageId=\"1033\"\r\n\r\n[frmMain]\r\n"
                           "term_RGroupMode=\" Mode \"\r\n";
        for (const std::string &line : c.keys)
            text += line + "\r\n";
        auto window = std::make_unique<MainWindow>();
        auto *term = new VQelTerminal(window.get(), "term");
        term->SetModeItems(set);
        term->SetModeIndex(1); // a selection the new items still have is kept
        (void)qel::language::CreateBuiltinLanguage(window.get(), "VQelLanguage1", [&](auto &engine) {
            engine.SetStartupAnyLanguages({});
            engine.SetStartupLanguages({text});
        });
        EXPECT_EQ(term->ModeItems(), c.items) << c.label;
        EXPECT_EQ(term->ModeIndex(), c.modeIndex) << c.label;
        // The group holds one radio button for each item, so the buttons are rebuilt along with
        // the item list.
        EXPECT_EQ(term->RGroupMode()->findChildren<QRadioButton *>().size(), c.items.size()) << c.label;
        EXPECT_EQ(term->RGroupMode()->isHidden(), c.items.isEmpty()) << c.label;
        // The caption key applies in every case, whatever happens to the items.
        EXPECT_EQ(term->RGroupMode()->title(), QStringLiteral(" Mode ")) << c.label;
    }
}
