// The tree cell editor on real item views: the lent edit, write-back rules, row moves, focus
// loss, Esc, the SetLink messages and giving the edit back to its home.
#include "ControlsTestSupport.h"

#include "controls/ControlMessage.h"
#include "controls/MFButtonEdit.h"
#include "controls/MFComboEdit.h"
#include "controls/MFEdit.h"
#include "controls/MFNumEdit.h"
#include "controls/VSTEditHost.h"
#include "controls/VSTEditor.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QStandardItemModel>
#include <QTableView>
#include <QTreeView>

using namespace qel::controls;

namespace {

// Catches the developer messages for the life of a test.
struct MessageCatcher
{
    // Filled in arrival order, one entry per message, so a test can check both how many were sent
    // and their exact wording.
    QStringList messages;
    MessageCatcher()
    {
        // The handler captures this, so the catcher must be in place before the code under test
        // sends anything.
        SetControlMessageHandler([this](const QString &text) { messages << text; });
    }
    // Resetting to an empty handler stops a later message from reaching this catcher after it is
    // gone.
    ~MessageCatcher() { SetControlMessageHandler({}); }
};

// One OnNewText call as the host reported it, kept so a test can check which cell was written and
// with what.
struct NewText
{
    int row;
    int column;
    QString text;
};

// A window like the main window's scan page: a home page holding the hidden MFEdit1, a list of
// three rows and four columns, and another control to click into.
template <class View> struct ListFixture : ::testing::Test
{
    QWidget window;
    QWidget *page = new QWidget(&window);
    // The page is the edit's home parent: a lent edit moves to the view's viewport and ExpectHome
    // checks that it comes back here.
    TMFEdit *edit = new TMFEdit(page, nullptr, "MFEdit1");
    View *view = new View(&window);
    QLineEdit *elsewhere = new QLineEdit(&window);
    QStandardItemModel model{3, 4};
    // A single editor serves every edit of the fixture; it holds at most one link at a time.
    TVSTEditor editor{nullptr, "VSTEditor1"};
    TVSTEditHost *host = nullptr;
    std::vector<NewText> written;
    int cancelled = 0;
    QString startText; // the text the next edit starts with (empty: the cell's text)
    // Passed to CreateEditLink: when true the caret goes to the end with nothing selected,
    // otherwise the whole text is selected.
    bool startedByTyping = false;

    void SetUp() override
    {
        // Each cell starts as "r<row>c<column>", e.g. row 1, column 2 reads "r1c2", so a test can
        // tell an unchanged cell from a written one.
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c)
                model.setItem(r, c, new QStandardItem(QStringLiteral("r%1c%2").arg(r).arg(c)));
        view->setModel(&model);
        // Row selection lets the row-move tests check that the whole new row is selected after
        // Enter.
        view->setSelectionBehavior(QAbstractItemView::SelectRows);
        auto *layout = new QHBoxLayout(&window);
        layout->addWidget(page);
        layout->addWidget(view);
        layout->addWidget(elsewhere);
        window.resize(700, 300);
        // The edit stays hidden in its home until an edit lends it, and must be hidden again
        // after.
        edit->hide();
        editor.SetEditor(edit);
        host = new TVSTEditHost(view, &editor);
        // Only columns 2 and 3 may be edited, so Edit on column 0 or 1 returns false and starts
        // nothing.
        host->OnEditing = [](TVSTEditHost *, const QModelIndex &index, bool &allowed) {
            allowed = index.column() == 2 || index.column() == 3;
        };
        // An empty startText means the edit starts with the cell's own text; a set startText
        // stands for what the user typed to start the edit.
        host->OnCreateEditor = [this](TVSTEditHost *, const QModelIndex &index) {
            const QString cell = index.data().toString();
            const QString text = startText.isEmpty() ? cell : startText;
            return editor.CreateEditLink(text, startedByTyping);
        };
        // Writing to the model here is what makes a written text show up in the cell, as the model
        // checks after Up expect.
        host->OnNewText = [this](TVSTEditHost *, const QModelIndex &index, const QString &text) {
            written.push_back({index.row(), index.column(), text});
            model.setData(index, text);
        };
        // Counts cancelled edits; Esc must add exactly one.
        host->OnEditCancelled = [this](TVSTEditHost *, const QModelIndex &) { ++cancelled; };
        // An ASSERT in SetUp stops the test before it runs if the window cannot be shown active.
        ASSERT_TRUE(qel::test::ShowActive(window));
        // Focus starts on the view so the tests can check that the view has it again after Enter
        // or Esc.
        view->setFocus();
    }

