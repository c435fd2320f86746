// Window placement on the screen's work area, finding controls and forms, and the widget
// forms of WrapText and of system colour lookup. Part of qel_util_widgets (Qt Widgets).
#pragma once

#include <QRect>
#include <QStringList>
#include <QWidget>
#include <string>
#include <string_view>
#include <vector>

class QFontMetrics;

namespace qel::util {

class TComponent;

// primaryOnly: the available geometry (screen minus panels) of the primary screen, or of the
// first screen when none is primary; false when there is no screen. Otherwise the primary
// screen's area (0, 0, 640, 480 without one) widened to enclose every screen's area; false
// only when there is no screen at all.
bool GetWorkArea(QRect &rect, bool primaryOnly);

// Fits a top-level window into the work area: shrinks it to the area's size when larger, then
// moves it left/up so it ends inside, then right/down so it starts inside. Only ever reduces the
// size. Works on the frame geometry. (Qt does not bind windows to a monitor the way the
// platform's forms could be, so primaryOnly only chooses the work area.)
void KeepFormOnScreen(QWidget *window, bool primaryOnly);

// Centres a window on the reference control (global coordinates; halves rounded down) or, without
// one, on the work area (320, 240 when there is none), then KeepFormOnScreen(window, false).
void CenterForm(QWidget *window, QWidget *reference, bool primaryOnly);

// Depth first through the control and its child widgets (in child order): the first one with a
// native window whose id (QWidget::internalWinId, never created by this search) equals handle.
// A zero handle finds nothing.
[[nodiscard]] QWidget *FindControlByHandle(QWidget *control, WId handle);

// The first of the component's owners (not the component itself) whose Object() is a QWidget
// that is a window, or nullptr.
[[nodiscard]] QWidget *OwnerForm(const TComponent *component);

// WrapText measured with a font: the byte-string form reads the bytes as UTF-8 and never breaks
// inside a UTF-8 sequence; the QString form keeps surrogate pairs whole.
void WrapText(std::string_view text, std::vector<std::string> &lines, const QFontMetrics &metrics, int width);
void WrapText(const QString &text, QStringList &lines, const QFontMetrics &metrics, int width);

// Makes system colours (util/Colors.h) resolve through the application's palette; indices the
// palette has no role for keep the fixed table.
void InstallPaletteColorResolver();

} // namespace qel::util
