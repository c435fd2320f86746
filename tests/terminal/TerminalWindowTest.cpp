// The terminal's window: its controls, the manual line with history and hex line, keys, close
// actions, the mode group, docking, the stored history and the output area's view.
#include "TestClock.h"
#include "appinfo/VQelAppInfo.h"
#include "terminal/TTerminalOutput.h"
#include "terminal/VQelTerminal.h"
#include "util/SettingsStore.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabWidget>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <gtest/gtest.h>
#include <memory>

using namespace qel::terminal;

namespace {

// The default component constructor is used, so only the Qt object name is "frmMain". Object()
// returns the widget, so the component base can find it.
class OwnerWindow : public QWidget, public qel::util::TComponent
{
public:
    OwnerWindow() { setObjectName(QStringLiteral("frmMain")); }
    QObject *Object() const override { return const_cast<OwnerWindow *>(this); }
};

// Records one OnTermSendData call: the bytes handed over and the flag for whether a line end was
// included.
struct Sent
{
    std::string data;
    bool includesCR;
};

// A main window that owns a terminal named "term", built inside the window's loading phase.
struct TerminalFixture : ::testing::Test
{
    // The terminal is created with owner as its owner and is never deleted by the fixture, so it
    // is held as a raw pointer.
    std::unique_ptr<OwnerWindow> owner = std::make_unique<OwnerWindow>();
    VQelTerminal *term = nullptr;
    std::vector<Sent> sent;

    // Sets a caption and a floating place of 20,30, then runs the optional configure step while
    // still loading. Settings made there are only stored, and EndLoading applies them.
    void build(const std::function<void(VQelTerminal *)> &configure = {})
    {
        owner->BeginLoading();
        term = new VQelTerminal(owner.get(), "term");
        term->SetCaption(QStringLiteral("Terminal"));
        term->SetFormLeft(20);
        term->SetFormTop(30);
        if (configure)
            configure(term);
        owner->EndLoading();
    }
    void attachHandler()
    {
        // The byte count is used to build the string, so zero bytes inside the data are kept (see
        // the FF 00 7A case).
        term->OnTermSendData = [this](VQelTerminal *sender, const char *data, int count, bool cr) {
            EXPECT_EQ(sender, term);
            sent.push_back({std::string(data, static_cast<size_t>(count)), cr});
        };
    }
    // Key tests need the form shown and active, so that focus and key events reach its controls.
    void showTerminal()
    {
        term->SetVisible(true);
        QApplication::setActiveWindow(term->Form());
        ASSERT_TRUE(QTest::qWaitForWindowActive(term->Form()));
    }
    // Sets the text directly without key events. The hex line still follows, as the "hello" test
    // shows.
    void typeInManualLine(const QString &text) { term->ManualLine()->setEditText(text); }
    // Send also puts a non-empty line into the history, so the history tests use this helper.
    void sendLine(const QString &text)
    {
        typeInManualLine(text);
        term->Send();
    }
};

} // namespace

