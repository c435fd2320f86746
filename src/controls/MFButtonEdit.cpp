/*
 * Builds an edit with a button docked inside its right end. The constructor creates the button,
 * connects its click to buttonClicked and places it. placeButton sizes the button to the edit's
 * height inside the border, reserves its width as the right text margin and refreshes the picture;
 * it runs again on every resize and frame-style change. updatePicture chooses the picture from the
 * glyph style and runs again on palette or style changes, so drawn glyphs follow the button-text
 * colour.
 */
#include "controls/MFButtonEdit.h"

#include "controls/MFGlyphs.h"

#include <QEvent>
#include <QPointer>

namespace qel::controls {

TMFCustomButtonEdit::TMFCustomButtonEdit(QWidget *parent, util::TComponent *owner, std::string name)
    : TMFCustomEdit(parent, owner, std::move(name)), m_button(new TMFEditButton(this))
{
    // The button is flat unless the edit has the 3D frame; LookFrameChanged repeats this whenever
    // the frame style changes.
    m_button->SetFlat(EditStyle() != esCtl3D);
    connect(m_button, &QAbstractButton::clicked, this, [this] { buttonClicked(); });
    NameParts();
    placeButton();
}

void TMFCustomButtonEdit::NameParts()
{
    m_button->setObjectName(objectName() + QStringLiteral("_SpeedButton"));
}

void TMFCustomButtonEdit::Loaded()
{
    setObjectName(QString::fromStdString(Name()));
    NameParts();
}

bool TMFCustomButtonEdit::HasOpenPopup() const
{
    return m_inButtonClick || m_button->isDown();
}

void TMFCustomButtonEdit::SetGlyphStyle(TGlyphStyle style)
{
    m_glyphStyle = style;
    updatePicture();
}

void TMFCustomButtonEdit::SetGlyph(const QPixmap &glyph)
{
    m_glyph = glyph;
    updatePicture();
}

void TMFCustomButtonEdit::updatePicture()
{
    // Only gsDropDown shows the arrow; gsDefault and gsDropDown clear the picture, gsCustom uses
    // the user's glyph, and any other style gets a drawn glyph.
    m_button->SetArrow(m_glyphStyle == gsDropDown);
    switch (m_glyphStyle) {
    case gsCustom:
        m_button->SetPicture(m_glyph);
        break;
    case gsDefault:
    case gsDropDown:
        m_button->SetPicture({});
        break;
    default:
        // The glyph size is the button height minus 4, bounded to 8..16: a button 19 high gives
        // 15, one 22 high gives 16, one 10 high gives 8.
        m_button->SetPicture(MFGlyph(MFGlyphName(m_glyphStyle), palette().color(QPalette::ButtonText),
                                     qBound(8, m_button->height() - 4, 16)));
        break;
    }
}

void TMFCustomButtonEdit::buttonClicked()
{
    // While the handler runs (a dialog it opens takes the focus), the edit counts as having an
    // open pop-up, so that a tree cell edit is not ended by that loss of focus.
    QPointer<TMFCustomButtonEdit> self(this);
    m_inButtonClick = true;
    if (OnButtonClick)
        OnButtonClick(this);
    // The handler may destroy the edit; the QPointer is then null and the member is not touched.
    if (self)
        m_inButtonClick = false;
}

void TMFCustomButtonEdit::LookFrameChanged()
{
    TMFCustomEdit::LookFrameChanged();
    m_button->SetFlat(EditStyle() != esCtl3D);
    placeButton();
}

void TMFCustomButtonEdit::placeButton()
{
    const int frame = BorderWidth();
    const int bottom = BottomBorderWidth();
    // The width is the height minus one, and the height fits between the top and bottom borders:
    // at height 21 in esCtl2D (borders 1 and 1) the button is 20 by 19, at x = width - 21, y = 1.
    const int buttonWidth = qMax(0, height() - 1);
    const int buttonHeight = qMax(0, height() - frame - bottom);
    m_button->setGeometry(width() - frame - buttonWidth, frame, buttonWidth, buttonHeight);
    // The button's width becomes the right text margin, so typed text stops before the button
    // instead of running under it.
    SetInnerMargins(buttonWidth, 0);
    updatePicture();
}

void TMFCustomButtonEdit::resizeEvent(QResizeEvent *event)
{
    TMFCustomEdit::resizeEvent(event);
    placeButton();
}

void TMFCustomButtonEdit::changeEvent(QEvent *event)
{
    TMFCustomEdit::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        updatePicture();
}

} // namespace qel::controls
