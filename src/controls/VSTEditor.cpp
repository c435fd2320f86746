/*
 * Lends one of up to five edit controls to a TVSTEditHost for a single in-place edit.
 * CreateEditLink makes a TVSTEditorLink, attaches it as the editor's one current link and primes
 * the control's text. The host then drives the link: PrepareEditor moves the control into the
 * view's viewport and installs change tracking and a key/focus filter, PlaceEditor sizes it, and
 * StartEdit shows and focuses it. FinishEdit or AbortEdit stops the link, writes the text back
 * through SetCellText when due, hides the control and reports EditingEnded. Only when the link is
 * destroyed does SetLink(nullptr) put the control back under its remembered home parent.
 */
#include "controls/VSTEditor.h"

#include "controls/ControlMessage.h"
#include "controls/MFButtonEdit.h"
#include "controls/MFComboEdit.h"
#include "controls/MFDateTimeEdit.h"
#include "controls/MFEdit.h"
#include "controls/MFNumEdit.h"
#include "controls/VSTEditHost.h"

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QKeyEvent>

namespace qel::controls {

namespace {
// The enum values are not contiguous (1, 2, 3, 4, 6), so they are mapped onto m_slots indices 0–4;
// for example, ekDateTime (6) maps to 4. Any value outside the enum falls back to slot 0.
int slotIndex(TVSTEditorKind kind)
{
    switch (kind) {
    case ekPlain:
        return 0;
    case ekButton:
        return 1;
    case ekCombo:
        return 2;
    case ekNumeric:
        return 3;
    case ekDateTime:
        return 4;
    }
    return 0;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// TVSTEditor

TVSTEditor::TVSTEditor(util::TComponent *owner, std::string name)
    : QObject(nullptr), util::TComponent(owner, std::move(name))
{
    setObjectName(QString::fromStdString(Name()));
}

TVSTEditor::~TVSTEditor()
{
    // A link still alive (held by a list) gives its control back now.
    if (m_link)
        SetLink(nullptr);
}

// Free notification is dropped only for a replaced component and registered for the new one, so
// Notification can clear the pointer when that control is destroyed. The home is the widget's
// parent at this moment; a null widget clears it.
void TVSTEditor::remember(util::TComponent *previous, util::TComponent *next, QWidget *widget, TSlot &slot)
{
    if (previous && previous != next)
        RemoveFreeNotification(previous);
    if (next)
        FreeNotification(next);
    slot.home = widget ? widget->parentWidget() : nullptr;
}

void TVSTEditor::SetEditor(TMFEdit *editor)
{
    // The slot index used by each setter must agree with slotIndex for its kind.
    remember(m_editor, editor, editor, m_slots[0]);
    m_editor = editor;
}

void TVSTEditor::SetButtonEditor(TMFButtonEdit *editor)
{
    remember(m_buttonEditor, editor, editor, m_slots[1]);
    m_buttonEditor = editor;
}

void TVSTEditor::SetComboEditor(TMFComboEdit *editor)
{
    remember(m_comboEditor, editor, editor, m_slots[2]);
    m_comboEditor = editor;
}

void TVSTEditor::SetNumEditor(TMFNumEdit *editor)
{
    remember(m_numEditor, editor, editor, m_slots[3]);
    m_numEditor = editor;
}

void TVSTEditor::SetDateTimeEditor(TMFDateTimeEdit *editor)
{
    remember(m_dateTimeEditor, editor, editor, m_slots[4]);
    m_dateTimeEditor = editor;
}

// Returns nullptr for values outside the enum and for kinds that have no control set.
QWidget *TVSTEditor::EditorControl(TVSTEditorKind kind) const
{
    switch (kind) {
    case ekPlain:
        return m_editor;
    case ekButton:
        return m_buttonEditor;
    case ekCombo:
        return m_comboEditor;
    case ekNumeric:
        return m_numEditor;
    case ekDateTime:
        return m_dateTimeEditor;
    }
    return nullptr;
}

const TVSTEditor::TSlot &TVSTEditor::slotOf(TVSTEditorKind kind) const
{
    return m_slots[slotIndex(kind)];
}

QWidget *TVSTEditor::HomeParent(TVSTEditorKind kind) const
{
    return slotOf(kind).home;
}

void TVSTEditor::Notification(util::TComponent *component, util::TOperation operation)
{
    util::TComponent::Notification(component, operation);
    // Only the removal of a non-null component matters here.
    if (operation != util::TOperation::opRemove || !component)
        return;
    // Compare pointers only: the component is being destroyed.
    auto same = [component](const void *editor) { return editor && editor == component; };
    // Each member is converted to its TComponent base before comparing, because the notified
    // pointer is that base's address. A component set in several roles is cleared from each of
    // them.
    if (same(static_cast<util::TComponent *>(m_editor)))
        m_editor = nullptr;
    if (same(static_cast<util::TComponent *>(m_buttonEditor)))
        m_buttonEditor = nullptr;
    if (same(static_cast<util::TComponent *>(m_comboEditor)))
        m_comboEditor = nullptr;
    if (same(static_cast<util::TComponent *>(m_numEditor)))
        m_numEditor = nullptr;
    if (same(static_cast<util::TComponent *>(m_dateTimeEditor)))
        m_dateTimeEditor = nullptr;
}

std::shared_ptr<IVTEditLink> TVSTEditor::CreateEditLink(const QString &text, bool startedByTyping,
                                                        TVSTEditorKind kind)
{
    auto link = std::make_shared<TVSTEditorLink>(this, kind);
    // The link is attached as soon as it exists. Its destructor detaches it again while the owner
    // still points at it.
    SetLink(link.get());
    switch (kind) {
    case ekPlain:
    case ekButton:
    case ekNumeric: {
        auto *edit =
            static_cast<TMFCustomEdit *>(kind == ekPlain    ? static_cast<TMFCustomEdit *>(m_editor)
                                         : kind == ekButton ? static_cast<TMFCustomEdit *>(m_buttonEditor)
                                                            : static_cast<TMFCustomEdit *>(m_numEditor));
        // Without a control of this kind the link is still returned; PrepareEditor refuses it
        // later.
        if (!edit)
            break;
        edit->setText(text);
        if (startedByTyping) {
            // The caret goes to the end, so typing continues after the start text; for "abc" it
            // goes to position 3.
            edit->setCursorPosition(int(edit->text().size()));
            // Counting as modified makes FinishEdit write the text back even if nothing more is
            // typed.
            link->SetModified(true);
        } else if (edit->AutoSelect())
            edit->selectAll();
        break;
    }
    case ekCombo:
        if (m_comboEditor) {
            m_comboEditor->SetText(text);
            if (startedByTyping)
                link->SetModified(true);
        }
        break;
    case ekDateTime:
        // The date-time control gets no start text here; only the modified flag follows typing.
        if (m_dateTimeEditor && startedByTyping)
            link->SetModified(true);
        break;
    }
    return link;
}

void TVSTEditor::SetLink(TVSTEditorLink *link)
{
    // Attaching the same link again does nothing. Attaching over another link, or detaching when
    // none is attached, only shows the message.
    if (link == m_link && link)
        return;
    if (link && m_link) {
        ShowControlMessage(QStringLiteral("TVSTEditor: Failure in SetLink (must be nil)!"));
        return;
    }
    if (!link && !m_link) {
        ShowControlMessage(QStringLiteral("TVSTEditor: Failure in SetLink (must not be nil)!"));
        return;
    }
    if (link) {
        m_link = link;
        return;
    }
    TVSTEditorLink *old = m_link;
    m_link = nullptr;
    // The link's Control is null when PrepareEditor never ran or the control was destroyed, so the
    // editor's current control of that kind is used instead.
    QWidget *control = old->Control() ? old->Control() : EditorControl(old->EditorKind());
    QWidget *home = HomeParent(old->EditorKind());
    // A null home makes the control a hidden widget with no parent.
    if (control && control->parentWidget() != home) {
        control->hide();
        control->setParent(home);
    }
}

// ---------------------------------------------------------------------------------------------
// TVSTEditorLink

// Watches the lent control's keys and loss of focus for the link.
class TVSTEditorLink::TFilter : public QObject
{
public:
    // The filter is a child of the control and dies with it. Detach lets the link stop answering
    // before a deferred delete runs.
    explicit TFilter(TVSTEditorLink *link, QObject *parent) : QObject(parent), m_link(link) {}
    void Detach() { m_link = nullptr; }

protected:
    // An event is swallowed only when the link still exists and reports it handled.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        return m_link && m_link->handleEvent(watched, event);
    }

private:
    TVSTEditorLink *m_link;
};

TVSTEditorLink::TVSTEditorLink(TVSTEditor *owner, TVSTEditorKind kind) : m_owner(owner), m_kind(kind) {}

TVSTEditorLink::~TVSTEditorLink()
{
    // Released without finishing (the list went away): leave the control as we found it.
    m_watchFocus = false;
    endHandling();
    // A finished or aborted link has already hidden the control; otherwise it is hidden here.
    if (m_control && !m_stopped)
        m_control->hide();
    if (m_owner && m_owner->Link() == this)
        m_owner->SetLink(nullptr);
}

bool TVSTEditorLink::minimalistic() const
{
    // The option is read on each call; without an owner the link behaves as non-minimalistic.
    return m_owner && m_owner->Options().Minimalistic;
}

TMFEditLook *TVSTEditorLink::look() const
{
    // Controls that are not a TMFEditLook get no change tracking, alignment or pop-up check.
    return dynamic_cast<TMFEditLook *>(m_control.data());
}

bool TVSTEditorLink::popupOpen() const
{
    const TMFEditLook *l = look();
    return l && l->HasOpenPopup();
}

// The static casts rely on the control matching m_kind; the numeric kind returns its formatted
// value, not its raw text.
QString TVSTEditorLink::controlText() const
{
    if (!m_control)
        return {};
    switch (m_kind) {
    case ekPlain:
    case ekButton:
        return static_cast<TMFCustomEdit *>(m_control.data())->text();
    case ekCombo:
        return static_cast<TMFCustomComboEdit *>(m_control.data())->currentText();
    case ekNumeric: {
        auto *edit = static_cast<TMFCustomNumEdit *>(m_control.data());
        return edit->ValueText(edit->Value());
    }
    case ekDateTime:
        return static_cast<TMFCustomDateTimeEdit *>(m_control.data())->ValueText();
    }
    return {};
}

bool TVSTEditorLink::PrepareEditor(TVSTEditHost *tree, const QModelIndex &node, int column)
{
    // A stopped link cannot be prepared again.
    if (m_stopped)
        return false;
    m_tree = tree;
    m_node = node;
    m_column = column;
    // The control is looked up now, not at creation, so the current control of the kind is the one
    // lent.
    m_control = m_owner ? m_owner->EditorControl(m_kind) : nullptr;
    if (!m_control || !tree || !tree->View())
        return false;
    // The caret and selection left by CreateEditLink are saved here and restored after the control
    // has been moved and aligned.
    auto *edit = qobject_cast<QLineEdit *>(m_control.data());
    const int caret = edit ? edit->cursorPosition() : 0;
    const int selStart = edit ? edit->selectionStart() : -1;
    const int selLength = edit ? int(edit->selectedText().size()) : 0;

    m_control->hide();
    // Parenting to the viewport puts the control in the same coordinates as the rectangle
    // PlaceEditor receives.
    m_control->setParent(tree->View()->viewport());
    if (!minimalistic()) {
        if (TMFEditLook *l = look()) {
            m_savedOnChange = l->OnChange;
            // The wrapper holds only a weak pointer, so once the link is gone it just calls the
            // saved handler.
            std::weak_ptr<TVSTEditorLink> weak = weak_from_this();
            auto saved = m_savedOnChange;
            l->OnChange = [weak, saved](QObject *sender) {
                if (auto self = weak.lock())
                    self->m_modified = true;
                if (saved)
                    saved(sender);
            };
        }
    }
    m_filter = new TFilter(this, m_control);
    m_control->installEventFilter(m_filter);
    m_handlersInstalled = true;

    // The cell's alignment and reading direction.
    const bool takesAlignment =
        (m_kind == ekPlain && column >= 0) || m_kind == ekNumeric || m_kind == ekCombo;
    if (takesAlignment) {
        const QVariant align = node.data(Qt::TextAlignmentRole);
        // Only the horizontal bits are kept, so AlignRight|AlignVCenter becomes AlignRight; a
        // value with no horizontal bits falls back to left.
        const Qt::Alignment alignment = align.isValid()
                                            ? Qt::Alignment(align.toInt()) & Qt::AlignHorizontal_Mask
                                            : Qt::Alignment(Qt::AlignLeft);
        if (TMFEditLook *l = look())
            l->SetAlignment(alignment ? alignment : Qt::Alignment(Qt::AlignLeft));
        m_control->setLayoutDirection(tree->View()->layoutDirection());
    }
    if (edit && m_kind == ekPlain) {
        // The caret stays on the same side of the selection. With selStart 2, length 3 and caret
        // 2, setSelection(5, -3) selects positions 2–5 with the caret at 2.
        if (selStart >= 0 && selLength > 0) {
            // Keep the caret at the end of the selection it was at.
            if (caret == selStart)
                edit->setSelection(selStart + selLength, -selLength);
            else
                edit->setSelection(selStart, selLength);
        } else
            edit->setCursorPosition(caret);
    }
    return true;
}

void TVSTEditorLink::PlaceEditor(const QRect &rect)
{
    if (!m_control)
        return;
    QRect r = rect;
    // The left edge is inset by 6 pixels. For a combo with MinComboWidth 150, a cell at x 100
    // becomes 106..255; in a 200-pixel viewport it is moved to x 50.
    r.setLeft(r.left() + 6);
    if (m_kind == ekCombo && m_owner && r.width() < m_owner->Options().MinComboWidth) {
        r.setWidth(m_owner->Options().MinComboWidth);
        const int clientWidth = m_tree && m_tree->View() ? m_tree->View()->viewport()->width() : 0;
        if (clientWidth > 0 && r.right() >= clientWidth) {
            r.moveLeft(qMax(0, clientWidth - r.width()));
            // In a viewport narrower than the minimum width, the combo starts at 0 and is cut to
            // the viewport's width.
            if (r.width() > clientWidth)
                r.setWidth(clientWidth);
        }
    }
    m_control->setGeometry(r);
}

QRect TVSTEditorLink::EditorBounds() const
{
    return m_control ? m_control->geometry() : QRect();
}

bool TVSTEditorLink::StartEdit()
{
    // A stopped link, or one without a control, never shows.
    if (m_stopped || !m_control)
        return false;
    m_control->show();
    m_control->raise();
    if (auto *edit = qobject_cast<QLineEdit *>(m_control.data())) {
        // Focus with the caret and selection that CreateEditLink or the caller left.
        const int caret = edit->cursorPosition();
        const int selStart = edit->selectionStart();
        const int selLength = int(edit->selectedText().size());
        edit->setFocus(Qt::OtherFocusReason);
        // The caret and selection captured before focusing are applied again after setFocus, with
        // the caret kept on the same side.
        if (selStart >= 0 && selLength > 0) {
            if (caret == selStart)
                edit->setSelection(selStart + selLength, -selLength);
            else
                edit->setSelection(selStart, selLength);
        } else {
            edit->deselect();
            edit->setCursorPosition(caret);
        }
    } else if (auto *combo = qobject_cast<TMFCustomComboEdit *>(m_control.data())) {
        combo->setFocus(Qt::OtherFocusReason);
        // A combo opens its list at once.
        combo->showPopup();
    } else
        m_control->setFocus(Qt::OtherFocusReason);
    // Focus loss is watched only from here on, so the focus moves made while showing the control
    // do not end the edit.
    m_watchFocus = true;
    return true;
}

void TVSTEditorLink::endHandling()
{
    // The flag makes repeated calls harmless; the destructor, FinishEdit and AbortEdit all call
    // this.
    if (!m_handlersInstalled)
        return;
    m_handlersInstalled = false;
    if (m_control) {
        if (TMFEditLook *l = look(); l && !minimalistic())
            l->OnChange = m_savedOnChange;
        if (m_filter)
            m_control->removeEventFilter(m_filter);
    }
    m_savedOnChange = nullptr;
    if (m_filter) {
        static_cast<TFilter *>(m_filter.data())->Detach();
        // The delete is deferred because this can run from inside the filter's own eventFilter
        // (Escape leads here through CancelEditNode); Detach first makes any later events be
        // ignored.
        m_filter->deleteLater();
    }
}

bool TVSTEditorLink::FinishEdit()
{
    if (m_stopped)
        return false;
    // The local reference keeps the link alive in case the host drops its pointer during
    // SetCellText or EditingEnded.
    auto self = shared_from_this();
    // Setting m_stopped first makes re-entrant calls, such as a queued focus loss reaching
    // EndEditNode, return false.
    m_stopped = true;
    m_watchFocus = false;
    // The text is written only when it changed or the editor is minimalistic, and only while the
    // cell still exists.
    if ((minimalistic() || m_modified) && m_tree && m_node.isValid())
        m_tree->SetCellText(m_node, controlText());
    m_modified = false;
    endHandling();
    if (m_control) {
        // The focus goes back to the list rather than to whatever follows the editor.
        if (m_control->hasFocus() && m_tree && m_tree->View())
            m_tree->View()->setFocus(Qt::OtherFocusReason);
        m_control->hide();
    }
    if (m_tree)
        m_tree->EditingEnded(false);
    return true;
}

bool TVSTEditorLink::AbortEdit()
{
    // Unlike FinishEdit, aborting writes nothing back and reports EditingEnded(true).
    if (m_stopped)
        return false;
    auto self = shared_from_this();
    m_stopped = true;
    m_watchFocus = false;
    endHandling();
    if (m_control) {
        if (m_control->hasFocus() && m_tree && m_tree->View())
            m_tree->View()->setFocus(Qt::OtherFocusReason);
        m_control->hide();
    }
    if (m_tree)
        m_tree->EditingEnded(true);
    return true;
}

void TVSTEditorLink::ForwardMessage(QEvent *event)
{
    // The event is delivered synchronously; the caller keeps ownership of it.
    if (m_control && event)
        QCoreApplication::sendEvent(m_control, event);
}

void TVSTEditorLink::focusLost()
{
    if (m_stopped || !m_tree || !m_control)
        return;
    // This runs queued, so it checks again: the edit stays open if the focus came back or a pop-up
    // opened meanwhile.
    if (m_control->hasFocus() || popupOpen())
        return;
    m_tree->EndEditNode();
}

bool TVSTEditorLink::handleEvent(QObject *watched, QEvent *event)
{
    // Events for other objects, and any event after stopping, go on unhandled.
    if (watched != m_control || m_stopped)
        return false;
    if (event->type() == QEvent::FocusOut && m_watchFocus) {
        const auto reason = static_cast<QFocusEvent *>(event)->reason();
        // The control's own pop-ups (context menu, dropped list, calendar) keep the edit open.
        if (reason == Qt::PopupFocusReason || popupOpen())
            return false;
        // End once the focus has settled: the control is still in the middle of losing it.
        std::weak_ptr<TVSTEditorLink> weak = weak_from_this();
        QMetaObject::invokeMethod(
            m_control,
            [weak] {
                if (auto self = weak.lock())
                    self->focusLost();
            },
            Qt::QueuedConnection);
        // Returning false lets the control process its own focus-out.
        return false;
    }
    if (event->type() != QEvent::KeyPress || minimalistic())
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    const Qt::KeyboardModifiers mods =
        key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    const int k = key->key();
    const bool enter = k == Qt::Key_Return || k == Qt::Key_Enter;
    // Modified keys and keys pressed while a pop-up is open stay with the control.
    if (mods != Qt::NoModifier || popupOpen())
        return false;
    if (k != Qt::Key_Escape && !enter && k != Qt::Key_Up && k != Qt::Key_Down)
        return false;
    auto self = shared_from_this();
    if (!m_tree)
        return false;
    if (k == Qt::Key_Escape) {
        m_tree->CancelEditNode();
        return true;
    }
    if (enter) {
        auto *edit = dynamic_cast<TMFCustomEdit *>(m_control.data());
        // Enter ends the edit only when the control declares ksReturn among its handled keys;
        // otherwise the control gets it.
        if (!edit || !edit->HandledKeys().testFlag(ksReturn))
            return false;
    }
    // The host is guarded and the cell copied, because EndEditNode may release this link or
    // destroy the host. Up moves to the previous row; Down and Enter move to the next.
    QPointer<TVSTEditHost> tree = m_tree;
    const QModelIndex node = m_node;
    tree->EndEditNode();
    if (tree)
        tree->FocusNeighbour(node, k != Qt::Key_Up);
    return true;
}

} // namespace qel::controls
