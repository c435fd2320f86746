/*
 * Implements the hand-over queue: each participant maps a 128-byte shared-memory block, and a
 * flock-based Lock also notices when the block under the name was removed and created again. Every
 * queue operation goes through Change, which prunes dead entries, edits a copy as a vector and
 * writes it back under the lock. Attach must come first; before it, and after Detach, the block
 * pointer is null and each operation does nothing or returns empty. Notify reaches a participant
 * of this process by a direct call and any other through a datagram on its abstract socket.
 */
#include "comm/serial/TSerialGrabber.h"

#include <QSocketNotifier>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <unordered_map>

namespace qel::comm {

struct TSerialGrabber::Block
{
    int32_t count;
    uint32_t ids[kMaxEntries];
};

namespace {

// The participants of this program, for notices that stay inside it.
std::mutex g_localMutex;
// Participants of this process, keyed by id; Alive and Notify look here because the process check
// cannot tell them apart.
std::unordered_map<uint32_t, TSerialGrabber *> g_local;
std::atomic<uint32_t> g_nextLocal{0};

sockaddr_un NoticeAddress(uint32_t id, socklen_t &length)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Abstract: the name starts with a zero byte and vanishes with the socket.
    const int n = std::snprintf(address.sun_path + 1, sizeof address.sun_path - 1, "qel-serial-grab-%08x", id);
    // The length counts the leading zero byte and the 24 characters written, with no terminating
    // zero; an abstract name is exactly as long as the address length says.
    length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + static_cast<size_t>(n));
    return address;
}

bool ProcessAlive(uint32_t pid)
{
    if (pid == 0)
        return false;
    if (pid == static_cast<uint32_t>(::getpid()))
        return true;
    // Signal 0 only tests whether the process exists; EPERM means it exists but belongs to another
    // user.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

bool LocalAlive(uint32_t id)
{
    std::lock_guard lock(g_localMutex);
    return g_local.count(id) != 0;
}

bool Alive(uint32_t id)
{
    const uint32_t pid = TSerialGrabber::ProcessOf(id);
    // For this process the process check would always succeed, so liveness here is membership in
    // the local registry, which Detach leaves first.
    if (pid == static_cast<uint32_t>(::getpid()))
        return LocalAlive(id);
    return ProcessAlive(pid);
}

std::string ShmPath(const std::string &name)
{
    return "/dev/shm" + name;
}

} // namespace

// flock on the block around a change. The block may have been removed by its last participant
// between opening and locking; then it is opened again under its name.
class TSerialGrabber::Lock
{
public:
    explicit Lock(TSerialGrabber &grabber) : m_grabber(grabber)
    {
        // Locks, then checks that the open descriptor is still the file under the name. If the
        // last participant unlinked it meanwhile, it unlocks, reopens (creating the block again)
        // and retries, at most 10 times. A failed Reopen leaves m_block null for the caller to
        // check.
        for (int attempt = 0; attempt < 10 && grabber.m_fd >= 0; ++attempt) {
            while (::flock(grabber.m_fd, LOCK_EX) != 0 && errno == EINTR) {
            }
            struct stat mine{}, named{};
            if (::fstat(grabber.m_fd, &mine) == 0 && ::stat(ShmPath(grabber.m_name).c_str(), &named) == 0 &&
                mine.st_ino == named.st_ino && mine.st_dev == named.st_dev)
                return;
            ::flock(grabber.m_fd, LOCK_UN);
            if (!grabber.Reopen())
                return;
        }
    }
    ~Lock()
    {
        if (m_grabber.m_fd >= 0)
            ::flock(m_grabber.m_fd, LOCK_UN);
    }
    Lock(const Lock &) = delete;
    Lock &operator=(const Lock &) = delete;

private:
    TSerialGrabber &m_grabber;
};

TSerialGrabber::TSerialGrabber(std::function<void()> onNotice) : m_onNotice(std::move(onNotice))
{
    // local runs from 1 to 1023 and sits above bit 22, so the ids of one process differ and none
    // is 0. For example, pid 4660 with local 3 gives 4660 | 3<<22 = 12587572, and ProcessOf
    // returns 4660.
    const uint32_t local = (g_nextLocal.fetch_add(1) % 1023u) + 1u;
    m_id = static_cast<uint32_t>(::getpid()) | (local << 22);
}

