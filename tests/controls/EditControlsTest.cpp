// The common behaviour of the edit family: required and focused colours, Enter and the focus keys,
// the upper-case first letter, select-all on entry, the underline and the button edit.
#include "ControlsTestSupport.h"

#include "controls/MFButtonEdit.h"
#include "controls/MFComboEdit.h"
#include "controls/MFDateTimeEdit.h"
#include "controls/MFEdit.h"
#include "controls/MFEditButton.h"
#include "controls/MFGlyphs.h"
#include "controls/VSTEditor.h"
#include "language/FormatSettings.h"

#include <QAbstractItemView>
#include <QCalendarWidget>
#include <QCompleter>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <set>

using namespace qel::controls;
using qel::test::ColorText;
using qel::test::PixelAt;

namespace {

// The colour the tests expect for a required, empty control when no RequiredColor is set.
const QColor Yellow(0xFF, 0xFF, 0x00);
// Set as FocusedColor; it only has to differ from the normal colour and from Yellow.
const QColor Focused(0xC0, 0xE0, 0xFF);

// Puts the controls one below the other in the window, in the order given (their Tab order).
void StackInWindow(QWidget &window, std::initializer_list<QWidget *> controls)
{
    // Created with the window as argument, the layout becomes the window's layout and is deleted
    // with it; addWidget adds the controls top to bottom in the order given.
    auto *layout = new QVBoxLayout(&window);
    for (QWidget *control : controls)
        layout->addWidget(control);
}

// Gives the widget (and so the controls on it) this window colour.
void SetWindowColour(QWidget &widget, const QColor &colour)
{
    // The palette is copied, changed and set back; children without a palette of their own inherit
    // it.
    QPalette palette = widget.palette();
    palette.setColor(QPalette::Window, colour);
    widget.setPalette(palette);
}

// Three edits in one shown, active window, so the middle one can be entered and left by moving
// focus to a neighbour.
struct EditWindow : ::testing::Test
{
    QWidget window;
    // Members are built in declaration order, so window exists before the edits take it as parent,
    // and it deletes them when the fixture ends.
    TMFEdit *first = new TMFEdit(&window);
    TMFEdit *edit = new TMFEdit(&window);
    TMFEdit *last = new TMFEdit(&window);

