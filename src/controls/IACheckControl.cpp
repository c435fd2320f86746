/*
 * Implements a widget that is also a component: a check field, drawn in one of several styles,
 * sits beside a block of text that may be wrapped and rotated. Each setter stores its value, calls
 * relayout() when sizes can change, then update(). relayout() computes the lines, the size hint,
 * the field and text rectangles, the rotated text outline and the mask, and paintEvent draws only
 * from these. Mouse and space-key input go through applyClick(), which acts by control type.
 * SetChecked() clears checked select siblings of the same group before raising OnChangeState, and
 * four input flags decide the hot and pressed looks.
 */
#include "controls/IACheckControl.h"

#include "controls/ColorMix.h"
#include "util/FormHelpers.h"

#include <QApplication>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QStyle>
#include <QStyleOption>
#include <QTransform>
#include <qdrawutil.h>

namespace qel::controls {

namespace {
// Pure white and black are the targets of lightOf and darkOf; together they are also the colour
// pair that makes the Win style use the platform style's indicator.
const QColor White(0xFF, 0xFF, 0xFF);
const QColor Black(0, 0, 0);

// Moves each channel 30% of the way toward white; for example, a channel of 100 ends near 146.
QColor lightOf(const QColor &c)
{
    return MoveColor(c, White, 30);
}

QColor darkOf(const QColor &c)
{
    return MoveColor(c, Black, 30);
}

// CRLF pairs are replaced before lone CRs; in the other order "a\r\nb" would become "a\n\nb" and
// give an empty middle line. Empty text still yields one empty string, which is why relayout tests
// isEmpty before calling this.
QStringList splitLines(const QString &text)
{
    QString t = text;
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return t.split(QLatin1Char('\n'));
}

void drawCheckMark(QPainter &p, const QRectF &r, const QColor &colour, qreal inset)
{
    // The mark is inset on all sides; its pen is a fifth of the inner width but never thinner than
    // 1.5 px. Square caps and a miter join keep the corners sharp.
    const QRectF m = r.adjusted(inset, inset, -inset, -inset);
    QPen pen(colour, qMax<qreal>(1.5, m.width() / 5.0), Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // The mark runs from the left middle, down to a point 38% across near the bottom, then up to
    // the top right.
    p.drawPolyline(QPolygonF({QPointF(m.left(), m.top() + m.height() * 0.5),
                              QPointF(m.left() + m.width() * 0.38, m.bottom() - m.height() * 0.12),
                              QPointF(m.right(), m.top() + m.height() * 0.08)}));
}
} // namespace

TIACheckControl::TIACheckControl(QWidget *parent, util::TComponent *owner, std::string name)
    : QWidget(parent), util::TComponent(owner, std::move(name))
{
    // The object name mirrors the component name; Loaded() copies it again after loading.
    setObjectName(QString::fromStdString(Name()));
    // Strong focus lets both Tab and a click give focus, which the space key handling needs; mouse
    // tracking delivers moves without a button held, so the hot look can follow the pointer.
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    resize(80, 20);
    relayout();
}

QSize TIACheckControl::sizeHint() const
{
    // When auto sizing, the hint is the one relayout() last computed; otherwise it is the same
    // 80x20 the constructor starts with.
    return m_autoSize ? m_autoSizeHint : QSize(80, 20);
}

QObject *TIACheckControl::Object() const
{
    // QObject-returning accessor on a const object, so constness is cast away.
    return const_cast<TIACheckControl *>(this);
}

// ---------------------------------------------------------------------------------------------
// Properties

void TIACheckControl::SetChecked(bool checked)
{
    // The early return suppresses an event for an unchanged value, and it stops the group
    // recursion: siblings that are already unchecked return at once.
    if (checked == m_checked)
        return;
    m_checked = checked;
    // Siblings are unchecked first, so their OnChangeState(false) events arrive before this
    // control's true event.
    if (checked)
        uncheckGroup();
    if (OnChangeState)
        OnChangeState(this, m_checked);
    update();
}

void TIACheckControl::uncheckGroup()
{
    // Group 0 means no group; only select controls that have a parent widget take part.
    if (m_controlType != iacctSelect || m_groupIndex == 0 || !parentWidget())
        return;
    // Only direct children of the same parent are searched, so select controls in a nested widget
    // form a separate group even when they use the same index.
    const auto siblings = parentWidget()->findChildren<TIACheckControl *>(Qt::FindDirectChildrenOnly);
    for (TIACheckControl *other : siblings)
        if (other != this && other->m_controlType == iacctSelect && other->m_groupIndex == m_groupIndex)
            other->SetChecked(false);
}

void TIACheckControl::SetControlType(VQelCheckControlType type)
{
    if (type == m_controlType)
        return;
    m_controlType = type;
    // Switching a checked control to select clears its group, so at most one control in the group
    // stays checked.
    if (type == iacctSelect && m_checked)
        uncheckGroup();
    update();
}

void TIACheckControl::SetStyle(VQelCheckControlStyle style)
{
    m_style = style;
    relayout();
    update();
}

void TIACheckControl::SetText(const QString &text)
{
    QString t = text;
    // Only trailing CRLF pairs are stripped: "On\r\n\r\n" is stored as "On", but a trailing lone
    // "\n" stays. The comparison comes after trimming, so an effectively unchanged text skips the
    // relayout.
    while (t.endsWith(QLatin1String("\r\n")))
        t.chop(2);
    if (t == m_text)
        return;
    m_text = t;
    relayout();
    update();
}

void TIACheckControl::SetTextLines(const QStringList &lines)
{
    QStringList l = lines;
    // Trailing empty entries are dropped before joining; for example, {"A", "B", ""} is stored as
    // "A\r\nB".
    while (!l.isEmpty() && l.back().isEmpty())
        l.removeLast();
    m_text = l.join(QLatin1String("\r\n"));
    m_lines = l;
    relayout();
    update();
}

void TIACheckControl::SetTextAlign(VQelCheckControlTextHAlign align)
{
    // Alignment only shifts lines inside a block whose size comes from the widest line, so a
    // repaint is enough.
    m_textAlign = align;
    update();
}

void TIACheckControl::SetTextFieldHorizontalAlign(VQelCheckControlTextHAlign align)
{
    m_fieldHAlign = align;
    relayout();
    update();
}

void TIACheckControl::SetTextFieldVerticalAlign(VQelCheckControlTextVAlign align)
{
    m_fieldVAlign = align;
    relayout();
    update();
}

void TIACheckControl::SetTextAngle(int angle)
{
    // The angle is in tenths of a degree, clamped to -179.9 through 180.0 degrees; it changes the
    // text's bounding box, hence the relayout.
    m_textAngle = qBound(-1799, angle, 1800);
    relayout();
    update();
}

void TIACheckControl::SetText3DStyle(VQelCheckControlText3DStyle style)
{
    // The 3D offsets are 1 px and stay inside the rectangles already laid out, so only a repaint
    // follows.
    m_text3D = style;
    update();
}

void TIACheckControl::SetCheckMarkSize(int size)
{
    m_checkMarkSize = qMax(1, size);
    relayout();
    update();
}

void TIACheckControl::SetCheckFieldColor1(const QColor &colour)
{
    m_fieldColor1 = colour;
    update();
}

void TIACheckControl::SetCheckFieldColor2(const QColor &colour)
{
    m_fieldColor2 = colour;
    update();
}

void TIACheckControl::SetImageList(const QList<QPixmap> &images)
{
    // In bitmap style the field size comes from the first image, so the layout must be redone.
    m_images = images;
    relayout();
    update();
}

void TIACheckControl::SetGapTextToImage(int gap)
{
    m_gap = qMax(0, gap);
    relayout();
    update();
}

void TIACheckControl::SetTransparent(bool on)
{
    // The mask and background filling are set in relayout(), so that is called here.
    m_transparent = on;
    relayout();
    update();
}

void TIACheckControl::SetShowFocus(bool on)
{
    m_showFocus = on;
    update();
}

void TIACheckControl::SetAutoSize(bool on)
{
    m_autoSize = on;
    relayout();
    update();
}

QColor TIACheckControl::Color() const
{
    // The control's colour is the palette's Window role; setting it through setPalette produces a
    // PaletteChange, which changeEvent turns into a repaint.
    return palette().color(QPalette::Window);
}

void TIACheckControl::SetColor(const QColor &colour)
{
    QPalette p = palette();
    p.setColor(QPalette::Window, colour);
    setPalette(p);
}

QColor TIACheckControl::EffectiveFieldColor1() const
{
    // Disabled controls get a colour 40% of the way from the button colour toward the set colour,
    // which greys it out; the lamp style always keeps the set colours.
    if (isEnabled() || m_style == iaccsStyleLamp)
        return m_fieldColor1;
    return MoveColor(palette().color(QPalette::Button), m_fieldColor1, 40);
}

QColor TIACheckControl::EffectiveFieldColor2() const
{
    if (isEnabled() || m_style == iaccsStyleLamp)
        return m_fieldColor2;
    // For the second colour the base is the control's own colour; the Win style moves 30% toward
    // the set colour, other styles 40%.
    return MoveColor(Color(), m_fieldColor2, m_style == iaccsStyleWin ? 30 : 40);
}

// ---------------------------------------------------------------------------------------------
// Layout

QSize TIACheckControl::fieldSize() const
{
    // The bitmap style uses the first image's device-independent size, or 20x20 when there are no
    // images; every other style uses a square of m_checkMarkSize.
    if (m_style == iaccsBitmap) {
        if (m_images.isEmpty())
            return {20, 20};
        return m_images.front().deviceIndependentSize().toSize();
    }
    return {m_checkMarkSize, m_checkMarkSize};
}

QSize TIACheckControl::textBlockSize() const
{
    const QFontMetrics metrics(font());
    int widest = 0;
    for (const QString &line : m_lines)
        widest = qMax(widest, metrics.horizontalAdvance(line));
    // The block is the widest line plus 1 wide and the line count times the line height plus 1
    // tall. For example, two lines in a 15 px font with the widest at 40 px give 41x31; no lines
    // give 1x1.
    return {widest + 1, int(m_lines.size()) * metrics.height() + 1};
}

void TIACheckControl::relayout()
{
    // The resize() below can bring resizeEvent back into this method; the flag makes that nested
    // call return at once.
    if (m_inLayout)
        return;
    m_inLayout = true;
    const QSize field = fieldSize();
    const bool centred = m_fieldHAlign == iaccthaCenter;
    // Lines: split at line breaks when the control sizes itself (or is not on screen yet, or is
    // loading); otherwise wrapped to the room beside the field.
    if (m_autoSize || !testAttribute(Qt::WA_WState_Created) || IsLoading())
        m_lines = m_text.isEmpty() ? QStringList() : splitLines(m_text);
    else {
        // A centred field sits above or below the text, so the text gets the full width; otherwise
        // the field and gap are subtracted. At least 1 px is always passed to util::WrapText.
        const int room = centred ? width() : width() - m_gap - field.width();
        QStringList lines;
        util::WrapText(m_text, lines, QFontMetrics(font()), qMax(1, room));
        m_lines = lines;
    }
    const QSize block = textBlockSize();
    // The rotated block's outline around its centre, and its bounding box.
    QTransform rotation;
    // The angle is negated because Qt's y axis points down; with the negation, a positive angle
    // turns the text counter-clockwise on screen. At 900, a 41x31 block has a bounding box of
    // about 31x41.
    rotation.rotate(-m_textAngle / 10.0);
    const QRectF blockRect(-block.width() / 2.0, -block.height() / 2.0, block.width(), block.height());
    const QPolygonF outline = rotation.map(QPolygonF(blockRect));
    // An angle of 0 uses the block size directly, which avoids rounding in the aligned bounding
    // box.
    const QSize text = m_textAngle == 0 ? block : outline.boundingRect().toAlignedRect().size();

    // For example, a 13x13 field, a gap of 4 and 41x16 text give 41x33 when centred (stacked) and
    // 58x16 side by side.
    if (centred)
        m_autoSizeHint = QSize(qMax(field.width(), text.width()), field.height() + m_gap + text.height());
    else
        m_autoSizeHint = QSize(field.width() + m_gap + text.width(), qMax(field.height(), text.height()));
    if (m_autoSize) {
        // A fixed policy makes layouts keep the hint; resizing only on a difference avoids a
        // needless resize event.
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        updateGeometry();
        if (m_autoSizeHint != size())
            resize(m_autoSizeHint);
    } else
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Width and height are read after any auto-size resize, so the positions below use the final
    // size.
    const int w = width();
    const int h = height();
    // These three styles push the field 2 px lower when it is vertically centred.
    const bool lower = m_style == iaccsStyleWin || m_style == iaccsStyleLamp || m_style == iaccsStyleButton;
    QPoint fieldAt;
    QPoint textAt;
    if (centred) {
        fieldAt.setX((w - field.width()) / 2);
        textAt.setX((w - text.width()) / 2);
        // With bottom alignment the field sits at the bottom and the text above it; with centre or
        // top alignment the field is on top and the text below.
        if (m_fieldVAlign == iacctvaBottom) {
            fieldAt.setY(h - field.height());
            textAt.setY(fieldAt.y() - m_gap - text.height());
        } else if (m_fieldVAlign == iacctvaCenter) {
            // The field, gap and text are centred as one stack.
            fieldAt.setY((h - field.height() - m_gap - text.height()) / 2 + (lower ? 2 : 0));
            textAt.setY(fieldAt.y() + field.height() + m_gap);
        } else {
            fieldAt.setY(0);
            textAt.setY(field.height() + m_gap);
        }
    } else {
        if (m_fieldHAlign == iaccthaLeft) {
            fieldAt.setX(0);
            textAt.setX(field.width() + m_gap);
        } else {
            // With right alignment the field touches the right edge and the text ends one gap to
            // its left.
            fieldAt.setX(w - field.width());
            textAt.setX(fieldAt.x() - m_gap - text.width());
        }
        switch (m_fieldVAlign) {
        case iacctvaTop:
            // The field sits 2 px down when the height allows: for a 13 px field, h=20 gives 2,
            // h=14 gives 1 and h=10 gives 0.
            fieldAt.setY(qMin(2, qMax(0, h - field.height())));
            textAt.setY(0);
            break;
        case iacctvaBottom:
            fieldAt.setY(h - field.height());
            textAt.setY(h - text.height());
            break;
        case iacctvaCenter:
            // For example, h=20 and a 13 px field give 3, plus 2 for the lower styles, so 5.
            fieldAt.setY((h - field.height()) / 2 + (lower ? 2 : 0));
            textAt.setY((h - text.height()) / 2);
            break;
        }
    }
    m_fieldRect = QRect(fieldAt, field);
    m_textRect = QRect(textAt, text);
    // The outline was built around the origin, so it is moved to the text rectangle's centre.
    m_textOutline = outline.translated(QRectF(m_textRect).center()).toPolygon();
    if (m_transparent) {
        // The mask limits both painting and mouse input to the field and the text (the rotated
        // outline when turned), so clicks elsewhere reach the widget behind.
        QRegion shape(m_fieldRect);
        if (!m_lines.isEmpty())
            shape += m_textAngle == 0 ? QRegion(m_textRect) : QRegion(m_textOutline);
        if (m_showFocus)
            shape += QRegion(m_textRect.adjusted(-1, -1, 1, 1)); // room for the focus frame
        setMask(shape);
        setAutoFillBackground(false);
    } else {
        // An opaque control has no mask and lets Qt fill its background from the palette.
        clearMask();
        setAutoFillBackground(true);
    }
    m_inLayout = false;
}

void TIACheckControl::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    relayout();
}

void TIACheckControl::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // By show time the widget is created, so relayout() now wraps lines instead of only splitting
    // at breaks.
    relayout();
}

