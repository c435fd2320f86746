/*
 * Creates the scan's communication components, all owned by the given owner, and wires them
 * together. The distributor uses the first transport as its handler and the timer for its cycle,
 * and both transports report to the distributor. ForgetScanChannels later takes the first
 * transport's peers and the main channel out of the distributor.
 */
#include "app/ScanComponents.h"

#include "comm/TTimer.h"
#include "comm/VQelTopDistributor.h"
#include "comm/udp/VQelUdp.h"

#include <vector>

namespace qel::app {

TScanComponents CreateScanComponents(util::TComponent *owner)
{
    TScanComponents c;
    c.VQelUdp1 = new comm::VQelUdp(owner, "VQelUdp1");
    c.VQelUdp2 = new comm::VQelUdp(owner, "VQelUdp2");
    c.VQelTopDistributor1 = new comm::VQelTopDistributor(owner, "VQelTopDistributor1");
    c.Timer1 = new comm::TTimer(owner, "Timer1");
    c.Timer1->SetInterval(20);
    c.VQelTopDistributor1->SetAutomaticCreate(false);
    // Only the first transport is the distributor's handler; the second is wired to the
    // distributor but not set as its handler.
    c.VQelTopDistributor1->SetComHandler(c.VQelUdp1);
    c.VQelTopDistributor1->SetTimer(c.Timer1);
    c.VQelUdp1->SetDistributor(c.VQelTopDistributor1);
    c.VQelUdp1->SetClientHost("255.255.255.255:111");
    c.VQelUdp2->SetDistributor(c.VQelTopDistributor1);
    c.VQelUdp2->SetClientHost("255.255.255.255b:111");
    return c;
}

void ForgetScanChannels(const TScanComponents &components)
{
    if (!components.VQelTopDistributor1 || !components.VQelUdp1)
        return;
    // The peers are collected before any is deleted, so the count loop does not run while channels
    // are being removed.
    std::vector<comm::VQelUdpClient *> peers;
    for (int i = 0; i < components.VQelUdp1->ClientCount(); ++i)
        peers.push_back(components.VQelUdp1->GetClient(i));
    for (comm::VQelUdpClient *peer : peers)
        components.VQelTopDistributor1->DeleteChannel(peer);
    components.VQelTopDistributor1->DeleteChannel(nullptr);
}

} // namespace qel::app
