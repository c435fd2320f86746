// The look-and-feel every edit control of the family shares: alignment, focused and required
// colours, the underlined flat style, keys that move the focus and the upper-case first letter.
// A control derives from its Qt widget, TComponent and this class, and routes its focus, key,
// text-change and paint events through the Look* helpers below.
#pragma once

#include "controls/MFTypes.h"

#include <QColor>
#include <functional>

class QWidget;
class QKeyEvent;
class QLineEdit;
class QPainter;
class QObject;

namespace qel::controls {

class TMFEditLook
{
public:
    virtual ~TMFEditLook() = default;

    [[nodiscard]] Qt::Alignment Alignment() const { return m_alignment; }
    void SetAlignment(Qt::Alignment alignment);
    [[nodiscard]] TEditStyle EditStyle() const { return m_editStyle; }
    void SetEditStyle(TEditStyle style);
    [[nodiscard]] bool FirstCharUpperCase() const { return m_firstCharUpperCase; }
    void SetFirstCharUpperCase(bool on) { m_firstCharUpperCase = on; }
    [[nodiscard]] QColor FocusedColor() const { return m_focusedColor; }
    void SetFocusedColor(const QColor &colour);
    [[nodiscard]] TKeySets Keys() const { return m_keys; }
    void SetKeys(TKeySets keys) { m_keys = keys; }
    [[nodiscard]] TLineStyle LineStyle() const { return m_lineStyle; }
    // Takes effect only while EditStyle is esUnderline.
    void SetLineStyle(TLineStyle style);
    [[nodiscard]] bool Required() const { return m_required; }
    void SetRequired(bool on);
    [[nodiscard]] QColor RequiredColor() const { return m_requiredColor; }
    void SetRequiredColor(const QColor &colour);
    [[nodiscard]] bool AutoSelect() const { return m_autoSelect; }
    void SetAutoSelect(bool on) { m_autoSelect = on; }

    // The background shown now; setting it stops following the parent's colour.
    [[nodiscard]] QColor Color() const;
    void SetColor(const QColor &colour);
    // Whether the background follows the parent's colour (as in esUnderline).
    [[nodiscard]] bool ParentColor() const { return m_parentColor; }
    void SetParentColor(bool on);
    // The colour the control had when it last got the focus (RequiredColor excepted).
    [[nodiscard]] QColor NormalColor() const { return m_normalColor; }

    // True while one of the control's pop-ups is open (button held, list or calendar dropped
    // down, track bar shown): the tree cell editor keeps the edit open on a loss of focus then.
    [[nodiscard]] virtual bool HasOpenPopup() const { return false; }

    // Key-down (before the control's own handling): set the key to 0 to swallow it.
    std::function<void(QObject *sender, int &key, Qt::KeyboardModifiers modifiers)> OnKeyDown;
    // Typed character (after the family's key rules): set it to a null QChar to swallow it.
    std::function<void(QObject *sender, QChar &key)> OnKeyPress;
    // Every change of the text.
    std::function<void(QObject *sender)> OnChange;

protected:
    explicit TMFEditLook(QWidget *self);

    [[nodiscard]] virtual bool LookTextEmpty() const = 0;
    // Re-applies alignment or border after a property change.
    virtual void LookAlignmentChanged() {}
    virtual void LookFrameChanged() {}
    // Moves the focus like Tab (next) or Shift+Tab.
    virtual void LookFocusNext(bool next) = 0;

    // Focus changes. Switching to another window or opening a pop-up is no exit from the
    // control, and coming back is no new entry: the colours stay. LookFocusIn answers whether
    // this was a new entry.
    bool LookFocusIn(Qt::FocusReason reason);
    // After a new entry other than by the mouse: selects the whole text (AutoSelect) or drops
    // the selection the line edit makes by itself on Tab.
    void LookSelectOnEntry(QLineEdit *edit, bool entry, Qt::FocusReason reason) const;
    void LookFocusOut(Qt::FocusReason reason);
    [[nodiscard]] bool LookEntered() const { return m_entered; }
    void LookTextChanged();
    // The parent's colour changed or the control moved to another parent.
    void LookParentChanged();
    // Draws the underline of esUnderline over the painted control.
    void LookPaintUnderline(QPainter &painter) const;
    // Draws the single flat border of esCtl2D.
    void LookPaintFlatBorder(QPainter &painter) const;

    enum class TKeyOutcome { Pass, Consumed, ConsumedEnter };
    // The rules on a typed character, before the control's own handling. `consumeEnter` says
    // whether this control swallows Enter now. May upper-case `text`. Raises OnKeyPress.
    [[nodiscard]] TKeyOutcome LookTypedKey(QKeyEvent *event, bool consumeEnter, QString &text);
    // LookTypedKey, then the widget's own key handling (`widgetKeyPress`) unless the key was
    // consumed; a text the rules changed reaches the widget in a copy of the event.
    void LookKeyPress(QKeyEvent *event, bool consumeEnter,
                      const std::function<void(QKeyEvent *)> &widgetKeyPress);
    // Raises OnKeyDown; true when the handler swallowed the key.
    [[nodiscard]] bool LookKeyDown(QKeyEvent *event);

    void ApplyBackground(const QColor &colour);
    [[nodiscard]] QColor ParentBackground() const;

    QWidget *m_self;

private:
    // The background on leaving the control and on text changes of a required one: the required
    // colour while a required text is empty, else the parent's colour (esUnderline) or the
    // normal one.
    void applyRestingColor();

    Qt::Alignment m_alignment = Qt::AlignLeft;
    TEditStyle m_editStyle = esCtl3D;
    bool m_firstCharUpperCase = false;
    QColor m_focusedColor;
    TKeySets m_keys;
    TLineStyle m_lineStyle = lsRaised;
    bool m_required = false;
    QColor m_requiredColor = QColor(0xFF, 0xFF, 0x00);
    bool m_autoSelect = true;
    bool m_parentColor = false;
    QColor m_normalColor;
    bool m_entered = false;
};

} // namespace qel::controls
