// The serial transport's message queue to the main thread.
//
// The read and write threads (and the main thread itself, for state reports) push notices; the
// main thread takes them in the order they came (TNoticeQueue: a mutex-guarded queue and an
// eventfd; no Qt object is touched by the I/O threads).
#pragma once

#include "comm/TNoticeQueue.h"

#include <cstdint>
#include <functional>
#include <string>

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

// handle runs on the main thread for each notice, in order; the queue is made on the main thread.
class TSerialNoticeQueue final : public TNoticeQueue<TSerialNotice>
{
public:
    explicit TSerialNoticeQueue(std::function<void(TSerialNotice &)> handle)
        : TNoticeQueue("serial transport", std::move(handle))
    {
    }
};

} // namespace qel::comm
