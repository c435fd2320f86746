// A queue of notices from worker threads to the main thread.
//
// Any thread pushes; the main thread takes the notices in the order they came and hands each to a
// handler. The queue is guarded by a mutex, and an eventfd watched by the main thread's event loop
// says that there is something to take: the pushing threads touch no Qt object, so every hand-over
// is visible to thread checkers.
//
// One round of taking ends after kBudgetMs when notices keep coming (a flood), so that timers and
// windows get their turn; the rest is taken at the next round. A handler may destroy the queue: the
// round ends there, and what was still queued is dropped.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

class QSocketNotifier;

namespace qel::comm {

// An eventfd watched by the event loop of the thread that made it: Signal from any thread makes
// wake run there.
class TWakeSignal
{
public:
    // owner names the user in the error raised when the system has no eventfd to give.
    TWakeSignal(const char *owner, std::function<void()> wake);
    ~TWakeSignal();
    TWakeSignal(const TWakeSignal &) = delete;
    TWakeSignal &operator=(const TWakeSignal &) = delete;

    // Any thread.
    void Signal();
    // The watching thread, before it looks at what it was woken for.
    void Clear();

private:
    int m_fd = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

template <class T>
class TNoticeQueue
{
public:
    static constexpr int kBudgetMs = 20;

    // handle runs on the main thread for each notice, in order. The queue is made on the main
    // thread; owner names its user in the error raised when it cannot be made.
    TNoticeQueue(const char *owner, std::function<void(T &)> handle)
        : m_handle(std::move(handle)), m_wake(owner, [this] { Take(); })
    {
    }
    TNoticeQueue(const TNoticeQueue &) = delete;
    TNoticeQueue &operator=(const TNoticeQueue &) = delete;

    // Any thread.
    void Push(T notice)
    {
        bool signal = false;
        {
            std::lock_guard lock(m_mutex);
            m_notices.push_back(std::move(notice));
            signal = !m_signalled;
            m_signalled = true;
        }
        if (signal)
            m_wake.Signal();
    }

private:
    void Take()
    {
        m_wake.Clear();
        const std::weak_ptr<char> alive = m_alive;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBudgetMs);
        for (;;) {
            T notice;
            {
                std::lock_guard lock(m_mutex);
                if (m_notices.empty()) {
                    m_signalled = false;
                    return;
                }
                notice = std::move(m_notices.front());
                m_notices.pop_front();
            }
            m_handle(notice);
            if (alive.expired())
                return;
            if (std::chrono::steady_clock::now() > deadline) {
                std::lock_guard lock(m_mutex);
                if (m_notices.empty())
                    m_signalled = false;
                else
                    m_wake.Signal();
                return;
            }
        }
    }

    std::function<void(T &)> m_handle;
    std::mutex m_mutex;
    std::deque<T> m_notices;
    bool m_signalled = false;
    // Lets a round of taking see that a handler destroyed the queue.
    std::shared_ptr<char> m_alive = std::make_shared<char>();
    TWakeSignal m_wake; // the last member: it stops watching before the rest goes
};

} // namespace qel::comm
