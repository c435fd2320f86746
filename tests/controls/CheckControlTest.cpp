// The check control: check, select and read-only clicks, radio groups, keyboard, the text rules,
// sizing, transparency and the drawn colours.
#include "ControlsTestSupport.h"

#include "controls/IACheckControl.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <vector>

using namespace qel::controls;
using qel::test::ColorText;
using qel::test::PixelAt;

namespace {

// Records OnChangeState and OnClick in the order they arrive.
struct EventLog
{
    // Each handler appends to this list as it fires, so the list keeps arrival order; tests clear
    // it between steps and compare the joined text.
    std::vector<std::string> entries;
    // Assigns both handlers, so any handlers set on the control before are replaced. Each lambda
    // keeps this log's address, so the log must stay alive while the control can still raise
    // events.
    void Attach(TIACheckControl &control, const std::string &name)
    {
        // A state change logs the name plus " on" or " off" from the selected flag, for example "c
        // on".
        control.OnChangeState = [this, name](QObject *, bool selected) {
            entries.push_back(name + (selected ? " on" : " off"));
        };
        control.OnClick = [this, name](QObject *) { entries.push_back(name + " click"); };
    }
    // Joins the entries with ", ": {"c on", "c click"} gives "c on, c click", and an empty log
    // gives an empty string.
    std::string Text() const
    {
        std::string all;
        for (const auto &e : entries)
            all += (all.empty() ? "" : ", ") + e;
        return all;
    }
};

// Clicks aim at the centre of the check field, so they hit the box whatever the text alignment
// puts beside it.
QPoint fieldCentre(const TIACheckControl &control)
{
    return control.FieldRect().center();
}

// Checks the values a control built with no parent starts with.
TEST(CheckControl, DefaultsFollowTheComponentDescription)
{
    TIACheckControl control;
    EXPECT_FALSE(control.Checked());
    EXPECT_EQ(control.ControlType(), iacctCheck);
    EXPECT_EQ(control.GroupIndex(), 0);
    EXPECT_EQ(control.Style(), iaccsStyleWin);
    EXPECT_EQ(control.Text().toStdString(), "CheckText");
    EXPECT_EQ(control.TextLines(), QStringList{QStringLiteral("CheckText")});
    EXPECT_EQ(control.TextFieldHorizontalAlign(), iaccthaLeft);
    EXPECT_EQ(control.TextFieldVerticalAlign(), iacctvaTop);
    EXPECT_EQ(control.CheckMarkSize(), 13);
    EXPECT_EQ(ColorText(control.CheckFieldColor1()), "#000000");
    EXPECT_EQ(ColorText(control.CheckFieldColor2()), "#ffffff");
    EXPECT_EQ(control.GapTextToImage(), 5);
    EXPECT_TRUE(control.Transparent());
    EXPECT_TRUE(control.ShowFocus());
    EXPECT_TRUE(control.AutoSize());
    // The keyboard tests below need the control to be able to take focus.
    EXPECT_NE(control.focusPolicy(), Qt::NoFocus);
}

TEST(CheckControl, ClickTogglesThenRaisesOnClickAndDoubleClickTogglesTwice)
{
    QWidget window;
    TIACheckControl control(&window);
    control.SetText(QStringLiteral("Debug"));
    window.show();
    EventLog log;
    log.Attach(control, "c");
    // One click logs the state change before the click: "c on, c click".
    QTest::mouseClick(&control, Qt::LeftButton, {}, fieldCentre(control));
    EXPECT_TRUE(control.Checked());
    EXPECT_EQ(log.Text(), "c on, c click");

    // A double click arrives as press, release, double-click, release; some platforms send a
    // second press before the double-click. Either way the box toggles twice.
    const QPoint at = fieldCentre(control);
    // Without secondPress this sends press, release, double-click, release; with it an extra press
    // comes before the double-click. The double-click is built by hand and sent directly, with
    // matching local and global positions.
    auto doubleClick = [&](bool secondPress) {
        QTest::mousePress(&control, Qt::LeftButton, {}, at);
        QTest::mouseRelease(&control, Qt::LeftButton, {}, at);
        if (secondPress)
            QTest::mousePress(&control, Qt::LeftButton, {}, at);
        QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(at), control.mapToGlobal(QPointF(at)),
                        Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&control, &dbl);
        QTest::mouseRelease(&control, Qt::LeftButton, {}, at);
    };
    // The state carries over from the single click above, so both passes start checked and expect
    // "c off, c click, c on, c click", ending checked again.
    for (bool secondPress : {false, true}) {
        log.entries.clear();
        const bool before = control.Checked();
        doubleClick(secondPress);
        EXPECT_EQ(control.Checked(), before) << "second press " << secondPress;
        EXPECT_EQ(log.Text(), before ? "c off, c click, c on, c click" : "c on, c click, c off, c click")
            << "second press " << secondPress;
    }
}

