// The numeric edit: reading and rewriting the text, limits, units, the locale's decimal separator,
// steps at the limits, the gauge and the pop-up track bar.
#include "ControlsTestSupport.h"

#include "controls/MFNumEdit.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTimer>
#include <QLocale>
#include <QVBoxLayout>
#include <map>

using namespace qel::controls;
using qel::test::ColorText;
using qel::test::PixelAt;

namespace {

// Restores the default locale after a test that changes it.
struct LocaleGuard
{
    // Default-constructed before the constructor body runs, so it captures the default locale in
    // force before setDefault replaces it, and the destructor puts that one back even when
    // expectations fail.
    QLocale saved;
    explicit LocaleGuard(const QLocale &locale) { QLocale::setDefault(locale); }
    ~LocaleGuard() { QLocale::setDefault(saved); }
};

// A shown window holding two edits, so that focus can move from one to the other; the window owns
// both through parenting and deletes them.
struct NumEditWindow : ::testing::Test
{
    QWidget window;
    // "Num" is the name that the parts' names are built from, as the pop-up track bar's
    // "Num_TrackBar" shows below.
    TMFNumEdit *num = new TMFNumEdit(&window, nullptr, "Num");
    // Exists only to take focus away from num, so that leaving num can be tested.
    TMFNumEdit *other = new TMFNumEdit(&window);