void TIACheckControl::Loaded()
{
    setObjectName(QString::fromStdString(Name()));
    // While loading, lines were only split at breaks; this redoes the layout and refreshes the
    // object name from the component name.
    relayout();
}

void TIACheckControl::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Font and style changes alter metrics and so need a relayout; enabled and palette changes
    // alter only colours.
    switch (event->type()) {
    case QEvent::FontChange:
    case QEvent::StyleChange:
        relayout();
        update();
        break;
    case QEvent::EnabledChange:
    case QEvent::PaletteChange:
        update();
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------------------------------------
// Mouse and keyboard

void TIACheckControl::applyClick()
{
    // A check control toggles, a select control only sets itself (an already checked one stays
    // unchanged), and a read-only control ignores the click.
    switch (m_controlType) {
    case iacctCheck:
        SetChecked(!m_checked);
        break;
    case iacctSelect:
        SetChecked(true);
        break;
    case iacctReadOnly:
        break;
    }
}

void TIACheckControl::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // Setting all three flags makes drawPressed() true until the release or a move outside.
    setFocus(Qt::MouseFocusReason);
    m_hot = true;
    m_buttonHeld = true;
    m_mouseInside = true;
    update();
}

void TIACheckControl::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint p = event->position().toPoint();
    // The pointer is inside from 0 through width and height inclusive; the state is updated and
    // repainted only when it changes. Moving out while the button is held clears m_hot, so the
    // release will not click.
    const bool inside = p.x() >= 0 && p.x() <= width() && p.y() >= 0 && p.y() <= height();
    if (inside != m_hot || inside != m_mouseInside) {
        m_hot = inside;
        m_mouseInside = inside;
        update();
    }
}

