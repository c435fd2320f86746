/*
 * Paints the small button that sits inside an edit: a fill in the palette's Button colour, a
 * shaded panel when raised, pressed or hovered, and then either the style's down arrow or the
 * picture. Both the arrow and the picture move one pixel right and down while pressed. Each setter
 * stores its flag or pixmap and schedules a repaint, and paintEvent reads all of that state fresh
 * each time.
 */
#include "controls/MFEditButton.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <qdrawutil.h>

namespace qel::controls {

TMFEditButton::TMFEditButton(QWidget *parent) : QAbstractButton(parent)
{
    // With no focus policy, a click on the button leaves the keyboard focus where it was, in the
    // edit around it. The arrow cursor replaces the edit's text cursor over the button.
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::ArrowCursor);
    // WA_Hover repaints the button as the mouse enters and leaves it, which the flat look needs in
    // order to show its panel under the mouse.
    setAttribute(Qt::WA_Hover);
}

void TMFEditButton::SetFlat(bool flat)
{
    m_flat = flat;
    update();
}

void TMFEditButton::SetPicture(const QPixmap &picture)
{
    m_picture = picture;
    update();
}

void TMFEditButton::SetArrow(bool on)
{
    m_arrow = on;
    update();
}

void TMFEditButton::SetHeldDown(bool on)
{
    m_heldDown = on;
    update();
}

void TMFEditButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const bool down = isDown() || m_heldDown;
    const bool hot = underMouse() && isEnabled();
    const QRect r = rect();
    painter.fillRect(r, palette().color(QPalette::Button));
    // A flat button draws no panel at rest. When hovered or pressed it shows one, sunken while
    // down.
    if (!m_flat || down || hot)
        qDrawShadePanel(&painter, r, palette(), down, 1);
    const QPoint shift = down ? QPoint(1, 1) : QPoint(0, 0);
    if (m_arrow) {
        QStyleOption option;
        option.initFrom(this);
        // The arrow box is half the shorter side plus one. For example, a 16 x 16 button gives a 9
        // x 9 box, centred on the button and shifted while down.
        const int side = qMin(r.width(), r.height()) / 2 + 1;
        option.rect = QRect(0, 0, side, side);
        option.rect.moveCenter(r.center() + shift);
        style()->drawPrimitive(QStyle::PE_IndicatorArrowDown, &option, &painter, this);
        return;
    }
    if (m_picture.isNull())
        return;
    QPixmap picture = m_picture;
    if (!isEnabled()) {
        QStyleOption option;
        option.initFrom(this);
        picture = style()->generatedIconPixmap(QIcon::Disabled, picture, &option);
    }
    const QSizeF size = picture.deviceIndependentSize();
    // The picture is centred by its device-independent size, so a high-density pixmap is placed by
    // its logical size. For example, a 16 x 16 button (centre 7,7) with an 11 x 11 picture gives a
    // top-left of 7 + 1 - 5.5 = 2.5.
    const QPointF topLeft(r.center().x() + 1 - size.width() / 2 + shift.x(),
                          r.center().y() + 1 - size.height() / 2 + shift.y());
    painter.drawPixmap(topLeft, picture);
}

} // namespace qel::controls