TEST(CheckControl, ReleaseOutsideChangesNothing)
{
    QWidget window;
    // The window is wider than the control, so the release point 30 pixels past the control's
    // right edge still lies inside the window.
    window.resize(300, 100);
    TIACheckControl control(&window);
    window.show();
    EventLog log;
    log.Attach(control, "c");
    QTest::mousePress(&control, Qt::LeftButton, {}, fieldCentre(control));
    // The move comes first, so the control sees the pointer leave before the button is released.
    QTest::mouseMove(&control, QPoint(control.width() + 30, 5));
    QTest::mouseRelease(&control, Qt::LeftButton, {}, QPoint(control.width() + 30, 5));
    EXPECT_FALSE(control.Checked());
    EXPECT_TRUE(log.entries.empty()) << log.Text();
}

TEST(CheckControl, ReadOnlyNeverChangesButAMouseClickStillRaisesOnClick)
{
    QWidget window;
    TIACheckControl control(&window);
    control.SetControlType(iacctReadOnly);
    // The window must be active, or setFocus below gives no keyboard focus and the Space key never
    // arrives.
    ASSERT_TRUE(qel::test::ShowActive(window));
    EventLog log;
    log.Attach(control, "r");
    // A mouse click on a read-only control changes nothing but still logs "r click".
    QTest::mouseClick(&control, Qt::LeftButton, {}, fieldCentre(control));
    EXPECT_FALSE(control.Checked());
    EXPECT_EQ(log.Text(), "r click");
    control.setFocus();
    // Space on a read-only control logs nothing at all, not even a click.
    QTest::keyClick(&control, Qt::Key_Space);
    EXPECT_FALSE(control.Checked());
    EXPECT_EQ(log.Text(), "r click") << "no click from the keyboard without a change";
    // Code can still set the state, which logs "r on".
    control.SetChecked(true);
    EXPECT_EQ(log.Text(), "r click, r on") << "the program still sets it";
}

TEST(CheckControl, RadioGroupUnchecksTheOthersOfTheSameParentAndGroup)
{
    QWidget parent;
    QWidget otherParent;
    // a, b, c and other share one parent; stranger has a different one. Only a, b and c are
    // logged.
    TIACheckControl a(&parent), b(&parent), c(&parent), stranger(&otherParent), other(&parent);
    for (TIACheckControl *control : {&a, &b, &c, &stranger}) {
        control->SetControlType(iacctSelect);
        control->SetGroupIndex(1);
    }
    other.SetControlType(iacctSelect);
    other.SetGroupIndex(2);
    EventLog log;
    log.Attach(a, "a");
    log.Attach(b, "b");
    log.Attach(c, "c");
    // Order matters: a goes on; stranger and other are unlogged; checking b turns a off before b's
    // own change, giving "a on, a off, b on".
    a.SetChecked(true);
    stranger.SetChecked(true);
    other.SetChecked(true);
    b.SetChecked(true);
    EXPECT_FALSE(a.Checked());
    EXPECT_TRUE(b.Checked());
    EXPECT_FALSE(c.Checked());
    EXPECT_TRUE(stranger.Checked()) << "another parent";
    EXPECT_TRUE(other.Checked()) << "another group";
    EXPECT_EQ(log.Text(), "a on, a off, b on") << "the others go first";

    // With group 0 checking a leaves b checked, so two boxes can be on together.
    for (TIACheckControl *control : {&a, &b, &c})
        control->SetGroupIndex(0);
    a.SetChecked(true);
    EXPECT_TRUE(a.Checked());
    EXPECT_TRUE(b.Checked()) << "group 0 is no group";

    // d starts as a plain check box in group 2, so checking it leaves other alone. Turning d into
    // a select control while it is checked then unchecks other.
    TIACheckControl d(&parent);
    d.SetGroupIndex(2);
    d.SetChecked(true);
    EXPECT_TRUE(other.Checked()) << "a check box does not act on the group";
    d.SetControlType(iacctSelect);
    EXPECT_FALSE(other.Checked()) << "turning into a radio button while checked";
}

