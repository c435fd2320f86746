/*
 * Carries notices from any thread to the main thread. Push appends under the mutex and writes the
 * eventfd only when no wake-up is already pending, so a burst of pushes costs one write. The
 * socket notifier then calls Take on the main thread, which hands the notices to the handler one
 * at a time in the order they came. It stops after kBudgetMs and signals itself again if notices
 * remain, so other main-thread work gets a turn.
 */
#include "comm/serial/TSerialNoticeQueue.h"

#include <QSocketNotifier>

#include <chrono>
#include <stdexcept>
#include <sys/eventfd.h>
#include <unistd.h>

namespace qel::comm {

TSerialNoticeQueue::TSerialNoticeQueue(std::function<void(TSerialNotice &)> handle) : m_handle(std::move(handle))
{
    // Non-blocking, so Take's read of the counter returns at once even when it runs without a
    // pending signal.
    m_wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wake < 0)
        throw std::runtime_error("serial transport: no eventfd for its message queue");
    m_notifier = std::make_unique<QSocketNotifier>(m_wake, QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] { Take(); });
}

TSerialNoticeQueue::~TSerialNoticeQueue()
{
    // The notifier goes before the descriptor is closed, so it never watches a closed or reused
    // descriptor.
    m_notifier.reset();
    ::close(m_wake);
}

void TSerialNoticeQueue::Signal()
{
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(m_wake, &one, sizeof one);
}

void TSerialNoticeQueue::Push(TSerialNotice notice)
{
    bool signal = false;
    {
        std::lock_guard lock(m_mutex);
        m_notices.push_back(std::move(notice));
        // Only the push that finds no wake-up pending writes the eventfd; later pushes ride on
        // that wake-up until Take clears the flag.
        signal = !m_signalled;
        m_signalled = true;
    }
    if (signal)
        Signal();
}

void TSerialNoticeQueue::Take()
{
    uint64_t count = 0;
    [[maybe_unused]] const ssize_t n = ::read(m_wake, &count, sizeof count);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBudgetMs);
    for (;;) {
        TSerialNotice notice;
        {
            std::lock_guard lock(m_mutex);
            if (m_notices.empty()) {
                // The flag is cleared under the same lock as the empty check, so a Push that comes
                // right after sees it false and signals again.
                m_signalled = false;
                return;
            }
            notice = std::move(m_notices.front());
            m_notices.pop_front();
        }
        // The handler runs without the lock, so it may Push (a state report, say) without
        // deadlocking.
        m_handle(notice);
        if (std::chrono::steady_clock::now() > deadline) {
            std::lock_guard lock(m_mutex);
            if (m_notices.empty())
                m_signalled = false;
            else
                Signal();
            return;
        }
    }
}

} // namespace qel::comm