    // Returns false when OnEditing refuses the cell.
    bool Edit(int row, int column) { return host->EditNode(model.index(row, column)); }

    // Checks every sign that an edit is over: no edit running, the edit hidden, back in its page
    // and the editor holding no link.
    void ExpectHome()
    {
        EXPECT_FALSE(host->IsEditing());
        EXPECT_FALSE(edit->isVisible()) << "the editor is hidden after the edit";
        EXPECT_EQ(edit->parentWidget(), page) << "and back in its home page";
        EXPECT_EQ(editor.Link(), nullptr);
    }
};

using TreeEdit = ListFixture<QTreeView>;
using TableEdit = ListFixture<QTableView>;

// The lent edit is the same control moved into the viewport, offset 6 pixels from the cell's left
// edge, and the link reports the same rectangle.
TEST_F(TreeEdit, TheLentEditSitsInTheCellSixPixelsInAndHasTheFocus)
{
    ASSERT_TRUE(Edit(1, 2));
    EXPECT_TRUE(host->IsEditing());
    EXPECT_EQ(edit->parentWidget(), view->viewport()) << "lent, not a new control";
    EXPECT_TRUE(edit->isVisible());
    EXPECT_TRUE(edit->hasFocus());
    const QRect cell = view->visualRect(model.index(1, 2));
    EXPECT_EQ(edit->geometry().left(), cell.left() + 6);
    EXPECT_EQ(host->EditLink()->EditorBounds(), edit->geometry());
    EXPECT_EQ(edit->text().toStdString(), "r1c2");
    EXPECT_EQ(edit->selectedText().toStdString(), "r1c2") << "not started by typing: selected";
}

TEST_F(TreeEdit, ColumnsThatMayNotBeEditedStartNothing)
{
    EXPECT_FALSE(Edit(0, 0));
    EXPECT_FALSE(Edit(0, 1));
    ExpectHome();
}

// Unchanged text is not written back, yet Enter still moves down: from row 0 to row 1, keeping
// column 2, with that row selected and the focus back on the view.
TEST_F(TreeEdit, EnterWithoutAChangeWritesNothingAndMovesToTheNextRow)
{
    ASSERT_TRUE(Edit(0, 2));
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_TRUE(written.empty());
    ExpectHome();
    EXPECT_EQ(view->currentIndex().row(), 1);
    EXPECT_EQ(view->currentIndex().column(), 2);
    EXPECT_TRUE(view->selectionModel()->isRowSelected(1, {}));
    EXPECT_TRUE(view->hasFocus());
}

// A typed start counts as a change, so Enter writes at once; the caret sits at 5, the length of
// "r0c3x".
TEST_F(TreeEdit, StartedByTypingWritesBackEvenOnAnImmediateEnter)
{
    startText = QStringLiteral("r0c3x");
    startedByTyping = true;
    ASSERT_TRUE(Edit(0, 3));
    EXPECT_EQ(edit->cursorPosition(), 5) << "caret at the end";
    EXPECT_TRUE(edit->selectedText().isEmpty());
    QTest::keyClick(edit, Qt::Key_Return);
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].text.toStdString(), "r0c3x");
    EXPECT_EQ(written[0].row, 0);
    EXPECT_EQ(written[0].column, 3);
}

// The typed "host" is written to row 2, column 2, and Up moves the current row from 2 to 1.
TEST_F(TreeEdit, TypedChangesAreWrittenAndUpMovesToThePreviousRow)
{
    ASSERT_TRUE(Edit(2, 2));
    QTest::keyClicks(edit, QStringLiteral("host"));
    QTest::keyClick(edit, Qt::Key_Up);
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].text.toStdString(), "host");
    EXPECT_EQ(model.item(2, 2)->text().toStdString(), "host");
    EXPECT_EQ(view->currentIndex().row(), 1);
    ExpectHome();
}

// With no row below the last, Enter ends the edit and the current row stays 2.
TEST_F(TreeEdit, EnterOnTheLastRowEndsTheEditAndTheFocusStays)
{
    ASSERT_TRUE(Edit(2, 3));
    QTest::keyClick(edit, Qt::Key_Return);
    ExpectHome();
    EXPECT_EQ(view->currentIndex().row(), 2);
    EXPECT_TRUE(view->hasFocus());
}

// Esc drops the typed text, reports one cancel, leaves the current row as it was and gives the
// focus back to the view.
TEST_F(TreeEdit, EscEndsTheEditWithoutWritingBack)
{
    ASSERT_TRUE(Edit(1, 3));
    QTest::keyClicks(edit, QStringLiteral("changed"));
    QTest::keyClick(edit, Qt::Key_Escape);
    EXPECT_TRUE(written.empty());
    EXPECT_EQ(cancelled, 1);
    EXPECT_EQ(model.item(1, 3)->text().toStdString(), "r1c3");
    EXPECT_EQ(view->currentIndex().row(), 1) << "Esc does not move";
    EXPECT_TRUE(view->hasFocus());
    ExpectHome();
}

