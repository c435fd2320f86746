// Makes the serial port transport the one a top distributor creates at the end of loading when
// AutomaticCreate is on and no ComHandler is set. Linked as an object (qel_comm_serial_default),
// so a program that links it gets the registration without naming anything in it.
#include "comm/VQelTopDistributor.h"
#include "comm/serial/TVQSComm32.h"

namespace qel::comm {
namespace {

[[maybe_unused]] const bool g_registered = [] {
    VQelTopDistributor::SetAutomaticComHandlerFactory(
        [](VQelTopDistributor *owner) -> VQelCommunicationComponent * { return new TVQSComm32(owner, "VQelCOMHandler"); });
    return true;
}();

} // namespace
} // namespace qel::comm
