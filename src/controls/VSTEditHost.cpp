/*
 * Attaches in-place editing to a Qt item view. The host filters the view's and viewport's events
 * and turns F2, or a slow second click on the current cell, into EditNode, which runs the edit
 * through an IVTEditLink from OnCreateEditor or the TVSTEditor. While an edit runs, the host keeps
 * the cell's persistent index and link. It re-places the editor when scrolling, header changes,
 * resizes or model layout changes move the cell, and cancels when the model resets or the cell is
 * removed. EditingEnded drops the link and fires OnEdited or OnEditCancelled, while FocusNeighbour
 * moves the current cell up or down one visible row in the same column.
 */
#include "controls/VSTEditHost.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QListView>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTreeView>

namespace qel::controls {

namespace {
// The view's standard delegate, except that the cell being edited shows no text: the editor
// covers all of it but the few pixels it leaves free on the left, where the old text would peek
// out.
class THideEditedTextDelegate : public QStyledItemDelegate
{
public:
    THideEditedTextDelegate(TVSTEditHost *host, QObject *parent) : QStyledItemDelegate(parent), m_host(host)
    {
    }

protected:
    // Runs the standard setup first, then blanks only the text of the index being edited; because
    // m_host is a QPointer, a destroyed host leaves the delegate drawing every cell normally.
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        if (m_host && m_host->IsEditing() && index == m_host->EditIndex())
            option->text.clear();
    }

private:
    QPointer<TVSTEditHost> m_host;
};
} // namespace

TVSTEditHost::TVSTEditHost(QAbstractItemView *view, TVSTEditor *editor)
    : QObject(view), m_view(view), m_viewAlive(view), m_viewport(view->viewport()), m_editor(editor)
{
    // The view's own editing is switched off so that only this host starts edits.
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    QAbstractItemDelegate *delegate = view->itemDelegate();
    // Only a plain QStyledItemDelegate owned by the view is replaced; a subclass, or a delegate
    // owned by another object, is left as it is.
    if (delegate && delegate->metaObject() == &QStyledItemDelegate::staticMetaObject &&
        delegate->parent() == view)
        view->setItemDelegate(new THideEditedTextDelegate(this, view));
    view->installEventFilter(this);
    view->viewport()->installEventFilter(this);
    m_clickTimer.setSingleShot(true);
    // Fires one double-click interval after a qualifying release; it edits only if the clicked
    // cell is still valid and still current, and forgets the click either way.
    connect(&m_clickTimer, &QTimer::timeout, this, [this] {
        if (m_clickIndex.isValid() && View() && m_clickIndex == View()->currentIndex())
            EditNode(m_clickIndex);
        m_clickIndex = QPersistentModelIndex();
    });
    // Scrolling and resized or moved header sections shift the cell on screen, so the editor is
    // placed again each time.
    for (QScrollBar *bar : {view->horizontalScrollBar(), view->verticalScrollBar()})
        connect(bar, &QScrollBar::valueChanged, this, [this] { placeEditor(); });
    QHeaderView *header = nullptr;
    if (auto *tree = qobject_cast<QTreeView *>(view))
        header = tree->header();
    else if (auto *table = qobject_cast<QTableView *>(view))
        header = table->horizontalHeader();
    if (header) {
        connect(header, &QHeaderView::sectionResized, this, [this] { placeEditor(); });
        connect(header, &QHeaderView::sectionMoved, this, [this] { placeEditor(); });
    }
    watchModel();
}

TVSTEditHost::~TVSTEditHost()
{
    m_dying = true;
    // The editor control must not go down with the view: give it back.
    if (m_link) {
        // AbortEdit runs through a local copy so the link stays alive for the whole call, even if
        // the abort clears m_link on the way.
        auto link = m_link;
        link->AbortEdit();
        m_link.reset();
    }
}

