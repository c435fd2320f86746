// What happened to an item of a transport's list (a peer or a connection), as the transports'
// client-change events report it.
#pragma once

#include <cstdint>

namespace qel::comm {

enum VQelItemOperation : uint8_t { vqioNone = 0, vqioAdd = 1, vqioUpdate = 2, vqioRemove = 3 };

} // namespace qel::comm
