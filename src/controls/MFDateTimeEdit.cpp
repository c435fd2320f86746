/*
 * Wraps the platform date-time editor with the shared edit look and shows a date or a time
 * according to Kind. The display format comes from the language's short-date or long-time format,
 * converted for the editor and applied again on each show. ValueText formats the current value
 * from the same source. The date kind turns on the calendar drop-down, and HasOpenPopup reports
 * whether its window is visible. Keys, focus, paint and parent changes pass through the look
 * around the base handlers.
 */
#include "controls/MFDateTimeEdit.h"

#include "language/DateTimeFormat.h"

#include <QCalendarWidget>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>

namespace qel::controls {

TMFCustomDateTimeEdit::TMFCustomDateTimeEdit(QWidget *parent, util::TComponent *owner, std::string name)
    : QDateTimeEdit(QDateTime::currentDateTime(), parent), util::TComponent(owner, std::move(name)),
      TMFEditLook(this)
{
    setObjectName(QString::fromStdString(Name()));
    resize(101, 21);
    // The edit starts on the current date-time, and SetKind sets the calendar pop-up and the
    // display format before the first show.
    SetKind(dtkDate);
    connect(this, &QDateTimeEdit::dateTimeChanged, this, [this] {
        LookTextChanged();
        if (OnChange)
            OnChange(this);
    });
}

QObject *TMFCustomDateTimeEdit::Object() const
{
    return const_cast<TMFCustomDateTimeEdit *>(this);
}

namespace {
// dtkDate takes the short date format; any other kind takes the long time format.
const std::string &formatOf(TDateTimeKind kind)
{
    const language::TFormatSettings &settings = language::FormatSettings();
    return kind == dtkDate ? settings.shortDateFormat : settings.longTimeFormat;
}
} // namespace

void TMFCustomDateTimeEdit::SetKind(TDateTimeKind kind)
{
    m_kind = kind;
    setCalendarPopup(kind == dtkDate);
    applyFormat();
}

void TMFCustomDateTimeEdit::applyFormat()
{
    const QString format = language::EditorDisplayFormat(formatOf(m_kind), language::FormatSettings());
    // The format is set only when it differs, so applying an unchanged format on every Show leaves
    // the editor as it is.
    if (format != displayFormat())
        setDisplayFormat(format);
}

QString TMFCustomDateTimeEdit::ValueText() const
{
    return QString::fromStdString(
        language::FormatDateTimeText(formatOf(m_kind), dateTime(), language::FormatSettings()));
}

bool TMFCustomDateTimeEdit::HasOpenPopup() const
{
    if (!calendarPopup())
        return false;
    // The calendar is looked up among the children; it counts as open only while its window is
    // visible.
    const auto *calendar = findChild<QCalendarWidget *>();
    return calendar && calendar->window()->isVisible();
}

void TMFCustomDateTimeEdit::LookAlignmentChanged()
{
    // The shown text follows Alignment.
    setAlignment(Alignment() | Qt::AlignVCenter);
}

void TMFCustomDateTimeEdit::LookFrameChanged()
{
    // There is no underlined look here: esUnderline keeps a flat border.
    setFrame(EditStyle() == esCtl3D);
}

void TMFCustomDateTimeEdit::keyPressEvent(QKeyEvent *event)
{
    if (LookKeyDown(event))
        return;
    QString text = event->text();
    // Only Consumed stops here; ConsumedEnter and Pass both go on to the base editor.
    switch (LookTypedKey(event, true, text)) {
    case TKeyOutcome::Consumed:
        return;
    case TKeyOutcome::ConsumedEnter:
        QDateTimeEdit::keyPressEvent(event);
        return;
    case TKeyOutcome::Pass:
        break;
    }
    QDateTimeEdit::keyPressEvent(event);
}

void TMFCustomDateTimeEdit::focusInEvent(QFocusEvent *event)
{
    const bool entry = LookFocusIn(event->reason());
    QDateTimeEdit::focusInEvent(event);
    // Everything is selected only on a real entry that is not a mouse click, and only with
    // AutoSelect on.
    if (entry && event->reason() != Qt::MouseFocusReason && AutoSelect())
        selectAll();
}

void TMFCustomDateTimeEdit::focusOutEvent(QFocusEvent *event)
{
    LookFocusOut(event->reason());
    QDateTimeEdit::focusOutEvent(event);
}

void TMFCustomDateTimeEdit::paintEvent(QPaintEvent *event)
{
    QDateTimeEdit::paintEvent(event);
    // Only esCtl2D paints the look's flat border over the base painting; the other styles add
    // nothing.
    if (EditStyle() != esCtl2D)
        return;
    QPainter painter(this);
    LookPaintFlatBorder(painter);
}

bool TMFCustomDateTimeEdit::event(QEvent *event)
{
    // The formats follow the language, which may have changed since the edit was last shown.
    if (event->type() == QEvent::Show)
        applyFormat();
    const bool result = QDateTimeEdit::event(event);
    // The look hears of a parent change after the base has handled it.
    if (event->type() == QEvent::ParentChange)
        LookParentChanged();
    return result;
}

} // namespace qel::controls
