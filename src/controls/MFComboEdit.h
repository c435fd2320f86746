// The combo edit of the family (TMFCustomComboEdit, published as TMFComboEdit): the platform's
// combo box, editable, with the common look-and-feel; Enter is swallowed unless the list is
// dropped down.
#pragma once

#include "controls/MFEditLook.h"
#include "util/Component.h"

#include <QComboBox>

namespace qel::controls {

// The combo box gives the widget, TComponent the owner and name, and TMFEditLook the shared look,
// which is handed this widget in the constructor.
class TMFCustomComboEdit : public QComboBox, public util::TComponent, public TMFEditLook
{
    Q_OBJECT
    Q_PROPERTY(QString Text READ Text WRITE SetText)

public:
    explicit TMFCustomComboEdit(QWidget *parent = nullptr, util::TComponent *owner = nullptr,
                                std::string name = {});

    [[nodiscard]] QObject *Object() const override;

    [[nodiscard]] QString Text() const { return currentText(); }
    void SetText(const QString &text);
    [[nodiscard]] bool DroppedDown() const { return m_droppedDown; }
    void SetDroppedDown(bool on);
    // The list counts as an open pop-up from showPopup until hidePopup.
    [[nodiscard]] bool HasOpenPopup() const override { return m_droppedDown; }

    void showPopup() override;
    void hidePopup() override;

protected:
    // Empty means the current text, whether typed or selected, is empty.
    [[nodiscard]] bool LookTextEmpty() const override { return currentText().isEmpty(); }
    void LookAlignmentChanged() override;
    void LookFrameChanged() override;
    void LookFocusNext(bool next) override { focusNextPrevChild(next); }

    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;

private:
    // Set in showPopup and cleared in hidePopup; keyPressEvent reads it to let Enter through only
    // while the list is open.
    bool m_droppedDown = false;
};

class TMFComboEdit : public TMFCustomComboEdit
{
    Q_OBJECT

public:
    using TMFCustomComboEdit::TMFCustomComboEdit;
};

} // namespace qel::controls