TSerialGrabber::~TSerialGrabber()
{
    Detach();
}

bool TSerialGrabber::Reopen()
{
    static_assert(sizeof(Block) == kBlockSize);
    if (m_block)
        ::munmap(m_block, kBlockSize);
    if (m_fd >= 0)
        ::close(m_fd);
    m_block = nullptr;
    m_fd = ::shm_open(m_name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (m_fd < 0)
        return false;
    // Programs of other users take part too.
    (void)::fchmod(m_fd, 0666);
    struct stat info{};
    // A new block is extended to 128 zero bytes, so it starts with count 0; an existing block
    // keeps its size and contents.
    if (::fstat(m_fd, &info) != 0 ||
        (info.st_size < static_cast<off_t>(kBlockSize) && ::ftruncate(m_fd, kBlockSize) != 0)) {
        ::close(m_fd);
        m_fd = -1;
        return false;
    }
    void *mapped = ::mmap(nullptr, kBlockSize, PROT_READ | PROT_WRITE, MAP_SHARED, m_fd, 0);
    if (mapped == MAP_FAILED) {
        ::close(m_fd);
        m_fd = -1;
        return false;
    }
    m_block = static_cast<Block *>(mapped);
    return true;
}

int TSerialGrabber::Attach(const std::string &blockName)
{
    if (IsAttached() && blockName == m_name)
        return 0;
    Detach();
    m_name = blockName;
    if (!Reopen()) {
        const int error = errno ? errno : EIO;
        m_name.clear();
        return error;
    }
    m_socket = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    socklen_t length = 0;
    const sockaddr_un address = NoticeAddress(m_id, length);
    // bind fails, for example, when the abstract name of this id is already bound; the error is
    // taken before Detach can change errno.
    if (m_socket < 0 || ::bind(m_socket, reinterpret_cast<const sockaddr *>(&address), length) != 0) {
        const int error = errno;
        Detach();
        return error;
    }
    m_notifier = std::make_unique<QSocketNotifier>(m_socket, QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] { NoticeArrived(); });
    std::lock_guard lock(g_localMutex);
    g_local[m_id] = this;
    return 0;
}

void TSerialGrabber::Detach()
{
    {
        std::lock_guard lock(g_localMutex);
        // Taken out of the registry first, so Alive and Notify already treat this participant as
        // gone.
        g_local.erase(m_id);
    }
    if (m_block) {
        (void)Leave();
        // If the name was removed meanwhile, Lock reopens it, creating the block again; it then
        // finds count 0 and removes it again.
        Lock lock(*this);
        // The last one out removes the block, under the lock, so that no one joins a removed one.
        if (m_block && m_block->count <= 0)
            ::shm_unlink(m_name.c_str());
    }
    m_notifier.reset();
    if (m_socket >= 0)
        ::close(m_socket);
    m_socket = -1;
    if (m_block)
        ::munmap(m_block, kBlockSize);
    m_block = nullptr;
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_name.clear();
}

void TSerialGrabber::PruneDead(Block &block)
{
    // The count is clamped to 0..31 (kMaxEntries), so a damaged count never reads past the ids;
    // kept entries move down in their order.
    int32_t count = std::clamp<int32_t>(block.count, 0, static_cast<int32_t>(kMaxEntries));
    int32_t kept = 0;
    for (int32_t i = 0; i < count; ++i)
        if (Alive(block.ids[i]))
            block.ids[kept++] = block.ids[i];
    block.count = kept;
}

std::vector<uint32_t> TSerialGrabber::Queue()
{
    if (!m_block)
        return {};
    Lock lock(*this);
    if (!m_block)
        return {};
    PruneDead(*m_block);
    return {m_block->ids, m_block->ids + m_block->count};
}

bool TSerialGrabber::IsOwner()
{
    const std::vector<uint32_t> queue = Queue();
    return !queue.empty() && queue.front() == m_id;
}

