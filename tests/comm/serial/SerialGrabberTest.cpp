// The hand-over queue itself: its bounds, its clean-up, and participants that are gone.
#include "comm/serial/TSerialGrabber.h"

#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <memory>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using qel::comm::TSerialGrabber;

std::string BlockName(const char *what)
{
    // A leading slash and the pid give each test run its own shared-memory name.
    return "/qel-grabber-test-" + std::string(what) + "-" + std::to_string(::getpid());
}

bool BlockExists(const std::string &name)
{
    struct stat info{};
    // On Linux, POSIX shared-memory objects appear as files under /dev/shm.
    return ::stat(("/dev/shm" + name).c_str(), &info) == 0;
}

TEST(SerialGrabber, ALeavingParticipantIsGoneAndTheLastOneRemovesTheBlock)
{
    const std::string name = BlockName("leave");
    // nullptr means no notice handler.
    auto first = std::make_unique<TSerialGrabber>(nullptr);
    auto second = std::make_unique<TSerialGrabber>(nullptr);
    // Attach returns 0 on success.
    ASSERT_EQ(first->Attach(name), 0);
    ASSERT_EQ(second->Attach(name), 0);
    first->JoinAtEnd();
    second->JoinAtEnd();
    // JoinAtEnd adds each participant at the back, in call order.
    EXPECT_EQ(second->Queue(), (std::vector<uint32_t>{first->Id(), second->Id()}));
    // Freed without leaving first: it leaves on the way out.
    first.reset();
    EXPECT_EQ(second->Queue(), std::vector<uint32_t>{second->Id()});
    EXPECT_TRUE(BlockExists(name));
    second.reset();
    // The block is removed only when the last attached participant goes.
    EXPECT_FALSE(BlockExists(name));
}

TEST(SerialGrabber, AFullQueueTakesNoMoreWaitersAndAHardOneDropsTheLast)
{
    const std::string name = BlockName("full");
    std::vector<std::unique_ptr<TSerialGrabber>> all;
    // One participant more than the queue can hold.
    for (size_t i = 0; i < TSerialGrabber::kMaxEntries + 1; ++i) {
        all.push_back(std::make_unique<TSerialGrabber>(nullptr));
        ASSERT_EQ(all.back()->Attach(name), 0);
        all.back()->JoinAtEnd();
    }
    std::vector<uint32_t> queue = all.front()->Queue();
    // The extra participant was not queued, so the queue ends with the kMaxEntries-th one.
    ASSERT_EQ(queue.size(), TSerialGrabber::kMaxEntries);
    EXPECT_EQ(queue.back(), all[TSerialGrabber::kMaxEntries - 1]->Id());
    TSerialGrabber &late = *all.back();
    // MoveToFront returns the id that was at the front before the move.
    EXPECT_EQ(late.MoveToFront(), all.front()->Id());
    queue = late.Queue();
    ASSERT_EQ(queue.size(), TSerialGrabber::kMaxEntries);
    EXPECT_EQ(queue.front(), late.Id());
    // The front, and the former front in second place, show how the queue was reordered.
    EXPECT_EQ(queue[1], all.front()->Id());
    // The last one waiting made room.
    EXPECT_EQ(queue.back(), all[TSerialGrabber::kMaxEntries - 2]->Id());
}

TEST(SerialGrabber, AParticipantWithoutItsNoticeSocketIsDroppedWhenTold)
{
    const std::string name = BlockName("gone");
    TSerialGrabber me(nullptr);
    ASSERT_EQ(me.Attach(name), 0);
    me.JoinAtEnd();
    // A participant of a live program (our parent) whose socket does not exist.
    const uint32_t ghost = static_cast<uint32_t>(::getppid()) | (1023u << 22);
    {
        // The test opens the same block directly to add an entry behind the grabber's back.
        const int fd = ::shm_open(name.c_str(), O_RDWR, 0);
        ASSERT_GE(fd, 0);
        auto *block = static_cast<int32_t *>(
            ::mmap(nullptr, TSerialGrabber::kBlockSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
        ASSERT_NE(block, MAP_FAILED);
        // block[0] holds the entry count and the entries start at block[1], so the new entry goes
        // at index 1 + count.
        block[1 + block[0]] = static_cast<int32_t>(ghost);
        ++block[0];
        ::munmap(block, TSerialGrabber::kBlockSize);
        ::close(fd);
    }
    EXPECT_EQ(me.Queue(), (std::vector<uint32_t>{me.Id(), ghost}));
    // Notify fails for an entry whose socket does not exist, and drops that entry from the queue.
    EXPECT_FALSE(me.Notify(ghost));
    EXPECT_EQ(me.Queue(), std::vector<uint32_t>{me.Id()});
}

TEST(SerialGrabber, ANoticeInsideTheProgramArrivesAtOnce)
{
    const std::string name = BlockName("local");
    int notices = 0;
    TSerialGrabber told([&] { ++notices; });
    TSerialGrabber teller(nullptr);
    ASSERT_EQ(told.Attach(name), 0);
    ASSERT_EQ(teller.Attach(name), 0);
    // Within one program the handler runs inside Notify, so the count is already 1.
    EXPECT_TRUE(teller.Notify(told.Id()));
    EXPECT_EQ(notices, 1);
    // Notifying yourself or id 0 fails.
    EXPECT_FALSE(teller.Notify(teller.Id()));
    EXPECT_FALSE(teller.Notify(0));
}

} // namespace
