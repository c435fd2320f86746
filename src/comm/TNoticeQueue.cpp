/*
 * Implements TWakeSignal on a nonblocking eventfd, whose readability a QSocketNotifier reports by
 * calling wake.
 */
#include "comm/TNoticeQueue.h"

#include <QSocketNotifier>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <sys/eventfd.h>
#include <unistd.h>

namespace qel::comm {

TWakeSignal::TWakeSignal(const char *owner, std::function<void()> wake)
{
    m_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_fd < 0)
        throw std::runtime_error(std::string(owner) + ": no eventfd for its message queue");
    m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, std::move(wake));
}

TWakeSignal::~TWakeSignal()
{
    // The notifier goes first, so it never watches a descriptor that is already closed.
    m_notifier.reset();
    ::close(m_fd);
}

void TWakeSignal::Signal()
{
    const uint64_t one = 1;
    // Adds one to the eventfd counter, which makes the descriptor readable; the result is not
    // checked.
    [[maybe_unused]] const ssize_t n = ::write(m_fd, &one, sizeof one);
}

void TWakeSignal::Clear()
{
    uint64_t count = 0;
    // Reading returns the counter and resets it to zero, so the notifier stays quiet until the
    // next Signal; on an empty counter the nonblocking read just fails.
    [[maybe_unused]] const ssize_t n = ::read(m_fd, &count, sizeof count);
}

} // namespace qel::comm