void TIACheckControl::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    m_hot = false;
    m_mouseInside = false;
    update();
}

void TIACheckControl::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_buttonHeld = false;
    const QPoint p = event->position().toPoint();
    const bool inside = rect().contains(p);
    // Only a release whose last move was inside applies the click; a read-only control still
    // raises OnClick below.
    if (isEnabled() && m_hot) {
        m_hot = false;
        applyClick();
    }
    update();
    // The click itself, as the platform reports it: a release over the control.
    if (inside && isEnabled() && OnClick)
        OnClick(this);
}

void TIACheckControl::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The second press of a double click counts as another release, so a double click toggles
    // a check box twice; the release that follows reports the click.
    if (event->button() != Qt::LeftButton)
        return;
    // The held flag is set again so the field looks pressed until the following release clears it.
    m_buttonHeld = true;
    if (isEnabled() && rect().contains(event->position().toPoint())) {
        m_hot = false;
        applyClick();
    }
    update();
}

void TIACheckControl::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier) {
        // Auto-repeat is ignored so holding space does not press again; the event is accepted even
        // when disabled, so the parent never sees a plain space.
        if (isEnabled() && !event->isAutoRepeat()) {
            m_pressed = true;
            update();
        }
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TIACheckControl::keyReleaseEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Space && !event->isAutoRepeat()) {
        // A release counts only after a press made while enabled. OnClick fires only when the
        // state changed, so a checked select control or a read-only control raises none; otherwise
        // only a repaint drops the pressed look.
        if (isEnabled() && m_pressed) {
            m_pressed = false;
            const bool before = m_checked;
            applyClick();
            if (m_checked != before) {
                if (OnClick)
                    OnClick(this);
            } else
                update();
        }
        event->accept();
        return;
    }
    QWidget::keyReleaseEvent(event);
}

