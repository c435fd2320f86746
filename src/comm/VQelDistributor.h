// A distributor below the top of the tree: a protocol handler that listens to a transport owned
// by a VQelTopDistributor somewhere above it.
//
//     auto *proto = new VQelDistributor(window, "ProtoDistributor");
//     proto->SetDistributor(top);   // or leave it nil: it attaches to the first top distributor
//                                   // of the application's components when loading ends
//     proto->OnComRecvDecode = ...; proto->OnComRecvPoll = ...;
//
// Attaching gives it one channel record per channel the tree knows; detaching leaves only the
// main channel's. A parent that would make it its own ancestor leaves it with no parent.
#pragma once

#include "comm/VQelGeneralDistributor.h"

namespace qel::comm {

class VQelDistributor : public VQelGeneralDistributor
{
public:
    explicit VQelDistributor(util::TComponent *owner = nullptr, std::string name = {});
    ~VQelDistributor() override;

    [[nodiscard]] VQelGeneralDistributor *Distributor() const { return m_distributor; }
    void SetDistributor(VQelGeneralDistributor *Value);

    // Attach to a top distributor when loaded with no parent; true after construction.
    [[nodiscard]] bool AutomaticConnect() const { return m_automaticConnect; }
    void SetAutomaticConnect(bool value) { m_automaticConnect = value; }

protected:
    void Loaded() override;

private:
    VQelGeneralDistributor *m_distributor = nullptr;
    bool m_automaticConnect = true;
};

} // namespace qel::comm
