// A timer component: a main-thread QTimer with the component model's owner and name.
//
//     auto *timer = new TTimer(window, "Timer1");
//     timer->SetInterval(20);
//     timer->OnTimer = [](util::TComponent *Sender) { ... };
//
// The timer runs while Enabled is true and Interval is above 0. An exception that leaves OnTimer
// is reported like any exception that reaches the application's event loop (a critical log
// message with its text); the timer keeps running. Timer() runs one tick by hand, exactly as the
// QTimer would, so tests can drive it without waiting.
#pragma once

#include "util/Component.h"

#include <functional>
#include <memory>
#include <string>

class QTimer;

namespace qel::comm {

using TNotifyEvent = std::function<void(util::TComponent *Sender)>;

class TTimer : public util::TComponent
{
public:
    explicit TTimer(util::TComponent *owner = nullptr, std::string name = {});
    ~TTimer() override;

    // Milliseconds between ticks; 1000 after construction.
    [[nodiscard]] int Interval() const { return m_interval; }
    void SetInterval(int ms);
    // True after construction.
    [[nodiscard]] bool Enabled() const { return m_enabled; }
    void SetEnabled(bool enabled);
    // The underlying QTimer is running.
    [[nodiscard]] bool IsActive() const;

    TNotifyEvent OnTimer;

    // One tick: raises OnTimer and reports what escapes it.
    void Timer();

    [[nodiscard]] QObject *Object() const override;

private:
    void updateTimer();

    std::unique_ptr<QTimer> m_timer;
    int m_interval = 1000;
    bool m_enabled = true;
};

} // namespace qel::comm
