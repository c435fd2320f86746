// The date-time edit of the family (TMFCustomDateTimeEdit, published as TMFDateTimeEdit): the
// platform's date-time editor with a drop-down calendar, the colour rules, Keys, and Enter always
// swallowed. It edits a date or a time (Kind).
#pragma once

#include "controls/MFEditLook.h"
#include "util/Component.h"

#include <QDateTimeEdit>

namespace qel::controls {

class TMFCustomDateTimeEdit : public QDateTimeEdit, public util::TComponent, public TMFEditLook
{
    Q_OBJECT

public:
    explicit TMFCustomDateTimeEdit(QWidget *parent = nullptr, util::TComponent *owner = nullptr,
                                   std::string name = {});

    [[nodiscard]] QObject *Object() const override;

    [[nodiscard]] TDateTimeKind Kind() const { return m_kind; }
    void SetKind(TDateTimeKind kind);
    // The value shown as text: the short date or the long time format of the formatting settings
    // that follow the language (language/FormatSettings.h), by Kind. The edit shows the same.
    [[nodiscard]] QString ValueText() const;
    [[nodiscard]] bool HasOpenPopup() const override;

protected:
    [[nodiscard]] bool LookTextEmpty() const override { return text().isEmpty(); }
    void LookAlignmentChanged() override;
    void LookFrameChanged() override;
    void LookFocusNext(bool next) override { focusNextPrevChild(next); }

    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;

private:
    void applyFormat();

    TDateTimeKind m_kind = dtkDate;
};

class TMFDateTimeEdit : public TMFCustomDateTimeEdit
{
    Q_OBJECT

public:
    using TMFCustomDateTimeEdit::TMFCustomDateTimeEdit;
};

} // namespace qel::controls
