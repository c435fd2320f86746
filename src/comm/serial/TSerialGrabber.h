// One program's place in the hand-over queue of a serial port.
//
// Programs that share a port meet in a 128-byte block of POSIX shared memory named after the port
// (GrabBlockName): a count n and n participant identifiers; the first is the owner of the port,
// the others wait. An identifier is the process id in its low 22 bits and a number of the
// participant within its program above them. Each participant listens on an abstract Unix
// datagram socket named after its identifier for the one notice of the protocol, "release or take
// over": the receiver looks at the queue and closes the port when it is no longer the owner, or
// opens it when it has become the owner.
//
// The block is locked with flock around every change. Participants whose process has ended (or
// whose socket is gone) are dropped whenever the queue is read, so a program that was killed
// never blocks the queue. A notice to a participant of the same program is handled at once,
// as a message sent to a window of the same thread would be.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QSocketNotifier;

namespace qel::comm {

class TSerialGrabber
{
public:
    static constexpr size_t kBlockSize = 128;
    static constexpr size_t kMaxEntries = (kBlockSize - 4) / 4;

    // onNotice runs on the main thread when the notice arrives.
    explicit TSerialGrabber(std::function<void()> onNotice);
    ~TSerialGrabber();
    TSerialGrabber(const TSerialGrabber &) = delete;
    TSerialGrabber &operator=(const TSerialGrabber &) = delete;

    // Opens (creating it) the block of that name and this participant's notice socket; 0 or the
    // errno. Attaching to another block detaches first.
    [[nodiscard]] int Attach(const std::string &blockName);
    // Leaves the queue and releases the block and the socket.
    void Detach();
    [[nodiscard]] bool IsAttached() const { return m_block != nullptr; }
    [[nodiscard]] const std::string &BlockName() const { return m_name; }
    [[nodiscard]] uint32_t Id() const { return m_id; }

    // The live participants, owner first.
    [[nodiscard]] std::vector<uint32_t> Queue();
    [[nodiscard]] bool IsOwner();
    // Appends this participant when it is not in the queue.
    void JoinAtEnd();
    // Moves this participant to the front; the former owner, 0 when there was none other.
    uint32_t MoveToFront();
    // Puts the former owner back in front of this participant.
    void GiveBack(uint32_t formerOwner);
    // Leaves the queue; the participant that owns the port now, when this one owned it and
    // others wait, else 0.
    uint32_t Leave();
    // Sends the notice; false when the participant is gone (it is dropped from the queue).
    bool Notify(uint32_t id);

    [[nodiscard]] static uint32_t ProcessOf(uint32_t id) { return id & 0x3FFFFFu; }

private:
    struct Block;
    class Lock;
    void Drop(uint32_t id);
    // Runs a change of the queue (dead participants already dropped) under the lock.
    void Change(const std::function<void(std::vector<uint32_t> &)> &change);
    [[nodiscard]] bool Reopen();
    void NoticeArrived();
    static void PruneDead(Block &block);

    std::function<void()> m_onNotice;
    std::string m_name;
    int m_fd = -1;
    Block *m_block = nullptr;
    int m_socket = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
    uint32_t m_id = 0;
};

} // namespace qel::comm
