#include "comm/tcp/VQelTcpClient.h"

#include "comm/tcp/VQelTcp.h"
#include "util/SystemHelpers.h"

#include <algorithm>

namespace qel::comm {

namespace {

std::atomic<int> g_liveClients{0};

// Checks the count when the program ends. The debug category is touched first, so that it is
// made before this object and therefore still exists when this one is destroyed.
struct TLiveClientWatch
{
    TLiveClientWatch() { (void)lcQelDebug(); }
    ~TLiveClientWatch() { VQelTcpClient::NoticeLiveClients(); }
};
const TLiveClientWatch g_watch;

} // namespace

void TTcpPendingOutput::Consume(size_t count)
{
    m_head += std::min(count, Size());
    if (m_head == m_data.size()) {
        Clear();
    } else if (m_head > 65536 && m_head * 2 > m_data.size()) {
        // The written front is dropped once it is the larger part: each byte moves at most once
        // or twice however the output is cut into writes.
        m_data.erase(0, m_head);
        m_head = 0;
    }
}

void TTcpPendingOutput::Assign(std::string_view data)
{
    m_data.assign(data);
    m_head = 0;
}

void TTcpPendingOutput::Clear()
{
    m_data.clear();
    m_head = 0;
}

VQelTcpClient::VQelTcpClient(VQelTcp *owner) : m_owner(owner), m_name(owner ? owner->Name() : std::string())
{
    g_liveClients.fetch_add(1, std::memory_order_relaxed);
}

VQelTcpClient::~VQelTcpClient()
{
    g_liveClients.fetch_sub(1, std::memory_order_relaxed);
}

int VQelTcpClient::LiveCount()
{
    return g_liveClients.load(std::memory_order_relaxed);
}

bool VQelTcpClient::NoticeLiveClients()
{
    if (LiveCount() == 0)
        return false;
    util::DebugNotice("nemam te");
    return true;
}

} // namespace qel::comm
