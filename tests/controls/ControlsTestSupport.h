// Helpers of the controls' widget tests: a shown and active window, so that focus changes arrive
// as they do on a desktop, and colour comparison messages that show both sides.
#pragma once

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>
#include <string>

namespace qel::test {

inline std::string ColorText(const QColor &c)
{
    return c.name().toStdString();
}

// Shows the window and waits until it is the active window.
inline bool ShowActive(QWidget &window)
{
    window.show();
    window.activateWindow();
    QApplication::setActiveWindow(&window);
    return QTest::qWaitForWindowActive(&window, 2000);
}

// The colour of a pixel of a widget's grab, in logical coordinates.
inline QColor PixelAt(QWidget &widget, int x, int y)
{
    const QImage image = widget.grab().toImage();
    const qreal ratio = image.devicePixelRatio();
    return image.pixelColor(int(x * ratio), int(y * ratio));
}

} // namespace qel::test
