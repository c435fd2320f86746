// The numeric edit: reading and rewriting the text, limits, units, the locale's decimal separator,
// steps at the limits, the gauge and the pop-up track bar.
#include "ControlsTestSupport.h"

#include "controls/MFNumEdit.h"

#include <QClipboard>
#include <QLocale>
#include <QVBoxLayout>

using namespace qel::controls;
using qel::test::ColorText;
using qel::test::PixelAt;

namespace {

// Restores the default locale after a test that changes it.
struct LocaleGuard
{
    QLocale saved;
    explicit LocaleGuard(const QLocale &locale) { QLocale::setDefault(locale); }
    ~LocaleGuard() { QLocale::setDefault(saved); }
};

struct NumEditWindow : ::testing::Test
{
    QWidget window;
    TMFNumEdit *num = new TMFNumEdit(&window, nullptr, "Num");
    TMFNumEdit *other = new TMFNumEdit(&window);

    void SetUp() override
    {
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(num);
        layout->addWidget(other);
        ASSERT_TRUE(qel::test::ShowActive(window));
    }
};

TEST_F(NumEditWindow, TypingAValueBeyondTheLimitFallsBackToTheLastAcceptedValue)
{
    EXPECT_EQ(num->text().toStdString(), "0.00");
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
    EXPECT_EQ(num->text().toStdString(), "10.00");
    num->setFocus(Qt::TabFocusReason);
    num->clear();
    EXPECT_EQ(num->Value(), 0.0) << "empty reads as 0 while editing";
    other->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(num->text().toStdString(), "10.00");
}

struct ReadCase
{
    const char *text;
    const char *unit;
    double expected;
};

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
        TMFNumEdit num;
        num.SetMinValue(-100000);
        num.SetMaxValue(100000);
        num.SetValueUnit(QString::fromUtf8(c.unit));
        num.setText(QString::fromUtf8(c.text));
        EXPECT_DOUBLE_EQ(num.ReadValue(false), c.expected)
            << "text \"" << c.text << "\" unit \"" << c.unit << "\"";
    }
}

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

    num.SetValue(3.5);
    EXPECT_EQ(num.text().toStdString(), "3,50 kg") << "written with the locale's separator";
}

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

TEST(NumEditValue, SetValueClampsRaisesOnChangeOnceAndFormatsByPrecisionAndUnit)
{
    TMFNumEdit num;
    int changes = 0;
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

TEST(NumEditValue, TypingInFrontOfTheUnitKeepsTheUnit)
{
    TMFNumEdit num;
    num.SetValueUnit(QStringLiteral("V"));
    num.SetPrecision(0);
    num.setText(QStringLiteral("5"));
    EXPECT_EQ(num.text().toStdString(), "5 V");
}

struct StepCase
{
    double start;
    bool up;
    double expected;
};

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
    QTest::mouseClick(num->UpDown(), Qt::LeftButton, {}, QPoint(5, 2));
    EXPECT_EQ(num->Value(), 12.0) << "upper arrow";
    QTest::mouseClick(num->UpDown(), Qt::LeftButton, {}, QPoint(5, num->UpDown()->height() - 2));
    EXPECT_EQ(num->Value(), 11.0) << "lower arrow";
}

TEST_F(NumEditWindow, PasteOnlyWithTheEditorEnabled)
{
    QApplication::clipboard()->setText(QStringLiteral("77"));
    num->setFocus(Qt::TabFocusReason);
    QTest::keySequence(num, QKeySequence::Paste);
    EXPECT_EQ(num->text().toStdString(), "0.00") << "EditorEnabled is off by default";
    num->SetEditorEnabled(true);
    QTest::keySequence(num, QKeySequence::Paste);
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
    auto range = num->GaugeRange();
    EXPECT_EQ(range.low, 0.0);
    EXPECT_EQ(range.high, 100.0);
    num->SetGaugeMaxValue(200);
    range = num->GaugeRange();
    EXPECT_EQ(range.high, 200.0) << "own gauge limits";
    num->SetGaugeMaxValue(0);

    TMFNumEditGauge *gauge = num->Gauge();
    const int w = gauge->width();
    EXPECT_EQ(gauge->height(), 8) << "GaugeHeight + 2";
    const int pos = num->GaugePosition(50, w);
    EXPECT_EQ(pos, qRound(50.0 * (w - 1) / 100 + 1));
    EXPECT_EQ(ColorText(num->GaugeColor(50)), "#7f7f7f") << "f = 128 of 256";
    const int y = gauge->height() / 2;
    EXPECT_EQ(ColorText(PixelAt(*gauge, 3, y)), "#7f7f7f") << "bar from the left end";
    EXPECT_EQ(ColorText(PixelAt(*gauge, pos - 1, y)), "#7f7f7f");
    EXPECT_EQ(ColorText(PixelAt(*gauge, pos + 2, y)), "#008000") << "edit colour beyond the value";
    EXPECT_EQ(ColorText(PixelAt(*gauge, 0, y)), ColorText(gauge->palette().color(QPalette::Button)))
        << "frame";
}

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
    num.SetGaugeAroundCenter(-100);
    EXPECT_FALSE(num.HasGaugeCenter()) << "the centre must lie strictly inside";
}

