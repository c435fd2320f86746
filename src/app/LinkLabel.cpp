/*
 * A QLabel that looks and acts as a link: hand cursor, an underline on hover (or always), and
 * OnClick run on a left click. The web address is only stored here; the label itself never opens
 * it.
 */
#include "app/LinkLabel.h"

#include <QMouseEvent>
#include <QUrl>

namespace qel::app {

TLinkLabel::TLinkLabel(const QString &text, QWidget *parent, bool underlineAlways)
    : QLabel(text, parent), m_underlineAlways(underlineAlways)
{
    setCursor(Qt::PointingHandCursor);
    setUnderline(underlineAlways);
}

QUrl TLinkLabel::Url() const
{
    return QUrl(m_url);
}

void TLinkLabel::SetUrl(const QUrl &url)
{
    m_url = url.toString();
}

void TLinkLabel::setUnderline(bool on)
{
    QFont f = font();
    // Returns early when nothing changes, so setFont is not called on every hover.
    if (f.underline() == on)
        return;
    f.setUnderline(on);
    setFont(f);
}

void TLinkLabel::enterEvent(QEnterEvent *event)
{
    setUnderline(true);
    QLabel::enterEvent(event);
}

void TLinkLabel::leaveEvent(QEvent *event)
{
    // Leaving restores the constructor's choice instead of always removing the underline.
    setUnderline(m_underlineAlways);
    QLabel::leaveEvent(event);
}

void TLinkLabel::mouseReleaseEvent(QMouseEvent *event)
{
    QLabel::mouseReleaseEvent(event);
    // A release outside the label, as after dragging off it, runs nothing; neither does an unset
    // OnClick.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && OnClick)
        OnClick();
}

} // namespace qel::app
