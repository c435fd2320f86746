// The distributor a transport owns to get a timer tick: it hangs below the distributor the
// transport names as its Distributor, and is named after the transport.
//
//     m_internal = new VQelTransportDistributor(this, "VQelUdp_Distributor");
//     m_internal->OnTimerPoll = [this](VQelGeneralDistributor *, uint32_t &TheTime) { ... };
//     m_internal->SetTarget(top);           // the transport's Distributor setter
//     m_internal->FollowName(Name());        // at the end of loading and on renames
//
// It watches the target for its transport: removal notices are mutual in the component model, so
// a top distributor that drops its own notice of the transport (setting another ComHandler, or
// while being destroyed) drops the transport's with it; this distributor's notice is a separate
// one and survives that.
#pragma once

#include "comm/VQelDistributor.h"

#include <string>

namespace qel::comm {

class VQelTransportDistributor : public VQelDistributor
{
public:
    VQelTransportDistributor(util::TComponent *transport, std::string name);

    // The transport's Distributor; nullptr when none was set or once it has been removed.
    [[nodiscard]] VQelGeneralDistributor *Target() const { return m_target; }
    // Detaches from the old target and hangs below the new one (nullptr: none).
    void SetTarget(VQelGeneralDistributor *value);
    // Takes the name transportName + "_FDistributor"; a clashing name keeps the old one (the
    // distributor is found by pointer anyway).
    void FollowName(const std::string &transportName);

    void Notification(util::TComponent *component, util::TOperation operation) override;

private:
    VQelGeneralDistributor *m_target = nullptr;
};

} // namespace qel::comm