    void SetUp() override
    {
        StackInWindow(window, {first, edit, last});
        ASSERT_TRUE(qel::test::ShowActive(window));
        // Focus starts on first, so giving focus to edit later is a real entry.
        first->setFocus();
    }
};

TEST_F(EditWindow, RequiredEmptyEditIsYellowUnfocusedAndFocusedColorWhileFocused)
{
    const QColor normal = edit->Color();
    edit->SetFocusedColor(Focused);
    edit->SetRequired(true);
    // Required, empty and not focused: the required colour.
    EXPECT_EQ(ColorText(edit->Color()), ColorText(Yellow)) << "required and empty, not focused";

    edit->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(ColorText(edit->Color()), ColorText(Focused)) << "focused";

    // One typed letter makes the text non-empty, and the normal colour shows even while focused.
    QTest::keyClick(edit, Qt::Key_A);
    EXPECT_EQ(ColorText(edit->Color()), ColorText(normal)) << "typing gives the normal colour";

    // Emptied while still focused, the edit shows yellow again, not the focused colour.
    QTest::keyClick(edit, Qt::Key_Backspace);
    EXPECT_EQ(ColorText(edit->Color()), ColorText(Yellow)) << "emptied again";

    QTest::keyClick(edit, Qt::Key_B);
    last->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(ColorText(edit->Color()), ColorText(normal)) << "left with a text";

    // clear() while not focused brings back yellow.
    edit->clear();
    EXPECT_EQ(ColorText(edit->Color()), ColorText(Yellow)) << "cleared while not focused";

    edit->SetRequired(false);
    EXPECT_EQ(ColorText(edit->Color()), ColorText(normal)) << "Required off";
}

TEST_F(EditWindow, NormalColourIsRememberedOnEntryButNeverTheRequiredColour)
{
    const QColor own(0x20, 0x40, 0x60);
    edit->SetColor(own);
    edit->SetFocusedColor(Focused);
    edit->setFocus(Qt::TabFocusReason);
    last->setFocus(Qt::TabFocusReason);
    // Leaving restores the colour that was remembered on entry.
    EXPECT_EQ(ColorText(edit->NormalColor()), ColorText(own));
    EXPECT_EQ(ColorText(edit->Color()), ColorText(own));

    // Required and empty turns the edit yellow; entering must not store that yellow as
    // NormalColor.
    edit->SetRequired(true); // empty: yellow
    edit->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(ColorText(edit->NormalColor()), ColorText(own)) << "yellow is not remembered";
    const QColor other(0x80, 0x10, 0x10);
    // Changing FocusedColor while the edit has focus shows at once.
    edit->SetFocusedColor(other);
    EXPECT_EQ(ColorText(edit->Color()), ColorText(other)) << "FocusedColor applies at once";
}

TEST_F(EditWindow, EnterNeverReachesKeyPressByDefault)
{
    int enterSeen = 0;
    int others = 0;
    // Sorts the key-press characters into carriage returns and all others.
    edit->OnKeyPress = [&](QObject *, QChar &key) {
        if (key == QLatin1Char('\r'))
            ++enterSeen;
        else
            ++others;
    };
    edit->setFocus(Qt::TabFocusReason);
    // Both Return and the keypad Enter are held back by default; only X is counted.
    QTest::keyClick(edit, Qt::Key_Return);
    QTest::keyClick(edit, Qt::Key_Enter);
    QTest::keyClick(edit, Qt::Key_X);
    EXPECT_EQ(enterSeen, 0);
    EXPECT_EQ(others, 1);

    // With HandledKeys empty, Return arrives as '\r'.
    edit->SetHandledKeys({});
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(enterSeen, 1) << "without Enter in HandledKeys it reaches the key-press event";
}

TEST_F(EditWindow, EnterReachesKeyPressWhenAMinimalisticTreeEditorOwnsTheEdit)
{
    TVSTEditor editor;
    TVSTEditorOptions options;
    options.Minimalistic = true;
    editor.SetOptions(options);
    // The second constructor argument is the owning editor. The test deletes this edit itself
    // before the editor goes out of scope.
    auto *owned = new TMFEdit(&window, &editor, "OwnedEdit");
    owned->show();
    int enterSeen = 0;
    // Adds 1 for each carriage return.
    owned->OnKeyPress = [&](QObject *, QChar &key) { enterSeen += key == QLatin1Char('\r'); };
    owned->setFocus(Qt::TabFocusReason);
    QTest::keyClick(owned, Qt::Key_Return);
    EXPECT_EQ(enterSeen, 1);
    // With Minimalistic off, Return is held back again and the count stays at 1.
    options.Minimalistic = false;
    editor.SetOptions(options);
    QTest::keyClick(owned, Qt::Key_Return);
    EXPECT_EQ(enterSeen, 1);
    delete owned;
}

TEST_F(EditWindow, KeysMoveTheFocusLikeTabAndShiftTab)
{
    // With both keys in Keys, Return moves the focus to the next control (last) and Escape to the
    // previous one (first).
    edit->SetKeys(TKeySets(ksReturn) | ksEscape);
    edit->setFocus(Qt::TabFocusReason);
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_TRUE(last->hasFocus()) << "Enter goes to the next control";
    edit->setFocus(Qt::TabFocusReason);
    QTest::keyClick(edit, Qt::Key_Escape);
    EXPECT_TRUE(first->hasFocus()) << "Esc goes to the previous control";
}

TEST_F(EditWindow, FirstCharUpperCaseOnlyInAnEmptyEdit)
{
    edit->SetFirstCharUpperCase(true);
    edit->setFocus(Qt::TabFocusReason);
    // Only the first character typed into the empty edit is upper-cased: "abc" becomes "Abc".
    QTest::keyClicks(edit, QStringLiteral("abc"));
    EXPECT_EQ(edit->text().toStdString(), "Abc");
}

TEST_F(EditWindow, EntrySelectsAllExceptByMouseClick)
{
    edit->setText(QStringLiteral("hello"));
    // Entering for a reason other than a mouse click selects the whole text.
    edit->setFocus(Qt::OtherFocusReason);
    EXPECT_EQ(edit->selectedText().toStdString(), "hello") << "entered by program";
    first->setFocus(Qt::TabFocusReason);
    // A left click 5 pixels in enters without selecting anything.
    QTest::mouseClick(edit, Qt::LeftButton, {}, QPoint(5, edit->height() / 2));
    EXPECT_TRUE(edit->hasFocus());
    EXPECT_TRUE(edit->selectedText().isEmpty()) << "entered by a left click";

    first->setFocus(Qt::TabFocusReason);
    // With AutoSelect off, even a Tab entry selects nothing.
    edit->SetAutoSelect(false);
    edit->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(edit->selectedText().isEmpty()) << "AutoSelect off";
}

TEST(EditLook, UnderlineLinesFollowLineStyle)
{
    QWidget parent;
    parent.resize(200, 60);
    QPalette palette = parent.palette();
    palette.setColor(QPalette::Window, QColor(0x30, 0x60, 0x90));
    palette.setColor(QPalette::Light, QColor(0xF0, 0xF0, 0xF0));
    palette.setColor(QPalette::Dark, QColor(0x10, 0x10, 0x10));
    parent.setPalette(palette);
    auto *edit = new TMFEdit(&parent);
    // 101 by 21, so the two underline rows are rows 19 and 20.
    edit->setGeometry(10, 10, 101, 21);
    // The underline style turns ParentColor on and takes the parent's window colour.
    edit->SetEditStyle(esUnderline);
    EXPECT_TRUE(edit->ParentColor());
    EXPECT_EQ(ColorText(edit->Color()), "#306090") << "takes the parent's colour";
    // Raised by default: the Light colour in the row h−2, the Dark colour in h−1, and the parent
    // colour above them, with no border.
    const int h = edit->height();
    EXPECT_EQ(ColorText(PixelAt(*edit, 50, h - 2)), "#f0f0f0") << "raised: highlight above";
    EXPECT_EQ(ColorText(PixelAt(*edit, 50, h - 1)), "#101010") << "raised: shadow below";
    EXPECT_EQ(ColorText(PixelAt(*edit, 50, h / 2 - 4)), "#306090") << "no border, parent colour";

    // Lowered swaps the two rows: dark above, light below.
    edit->SetLineStyle(lsLowered);
    EXPECT_EQ(ColorText(PixelAt(*edit, 50, h - 2)), "#101010");
    EXPECT_EQ(ColorText(PixelAt(*edit, 50, h - 1)), "#f0f0f0");

    // Leaving the underline style turns ParentColor off; from then on LineStyle ignores changes
    // and stays lsLowered.
    edit->SetEditStyle(esCtl3D);
    EXPECT_FALSE(edit->ParentColor());
    edit->SetLineStyle(lsRaised);
    EXPECT_EQ(edit->LineStyle(), lsLowered) << "LineStyle changes only in esUnderline";
}

// Sized 101 by 21 and named after the component: the name is the key of the control's texts.
TEST(EditLook, NewControlsAre101By21AndNamedAfterTheComponent)
{
    QWidget window;
    // Each control gets the window as parent, no owner and a name.
    const QWidget *controls[] = {new TMFEdit(&window, nullptr, "Plain"), new TMFButtonEdit(&window, nullptr, "Button"),
                                 new TMFComboEdit(&window, nullptr, "Combo"),
                                 new TMFDateTimeEdit(&window, nullptr, "When")};
    const char *names[] = {"Plain", "Button", "Combo", "When"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(controls[i]->size(), QSize(101, 21)) << names[i];
        EXPECT_EQ(controls[i]->objectName().toStdString(), names[i]);
    }
}

// The platform frame only in esCtl3D; without it the text keeps a gap from the drawn border and
// stays clear of the underline.
TEST(EditLook, EditStyleSetsTheFrameAndTheTextsRoom)
{
    QWidget window;
    auto *edit = new TMFEdit(&window);
    EXPECT_TRUE(edit->hasFrame());
    // esCtl3D keeps the platform frame and zero text margins.
    EXPECT_EQ(edit->textMargins(), QMargins(0, 0, 0, 0)) << "esCtl3D: the frame gives the room";
    edit->SetEditStyle(esCtl2D);
    EXPECT_FALSE(edit->hasFrame());
    // esCtl2D drops the frame and keeps at least one pixel on every side.
    EXPECT_GE(edit->textMargins().left(), 1);
    EXPECT_GE(edit->textMargins().top(), 1);
    EXPECT_GE(edit->textMargins().right(), 1);
    EXPECT_GE(edit->textMargins().bottom(), 1);
    edit->SetEditStyle(esUnderline);
    EXPECT_FALSE(edit->hasFrame());
    // Underline: no top margin, and at least two rows kept clear at the bottom.
    EXPECT_EQ(edit->textMargins().top(), 0);
    EXPECT_GE(edit->textMargins().bottom(), 2) << "clear of the two underline rows";
    edit->SetEditStyle(esCtl3D);
    EXPECT_TRUE(edit->hasFrame());
    EXPECT_EQ(edit->textMargins(), QMargins(0, 0, 0, 0));
}

TEST(EditLook, AlignmentReachesTheShownText)
{
    QWidget window;
    auto *edit = new TMFEdit(&window);
    auto *combo = new TMFComboEdit(&window);
    auto *date = new TMFDateTimeEdit(&window);
    for (const Qt::Alignment alignment : {Qt::AlignRight, Qt::AlignHCenter, Qt::AlignLeft}) {
        edit->SetAlignment(alignment);
        combo->SetAlignment(alignment);
        date->SetAlignment(alignment);
        // Only the horizontal part is compared, since the alignment can carry vertical flags too.
        // The combo's alignment is read from its line edit.
        EXPECT_EQ(edit->alignment() & Qt::AlignHorizontal_Mask, alignment);
        EXPECT_EQ(combo->lineEdit()->alignment() & Qt::AlignHorizontal_Mask, alignment);
        EXPECT_EQ(date->alignment() & Qt::AlignHorizontal_Mask, alignment);
    }
}

TEST(EditLook, LeavingTheUnderlineRestoresTheNormalColour)
{
    QWidget parent;
    SetWindowColour(parent, QColor(0x11, 0x22, 0x33));
    auto *edit = new TMFEdit(&parent);
    const QColor normal = edit->Color();
    edit->SetEditStyle(esUnderline);
    ASSERT_EQ(ColorText(edit->Color()), "#112233");
    // Each pass goes back into the underline style first, then leaves it; the colour must return
    // to the one read before any underline.
    for (const TEditStyle style : {esCtl2D, esCtl3D}) {
        edit->SetEditStyle(esUnderline);
        edit->SetEditStyle(style);
        EXPECT_EQ(ColorText(edit->Color()), ColorText(normal)) << "style " << style;
    }
}

TEST(EditLook, RequiredColourShowsOnlyWhileRequiredAndEmpty)
{
    TMFEdit edit;
    const QColor normal = edit.Color();
    // A new RequiredColor alone changes nothing while the edit is not required.
    edit.SetRequiredColor(QColor(0xFF, 0x00, 0x00));
    EXPECT_EQ(ColorText(edit.Color()), ColorText(normal)) << "empty but not required";
    edit.SetRequired(true);
    EXPECT_EQ(ColorText(edit.Color()), "#ff0000");
    // Changed while required and empty, the new colour shows at once.
    edit.SetRequiredColor(QColor(0x00, 0x00, 0xFF));
    EXPECT_EQ(ColorText(edit.Color()), "#0000ff") << "applies at once while required and empty";
    // Once there is text, a new required colour does not show and the normal colour stays.
    edit.setText(QStringLiteral("x"));
    edit.SetRequiredColor(QColor(0x00, 0xFF, 0x00));
    EXPECT_EQ(ColorText(edit.Color()), ColorText(normal)) << "not while it has a text";
}

TEST_F(EditWindow, KeyDownHandlerSwallowsAKeyBySettingItToZero)
{
    // Setting the key to 0 in OnKeyDown drops it, so typing "abc" leaves "ac".
    edit->OnKeyDown = [](QObject *, int &key, Qt::KeyboardModifiers) {
        if (key == Qt::Key_B)
            key = 0;
    };
    edit->setFocus(Qt::TabFocusReason);
    QTest::keyClicks(edit, QStringLiteral("abc"));
    EXPECT_EQ(edit->text().toStdString(), "ac");
}

TEST(EditLook, UnderlinedEditTakesTheColourOfANewParent)
{
    QWidget first, second;
    SetWindowColour(first, QColor(0x11, 0x22, 0x33));
    SetWindowColour(second, QColor(0x44, 0x55, 0x66));
    auto *edit = new TMFEdit(&first);
    edit->SetEditStyle(esUnderline);
    EXPECT_EQ(ColorText(edit->Color()), "#112233");
    // Reparenting an underlined edit makes it take the new parent's window colour.
    edit->setParent(&second);
    EXPECT_EQ(ColorText(edit->Color()), "#445566");
}

TEST_F(EditWindow, AnEditOffersItsCompletionsOnceFocused)
{
    // Inline completion fills in the first match: typing "al" shows "alpha" with the added "pha"
    // selected.
    auto *completer = new QCompleter(QStringList{QStringLiteral("alpha"), QStringLiteral("beta")}, edit);
    completer->setCompletionMode(QCompleter::InlineCompletion);
    edit->setCompleter(completer);
    edit->setFocus(Qt::TabFocusReason);
    QTest::keyClicks(edit, QStringLiteral("al"));
    EXPECT_EQ(edit->text().toStdString(), "alpha");
    EXPECT_EQ(edit->selectedText().toStdString(), "pha") << "the completed rest stays selected";
}

TEST(EditLook, RequiredOffRestoresTheParentColourInUnderline)
{
    QWidget parent;
    SetWindowColour(parent, QColor(0x11, 0x22, 0x33));
    auto *edit = new TMFEdit(&parent);
    edit->SetEditStyle(esUnderline);
    edit->SetRequired(true);
    EXPECT_EQ(ColorText(edit->Color()), ColorText(Yellow));
    // Turning Required off in the underline style goes back to the parent's colour.
    edit->SetRequired(false);
    EXPECT_EQ(ColorText(edit->Color()), "#112233");
}

TEST(ButtonEdit, ButtonSitsInsideTheRightEndAndCountsAsPopupWhileItsHandlerRuns)
{
    QWidget window;
    auto *edit = new TMFButtonEdit(&window, nullptr, "Picker");
    edit->setGeometry(0, 0, 150, 24);
    edit->SetGlyphStyle(gsEllipsis);
    window.show();
    TMFEditButton *button = edit->Button();
    // The button is named after the edit with "_SpeedButton" added.
    EXPECT_EQ(button->objectName().toStdString(), "Picker_SpeedButton");
    // The button's width is the edit height minus 1: 24 gives 23.
    EXPECT_EQ(button->width(), edit->height() - 1);
    EXPECT_LE(button->geometry().right(), edit->width() - 1);
    EXPECT_FALSE(button->Picture().isNull());
    EXPECT_TRUE(button->Flat() == false) << "raised in esCtl3D";
    // The right text margin is at least the button width, so text does not run under the button.
    EXPECT_GE(edit->textMargins().right(), button->width()) << "the text ends where the button begins";
    edit->SetEditStyle(esCtl2D);
    EXPECT_TRUE(button->Flat());
    // In esCtl2D the button sits 1 pixel inside the border: with 150 by 24, top 1, right 148,
    // bottom 22.
    EXPECT_EQ(button->geometry().top(), 1) << "inside the flat border";
    EXPECT_EQ(button->geometry().right(), edit->width() - 2);
    EXPECT_EQ(button->geometry().bottom(), edit->height() - 2);
    EXPECT_GE(edit->textMargins().right(), button->width());
    // After a resize to 180 by 30: right 178, width 29.
    edit->resize(180, 30);
    EXPECT_EQ(button->geometry().right(), edit->width() - 2) << "follows a resize";
    EXPECT_EQ(button->width(), edit->height() - 1);
    // Underline: top 0, right 179, bottom 27, which leaves rows 28 and 29 for the underline.
    edit->SetEditStyle(esUnderline);
    EXPECT_EQ(button->geometry().top(), 0) << "no border above it";
    EXPECT_EQ(button->geometry().right(), edit->width() - 1);
    EXPECT_EQ(button->geometry().bottom(), edit->height() - 3) << "the underline stays visible";
    edit->SetEditStyle(esCtl2D);

    bool popupDuringClick = false;
    int clicks = 0;
    // Records whether HasOpenPopup reports true while the handler runs; the test expects it false
    // again afterwards.
    edit->OnButtonClick = [&](QObject *sender) {
        ++clicks;
        EXPECT_EQ(sender, edit);
        popupDuringClick = edit->HasOpenPopup();
    };
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(popupDuringClick);
    EXPECT_FALSE(edit->HasOpenPopup());

    // Disabling the edit disables its button too.
    edit->setEnabled(false);
    EXPECT_FALSE(button->isEnabled()) << "enabled with the edit";
}

TEST(ButtonEdit, ANameGivenWhileLoadingNamesTheEditAndItsButton)
{
    QWidget window;
    auto *edit = new TMFButtonEdit(&window, nullptr, "Picker");
    // A name set between BeginLoading and EndLoading renames both the edit and its button.
    edit->BeginLoading();
    edit->SetName("Chooser");
    edit->EndLoading();
    EXPECT_EQ(edit->objectName().toStdString(), "Chooser");
    EXPECT_EQ(edit->Button()->objectName().toStdString(), "Chooser_SpeedButton");
}

TEST(ButtonEdit, GlyphStyleChoosesThePicture)
{
    QWidget window;
    auto *edit = new TMFButtonEdit(&window);
    TMFEditButton *button = edit->Button();
    // gsDefault shows no picture.
    EXPECT_TRUE(button->Picture().isNull()) << "gsDefault: none";
    QPixmap own(9, 7);
    own.fill(Qt::red);
    edit->SetGlyphStyle(gsCustom);
    edit->SetGlyph(own);
    // gsCustom shows the very pixmap set, compared by cache key.
    EXPECT_EQ(button->Picture().cacheKey(), own.cacheKey()) << "gsCustom: the picture set";
    edit->SetGlyphStyle(gsDropDown);
    EXPECT_TRUE(button->Picture().isNull());
    // gsDropDown draws the arrow instead of a picture; gsDate switches the arrow off and shows a
    // built-in bitmap.
    EXPECT_TRUE(button->Arrow()) << "gsDropDown: the combo-box arrow";
    edit->SetGlyphStyle(gsDate);
    EXPECT_FALSE(button->Arrow());
    EXPECT_FALSE(button->Picture().isNull()) << "a built-in bitmap";
    // Drawn in the button text colour, also after a change of the palette.
    auto inkPixels = [button](const QColor &ink) {
        const QImage image = button->Picture().toImage();
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                count += image.pixelColor(x, y) == ink;
        return count;
    };
    QPalette palette = edit->palette();
    palette.setColor(QPalette::ButtonText, QColor(0x00, 0xC0, 0x00));
    edit->setPalette(palette);
    // After ButtonText changes, the picture must contain pixels in the new colour.
    EXPECT_GT(inkPixels(QColor(0x00, 0xC0, 0x00)), 0) << "redrawn in the new colour";
    // The bitmap leaves 2 pixels around it, and stays within 8 to 16 pixels.
    window.show();
    std::set<int> sides;
    for (const int height : {14, 18, 24, 40}) {
        edit->resize(120, height);
        // The side is the button height minus 4, kept within 8 to 16: a 20-pixel button gives 16,
        // a 10-pixel one gives 6, raised to 8.
        const int side = qBound(8, button->height() - 4, 16);
        EXPECT_EQ(button->Picture().size(), QSize(side, side)) << "edit height " << height;
        sides.insert(side);
    }
    // Four heights must give at least three different sides.
    EXPECT_GE(sides.size(), 3u) << "the picture follows the button's height";
}

TEST(EditButton, RaisedOrFlatWithThePictureInTheMiddleAndTheArrowPointer)
{
    QWidget window;
    auto *edit = new TMFEdit(&window);
    edit->setCursor(Qt::IBeamCursor);
    // A button created directly, with the edit as parent.
    auto *button = new TMFEditButton(edit);
    button->resize(20, 20);
    // The edit shows the I-beam, but the button keeps the arrow.
    EXPECT_EQ(button->cursor().shape(), Qt::ArrowCursor) << "not the edit's text pointer";
    QPalette palette = button->palette();
    palette.setColor(QPalette::Button, QColor(0x80, 0x80, 0x80));
    palette.setColor(QPalette::Light, QColor(0xF0, 0xF0, 0xF0));
    palette.setColor(QPalette::Dark, QColor(0x10, 0x10, 0x10));
    button->setPalette(palette);
    button->SetFlat(false);
    // A raised 20 by 20 button: the light edge at (0,0), the face at (1,1), the dark edge at
    // (19,19).
    EXPECT_EQ(ColorText(PixelAt(*button, 0, 0)), "#f0f0f0") << "raised: a light edge";
    EXPECT_EQ(ColorText(PixelAt(*button, 1, 1)), "#808080") << "one pixel wide";
    EXPECT_EQ(ColorText(PixelAt(*button, 19, 19)), "#101010") << "and a dark one";
    button->SetFlat(true);
    // Flat and idle, the corner shows the face colour.
    EXPECT_EQ(ColorText(PixelAt(*button, 0, 0)), "#808080") << "flat: no edge while idle";

    QPixmap picture(8, 8);
    picture.fill(QColor(0xFF, 0x00, 0x00));
    button->SetPicture(picture);
    // The centre of a 20 by 20 rectangle is (9,9), so the 8 by 8 picture covers 6 to 13. The
    // checks read red at (6,6) and (13,13) and the face at x = 5 and x = 14.
    const int left = button->rect().center().x() + 1 - 4;
    const int top = button->rect().center().y() + 1 - 4;
    EXPECT_EQ(ColorText(PixelAt(*button, left, top)), "#ff0000") << "the picture's corner";
    EXPECT_EQ(ColorText(PixelAt(*button, left + 7, top + 7)), "#ff0000");
    EXPECT_EQ(ColorText(PixelAt(*button, left - 1, top)), "#808080") << "nothing left of it";
    EXPECT_EQ(ColorText(PixelAt(*button, left + 8, top)), "#808080") << "nothing right of it";
}

TEST(Glyphs, EachStyleHasItsBitmapDrawnInTheInkAtTheAskedSize)
{
    // Each style is paired with the name MFGlyphName must return for it.
    const std::pair<TGlyphStyle, const char *> styles[] = {
        {gsCheck, "CHECKGLYPH"}, {gsDate, "DATEGLYPH"},     {gsDirectory, "DIRECTORYGLYPH"},
        {gsEllipsis, "ELLIPSISGLYPH"}, {gsFile, "FILEGLYPH"}, {gsHelp, "HELPGLYPH"},
        {gsHome, "HOMEGLYPH"},   {gsMail, "MAILGLYPH"},     {gsOpen, "OPENGLYPH"},
        {gsSave, "SAVEGLYPH"},   {gsSearch, "SEARCHGLYPH"}, {gsTime, "TIMEGLYPH"},
    };
    const QColor ink(0x20, 0x40, 0xC0);
    // Counts pixels exactly equal to the ink.
    auto inked = [&ink](const QPixmap &picture) {
        const QImage image = picture.toImage();
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                count += image.pixelColor(x, y) == ink;
        return count;
    };
    // Holds a hash of each 16 by 16 picture's bytes; twelve different hashes mean twelve different
    // bitmaps.
    std::set<qint64> seen;
    for (const auto &[style, name] : styles) {
        EXPECT_EQ(MFGlyphName(style).toStdString(), name);
        const QPixmap picture = MFGlyph(QString::fromLatin1(name), ink, 16);
        EXPECT_EQ(picture.size(), QSize(16, 16)) << name;
        EXPECT_GT(inked(picture), 0) << name << " is drawn in the ink";
        const QImage image = picture.toImage();
        seen.insert(qHashBits(image.constBits(), size_t(image.sizeInBytes())));
    }
    EXPECT_EQ(seen.size(), std::size(styles)) << "every bitmap is a picture of its own";
    // The two arrow glyphs are not in the style list, but they still load by name at 11 pixels.
    for (const char *name : {"DROPDOWNGLYPH", "DROPLEFTGLYPH"}) {
        EXPECT_EQ(MFGlyph(QString::fromLatin1(name), ink, 11).size(), QSize(11, 11));
        EXPECT_GT(inked(MFGlyph(QString::fromLatin1(name), ink, 11)), 0) << name;
    }
    // Drawn on one grid and scaled: twice the size reaches twice as far.
    auto inkRight = [](const QPixmap &picture) {
        const QImage image = picture.toImage();
        int right = -1;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixelColor(x, y).alpha() > 0)
                    right = qMax(right, x);
        return right;
    };
    const int small = inkRight(MFGlyph(QStringLiteral("MAILGLYPH"), ink, 16));
    const int large = inkRight(MFGlyph(QStringLiteral("MAILGLYPH"), ink, 32));
    // Twice the size must reach roughly twice as far: with small 13, large must be 25 to 28.
    EXPECT_GE(large, 2 * small - 1) << small << " " << large;
    EXPECT_LE(large, 2 * small + 2) << small << " " << large;
    // Styles without a built-in bitmap have an empty name; an unknown name or a size of 0 gives a
    // null pixmap.
    for (const TGlyphStyle none : {gsCustom, gsDefault, gsDropDown})
        EXPECT_TRUE(MFGlyphName(none).isEmpty());
    EXPECT_TRUE(MFGlyph(QStringLiteral("NOSUCHGLYPH"), ink, 16).isNull());
    EXPECT_TRUE(MFGlyph(QStringLiteral("DATEGLYPH"), ink, 0).isNull());
}

