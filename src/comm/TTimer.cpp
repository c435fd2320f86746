/*
 * Wraps a QTimer whose timeouts call Timer, which raises OnTimer and logs any exception. The timer
 * runs only while it is enabled and the interval is above zero; updateTimer applies that rule
 * after each change.
 */
#include "comm/TTimer.h"

#include <QTimer>
#include <QtGlobal>
#include <exception>

namespace qel::comm {

TTimer::TTimer(util::TComponent *owner, std::string name)
    : util::TComponent(owner, std::move(name)), m_timer(std::make_unique<QTimer>())
{
    m_timer->setTimerType(Qt::PreciseTimer);
    // With the QTimer as the context object, the connection ends when the timer is destroyed.
    QObject::connect(m_timer.get(), &QTimer::timeout, m_timer.get(), [this] { Timer(); });
    // With the defaults (enabled, 1000 ms), a new timer is already running.
    updateTimer();
}

TTimer::~TTimer() = default;

void TTimer::SetInterval(int ms)
{
    // start() restarts the countdown, so an unchanged value leaves a running period alone.
    if (ms == m_interval)
        return;
    m_interval = ms;
    updateTimer();
}

void TTimer::SetEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    updateTimer();
}

bool TTimer::IsActive() const
{
    return m_timer->isActive();
}

QObject *TTimer::Object() const
{
    return m_timer.get();
}

void TTimer::updateTimer()
{
    // An interval of 0 or less stops the timer, even when it is enabled.
    if (m_enabled && m_interval > 0)
        m_timer->start(m_interval);
    else
        m_timer->stop();
}

void TTimer::Timer()
{
    if (!OnTimer)
        return;
    // Nothing may leave a slot into Qt's event loop: report it as the application would and
    // let the timer run on.
    try {
        OnTimer(this);
    } catch (const std::exception &e) {
        qCritical("Exception in timer event of %s: %s", Name().c_str(), e.what());
    } catch (...) {
        qCritical("Unknown exception in timer event of %s", Name().c_str());
    }
}

} // namespace qel::comm
