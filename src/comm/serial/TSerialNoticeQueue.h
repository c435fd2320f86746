// The serial transport's message queue to the main thread.
//
// The read and write threads (and the main thread itself, for state reports) push notices; the
// main thread takes them in the order they came. The queue is guarded by a mutex, and an eventfd
// watched by the main thread's event loop says that there is something to take: no Qt object is
// touched by the I/O threads, so every hand-over is visible to thread checkers.
//
// One round of taking ends after kBudgetMs when notices keep coming (a flood), so that timers and
// windows get their turn; the rest is taken at the next round.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

class QSocketNotifier;

namespace qel::comm {

struct TSerialNotice
{
    enum Kind : uint8_t { State, Block, Hangup, LineEvent, ModemPoll, Log };
    Kind kind = State;
    uint64_t session = 0;
    std::string text; // received bytes, or a diagnostic text
    uint32_t events = 0;
    uint32_t modemStatus = 0;
    uint32_t errors = 0;
    int code = 0;      // errno of a hang-up or a diagnostic
    uint8_t state = 0; // TCommState of a state report
};

class TSerialNoticeQueue
{
public:
    static constexpr int kBudgetMs = 20;

    // handle runs on the main thread for each notice, in order. The queue is made on the main
    // thread.
    explicit TSerialNoticeQueue(std::function<void(TSerialNotice &)> handle);
    ~TSerialNoticeQueue();
    TSerialNoticeQueue(const TSerialNoticeQueue &) = delete;
    TSerialNoticeQueue &operator=(const TSerialNoticeQueue &) = delete;

    // Any thread.
    void Push(TSerialNotice notice);

private:
    void Take();
    void Signal();

    std::function<void(TSerialNotice &)> m_handle;
    std::mutex m_mutex;
    std::deque<TSerialNotice> m_notices;
    bool m_signalled = false;
    int m_wake = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace qel::comm