void TIACheckControl::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    update();
}

void TIACheckControl::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    // Clearing the pressed flag means a space press, followed by focus moving away, cannot click
    // on a later release.
    m_pressed = false;
    update();
}

// ---------------------------------------------------------------------------------------------
// Drawing

bool TIACheckControl::drawHot() const
{
    // Hot means the pointer is over the control with no button held, or the button is held and the
    // pointer has moved out.
    return (m_mouseInside && !m_buttonHeld) || (m_buttonHeld && !m_mouseInside);
}

bool TIACheckControl::drawPressed() const
{
    // Pressed means the button is held with the pointer inside, or space is down.
    return (m_buttonHeld && m_mouseInside) || m_pressed;
}

void TIACheckControl::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (!m_transparent)
        painter.fillRect(rect(), Color());
    drawField(painter);
    drawText(painter);
    // The focus frame surrounds the text rectangle and is drawn only when there is text.
    if (m_showFocus && hasFocus() && !m_lines.isEmpty()) {
        QStyleOptionFocusRect option;
        option.initFrom(this);
        option.rect = m_textRect;
        option.backgroundColor = Color();
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
    }
}

void TIACheckControl::drawClassicWin(QPainter &p, const QColor &c1, const QColor &c2, bool pressed)
{
    const QPalette &pal = palette();
    const QRect r = m_fieldRect;
    // When pressed, the face turns to the button colour instead of the second field colour.
    const QColor face = pressed ? pal.color(QPalette::Button) : c2;
    if (m_controlType != iacctSelect) {
        // Two-step sunken border: shadow / highlight outside, dark shadow / light inside.
        p.setPen(Qt::NoPen);
        p.fillRect(r, pal.color(QPalette::Light));
        p.fillRect(QRect(r.left(), r.top(), r.width() - 1, 1), pal.color(QPalette::Dark));
        p.fillRect(QRect(r.left(), r.top(), 1, r.height() - 1), pal.color(QPalette::Dark));
        // Each fill lies inside the previous one, leaving 1 px edges: Dark on the top and left
        // over Light, then Shadow on the top and left over Midlight.
        p.fillRect(r.adjusted(1, 1, -1, -1), pal.color(QPalette::Midlight));
        p.fillRect(QRect(r.left() + 1, r.top() + 1, r.width() - 3, 1), pal.color(QPalette::Shadow));
        p.fillRect(QRect(r.left() + 1, r.top() + 1, 1, r.height() - 3), pal.color(QPalette::Shadow));
        p.fillRect(r.adjusted(2, 2, -2, -2), face);
        if (m_checked)
            drawCheckMark(p, QRectF(r.adjusted(2, 2, -2, -2)), c1, r.width() / 6.0);
        return;
    }
    // Qt pie angles are in sixteenths of a degree, counter-clockwise from 3 o'clock, so 45 to 225
    // degrees is the upper-left half. The rings sit at full, 6/7 and 5/7 radius and the dot at
    // 3/7: a 13 px field gives a face radius of about 4.6 and a dot of about 2.8.
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = QRectF(r).center();
    const qreal radius = qMin(r.width(), r.height()) / 2.0;
    auto ring = [&](qreal rad, const QColor &upperLeft, const QColor &lowerRight) {
        const QRectF box(centre.x() - rad, centre.y() - rad, 2 * rad, 2 * rad);
        p.setPen(Qt::NoPen);
        p.setBrush(upperLeft);
        p.drawPie(box, 45 * 16, 180 * 16);
        p.setBrush(lowerRight);
        p.drawPie(box, 225 * 16, 180 * 16);
    };
    ring(radius, pal.color(QPalette::Dark), pal.color(QPalette::Light));
    ring(radius * 6 / 7, pal.color(QPalette::Shadow), pal.color(QPalette::Midlight));
    p.setBrush(face);
    p.drawEllipse(centre, radius * 5 / 7, radius * 5 / 7);
    if (m_checked) {
        p.setBrush(c1);
        p.drawEllipse(centre, radius * 3 / 7, radius * 3 / 7);
    }
}

