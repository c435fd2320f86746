// The plain edit of the family: a masked single-line edit with the common look-and-feel
// (TMFEditLook) and HandledKeys, which decides whether Enter is swallowed.
#pragma once

#include "controls/MFEditLook.h"
#include "util/Component.h"

#include <QLineEdit>

namespace qel::controls {

class TMFCustomEdit : public QLineEdit, public util::TComponent, public TMFEditLook
{
    Q_OBJECT
    Q_PROPERTY(QString Text READ Text WRITE SetText)

public:
    explicit TMFCustomEdit(QWidget *parent = nullptr, util::TComponent *owner = nullptr,
                           std::string name = {});

    [[nodiscard]] QObject *Object() const override;

    [[nodiscard]] QString Text() const { return text(); }
    void SetText(const QString &text) { setText(text); }

    // Keys the edit swallows; with Enter in it, Enter never reaches OnKeyPress (both by default).
    [[nodiscard]] TKeySets HandledKeys() const { return m_handledKeys; }
    void SetHandledKeys(TKeySets keys) { m_handledKeys = keys; }

    [[nodiscard]] bool HasOpenPopup() const override;

protected:
    [[nodiscard]] bool LookTextEmpty() const override { return text().isEmpty(); }
    void LookAlignmentChanged() override;
    void LookFrameChanged() override;
    void LookFocusNext(bool next) override { focusNextPrevChild(next); }

    // Whether Enter is swallowed now (HandledKeys, unless a minimalistic tree cell editor owns
    // the edit).
    [[nodiscard]] virtual bool ConsumesEnter() const;
    // Keys a derived edit handles on key-down (before the family's character rules); true when
    // handled.
    [[nodiscard]] virtual bool HandleKeyDown(QKeyEvent *event);
    // Called on every change of the text, before OnChange.
    virtual void TextChanged();
    // Space kept free at the right end and the bottom for inner parts.
    void SetInnerMargins(int right, int bottom);
    // The border width in the current EditStyle at the top, left and right (the platform frame,
    // the flat line or none) and at the bottom (room for the underline in esUnderline): inner
    // parts are placed inside these.
    [[nodiscard]] int BorderWidth() const;
    [[nodiscard]] int BottomBorderWidth() const;
    // Raises OnChange.
    void DoChange();

    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool event(QEvent *event) override;

    // Set while a derived class rewrites the text itself, so that TextChanged skips its reading.
    bool m_internalText = false;
    // Set while the text changes without raising OnChange.
    bool m_suppressChange = false;

private:
    void updateMargins();

    TKeySets m_handledKeys = TKeySets(ksReturn) | ksEscape;
    int m_innerRight = 0;
    int m_innerBottom = 0;
};

// The published plain edit.
class TMFEdit : public TMFCustomEdit
{
    Q_OBJECT

public:
    using TMFCustomEdit::TMFCustomEdit;
};

} // namespace qel::controls
