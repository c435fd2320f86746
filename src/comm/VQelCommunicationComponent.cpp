/*
 * Default behaviour of the transport base: event handler storage, config methods that throw, empty
 * log hooks, a self-deleting Release and the two helpers that raise events. Transports call
 * DoReceiveData and DoStateChange, which read the four stored handlers. The TreatMainChannelAsNil
 * flag decides whether the main channel is named as nullptr or as this object, and SendChannelData
 * uses the same rule to decide what it forwards to SendData.
 */
#include "comm/VQelCommunicationComponent.h"

#include <algorithm>
#include <stdexcept>

namespace qel::comm {

VQelCommunicationComponent::VQelCommunicationComponent(util::TComponent *owner, std::string name)
    : util::TComponent(owner, std::move(name))
{
}

VQelCommunicationComponent::~VQelCommunicationComponent() = default;

const TEventReceiveData &VQelCommunicationComponent::OnReceiveData() const
{
    return m_onReceiveData;
}

void VQelCommunicationComponent::SetOnReceiveData(TEventReceiveData handler)
{
    m_onReceiveData = std::move(handler);
}

const TEventChangeState &VQelCommunicationComponent::OnStateChange() const
{
    return m_onStateChange;
}

void VQelCommunicationComponent::SetOnStateChange(TEventChangeState handler)
{
    m_onStateChange = std::move(handler);
}

const TAdvancedEventReceiveData &VQelCommunicationComponent::OnAdvancedReceiveData() const
{
    return m_onAdvancedReceiveData;
}

void VQelCommunicationComponent::SetOnAdvancedReceiveData(TAdvancedEventReceiveData handler)
{
    m_onAdvancedReceiveData = std::move(handler);
}

const TAdvancedEventChangeState &VQelCommunicationComponent::OnAdvancedStateChange() const
{
    return m_onAdvancedStateChange;
}

void VQelCommunicationComponent::SetOnAdvancedStateChange(TAdvancedEventChangeState handler)
{
    m_onAdvancedStateChange = std::move(handler);
}

void VQelCommunicationComponent::GetConfigAsString(std::string &)
{
    throw std::logic_error("GetConfigAsString is not provided by this transport");
}

void VQelCommunicationComponent::SetConfigAsString(const std::string &)
{
    throw std::logic_error("SetConfigAsString is not provided by this transport");
}

void VQelCommunicationComponent::LogError(int, const std::string &) {}

void VQelCommunicationComponent::LogMessage(const std::string &) {}

void VQelCommunicationComponent::LogText(const std::string &) {}

void VQelCommunicationComponent::Release()
{
    // Uses plain delete, so the object must have been created with new and must not be touched
    // after the call.
    delete this;
}

bool VQelCommunicationComponent::SendChannelData(TChannel Channel, const char *Buffer, int Count)
{
    // With the flag true only nullptr counts as the main channel; with it false only this
    // transport does. Any peer channel, or the other form of the main channel, gets false without
    // SendData being called.
    const bool isMain = m_treatMainChannelAsNil ? Channel == nullptr : Channel == this;
    return isMain && SendData(Buffer, Count);
}

bool VQelCommunicationComponent::ShowConfigDialog()
{
    return true;
}

void VQelCommunicationComponent::DoReceiveData(const char *Buffer, size_t Length)
{
    // The events carry a 16-bit length; cut longer data into pieces rather than lose the rest.
    constexpr size_t kMaxEvent = 65535;
    size_t offset = 0;
    // A do-while, so a Length of 0 still raises each set handler once with count 0. For example,
    // 70000 bytes give two events of 65535 and 4465 bytes.
    do {
        const size_t piece = std::min(Length - offset, kMaxEvent);
        const auto count = static_cast<uint16_t>(piece);
        // A null Buffer is passed on as null rather than offset.
        const char *start = Buffer ? Buffer + offset : Buffer;
        if (m_onReceiveData)
            m_onReceiveData(this, start, count);
        if (m_onAdvancedReceiveData)
            m_onAdvancedReceiveData(this, MainChannel(), start, count);
        offset += piece;
    } while (offset < Length);
}

void VQelCommunicationComponent::DoStateChange(TChannel Channel, TCommState State)
{
    if (!Channel) {
        if (m_onStateChange)
            m_onStateChange(this, State);
        if (!m_treatMainChannelAsNil)
            Channel = this;
    }
    if (m_onAdvancedStateChange)
        m_onAdvancedStateChange(this, Channel, State);
}

} // namespace qel::comm