TEST(ComboEdit, EnterIsSwallowedUnlessTheListIsDroppedDown)
{
    QWidget window;
    auto *combo = new TMFComboEdit(&window);
    combo->addItems({QStringLiteral("one"), QStringLiteral("two")});
    ASSERT_TRUE(qel::test::ShowActive(window));
    combo->setFocus(Qt::TabFocusReason);
    int enterSeen = 0;
    combo->OnKeyPress = [&](QObject *, QChar &key) { enterSeen += key == QLatin1Char('\r'); };
    // Return is held back from OnKeyPress and does not add the typed text as a new item, so the
    // count stays 2.
    QTest::keyClick(combo, Qt::Key_Return);
    EXPECT_EQ(enterSeen, 0);
    EXPECT_EQ(combo->count(), 2) << "Enter adds nothing to the list";

    // Required and empty shows yellow; once SetText gives it text, it no longer does.
    combo->SetRequired(true);
    combo->SetText(QString());
    EXPECT_EQ(ColorText(combo->Color()), ColorText(QColor(0xFF, 0xFF, 0))) << "required and empty";
    combo->SetText(QStringLiteral("x"));
    EXPECT_NE(ColorText(combo->Color()), ColorText(QColor(0xFF, 0xFF, 0)));
}

// As typing does in the plain edit, a change of the value of a required edit gives it its
// normal colour.
TEST(ComboEdit, TypedTextReachesTheEditAndTheKeyPressEvent)
{
    QWidget window;
    auto *combo = new TMFComboEdit(&window);
    ASSERT_TRUE(qel::test::ShowActive(window));
    combo->setFocus(Qt::TabFocusReason);
    QString seen;
    combo->OnKeyPress = [&](QObject *, QChar &key) { seen += key; };
    // The upper-cased first letter reaches both the shown text and OnKeyPress: "ab" gives "Ab" in
    // both.
    combo->SetFirstCharUpperCase(true);
    QTest::keyClicks(combo, QStringLiteral("ab"));
    EXPECT_EQ(combo->currentText().toStdString(), "Ab");
    EXPECT_EQ(seen.toStdString(), "Ab");
}

