/*
 * Builds a numeric line edit with step arrows, an optional drop-down track bar in a pop-up, and a
 * gauge strip along the bottom that both shows and sets the value. TMFCustomNumEdit holds m_value
 * and keeps it in step with the text: ReadValue parses the text on demand, while SetValue clamps,
 * rewrites the text and raises DoChange. The arrows, arrow keys, gauge and track bar all go
 * through SetValue. rewriteText sets m_internalText and m_suppressChange around setText so that
 * TextChanged skips the rewrite. arrange lays out the panel, arrows, drop button and gauge from
 * the size, borders and options, and it is rerun after each change that affects them.
 */
#include "controls/MFNumEdit.h"

#include "controls/MFGlyphs.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <cmath>
#include <qdrawutil.h>

namespace qel::controls {

namespace {
// Pixel sizes of the arrow column and the drop button, the pop-up's margin around the bar, and the
// bar's thickness.
constexpr int ArrowWidth = 11;
constexpr int ArrowHeight = 17;
constexpr int DropWidth = 11;
constexpr int PopupBorder = 4;
constexpr int TrackBarThickness = 28;
// Track bar positions run from 0 to TrackMax whatever the value range or the bar's length in
// pixels.
constexpr int TrackMax = 1000;

double roundToMultiple(double value, double step)
{
    // A step of zero or less leaves the value unchanged. For example, 7.3 with step 0.5 gives
    // round(14.6) * 0.5 = 7.5.
    return step > 0 ? std::round(value / step) * step : value;
}

// The Cut and Paste entries of the line edit's standard menu. Qt gives them no object names, so
// they are known by their texts, translated as the line edit translates them (a tab and the
// shortcut may follow).
bool isCutOrPaste(const QAction *action)
{
    // The shortcut after a tab is cut off. The & mnemonic stays, as it is also in the translated
    // texts compared against.
    const QString text = action->text().section(QLatin1Char('\t'), 0, 0);
    // An empty text, as on separator entries, does not match, even if a translation came out
    // empty.
    return !text.isEmpty() && (text == QCoreApplication::translate("QLineEdit", "Cu&t") ||
                               text == QCoreApplication::translate("QLineEdit", "&Paste"));
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Step arrows

TMFNumEditUpDown::TMFNumEditUpDown(QWidget *parent) : QWidget(parent)
{
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::ArrowCursor);
    resize(ArrowWidth, ArrowHeight);
    // This 80 ms is replaced by 400 on each press, and each timeout sets 60 ms. Holding an arrow
    // therefore steps once at once, again after 400 ms, then every 60 ms.
    m_repeat.setInterval(80);
    connect(&m_repeat, &QTimer::timeout, this, [this] {
        m_repeat.setInterval(60);
        // m_held is 1 for the upper arrow, -1 for the lower one and 0 when nothing is held.
        if (m_held != 0 && OnStep)
            OnStep(m_held > 0);
    });
}

void TMFNumEditUpDown::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const int half = height() / 2;
    const QRect upper(0, 0, width(), half);
    const QRect lower(0, half, width(), height() - half);
    for (const QRect &r : {upper, lower}) {
        // Only the half under a held arrow is drawn sunken.
        const bool down = (m_held > 0 && r == upper) || (m_held < 0 && r == lower);
        qDrawWinButton(&painter, r, palette(), down, &palette().brush(QPalette::Button));
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
    const int cx = width() / 2;
    auto arrow = [&](const QRect &r, bool up) {
        // d flips the triangle. Up gives a base at cy + 1 and a tip at cy - 2; down gives a base
        // at cy - 1 and a tip at cy + 2, with the lower centre moved one pixel further down.
        const int cy = r.center().y() + (up ? 0 : 1);
        const int d = up ? -1 : 1;
        painter.drawPolygon(
            QPolygon({QPoint(cx - 3, cy - d), QPoint(cx + 3, cy - d), QPoint(cx, cy + 2 * d)}));
    };
    arrow(upper, true);
    arrow(lower, false);
}

void TMFNumEditUpDown::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // The upper half steps up. On a 17-pixel-high control, height() / 2 is 8, so y below 8 counts
    // as up.
    m_held = event->position().y() < height() / 2 ? 1 : -1;
    update();
    // OnStep runs code outside this widget that may delete it. The QPointer checks that the widget
    // still exists before the timer is touched.
    QPointer<TMFNumEditUpDown> self(this);
    if (OnStep)
        OnStep(m_held > 0);
    if (self) {
        m_repeat.setInterval(400);
        m_repeat.start();
    }
}

void TMFNumEditUpDown::mouseReleaseEvent(QMouseEvent *)
{
    // Any mouse release stops the repeat, not only a release of the left button.
    m_held = 0;
    m_repeat.stop();
    update();
}

// ---------------------------------------------------------------------------------------------
// Gauge

TMFNumEditGauge::TMFNumEditGauge(TMFCustomNumEdit *edit) : QWidget(edit), m_edit(edit)
{
    setCursor(Qt::ArrowCursor);
}

void TMFNumEditGauge::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const int w = width();
    const int h = height();
    // The gauge background is the edit's current Base colour, so it shows the focused and required
    // colours as the text does.
    painter.fillRect(rect(), m_edit->Color());
    const TMFCustomNumEdit::TGaugeRange range = m_edit->GaugeRange();
    // Only the frame is drawn for an empty or inverted range, or for a gauge too small to hold a
    // bar.
    if (range.high > range.low && w > 2 && h > 2) {
        const double value = m_edit->Value();
        const int pos = m_edit->GaugePosition(value, w);
        // The bar starts at the left inner edge, x 1. When a centre lies inside the range, it
        // grows left or right from the centre line instead.
        int from = 1;
        const bool centred = m_edit->HasGaugeCenter();
        const int centre = centred ? m_edit->GaugePosition(m_edit->GaugeAroundCenter(), w) : 1;
        if (centred)
            from = centre;
        const int left = qMin(from, pos);
        const int right = qMax(from, pos);
        if (right > left)
            painter.fillRect(QRect(left, 1, right - left, h - 2), m_edit->GaugeColor(value));
        if (centred) {
            painter.setPen(palette().color(QPalette::Text));
            painter.drawLine(centre, 1, centre, h - 2);
        }
    }
    painter.setPen(palette().color(QPalette::Button));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void TMFNumEditGauge::mousePressEvent(QMouseEvent *event)
{
    // With a gauge height of 0 the strip is only its 2-pixel frame, and clicks on it are ignored.
    if (event->button() != Qt::LeftButton || m_edit->GaugeHeight() == 0)
        return;
    m_dragging = true;
    // The edit takes the focus, as a mouse entry, before the value changes.
    m_edit->setFocus(Qt::MouseFocusReason);
    m_edit->SetValue(m_edit->GaugeValueAt(qRound(event->position().x()), width()));
}

void TMFNumEditGauge::mouseMoveEvent(QMouseEvent *event)
{
    if (m_dragging)
        m_edit->SetValue(m_edit->GaugeValueAt(qRound(event->position().x()), width()));
}

void TMFNumEditGauge::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_dragging || event->button() != Qt::LeftButton)
        return;
    m_dragging = false;
    // Selecting after the drag ends selects the text once, not on every move.
    m_edit->selectAfterUse();
}

