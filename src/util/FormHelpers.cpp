/*
 * Places windows, wraps text to a width and maps system colours onto the Qt palette. Placement
 * works on frame rectangles in global coordinates: frameOf reads one, moveFrameTo sets one and
 * GetWorkArea gives the usable screen area. KeepFormOnScreen shrinks and shifts a window into that
 * area, and CenterForm centres a window and then calls KeepFormOnScreen. Both WrapText versions
 * split text into words and hand WrapTextCore a width test and a splitter into whole characters,
 * one for UTF-8 bytes and one for QString.
 */
#include "util/FormHelpers.h"

#include "util/Colors.h"
#include "util/Component.h"
#include "util/TextHelpers.h"
#include "util/WrapTextCore.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPalette>
#include <QScreen>
#include <algorithm>

namespace qel::util {

namespace {

QRect frameOf(const QWidget *window)
{
    // A child widget has no window frame, so its rectangle is its size placed at its global
    // top-left.
    return window->isWindow() ? window->frameGeometry()
                              : QRect(window->mapToGlobal(QPoint(0, 0)), window->size());
}

// Moves a window so its frame's top left corner is at the global point.
void moveFrameTo(QWidget *window, const QPoint &topLeft)
{
    // A child's position is in its parent's coordinates, so the global point is mapped first.
    if (window->isWindow() || !window->parentWidget())
        window->move(topLeft);
    else
        window->move(window->parentWidget()->mapFromGlobal(topLeft));
}

} // namespace

bool GetWorkArea(QRect &rect, bool primaryOnly)
{
    const QList<QScreen *> screens = QGuiApplication::screens();
    QScreen *primary = QGuiApplication::primaryScreen();
    if (!primary && !screens.isEmpty())
        primary = screens.first();
    if (primaryOnly) {
        if (!primary)
            return false;
        rect = primary->availableGeometry();
        return true;
    }
    // Starts from the primary screen or a 640x480 box and grows to the bounding box of every
    // screen's area, which can include corners that no screen shows.
    rect = primary ? primary->availableGeometry() : QRect(0, 0, 640, 480);
    for (const QScreen *screen : screens)
        rect = rect.united(screen->availableGeometry());
    return !screens.isEmpty() || primary;
}

void KeepFormOnScreen(QWidget *window, bool primaryOnly)
{
    if (!window)
        return;
    QRect area;
    if (!GetWorkArea(area, primaryOnly))
        return;
    const QRect frame = frameOf(window);
    // The frame around the client area (title bar, borders) shrinks nothing but the client.
    const int extraWidth = frame.width() - window->width();
    const int extraHeight = frame.height() - window->height();
    const int width = std::min(frame.width(), area.width());
    const int height = std::min(frame.height(), area.height());
    if (width != frame.width() || height != frame.height())
        window->resize(std::max(0, width - extraWidth), std::max(0, height - extraHeight));
    int left = frame.left();
    int top = frame.top();
    // An 800-wide frame at 1500, in an area from 0 to 1920, moves to 1120; the width never exceeds
    // the area's, so the max below cannot push it back out.
    if (left + width > area.left() + area.width())
        left = area.left() + area.width() - width;
    if (top + height > area.top() + area.height())
        top = area.top() + area.height() - height;
    left = std::max(left, area.left());
    top = std::max(top, area.top());
    if (left != frame.left() || top != frame.top())
        moveFrameTo(window, QPoint(left, top));
}

void CenterForm(QWidget *window, QWidget *reference, bool primaryOnly)
{
    if (!window)
        return;
    // Used when there is neither a reference nor a work area: the centre of a 640x480 screen.
    QPoint centre(320, 240);
    QRect area;
    if (reference) {
        const QRect box = frameOf(reference);
        centre = QPoint(box.left() + box.width() / 2, box.top() + box.height() / 2);
    } else if (GetWorkArea(area, primaryOnly)) {
        centre = QPoint(area.left() + area.width() / 2, area.top() + area.height() / 2);
    }
    const QRect frame = frameOf(window);
    moveFrameTo(window, QPoint(centre.x() - frame.width() / 2, centre.y() - frame.height() / 2));
    // Kept within the union of all screens, whatever primaryOnly asked for.
    KeepFormOnScreen(window, false);
}

QWidget *FindControlByHandle(QWidget *control, WId handle)
{
    // Handle 0 never matches, so the search is skipped; otherwise the search goes depth first
    // through the child widgets.
    if (!control || handle == 0)
        return nullptr;
    // internalWinId returns the native id without creating a native window.
    if (control->internalWinId() == handle)
        return control;
    for (QObject *child : control->children()) {
        if (auto *widget = qobject_cast<QWidget *>(child))
            if (QWidget *found = FindControlByHandle(widget, handle))
                return found;
    }
    return nullptr;
}

QWidget *OwnerForm(const TComponent *component)
{
    // Starts at the owner, not at the component, so a window's own component gives its owner's
    // window.
    for (const TComponent *owner = component ? component->Owner() : nullptr; owner; owner = owner->Owner()) {
        if (auto *widget = qobject_cast<QWidget *>(owner->Object()))
            if (widget->isWindow())
                return widget;
    }
    return nullptr;
}

void WrapText(std::string_view text, std::vector<std::string> &lines, const QFontMetrics &metrics, int width)
{
    const std::vector<std::string> words = detail::WrapWords(text);
    auto fits = [&metrics, width](const std::string &line) {
        return metrics.horizontalAdvance(
                   QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size()))) <= width;
    };
    // Characters: a lead byte with its continuation bytes stays together.
    auto pieces = [](const std::string &word) {
        std::vector<std::string> out;
        for (const char c : word) {
            const auto b = static_cast<unsigned char>(c);
            if (b >= 0x80 && b < 0xC0 && !out.empty() &&
                static_cast<unsigned char>(out.back().front()) >= 0xC0)
                out.back() += c;
            else
                out.emplace_back(1, c);
        }
        return out;
    };
    detail::WrapTextCore(words, lines, std::string(" "), fits, pieces);
}