TEST_F(TerminalFixture, ControlsHaveTheirNamesCaptionsPlacesAndStates)
{
    build();
    struct Control
    {
        const char *name;
        QWidget *widget;
        QRect rect;
        const char *caption;
        const char *hint;
    };
    // With no language component the built-in Czech captions show. The hex line sits in the manual
    // line's rectangle while hidden; showing it moves the manual line up, as the hex-layout test
    // checks.
    const Control controls[] = {
        {"term_RichEdit", term->RichEdit(), {0, 0, 398, 356}, "", ""}, // ends 2 above the manual line
        {"term_ManualLine", term->ManualLine(), {2, 358, 396, 21}, "", ""},
        {"term_HexManualLine", term->HexManualLine(), {2, 358, 396, 21}, "", ""},
        {"term_SendLinebutton",
         term->SendLinebutton(),
         {8, 388, 75, 25},
         "Odeslat",
         "Odeslat s odřádkováním"},
        {"term_BtnDirect", term->BtnDirect(), {88, 388, 75, 25}, "Přímo", "Odeslat bez odřádkování"},
        {"term_Clear", term->ClearButton(), {8, 420, 75, 25}, "Vymazat", "Vymazat historii"},
        {"term_BtnUndock", term->BtnUndock(), {88, 420, 75, 25}, "Uvolnit okno", "Uvolnit okno terminálu"},
        {"term_RGroupMode", term->RGroupMode(), {168, 381, 81, 61}, "Režim", ""},
        {"term_DebugInTime", term->DebugInTime(), {250, 389, 140, 21}, "DebugInTime", ""},
        {"term_DebugOutTime", term->DebugOutTime(), {250, 421, 140, 21}, "DebugOutTime", ""},
    };
    for (const Control &c : controls) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.widget, nullptr);
        // Controls are registered under the terminal's name, an underscore and the control name.
        auto *component = term->FindComponent(c.name);
        ASSERT_NE(component, nullptr) << "owned by the terminal under its name";
        EXPECT_EQ(component->Object(), c.widget);
        EXPECT_EQ(c.widget->objectName(), QString::fromUtf8(c.name));
        EXPECT_EQ(c.widget->parentWidget(), term->Form()) << "the window is the visual parent";
        EXPECT_EQ(c.widget->geometry(), c.rect);
        // The caption depends on the widget kind: button text, group title or line-edit text. The
        // output area and the combo box expect an empty string.
        QString caption;
        if (auto *b = qobject_cast<QPushButton *>(c.widget))
            caption = b->text();
        else if (auto *g = qobject_cast<QGroupBox *>(c.widget))
            caption = g->title();
        else if (auto *e = qobject_cast<QLineEdit *>(c.widget))
            caption = e->text();
        EXPECT_EQ(caption, QString::fromUtf8(c.caption));
        EXPECT_EQ(c.widget->toolTip(), QString::fromUtf8(c.hint));
    }
    EXPECT_NE(term->FindComponent("term_Form"), nullptr);
    EXPECT_EQ(term->Form()->objectName(), QStringLiteral("term_Form"));
    // Initial states: the hex line and the mode group are hidden (no items, index -1), the undock
    // button is disabled because the window floats, and the timing fields are off.
    EXPECT_TRUE(term->HexManualLine()->isHidden());
    EXPECT_FALSE(term->BtnUndock()->isEnabled());
    EXPECT_TRUE(term->RGroupMode()->isHidden());
    EXPECT_FALSE(term->DebugInTime()->isEnabled());
    EXPECT_TRUE(term->DebugOutTime()->isHidden());
    EXPECT_EQ(term->ModeIndex(), -1);
    EXPECT_EQ(term->Form()->windowTitle(), QStringLiteral("Terminal"));
    EXPECT_FALSE(term->Visible());
    EXPECT_FALSE(term->Docked()) << "no page control: the window floats";

    // A rename changes the prefix of every control and of the form. Captions stay as they are.
    term->SetName("dbg");
    EXPECT_NE(term->FindComponent("dbg_SendLinebutton"), nullptr);
    EXPECT_EQ(term->SendLinebutton()->objectName(), QStringLiteral("dbg_SendLinebutton"));
    EXPECT_EQ(term->SendLinebutton()->text(), QStringLiteral("Odeslat"));
    EXPECT_EQ(term->Form()->objectName(), QStringLiteral("dbg_Form"));

    // Calling SetName through the base must give the same result, so the renaming does not depend
    // on the static type used.
    qel::util::TComponent *asComponent = term; // a rename through the component base
    asComponent->SetName("log");
    EXPECT_EQ(term->SendLinebutton()->objectName(), QStringLiteral("log_SendLinebutton"));
    EXPECT_EQ(term->Form()->objectName(), QStringLiteral("log_Form"));
}

TEST_F(TerminalFixture, TitleReadsTerminalWithDiacriticsUntilCaptionIsApplied)
{
    owner->BeginLoading();
    term = new VQelTerminal(owner.get(), "term");
    // Until SetCaption runs, the title shows the accented spelling while Caption() already reports
    // the plain one.
    EXPECT_EQ(term->Form()->windowTitle(), QStringLiteral("Terminál"));
    EXPECT_EQ(term->Caption(), QStringLiteral("Terminal"));
    owner->EndLoading();
}

TEST_F(TerminalFixture, EndOfLoadingPlacesTheWindowAndThenRaisesOnFormCreate)
{
    // Counts OnFormCreate calls. It must fire exactly once, at EndLoading, after the form has been
    // placed at 20,30 and shown.
    int created = 0;
    build([&](VQelTerminal *t) {
        t->SetVisible(true);
        EXPECT_FALSE(t->Form()->isVisible()) << "while loading the value is only stored";
        t->OnFormCreate = [&](VQelTerminal *sender, QWidget *form, QPlainTextEdit *rich) {
            ++created;
            EXPECT_EQ(sender, term);
            EXPECT_EQ(form, term->Form());
            EXPECT_EQ(rich, term->RichEdit());
            EXPECT_EQ(form->pos(), QPoint(20, 30));
            EXPECT_TRUE(form->isVisible());
        };
    });
    EXPECT_EQ(created, 1);
    EXPECT_TRUE(term->Visible());
    // Once loading is over, setters act at once: the floating form moves and SetVisible(false)
    // hides it.
    term->SetFormLeft(40);
    EXPECT_EQ(term->Form()->x(), 40) << "a floating window moves at once";
    term->SetVisible(false);
    EXPECT_FALSE(term->Form()->isVisible());
}