TEST(ComboEdit, LeavingARequiredEmptyComboShowsTheRequiredColour)
{
    QWidget window;
    auto *combo = new TMFComboEdit(&window);
    auto *next = new TMFEdit(&window);
    StackInWindow(window, {combo, next});
    ASSERT_TRUE(qel::test::ShowActive(window));
    next->setFocus(Qt::TabFocusReason);
    const QColor normal = combo->Color();
    combo->SetFocusedColor(Focused);
    combo->SetRequired(true);
    // Entering shows the focused colour, and leaving while still empty shows yellow; when not
    // required, leaving gives the normal colour.
    combo->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(ColorText(combo->Color()), ColorText(Focused));
    next->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(ColorText(combo->Color()), ColorText(Yellow)) << "left empty";
    combo->SetRequired(false);
    combo->setFocus(Qt::TabFocusReason);
    next->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(ColorText(combo->Color()), ColorText(normal)) << "left, not required";
}

TEST(ComboEdit, DroppedDownOpensAndClosesTheList)
{
    QWidget window;
    auto *combo = new TMFComboEdit(&window);
    combo->addItems({QStringLiteral("one"), QStringLiteral("two")});
    ASSERT_TRUE(qel::test::ShowActive(window));
    EXPECT_FALSE(combo->DroppedDown());
    // SetDroppedDown shows and hides the list view.
    combo->SetDroppedDown(true);
    EXPECT_TRUE(combo->DroppedDown());
    EXPECT_TRUE(combo->view()->isVisible());
    combo->SetDroppedDown(false);
    EXPECT_FALSE(combo->DroppedDown());
    EXPECT_FALSE(combo->view()->isVisible());
}

