/*
 * Attaches a distributor to a parent in the tree and keeps its channel records and caches in line
 * with that parent. SetDistributor leaves the old parent, resets the records to the main channel's
 * and clears the cached top and buffer addresses. It then refuses a cycle, or joins the new
 * parent's child list and copies its channel count. Loaded attaches automatically to the first top
 * distributor found among the application's components.
 */
#include "comm/VQelDistributor.h"

#include "comm/VQelTopDistributor.h"

#include <algorithm>

namespace qel::comm {

namespace {
VQelTopDistributor *findTopDistributor(util::TComponent *component)
{
    // Depth first: each owned component is tested before its own descendants.
    for (util::TComponent *owned : component->ComponentList()) {
        if (auto *top = dynamic_cast<VQelTopDistributor *>(owned))
            return top;
        if (VQelTopDistributor *top = findTopDistributor(owned))
            return top;
    }
    return nullptr;
}
} // namespace

VQelDistributor::VQelDistributor(util::TComponent *owner, std::string name)
    : VQelGeneralDistributor(owner, std::move(name))
{
}

VQelDistributor::~VQelDistributor()
{
    SetDistributor(nullptr);
}

void VQelDistributor::SetDistributor(VQelGeneralDistributor *Value)
{
    if (Value == m_distributor)
        return;
    if (m_distributor) {
        auto &siblings = m_distributor->m_children;
        auto it = std::find(siblings.begin(), siblings.end(), this);
        if (it != siblings.end()) {
            *it = siblings.back();
            siblings.pop_back();
        }
    }
    resizeChannelRecords(1);
    dropCachesInSubtree();
    m_distributor = Value;
    if (!Value)
        return;
    // Walk up from the new parent: meeting ourselves means we would become our own ancestor.
    for (VQelGeneralDistributor *up = Value; up;) {
        if (up == this) {
            // The old parent is already left and the records are reset, so a refused parent leaves
            // this distributor detached with only the main channel's record.
            m_distributor = nullptr;
            return;
        }
        auto *child = dynamic_cast<VQelDistributor *>(up);
        up = child ? child->m_distributor : nullptr;
    }
    Value->m_children.push_back(this);
    // Takes the parent's channel count; a parent with only the main channel needs no resize, since
    // the records were just reset to one.
    const size_t count = Value->m_dataRecords[0].ChannelRecords.size();
    if (count > 1)
        resizeChannelRecords(count);
}

void VQelDistributor::Loaded()
{
    VQelGeneralDistributor::Loaded();
    if (m_distributor || !m_automaticConnect)
        return;
    // The application's components: everything under the outermost owner, depth first.
    util::TComponent *root = this;
    while (root->Owner())
        root = root->Owner();
    if (auto *top = dynamic_cast<VQelTopDistributor *>(root))
        SetDistributor(top);
    else if (VQelTopDistributor *found = findTopDistributor(root))
        SetDistributor(found);
}

} // namespace qel::comm
