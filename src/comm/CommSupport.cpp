/*
 * Defines the notice category, whose debug output is off by default, and writes notices to it.
 */
#include "comm/CommSupport.h"

namespace qel::comm::detail {

Q_LOGGING_CATEGORY(lcDebugNotice, "qel.debugnotice", QtWarningMsg)

void DebugNotice(std::string_view text)
{
    qCDebug(lcDebugNotice, "%.*s", static_cast<int>(text.size()), text.data());
}

} // namespace qel::comm::detail
