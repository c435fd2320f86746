/*
 * Keeps a placement for each control, holding its anchors and its distances to all four edges at
 * the window size current when it was placed. Relayout reapplies the placements whenever the size
 * differs from the last laid-out size. A control anchored to both opposite edges stretches, and
 * one anchored only right or bottom moves. Window events go to the owner's callbacks, and each
 * control's destroyed signal removes its entry.
 */
#include "terminal/TTerminalForm.h"

#include <QCloseEvent>
#include <QEvent>

namespace qel::terminal {

TTerminalForm::TTerminalForm(util::TComponent *owner, std::string name, QWidget *parent)
    : QWidget(parent, Qt::Window), util::TComponent(owner, std::move(name))
{
    setObjectName(QString::fromStdString(Name()));
}

TTerminalForm::~TTerminalForm()
{
    // The callback is moved out first, so it runs once and is already empty if it reaches back
    // into this object.
    if (auto notify = std::move(OnFormDestroyed))
        notify();
    // The controls die after us (in ~QWidget); they must not reach back into this object.
    for (auto it = m_placements.constBegin(); it != m_placements.constEnd(); ++it)
        QObject::disconnect(it.key(), &QObject::destroyed, this, nullptr);
    m_placements.clear();
}

void TTerminalForm::Relayout()
{
    // A hidden window gets its resize event only when shown; its size is already the new one.
    if (size() == m_laidOutSize)
        return;
    m_laidOutSize = size();
    for (auto it = m_placements.constBegin(); it != m_placements.constEnd(); ++it)
        applyAnchors(it.key(), it.value());
}

void TTerminalForm::PlaceControl(QWidget *control, const QRect &rect, int anchors)
{
    // Laying out first means the distances below are measured at the size the other controls
    // already match.
    Relayout();
    TPlacement p{anchors,
                 rect.x(),
                 rect.y(),
                 width() - (rect.x() + rect.width()),
                 height() - (rect.y() + rect.height()),
                 rect.width(),
                 rect.height()};
    const bool known = m_placements.contains(control);
    m_placements.insert(control, p);
    control->setGeometry(rect);
    // The connection is made once per control; placing it again only replaces its entry.
    if (!known)
        QObject::connect(control, &QObject::destroyed, this,
                         [this, control] { m_placements.remove(control); });
}

void TTerminalForm::MoveControl(QWidget *control, const QRect &rect)
{
    PlaceControl(control, rect, Anchors(control));
}

int TTerminalForm::Anchors(QWidget *control) const
{
    auto it = m_placements.constFind(control);
    // An unplaced control reports left and top, the anchors that keep a fixed position.
    return it == m_placements.constEnd() ? (akLeft | akTop) : it->anchors;
}

void TTerminalForm::applyAnchors(QWidget *control, const TPlacement &p)
{
    int x = p.left, w = p.width, y = p.top, h = p.height;
    // With left 10 and right 290, a window widened to 600 gives a width of 300.
    if ((p.anchors & akLeft) && (p.anchors & akRight))
        w = width() - p.left - p.right;
    else if (p.anchors & akRight)
        x = width() - p.right - p.width;
    if ((p.anchors & akTop) && (p.anchors & akBottom))
        h = height() - p.top - p.bottom;
    else if (p.anchors & akBottom)
        y = height() - p.bottom - p.height;
    // When the window is smaller than the distances, negative sizes are clamped to zero.
    control->setGeometry(x, y, std::max(0, w), std::max(0, h));
}

void TTerminalForm::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    Relayout();
    if (OnBoundsChanged)
        OnBoundsChanged();
}

void TTerminalForm::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    if (OnBoundsChanged)
        OnBoundsChanged();
}

void TTerminalForm::closeEvent(QCloseEvent *event)
{
    if (OnCloseRequest)
        OnCloseRequest(event);
    else
        QWidget::closeEvent(event);
}

void TTerminalForm::showEvent(QShowEvent *event)
{
    // Controls are fitted before the base handler shows the window, so the first paint uses their
    // fitted sizes.
    if (OnFitControls)
        OnFitControls();
    QWidget::showEvent(event);
}

bool TTerminalForm::event(QEvent *event)
{
    if (event->type() == QEvent::LayoutRequest && OnFitControls)
        OnFitControls();
    if (event->type() == QEvent::WindowActivate && OnActivated)
        OnActivated();
    else if (event->type() == QEvent::WindowDeactivate && OnDeactivated)
        OnDeactivated();
    return QWidget::event(event);
}

} // namespace qel::terminal