// Disconnects from the previous model and connects to the view's current one; EditNode calls it
// again when the view's model has been swapped. A reset always cancels, while removals and layout
// changes cancel only once the persistent index has become invalid.
void TVSTEditHost::watchModel()
{
    for (const auto &c : std::as_const(m_modelConnections))
        disconnect(c);
    m_modelConnections.clear();
    m_model = View() ? View()->model() : nullptr;
    if (!m_model)
        return;
    auto cancel = [this] { cancelIfGone(); };
    m_modelConnections << connect(m_model, &QAbstractItemModel::modelAboutToBeReset, this,
                                  [this] { CancelEditNode(); })
                       << connect(m_model, &QAbstractItemModel::rowsRemoved, this, cancel)
                       << connect(m_model, &QAbstractItemModel::columnsRemoved, this, cancel)
                       << connect(m_model, &QAbstractItemModel::layoutChanged, this, [this] {
                              cancelIfGone();
                              placeEditor();
                          });
}

void TVSTEditHost::cancelIfGone()
{
    if (m_link && !m_index.isValid())
        CancelEditNode();
}

bool TVSTEditHost::EditNode(const QModelIndex &index)
{
    QAbstractItemView *view = View();
    if (!view || !index.isValid() || index.model() != view->model())
        return false;
    if (m_model != view->model())
        watchModel();
    // A running edit is finished first; the new edit is refused only if FinishEdit fails and the
    // old link is still in place.
    if (m_link && !EndEditNode() && m_link)
        return false;
    bool allowed = index.flags().testFlag(Qt::ItemIsEditable);
    // OnEditing may overturn the editable flag in either direction through the reference it
    // receives.
    if (OnEditing)
        OnEditing(this, index, allowed);
    if (!allowed)
        return false;
    std::shared_ptr<IVTEditLink> link;
    if (OnCreateEditor)
        link = OnCreateEditor(this, index);
    else if (m_editor)
        link = m_editor->CreateEditLink(index.data(Qt::EditRole).toString(), false);
    if (!link)
        return false;
    m_link = link;
    m_index = index;
    if (view->currentIndex() != index)
        view->setCurrentIndex(index);
    view->scrollTo(index);
    // Each failure clears m_link and m_index so that IsEditing never reports a half-started edit;
    // a failed StartEdit also aborts, because PrepareEditor had already set the editor up.
    if (!link->PrepareEditor(this, index, index.column())) {
        m_link.reset();
        m_index = QPersistentModelIndex();
        return false;
    }
    link->PlaceEditor(view->visualRect(index));
    if (!link->StartEdit()) {
        link->AbortEdit();
        m_link.reset();
        m_index = QPersistentModelIndex();
        return false;
    }
    // The repaint lets the delegate hide the text of the cell now being edited.
    view->viewport()->update();
    return true;
}

bool TVSTEditHost::EndEditNode()
{
    if (!m_link)
        return false;
    auto link = m_link; // alive until the link's FinishEdit has returned
    return link->FinishEdit();
}

bool TVSTEditHost::CancelEditNode()
{
    if (!m_link)
        return false;
    auto link = m_link;
    return link->AbortEdit();
}

void TVSTEditHost::SetCellText(const QModelIndex &index, const QString &text)
{
    if (!index.isValid())
        return;
    // When OnNewText is set it replaces the model write entirely.
    if (OnNewText)
        OnNewText(this, index, text);
    else if (auto *model = const_cast<QAbstractItemModel *>(index.model()))
        model->setData(index, text, Qt::EditRole);
}

void TVSTEditHost::EditingEnded(bool cancelled)
{
    // The index is copied before the state is cleared, so handlers receive the cell while the host
    // no longer counts as editing.
    const QModelIndex index = m_index;
    m_index = QPersistentModelIndex();
    // Releasing the link gives the editor control back to its home.
    m_link.reset();
    if (cancelled) {
        if (OnEditCancelled)
            OnEditCancelled(this, index);
    } else if (OnEdited)
        OnEdited(this, index);
    if (QAbstractItemView *view = View())
        view->viewport()->update();
}