// ---------------------------------------------------------------------------------------------
// Track bar and pop-up

TMFNumEditTrackBar::TMFNumEditTrackBar(QWidget *parent) : QWidget(parent)
{
    setFocusPolicy(Qt::NoFocus);
}

void TMFNumEditTrackBar::SetPosition(int position)
{
    // Positions are clamped to 0..TrackMax; an unchanged position skips the repaint.
    position = qBound(0, position, TrackMax);
    if (position == m_position)
        return;
    m_position = position;
    update();
}

void TMFNumEditTrackBar::SetOrientation(Qt::Orientation orientation)
{
    m_orientation = orientation;
    update();
}

int TMFNumEditTrackBar::ChannelLength() const
{
    const int length = m_orientation == Qt::Horizontal ? width() : height();
    // The channel is kept at least ThumbLength + 1 long, so there is at least one pixel of travel
    // even on a tiny bar.
    return qMax(ThumbLength + 1, length - 2 * ChannelInset);
}

int TMFNumEditTrackBar::ThumbCentre() const
{
    const int travel = ChannelLength() - ThumbLength;
    // For example, with travel 100 and position 500, the thumb centre lies 50 pixels past
    // ChannelStart + ThumbLength / 2.
    const int along = ChannelStart() + ThumbLength / 2 + qRound(double(m_position) * travel / TrackMax);
    if (m_orientation == Qt::Horizontal)
        return along;
    return height() - 1 - along; // the vertical bar counts from the bottom
}

void TMFNumEditTrackBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const bool horizontal = m_orientation == Qt::Horizontal;
    const int length = horizontal ? width() : height();
    const int thickness = horizontal ? height() : width();
    auto place = [&](int along, int across, int alongSize, int acrossSize) {
        if (horizontal)
            return QRect(along, across, alongSize, acrossSize);
        // place turns along/across coordinates into widget rectangles. On a vertical bar, along
        // counts up from the bottom edge, matching ThumbCentre.
        return QRect(across, length - along - alongSize, acrossSize, alongSize);
    };
    const int channelAcross = 8;
    qDrawShadePanel(&painter, place(ChannelStart(), channelAcross, ChannelLength(), 4), palette(), true, 1,
                    &palette().brush(QPalette::Base));
    painter.setPen(palette().color(QPalette::WindowText));
    const int travel = ChannelLength() - ThumbLength;
    // There is a tick every 50 positions, 21 in all, and the ticks at 0, 500 and 1000 are one
    // pixel longer.
    for (int tick = 0; tick <= TrackMax; tick += 50) {
        const int along = ChannelStart() + ThumbLength / 2 + qRound(double(tick) * travel / TrackMax);
        const QRect mark = place(along, thickness - 6, 1, (tick % 500 == 0) ? 4 : 3);
        painter.drawLine(mark.topLeft(), mark.bottomRight());
    }
    const int centreAlong = ChannelStart() + ThumbLength / 2 + qRound(double(m_position) * travel / TrackMax);
    const QRect thumb = place(centreAlong - ThumbLength / 2, 2, ThumbLength, 16);
    qDrawWinButton(&painter,
                   horizontal ? QRect(thumb.x(), thumb.y(), ThumbLength, 16)
                              : QRect(thumb.x(), thumb.y(), 16, ThumbLength),
                   palette(), false, &palette().brush(QPalette::Button));
}

// A frameless tool-tip window that does not accept focus and shows without activating, so opening
// it does not take the focus from the edit.
TMFNumEditPopupForm::TMFNumEditPopupForm(QWidget *owner)
    : QWidget(owner, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                         Qt::WindowDoesNotAcceptFocus),
      m_panel(new QWidget(this)), m_trackBar(new TMFNumEditTrackBar(m_panel))
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    m_panel->setAutoFillBackground(true);
    // Starts with a 125-pixel horizontal bar. DropDown rearranges the pop-up with the edit's
    // settings each time it opens.
    Arrange(Qt::Horizontal, 125);
}

void TMFNumEditPopupForm::Arrange(Qt::Orientation orientation, int length)
{
    m_trackBar->SetOrientation(orientation);
    const QSize bar =
        orientation == Qt::Horizontal ? QSize(length, TrackBarThickness) : QSize(TrackBarThickness, length);
    m_trackBar->setGeometry(QRect(QPoint(PopupBorder, PopupBorder), bar));
    // The panel and the window wrap the bar with PopupBorder on each side. For example, a 125 x 28
    // bar gives a 133 x 36 window.
    m_panel->setGeometry(0, 0, bar.width() + 2 * PopupBorder, bar.height() + 2 * PopupBorder);
    resize(m_panel->size());
}

// ---------------------------------------------------------------------------------------------
// Numeric edit

TMFCustomNumEdit::TMFCustomNumEdit(QWidget *parent, util::TComponent *owner, std::string name)
    : TMFCustomEdit(parent, owner, std::move(name)),
      m_gaugeBeginColor(QApplication::palette().color(QPalette::Highlight)),
      m_gaugeEndColor(QApplication::palette().color(QPalette::Highlight)), m_panel(new QWidget(this)),
      m_upDown(new TMFNumEditUpDown(m_panel)), m_dropButton(new TMFEditButton(m_panel)),
      m_gauge(new TMFNumEditGauge(this)), m_popup(std::make_unique<TMFNumEditPopupForm>(this))
{
    m_panel->setCursor(Qt::ArrowCursor);
    // The arrows know nothing of the edit; they report only a direction through OnStep.
    m_upDown->OnStep = [this](bool up) { step(up); };
    m_dropButton->SetFlat(true);
    // The drop button's mouse events are taken over in eventFilter, which opens the track bar,
    // drags it and closes it.
    m_dropButton->installEventFilter(this);
    setDragEnabled(false);
    setAcceptDrops(false);
    NameParts();
    // The first text, 0 formatted with the precision and unit, is written with the same two flags
    // that rewriteText sets.
    m_internalText = true;
    m_suppressChange = true;
    setText(ValueText(0));
    m_suppressChange = false;
    m_internalText = false;
    arrange();
}

TMFCustomNumEdit::~TMFCustomNumEdit() = default;

// The parts' names are built from the edit's object name, so they must be renamed when that name
// changes, as Loaded does.
void TMFCustomNumEdit::NameParts()
{
    const QString base = objectName();
    m_panel->setObjectName(base + QStringLiteral("_Panel"));
    m_upDown->setObjectName(base + QStringLiteral("_UpDown"));
    m_dropButton->setObjectName(base + QStringLiteral("_SpeedButton2"));
    m_gauge->setObjectName(base + QStringLiteral("_Gauge"));
    m_popup->setObjectName(base + QStringLiteral("_PopupForm"));
    m_popup->Panel()->setObjectName(base + QStringLiteral("_Panel2"));
    m_popup->TrackBar()->setObjectName(base + QStringLiteral("_TrackBar"));
}

