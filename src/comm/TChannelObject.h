// The common base of every object that names a communication channel.
//
// A transport talks on its main channel and, where the medium has several peers, on one channel
// per peer. Channels are named by object references:
//   - the main channel by nullptr (or by the transport itself when its TreatMainChannelAsNil is
//     false; every VQelCommunicationComponent is a TChannelObject for that reason);
//   - a peer channel by the transport's own per-peer object, which derives from TChannelObject
//     (for example VQelUdpClient). The transport keeps one stable object per peer for as long as
//     the peer exists.
// Distributors key their buffers on the pointer only; they never call into a channel object. A
// handler that wants to know what a channel is uses dynamic_cast:
//     if (auto *client = dynamic_cast<VQelUdpClient *>(Channel)) ...
#pragma once

namespace qel::comm {

class TChannelObject
{
public:
    TChannelObject() = default;
    virtual ~TChannelObject() = default;
    TChannelObject(const TChannelObject &) = delete;
    TChannelObject &operator=(const TChannelObject &) = delete;
};

// A channel as handlers and transports pass it around: nullptr is the main channel.
using TChannel = TChannelObject *;

} // namespace qel::comm
