// The numeric edit (TMFCustomNumEdit, published as TMFNumEdit): a value with limits, precision and
// a unit, step arrows and keys, a colour gauge along the bottom that can be dragged, and a pop-up
// track bar that follows the pointer while the drop-down button is held. Its parts:
// TMFNumEditUpDown (the step arrows), TMFNumEditGauge (the strip), TMFNumEditTrackBar and
// TMFNumEditPopupForm (the pop-up).
#pragma once

#include "controls/MFEdit.h"
#include "controls/MFEditButton.h"

#include <QTimer>
#include <QWidget>

namespace qel::controls {

class TMFCustomNumEdit;

// Two stacked arrows, 11 by 17 pixels; holding one repeats the step.
class TMFNumEditUpDown : public QWidget
{
    Q_OBJECT

public:
    explicit TMFNumEditUpDown(QWidget *parent = nullptr);
    std::function<void(bool up)> OnStep;
    [[nodiscard]] QSize sizeHint() const override { return {11, 17}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    int m_held = 0; // 1 upper arrow, -1 lower arrow
    QTimer m_repeat;
};

// The strip along the bottom of the numeric edit.
class TMFNumEditGauge : public QWidget
{
    Q_OBJECT

public:
    explicit TMFNumEditGauge(TMFCustomNumEdit *edit);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    TMFCustomNumEdit *m_edit;
    bool m_dragging = false;
};

// A track bar from 0 to 1000 with a tick every 50 and a thumb 15 pixels long; takes no focus.
class TMFNumEditTrackBar : public QWidget
{
    Q_OBJECT

public:
    static constexpr int ThumbLength = 15;
    static constexpr int ChannelInset = 8;

    explicit TMFNumEditTrackBar(QWidget *parent = nullptr);
    [[nodiscard]] int Position() const { return m_position; }
    void SetPosition(int position);
    [[nodiscard]] Qt::Orientation Orientation() const { return m_orientation; }
    void SetOrientation(Qt::Orientation orientation);
    // Length of the channel along the bar and its start, in this widget's coordinates.
    [[nodiscard]] int ChannelStart() const { return ChannelInset; }
    [[nodiscard]] int ChannelLength() const;
    // Centre of the thumb along the bar, in this widget's coordinates.
    [[nodiscard]] int ThumbCentre() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_position = 0;
    Qt::Orientation m_orientation = Qt::Horizontal;
};

// The window that holds the track bar: stays on top, takes no focus, 4-pixel border.
class TMFNumEditPopupForm : public QWidget
{
    Q_OBJECT

public:
    explicit TMFNumEditPopupForm(QWidget *owner);
    [[nodiscard]] QWidget *Panel() const { return m_panel; }
    [[nodiscard]] TMFNumEditTrackBar *TrackBar() const { return m_trackBar; }
    void Arrange(Qt::Orientation orientation, int length);

private:
    QWidget *m_panel;
    TMFNumEditTrackBar *m_trackBar;
};

class TMFCustomNumEdit : public TMFCustomEdit
{
    Q_OBJECT
    Q_PROPERTY(double Value READ Value WRITE SetValue)

public:
    explicit TMFCustomNumEdit(QWidget *parent = nullptr, util::TComponent *owner = nullptr,
                              std::string name = {});
    ~TMFCustomNumEdit() override;

    [[nodiscard]] double MinValue() const { return m_minValue; }
    void SetMinValue(double value);
    [[nodiscard]] double MaxValue() const { return m_maxValue; }
    void SetMaxValue(double value);
    // Reads the text by the rules of ReadValue (which may rewrite it).
    [[nodiscard]] double Value();
    void SetValue(double value);
    [[nodiscard]] double Increment() const { return m_increment; }
    void SetIncrement(double value) { m_increment = value; }
    [[nodiscard]] int Precision() const { return m_precision; }
    void SetPrecision(int precision); // kept within -1 to 6
    [[nodiscard]] QString ValueUnit() const { return m_valueUnit; }
    void SetValueUnit(const QString &unit);

    [[nodiscard]] double GaugeMinValue() const { return m_gaugeMinValue; }
    void SetGaugeMinValue(double value);
    [[nodiscard]] double GaugeMaxValue() const { return m_gaugeMaxValue; }
    void SetGaugeMaxValue(double value);
    [[nodiscard]] double GaugeAroundCenter() const { return m_gaugeAroundCenter; }
    void SetGaugeAroundCenter(double value);
    [[nodiscard]] QColor GaugeBeginColor() const { return m_gaugeBeginColor; }
    void SetGaugeBeginColor(const QColor &colour);
    [[nodiscard]] QColor GaugeEndColor() const { return m_gaugeEndColor; }
    void SetGaugeEndColor(const QColor &colour);
    [[nodiscard]] int GaugeHeight() const { return m_gaugeHeight; }
    void SetGaugeHeight(int height);
    [[nodiscard]] double IncrementGauge() const { return m_incrementGauge; }
    void SetIncrementGauge(double value) { m_incrementGauge = value; }

