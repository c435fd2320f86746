#include "comm/VQelTransportDistributor.h"

#include <stdexcept>

namespace qel::comm {

VQelTransportDistributor::VQelTransportDistributor(util::TComponent *transport, std::string name)
    : VQelDistributor(transport, std::move(name))
{
    // It hangs below the transport's Distributor only; it must not attach itself anywhere when
    // loading ends.
    SetAutomaticConnect(false);
}

void VQelTransportDistributor::SetTarget(VQelGeneralDistributor *value)
{
    if (m_target)
        SetDistributor(nullptr);
    // The notice of an old target is kept: Notification compares pointers, so a stale notice
    // does no harm, and dropping it would drop the target's notice of this distributor too.
    m_target = value;
    if (value) {
        FreeNotification(value);
        SetDistributor(value);
    }
}

void VQelTransportDistributor::FollowName(const std::string &transportName)
{
    try {
        SetName(transportName + "_FDistributor");
    } catch (const std::invalid_argument &) {
        // A clashing name keeps the old one.
    }
}

void VQelTransportDistributor::Notification(util::TComponent *component, util::TOperation operation)
{
    VQelDistributor::Notification(component, operation);
    if (operation == util::TOperation::opRemove && component && component == m_target)
        m_target = nullptr;
}

} // namespace qel::comm