// The edit ends after the focus change has gone through the event loop, hence QTRY_VERIFY; the
// focus stays on the other control.
TEST_F(TreeEdit, LeavingTheEditorAcceptsAChangedText)
{
    ASSERT_TRUE(Edit(1, 2));
    QTest::keyClicks(edit, QStringLiteral("new"));
    elsewhere->setFocus(Qt::MouseFocusReason);
    QTRY_VERIFY(!host->IsEditing());
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].text.toStdString(), "new");
    EXPECT_TRUE(elsewhere->hasFocus()) << "the list does not take the focus back";
    ExpectHome();
}

// Shift+Down and plain keys stay with the edit: End then Z appends "z" to the text. Only the
// unmodified Down writes the change and moves from row 1 to row 2.
TEST_F(TreeEdit, ModifiersAndOtherKeysAreLeftToTheEditor)
{
    ASSERT_TRUE(Edit(1, 2));
    QTest::keyClick(edit, Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_TRUE(host->IsEditing());
    QTest::keyClick(edit, Qt::Key_End);
    QTest::keyClick(edit, Qt::Key_Z);
    EXPECT_EQ(edit->text().toStdString(), "r1c2z");
    QTest::keyClick(edit, Qt::Key_Down);
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(view->currentIndex().row(), 2);
}

// The count restarts after Edit, so only the keystroke below is counted; while lent, the edit's
// own handler is reached through the link, and after Esc setText calls it directly again.
TEST_F(TreeEdit, TheEditorsOwnChangeHandlerIsKeptAndRestored)
{
    int ownChanges = 0;
    edit->OnChange = [&](QObject *) { ++ownChanges; };
    ASSERT_TRUE(Edit(0, 2));
    ownChanges = 0;
    QTest::keyClick(edit, Qt::Key_Q);
    EXPECT_EQ(ownChanges, 1) << "called through the link's watcher";
    QTest::keyClick(edit, Qt::Key_Escape);
    edit->setText(QStringLiteral("later"));
    EXPECT_EQ(ownChanges, 2) << "its own handler is back";
    ASSERT_TRUE(static_cast<bool>(edit->OnChange));
}

// With Minimalistic set, Esc does nothing and ending the edit writes the text back even though it
// is unchanged.
TEST_F(TreeEdit, MinimalisticAlwaysWritesBackAndHandlesNoKeys)
{
    TVSTEditorOptions options;
    options.Minimalistic = true;
    editor.SetOptions(options);
    ASSERT_TRUE(Edit(0, 2));
    QTest::keyClick(edit, Qt::Key_Escape);
    EXPECT_TRUE(host->IsEditing()) << "no key handling";
    EXPECT_TRUE(host->EndEditNode());
    ASSERT_EQ(written.size(), 1u) << "written back without a change";
    EXPECT_EQ(written[0].text.toStdString(), "r0c2");
    ExpectHome();
}

// Removing the edited row ends the edit with nothing written and the edit back home.
TEST_F(TreeEdit, RemovingTheEditedRowCancelsTheEdit)
{
    ASSERT_TRUE(Edit(1, 2));
    model.removeRow(1);
    EXPECT_FALSE(host->IsEditing());
    EXPECT_TRUE(written.empty());
    ExpectHome();
}

// F2 on the current cell starts an edit, and so does a click on it; the click is checked with
// QTRY_VERIFY because its edit may start only after the event loop runs.
TEST_F(TreeEdit, F2AndAClickOnTheFocusedCellStartAnEdit)
{
    view->setCurrentIndex(model.index(0, 3));
    QTest::keyClick(view, Qt::Key_F2);
    EXPECT_TRUE(host->IsEditing());
    QTest::keyClick(edit, Qt::Key_Escape);
    ExpectHome();

    const QPoint cell = view->visualRect(model.index(0, 3)).center();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell);
    QTRY_VERIFY(host->IsEditing());
    EXPECT_EQ(host->EditIndex(), model.index(0, 3));
    QTest::keyClick(edit, Qt::Key_Escape);
    ExpectHome();
}