TEST(ComboEdit, TextOfAFixedListPicksTheItemAndOnlyTheSunkenStyleHasTheFrame)
{
    TMFComboEdit combo;
    combo.addItems({QStringLiteral("one"), QStringLiteral("two")});
    // In a fixed list, SetText picks the item with that text, here index 1.
    combo.setEditable(false);
    combo.SetText(QStringLiteral("two"));
    EXPECT_EQ(combo.currentIndex(), 1);
    EXPECT_TRUE(combo.hasFrame());
    // esCtl2D drops the frame; the border drawn instead uses the Dark colour, read at the left
    // edge's middle.
    combo.SetEditStyle(esCtl2D);
    EXPECT_FALSE(combo.hasFrame());
    QPalette palette = combo.palette();
    palette.setColor(QPalette::Dark, QColor(0x10, 0x20, 0x30));
    combo.setPalette(palette);
    EXPECT_EQ(ColorText(PixelAt(combo, 0, combo.height() / 2)), "#102030") << "a flat single border";
    combo.SetEditStyle(esCtl3D);
    EXPECT_TRUE(combo.hasFrame());
}

TEST(DateTimeEdit, AChangeOfARequiredEditsValueGivesTheNormalColour)
{
    QWidget window;
    auto *edit = new TMFDateTimeEdit(&window);
    ASSERT_TRUE(qel::test::ShowActive(window));
    const QColor normal = edit->Color();
    edit->SetFocusedColor(Focused);
    edit->SetRequired(true);
    edit->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(ColorText(edit->Color()), ColorText(Focused));
    // A change of value while focused gives the normal colour, not the focused one.
    edit->setDate(edit->date().addDays(1));
    EXPECT_EQ(ColorText(edit->Color()), ColorText(normal));
}

