/*
 * Checks window placement and form helpers against the real primary screen: work-area lookup,
 * keeping a window inside the work area, centring, finding a widget by native window handle,
 * finding the owning window through a chain of components, font-metric text wrapping, and
 * palette-driven system colours. The placement tests read the work area first through workArea()
 * and state every expected position relative to it, so they hold on any screen size or layout.
 */
#include "util/FormHelpers.h"
#include "util/Colors.h"
#include "util/Component.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QPalette>
#include <QScreen>
#include <gtest/gtest.h>
#include <memory>

using namespace qel::util;

namespace {

// Returns the primary screen's work area; a failed lookup is only a non-fatal failure, so the
// caller goes on with the empty rectangle.
QRect workArea()
{
    QRect area;
    EXPECT_TRUE(GetWorkArea(area, true));
    return area;
}

TEST(GetWorkArea, PrimaryAndAllScreens)
{
    QRect primary;
    ASSERT_TRUE(GetWorkArea(primary, true));
    EXPECT_EQ(primary, QGuiApplication::primaryScreen()->availableGeometry());
    QRect all;
    ASSERT_TRUE(GetWorkArea(all, false));
    // The area over all screens must contain the primary one, since the primary screen is one of
    // them.
    EXPECT_TRUE(all.contains(primary));
    EXPECT_FALSE(primary.isEmpty());
}

TEST(KeepFormOnScreen, WindowLargerThanTheScreenGetsTheWorkArea)
{
    const QRect area = workArea();
    QWidget window;
    // The window is 300 by 200 pixels larger than the work area, so no move alone can fit it and
    // it is expected to be cut down to the work area exactly, frame included.
    window.setGeometry(area.left() - 50, area.top() - 70, area.width() + 300, area.height() + 200);
    KeepFormOnScreen(&window, false);
    EXPECT_EQ(window.frameGeometry(), area);
}

TEST(KeepFormOnScreen, MovesInsideWithoutGrowing)
{
    const QRect area = workArea();
    struct Case
    {
        QRect start;
        QPoint expected;
    };
    // Every window is 200 by 100. In the first case it starts 50 pixels left of the right edge, so
    // it is pulled left until its last column is the area's last; QRect::right() is left + width -
    // 1, hence the + 1. The third starts above and left of the area and lands on its corner; the
    // fourth already fits and must not move.
    const std::vector<Case> cases = {
        {QRect(area.right() - 50, area.top() + 10, 200, 100),
         QPoint(area.right() + 1 - 200, area.top() + 10)},
        {QRect(area.left() + 10, area.bottom() - 20, 200, 100),
         QPoint(area.left() + 10, area.bottom() + 1 - 100)},
        {QRect(area.left() - 30, area.top() - 40, 200, 100), area.topLeft()},
        {QRect(area.left() + 5, area.top() + 6, 200, 100), QPoint(area.left() + 5, area.top() + 6)},
    };
    for (const auto &c : cases) {
        QWidget window;
        window.setGeometry(c.start);
        KeepFormOnScreen(&window, true);
        EXPECT_EQ(window.frameGeometry().topLeft(), c.expected)
            << "from " << c.start.x() << "," << c.start.y();
        // Only the position changes: a window that fits is never resized.
        EXPECT_EQ(window.frameGeometry().size(), c.start.size());
    }
}

TEST(CenterForm, OnReferenceOrWorkArea)
{
    const QRect area = workArea();
    QWidget window;
    // The odd size makes the halves visible: 201 / 2 and 101 / 2 truncate to 100 and 50, which the
    // expected positions subtract.
    window.resize(201, 101);
    CenterForm(&window, nullptr, true);
    EXPECT_EQ(window.frameGeometry().topLeft(),
              QPoint(area.left() + area.width() / 2 - 100, area.top() + area.height() / 2 - 50));

    QWidget reference;
    reference.setGeometry(area.left() + 300, area.top() + 200, 41, 21);
    CenterForm(&window, &reference, true);
    // The reference's centre is 20 and 10 pixels in (41 / 2, 21 / 2), and the window's halves are
    // taken off that point.
    EXPECT_EQ(window.frameGeometry().topLeft(),
              QPoint(area.left() + 300 + 20 - 100, area.top() + 200 + 10 - 50));

    // Centred on a reference in a corner, the window is then kept on the screen.
    reference.setGeometry(area.left(), area.top(), 10, 10);
    // Centring on a 10 by 10 corner reference would put the window 95 pixels left of and 45 pixels
    // above the area, so it is expected to be clamped to the corner.
    CenterForm(&window, &reference, true);
    EXPECT_EQ(window.frameGeometry().topLeft(), area.topLeft());
}

TEST(FindControlByHandle, DepthFirstByNativeWindow)
{
    QWidget window;
    auto *panel = new QWidget(&window);
    auto *inner = new QLabel(panel);
    auto *other = new QLabel(&window);
    // Native windows give each label its own handle; without this attribute a child has no handle
    // of its own to look up.
    inner->setAttribute(Qt::WA_NativeWindow);
    other->setAttribute(Qt::WA_NativeWindow);
    window.show();
    const WId innerId = inner->winId();
    const WId otherId = other->winId();
    ASSERT_NE(innerId, 0u);
    EXPECT_EQ(FindControlByHandle(&window, innerId), inner);
    EXPECT_EQ(FindControlByHandle(&window, otherId), other);
    EXPECT_EQ(FindControlByHandle(&window, window.winId()), &window);
    // The search covers only the start widget and what lies below it, so a sibling's handle is not
    // found from the panel.
    EXPECT_EQ(FindControlByHandle(panel, otherId), nullptr);
    EXPECT_EQ(FindControlByHandle(&window, 0), nullptr);
    EXPECT_EQ(FindControlByHandle(nullptr, innerId), nullptr);
}

// A window class of ours: a widget that is also a component.
class TestForm : public QWidget, public TComponent
{
public:
    // A widget that is also a component, so the owner walk can see it as a window.
    explicit TestForm(TComponent *owner) : TComponent(owner) {}
    // Object() is const yet must hand back the widget itself, hence the const_cast.
    QObject *Object() const override { return const_cast<TestForm *>(this); }
};

TEST(OwnerForm, WalksOwnersToTheFirstWindow)
{
    TComponent application;
    auto *form = new TestForm(&application);
    auto *group = new TComponent(form);
    auto *button = new QLabel(form);
    // The chain under test: application, form, group, a component wrapping the label, and leaf;
    // the label is a child of the form, but its component is owned by the group.
    auto *control = new TObjectComponent(group, button);
    auto *leaf = new TComponent(control);
    EXPECT_EQ(OwnerForm(leaf), form) << "a control owned by a non-window is skipped over";
    EXPECT_EQ(OwnerForm(group), form);
    EXPECT_EQ(OwnerForm(form), nullptr) << "the component itself does not count";
    EXPECT_EQ(OwnerForm(nullptr), nullptr);
    application.DestroyComponents();
}

TEST(WrapText, FontMetricsForms)
{
    const QFontMetrics metrics(QApplication::font());
    // One pixel wider than two words, so two words fit on a line and three do not.
    const int width = metrics.horizontalAdvance(QStringLiteral("word word")) + 1;

    QStringList lines;
    WrapText(QStringLiteral("word word word\r\nword"), lines, metrics, width);
    // The line break counts only as a gap between words: the third word and the one after the
    // break share the second line.
    EXPECT_EQ(lines, (QStringList{QStringLiteral("word word"), QStringLiteral("word word")}));
    for (const QString &line : lines)
        EXPECT_LE(metrics.horizontalAdvance(line), width);

    // A long word of two-byte UTF-8 characters is broken between characters, never inside one.
    std::string text;
    // 40 characters of two bytes each make 80 bytes, far wider than one line.
    for (int i = 0; i < 40; ++i)
        text += "\xC4\x8D";
    std::vector<std::string> byteLines;
    WrapText(text, byteLines, metrics, width);
    ASSERT_GT(byteLines.size(), 1u);
    std::string joined;
    for (const auto &line : byteLines) {
        // An even byte count per line shows no two-byte character was split.
        EXPECT_EQ(line.size() % 2, 0u);
        EXPECT_TRUE(QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size())).isValidUtf16());
        EXPECT_LE(
            metrics.horizontalAdvance(QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size()))),
            width);
        joined += line;
    }
    // The lines joined give back the text, so breaking a word drops or adds no bytes.
    EXPECT_EQ(joined, text);
}

TEST(PaletteColors, SystemColoursFollowTheApplicationPalette)
{
    QPalette palette = QApplication::palette();
    palette.setColor(QPalette::Button, QColor(1, 2, 3));
    const QPalette saved = QApplication::palette();
    QApplication::setPalette(palette);
    // Installed after the palette change, so the resolver is expected to read the new Button
    // colour.
    InstallPaletteColorResolver();
    EXPECT_EQ(ColorToRGB(clBtnFace), RGBColor(1, 2, 3));
    // This system colour is expected to be a fixed value, not taken from the palette.
    EXPECT_EQ(ColorToRGB(clSystemColor | COLOR_GRADIENTACTIVECAPTION), RGBColor(185, 209, 234));
    // Clears the resolver and puts back the saved palette so later tests see the usual colours.
    SetSystemColorResolver({});
    QApplication::setPalette(saved);
}

} // namespace