void TMFCustomNumEdit::Loaded()
{
    // Copies the component name into the Qt object name, then renames the parts after it.
    setObjectName(QString::fromStdString(Name()));
    NameParts();
}

double TMFCustomNumEdit::ClampValue(double value) const
{
    // Equal limits mean no limits: with 0 and 0, no value is clamped.
    if (m_minValue == m_maxValue)
        return value;
    // Swapped limits still work; min 10 and max 0 clamp into 0..10.
    const double low = qMin(m_minValue, m_maxValue);
    const double high = qMax(m_minValue, m_maxValue);
    return qBound(low, value, high);
}

QString TMFCustomNumEdit::ValueText(double value) const
{
    QLocale locale;
    // Group separators are left out because ReadValue treats every non-digit as the decimal point;
    // 1,234.5 would otherwise read back wrongly.
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    // Precision -1 gives up to four significant digits; 0..6 gives that many decimals. For
    // example, 3.14159 shows as 3.142 or, at precision 2, as 3.14, in the locale's decimal
    // separator.
    QString text =
        m_precision < 0 ? locale.toString(value, 'g', 4) : locale.toString(value, 'f', m_precision);
    if (!m_valueUnit.isEmpty())
        text += QLatin1Char(' ') + m_valueUnit;
    return text;
}

void TMFCustomNumEdit::rewriteText(double value, bool keepCaret)
{
    // The caret is saved first because setText moves it to the end.
    const int caret = cursorPosition();
    m_internalText = true;
    m_suppressChange = true;
    setText(ValueText(value));
    m_suppressChange = false;
    m_internalText = false;
    // The caret is clamped to the new length in case the text got shorter.
    if (keepCaret)
        setCursorPosition(qMin(caret, int(text().size())));
}

