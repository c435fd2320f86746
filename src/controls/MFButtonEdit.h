// The edit with a button inside its right end (TMFCustomButtonEdit, published as TMFButtonEdit).
#pragma once

#include "controls/MFEdit.h"
#include "controls/MFEditButton.h"

#include <functional>

namespace qel::controls {

class TMFCustomButtonEdit : public TMFCustomEdit
{
    Q_OBJECT

public:
    explicit TMFCustomButtonEdit(QWidget *parent = nullptr, util::TComponent *owner = nullptr,
                                 std::string name = {});

    [[nodiscard]] TGlyphStyle GlyphStyle() const { return m_glyphStyle; }
    void SetGlyphStyle(TGlyphStyle style);
    // The picture shown with gsCustom.
    [[nodiscard]] QPixmap Glyph() const { return m_glyph; }
    void SetGlyph(const QPixmap &glyph);

    // The inner button, named after the edit with "_SpeedButton".
    [[nodiscard]] TMFEditButton *Button() const { return m_button; }

    // True while the button is held or its click handler runs.
    [[nodiscard]] bool HasOpenPopup() const override;

    // Raised by a click of the button.
    std::function<void(QObject *sender)> OnButtonClick;

    // Names the inner parts after the edit (call after renaming it).
    void NameParts();

protected:
    void LookFrameChanged() override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void Loaded() override;

private:
    void placeButton();
    void updatePicture();
    void buttonClicked();

    TMFEditButton *m_button;
    TGlyphStyle m_glyphStyle = gsDefault;
    QPixmap m_glyph;
    bool m_inButtonClick = false;
};

class TMFButtonEdit : public TMFCustomButtonEdit
{
    Q_OBJECT

public:
    using TMFCustomButtonEdit::TMFCustomButtonEdit;
};

} // namespace qel::controls
