/*
 * Keeps an edit's background in step with focus, the required state and the underline style, and
 * applies the family's key rules ahead of the widget's own key handling. Every colour change goes
 * through ApplyBackground, which writes the Base role of the control's palette. m_entered records
 * whether the control is entered. Focus-in remembers the current colour as normal and shows the
 * focused colour; leaving, or a text change of a required control, restores a resting colour
 * through applyRestingColor. Keys pass LookKeyDown first, then LookKeyPress, which runs
 * LookTypedKey and hands the event, possibly rewritten, to the widget.
 */
#include "controls/MFEditLook.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QWidget>

namespace qel::controls {

// Both colours start as the application palette's Base, so focusing shows no change until
// SetFocusedColor gives another colour.
TMFEditLook::TMFEditLook(QWidget *self)
    : m_self(self), m_focusedColor(QApplication::palette().color(QPalette::Base)),
      m_normalColor(QApplication::palette().color(QPalette::Base))
{
}

void TMFEditLook::SetAlignment(Qt::Alignment alignment)
{
    // Vertical flags are dropped, so AlignRight | AlignVCenter is stored as AlignRight.
    alignment &= Qt::AlignHorizontal_Mask;
    if (alignment == m_alignment)
        return;
    m_alignment = alignment;
    LookAlignmentChanged();
}

void TMFEditLook::SetEditStyle(TEditStyle style)
{
    if (style == m_editStyle)
        return;
    m_editStyle = style;
    // Switching to esUnderline makes the background follow the parent. Any other style stops
    // following and goes back to the colour recorded at the last entry.
    if (style == esUnderline)
        SetParentColor(true);
    else {
        m_parentColor = false;
        ApplyBackground(m_normalColor);
    }
    LookFrameChanged();
    m_self->update();
}

void TMFEditLook::SetFocusedColor(const QColor &colour)
{
    m_focusedColor = colour;
    if (m_entered)
        ApplyBackground(colour);
}

void TMFEditLook::SetLineStyle(TLineStyle style)
{
    // A line style set while another edit style is active is dropped, not kept for later.
    if (m_editStyle != esUnderline || style == m_lineStyle)
        return;
    m_lineStyle = style;
    m_self->update();
}

void TMFEditLook::SetRequired(bool on)
{
    if (on == m_required)
        return;
    m_required = on;
    if (on) {
        // Turning Required on paints the required colour only while the text is empty. Turning it
        // off returns to the parent's colour or the normal one.
        if (LookTextEmpty())
            ApplyBackground(m_requiredColor);
    } else if (m_parentColor)
        ApplyBackground(ParentBackground());
    else
        ApplyBackground(m_normalColor);
}

void TMFEditLook::SetRequiredColor(const QColor &colour)
{
    m_requiredColor = colour;
    if (m_required && LookTextEmpty())
        ApplyBackground(colour);
}

QColor TMFEditLook::Color() const
{
    return m_self->palette().color(QPalette::Base);
}

void TMFEditLook::SetColor(const QColor &colour)
{
    m_parentColor = false;
    ApplyBackground(colour);
}

void TMFEditLook::SetParentColor(bool on)
{
    m_parentColor = on;
    if (on)
        ApplyBackground(ParentBackground());
}

void TMFEditLook::ApplyBackground(const QColor &colour)
{
    QPalette palette = m_self->palette();
    if (palette.color(QPalette::Base) == colour)
        return;
    // Only the Base role changes; the other roles of the widget's own palette are kept.
    palette.setColor(QPalette::Base, colour);
    m_self->setPalette(palette);
}

QColor TMFEditLook::ParentBackground() const
{
    const QWidget *parent = m_self->parentWidget();
    // The parent's own background role is used rather than Window, so the colour matches whatever
    // role the parent paints with. A control without a parent takes the application's Window
    // colour.
    return parent ? parent->palette().color(parent->backgroundRole())
                  : QApplication::palette().color(QPalette::Window);
}

bool TMFEditLook::LookFocusIn(Qt::FocusReason)
{
    // A second focus-in while already entered, such as coming back from a pop-up or another
    // window, reports no new entry and leaves the colours alone.
    if (m_entered)
        return false;
    m_entered = true;
    const QColor current = Color();
    // The required colour is not recorded as normal. A required control that was empty on entry
    // therefore returns to its real colour, not the required one, once it has text.
    if (current != m_requiredColor)
        m_normalColor = current;
    ApplyBackground(m_focusedColor);
    return true;
}

void TMFEditLook::LookSelectOnEntry(QLineEdit *edit, bool entry, Qt::FocusReason reason) const
{
    // Entry by the mouse is left alone so that the click can place the caret or start a selection.
    if (!edit || !entry || reason == Qt::MouseFocusReason)
        return;
    if (m_autoSelect)
        edit->selectAll();
    else if (edit->hasSelectedText())
        edit->deselect();
}

void TMFEditLook::LookFocusOut(Qt::FocusReason reason)
{
    // Pop-ups and window switches do not count as exits, matching LookFocusIn, so m_entered stays
    // set and the colours stay.
    if (!m_entered || reason == Qt::PopupFocusReason || reason == Qt::ActiveWindowFocusReason)
        return;
    m_entered = false;
    applyRestingColor();
}

void TMFEditLook::LookTextChanged()
{
    // Only a required control recolours on text changes: to the required colour while the text is
    // empty, otherwise to the resting colour.
    if (m_required)
        applyRestingColor();
}

void TMFEditLook::applyRestingColor()
{
    if (m_required && LookTextEmpty())
        ApplyBackground(m_requiredColor);
    else if (m_editStyle == esUnderline)
        SetParentColor(true);
    else
        ApplyBackground(m_normalColor);
}

void TMFEditLook::LookParentChanged()
{
    // A new parent colour is taken only at rest: not while entered, and not while the required
    // colour is showing.
    if (m_parentColor && !m_entered && !(m_required && LookTextEmpty()))
        ApplyBackground(ParentBackground());
}

void TMFEditLook::LookPaintUnderline(QPainter &painter) const
{
    if (m_editStyle != esUnderline)
        return;
    const QPalette &palette = m_self->palette();
    QColor upper = palette.color(QPalette::Light);
    QColor lower = palette.color(QPalette::Dark);
    // Two lines fill the bottom two rows. lsRaised puts the Light line above the Dark one, and
    // lsLowered swaps them.
    if (m_lineStyle == lsLowered)
        std::swap(upper, lower);
    const int w = m_self->width();
    const int h = m_self->height();
    painter.setPen(upper);
    painter.drawLine(0, h - 2, w - 1, h - 2);
    painter.setPen(lower);
    painter.drawLine(0, h - 1, w - 1, h - 1);
}

void TMFEditLook::LookPaintFlatBorder(QPainter &painter) const
{
    if (m_editStyle != esCtl2D)
        return;
    painter.setPen(m_self->palette().color(QPalette::Dark));
    painter.setBrush(Qt::NoBrush);
    // The rectangle is shrunk by one so that the 1-pixel outline's right and bottom edges fall on
    // the widget's last column and row.
    painter.drawRect(m_self->rect().adjusted(0, 0, -1, -1));
}

bool TMFEditLook::LookKeyDown(QKeyEvent *event)
{
    // With no handler, every key goes on to the control.
    if (!OnKeyDown)
        return false;
    int key = event->key();
    OnKeyDown(m_self, key, event->modifiers());
    // Only 0 counts: the handler swallows a key by writing 0, and the event is then accepted and
    // reported as handled.
    if (key != 0)
        return false;
    event->accept();
    return true;
}

TMFEditLook::TKeyOutcome TMFEditLook::LookTypedKey(QKeyEvent *event, bool consumeEnter, QString &text)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    const bool escape = event->key() == Qt::Key_Escape;
    // Keypad and meta bits are masked off, so Enter on the keypad, which carries KeypadModifier,
    // still counts as unmodified.
    const Qt::KeyboardModifiers mods =
        event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    if (enter && mods == Qt::NoModifier && m_keys.testFlag(ksReturn)) {
        event->accept();
        LookFocusNext(true);
        return TKeyOutcome::Consumed;
    }
    if (escape && mods == Qt::NoModifier && m_keys.testFlag(ksEscape)) {
        event->accept();
        LookFocusNext(false);
        return TKeyOutcome::Consumed;
    }
    if (enter && consumeEnter)
        return TKeyOutcome::ConsumedEnter;
    // Keys with no text, such as arrows and function keys, skip the character rules.
    if (text.isEmpty())
        return TKeyOutcome::Pass;
    // The whole text is upper-cased only when the edit is empty, which means only for the first
    // character typed. The isPrint test excludes control characters.
    if (m_firstCharUpperCase && LookTextEmpty() && text.at(0).isPrint())
        text = text.toUpper();
    if (OnKeyPress) {
        QChar ch = text.at(0);
        // The handler may replace the first character or set it to null to swallow the key. Any
        // further characters of a multi-character text are kept after the replacement.
        OnKeyPress(m_self, ch);
        if (ch.isNull()) {
            event->accept();
            return TKeyOutcome::Consumed;
        }
        text = QString(ch) + text.mid(1);
    }
    return TKeyOutcome::Pass;
}

void TMFEditLook::LookKeyPress(QKeyEvent *event, bool consumeEnter,
                               const std::function<void(QKeyEvent *)> &widgetKeyPress)
{
    QString text = event->text();
    switch (LookTypedKey(event, consumeEnter, text)) {
    case TKeyOutcome::Consumed:
        return;
    case TKeyOutcome::ConsumedEnter:
        // Swallowed for the key-press event only: the widget still sees it, so a line edit
        // reports editing finished and a dialog's default button acts, as Enter does anywhere.
        widgetKeyPress(event);
        return;
    case TKeyOutcome::Pass:
        break;
    }
    // Unchanged text forwards the original event. Changed text goes in a copy, and the copy's
    // acceptance is written back so the caller sees the widget's answer.
    if (text == event->text()) {
        widgetKeyPress(event);
        return;
    }
    QKeyEvent changed(event->type(), event->key(), event->modifiers(), event->nativeScanCode(),
                      event->nativeVirtualKey(), event->nativeModifiers(), text, event->isAutoRepeat(),
                      event->count());
    widgetKeyPress(&changed);
    event->setAccepted(changed.isAccepted());
}

} // namespace qel::controls