void TIACheckControl::drawField(QPainter &p)
{
    const QColor c1 = EffectiveFieldColor1();
    const QColor c2 = EffectiveFieldColor2();
    const bool hot = drawHot();
    const bool pressed = drawPressed();
    const QRect r = m_fieldRect;
    // Save and restore keep the render hints, pen and brush set here from leaking into drawText.
    p.save();
    switch (m_style) {
    case iaccsStyleWin: {
        // Only the exact black-and-white pair hands drawing to the platform style, which ignores
        // the field colours; any other pair is drawn by hand.
        const bool themed = m_fieldColor1 == Black && m_fieldColor2 == White;
        if (!themed) {
            drawClassicWin(p, c1, c2, pressed);
            break;
        }
        QStyleOptionButton option;
        option.initFrom(this);
        option.rect = r;
        // Focus and mouse-over taken from the widget are cleared, so only the control's own hot
        // state shows and focus is drawn around the text.
        option.state &= ~(QStyle::State_HasFocus | QStyle::State_MouseOver);
        option.state |= m_checked ? QStyle::State_On : QStyle::State_Off;
        if (hot)
            option.state |= QStyle::State_MouseOver;
        if (pressed)
            option.state |= QStyle::State_Sunken;
        style()->drawPrimitive(m_controlType == iacctSelect ? QStyle::PE_IndicatorRadioButton
                                                            : QStyle::PE_IndicatorCheckBox,
                               &option, &p, this);
        break;
    }
    case iaccsBitmap: {
        // At least four images are needed, indexed enabled-unchecked, enabled-checked,
        // disabled-unchecked, disabled-checked; for example, disabled and checked gives 3. With
        // fewer images no field is drawn.
        if (m_images.size() < 4)
            break;
        const int index = (isEnabled() ? 0 : 2) + (m_checked ? 1 : 0);
        p.drawPixmap(r.topLeft(), m_images.at(index));
        break;
    }
    case iaccsStyle1:
    case iaccsStyle1Small: {
        // The first colour forms a 1 px border; the face darkens when pressed and lightens when
        // hot. The small style insets the mark more: a 14 px field gives 4 px instead of 1.75.
        const QColor face = pressed ? darkOf(c2) : hot ? lightOf(c2) : c2;
        p.fillRect(r, c1);
        p.fillRect(r.adjusted(1, 1, -1, -1), face);
        if (m_checked)
            drawCheckMark(p, QRectF(r.adjusted(1, 1, -1, -1)), c1,
                          m_style == iaccsStyle1Small ? r.width() / 3.5 : r.width() / 8.0);
        break;
    }
    case iaccsStyle2: {
        p.fillRect(r, c1);
        QLinearGradient shade(r.topLeft(), r.bottomRight());
        shade.setColorAt(0, pressed ? darkOf(c2) : lightOf(c2));
        shade.setColorAt(1, hot ? lightOf(c2) : c2);
        p.fillRect(r.adjusted(2, 2, -2, -2), shade);
        // When checked the colours swap: a light tint of the first colour fills the inside and the
        // mark uses the second.
        if (m_checked) {
            p.fillRect(r.adjusted(2, 2, -2, -2), lightOf(c1));
            drawCheckMark(p, QRectF(r.adjusted(2, 2, -2, -2)), c2, r.width() / 7.0);
        }
        break;
    }
    case iaccsStyle3: {
        p.setRenderHint(QPainter::Antialiasing);
        // The half-pixel inset keeps the antialiased 1.2 px pen inside the field; the dot is half
        // the box size.
        const QRectF box = QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(c1, 1.2));
        p.setBrush(pressed ? darkOf(c2) : hot ? lightOf(c2) : c2);
        p.drawEllipse(box);
        if (m_checked) {
            p.setPen(Qt::NoPen);
            p.setBrush(c1);
            p.drawEllipse(box.center(), box.width() / 4, box.height() / 4);
        }
        break;
    }
    case iaccsStyleLamp: {
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5);
        const QColor control = Color();
        p.setPen(Qt::NoPen);
        // The outer ring mixes the first colour halfway to the control's colour; the inner lamp is
        // inset a seventh on each side, and its gradient's focal point sits up and left by a
        // sixth. The lamp ignores hot and pressed.
        p.setBrush(MoveColor(c1, control, 50));
        p.drawEllipse(box);
        const QRectF inside =
            box.adjusted(box.width() / 7, box.height() / 7, -box.width() / 7, -box.height() / 7);
        if (m_checked) {
            // Lit: the second colour, brightest a little above the centre.
            QRadialGradient glow(inside.center(), inside.width() / 2,
                                 inside.center() - QPointF(inside.width() / 6, inside.height() / 6));
            glow.setColorAt(0, lightOf(c2));
            glow.setColorAt(1, c2);
            p.setBrush(glow);
        } else {
            // Dark: the first colour mixed into the control's colour.
            QRadialGradient dim(inside.center(), inside.width() / 2,
                                inside.center() - QPointF(inside.width() / 6, inside.height() / 6));
            dim.setColorAt(0, MoveColor(control, c1, 45));
            dim.setColorAt(1, MoveColor(control, c1, 65));
            p.setBrush(dim);
        }
        p.drawEllipse(inside);
        break;
    }
    case iaccsStyleButton: {
        // The button style ignores the field colours: its face is the palette's button colour,
        // darker when checked or pressed and lighter when hot.
        const bool sunken = m_checked || pressed;
        const QColor face = sunken ? darkOf(palette().color(QPalette::Button))
                            : hot  ? lightOf(palette().color(QPalette::Button))
                                   : palette().color(QPalette::Button);
        QBrush brush(face);
        qDrawShadePanel(&p, r, palette(), sunken, 1, &brush);
        break;
    }
    }
    p.restore();
}