TEST(CheckControl, SpaceActsOnReleaseAndASelectedRadioOnlyRedraws)
{
    QWidget window;
    TIACheckControl control(&window);
    ASSERT_TRUE(qel::test::ShowActive(window));
    control.setFocus();
    EventLog log;
    log.Attach(control, "k");
    // A press only sets Pressed; Checked and the events wait for the release, which logs "k on, k
    // click".
    QTest::keyPress(&control, Qt::Key_Space);
    EXPECT_TRUE(control.Pressed());
    EXPECT_FALSE(control.Checked()) << "nothing before the release";
    QTest::keyRelease(&control, Qt::Key_Space);
    EXPECT_FALSE(control.Pressed());
    EXPECT_TRUE(control.Checked());
    EXPECT_EQ(log.Text(), "k on, k click");

    // As a select control that is already checked, Space keeps it checked and logs nothing, not
    // even a click.
    control.SetControlType(iacctSelect);
    log.entries.clear();
    QTest::keyClick(&control, Qt::Key_Space);
    EXPECT_TRUE(control.Checked());
    EXPECT_TRUE(log.entries.empty()) << log.Text();

    // Focus is lost between press and release, and the test expects Pressed to be cleared without
    // a release.
    QTest::keyPress(&control, Qt::Key_Space);
    control.clearFocus();
    EXPECT_FALSE(control.Pressed()) << "losing the focus clears pressed";
}

TEST(CheckControl, SettingTheSameStateRaisesNothing)
{
    TIACheckControl control;
    EventLog log;
    log.Attach(control, "s");
    // The default state is already false, so setting false again raises no OnChangeState.
    control.SetChecked(false);
    EXPECT_TRUE(log.entries.empty());
}

TEST(CheckControl, TextLosesTrailingLineBreaksAndTextLinesJoinWithCrLf)
{
    TIACheckControl control;
    // The trailing CR LF pairs are dropped, leaving "Debug".
    control.SetText(QStringLiteral("Debug\r\n\r\n"));
    EXPECT_EQ(control.Text().toStdString(), "Debug");
    control.SetText(QStringLiteral("one\r\ntwo"));
    EXPECT_EQ(control.TextLines(), (QStringList{QStringLiteral("one"), QStringLiteral("two")}));
    // The trailing empty lines are dropped and the rest is joined with CR LF: "a\r\nb", two lines.
    control.SetTextLines({QStringLiteral("a"), QStringLiteral("b"), QString(), QString()});
    EXPECT_EQ(control.Text().toStdString(), "a\r\nb");
    EXPECT_EQ(control.TextLines().size(), 2);
    // Setting the property named Caption through setProperty changes Text as well.
    control.setProperty("Caption", QStringLiteral("Ladění"));
    EXPECT_EQ(control.Text(), QStringLiteral("Ladění")) << "the language engine's way in";
}