QModelIndex TVSTEditHost::neighbour(const QModelIndex &from, bool next) const
{
    QAbstractItemView *view = View();
    if (!view || !from.isValid())
        return {};
    if (auto *tree = qobject_cast<QTreeView *>(view)) {
        // In a tree, indexBelow and indexAbove step through expanded rows across levels; the cell
        // in the same column of that row is then taken.
        const QModelIndex row = next ? tree->indexBelow(from) : tree->indexAbove(from);
        return row.isValid() ? row.sibling(row.row(), from.column()) : QModelIndex();
    }
    const QAbstractItemModel *model = from.model();
    const int rows = model->rowCount(from.parent());
    // Other views scan the rows under the same parent and skip hidden ones; for example, from row
    // 2 with row 3 hidden, next gives row 4, and stepping past either end gives an invalid index.
    for (int r = from.row() + (next ? 1 : -1); r >= 0 && r < rows; r += next ? 1 : -1) {
        bool hidden = false;
        if (auto *table = qobject_cast<QTableView *>(view))
            hidden = table->isRowHidden(r);
        else if (auto *list = qobject_cast<QListView *>(view))
            hidden = list->isRowHidden(r);
        if (!hidden)
            return model->index(r, from.column(), from.parent());
    }
    return {};
}

bool TVSTEditHost::FocusNeighbour(const QModelIndex &from, bool next)
{
    QAbstractItemView *view = View();
    if (!view)
        return false;
    const QModelIndex target = neighbour(from, next);
    if (!target.isValid())
        return false;
    // The flags follow the view's selection behaviour, so in row mode the whole target row becomes
    // selected.
    QItemSelectionModel::SelectionFlags command = QItemSelectionModel::ClearAndSelect;
    if (view->selectionBehavior() == QAbstractItemView::SelectRows)
        command |= QItemSelectionModel::Rows;
    else if (view->selectionBehavior() == QAbstractItemView::SelectColumns)
        command |= QItemSelectionModel::Columns;
    if (view->selectionModel())
        view->selectionModel()->setCurrentIndex(target, command);
    view->scrollTo(target);
    view->setFocus(Qt::OtherFocusReason);
    return true;
}

void TVSTEditHost::placeEditor()
{
    if (!m_link || !m_index.isValid())
        return;
    if (QAbstractItemView *view = View())
        m_link->PlaceEditor(view->visualRect(m_index));
}

bool TVSTEditHost::eventFilter(QObject *watched, QEvent *event)
{
    // Look at the event type first: while the view is being destroyed it still sends events.
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::Resize && type != QEvent::MouseButtonPress &&
        type != QEvent::MouseButtonRelease && type != QEvent::MouseButtonDblClick)
        return false;
    QAbstractItemView *view = View();
    if (!view)
        return false;
    // OnKeyPress sees each key to the view first and swallows it by returning true; after that, F2
    // with no modifiers edits the current cell when the edit-key trigger is set.
    if (watched == m_view && type == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (OnKeyPress && OnKeyPress(this, key))
            return true;
        if (m_triggers.testFlag(etEditKey) && key->key() == Qt::Key_F2 &&
            key->modifiers() == Qt::NoModifier && view->currentIndex().isValid()) {
            EditNode(view->currentIndex());
            return true;
        }
        return false;
    }
    if (watched != m_viewport)
        return false;
    switch (type) {
    case QEvent::Resize:
        placeEditor();
        break;
    case QEvent::MouseButtonPress:
        // The current index is recorded before the press changes it, so the release can tell
        // whether the clicked cell was already current; any pending click edit is dropped.
        m_currentBeforePress = view->currentIndex();
        m_clickTimer.stop();
        break;
    case QEvent::MouseButtonRelease: {
        // A click on the cell that already had the focus starts an edit, unless it turns out to
        // be the first half of a double click.
        auto *mouse = static_cast<QMouseEvent *>(event);
        const QModelIndex at = view->indexAt(mouse->position().toPoint());
        // Example: with cell B current, a plain left click on B starts the timer; a click on C
        // only makes C current, and a second click on C then qualifies.
        if (m_triggers.testFlag(etSelectedClick) && mouse->button() == Qt::LeftButton && at.isValid() &&
            at == m_currentBeforePress && !IsEditing() && mouse->modifiers() == Qt::NoModifier) {
            m_clickIndex = at;
            m_clickTimer.start(QApplication::doubleClickInterval());
        }
        break;
    }
    case QEvent::MouseButtonDblClick:
        // A double click cancels the edit that its first click had scheduled.
        m_clickTimer.stop();
        m_clickIndex = QPersistentModelIndex();
        break;
    default:
        break;
    }
    // Viewport events are always passed on, so the view still selects and scrolls as usual.
    return false;
}

} // namespace qel::controls