    [[nodiscard]] bool TrackBarEnabled() const { return m_trackBarEnabled; }
    void SetTrackBarEnabled(bool on);
    [[nodiscard]] TTrackBarOrientation TrackBarOrientation() const { return m_orientation; }
    void SetTrackBarOrientation(TTrackBarOrientation orientation);
    [[nodiscard]] int TrackBarWidth() const { return m_trackBarWidth; }
    void SetTrackBarWidth(int width); // kept within 50 to 300

    // Pasting and cutting work only with the editor enabled and not read-only.
    [[nodiscard]] bool EditorEnabled() const { return m_editorEnabled; }
    void SetEditorEnabled(bool on);
    [[nodiscard]] bool DroppedDown() const { return m_droppedDown; }
    [[nodiscard]] bool AutoSize() const { return m_autoSize; }
    void SetAutoSize(bool on);

    [[nodiscard]] bool HasOpenPopup() const override { return m_droppedDown; }
    // With AutoSize the height that fits the font and the gauge, so that layouts keep it.
    [[nodiscard]] QSize sizeHint() const override;

    // The value kept within MinValue and MaxValue (no limit when they are equal).
    [[nodiscard]] double ClampValue(double value) const;
    // The text that shows a value (with a blank and the unit when there is one).
    [[nodiscard]] QString ValueText(double value) const;
    // Reads the text; `leaving` when the edit is being left (an empty text is then rewritten).
    double ReadValue(bool leaving);
    void StepUp();
    void StepDown();
    // The least height for the font and the gauge.
    [[nodiscard]] int MinimumEditHeight() const;

    // Gauge geometry and colours, for a strip `width` pixels wide.
    struct TGaugeRange
    {
        double low = 0;
        double high = 0;
    };
    [[nodiscard]] TGaugeRange GaugeRange() const;
    [[nodiscard]] bool HasGaugeCenter() const;
    [[nodiscard]] int GaugePosition(double value, int width) const;
    [[nodiscard]] QColor GaugeColor(double value) const;
    [[nodiscard]] double GaugeValueAt(int x, int width) const;

    // The pop-up track bar, driven by the drop-down button: open at a pointer position, follow
    // the pointer, close.
    void DropDown(const QPoint &globalPointer);
    void TrackTo(const QPoint &globalPointer);
    void CloseUp();
    // Track bar position (0...1000) that shows a value.
    [[nodiscard]] int TrackPositionOf(double value) const;

    [[nodiscard]] QWidget *Panel() const { return m_panel; }
    [[nodiscard]] TMFNumEditUpDown *UpDown() const { return m_upDown; }
    [[nodiscard]] TMFEditButton *DropButton() const { return m_dropButton; }
    [[nodiscard]] TMFNumEditGauge *Gauge() const { return m_gauge; }
    [[nodiscard]] TMFNumEditPopupForm *PopupForm() const { return m_popup.get(); }

    void NameParts();

protected:
    [[nodiscard]] bool HandleKeyDown(QKeyEvent *event) override;
    void TextChanged() override;
    void LookFrameChanged() override;
    void focusOutEvent(QFocusEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void Loaded() override;

private:
    friend class TMFNumEditGauge;
    [[nodiscard]] bool pasteAllowed() const { return m_editorEnabled && !isReadOnly(); }
    void rewriteText(double value, bool keepCaret);
    void valueShown();
    void arrange();
    void step(bool up);
    void selectAfterUse();

    double m_minValue = 0;
    double m_maxValue = 100;
    double m_value = 0; // the last accepted value
    double m_increment = 1;
    int m_precision = 2;
    QString m_valueUnit;
    double m_gaugeMinValue = 0;
    double m_gaugeMaxValue = 0;
    double m_gaugeAroundCenter = 0;
    QColor m_gaugeBeginColor;
    QColor m_gaugeEndColor;
    int m_gaugeHeight = 3;
    double m_incrementGauge = 0;
    bool m_trackBarEnabled = true;
    TTrackBarOrientation m_orientation = trHorizontal;
    int m_trackBarWidth = 125;
    bool m_editorEnabled = false;
    bool m_droppedDown = false;
    bool m_autoSize = true;

    QWidget *m_panel;
    TMFNumEditUpDown *m_upDown;
    TMFEditButton *m_dropButton;
    TMFNumEditGauge *m_gauge;
    std::unique_ptr<TMFNumEditPopupForm> m_popup;
};

class TMFNumEdit : public TMFCustomNumEdit
{
    Q_OBJECT

public:
    using TMFCustomNumEdit::TMFCustomNumEdit;
};

} // namespace qel::controls