TEST(DateTimeEdit, EnterIsAlwaysSwallowed)
{
    QWidget window;
    auto *edit = new TMFDateTimeEdit(&window);
    ASSERT_TRUE(qel::test::ShowActive(window));
    edit->setFocus(Qt::TabFocusReason);
    int enterSeen = 0;
    edit->OnKeyPress = [&](QObject *, QChar &key) { enterSeen += key == QLatin1Char('\r'); };
    // Enter never reaches OnKeyPress, but editingFinished still fires once.
    QSignalSpy finished(edit, &QAbstractSpinBox::editingFinished);
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(enterSeen, 0);
    EXPECT_EQ(finished.count(), 1) << "the picker itself still sees Enter: editing is finished";
}

TEST(DateTimeEdit, TabEntryWithoutAutoSelectTypesIntoTheFirstPart)
{
    // Changes the global format settings and restores the saved copy at the end.
    qel::language::TFormatSettings &settings = qel::language::FormatSettings();
    const qel::language::TFormatSettings saved = settings;
    // Day first with '.' as separator, so 9 March 2024 shows as 9.3.2024 and typing "15" into the
    // day part gives 15 March.
    settings.shortDateFormat = "d/m/yyyy";
    settings.dateSeparator = u'.';
    QWidget window;
    auto *before = new TMFEdit(&window);
    auto *edit = new TMFDateTimeEdit(&window);
    StackInWindow(window, {before, edit});
    edit->setDate(QDate(2024, 3, 9));
    edit->SetAutoSelect(false);
    ASSERT_TRUE(qel::test::ShowActive(window));
    before->setFocus(Qt::TabFocusReason);
    edit->setFocus(Qt::TabFocusReason);
    QTest::keyClicks(edit, QStringLiteral("15"));
    EXPECT_EQ(edit->date(), QDate(2024, 3, 15)) << edit->text().toStdString();
    settings = saved;
}