    void SetUp() override
    {
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(num);
        layout->addWidget(other);
        // Focus, key and mouse tests need an active window, so a failure here stops the test
        // before any of them run.
        ASSERT_TRUE(qel::test::ShowActive(window));
    }
};

// Defaults are 0 to 100 with two decimals. The text is read only when Value() is called, so the
// order of the checks matters: the raw "150" is still there until Value() rejects it, returns the
// last accepted 15 and rewrites the text as "15.00".
TEST_F(NumEditWindow, TypingAValueBeyondTheLimitFallsBackToTheLastAcceptedValue)
{
    EXPECT_EQ(num->text().toStdString(), "0.00");
    // Tab focus selects the whole "0.00", so the first key replaces it instead of adding to it.
    num->setFocus(Qt::TabFocusReason); // selects all
    QTest::keyClick(num, Qt::Key_1);
    EXPECT_EQ(num->Value(), 1.0);
    QTest::keyClick(num, Qt::Key_5);
    EXPECT_EQ(num->Value(), 15.0);
    QTest::keyClick(num, Qt::Key_0);
    EXPECT_EQ(num->text().toStdString(), "150") << "not read yet";
    EXPECT_EQ(num->Value(), 15.0) << "150 is beyond MaxValue 100";
    EXPECT_EQ(num->text().toStdString(), "15.00");
}

TEST_F(NumEditWindow, LeavingAnEmptyEditWritesTheClampedZero)
{
    num->SetMinValue(10);
    num->SetMaxValue(20);
    // Raising the minimum to 10 moves the shown 0 to 10 at once.
    EXPECT_EQ(num->text().toStdString(), "10.00");
    num->setFocus(Qt::TabFocusReason);
    num->clear();
    EXPECT_EQ(num->Value(), 0.0) << "empty reads as 0 while editing";
    // Moving focus to the other edit makes num write back its value, and the 0 read from the empty
    // text is clamped up to MinValue 10.
    other->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(num->text().toStdString(), "10.00");
}

// One reading case: the text typed, the unit set on the edit, and the value expected from reading.
struct ReadCase
{
    const char *text;
    const char *unit;
    double expected;
};

// The cases show the reading rules: a comma works as a decimal point too, leading blanks are
// skipped, a lone "-" reads as 0, the set unit is cut off with or without a blank, blanks between
// digit groups vanish, and "4 kg" with unit "V" still reads 4.
TEST(NumEditReading, TextsReadByTheRulesInAPointLocale)
{
    LocaleGuard guard(QLocale(QLocale::English, QLocale::UnitedStates));
    const ReadCase cases[] = {
        {"12.5", "", 12.5},        {"12,5", "", 12.5}, {" 7", "", 7},
        {".5", "", 0.5},           {"3.", "", 3},      {"-", "", 0},
        {"-2.5", "", -2.5},        {"12 V", "V", 12},  {"7.25 V", "V", 7.25},
        {"12 345.5", "", 12345.5}, {"4 kg", "V", 4},   {"9V", "V", 9},
    };
    for (const ReadCase &c : cases) {
        // A fresh edit for each case, so that no value or unit carries over from the case before.
        TMFNumEdit num;
        // Wide limits keep clamping from changing values such as 12345.5.
        num.SetMinValue(-100000);
        num.SetMaxValue(100000);
        num.SetValueUnit(QString::fromUtf8(c.unit));
        num.setText(QString::fromUtf8(c.text));
        EXPECT_DOUBLE_EQ(num.ReadValue(false), c.expected)
            << "text \"" << c.text << "\" unit \"" << c.unit << "\"";
    }
}

// With a comma locale and no unit, the blanks inside "12 345,5" are removed. Once a unit is set
// that the text lacks, reading stops at the first blank, which leaves "12".
TEST(NumEditReading, CommaLocaleRemovesBlanksOrCutsAtTheFirstBlankWithAUnit)
{
    LocaleGuard guard(QLocale(QLocale::German, QLocale::Germany));
    TMFNumEdit num;
    num.SetMinValue(0);
    num.SetMaxValue(100000);
    num.setText(QStringLiteral("12 345,5"));
    EXPECT_DOUBLE_EQ(num.Value(), 12345.5) << "blanks are removed";

    num.SetValueUnit(QStringLiteral("kg"));
    num.setText(QStringLiteral("12 345,5"));
    EXPECT_DOUBLE_EQ(num.Value(), 12) << "the unit is not in the text: cut at the first blank";

    // Writing uses the locale's comma, two decimals, then a blank and the unit.
    num.SetValue(3.5);
    EXPECT_EQ(num.text().toStdString(), "3,50 kg") << "written with the locale's separator";
}

// "4-2" cannot be converted, so Value() returns the last accepted 42 and rewrites "42.00". The
// caret is placed before reading so that the check can show it stays at 2 after the rewrite.
TEST(NumEditReading, AFailedConversionRewritesTheLastAcceptedValueKeepingTheCaret)
{
    TMFNumEdit num;
    num.SetValue(42);
    num.setText(QStringLiteral("4-2"));
    num.setCursorPosition(2);
    EXPECT_EQ(num.Value(), 42.0);
    EXPECT_EQ(num.text().toStdString(), "42.00");
    EXPECT_EQ(num.cursorPosition(), 2);
}

// 250 is clamped to the default maximum 100, and OnChange fires once. Precision is held to -1..6:
// 9 becomes 6 and -5 becomes -1. At -1 the value is written in general format with 4 digits, so
// 33.33333 gives "33.33". Equal limits, 20 and 20, turn limiting off.
TEST(NumEditValue, SetValueClampsRaisesOnChangeOnceAndFormatsByPrecisionAndUnit)
{
    TMFNumEdit num;
    int changes = 0;
    // Counts each OnChange call, so the test can show that setting the same value again raises
    // nothing.
    num.OnChange = [&](QObject *) { ++changes; };
    num.SetValue(250);
    EXPECT_EQ(num.text().toStdString(), "100.00");
    EXPECT_EQ(changes, 1);
    num.SetValue(100);
    EXPECT_EQ(changes, 1) << "the same value again raises nothing";

    num.SetPrecision(9);
    EXPECT_EQ(num.Precision(), 6);
    num.SetPrecision(0);
    EXPECT_EQ(num.text().toStdString(), "100");
    num.SetPrecision(-5);
    EXPECT_EQ(num.Precision(), -1);
    num.SetValue(33.33333);
    EXPECT_EQ(num.text().toStdString(), "33.33") << "general format, 4 digits";
    num.SetValueUnit(QStringLiteral("mA"));
    EXPECT_EQ(num.text().toStdString(), "33.33 mA");

    num.SetMaxValue(20);
    EXPECT_EQ(num.Value(), 20.0) << "a new limit applies to the value";
    num.SetMinValue(20);
    num.SetValue(1e6);
    EXPECT_EQ(num.Value(), 1e6) << "equal limits: no limit";
}

// A limit applies to the shown text at once, with no read in between: 5 jumps to 10, 50 to 40, and
// a maximum of 60, above 40, leaves the text alone.
TEST(NumEditValue, ANewLimitMovesTheShownValueAtOnce)
{
    TMFNumEdit num;
    num.SetValue(5);
    num.SetMinValue(10);
    EXPECT_EQ(num.text().toStdString(), "10.00") << "shown before anything reads it";
    num.SetValue(50);
    num.SetMaxValue(40);
    EXPECT_EQ(num.text().toStdString(), "40.00");
    num.SetMaxValue(60);
    EXPECT_EQ(num.text().toStdString(), "40.00") << "a limit beyond the value changes nothing";
}

// Text typed in without the unit is rewritten with it, so "5" becomes "5 V".
TEST(NumEditValue, TypingInFrontOfTheUnitKeepsTheUnit)
{
    TMFNumEdit num;
    num.SetValueUnit(QStringLiteral("V"));
    num.SetPrecision(0);
    num.setText(QStringLiteral("5"));
    EXPECT_EQ(num.text().toStdString(), "5 V");
}

// One step case: the start value, the direction, and the value expected after one step.
struct StepCase
{
    double start;
    bool up;
    double expected;
};

// Steps are 1 within the default 0..100, and a step stops at the limit instead of overshooting it:
// 99.5 up gives 100, not 100.5, and 0.5 down gives 0. At a limit the value stays put.
TEST(NumEditSteps, StepsStopAtTheLimits)
{
    const StepCase cases[] = {
        {99.5, true, 100}, {50, true, 51},  {99, true, 100}, {100, true, 100},
        {0.5, false, 0},   {50, false, 49}, {1, false, 0},   {0, false, 0},
    };
    for (const StepCase &c : cases) {
        TMFNumEdit num;
        num.SetValue(c.start);
        if (c.up)
            num.StepUp();
        else
            num.StepDown();
        EXPECT_DOUBLE_EQ(num.Value(), c.expected) << c.start << (c.up ? " up" : " down");
    }
}

// 10 plus two Up keys minus one Down key gives 11, and the whole text is selected after each step.
TEST_F(NumEditWindow, UpAndDownKeysStepAndAreConsumed)
{
    num->SetValue(10);
    num->setFocus(Qt::TabFocusReason);
    int keyPresses = 0;
    num->OnKeyPress = [&](QObject *, QChar &) { ++keyPresses; };
    QTest::keyClick(num, Qt::Key_Up);
    QTest::keyClick(num, Qt::Key_Up);
    QTest::keyClick(num, Qt::Key_Down);
    EXPECT_EQ(num->Value(), 11.0);
    EXPECT_EQ(num->selectedText(), num->text()) << "selected after a step";
    // The arrows take no focus themselves; a step gives it to the edit.
    for (const bool up : {true, false}) {
        // Focus is moved away before each click, so the hasFocus check shows that the arrow click
        // itself brings focus back to num.
        other->setFocus(Qt::TabFocusReason);
        // y = 2 lies in the upper arrow and height - 2 in the lower one. The upper click takes 11
        // to 12, then the lower click takes 12 back to 11.
        const int y = up ? 2 : num->UpDown()->height() - 2;
        QTest::mouseClick(num->UpDown(), Qt::LeftButton, {}, QPoint(5, y));
        EXPECT_EQ(num->Value(), up ? 12.0 : 11.0) << (up ? "upper arrow" : "lower arrow");
        EXPECT_TRUE(num->hasFocus()) << (up ? "upper arrow" : "lower arrow");
        EXPECT_EQ(num->selectedText(), num->text());
    }
}

TEST(NumEditLayout, StepArrowsShowBothArrowsAboveTheGauge)
{
    QWidget window;
    auto *num = new TMFNumEdit(&window);
    num->setGeometry(0, 0, 120, 40);
    // The arrows are drawn in the ButtonText colour, so a known colour is set to check the drawn
    // pixels against.
    QPalette palette = num->UpDown()->palette();
    palette.setColor(QPalette::ButtonText, QColor(0xC0, 0x10, 0x20));
    num->UpDown()->setPalette(palette);
    TMFNumEditUpDown *arrows = num->UpDown();
    const int half = arrows->height() / 2;
    const int cx = arrows->width() / 2;
    // These are the centre rows of the two halves. For a height of 20: half = 10, the upper centre
    // is 9 / 2 = 4, and the lower centre is 10 + 9 / 2 + 1 = 15.
    const int upperCentre = (half - 1) / 2;
    const int lowerCentre = half + (arrows->height() - half - 1) / 2 + 1;
    EXPECT_EQ(ColorText(PixelAt(*arrows, cx, upperCentre)), "#c01020") << "upper arrow";
    EXPECT_EQ(ColorText(PixelAt(*arrows, cx, lowerCentre)), "#c01020") << "lower arrow";
    EXPECT_LT(num->Panel()->geometry().bottom(), num->Gauge()->geometry().top())
        << "the panel ends where the gauge strip begins";
    EXPECT_TRUE(num->rect().contains(num->Gauge()->geometry())) << "the strip lies inside the edit";
}

TEST_F(NumEditWindow, PasteOnlyWithTheEditorEnabled)
{
    // Paste comes from the clipboard, so it is filled with "77" first.
    QApplication::clipboard()->setText(QStringLiteral("77"));
    num->setFocus(Qt::TabFocusReason);
    QTest::keySequence(num, QKeySequence::Paste);
    // The first paste is refused, and the text keeps the default "0.00".
    EXPECT_EQ(num->text().toStdString(), "0.00") << "EditorEnabled is off by default";
    num->SetEditorEnabled(true);
    QTest::keySequence(num, QKeySequence::Paste);
    // After enabling, the paste replaces the text that tab focus selected.
    EXPECT_EQ(num->text().toStdString(), "77");
}

TEST(NumEditGauge, RangeFallsBackToTheLimitsAndTheBarIsDrawnToTheValue)
{
    QWidget window;
    auto *num = new TMFNumEdit(&window);
    num->setGeometry(0, 0, 200, 30);
    num->SetGaugeHeight(6);
    num->SetGaugeBeginColor(QColor(0, 0, 0));
    num->SetGaugeEndColor(QColor(255, 255, 255));
    num->SetColor(QColor(0x00, 0x80, 0x00));
    num->SetValue(50);
    // With no gauge limits of its own, the gauge range is the value limits 0..100. A gauge maximum
    // of 200 overrides the high end, and setting it back to 0 falls back again.
    auto range = num->GaugeRange();
    EXPECT_EQ(range.low, 0.0);
    EXPECT_EQ(range.high, 100.0);
    num->SetGaugeMaxValue(200);
    range = num->GaugeRange();
    EXPECT_EQ(range.high, 200.0) << "own gauge limits";
    num->SetGaugeMaxValue(0);

    TMFNumEditGauge *gauge = num->Gauge();
    const int w = gauge->width();
    // The gauge strip is GaugeHeight plus a 1-pixel frame above and below, so 6 gives 8.
    EXPECT_EQ(gauge->height(), 8) << "GaugeHeight + 2";
    const int pos = num->GaugePosition(50, w);
    // The bar ends at round(value · (w - 1) / range + 1). For w = 199 and 50 of 100 that is 50 ·
    // 198 / 100 + 1 = 100.
    EXPECT_EQ(pos, qRound(50.0 * (w - 1) / 100 + 1));
    // The colour blends from the begin colour to the end colour by a fraction f out of 256. 50 of
    // 100 gives f = 128, and 255 · 128 / 256 = 127.5 gives 7f. 90 gives f = 230 and e5.
    EXPECT_EQ(ColorText(num->GaugeColor(50)), "#7f7f7f") << "f = 128 of 256";
    const int y = gauge->height() / 2;
    EXPECT_EQ(ColorText(PixelAt(*gauge, 1, y)), "#7f7f7f") << "bar from the left end";
    EXPECT_EQ(ColorText(PixelAt(*gauge, 3, y)), "#7f7f7f");
    EXPECT_EQ(ColorText(PixelAt(*gauge, 3, 1)), "#7f7f7f") << "bar inside the frame, first row";
    EXPECT_EQ(ColorText(PixelAt(*gauge, 3, gauge->height() - 2)), "#7f7f7f") << "last row";
    EXPECT_EQ(ColorText(num->GaugeColor(90)), "#e5e5e5") << "f = 230 of 256";
    EXPECT_EQ(ColorText(num->GaugeColor(100)), "#ffffff");
    EXPECT_EQ(ColorText(PixelAt(*gauge, pos - 1, y)), "#7f7f7f");
    // Past the bar's end the strip shows the edit's own colour, green here, and column 0 shows the
    // frame in the Button palette colour.
    EXPECT_EQ(ColorText(PixelAt(*gauge, pos + 2, y)), "#008000") << "edit colour beyond the value";
    EXPECT_EQ(ColorText(PixelAt(*gauge, 0, y)), ColorText(gauge->palette().color(QPalette::Button)))
        << "frame";
}

// With a centre, the colour follows the distance from that centre, so 50 and -50 both get half
// blue, while -100, the full distance, gets full blue.
TEST(NumEditGauge, CentreMarksTheMiddleAndColoursByDistance)
{
    TMFNumEdit num;
    num.SetMinValue(-100);
    num.SetMaxValue(100);
    num.SetGaugeAroundCenter(0);
    num.SetGaugeBeginColor(QColor(0, 0, 0));
    num.SetGaugeEndColor(QColor(0, 0, 255));
    EXPECT_TRUE(num.HasGaugeCenter());
    EXPECT_EQ(ColorText(num.GaugeColor(50)), "#00007f");
    EXPECT_EQ(ColorText(num.GaugeColor(-50)), "#00007f");
    EXPECT_EQ(ColorText(num.GaugeColor(-100)), "#0000ff");

    num.SetGaugeHeight(6);
    num.SetValue(50);
    TMFNumEditGauge *gauge = num.Gauge();
    QPalette palette = gauge->palette();
    // The centre line is drawn in the Text palette colour, so a known one is set to find it.
    palette.setColor(QPalette::Text, QColor(0x12, 0x34, 0x56));
    gauge->setPalette(palette);
    const int w = gauge->width();
    const int y = gauge->height() / 2;
    const int centre = num.GaugePosition(0, w);
    EXPECT_EQ(ColorText(PixelAt(*gauge, centre, y)), "#123456") << "a line marks the centre";
    // For a positive value the bar runs rightward from the centre line, and left of the line the
    // edit colour shows.
    EXPECT_EQ(ColorText(PixelAt(*gauge, centre + 2, y)), "#00007f") << "the bar runs from the centre";
    EXPECT_EQ(ColorText(PixelAt(*gauge, centre - 2, y)), ColorText(num.Color())) << "not on the other side";
    // A centre at the -100 limit is not strictly inside the range, so it is dropped.
    num.SetGaugeAroundCenter(-100);
    EXPECT_FALSE(num.HasGaugeCenter()) << "the centre must lie strictly inside";
}

// The window is shown so that pressing the gauge can give the edit focus. Column 0 reads 0, and
// the last column reads at most the high limit.
TEST(NumEditGauge, DraggingReadsTheValueFromThePointer)
{
    QWidget window;
    auto *num = new TMFNumEdit(&window);
    num->setGeometry(0, 0, 200, 30);
    ASSERT_TRUE(qel::test::ShowActive(window));
    TMFNumEditGauge *gauge = num->Gauge();
    const int w = gauge->width();
    EXPECT_EQ(num->GaugeValueAt(0, w), 0.0);
    EXPECT_EQ(num->GaugeValueAt(w - 1, w), 100.0) << "at most high";
    // IncrementGauge rounds what the pointer gives to steps of 10, so the middle column reads
    // exactly 50.
    num->SetIncrementGauge(10);
    EXPECT_EQ(num->GaugeValueAt(w / 2, w), 50.0);
    QTest::mousePress(gauge, Qt::LeftButton, {}, QPoint(w / 2, 2));
    EXPECT_EQ(num->Value(), 50.0);
    EXPECT_TRUE(num->hasFocus());
    // A right click during the left-button drag does not end it, so the later move still sets 100.
    QTest::mouseClick(gauge, Qt::RightButton, {}, QPoint(w / 2, 2));
    QTest::mouseMove(gauge, QPoint(w - 1, 2));
    EXPECT_EQ(num->Value(), 100.0) << "dragging; another button does not end it";
    QTest::mouseRelease(gauge, Qt::LeftButton, {}, QPoint(w - 1, 2));
    EXPECT_EQ(num->selectedText(), num->text()) << "selected on release";
    QTest::mouseMove(gauge, QPoint(w / 4, 2));
    EXPECT_EQ(num->Value(), 100.0) << "released: moving changes nothing";
    // GaugeHeight 0 removes the gauge, and pressing where it was leaves 0 unchanged.
    num->SetGaugeHeight(0);
    num->SetValue(0);
    QTest::mousePress(gauge, Qt::LeftButton, {}, QPoint(w / 2, 1));
    EXPECT_EQ(num->Value(), 0.0) << "no dragging without a gauge";
}

TEST_F(NumEditWindow, PopupTrackBarFollowsThePointerWhileTheButtonIsHeld)
{
    num->SetValue(25);
    num->setFocus(Qt::TabFocusReason);
    const QPoint pointer = num->DropButton()->mapToGlobal(QPoint(5, 5));
    // The drop-down opens at the pointer's global position. Value 25 of 0..100 shows as track bar
    // position 250 of 0..1000.
    num->DropDown(pointer);
    ASSERT_TRUE(num->DroppedDown());
    TMFNumEditPopupForm *popup = num->PopupForm();
    EXPECT_TRUE(popup->isVisible());
    EXPECT_EQ(popup->TrackBar()->Position(), 250);
    EXPECT_EQ(popup->TrackBar()->objectName().toStdString(), "Num_TrackBar");
    EXPECT_TRUE(num->HasOpenPopup());
    const QPoint thumb = popup->TrackBar()->mapToGlobal(QPoint(popup->TrackBar()->ThumbCentre(), 0));
    EXPECT_EQ(thumb.x(), pointer.x()) << "the thumb lies under the pointer";

    // Points far past either end clamp to the limits, 100 and 0.
    num->TrackTo(pointer + QPoint(1000, 0));
    EXPECT_EQ(num->Value(), 100.0);
    num->TrackTo(pointer - QPoint(1000, 0));
    EXPECT_EQ(num->Value(), 0.0);
    num->SetIncrementGauge(5);
    const TMFNumEditTrackBar *bar = popup->TrackBar();
    // The thumb's centre can travel the channel less one thumb length. Its start, the channel
    // start plus half a thumb, is position 0.
    const int travel = bar->ChannelLength() - TMFNumEditTrackBar::ThumbLength;
    const QPoint start =
        bar->mapToGlobal(QPoint(bar->ChannelStart() + TMFNumEditTrackBar::ThumbLength / 2, 0));
    // Moving a third of the way gives about 33, and the increment of 5 must snap it, so the
    // remainder after dividing by 5 is checked to be 0.
    num->TrackTo(start + QPoint(travel * 33 / 100, 0));
    EXPECT_EQ(std::fmod(num->Value(), 5.0), 0.0) << num->Value();

    // Closing hides the pop-up and selects the edit's text.
    num->CloseUp();
    EXPECT_FALSE(num->DroppedDown());
    EXPECT_FALSE(popup->isVisible());
    EXPECT_EQ(num->selectedText(), num->text());
}

// In either orientation the pop-up opens with the thumb under the pointer, and a pointer that
// stays there keeps the thumb's position.
TEST_F(NumEditWindow, PopupThumbLiesUnderThePointerInBothOrientations)
{
    // The same value and pointer are used for both orientations. The pop-up is placed below the
    // button when horizontal and at its right edge when vertical.
    for (const TTrackBarOrientation orientation : {trHorizontal, trVertical}) {
        num->SetTrackBarOrientation(orientation);
        num->SetValue(25);
        const QPoint pointer = num->DropButton()->mapToGlobal(QPoint(5, 5));
        num->DropDown(pointer);
        ASSERT_TRUE(num->DroppedDown());
        const TMFNumEditTrackBar *bar = num->PopupForm()->TrackBar();
        EXPECT_EQ(bar->Position(), 250);
        const bool horizontal = orientation == trHorizontal;
        const int centre = bar->ThumbCentre();
        const QPoint thumb = bar->mapToGlobal(horizontal ? QPoint(centre, 0) : QPoint(0, centre));
        if (horizontal)
            EXPECT_EQ(thumb.x(), pointer.x()) << "horizontal";
        else
            EXPECT_EQ(thumb.y(), pointer.y()) << "vertical";
        const QRect button(num->DropButton()->mapToGlobal(QPoint(0, 0)), num->DropButton()->size());
        if (horizontal)
            EXPECT_EQ(num->PopupForm()->geometry().top(), button.bottom() + 1) << "below the button";
        else
            EXPECT_EQ(num->PopupForm()->geometry().left(), button.right() + 1) << "at its right edge";

        const int travel = bar->ChannelLength() - TMFNumEditTrackBar::ThumbLength;
        num->TrackTo(pointer);
        // The thumb sits on whole pixels, so tracking to the same pointer gives 100 · round(250 ·
        // travel / 1000) / travel. For travel = 200 that is 100 · 50 / 200 = 25, within the 0.005
        // allowed by two shown decimals.
        EXPECT_NEAR(num->Value(), 100.0 * qRound(250.0 * travel / 1000) / travel, 0.005)
            << (horizontal ? "horizontal" : "vertical") << " (two decimals shown)";
        num->CloseUp();
    }
}

// Ticks for 0, 500 and 1000 are drawn in the WindowText colour, 5 pixels above the bottom, at the
// thumb centre's start, middle and end of travel.
TEST(NumEditPopup, TrackBarTicksRunFromOneEndOfTheThumbsTravelToTheOther)
{
    TMFNumEditPopupForm popup(nullptr);
    TMFNumEditTrackBar *bar = popup.TrackBar();
    QPalette palette = bar->palette();
    palette.setColor(QPalette::WindowText, QColor(0x10, 0x80, 0x30));
    bar->setPalette(palette);
    const int travel = bar->ChannelLength() - TMFNumEditTrackBar::ThumbLength;
    const int first = bar->ChannelStart() + TMFNumEditTrackBar::ThumbLength / 2;
    const int y = bar->height() - 5;
    EXPECT_EQ(ColorText(PixelAt(*bar, first, y)), "#108030") << "tick of 0";
    EXPECT_EQ(ColorText(PixelAt(*bar, first + travel, y)), "#108030") << "tick of 1000";
    EXPECT_EQ(ColorText(PixelAt(*bar, first + travel / 2, y)), "#108030") << "tick of 500";
}

TEST_F(NumEditWindow, ContextMenuOffersPasteAndCutOnlyWithTheEditorEnabled)
{
    QApplication::clipboard()->setText(QStringLiteral("77"));
    num->setFocus(Qt::TabFocusReason);
    num->selectAll();
    // The whole text stays selected, so Copy has something to act on in both rounds.
    for (const bool enabled : {false, true}) {
        num->SetEditorEnabled(enabled);
        std::map<std::string, bool> seen;
        // sendEvent blocks while the menu runs its own loop. A zero-delay timer fires inside that
        // loop, records each action with its shortcut and '&' removed, and closes the menu so that
        // sendEvent returns.
        QTimer::singleShot(0, [&seen] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (!menu)
                return;
            for (QAction *action : menu->actions())
                seen[action->text().section(QLatin1Char('\t'), 0, 0).remove(QLatin1Char('&')).toStdString()] =
                    action->isEnabled();
            menu->close();
        });
        const QPoint at(5, 5);
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, num->mapToGlobal(at));
        QApplication::sendEvent(num, &event);
        // If the timer found no active pop-up menu, nothing was recorded, and the test stops here.
        ASSERT_TRUE(seen.count("Paste") && seen.count("Cut") && seen.count("Copy")) << "menu not seen";
        EXPECT_EQ(seen["Paste"], enabled) << "EditorEnabled " << enabled;
        EXPECT_EQ(seen["Cut"], enabled) << "EditorEnabled " << enabled;
        EXPECT_TRUE(seen["Copy"]) << "copying is always offered";
    }
}

