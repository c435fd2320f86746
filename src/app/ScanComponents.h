// The communication side of the configurator, shared by the window and the command line: the two
// UDP transports, the top distributor with its 20 ms timer, configured as the main window stores
// them. The first transport sends and receives everything; the second is configured and forwarded
// but never started.
#pragma once

namespace qel::util {
class TComponent;
}
namespace qel::comm {
class TTimer;
class VQelTopDistributor;
class VQelUdp;
} // namespace qel::comm

namespace qel::app {

struct TScanComponents
{
    comm::VQelUdp *VQelUdp1 = nullptr;
    comm::VQelUdp *VQelUdp2 = nullptr;
    comm::VQelTopDistributor *VQelTopDistributor1 = nullptr;
    comm::TTimer *Timer1 = nullptr;
};

// Creates the components owned by `owner`, named as above.
[[nodiscard]] TScanComponents CreateScanComponents(util::TComponent *owner);

// The top distributor forgets every peer of the first transport and then the main channel, while
// the components still exist.
void ForgetScanChannels(const TScanComponents &components);

} // namespace qel::app