void TSerialGrabber::JoinAtEnd()
{
    Change([&](std::vector<uint32_t> &queue) {
        // Joining twice does nothing, and when 31 entries are already present the participant is
        // not added.
        if (std::find(queue.begin(), queue.end(), m_id) == queue.end() && queue.size() < kMaxEntries)
            queue.push_back(m_id);
    });
}

uint32_t TSerialGrabber::MoveToFront()
{
    uint32_t former = 0;
    Change([&](std::vector<uint32_t> &queue) {
        std::erase(queue, m_id);
        // This is the front once this participant is taken out, so when it already owned the port,
        // former is the first waiting participant.
        former = queue.empty() ? 0 : queue.front();
        // A full queue loses its last waiting participant (Change keeps the block's bound).
        queue.insert(queue.begin(), m_id);
    });
    return former;
}

void TSerialGrabber::GiveBack(uint32_t formerOwner)
{
    Change([&](std::vector<uint32_t> &queue) {
        if (std::find(queue.begin(), queue.end(), formerOwner) == queue.end())
            return;
        std::erase(queue, formerOwner);
        queue.insert(queue.begin(), formerOwner);
    });
}

uint32_t TSerialGrabber::Leave()
{
    uint32_t next = 0;
    Change([&](std::vector<uint32_t> &queue) {
        const auto mine = std::find(queue.begin(), queue.end(), m_id);
        if (mine == queue.end())
            return;
        const bool wasOwner = mine == queue.begin();
        queue.erase(mine);
        // next is set only when the owner leaves while someone waits; a waiting participant that
        // leaves returns 0.
        if (wasOwner && !queue.empty())
            next = queue.front();
    });
    return next;
}

void TSerialGrabber::Change(const std::function<void(std::vector<uint32_t> &)> &change)
{
    if (!m_block)
        return;
    Lock lock(*this);
    if (!m_block)
        return;
    PruneDead(*m_block);
    // The queue is edited as a vector and written back; entries past the new count stay in memory,
    // but count bounds every reader.
    std::vector<uint32_t> queue(m_block->ids, m_block->ids + m_block->count);
    change(queue);
    if (queue.size() > kMaxEntries)
        queue.resize(kMaxEntries);
    std::copy(queue.begin(), queue.end(), m_block->ids);
    m_block->count = static_cast<int32_t>(queue.size());
}

void TSerialGrabber::Drop(uint32_t id)
{
    Change([&](std::vector<uint32_t> &queue) { std::erase(queue, id); });
}

bool TSerialGrabber::Notify(uint32_t id)
{
    if (!id || id == m_id)
        return false;
    if (ProcessOf(id) == static_cast<uint32_t>(::getpid())) {
        TSerialGrabber *target = nullptr;
        {
            std::lock_guard lock(g_localMutex);
            auto found = g_local.find(id);
            if (found != g_local.end())
                target = found->second;
        }
        if (!target) {
            // Same process but not registered means it has detached, so its stale entry is
            // removed.
            Drop(id);
            return false;
        }
        target->NoticeArrived();
        return true;
    }
    socklen_t length = 0;
    const sockaddr_un address = NoticeAddress(id, length);
    const int fd = m_socket >= 0 ? m_socket : ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const char notice = 'N';
    const ssize_t sent =
        ::sendto(fd, &notice, 1, MSG_DONTWAIT, reinterpret_cast<const sockaddr *>(&address), length);
    const int error = errno;
    if (fd != m_socket)
        ::close(fd);
    // A full socket already holds a notice, and one is as good as many.
    if (sent < 0 && error != EAGAIN && error != EWOULDBLOCK) {
        // Any other failure, such as no socket bound to that name, counts as a participant that is
        // gone.
        Drop(id);
        return false;
    }
    return true;
}

void TSerialGrabber::NoticeArrived()
{
    char buffer[16];
    // Drains every queued datagram, so one callback stands for all notices received so far and the
    // notifier does not fire again for them.
    if (m_socket >= 0)
        while (::recv(m_socket, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
        }
    if (m_onNotice)
        m_onNotice();
}

} // namespace qel::comm