// The copied shared_ptr keeps the link alive after the edit ends; from then on each of its calls
// answers false.
TEST_F(TreeEdit, AfterTheEditFurtherLinkCallsAnswerFalse)
{
    ASSERT_TRUE(Edit(0, 2));
    std::shared_ptr<IVTEditLink> link = host->EditLink();
    ASSERT_TRUE(link);
    EXPECT_TRUE(host->EndEditNode());
    EXPECT_FALSE(link->FinishEdit());
    EXPECT_FALSE(link->AbortEdit());
    EXPECT_FALSE(link->StartEdit());
    EXPECT_FALSE(link->PrepareEditor(host, model.index(0, 2), 2));
}

// Row moves skip the hidden row 1 both ways: Enter from row 0 lands on row 2, Up from row 2 lands
// on row 0.
TEST_F(TableEdit, RowMovesWorkOnATableViewAndSkipHiddenRows)
{
    view->setRowHidden(1, true);
    ASSERT_TRUE(Edit(0, 2));
    QTest::keyClicks(edit, QStringLiteral("a"));
    QTest::keyClick(edit, Qt::Key_Return);
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(view->currentIndex().row(), 2) << "the hidden row is skipped";
    ASSERT_TRUE(Edit(2, 2));
    QTest::keyClick(edit, Qt::Key_Up);
    EXPECT_EQ(view->currentIndex().row(), 0);
    ExpectHome();
}

// SetLink(nullptr) and a second link created while one is attached each send one message, and the
// second link is not attached. Setting the same link again is silent. Only releasing the attached
// link clears Link().
TEST(VSTEditor, SetLinkReportsWrongUse)
{
    MessageCatcher catcher;
    TVSTEditor editor;
    editor.SetLink(nullptr);
    ASSERT_EQ(catcher.messages.size(), 1);
    EXPECT_EQ(catcher.messages[0].toStdString(), "TVSTEditor: Failure in SetLink (must not be nil)!");
    auto first = editor.CreateEditLink(QStringLiteral("a"), false);
    auto *firstLink = editor.Link();
    ASSERT_NE(firstLink, nullptr);
    editor.SetLink(firstLink);
    EXPECT_EQ(catcher.messages.size(), 1) << "the same link again does nothing";
    auto second = editor.CreateEditLink(QStringLiteral("b"), false);
    ASSERT_EQ(catcher.messages.size(), 2);
    EXPECT_EQ(catcher.messages[1].toStdString(), "TVSTEditor: Failure in SetLink (must be nil)!");
    EXPECT_EQ(editor.Link(), firstLink) << "changes nothing";
    second.reset();
    EXPECT_EQ(editor.Link(), firstLink) << "releasing a link that is not attached detaches nothing";
    first.reset();
    EXPECT_EQ(editor.Link(), nullptr);
    EXPECT_EQ(catcher.messages.size(), 2);
}

// With no edit set, EditNode fails and no link is left behind.
TEST(VSTEditor, AMissingEditorRefusesTheEditAndAFreedEditorIsForgotten)
{
    QTreeView view;
    QStandardItemModel model(1, 1);
    model.setItem(0, 0, new QStandardItem(QStringLiteral("x")));
    view.setModel(&model);
    TVSTEditor editor;
    TVSTEditHost host(&view, &editor);
    host.OnEditing = [](TVSTEditHost *, const QModelIndex &, bool &allowed) { allowed = true; };
    EXPECT_FALSE(host.EditNode(model.index(0, 0)));
    EXPECT_EQ(editor.Link(), nullptr);

    QWidget home;
    auto *edit = new TMFEdit(&home);
    editor.SetEditor(edit);
    // HomeParent gives the parent the edit had when it was set, the place it is returned to.
    EXPECT_EQ(editor.HomeParent(ekPlain), &home);
    delete edit;
    // Deleting the edit makes the editor forget it, so Editor() gives null instead of a freed
    // control.
    EXPECT_EQ(editor.Editor(), nullptr);
}

