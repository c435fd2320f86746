// TIACheckControl: a self-drawn check box that can also act as a radio button or a read-only
// indicator, with a caption of several lines that can be word-wrapped and rotated, eight drawing
// styles, transparency (the control's shape is cut to its field and its text) and automatic
// sizing. The language engine sets its caption through the "Caption" (or "text") property.
#pragma once

#include "util/Component.h"

#include <QList>
#include <QPixmap>
#include <QStringList>
#include <QWidget>
#include <functional>

namespace qel::controls {

enum VQelCheckControlType { iacctCheck, iacctSelect, iacctReadOnly };
enum VQelCheckControlStyle {
    iaccsStyle1,
    iaccsBitmap,
    iaccsStyle2,
    iaccsStyle1Small,
    iaccsStyle3,
    iaccsStyleWin,
    iaccsStyleLamp,
    iaccsStyleButton
};
enum VQelCheckControlTextHAlign { iaccthaLeft, iaccthaRight, iaccthaCenter };
enum VQelCheckControlTextVAlign { iacctvaTop, iacctvaBottom, iacctvaCenter };
enum VQelCheckControlText3DStyle { iqcct3dsSimple, iqcct3dsUp, iqcct3dsDown };

using VQelCheckControlChangeStateProcedure = std::function<void(QObject *ASender, bool ANewStateSelected)>;

class TIACheckControl : public QWidget, public util::TComponent
{
    Q_OBJECT
    Q_PROPERTY(QString Caption READ Text WRITE SetText)
    Q_PROPERTY(QString text READ Text WRITE SetText)
    Q_PROPERTY(bool Checked READ Checked WRITE SetChecked)

public:
    explicit TIACheckControl(QWidget *parent = nullptr, util::TComponent *owner = nullptr,
                             std::string name = {});

    [[nodiscard]] QObject *Object() const override;

    [[nodiscard]] bool Checked() const { return m_checked; }
    void SetChecked(bool checked);
    [[nodiscard]] VQelCheckControlType ControlType() const { return m_controlType; }
    void SetControlType(VQelCheckControlType type);
    [[nodiscard]] int GroupIndex() const { return m_groupIndex; }
    void SetGroupIndex(int index) { m_groupIndex = index; }
    [[nodiscard]] VQelCheckControlStyle Style() const { return m_style; }
    void SetStyle(VQelCheckControlStyle style);
    // The caption; trailing CR LF pairs are removed.
    [[nodiscard]] QString Text() const { return m_text; }
    void SetText(const QString &text);
    // What is drawn: the caption split at its line breaks, or word-wrapped to the width.
    [[nodiscard]] QStringList TextLines() const { return m_lines; }
    void SetTextLines(const QStringList &lines);
    [[nodiscard]] VQelCheckControlTextHAlign TextAlign() const { return m_textAlign; }
    void SetTextAlign(VQelCheckControlTextHAlign align);
    [[nodiscard]] VQelCheckControlTextHAlign TextFieldHorizontalAlign() const { return m_fieldHAlign; }
    void SetTextFieldHorizontalAlign(VQelCheckControlTextHAlign align);
    [[nodiscard]] VQelCheckControlTextVAlign TextFieldVerticalAlign() const { return m_fieldVAlign; }
    void SetTextFieldVerticalAlign(VQelCheckControlTextVAlign align);
    // Tenths of a degree, kept within -1799 to 1800.
    [[nodiscard]] int TextAngle() const { return m_textAngle; }
    void SetTextAngle(int angle);
    [[nodiscard]] VQelCheckControlText3DStyle Text3DStyle() const { return m_text3D; }
    void SetText3DStyle(VQelCheckControlText3DStyle style);
    [[nodiscard]] int CheckMarkSize() const { return m_checkMarkSize; }
    void SetCheckMarkSize(int size);
    [[nodiscard]] QColor CheckFieldColor1() const { return m_fieldColor1; }
    void SetCheckFieldColor1(const QColor &colour);
    [[nodiscard]] QColor CheckFieldColor2() const { return m_fieldColor2; }
    void SetCheckFieldColor2(const QColor &colour);
    // Images for iaccsBitmap: enabled unchecked, enabled checked, disabled unchecked, disabled
    // checked.
    [[nodiscard]] QList<QPixmap> ImageList() const { return m_images; }
    void SetImageList(const QList<QPixmap> &images);
    [[nodiscard]] int GapTextToImage() const { return m_gap; }
    void SetGapTextToImage(int gap);
    [[nodiscard]] bool Transparent() const { return m_transparent; }
    void SetTransparent(bool on);
    [[nodiscard]] bool ShowFocus() const { return m_showFocus; }
    void SetShowFocus(bool on);
    [[nodiscard]] bool AutoSize() const { return m_autoSize; }
    void SetAutoSize(bool on);
    // The control's colour (its background and the base of the colour mixing).
    [[nodiscard]] QColor Color() const;
    void SetColor(const QColor &colour);

    VQelCheckControlChangeStateProcedure OnChangeState;
    std::function<void(QObject *sender)> OnClick;

    // Run-time state and geometry.
    [[nodiscard]] bool Hot() const { return m_hot; }
    [[nodiscard]] bool Pressed() const { return m_pressed; }
    [[nodiscard]] QRect FieldRect() const { return m_fieldRect; }
    [[nodiscard]] QRect TextRect() const { return m_textRect; }
    // The field colours after the disabled mixing.
    [[nodiscard]] QColor EffectiveFieldColor1() const;
    [[nodiscard]] QColor EffectiveFieldColor2() const;

    // With AutoSize the size of field and text, so that layouts keep it.
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;
    void Loaded() override;

private:
    void applyClick();
    void uncheckGroup();
    void relayout();
    void drawField(QPainter &painter);
    void drawClassicWin(QPainter &painter, const QColor &c1, const QColor &c2, bool pressed);
    void drawText(QPainter &painter);
    [[nodiscard]] QSize fieldSize() const;
    [[nodiscard]] QSize textBlockSize() const;
    [[nodiscard]] bool drawHot() const;
    [[nodiscard]] bool drawPressed() const;

    bool m_checked = false;
    VQelCheckControlType m_controlType = iacctCheck;
    int m_groupIndex = 0;
    VQelCheckControlStyle m_style = iaccsStyleWin;
    QString m_text = QStringLiteral("CheckText");
    QStringList m_lines = {QStringLiteral("CheckText")};
    VQelCheckControlTextHAlign m_textAlign = iaccthaLeft;
    VQelCheckControlTextHAlign m_fieldHAlign = iaccthaLeft;
    VQelCheckControlTextVAlign m_fieldVAlign = iacctvaTop;
    int m_textAngle = 0;
    VQelCheckControlText3DStyle m_text3D = iqcct3dsSimple;
    int m_checkMarkSize = 13;
    QColor m_fieldColor1 = QColor(0, 0, 0);
    QColor m_fieldColor2 = QColor(0xFF, 0xFF, 0xFF);
    QList<QPixmap> m_images;
    int m_gap = 5;
    bool m_transparent = true;
    bool m_showFocus = true;
    bool m_autoSize = true;

    bool m_hot = false;
    bool m_pressed = false;
    bool m_mouseInside = false;
    bool m_buttonHeld = false;
    bool m_inLayout = false;
    QSize m_autoSizeHint;
    QRect m_fieldRect;
    QRect m_textRect;
    QPolygon m_textOutline;
};

} // namespace qel::controls
