/*
 * Wraps the platform combo box as an always-editable combo with the shared edit look. Text changes
 * feed the look and then OnChange. Key presses go to the look's key-down handling and then to its
 * typed-key rules. Focus, paint and parent changes reach the look around the base handlers.
 * showPopup and hidePopup keep m_droppedDown in step with the list; it decides both HasOpenPopup
 * and whether Enter is swallowed.
 */
#include "controls/MFComboEdit.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>

namespace qel::controls {

TMFCustomComboEdit::TMFCustomComboEdit(QWidget *parent, util::TComponent *owner, std::string name)
    : QComboBox(parent), util::TComponent(owner, std::move(name)), TMFEditLook(this)
{
    setObjectName(QString::fromStdString(Name()));
    setEditable(true);
    // Enter only confirms the text; it never adds it to the list.
    setInsertPolicy(QComboBox::NoInsert);
    resize(101, 21);
    connect(this, &QComboBox::currentTextChanged, this, [this] {
        LookTextChanged();
        if (OnChange)
            OnChange(this);
    });
}

QObject *TMFCustomComboEdit::Object() const
{
    return const_cast<TMFCustomComboEdit *>(this);
}

void TMFCustomComboEdit::SetText(const QString &text)
{
    // An editable combo takes the text as is; otherwise the matching entry is selected, and
    // findText gives -1 when none matches, which leaves no entry selected.
    if (isEditable())
        setEditText(text);
    else
        setCurrentIndex(findText(text));
}

void TMFCustomComboEdit::SetDroppedDown(bool on)
{
    if (on)
        showPopup();
    else
        hidePopup();
}

void TMFCustomComboEdit::showPopup()
{
    // The flag is set before the base call here and cleared after it in hidePopup, so it is true
    // for the whole time the base shows or hides the list.
    m_droppedDown = true;
    QComboBox::showPopup();
}

void TMFCustomComboEdit::hidePopup()
{
    QComboBox::hidePopup();
    m_droppedDown = false;
}

void TMFCustomComboEdit::LookAlignmentChanged()
{
    if (lineEdit())
        lineEdit()->setAlignment(Alignment() | Qt::AlignVCenter);
}

void TMFCustomComboEdit::LookFrameChanged()
{
    setFrame(EditStyle() == esCtl3D);
}

void TMFCustomComboEdit::keyPressEvent(QKeyEvent *event)
{
    // The look's key-down handling comes first; a key it takes never reaches the base combo box.
    if (LookKeyDown(event))
        return;
    // Enter is swallowed unless the list is dropped down (then it picks the entry).
    LookKeyPress(event, !m_droppedDown, [this](QKeyEvent *e) { QComboBox::keyPressEvent(e); });
}

void TMFCustomComboEdit::focusInEvent(QFocusEvent *event)
{
    const Qt::FocusReason reason = event->reason();
    const bool entry = LookFocusIn(reason);
    QComboBox::focusInEvent(event);
    // Selection on entry works on the inner line edit, after the base handler, using the entry
    // result LookFocusIn gave before it.
    LookSelectOnEntry(lineEdit(), entry, reason);
}

void TMFCustomComboEdit::focusOutEvent(QFocusEvent *event)
{
    LookFocusOut(event->reason());
    QComboBox::focusOutEvent(event);
}

void TMFCustomComboEdit::paintEvent(QPaintEvent *event)
{
    QComboBox::paintEvent(event);
    // In esCtl3D the platform frame is the border; the other styles paint the flat border and the
    // underline over the base painting.
    if (EditStyle() == esCtl3D)
        return;
    QPainter painter(this);
    LookPaintFlatBorder(painter);
    LookPaintUnderline(painter);
}

bool TMFCustomComboEdit::event(QEvent *event)
{
    // The base handles the event first, so the look hears of a parent change after it has
    // happened; the base's result is returned unchanged.
    const bool result = QComboBox::event(event);
    if (event->type() == QEvent::ParentChange)
        LookParentChanged();
    return result;
}

} // namespace qel::controls