void TIACheckControl::drawText(QPainter &p)
{
    if (m_lines.isEmpty())
        return;
    const QSize block = textBlockSize();
    const QFontMetrics metrics(font());
    p.save();
    p.setRenderHint(QPainter::TextAntialiasing);
    // The text is rotated about the text rectangle's centre, then moved to the block's top-left,
    // the same transform relayout() used to build the outline.
    p.translate(QRectF(m_textRect).center());
    p.rotate(-m_textAngle / 10.0);
    p.translate(-block.width() / 2.0, -block.height() / 2.0);
    // The ink colour comes from the Disabled group when the control is disabled.
    const QColor ink =
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText);
    const QColor light = palette().color(QPalette::Light);
    const QColor dark = palette().color(QPalette::Dark);
    auto drawLines = [&](const QPoint &offset, const QColor &colour) {
        p.setPen(colour);
        int y = 0;
        for (const QString &line : m_lines) {
            const int lineWidth = metrics.horizontalAdvance(line);
            int x = 0;
            if (m_textAlign == iaccthaRight)
                x = block.width() - 1 - lineWidth;
            else if (m_textAlign == iaccthaCenter)
                x = (block.width() - 1 - lineWidth) / 2;
            p.drawText(QPoint(x, y + metrics.ascent()) + offset, line);
            y += metrics.height();
        }
    };
    // Raised text puts light up-left and dark down-right, sunken text swaps them, and the ink is
    // always drawn last on top.
    if (m_text3D == iqcct3dsUp) {
        drawLines(QPoint(-1, -1), light);
        drawLines(QPoint(1, 1), dark);
    } else if (m_text3D == iqcct3dsDown) {
        drawLines(QPoint(-1, -1), dark);
        drawLines(QPoint(1, 1), light);
    }
    drawLines(QPoint(0, 0), ink);
    p.restore();
}

} // namespace qel::controls