TEST(CheckControl, AutoSizeTakesFieldGapAndTextAndPlacesTheFieldByAlignment)
{
    TIACheckControl control;
    control.SetText(QStringLiteral("Debug"));
    const QFontMetrics metrics(control.font());
    // Text width and height each get one pixel more than the font metrics give. The width is field
    // 13 + gap 5 + text, so a text 30 wide gives 13 + 5 + 31 = 49.
    const int textWidth = metrics.horizontalAdvance(QStringLiteral("Debug")) + 1;
    const int textHeight = metrics.height() + 1;
    EXPECT_EQ(control.width(), 13 + 5 + textWidth);
    // The height is the larger of the 13-pixel field and the text height.
    EXPECT_EQ(control.height(), qMax(13, textHeight));
    EXPECT_EQ(control.FieldRect().left(), 0);
    // The text begins after the field and the gap: 13 + 5 = 18.
    EXPECT_EQ(control.TextRect().left(), 18);

    // Right alignment moves the field to the right edge and the text to x = 0.
    control.SetTextFieldHorizontalAlign(iaccthaRight);
    EXPECT_EQ(control.FieldRect().right(), control.width() - 1) << "field on the right";
    EXPECT_EQ(control.TextRect().left(), 0);

    // Going by the expected values, angles are in tenths of a degree: 900 turns the text so its
    // height equals the unturned width, and 5000 is clamped to 1800.
    control.SetTextAngle(900);
    EXPECT_EQ(control.TextRect().height(), textWidth) << "rotated by 90 degrees";
    control.SetTextAngle(5000);
    EXPECT_EQ(control.TextAngle(), 1800);
}

TEST(CheckControl, WithoutAutoSizeTheTextIsWrappedToTheRoomBesideTheField)
{
    QWidget window;
    TIACheckControl control(&window);
    control.SetAutoSize(false);
    control.SetText(QStringLiteral("one two three four five six"));
    const QFontMetrics metrics(control.font());
    // The width leaves room for "one two" plus 2 pixels beside the field, so the six words must
    // wrap.
    control.resize(13 + 5 + metrics.horizontalAdvance(QStringLiteral("one two")) + 2, 80);
    window.show();
    // At least three lines are expected, and each must fit in the control width minus 18 for the
    // field and the gap.
    EXPECT_GE(control.TextLines().size(), 3) << control.TextLines().join(QLatin1Char('|')).toStdString();
    for (const QString &line : control.TextLines())
        EXPECT_LE(metrics.horizontalAdvance(line), control.width() - 18) << line.toStdString();
}

TEST(CheckControl, TransparentShapeKeepsOnlyFieldAndText)
{
    QWidget window;
    TIACheckControl control(&window);
    control.SetAutoSize(false);
    control.SetText(QStringLiteral("x"));
    control.resize(200, 60);
    window.show();
    // Transparent is on by default, so the mask keeps the field and the text but not the
    // bottom-right corner (190, 50) of the 200 by 60 control.
    const QRegion shape = control.mask();
    EXPECT_TRUE(shape.contains(control.FieldRect().center()));
    EXPECT_TRUE(shape.contains(control.TextRect().center()));
    EXPECT_FALSE(shape.contains(QPoint(190, 50)));
    control.SetTransparent(false);
    // With transparency off the mask is empty, so the whole widget is painted.
    EXPECT_TRUE(control.mask().isEmpty());
}

TEST(CheckControlDrawing, DisabledFieldColoursAreMixed)
{
    TIACheckControl control;
    control.SetStyle(iaccsStyle1);
    control.SetTransparent(false);
    control.SetColor(QColor(200, 100, 0));
    QPalette palette = control.palette();
    palette.setColor(QPalette::Button, QColor(100, 100, 100));
    control.setPalette(palette);
    control.setEnabled(false);
    // Second colour: the control's colour 40 % toward white; first: button face 40 % toward black.
    EXPECT_EQ(ColorText(control.EffectiveFieldColor2()), ColorText(QColor(222, 162, 102)));
    EXPECT_EQ(ColorText(control.EffectiveFieldColor1()), ColorText(QColor(60, 60, 60)));
    const QRect field = control.FieldRect();
    // The field's centre shows the second colour and its left edge the first.
    EXPECT_EQ(ColorText(PixelAt(control, field.center().x(), field.center().y())), "#dea266");
    EXPECT_EQ(ColorText(PixelAt(control, field.left(), field.center().y())), "#3c3c3c");

    control.SetStyle(iaccsStyleWin);
    control.SetCheckFieldColor2(QColor(0, 0, 255)); // not the default: the classic field
    // The expected value is 70 % of the control colour plus 30 % of the blue: 0.7·200 = 140,
    // 0.7·100 = 70, 0.3·255 = 76.5, which becomes 76.
    EXPECT_EQ(ColorText(control.EffectiveFieldColor2()), ColorText(QColor(140, 70, 76)))
        << "30 % for the platform style";
    const QRect f = control.FieldRect();
    EXPECT_EQ(ColorText(PixelAt(control, f.center().x(), f.center().y())), "#8c464c");

    control.setEnabled(true);
    // Once enabled again the field shows the unmixed blue.
    EXPECT_EQ(ColorText(PixelAt(control, f.center().x(), f.center().y())), "#0000ff");
}