TEST(NumEditGauge, DraggingReadsTheValueFromThePointer)
{
    QWidget window;
    auto *num = new TMFNumEdit(&window);
    num->setGeometry(0, 0, 200, 30);
    window.show();
    TMFNumEditGauge *gauge = num->Gauge();
    const int w = gauge->width();
    EXPECT_EQ(num->GaugeValueAt(0, w), 0.0);
    EXPECT_EQ(num->GaugeValueAt(w - 1, w), 100.0) << "at most high";
    num->SetIncrementGauge(10);
    EXPECT_EQ(num->GaugeValueAt(w / 2, w), 50.0);
    QTest::mousePress(gauge, Qt::LeftButton, {}, QPoint(w / 2, 2));
    EXPECT_EQ(num->Value(), 50.0);
    QTest::mouseRelease(gauge, Qt::LeftButton, {}, QPoint(w / 2, 2));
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
    num->DropDown(pointer);
    ASSERT_TRUE(num->DroppedDown());
    TMFNumEditPopupForm *popup = num->PopupForm();
    EXPECT_TRUE(popup->isVisible());
    EXPECT_EQ(popup->TrackBar()->Position(), 250);
    EXPECT_EQ(popup->TrackBar()->objectName().toStdString(), "Num_TrackBar");
    EXPECT_TRUE(num->HasOpenPopup());
    const QPoint thumb = popup->TrackBar()->mapToGlobal(QPoint(popup->TrackBar()->ThumbCentre(), 0));
    EXPECT_EQ(thumb.x(), pointer.x()) << "the thumb lies under the pointer";

    num->TrackTo(pointer + QPoint(1000, 0));
    EXPECT_EQ(num->Value(), 100.0);
    num->TrackTo(pointer - QPoint(1000, 0));
    EXPECT_EQ(num->Value(), 0.0);
    num->SetIncrementGauge(5);
    const TMFNumEditTrackBar *bar = popup->TrackBar();
    const int travel = bar->ChannelLength() - TMFNumEditTrackBar::ThumbLength;
    const QPoint start =
        bar->mapToGlobal(QPoint(bar->ChannelStart() + TMFNumEditTrackBar::ThumbLength / 2, 0));
    num->TrackTo(start + QPoint(travel * 33 / 100, 0));
    EXPECT_EQ(std::fmod(num->Value(), 5.0), 0.0) << num->Value();

    num->CloseUp();
    EXPECT_FALSE(num->DroppedDown());
    EXPECT_FALSE(popup->isVisible());
    EXPECT_EQ(num->selectedText(), num->text());
}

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
    auto *num = new TMFNumEdit(&window, nullptr, "Weight");
    EXPECT_EQ(num->Panel()->objectName().toStdString(), "Weight_Panel");
    EXPECT_EQ(num->UpDown()->objectName().toStdString(), "Weight_UpDown");
    EXPECT_EQ(num->DropButton()->objectName().toStdString(), "Weight_SpeedButton2");
    EXPECT_EQ(num->Gauge()->objectName().toStdString(), "Weight_Gauge");
    EXPECT_EQ(num->PopupForm()->objectName().toStdString(), "Weight_PopupForm");
    EXPECT_GE(num->height(), num->MinimumEditHeight());
    EXPECT_EQ(num->UpDown()->width(), 11);
    num->SetTrackBarWidth(10);
    EXPECT_EQ(num->TrackBarWidth(), 50);
    num->SetTrackBarWidth(1000);
    EXPECT_EQ(num->TrackBarWidth(), 300);
    num->SetTrackBarEnabled(false);
    EXPECT_EQ(num->Panel()->width(), 11);
}

} // namespace