// Pressing the drop-down button opens the pop-up and gives num focus. While the button is held,
// pointer moves drive the value, 400 pixels right to 100 and left to 0, and releasing the button
// closes the pop-up.
TEST_F(NumEditWindow, HoldingTheDropDownButtonDragsTheValueAndReleasingClosesThePopup)
{
    num->SetValue(50);
    TMFEditButton *button = num->DropButton();
    const QPoint inside(button->width() / 2, button->height() / 2);
    QTest::mousePress(button, Qt::LeftButton, {}, inside);
    EXPECT_TRUE(num->DroppedDown());
    EXPECT_TRUE(num->hasFocus());
    QTest::mouseMove(button, inside + QPoint(400, 0));
    EXPECT_EQ(num->Value(), 100.0) << "the pointer far to the right";
    QTest::mouseMove(button, inside - QPoint(400, 0));
    EXPECT_EQ(num->Value(), 0.0) << "far to the left";
    QTest::mouseRelease(button, Qt::LeftButton, {}, inside);
    EXPECT_FALSE(num->DroppedDown());
    EXPECT_FALSE(num->PopupForm()->isVisible());
}

TEST(NumEditLayout, PartsAreNamedAndTheHeightFitsFontAndGauge)
{
    QWidget window;
    // Each part's name is the edit's name plus a fixed suffix, as the expectations below list.
    auto *num = new TMFNumEdit(&window, nullptr, "Weight");
    EXPECT_EQ(num->Panel()->objectName().toStdString(), "Weight_Panel");
    EXPECT_EQ(num->UpDown()->objectName().toStdString(), "Weight_UpDown");
    EXPECT_EQ(num->DropButton()->objectName().toStdString(), "Weight_SpeedButton2");
    EXPECT_EQ(num->Gauge()->objectName().toStdString(), "Weight_Gauge");
    EXPECT_EQ(num->PopupForm()->objectName().toStdString(), "Weight_PopupForm");
    const int fontHeight = QFontMetrics(num->font()).height();
    const int systemHeight = QFontMetrics(QApplication::font()).height();
    // With both font heights 16 this is 16 + 4 + 4 + 3 + 3 = 30. Only the smaller of the two fonts
    // feeds the quarter.
    const int expected = fontHeight + qMin(fontHeight, systemHeight) / 4 + 4 + 3 + 3;
    EXPECT_EQ(num->MinimumEditHeight(), expected) << "text height, a quarter, borders, gauge 3 + 3";
    EXPECT_EQ(num->height(), expected) << "AutoSize";
    num->SetGaugeHeight(8);
    // GaugeHeight 8 is 5 more than the 3 in the formula, so the height grows by 5.
    EXPECT_EQ(num->height(), expected + 5);
    EXPECT_EQ(num->UpDown()->width(), 11);
    num->SetTrackBarWidth(10);
    // The track bar width is held to 50..300.
    EXPECT_EQ(num->TrackBarWidth(), 50);
    num->SetTrackBarWidth(1000);
    EXPECT_EQ(num->TrackBarWidth(), 300);
    num->SetTrackBarEnabled(false);
    // With the track bar off, the panel narrows to 11, the width of the step arrows.
    EXPECT_EQ(num->Panel()->width(), 11);
}

} // namespace