double TMFCustomNumEdit::ReadValue(bool leaving)
{
    QString t = text();
    // Empty text reads as 0. Only on leaving is 0 clamped into range and written back, so the
    // field may stay empty while the user types.
    if (t.isEmpty()) {
        if (leaving) {
            m_value = ClampValue(0);
            rewriteText(m_value, false);
        } else
            m_value = 0;
        return m_value;
    }
    if (!m_valueUnit.isEmpty()) {
        const qsizetype unitAt = t.indexOf(m_valueUnit);
        const qsizetype blankAt = t.indexOf(QLatin1Char(' '));
        // The number ends where the unit starts, if that is at index 2 or later, or else at the
        // first blank from index 1. For example, 12.5 kg with unit kg finds kg at 5 and keeps
        // 12.5.
        if (unitAt >= 2)
            t = t.left(unitAt).trimmed();
        else if (blankAt >= 1)
            t = t.left(blankAt);
    }
    double number = 0;
    bool ok = true;
    // A lone - is a number still being typed, and it reads as 0 without falling back.
    if (!t.isEmpty() && t != QLatin1String("-")) {
        // Every character but a digit and "-" stands for the decimal separator (the locale's own
        // included), so the C locale can convert the result.
        QString digits;
        digits.reserve(t.size() + 2);
        for (const QChar c : std::as_const(t)) {
            if (c.isSpace())
                continue; // blanks, also the no-break spaces some locales group digits with
            if ((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-'))
                digits += c;
            else
                digits += QLatin1Char('.');
        }
        // For example, 1,5 becomes 1.5, ,5 becomes 0.5 and 5, becomes 5.0, all forms the C locale
        // reads.
        if (digits.startsWith(QLatin1Char('.')))
            digits.prepend(QLatin1Char('0'));
        if (digits.endsWith(QLatin1Char('.')))
            digits.append(QLatin1Char('0'));
        // Text with two separators, such as 1.2.3, or a misplaced minus sign fails here and sets
        // ok to false.
        number = digits.isEmpty() ? 0 : QLocale::c().toDouble(digits, &ok);
        if (ok && !std::isfinite(number))
            ok = false;
    }
    // Unreadable or out-of-range text is replaced by the previous value, clamped, keeping the
    // caret. For example, with limits 0..10, typing 15 falls back to the last good value.
    if (!ok || ClampValue(number) != number) {
        m_value = ClampValue(m_value);
        rewriteText(m_value, true);
        return m_value;
    }
    m_value = number;
    return m_value;
}

double TMFCustomNumEdit::Value()
{
    return ReadValue(false);
}

void TMFCustomNumEdit::SetValue(double value)
{
    if (!std::isfinite(value))
        return; // no text could show it, and no reading gives it back
    // The old value is read from the text first, so a typed number that has not yet been read
    // counts as the value before.
    const double before = ReadValue(false);
    m_value = ClampValue(value);
    rewriteText(m_value, false);
    // The test compares the unclamped argument with the old value. For example, setting 15 with
    // max 10 while 10 is shown still raises DoChange.
    if (value != before) {
        valueShown();
        // While loading, only the text and the gauge update; DoChange is skipped.
        if (!IsLoading())
            DoChange();
    }
}

void TMFCustomNumEdit::valueShown()
{
    m_gauge->update();
    // The pop-up bar follows values set from elsewhere only while it is open. DropDown sets its
    // position whenever it opens.
    if (m_droppedDown)
        m_popup->TrackBar()->SetPosition(TrackPositionOf(m_value));
}

void TMFCustomNumEdit::TextChanged()
{
    TMFCustomEdit::TextChanged();
    // Rewrites from rewriteText stop here, so the reformatting below does not run again on its own
    // output.
    if (m_internalText)
        return;
    if (!m_valueUnit.isEmpty()) {
        // Typing in front of the unit: take the number at once so that the unit stays behind it.
        const QString t = text();
        const qsizetype unitAt = t.indexOf(m_valueUnit);
        const QString before = (unitAt >= 0 ? t.left(unitAt) : t).trimmed();
        // For example, with unit kg, if the field is cleared and 4 is typed, the text becomes 4 kg
        // and the caret goes back to 1, so the next digit lands in front of the unit.
        if (!before.isEmpty() && before.back().isDigit()) {
            const int caret = cursorPosition();
            const double value = ReadValue(false);
            m_value = value;
            rewriteText(value, false);
            setCursorPosition(qMin(caret, int(text().size())));
        }
    }
    m_gauge->update();
}

void TMFCustomNumEdit::SetMinValue(double value)
{
    m_minValue = value;
    // Outside loading, a new limit clamps the current value at once, and SetValue raises DoChange
    // if the value moved.
    if (!IsLoading())
        SetValue(ClampValue(Value()));
    m_gauge->update();
}

void TMFCustomNumEdit::SetMaxValue(double value)
{
    m_maxValue = value;
    if (!IsLoading())
        SetValue(ClampValue(Value()));
    m_gauge->update();
}

void TMFCustomNumEdit::SetPrecision(int precision)
{
    const double value = Value();
    // The value is read before the change so that the old format parses it. Precision is held to
    // -1..6.
    m_precision = qBound(-1, precision, 6);
    rewriteText(value, false);
}

void TMFCustomNumEdit::SetValueUnit(const QString &unit)
{
    // The value is read with the old unit so that ReadValue can strip it, then the text is
    // rewritten with the new unit.
    const double value = Value();
    m_valueUnit = unit;
    rewriteText(value, false);
}

void TMFCustomNumEdit::SetGaugeMinValue(double value)
{
    m_gaugeMinValue = value;
    m_gauge->update();
}

void TMFCustomNumEdit::SetGaugeMaxValue(double value)
{
    m_gaugeMaxValue = value;
    m_gauge->update();
}

void TMFCustomNumEdit::SetGaugeAroundCenter(double value)
{
    m_gaugeAroundCenter = value;
    m_gauge->update();
}

void TMFCustomNumEdit::SetGaugeBeginColor(const QColor &colour)
{
    m_gaugeBeginColor = colour;
    m_gauge->update();
}

void TMFCustomNumEdit::SetGaugeEndColor(const QColor &colour)
{
    m_gaugeEndColor = colour;
    m_gauge->update();
}

void TMFCustomNumEdit::SetGaugeHeight(int height)
{
    // Negative heights count as 0. arrange adds 2 for the strip's frame.
    m_gaugeHeight = qMax(0, height);
    arrange();
}

void TMFCustomNumEdit::SetTrackBarEnabled(bool on)
{
    m_trackBarEnabled = on;
    arrange();
}

void TMFCustomNumEdit::SetTrackBarOrientation(TTrackBarOrientation orientation)
{
    m_orientation = orientation;
    arrange();
}

void TMFCustomNumEdit::SetTrackBarWidth(int width)
{
    // The pop-up bar length is held to 50..300 pixels and takes effect at the next DropDown.
    m_trackBarWidth = qBound(50, width, 300);
}

void TMFCustomNumEdit::SetEditorEnabled(bool on)
{
    m_editorEnabled = on;
}

void TMFCustomNumEdit::SetAutoSize(bool on)
{
    m_autoSize = on;
    arrange();
}

QSize TMFCustomNumEdit::sizeHint() const
{
    QSize hint = TMFCustomEdit::sizeHint();
    // With auto size on, the height hint equals the height arrange enforces.
    if (m_autoSize)
        hint.setHeight(MinimumEditHeight());
    return hint;
}

int TMFCustomNumEdit::MinimumEditHeight() const
{
    const int fontHeight = QFontMetrics(font()).height();
    const int systemHeight = QFontMetrics(QApplication::font()).height();
    // For example, with both fonts 16 pixels high and a gauge height of 3: 16 + 4 + 4 + 3 + 3 =
    // 30.
    return fontHeight + qMin(systemHeight, fontHeight) / 4 + 4 + m_gaugeHeight + 3;
}

void TMFCustomNumEdit::arrange()
{
    const int minimum = MinimumEditHeight();
    setMinimumHeight(minimum);
    if (m_autoSize && height() != minimum)
        resize(width(), minimum); // the resize comes back here
    const int frame = BorderWidth();
    const int bottom = BottomBorderWidth();
    const int strip = m_gaugeHeight + 2;
    const int innerWidth = qMax(0, width() - 2 * frame);
    const int innerHeight = qMax(0, height() - frame - bottom);
    // The strip lies along the bottom of the inner area at full inner width, and the panel fills
    // the height above it at the right. For example, height 30, frame 2, bottom 2 and gauge 3 give
    // a strip at y 23..27 and a panel 21 high.
    m_gauge->setGeometry(frame, frame + innerHeight - strip, innerWidth, strip);
    const int panelWidth = ArrowWidth + (m_trackBarEnabled ? DropWidth : 0);
    const int panelHeight = qMax(0, innerHeight - strip);
    m_panel->setGeometry(width() - frame - panelWidth, frame, panelWidth, panelHeight);
    // The arrows are centred vertically in the panel and shrink to the panel's height when it is
    // shorter than 17 pixels.
    m_upDown->setGeometry(0, qMax(0, (panelHeight - ArrowHeight) / 2), ArrowWidth,
                          qMin(ArrowHeight, panelHeight));
    m_dropButton->setVisible(m_trackBarEnabled);
    m_dropButton->setGeometry(ArrowWidth, 0, DropWidth, panelHeight);
    // The picture is DROPDOWNGLYPH for a horizontal bar and DROPLEFTGLYPH for a vertical one, 11
    // pixels square, in the current ButtonText colour.
    m_dropButton->SetPicture(MFGlyph(m_orientation == trHorizontal ? QStringLiteral("DROPDOWNGLYPH")
                                                                   : QStringLiteral("DROPLEFTGLYPH"),
                                     palette().color(QPalette::ButtonText), 11));
    SetInnerMargins(panelWidth, strip);
}

void TMFCustomNumEdit::LookFrameChanged()
{
    TMFCustomEdit::LookFrameChanged();
    arrange();
}

void TMFCustomNumEdit::resizeEvent(QResizeEvent *event)
{
    TMFCustomEdit::resizeEvent(event);
    arrange();
}

void TMFCustomNumEdit::changeEvent(QEvent *event)
{
    TMFCustomEdit::changeEvent(event);
    // Font and style changes alter MinimumEditHeight and the borders, so the parts are laid out
    // again. A palette change only repaints the gauge.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        arrange();
    if (event->type() == QEvent::PaletteChange)
        m_gauge->update();
}

void TMFCustomNumEdit::selectAfterUse()
{
    if (AutoSelect())
        selectAll();
}

void TMFCustomNumEdit::step(bool up)
{
    if (up)
        StepUp();
    else
        StepDown();
}

void TMFCustomNumEdit::StepUp()
{
    // Steps stop at the limit. For example, with max 10, increment 1 and value 9.5, 9.5 is not
    // below 9, so the value goes to 10 rather than 10.5.
    const double value = Value();
    // Without limits there is no MaxValue to stop at.
    if (m_minValue == m_maxValue || value < m_maxValue - m_increment)
        SetValue(value + m_increment);
    else
        SetValue(m_maxValue);
    // The arrows take no focus, so the edit takes it here and then selects the text if AutoSelect
    // is on.
    setFocus(Qt::OtherFocusReason);
    selectAfterUse();
    m_gauge->update();
}

void TMFCustomNumEdit::StepDown()
{
    const double value = Value();
    // The same rule at the lower limit, with equal limits again meaning no limit.
    if (m_minValue == m_maxValue || value > m_minValue + m_increment)
        SetValue(value - m_increment);
    else
        SetValue(m_minValue);
    setFocus(Qt::OtherFocusReason);
    selectAfterUse();
    m_gauge->update();
}

bool TMFCustomNumEdit::HandleKeyDown(QKeyEvent *event)
{
    const Qt::KeyboardModifiers mods =
        event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    // Only bare Up and Down step the value; with Shift, Ctrl or Alt they are not handled here.
    if ((event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) && mods == Qt::NoModifier) {
        step(event->key() == Qt::Key_Up);
        event->accept();
        return true;
    }
    // Cut counts as a paste here. Both are blocked whenever pasteAllowed says no, and the key is
    // accepted and reported as handled.
    if ((event->matches(QKeySequence::Paste) || event->matches(QKeySequence::Cut)) && !pasteAllowed()) {
        event->accept();
        return true;
    }
    return false;
}

void TMFCustomNumEdit::contextMenuEvent(QContextMenuEvent *event)
{
    // The menu is owned here and deleted when exec returns.
    std::unique_ptr<QMenu> menu(createStandardContextMenu());
    if (!pasteAllowed()) {
        // Entries are found by their text, as isCutOrPaste does. The other entries stay as the
        // line edit made them.
        for (QAction *action : menu->actions())
            if (isCutOrPaste(action))
                action->setEnabled(false);
    }
    menu->exec(event->globalPos());
}

void TMFCustomNumEdit::mousePressEvent(QMouseEvent *event)
{
    // The middle button pastes the X selection: the same rule as any paste.
    if (event->button() == Qt::MiddleButton && !pasteAllowed()) {
        event->accept();
        return;
    }
    TMFCustomEdit::mousePressEvent(event);
}

void TMFCustomNumEdit::focusOutEvent(QFocusEvent *event)
{
    // As in LookFocusOut, window switches and pop-ups do not count as leaving. Only a real exit
    // reads with leaving set, which writes a clamped 0 into an empty field.
    if (event->reason() != Qt::PopupFocusReason && event->reason() != Qt::ActiveWindowFocusReason) {
        const double value = ReadValue(true);
        if (ClampValue(value) != value)
            SetValue(ClampValue(value));
    }
    TMFCustomEdit::focusOutEvent(event);
}

int TMFCustomNumEdit::TrackPositionOf(double value) const
{
    double span = m_maxValue - m_minValue;
    // With no span, from equal or inverted limits, the bar maps as if the range were min..min+100.
    // For example, min 0, max 0 and value 25 give 250, clamped to 0..TrackMax.
    if (span <= 0)
        span = 100;
    const long position = std::lround((value - m_minValue) * TrackMax / span);
    return int(qBound(0L, position, long(TrackMax)));
}

void TMFCustomNumEdit::DropDown(const QPoint &globalPointer)
{
    if (m_droppedDown || !m_trackBarEnabled)
        return;
    const bool horizontal = m_orientation == trHorizontal;
    m_popup->Arrange(horizontal ? Qt::Horizontal : Qt::Vertical, m_trackBarWidth);
    TMFNumEditTrackBar *bar = m_popup->TrackBar();
    bar->SetPosition(TrackPositionOf(Value()));
    const QRect button(m_dropButton->mapToGlobal(QPoint(0, 0)), m_dropButton->size());
    // The pop-up opens just below the button for a horizontal bar, or just to its right for a
    // vertical one.
    QPoint at = horizontal ? button.bottomLeft() + QPoint(0, 1) : QPoint(button.right() + 1, button.top());
    // Shift along the bar so that the thumb lies under the pointer.
    const QPoint thumb =
        bar->mapTo(m_popup.get(), horizontal ? QPoint(bar->ThumbCentre(), 0) : QPoint(0, bar->ThumbCentre()));
    // The pop-up is then shifted along the bar by the thumb's offset inside it. For example, a
    // thumb at 70 and a pointer at x 400 put the pop-up's left edge at 330.
    if (horizontal)
        at.setX(globalPointer.x() - thumb.x());
    else
        at.setY(globalPointer.y() - thumb.y());
    m_popup->move(at);
    m_popup->show();
    m_popup->raise();
    // m_droppedDown blocks a second DropDown and lets TrackTo act until CloseUp.
    m_droppedDown = true;
    m_dropButton->SetHeldDown(true);
}

void TMFCustomNumEdit::TrackTo(const QPoint &globalPointer)
{
    if (!m_droppedDown)
        return;
    TMFNumEditTrackBar *bar = m_popup->TrackBar();
    const QPoint local = bar->mapFromGlobal(globalPointer);
    const bool horizontal = m_orientation == trHorizontal;
    const int travel = bar->ChannelLength() - TMFNumEditTrackBar::ThumbLength;
    // The thumb's centre follows the pointer.
    const int along = horizontal ? local.x() : bar->height() - 1 - local.y();
    // Pointer positions outside the channel are clamped to its ends, so dragging past the bar
    // gives MinValue or MaxValue.
    const int p = qBound(0, along - bar->ChannelStart() - TMFNumEditTrackBar::ThumbLength / 2, travel);
    // For example, min 0, max 200, travel 100 and p 40 give 80, which is then rounded to a
    // multiple of the gauge increment.
    double value = m_minValue + (m_maxValue - m_minValue) * p / qMax(1, travel);
    value = roundToMultiple(value, m_incrementGauge);
    SetValue(value);
    // The bar shows the clamped and rounded value, so the thumb snaps to the step rather than
    // following the pointer exactly.
    bar->SetPosition(TrackPositionOf(m_value));
}

void TMFCustomNumEdit::CloseUp()
{
    if (!m_droppedDown)
        return;
    m_popup->hide();
    m_droppedDown = false;
    m_dropButton->SetHeldDown(false);
    selectAfterUse();
}

bool TMFCustomNumEdit::eventFilter(QObject *watched, QEvent *event)
{
    // Only the drop button is handled here; all other watched objects go to the base edit's
    // filter.
    if (watched != m_dropButton)
        return TMFCustomEdit::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton && isEnabled()) {
            // The edit takes the focus first, so it is entered before the pop-up shows. The pop-up
            // takes no focus, so the edit stays entered.
            if (!hasFocus())
                setFocus(Qt::MouseFocusReason);
            DropDown(mouse->globalPosition().toPoint());
        }
        // Each press on the button is eaten, whatever mouse button made it, so the button's own
        // pressed state stays off and SetHeldDown shows the press instead.
        return true;
    }
    case QEvent::MouseMove:
        if (static_cast<QMouseEvent *>(event)->buttons() & Qt::LeftButton)
            TrackTo(static_cast<QMouseEvent *>(event)->globalPosition().toPoint());
        return true;
    case QEvent::MouseButtonRelease:
        // A left release ends the drag and hides the pop-up.
        if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
            CloseUp();
        return true;
    default:
        return false;
    }
}