TEST(DateTimeEdit, CalendarCountsAsAnOpenPopupOnlyWhileShown)
{
    QWidget window;
    auto *edit = new TMFDateTimeEdit(&window);
    ASSERT_TRUE(qel::test::ShowActive(window));
    edit->setFocus(Qt::TabFocusReason);
    EXPECT_FALSE(edit->HasOpenPopup());
    // A click 6 pixels from the right edge, on the drop-down part, creates the calendar as a
    // child.
    QTest::mouseClick(edit, Qt::LeftButton, {}, QPoint(edit->width() - 6, edit->height() / 2));
    ASSERT_NE(edit->findChild<QCalendarWidget *>(), nullptr);
    EXPECT_TRUE(edit->HasOpenPopup());
    // Hiding the calendar's window makes HasOpenPopup false again.
    edit->findChild<QCalendarWidget *>()->window()->hide();
    EXPECT_FALSE(edit->HasOpenPopup()) << "a hidden calendar is no open pop-up";
}

TEST(DateTimeEdit, EntrySelectsAllExceptByMouseClickAndLeavingFinishesEditing)
{
    QWidget window;
    auto *before = new TMFEdit(&window);
    auto *edit = new TMFDateTimeEdit(&window);
    StackInWindow(window, {before, edit});
    ASSERT_TRUE(qel::test::ShowActive(window));
    // The inner line edit holds the shown text and its selection.
    const QLineEdit *text = edit->findChild<QLineEdit *>();
    ASSERT_NE(text, nullptr);
    before->setFocus(Qt::TabFocusReason);
    edit->setFocus(Qt::TabFocusReason);
    // A Tab entry selects the whole text.
    EXPECT_EQ(text->selectedText(), text->text()) << "entered by Tab";
    QSignalSpy finished(edit, &QAbstractSpinBox::editingFinished);
    before->setFocus(Qt::TabFocusReason);
    // Moving the focus away emits editingFinished once.
    EXPECT_EQ(finished.count(), 1) << "leaving finishes editing";
    // A click 3 pixels in enters without selecting the whole text.
    QTest::mouseClick(edit, Qt::LeftButton, {}, QPoint(3, edit->height() / 2));
    ASSERT_TRUE(edit->hasFocus());
    EXPECT_NE(text->selectedText(), text->text()) << "entered by a left click";
}