TEST_F(TerminalFixture, HistoryIgnoresCaseKeepsTwentyOneNewestFirst)
{
    build();
    // History matching ignores case. A line that is already first is left as it was ("abc" stays
    // lower case). A match further down moves to the front with the new spelling, so "ABC" ends up
    // ahead of "xyz".
    sendLine(QStringLiteral("abc"));
    sendLine(QStringLiteral("abc"));
    EXPECT_EQ(term->History(), QStringList{QStringLiteral("abc")});
    sendLine(QStringLiteral("ABC"));
    EXPECT_EQ(term->History(), QStringList{QStringLiteral("abc")}) << "already first: unchanged";
    sendLine(QStringLiteral("xyz"));
    sendLine(QStringLiteral("ABC"));
    EXPECT_EQ(term->History(), (QStringList{QStringLiteral("ABC"), QStringLiteral("xyz")}));

    for (int i = 0; i < 25; ++i)
        sendLine(QStringLiteral("line %1").arg(i));
    const QStringList history = term->History();
    ASSERT_EQ(history.size(), 21);
    EXPECT_EQ(history.front(), QStringLiteral("line 24"));
    EXPECT_EQ(history.back(), QStringLiteral("line 4"));
}

TEST_F(TerminalFixture, WithoutAHandlerSendAndRawSendOnlyEmptyTheLines)
{
    build();
    typeInManualLine(QStringLiteral("hello"));
    // The hex line shows each byte as two upper-case hex digits followed by a space.
    EXPECT_EQ(term->HexManualLine()->text(), QStringLiteral("68 65 6C 6C 6F "));
    // Without a handler, Send still empties both lines and records the history. HistorySaved stays
    // false because there is no application information to store it under.
    term->Send();
    EXPECT_EQ(term->ManualLine()->currentText(), QString());
    EXPECT_EQ(term->HexManualLine()->text(), QString());
    EXPECT_EQ(term->History(), QStringList{QStringLiteral("hello")});
    EXPECT_FALSE(term->HistorySaved());

    typeInManualLine(QStringLiteral("raw"));
    // RawSend empties the lines but does not add "raw" to the history.
    term->RawSend();
    EXPECT_EQ(term->ManualLine()->currentText(), QString());
    EXPECT_EQ(term->HexManualLine()->text(), QString());
    EXPECT_EQ(term->History(), QStringList{QStringLiteral("hello")});
}

TEST_F(TerminalFixture, SendAddsTheTerminatorAndRawSendDoesNot)
{
    build();
    attachHandler();
    sendLine(QStringLiteral("AT"));
    typeInManualLine(QStringLiteral("AT"));
    term->RawSend();
    // Send appends "\r" and sets the flag; RawSend sends the bare text with the flag clear.
    term->Send(); // empty line: only the terminator
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].data, "AT\r");
    EXPECT_TRUE(sent[0].includesCR);
    EXPECT_EQ(sent[1].data, "AT");
    EXPECT_FALSE(sent[1].includesCR);
    EXPECT_EQ(sent[2].data, "\r");
    // Terminator() reports 0 in this set-up, under which Send appends "\r".
    EXPECT_EQ(term->Terminator(), 0);
}

TEST_F(TerminalFixture, HexLineAndManualLineStayEqual)
{
    build([](VQelTerminal *t) { t->SetShowHexEdit(true); });
    attachHandler();
    showTerminal();
    // Typing hex pairs rebuilds the manual line, but that update does not rewrite the hex text, so
    // "41 42" keeps its form without a trailing space.
    QLineEdit *hex = term->HexManualLine();
    hex->setFocus();
    QTest::keyClicks(hex, QStringLiteral("41 42"));
    EXPECT_EQ(term->ManualLine()->currentText(), QStringLiteral("AB"));
    EXPECT_EQ(hex->text(), QStringLiteral("41 42")) << "the update does not come back";
    // Return in the hex line sends the bytes without a line end and without recording history.
    QTest::keyClick(hex, Qt::Key_Return);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].data, "AB");
    EXPECT_FALSE(sent[0].includesCR);
    EXPECT_TRUE(term->History().isEmpty());

    // Bytes that are no UTF-8 survive as one character each.
    hex->setText(QStringLiteral("FF 00 7A"));
    // Each byte that is not valid UTF-8 becomes one character of its own, so the three bytes give
    // three characters. Send takes the bytes from the hex line and appends "\r".
    EXPECT_EQ(term->ManualLine()->currentText(), QString::fromLatin1("\xff\0z", 3))
        << "the manual line shows FF as a character of its own";
    term->Send();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].data, std::string("\xff\x00z\r", 4)) << "the hex line's bytes are sent";

    QTest::keyClicks(hex, QStringLiteral("31"));
    // Escape in the hex line empties both lines without sending anything and moves the focus to
    // the manual line.
    QTest::keyClick(hex, Qt::Key_Escape);
    EXPECT_EQ(hex->text(), QString());
    EXPECT_EQ(term->ManualLine()->currentText(), QString());
    EXPECT_TRUE(term->ManualLine()->hasFocus() || term->ManualLine()->lineEdit()->hasFocus());
}