TMFCustomNumEdit::TGaugeRange TMFCustomNumEdit::GaugeRange() const
{
    // Gauge limits of 0 and 0 mean the gauge uses the edit's MinValue..MaxValue.
    if (m_gaugeMinValue == 0 && m_gaugeMaxValue == 0)
        return {m_minValue, m_maxValue};
    return {m_gaugeMinValue, m_gaugeMaxValue};
}

bool TMFCustomNumEdit::HasGaugeCenter() const
{
    const TGaugeRange range = GaugeRange();
    // A centre counts only strictly inside the range. At either end, the bar grows from the left
    // edge instead.
    return m_gaugeAroundCenter > range.low && m_gaugeAroundCenter < range.high;
}

int TMFCustomNumEdit::GaugePosition(double value, int width) const
{
    const TGaugeRange range = GaugeRange();
    if (range.high <= range.low || width < 2)
        return 1;
    // Maps low..high onto x 1..width-1. For example, low 0, high 10, width 101 and value 2.5 give
    // 2.5 * 100 / 10 + 1 = 26.
    const long position = std::lround((value - range.low) * (width - 1) / (range.high - range.low) + 1);
    return int(qBound(1L, position, long(width - 1)));
}

QColor TMFCustomNumEdit::GaugeColor(double value) const
{
    const TGaugeRange range = GaugeRange();
    if (range.high <= range.low)
        return m_gaugeBeginColor;
    double fraction;
    if (HasGaugeCenter()) {
        const double end = value >= m_gaugeAroundCenter ? range.high : range.low;
        // Around a centre, the fraction is the distance from the centre relative to that side's
        // end. For example, centre 0 in -10..10 and value -5 give 0.5.
        fraction = std::abs(value - m_gaugeAroundCenter) / std::abs(end - m_gaugeAroundCenter);
    } else
        fraction = (value - range.low) / (range.high - range.low);
    // The blend has 256 steps per channel. Fraction 0.5 gives f 128, halfway between the begin and
    // end colours, and the result is opaque.
    const int f = int(qBound(0.0, 256 * fraction, 256.0));
    auto channel = [f](int begin, int end) { return begin + (end - begin) * f / 256; };
    return QColor(channel(m_gaugeBeginColor.red(), m_gaugeEndColor.red()),
                  channel(m_gaugeBeginColor.green(), m_gaugeEndColor.green()),
                  channel(m_gaugeBeginColor.blue(), m_gaugeEndColor.blue()));
}

double TMFCustomNumEdit::GaugeValueAt(int x, int width) const
{
    const TGaugeRange range = GaugeRange();
    // A click at or left of x 0, or a gauge 2 pixels wide or less, gives the low end.
    if (x <= 0 || width <= 2)
        return range.low;
    // The reverse mapping uses width - 2 and x + 1. For example, range 0..10, width 102 and x 49
    // give 50 * 10 / 100 = 5.
    double value = range.low + double(x + 1) * (range.high - range.low) / (width - 2);
    value = roundToMultiple(value, m_incrementGauge);
    // Only the top is capped here, since rounding can push the value past high. SetValue then
    // clamps it again to MinValue..MaxValue.
    return qMin(value, range.high);
}

} // namespace qel::controls