// Three 100-pixel columns put column 2 at x 200; a 250-pixel combo would run past the viewport,
// which is narrower than the view's 300, so it must be moved left, keeping x at least 0 and its
// right edge inside the viewport.
TEST(VSTEditor, ComboEditorIsWidenedToMinComboWidthButStaysInsideTheList)
{
    QWidget window;
    QWidget *home = new QWidget(&window);
    auto *combo = new TMFComboEdit(home);
    QTreeView *view = new QTreeView(&window);
    view->setGeometry(0, 0, 300, 200);
    QStandardItemModel model(1, 3);
    view->setModel(&model);
    view->header()->resizeSection(0, 100);
    view->header()->resizeSection(1, 100);
    view->header()->resizeSection(2, 100);
    TVSTEditor editor;
    editor.SetComboEditor(combo);
    TVSTEditorOptions options;
    options.MinComboWidth = 250;
    editor.SetOptions(options);
    window.show();
    TVSTEditHost host(view, &editor);
    host.OnEditing = [](TVSTEditHost *, const QModelIndex &, bool &allowed) { allowed = true; };
    host.OnCreateEditor = [&](TVSTEditHost *, const QModelIndex &) {
        return editor.CreateEditLink(QString(), false, ekCombo);
    };
    ASSERT_TRUE(host.EditNode(model.index(0, 2)));
    const int client = view->viewport()->width();
    // Capped at the viewport width in case the viewport is narrower than 250.
    EXPECT_EQ(combo->width(), qMin(250, client));
    EXPECT_LE(combo->geometry().right(), client - 1);
    EXPECT_GE(combo->x(), 0);
    combo->hidePopup();
    host.CancelEditNode();
    // Cancelling still gives the combo back to its home parent.
    EXPECT_EQ(combo->parentWidget(), home);
}

// The written text is the editor's display form, two decimals and the unit after a space: 7.5 with
// unit V becomes "7.50 V".
TEST(VSTEditor, NumericEditorWritesItsValueAsShownWithTheUnit)
{
    QWidget window;
    auto *num = new TMFNumEdit(&window);
    num->SetValueUnit(QStringLiteral("V"));
    auto *view = new QTreeView(&window);
    QStandardItemModel model(1, 1);
    model.setItem(0, 0, new QStandardItem(QStringLiteral("1")));
    view->setModel(&model);
    window.resize(300, 200);
    view->resize(300, 200);
    ASSERT_TRUE(qel::test::ShowActive(window));
    TVSTEditor editor;
    editor.SetNumEditor(num);
    TVSTEditHost host(view, &editor);
    host.OnEditing = [](TVSTEditHost *, const QModelIndex &, bool &allowed) { allowed = true; };
    host.OnCreateEditor = [&](TVSTEditHost *, const QModelIndex &index) {
        return editor.CreateEditLink(index.data().toString(), false, ekNumeric);
    };
    ASSERT_TRUE(host.EditNode(model.index(0, 0)));
    num->SetValue(7.5);
    EXPECT_TRUE(host.EndEditNode());
    EXPECT_EQ(model.item(0, 0)->text().toStdString(), "7.50 V");
}

} // namespace

namespace {

// The focus leaving while the button handler runs does not end the edit; only the later focus
// change ends it, writing "picked" and returning the picker to its home.
TEST(VSTEditor, AButtonEditorKeepsTheEditOpenWhileItsButtonHandlerTakesTheFocus)
{
    QWidget window;
    QWidget *home = new QWidget(&window);
    auto *picker = new TMFButtonEdit(home);
    auto *view = new QTreeView(&window);
    auto *other = new QLineEdit(&window);
    auto *layout = new QHBoxLayout(&window);
    layout->addWidget(home);
    layout->addWidget(view);
    layout->addWidget(other);
    QStandardItemModel model(2, 1);
    model.setItem(0, 0, new QStandardItem(QStringLiteral("a")));
    model.setItem(1, 0, new QStandardItem(QStringLiteral("b")));
    view->setModel(&model);
    window.resize(500, 200);
    ASSERT_TRUE(qel::test::ShowActive(window));
    TVSTEditor editor;
    editor.SetButtonEditor(picker);
    TVSTEditHost host(view, &editor);
    host.OnEditing = [](TVSTEditHost *, const QModelIndex &, bool &allowed) { allowed = true; };
    host.OnCreateEditor = [&](TVSTEditHost *, const QModelIndex &index) {
        return editor.CreateEditLink(index.data().toString(), false, ekButton);
    };
    // The handler stands in for a dialog: it takes the focus and gives it back with a new text.
    picker->OnButtonClick = [&](QObject *) {
        other->setFocus(Qt::OtherFocusReason);
        // Delivers the focus change while the handler is still running, so the edit sees the focus
        // leave during the handler.
        QCoreApplication::processEvents();
        picker->setText(QStringLiteral("picked"));
        picker->setFocus(Qt::OtherFocusReason);
    };
    ASSERT_TRUE(host.EditNode(model.index(0, 0)));
    QTest::mouseClick(picker->Button(), Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_TRUE(host.IsEditing()) << "the button's handler counts as an open pop-up";
    // This focus loss happens after the handler has returned, so it ends the edit and writes the
    // picked text back.
    other->setFocus(Qt::MouseFocusReason);
    QTRY_VERIFY(!host.IsEditing());
    EXPECT_EQ(model.item(0, 0)->text().toStdString(), "picked");
    EXPECT_EQ(picker->parentWidget(), home);
}

} // namespace
