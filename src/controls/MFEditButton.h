// The small button that sits inside an edit (the button edit's button, the numeric edit's
// drop-down button): flat or raised, showing a picture or the platform's drop-down arrow.
#pragma once

#include <QAbstractButton>
#include <QPixmap>

namespace qel::controls {

class TMFEditButton : public QAbstractButton
{
    Q_OBJECT

public:
    explicit TMFEditButton(QWidget *parent = nullptr);

    [[nodiscard]] bool Flat() const { return m_flat; }
    void SetFlat(bool flat);
    // The picture; a null pixmap shows nothing unless the arrow is on.
    void SetPicture(const QPixmap &picture);
    [[nodiscard]] QPixmap Picture() const { return m_picture; }
    // Draws the platform's combo-box arrow instead of a picture.
    void SetArrow(bool on);
    [[nodiscard]] bool Arrow() const { return m_arrow; }
    // Shows the button pressed regardless of the mouse (the drop-down button while its pop-up
    // is open).
    void SetHeldDown(bool on);

    [[nodiscard]] QSize sizeHint() const override { return {16, 16}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_flat = true;
    bool m_arrow = false;
    bool m_heldDown = false;
    QPixmap m_picture;
};

} // namespace qel::controls
