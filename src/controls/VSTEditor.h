// The tree cell editor: TVSTEditor lends one of its existing edit controls to a list for the time
// of one in-place edit, through a TVSTEditorLink that the list drives (IVTEditLink: prepare,
// place, start, finish or abort). The list side on Qt's item views is TVSTEditHost.
#pragma once

#include "util/Component.h"

#include <QModelIndex>
#include <QObject>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QRect>
#include <functional>
#include <memory>

class QEvent;
class QWidget;

namespace qel::controls {

class TMFEdit;
class TMFButtonEdit;
class TMFComboEdit;
class TMFNumEdit;
class TMFDateTimeEdit;
class TMFEditLook;
class TVSTEditHost;

// The edit-link interface a list drives for one in-place edit.
class IVTEditLink
{
public:
    virtual ~IVTEditLink() = default;
    // Takes the editor for the cell; false when there is none (the list then does not edit).
    [[nodiscard]] virtual bool PrepareEditor(TVSTEditHost *tree, const QModelIndex &node, int column) = 0;
    // Puts the editor into the cell rectangle (viewport coordinates).
    virtual void PlaceEditor(const QRect &rect) = 0;
    [[nodiscard]] virtual QRect EditorBounds() const = 0;
    virtual bool StartEdit() = 0;
    virtual bool FinishEdit() = 0;
    virtual bool AbortEdit() = 0;
    // Passes an event to the editor control.
    virtual void ForwardMessage(QEvent *event) = 0;
};

struct TVSTEditorOptions
{
    // The link neither watches changes nor handles keys, and always writes the text back.
    bool Minimalistic = false;
    // The least width of the combo editor in pixels.
    int MinComboWidth = 0;
};

// Which of the editor's controls a link lends.
enum TVSTEditorKind { ekPlain = 1, ekButton = 2, ekCombo = 3, ekNumeric = 4, ekDateTime = 6 };

class TVSTEditorLink;

class TVSTEditor : public QObject, public util::TComponent
{
    Q_OBJECT

public:
    explicit TVSTEditor(util::TComponent *owner = nullptr, std::string name = {});
    ~TVSTEditor() override;

    [[nodiscard]] QObject *Object() const override { return const_cast<TVSTEditor *>(this); }

    // Setting an editor remembers its current parent as its home, where it returns after each
    // edit.
    [[nodiscard]] TMFEdit *Editor() const { return m_editor; }
    void SetEditor(TMFEdit *editor);
    [[nodiscard]] TMFButtonEdit *ButtonEditor() const { return m_buttonEditor; }
    void SetButtonEditor(TMFButtonEdit *editor);
    [[nodiscard]] TMFComboEdit *ComboEditor() const { return m_comboEditor; }
    void SetComboEditor(TMFComboEdit *editor);
    [[nodiscard]] TMFNumEdit *NumEditor() const { return m_numEditor; }
    void SetNumEditor(TMFNumEdit *editor);
    [[nodiscard]] TMFDateTimeEdit *DateTimeEditor() const { return m_dateTimeEditor; }
    void SetDateTimeEditor(TMFDateTimeEdit *editor);

    [[nodiscard]] const TVSTEditorOptions &Options() const { return m_options; }
    void SetOptions(const TVSTEditorOptions &options) { m_options = options; }

    // Creates a link (of the plain kind unless told otherwise) and attaches it as the current
    // link. The editor's text becomes `text`; started by typing, the caret goes to the end and the
    // link counts as modified; otherwise the text is selected when the editor selects on entry.
    [[nodiscard]] std::shared_ptr<IVTEditLink> CreateEditLink(const QString &text, bool startedByTyping,
                                                              TVSTEditorKind kind = ekPlain);

    // Attaches (a link) or detaches (nullptr) the current link. Detaching puts the lent control
    // back into its home parent. Wrong use shows a message and changes nothing.
    void SetLink(TVSTEditorLink *link);
    [[nodiscard]] TVSTEditorLink *Link() const { return m_link; }

    // The control of a kind and its home parent.
    [[nodiscard]] QWidget *EditorControl(TVSTEditorKind kind) const;
    [[nodiscard]] QWidget *HomeParent(TVSTEditorKind kind) const;

    void Notification(util::TComponent *component, util::TOperation operation) override;

private:
    struct TSlot
    {
        QPointer<QWidget> home;
    };
    void remember(util::TComponent *previous, util::TComponent *next, QWidget *widget, TSlot &slot);
    [[nodiscard]] const TSlot &slotOf(TVSTEditorKind kind) const;

    TMFEdit *m_editor = nullptr;
    TMFButtonEdit *m_buttonEditor = nullptr;
    TMFComboEdit *m_comboEditor = nullptr;
    TMFNumEdit *m_numEditor = nullptr;
    TMFDateTimeEdit *m_dateTimeEditor = nullptr;
    TSlot m_slots[5];
    TVSTEditorOptions m_options;
    TVSTEditorLink *m_link = nullptr;
};

// One in-place edit. Created by TVSTEditor::CreateEditLink, driven and released by the list.
class TVSTEditorLink : public IVTEditLink, public std::enable_shared_from_this<TVSTEditorLink>
{
public:
    TVSTEditorLink(TVSTEditor *owner, TVSTEditorKind kind);
    ~TVSTEditorLink() override;

    [[nodiscard]] bool PrepareEditor(TVSTEditHost *tree, const QModelIndex &node, int column) override;
    void PlaceEditor(const QRect &rect) override;
    [[nodiscard]] QRect EditorBounds() const override;
    bool StartEdit() override;
    bool FinishEdit() override;
    bool AbortEdit() override;
    void ForwardMessage(QEvent *event) override;

    [[nodiscard]] TVSTEditorKind EditorKind() const { return m_kind; }
    [[nodiscard]] bool Modified() const { return m_modified; }
    void SetModified(bool on) { m_modified = on; }
    [[nodiscard]] bool Stopped() const { return m_stopped; }
    [[nodiscard]] TVSTEditor *Owner() const { return m_owner; }
    [[nodiscard]] QWidget *Control() const { return m_control; }
    [[nodiscard]] QModelIndex Node() const { return m_node; }
    [[nodiscard]] int Column() const { return m_column; }

private:
    class TFilter;
    friend class TFilter;

    [[nodiscard]] bool minimalistic() const;
    [[nodiscard]] TMFEditLook *look() const;
    [[nodiscard]] bool popupOpen() const;
    [[nodiscard]] QString controlText() const;
    void endHandling();
    bool handleEvent(QObject *watched, QEvent *event);
    void focusLost();

    QPointer<TVSTEditor> m_owner;
    TVSTEditorKind m_kind;
    QPointer<QWidget> m_control;
    QPointer<TVSTEditHost> m_tree;
    QPersistentModelIndex m_node;
    int m_column = -1;
    bool m_modified = false;
    bool m_stopped = false;
    bool m_watchFocus = false;
    bool m_handlersInstalled = false;
    std::function<void(QObject *)> m_savedOnChange;
    QPointer<QObject> m_filter;
};

} // namespace qel::controls