TEST_F(TerminalFixture, KeysTypedOnTheOutputAreaGoToTheManualLine)
{
    build();
    attachHandler();
    term->AddLine("shown", VQelTerminal_ltInLine);
    const QString before = term->RichEdit()->toPlainText();
    // Printable keys and Backspace typed on the output area edit the manual line, so "x", "y" and
    // Backspace leave "x" while the output text stays unchanged.
    QTest::keyClick(term->RichEdit(), Qt::Key_X);
    QTest::keyClick(term->RichEdit(), Qt::Key_Y);
    QTest::keyClick(term->RichEdit(), Qt::Key_Backspace);
    EXPECT_EQ(term->ManualLine()->currentText(), QStringLiteral("x"));
    EXPECT_EQ(term->RichEdit()->toPlainText(), before);
    // Ctrl+Z sends the manual line followed by byte 0x1A.
    QTest::keyClick(term->RichEdit(), Qt::Key_Z, Qt::ControlModifier);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].data, "x\x1a");

    // Enter on the raw-send button sends with the terminator; the blank still presses it.
    typeInManualLine(QStringLiteral("q"));
    QTest::keyClick(term->BtnDirect(), Qt::Key_Return);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].data, "q\r");
    EXPECT_TRUE(sent[1].includesCR);
}

TEST_F(TerminalFixture, EscSendsWithByte27OnlyWhileTheListIsClosed)
{
    build();
    attachHandler();
    showTerminal();
    // A history entry is sent first so the drop-down list has an item and can open. That call's
    // record is then cleared.
    sendLine(QStringLiteral("old"));
    sent.clear();
    QComboBox *manual = term->ManualLine();
    manual->setFocus();
    typeInManualLine(QStringLiteral("esc"));
    manual->showPopup();
    ASSERT_TRUE(manual->view()->isVisible());
    // While the list is open, Escape only closes it. Once it is closed, Escape sends the line
    // followed by byte 27.
    QTest::keyClick(manual->view(), Qt::Key_Escape);
    EXPECT_FALSE(manual->view()->isVisible());
    EXPECT_TRUE(sent.empty());
    QTest::keyClick(manual->lineEdit(), Qt::Key_Escape);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].data, "esc\x1b");
}

TEST_F(TerminalFixture, ScrollKeysMoveTheOutputAreaWhereverTheFocusIs)
{
    build();
    showTerminal();
    // The output area must not have focus here, so it keeps following the newest line.
    term->SendLinebutton()->setFocus(); // the output area without focus follows the newest line
    // 200 lines overflow the view, so the scroll bar has a range. processEvents lets the layout
    // catch up before the value is read.
    for (int i = 0; i < 200; ++i)
        term->AddLine("line " + std::to_string(i), VQelTerminal_ltInLine);
    QCoreApplication::processEvents();
    QScrollBar *bar = term->RichEdit()->verticalScrollBar();
    const int bottom = bar->value();
    ASSERT_GT(bottom, 0) << "the view follows the newest line";
    // Page Up on a button and Up on the hex line scroll the output area. Up does not browse the
    // history: the manual line stays empty.
    QTest::keyClick(term->SendLinebutton(), Qt::Key_PageUp);
    const int paged = bar->value();
    EXPECT_LT(paged, bottom);
    QTest::keyClick(term->HexManualLine(), Qt::Key_Up);
    EXPECT_EQ(bar->value(), paged - 1);
    EXPECT_EQ(term->ManualLine()->currentText(), QString());
}

TEST_F(TerminalFixture, CloseActions)
{
    build([](VQelTerminal *t) { t->SetVisible(true); });
    // The default action is trmcaDock. With no page control to dock into, closing leaves the
    // window open.
    term->Form()->close();
    EXPECT_TRUE(term->Form()->isVisible()) << "trmcaDock without a page control keeps it open";

    term->SetTermCloseAction(trmcaHide);
    term->Form()->close();
    EXPECT_FALSE(term->Visible());

    term->SetVisible(true);
    term->SetTermCloseAction(trmcaMinimize);
    term->Form()->close();
    EXPECT_TRUE(term->Form()->isMinimized());

    // trmcaFree destroys the form and its controls. Their accessors then return null, and their
    // names are removed from the component lookup.
    term->SetTermCloseAction(trmcaFree);
    term->Form()->close();
    EXPECT_EQ(term->Form(), nullptr);
    EXPECT_EQ(term->RichEdit(), nullptr);
    EXPECT_EQ(term->FindComponent("term_RichEdit"), nullptr) << "the controls are forgotten";
    // Pending deferred deletions are delivered before the calls that follow, which must work
    // without any window.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The terminal lives on: it only remembers the line type now.
    term->AddString("after", VQelTerminal_ltOutLine);
    EXPECT_EQ(term->LastLineType(), VQelTerminal_ltOutLine);
    term->Send();
    term->SetVisible(true);
    // Without a form, SetVisible(true) has no effect and Visible stays false.
    EXPECT_FALSE(term->Visible());
}