void WrapText(const QString &text, QStringList &lines, const QFontMetrics &metrics, int width)
{
    QStringList words;
    QString word;
    for (const QChar c : text) {
        // Only space, CR and LF separate words; tabs stay inside words, and runs of separators add
        // no empty words.
        if (c == QLatin1Char(' ') || c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            if (!word.isEmpty())
                words.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.isEmpty())
        words.push_back(word);
    auto fits = [&metrics, width](const QString &line) { return metrics.horizontalAdvance(line) <= width; };
    auto pieces = [](const QString &w) {
        QStringList out;
        for (qsizetype i = 0; i < w.size(); ++i) {
            // A surrogate pair stays one piece; a lone surrogate becomes a piece of its own.
            if (w[i].isHighSurrogate() && i + 1 < w.size() && w[i + 1].isLowSurrogate()) {
                out.push_back(w.mid(i, 2));
                ++i;
            } else {
                out.push_back(QString(w[i]));
            }
        }
        return out;
    };
    detail::WrapTextCore(words, lines, QStringLiteral(" "), fits, pieces);
}

void InstallPaletteColorResolver()
{
    SetSystemColorResolver([](int index) -> std::optional<TColor> {
        // Without an application object, nullopt sends ColorToRGB to the fixed table.
        if (!qApp)
            return std::nullopt;
        // Read on every call, so a palette change shows in the next resolved colour.
        const QPalette palette = QApplication::palette();
        QColor color;
        switch (index) {
        case COLOR_WINDOW:
            color = palette.color(QPalette::Active, QPalette::Base);
            break;
        case COLOR_WINDOWTEXT:
            color = palette.color(QPalette::Active, QPalette::Text);
            break;
        case COLOR_MENU:
        case COLOR_MENUBAR:
        case COLOR_BTNFACE:
            color = palette.color(QPalette::Active, QPalette::Button);
            break;
        case COLOR_MENUTEXT:
        case COLOR_BTNTEXT:
            color = palette.color(QPalette::Active, QPalette::ButtonText);
            break;
        case COLOR_HIGHLIGHT:
            color = palette.color(QPalette::Active, QPalette::Highlight);
            break;
        case COLOR_HIGHLIGHTTEXT:
            color = palette.color(QPalette::Active, QPalette::HighlightedText);
            break;
        case COLOR_BTNSHADOW:
            color = palette.color(QPalette::Active, QPalette::Mid);
            break;
        case COLOR_BTNHIGHLIGHT:
            color = palette.color(QPalette::Active, QPalette::Light);
            break;
        case COLOR_3DDKSHADOW:
            color = palette.color(QPalette::Active, QPalette::Shadow);
            break;
        case COLOR_3DLIGHT:
            color = palette.color(QPalette::Active, QPalette::Midlight);
            break;
        case COLOR_GRAYTEXT:
            // Grey text is the Disabled group's text colour.
            color = palette.color(QPalette::Disabled, QPalette::Text);
            break;
        case COLOR_INFOBK:
            color = palette.color(QPalette::Active, QPalette::ToolTipBase);
            break;
        case COLOR_INFOTEXT:
            color = palette.color(QPalette::Active, QPalette::ToolTipText);
            break;
        case COLOR_HOTLIGHT:
            color = palette.color(QPalette::Active, QPalette::Link);
            break;
        // Unmapped indices such as COLOR_SCROLLBAR fall back to the fixed table.
        default:
            return std::nullopt;
        }
        // Alpha is dropped; RGBColor packs red into the low byte.
        return RGBColor(color.red(), color.green(), color.blue());
    });
}

} // namespace qel::util