TEST(CheckControlDrawing, LampIsLitWhenChecked)
{
    TIACheckControl control;
    control.SetStyle(iaccsStyleLamp);
    control.SetCheckMarkSize(20);
    control.SetTransparent(false);
    control.SetColor(QColor(128, 128, 128));
    control.SetCheckFieldColor1(QColor(0, 64, 0));
    control.SetCheckFieldColor2(QColor(0, 255, 0));
    const QPoint centre = control.FieldRect().center();
    const QColor dark = PixelAt(control, centre.x(), centre.y());
    control.SetChecked(true);
    const QColor lit = PixelAt(control, centre.x(), centre.y());
    // A checked lamp's centre must be more than 60 green levels brighter than the unchecked one,
    // and above 200.
    EXPECT_GT(lit.green(), dark.green() + 60) << ColorText(dark) << " -> " << ColorText(lit);
    EXPECT_GT(lit.green(), 200);
    control.setEnabled(false);
    // Unlike the other styles, a disabled lamp keeps its second colour unmixed.
    EXPECT_EQ(ColorText(control.EffectiveFieldColor2()), "#00ff00") << "no mixing for the lamp";
}

TEST(CheckControlDrawing, CheckMarkAppearsOnlyWhenChecked)
{
    for (VQelCheckControlStyle style : {iaccsStyle1, iaccsStyle2, iaccsStyle3, iaccsStyleWin}) {
        TIACheckControl control;
        control.SetStyle(style);
        control.SetCheckMarkSize(16);
        control.SetTransparent(false);
        // A red first colour makes the mark easy to find, since the field around it does not use
        // that colour.
        control.SetCheckFieldColor1(QColor(255, 0, 0)); // classic field for iaccsStyleWin
        const QRect f = control.FieldRect();
        const QImage off = control.grab(f).toImage();
        control.SetChecked(true);
        const QImage on = control.grab(f).toImage();
        // Counts pixels that checking changed and that are reddish (red above 150, green below
        // 120). More than 6 means a mark was drawn.
        int reds = 0;
        for (int y = 0; y < on.height(); ++y)
            for (int x = 0; x < on.width(); ++x)
                reds += on.pixelColor(x, y) != off.pixelColor(x, y) && on.pixelColor(x, y).red() > 150 &&
                        on.pixelColor(x, y).green() < 120;
        EXPECT_GT(reds, 6) << "style " << style;
    }
}

TEST(CheckControlDrawing, BitmapStylePicksTheImageByStateAndNeedsFour)
{
    QList<QPixmap> images;
    // One plain colour per image shows which image is drawn: red unchecked, green checked, yellow
    // disabled while checked. Blue is not checked here.
    const QColor colours[] = {Qt::red, Qt::green, Qt::blue, Qt::yellow};
    for (const QColor &c : colours) {
        QPixmap p(10, 10);
        p.fill(c);
        images << p;
    }
    TIACheckControl control;
    control.SetStyle(iaccsBitmap);
    // Without images the field is 20 by 20; with them it takes the images' 10 by 10.
    EXPECT_EQ(control.FieldRect().size(), QSize(20, 20)) << "without images";
    control.SetImageList(images);
    EXPECT_EQ(control.FieldRect().size(), QSize(10, 10));
    const QPoint c = control.FieldRect().center();
    EXPECT_EQ(ColorText(PixelAt(control, c.x(), c.y())), "#ff0000");
    control.SetChecked(true);
    EXPECT_EQ(ColorText(PixelAt(control, c.x(), c.y())), "#00ff00");
    control.setEnabled(false);
    // Disabled while checked shows the fourth image, yellow.
    EXPECT_EQ(ColorText(PixelAt(control, c.x(), c.y())), "#ffff00");
}

} // namespace