TEST_F(TerminalFixture, ModeGroupHasOneOrTwoColumnsAndMovesTheTimingFields)
{
    build();
    // Four items need two columns: the group grows from 81 to 121 wide, ending at 289. The timing
    // fields start 9 further right, at 298, and narrow to 100, so they end at 398.
    term->SetModeItems({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")});
    EXPECT_FALSE(term->RGroupMode()->isHidden());
    EXPECT_EQ(term->RGroupMode()->width(), 121);
    EXPECT_EQ(term->DebugInTime()->geometry(), QRect(298, 389, 100, 21));
    EXPECT_EQ(term->DebugOutTime()->geometry(), QRect(298, 421, 100, 21));
    EXPECT_EQ(term->ModeIndex(), 0) << "the first item is selected when none was";
    // The index is clamped to the item range: 7 becomes 3, the last item, and any negative value
    // becomes -1.
    term->SetModeIndex(7);
    EXPECT_EQ(term->ModeIndex(), 3);
    term->SetModeIndex(-5);
    EXPECT_EQ(term->ModeIndex(), -1);

    // Two items go back to one column: the group ends at 249 and the fields start at 258 with
    // their 140 width.
    term->SetModeItems({QStringLiteral("x"), QStringLiteral("y")});
    EXPECT_EQ(term->RGroupMode()->width(), 81);
    EXPECT_EQ(term->DebugInTime()->geometry(), QRect(258, 389, 140, 21));
    EXPECT_EQ(term->ModeIndex(), 0);
    term->SetModeItems({});
    EXPECT_TRUE(term->RGroupMode()->isHidden());
}

TEST_F(TerminalFixture, HexLineLayoutAndAnchorsFollowTheWindow)
{
    build([](VQelTerminal *t) {
        t->SetShowHexEdit(true);
        t->SetVisible(true);
    });
    EXPECT_FALSE(term->HexManualLine()->isHidden());
    // Showing the hex line lifts the manual line by 23 to 335 and shortens the output area to 333,
    // keeping 2 pixels between them.
    EXPECT_EQ(term->ManualLine()->geometry(), QRect(2, 335, 396, 21));
    EXPECT_EQ(term->RichEdit()->geometry(), QRect(0, 0, 398, 333));

    // The output area and the lines stretch with the window, the hex line stays at the bottom (358
    // + 100 = 458), and the buttons keep their left edge and move down by 100.
    term->Form()->resize(500, 550); // 100 wider and taller
    EXPECT_EQ(term->RichEdit()->geometry(), QRect(0, 0, 498, 433));
    EXPECT_EQ(term->HexManualLine()->geometry(), QRect(2, 458, 496, 21));
    EXPECT_EQ(term->SendLinebutton()->geometry(), QRect(8, 488, 75, 25));
    EXPECT_EQ(term->FormWidth(), 500);

    // Hidden again, the hex line hands its place to the manual line, and the output area grows to
    // 456, 2 above it.
    term->SetShowHexEdit(false);
    EXPECT_TRUE(term->HexManualLine()->isHidden());
    EXPECT_EQ(term->ManualLine()->geometry(), QRect(2, 458, 496, 21));
    EXPECT_EQ(term->RichEdit()->geometry(), QRect(0, 0, 498, 456));
}

TEST_F(TerminalFixture, DocksIntoAPageAndUndocksToItsFloatingPlace)
{
    QTabWidget pages;
    // With a page control the form becomes a tab titled with the caption, and the undock button is
    // enabled only while docked.
    build([&](VQelTerminal *t) {
        t->SetParentPageControl(&pages);
        t->SetVisible(true);
    });
    EXPECT_TRUE(term->Docked());
    EXPECT_EQ(pages.count(), 1);
    EXPECT_EQ(pages.widget(0), term->Form());
    EXPECT_EQ(pages.tabText(0), QStringLiteral("Terminal"));
    EXPECT_TRUE(term->BtnUndock()->isEnabled());
    term->Form()->close(); // trmcaDock: stays docked

    // Undocking removes the tab and makes the form a top-level window at its stored floating
    // place, still visible.
    QTest::mouseClick(term->BtnUndock(), Qt::LeftButton);
    EXPECT_FALSE(term->Docked());
    EXPECT_EQ(pages.count(), 0);
    EXPECT_TRUE(term->Form()->isWindow());
    EXPECT_EQ(term->Form()->pos(), QPoint(20, 30));
    EXPECT_FALSE(term->BtnUndock()->isEnabled());
    EXPECT_TRUE(term->Visible());

    // A floating window that has a page control docks again when closed under trmcaDock.
    term->Form()->close(); // trmcaDock docks it again
    EXPECT_TRUE(term->Docked());
    EXPECT_EQ(pages.count(), 1);
}

TEST_F(TerminalFixture, HistoryIsStoredUnderTheApplicationsKeyWhenAttached)
{
    auto *info = new qel::appinfo::VQelAppInfo(owner.get(), "VQelAppInfo1");
    info->SetAppName("Tester");
    build([&](VQelTerminal *t) { t->SetQelAppInfo(info); });
    // The key is built from a fixed prefix, the application name and a fixed suffix.
    EXPECT_EQ(term->HistoryRegistryKey(), "Software\\QEL s.r.o.\\Tester\\QelTerminalHistory");
    sendLine(QStringLiteral("one"));
    sendLine(QStringLiteral("two"));
    EXPECT_FALSE(term->HistorySaved());
    // The history is written when the window loses activation, not when a line is sent.
    QEvent deactivate(QEvent::WindowDeactivate);
    QApplication::sendEvent(term->Form(), &deactivate);
    EXPECT_TRUE(term->HistorySaved());

    qel::util::TSettingsStore store;
    const std::string key = term->HistoryRegistryKey() + "\\term";
    // Values are stored under a subkey named after the terminal, one per entry, named by index
    // with index 0 the newest.
    EXPECT_EQ(store.ValueNames(key), (std::vector<std::string>{"0", "1"}));
    EXPECT_EQ(store.ReadString(key, "0"), "two");

    // A new window reads it back at the end of loading.
    auto other = std::make_unique<OwnerWindow>();
    other->BeginLoading();
    auto *info2 = new qel::appinfo::VQelAppInfo(other.get(), "VQelAppInfo1");
    info2->SetAppName("Tester");
    auto *term2 = new VQelTerminal(other.get(), "term");
    term2->SetQelAppInfo(info2);
    other->EndLoading();
    EXPECT_EQ(term2->History(), (QStringList{QStringLiteral("two"), QStringLiteral("one")}));
    EXPECT_TRUE(term2->HistorySaved());

    // The application information goes away: the terminal forgets it.
    delete info2;
    EXPECT_EQ(term2->QelAppInfo(), nullptr);
}

TEST_F(TerminalFixture, OutputAreaShowsColouredLinesAndFollowsTheNewestLine)
{
    build();
    // Each line kind has its own prefix. Binary output shows " - # " and hex bytes. Incoming text
    // shows "+ ", with CR and LF as <#0D><#0A>. ltExtraR shows "E ", keeps tabs, and draws a raw
    // LF as U+240A.
    term->AddLine(std::string("\x01\x02\x0a", 3), VQelTerminal_ltOutBin);
    term->AddString(std::string("A\r\nB", 4), VQelTerminal_ltInLine);
    term->AddLine(std::string("t\tx\ny", 5), VQelTerminal_ltExtraR);
    QTextDocument *doc = term->RichEdit()->document();
    ASSERT_EQ(doc->blockCount(), 4);
    EXPECT_EQ(doc->findBlockByNumber(0).text(), QStringLiteral(" - # 01 02 0A"));
    EXPECT_EQ(doc->findBlockByNumber(1).text(), QStringLiteral("+ A<#0D><#0A>B"));
    EXPECT_EQ(doc->findBlockByNumber(2).text(), QStringLiteral("E t\tx\u240Ay"))
        << "a raw line feed shows as its picture and does not break the line";

    // The cursor moves one step past the column because charFormat reports the character before
    // the cursor. The mask drops the alpha bits.
    auto colourAt = [&](int block, int column) {
        QTextCursor c(doc->findBlockByNumber(block));
        c.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, column + 1);
        return c.charFormat().foreground().color().rgb() & 0xFFFFFF;
    };
    // Block 0, column 5 is the first hex digit, shown in blue. In block 1, the "+" at 0 and the
    // "B" at 13 are black, and column 4 is inside the <#0D> marker, shown in blue. In block 2,
    // column 2 is the "t", shown in red.
    EXPECT_EQ(colourAt(0, 5), 0x0000FFu);
    EXPECT_EQ(colourAt(1, 0), 0x000000u);
    EXPECT_EQ(colourAt(1, 4), 0x0000FFu);
    EXPECT_EQ(colourAt(1, 13), 0x000000u);
    EXPECT_EQ(colourAt(2, 2), 0xFF0000u);

    // characterCount() counts the final paragraph separator, so minus one is the end position.
    EXPECT_EQ(term->RichEdit()->textCursor().position(), doc->characterCount() - 1)
        << "without focus the caret follows the end";
}

// Nobody sees a hidden window: its texts wait raw until it is shown, floating or as the page that
// becomes current, and then show in order.
TEST_F(TerminalFixture, HiddenWindowShowsItsTextsWhenShown)
{
    QTabWidget pages;
    // Another page comes first, so the terminal's tab is not current when it is added.
    pages.addTab(new QWidget, QStringLiteral("Other"));
    build([&](VQelTerminal *t) { t->SetParentPageControl(&pages); });
    pages.show();
    pages.setCurrentIndex(0);
    term->SetVisible(true); // docked, but another page is current
    // Page 0 is selected again after SetVisible, and the ASSERT confirms the form is hidden before
    // any text arrives.
    pages.setCurrentIndex(0);
    ASSERT_FALSE(term->Form()->isVisible());
    term->AddLine("first", VQelTerminal_ltOutLine);
    term->AddString("second", VQelTerminal_ltInLine);
    EXPECT_GT(term->PendingBytes(), 0);
    pages.setCurrentWidget(term->Form());
    EXPECT_EQ(term->PendingBytes(), 0) << "shown as the page became current";
    // This text arrives while the form is shown and continues the open "+" line, giving "second
    // more".
    term->AddString(" more", VQelTerminal_ltInLine);
    QTextDocument *doc = term->RichEdit()->document();
    ASSERT_EQ(doc->blockCount(), 2);
    EXPECT_EQ(doc->findBlockByNumber(0).text(), QStringLiteral(" - first"));
    EXPECT_EQ(doc->findBlockByNumber(1).text(), QStringLiteral("+ second more"));

    pages.setCurrentIndex(0);
    // The empty ltInLine call only closes the open "+" line without adding a block, so "E third"
    // becomes block 2.
    term->AddLine("", VQelTerminal_ltInLine);
    term->AddLine("third", VQelTerminal_ltExtraR);
    EXPECT_GT(term->PendingBytes(), 0);
    doc = term->RichEdit()->document();
    EXPECT_EQ(term->PendingBytes(), 0) << "reading the area shows what waited";
    ASSERT_EQ(doc->blockCount(), 4);
    EXPECT_EQ(doc->findBlockByNumber(2).text(), QStringLiteral("E third"));
}

TEST_F(TerminalFixture, WithFocusTheSelectionStaysOnTheSameText)
{
    // Nineteen lines plus two more make 21, one over the cap of 20, so lines are cut from the top
    // while the selection is on block 10.
    build([](VQelTerminal *t) { t->SetMaxLines(20); });
    showTerminal();
    for (int i = 0; i < 19; ++i)
        term->AddLine("line " + std::to_string(i), VQelTerminal_ltInLine);
    TTerminalOutput *rich = term->RichEdit();
    rich->setFocus();
    ASSERT_TRUE(rich->hasFocus());
    QTextDocument *doc = rich->document();
    const QTextBlock block = doc->findBlockByNumber(10);
    QTextCursor select(doc);
    select.setPosition(block.position());
    select.setPosition(block.position() + block.length() - 1, QTextCursor::KeepAnchor);
    rich->setTextCursor(select);
    ASSERT_EQ(rich->textCursor().selectedText(), QStringLiteral("+ line 10"));

    term->AddLine("more", VQelTerminal_ltInLine);
    term->AddLine("and more", VQelTerminal_ltInLine); // 21 lines: the top ones go
    ASSERT_LT(doc->blockCount(), 21);
    EXPECT_EQ(rich->textCursor().selectedText(), QStringLiteral("+ line 10"));
    EXPECT_TRUE(rich->hasFocus());
}

TEST_F(TerminalFixture, WithFocusTheViewStaysOnTheSameLines)
{
    build([](VQelTerminal *t) { t->SetMaxLines(100); });
    showTerminal();
    for (int i = 0; i < 99; ++i)
        term->AddLine("line " + std::to_string(i), VQelTerminal_ltInLine);
    QCoreApplication::processEvents();
    TTerminalOutput *rich = term->RichEdit();
    rich->setFocus();
    ASSERT_TRUE(rich->hasFocus());
    rich->verticalScrollBar()->setValue(40);
    const QString firstInView = rich->document()->findBlockByNumber(40).text();
    ASSERT_EQ(firstInView, QStringLiteral("+ line 40"));

    term->AddLine("new", VQelTerminal_ltInLine);
    term->AddLine("newer", VQelTerminal_ltInLine); // 101 lines: eleven go from the top
    QCoreApplication::processEvents();
    ASSERT_EQ(rich->document()->findBlockByNumber(0).text(), QStringLiteral("+ line 11"));
    // FirstVisibleLine must move with the trim so the same text stays at the top of the view.
    EXPECT_EQ(rich->document()->findBlockByNumber(rich->FirstVisibleLine()).text(), firstInView);
}

TEST_F(TerminalFixture, WithFocusAtTheNewestLineTheViewKeepsFollowing)
{
    // Activating the window puts the focus into the output area; lines that keep arriving must
    // stay in view as long as the reader has not scrolled away or selected something.
    build([](VQelTerminal *t) { t->SetMaxLines(500); });
    showTerminal();
    TTerminalOutput *rich = term->RichEdit();
    rich->setFocus();
    ASSERT_TRUE(rich->hasFocus());
    QScrollBar *bar = rich->verticalScrollBar();
    for (int i = 0; i < 80; ++i) {
        term->AddLine("line " + std::to_string(i), VQelTerminal_ltInLine);
        QCoreApplication::processEvents();
        // The newest line's own layout may come one step later than the view follows it.
        ASSERT_GE(bar->value(), bar->maximum() - 1) << "stopped following after line " << i;
    }
    EXPECT_GT(rich->FirstVisibleLine(), 0);
    EXPECT_TRUE(rich->hasFocus());
    // Scrolled back by the reader: the view stays there.
    bar->setValue(bar->maximum() / 2);
    const int kept = bar->value();
    term->AddLine("newer", VQelTerminal_ltInLine);
    QCoreApplication::processEvents();
    EXPECT_EQ(bar->value(), kept);
}

TEST_F(TerminalFixture, ButtonsGrowToTheirCaptionsAndTheControlsBesideThemMove)
{
    build([](VQelTerminal *t) { t->SetModeItems({QStringLiteral("a"), QStringLiteral("b")}); });
    QFont big = term->Form()->font();
    struct Case
    {
        QString undock;
        double fontScale;
    };
    // Each case sets a font and a caption and then shows the form, so layout runs with them. A
    // long caption or a doubled font must widen the button and push the controls to its right. The
    // short "x" comes last to show that the width falls back.
    for (const Case &c : {Case{QStringLiteral("Undock window"), 1.0}, Case{QStringLiteral("Uvolnit okno"), 2.0},
                          Case{QStringLiteral("x"), 1.0}}) {
        SCOPED_TRACE(c.undock.toStdString() + " at " + std::to_string(c.fontScale));
        QFont f = big;
        f.setPointSizeF(big.pointSizeF() * c.fontScale);
        term->Form()->setFont(f);
        term->BtnUndock()->setText(c.undock);
        term->SendLinebutton()->setText(QStringLiteral("Send"));
        showTerminal();
        QCoreApplication::processEvents();
        const QPushButton *send = term->SendLinebutton(), *direct = term->BtnDirect(), *clear = term->ClearButton(),
                          *undock = term->BtnUndock();
        for (const QPushButton *b : {send, direct, clear, undock}) {
            QStyleOptionButton option;
            option.initFrom(b);
            option.rect = b->rect();
            // The contents rectangle excludes the frame and margins, so this checks that the whole
            // caption fits inside the button.
            const QRect contents = b->style()->subElementRect(QStyle::SE_PushButtonContents, &option, b);
            EXPECT_GE(contents.width(), b->fontMetrics().horizontalAdvance(b->text()))
                << b->objectName().toStdString() << " cuts its caption";
            EXPECT_GE(b->width(), 75);
        }
        EXPECT_LT(send->geometry().right(), direct->geometry().left());
        EXPECT_LT(clear->geometry().right(), undock->geometry().left());
        EXPECT_LT(undock->geometry().right(), term->RGroupMode()->geometry().left());
        EXPECT_LT(term->RGroupMode()->geometry().right(), term->DebugInTime()->geometry().left());
        EXPECT_LT(term->DebugInTime()->geometry().right(), term->Form()->width()) << "still inside the window";
        // Hidden at the end of each case so the next showTerminal shows the form again and lays it
        // out anew.
        term->Form()->hide();
    }
    // After the short caption the undock button is back at its design width of 75 and the group
    // back at its design place of 168.
    EXPECT_EQ(term->BtnUndock()->width(), 75) << "short captions keep the design width";
    EXPECT_EQ(term->RGroupMode()->x(), 168);
}

TEST_F(TerminalFixture, TimingFieldsShowWithDebugWindowsVisible)
{
    // The test clock replaces the time source, so the value written into the in-field can be
    // checked exactly.
    qel::test::TestClock clock(10000);
    build([](VQelTerminal *t) { t->SetDebugWindowsVisible(true); });
    EXPECT_FALSE(term->DebugInTime()->isHidden());
    clock.advance(25);
    // An incoming line writes the in-field. The out-field keeps its initial text because nothing
    // has been sent.
    term->AddString("in", VQelTerminal_ltInLine);
    EXPECT_EQ(term->DebugInTime()->text(), QStringLiteral("2025"));
    EXPECT_EQ(term->DebugOutTime()->text(), QStringLiteral("DebugOutTime"));
    term->SetDebugWindowsVisible(false);
    EXPECT_TRUE(term->DebugInTime()->isHidden());
}

TEST(TerminalWithoutWindow, AnOwnerThatIsNoWindowGivesATerminalThatOnlyLogs)
{
    // A bare component is no widget, so the terminal builds no form. AddLine and Send are still
    // accepted, and the line type is still recorded.
    qel::util::TComponent owner;
    auto *term = new VQelTerminal(&owner, "term");
    EXPECT_EQ(term->Form(), nullptr);
    term->AddLine("x", VQelTerminal_ltInLine);
    term->Send();
    EXPECT_EQ(term->LastLineType(), VQelTerminal_ltInLine);
}
