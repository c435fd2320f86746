// A transport that exists only in the tests: it records what is sent through it and delivers
// received bytes on demand, on the calling thread, like a real transport's receive event.
#pragma once

#include "comm/VQelCommunicationComponent.h"

#include <string>
#include <vector>

namespace qel::comm::test {

// A peer channel object of the recording transport.
class TestPeer : public TChannelObject
{
public:
    explicit TestPeer(std::string name = {}) : m_name(std::move(name)) {}
    [[nodiscard]] const std::string &name() const { return m_name; }

private:
    std::string m_name;
};

class RecordingTransport : public VQelCommunicationComponent
{
public:
    struct Sent
    {
        TChannel channel;
        std::string bytes;
        bool viaSendData;
    };

    using VQelCommunicationComponent::VQelCommunicationComponent;

    bool StartComm() override
    {
        m_connected = true;
        DoStateChange(nullptr, CommStateConnected);
        return true;
    }
    void StopComm() override
    {
        m_connected = false;
        DoStateChange(nullptr, CommStateDisconnected);
    }
    bool SendData(const char *Buffer, int Count) override
    {
        sent.push_back({nullptr, std::string(Buffer, static_cast<size_t>(Count)), true});
        return sendResult;
    }
    bool SendChannelData(TChannel Channel, const char *Buffer, int Count) override
    {
        if (!Channel || Channel == this)
            return VQelCommunicationComponent::SendChannelData(Channel, Buffer, Count);
        sent.push_back({Channel, std::string(Buffer, static_cast<size_t>(Count)), false});
        return sendResult;
    }
    bool Connected() override { return m_connected; }
    TCommState GetState() override { return m_connected ? CommStateConnected : CommStateDisconnected; }

    // Raises the receive event as the transport would for data from `channel`.
    void deliver(TChannel channel, const std::string &bytes)
    {
        if (OnAdvancedReceiveData())
            OnAdvancedReceiveData()(this, channel, bytes.data(), static_cast<uint16_t>(bytes.size()));
    }
    void receiveMain(const std::string &bytes) { DoReceiveData(bytes.data(), bytes.size()); }
    void reportState(TChannel channel, TCommState state) { DoStateChange(channel, state); }
    void setConnected(bool connected) { m_connected = connected; }

    std::vector<Sent> sent;
    bool sendResult = true;

private:
    bool m_connected = false;
};

} // namespace qel::comm::test
