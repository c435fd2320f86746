/*
 * Implements the plain edit on a line edit with the shared look. Each text change goes through the
 * virtual TextChanged, then DoChange raises OnChange unless m_suppressChange is set. Key presses
 * pass the look's key-down handling, then the derived HandleKeyDown, then the look's typed-key
 * rules, with ConsumesEnter deciding Enter. The frame style sets both the platform frame and the
 * text margins; SetInnerMargins adds room for inner parts, and BorderWidth and BottomBorderWidth
 * tell derived edits where to place them.
 */
#include "controls/MFEdit.h"

#include "controls/VSTEditor.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>

namespace qel::controls {

TMFCustomEdit::TMFCustomEdit(QWidget *parent, util::TComponent *owner, std::string name)
    : QLineEdit(parent), util::TComponent(owner, std::move(name)), TMFEditLook(this)
{
    setObjectName(QString::fromStdString(Name()));
    resize(101, 21);
    connect(this, &QLineEdit::textChanged, this, [this] {
        TextChanged();
        // TextChanged always runs; only OnChange is held back while m_suppressChange is set.
        if (!m_suppressChange)
            DoChange();
    });
}

QObject *TMFCustomEdit::Object() const
{
    return const_cast<TMFCustomEdit *>(this);
}

bool TMFCustomEdit::HasOpenPopup() const
{
    // A plain edit has no pop-up of its own.
    return false;
}

void TMFCustomEdit::LookAlignmentChanged()
{
    // Qt aligns in place; the caret and the selection survive unlike a re-created window.
    setAlignment(Alignment() | Qt::AlignVCenter);
}

void TMFCustomEdit::LookFrameChanged()
{
    setFrame(EditStyle() == esCtl3D);
    updateMargins();
}

void TMFCustomEdit::SetInnerMargins(int right, int bottom)
{
    m_innerRight = right;
    m_innerBottom = bottom;
    updateMargins();
}

int TMFCustomEdit::BorderWidth() const
{
    if (EditStyle() == esCtl3D) {
        QStyleOptionFrame option;
        initStyleOption(&option);
        // The 3D width is the style's default frame metric for this edit; esCtl2D has a 1-pixel
        // line and esUnderline none at the sides.
        return style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, this);
    }
    return EditStyle() == esCtl2D ? 1 : 0;
}

int TMFCustomEdit::BottomBorderWidth() const
{
    // esUnderline keeps 2 pixels at the bottom for the underline; the other styles use the side
    // width.
    return EditStyle() == esUnderline ? 2 : BorderWidth();
}

void TMFCustomEdit::updateMargins()
{
    // Without the platform frame the text would touch the edges; keep the usual inner gap and
    // room for the underline.
    int left = 0, top = 0, right = 0, bottom = 0;
    // With SetInnerMargins(20, 0): esCtl2D gives margins 2, 2, 22, 2; esUnderline gives 1, 0, 21,
    // 2; esCtl3D gives 0, 0, 20, 0.
    if (EditStyle() == esCtl2D)
        left = top = right = bottom = 2;
    else if (EditStyle() == esUnderline) {
        left = right = 1;
        bottom = 2;
    }
    setTextMargins(left, top, right + m_innerRight, bottom + m_innerBottom);
}

bool TMFCustomEdit::ConsumesEnter() const
{
    // Without ksReturn in HandledKeys, Enter is never swallowed, whoever owns the edit.
    if (!m_handledKeys.testFlag(ksReturn))
        return false;
    // When a TVSTEditor owns the edit, Enter is swallowed only if that editor is not minimalistic.
    if (auto *editor = dynamic_cast<const TVSTEditor *>(Owner()))
        return !editor->Options().Minimalistic;
    return true;
}

bool TMFCustomEdit::HandleKeyDown(QKeyEvent *)
{
    // The plain edit handles no keys of its own here.
    return false;
}

void TMFCustomEdit::TextChanged()
{
    LookTextChanged();
}

void TMFCustomEdit::DoChange()
{
    if (OnChange)
        OnChange(this);
}

void TMFCustomEdit::keyPressEvent(QKeyEvent *event)
{
    // The look's key-down handling goes first, then the derived edit's; either one taking the key
    // ends it.
    if (LookKeyDown(event) || HandleKeyDown(event))
        return;
    LookKeyPress(event, ConsumesEnter(), [this](QKeyEvent *e) { QLineEdit::keyPressEvent(e); });
}

void TMFCustomEdit::focusInEvent(QFocusEvent *event)
{
    const Qt::FocusReason reason = event->reason();
    const bool entry = LookFocusIn(reason);
    QLineEdit::focusInEvent(event);
    // Selection on entry runs after the base handler, using the entry result LookFocusIn gave
    // before it.
    LookSelectOnEntry(this, entry, reason);
}

void TMFCustomEdit::focusOutEvent(QFocusEvent *event)
{
    LookFocusOut(event->reason());
    QLineEdit::focusOutEvent(event);
}

void TMFCustomEdit::paintEvent(QPaintEvent *event)
{
    QLineEdit::paintEvent(event);
    // In esCtl3D the platform frame is the border; the flat styles paint their own border and
    // underline over the base painting.
    if (EditStyle() == esCtl3D)
        return;
    QPainter painter(this);
    LookPaintFlatBorder(painter);
    LookPaintUnderline(painter);
}

void TMFCustomEdit::changeEvent(QEvent *event)
{
    QLineEdit::changeEvent(event);
}

bool TMFCustomEdit::event(QEvent *event)
{
    const bool result = QLineEdit::event(event);
    // The look hears of a parent change after the base has handled it; the base's result is
    // returned unchanged.
    if (event->type() == QEvent::ParentChange)
        LookParentChanged();
    return result;
}

} // namespace qel::controls
