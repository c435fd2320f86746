// A com handler for tests of the configurator: whatever is sent through it is recorded, nothing
// reaches a socket.
#pragma once

#include "comm/VQelCommunicationComponent.h"

#include <functional>
#include <string>
#include <vector>

namespace qel::test {

// Stands in for the first UDP transport as the top distributor's com handler.
class RecordingTransport : public comm::VQelCommunicationComponent
{
public:
    using VQelCommunicationComponent::VQelCommunicationComponent;
    bool StartComm() override { return true; }
    void StopComm() override {}
    bool SendData(const char *Buffer, int Count) override
    {
        sent.emplace_back(Buffer, static_cast<size_t>(Count));
        if (OnSend)
            OnSend(sent.back());
        return true;
    }
    bool Connected() override { return true; }
    comm::TCommState GetState() override { return comm::CommStateConnected; }
    std::vector<std::string> sent;
    // Called with each datagram as it is sent (to look at the sender's state at that moment).
    std::function<void(const std::string &)> OnSend;
};

} // namespace qel::test
