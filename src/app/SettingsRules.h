// The rules the settings dialog checks as the user types, and how it splits and joins the DNS
// field. Kept apart from the dialog so they can be checked as a table.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace qel::app {

// Four numbers of 0 to 255 joined by dots, read from the start of the text; what follows the
// fourth number is not looked at. The empty text is valid (a device may be written with empty
// values); a leading blank is not.
[[nodiscard]] bool IsValidIpText(std::string_view text);

// Letters, digits and "-" only, fewer than 64 of them; the empty name is valid.
[[nodiscard]] bool IsValidHostName(std::string_view text);

// The device keeps both DNS servers in one field joined by a comma; the dialog shows them apart,
// split at the first comma (a third address stays with the second).
[[nodiscard]] std::pair<std::string, std::string> SplitDns(std::string_view dns);
// Joins the dialog's two DNS fields: both with a comma, or whichever is not empty alone.
[[nodiscard]] std::string JoinDns(std::string_view dns1, std::string_view dns2);

} // namespace qel::app
