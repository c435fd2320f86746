// The list side of in-place editing on Qt's item views (QTreeView, QTableView, QListView): it
// asks the application for an edit link when editing of a cell starts and drives it (prepare,
// place, start; finish or abort), writes the new text into the cell, moves to the next or
// previous row when the link asks, and keeps the editor on its cell while the view scrolls or
// its columns change. The view's own editing is switched off.
//
// Typical use (the main window's device list):
//     auto *host = new TVSTEditHost(VSTDevices);
//     host->OnEditing = [](TVSTEditHost *, const QModelIndex &i, bool &allowed) {
//         allowed = i.column() == 2 || i.column() == 3; };
//     host->OnCreateEditor = [this](TVSTEditHost *, const QModelIndex &i) {
//         return VSTEditor1->CreateEditLink(startText, startText != cellText); };
//     host->OnNewText = [this](TVSTEditHost *, const QModelIndex &i, const QString &t) { ... };
//     host->OnKeyPress = [this](TVSTEditHost *h, QKeyEvent *e) { ... h->EditNode(...) ... };
#pragma once

#include "controls/VSTEditor.h"

#include <QAbstractItemView>
#include <QObject>
#include <QPersistentModelIndex>
#include <QTimer>
#include <functional>
#include <memory>

class QKeyEvent;

namespace qel::controls {

class TVSTEditHost : public QObject
{
    Q_OBJECT

public:
    // Ways the host itself starts an edit (the application may start one any time by EditNode).
    enum TEditTrigger { etNone = 0, etEditKey = 0x1, etSelectedClick = 0x2 };
    Q_DECLARE_FLAGS(TEditTriggers, TEditTrigger)

    explicit TVSTEditHost(QAbstractItemView *view, TVSTEditor *editor = nullptr);
    ~TVSTEditHost() override;

    // The view, or nullptr once it is going away.
    [[nodiscard]] QAbstractItemView *View() const { return !m_dying && m_viewAlive ? m_view : nullptr; }
    // Supplies links when OnCreateEditor is not set (the cell's text, not started by typing).
    [[nodiscard]] TVSTEditor *Editor() const { return m_editor; }
    void SetEditor(TVSTEditor *editor) { m_editor = editor; }
    [[nodiscard]] TEditTriggers EditTriggers() const { return m_triggers; }
    void SetEditTriggers(TEditTriggers triggers) { m_triggers = triggers; }

    // May the cell be edited? Without a handler: when the model marks it editable.
    std::function<void(TVSTEditHost *sender, const QModelIndex &index, bool &allowed)> OnEditing;
    // The edit link for the cell; nullptr refuses the edit.
    std::function<std::shared_ptr<IVTEditLink>(TVSTEditHost *sender, const QModelIndex &index)>
        OnCreateEditor;
    // The new text of an edited cell. Without a handler the model's setData (EditRole) takes it.
    std::function<void(TVSTEditHost *sender, const QModelIndex &index, const QString &text)> OnNewText;
    std::function<void(TVSTEditHost *sender, const QModelIndex &index)> OnEdited;
    std::function<void(TVSTEditHost *sender, const QModelIndex &index)> OnEditCancelled;
    // Keys pressed on the view (not in the editor) before the view handles them; answer true
    // when handled. This is where an application starts edits by typing.
    std::function<bool(TVSTEditHost *sender, QKeyEvent *event)> OnKeyPress;

    // Starts editing a cell (ending an edit in progress first). False when the cell may not be
    // edited or no editor is available.
    bool EditNode(const QModelIndex &index);
    // Ends the edit in progress, accepting the text (FinishEdit) or cancelling it (AbortEdit).
    bool EndEditNode();
    bool CancelEditNode();
    [[nodiscard]] bool IsEditing() const { return m_link != nullptr; }
    [[nodiscard]] QModelIndex EditIndex() const { return m_index; }
    [[nodiscard]] std::shared_ptr<IVTEditLink> EditLink() const { return m_link; }

    // For edit links: write a cell's text (raises OnNewText), report the end of editing, and move
    // the focus to the next (or previous) visible row after `from`, selecting it.
    void SetCellText(const QModelIndex &index, const QString &text);
    void EditingEnded(bool cancelled);
    bool FocusNeighbour(const QModelIndex &from, bool next);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void placeEditor();
    void cancelIfGone();
    [[nodiscard]] QModelIndex neighbour(const QModelIndex &from, bool next) const;
    void watchModel();

    // The view is kept raw next to a guard typed as QWidget: while the view is being destroyed
    // (this host is its child) it is no longer a QAbstractItemView.
    QAbstractItemView *m_view;
    QPointer<QWidget> m_viewAlive;
    QObject *m_viewport;
    bool m_dying = false;
    QPointer<TVSTEditor> m_editor;
    TEditTriggers m_triggers = TEditTriggers(etEditKey) | etSelectedClick;
    std::shared_ptr<IVTEditLink> m_link;
    QPersistentModelIndex m_index;
    QPointer<QAbstractItemModel> m_model;
    QList<QMetaObject::Connection> m_modelConnections;
    QTimer m_clickTimer;
    QPersistentModelIndex m_clickIndex;
    QPersistentModelIndex m_currentBeforePress;
};

} // namespace qel::controls

Q_DECLARE_OPERATORS_FOR_FLAGS(qel::controls::TVSTEditHost::TEditTriggers)