TEST(DateTimeEdit, OnlyTheSunkenStyleHasTheFrame)
{
    TMFDateTimeEdit edit;
    EXPECT_TRUE(edit.hasFrame());
    edit.SetEditStyle(esCtl2D);
    EXPECT_FALSE(edit.hasFrame());
    QPalette palette = edit.palette();
    palette.setColor(QPalette::Dark, QColor(0x10, 0x20, 0x30));
    edit.setPalette(palette);
    // esCtl2D draws a flat border in the Dark colour, checked at the left and top edges.
    EXPECT_EQ(ColorText(PixelAt(edit, 0, edit.height() / 2)), "#102030") << "a flat single border";
    EXPECT_EQ(ColorText(PixelAt(edit, edit.width() / 2, 0)), "#102030");
    edit.SetEditStyle(esUnderline);
    EXPECT_FALSE(edit.hasFrame());
    edit.SetEditStyle(esCtl3D);
    EXPECT_TRUE(edit.hasFrame());
}

// The edit shows, and gives the tree cell editor, its value in the formats that follow the
// language: the short date format or the long time format with the settings' separators.
TEST(DateTimeEdit, ShowsAndWritesTheValueInTheLanguagesFormats)
{
    qel::language::TFormatSettings &settings = qel::language::FormatSettings();
    const qel::language::TFormatSettings saved = settings;
    // Each case gives the format settings to apply and the date and time strings expected for 9
    // March 2024, 13:05:07.
    struct Case
    {
        const char *shortDate;
        char16_t dateSeparator;
        const char *longTime;
        char16_t timeSeparator;
        const char *date;
        const char *time;
    };
    // The expected strings show: "h:mm:ss" with '.' gives 13.05.07; AMPM gives a 12-hour 01 with
    // PM; "yyyy-mm-dd" keeps its '-' although the separator is '/'; "nn" gives the minutes.
    const Case cases[] = {
        {"d/m/yyyy", u'.', "h:mm:ss", u'.', "9.3.2024", "13.05.07"},
        {"m/d/yy", u'/', "hh:mm:ss AMPM", u':', "3/9/24", "01:05:07 PM"},
        {"yyyy-mm-dd", u'/', "hh:nn:ss", u':', "2024-03-09", "13:05:07"},
    };
    for (const Case &c : cases) {
        settings.shortDateFormat = c.shortDate;
        settings.dateSeparator = c.dateSeparator;
        settings.longTimeFormat = c.longTime;
        settings.timeSeparator = c.timeSeparator;
        settings.timeAMString = "AM";
        settings.timePMString = "PM";
        // A new window and edit for each case, built after the settings change.
        QWidget window;
        auto *edit = new TMFDateTimeEdit(&window);
        edit->setDateTime(QDateTime(QDate(2024, 3, 9), QTime(13, 5, 7)));
        EXPECT_EQ(edit->ValueText().toStdString(), c.date) << c.shortDate;
        EXPECT_EQ(edit->text().toStdString(), c.date) << c.shortDate;
        // A date drops down a calendar; SetKind(dtkTime) removes it, and the text then shows only
        // the time.
        EXPECT_TRUE(edit->calendarPopup()) << "a date drops a calendar down";
        edit->SetKind(dtkTime);
        EXPECT_FALSE(edit->calendarPopup()) << "a time has no calendar";
        EXPECT_EQ(edit->ValueText().toStdString(), c.time) << c.longTime;
        EXPECT_EQ(edit->text().toStdString(), c.time) << c.longTime << ": no time zone or other parts";
    }
    // A change of language reaches an edit when it is shown next.
    QWidget window;
    auto *edit = new TMFDateTimeEdit(&window);
    edit->SetKind(dtkTime);
    edit->setTime(QTime(8, 30, 0));
    // The settings change after the value is set, yet ValueText already gives "8-30-00", and the
    // shown text matches once the window is shown.
    settings.longTimeFormat = "h:mm:ss";
    settings.timeSeparator = u'-';
    EXPECT_EQ(edit->ValueText().toStdString(), "8-30-00");
    ASSERT_TRUE(qel::test::ShowActive(window));
    EXPECT_EQ(edit->text().toStdString(), "8-30-00");
    // Puts the global settings back for the tests that follow.
    settings = saved;
}

} // namespace
