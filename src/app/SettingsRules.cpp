/*
 * Implements the settings dialog's field checks and the DNS split and join; each function works on
 * the given text alone and keeps no state.
 */
#include "app/SettingsRules.h"

#include "util/TextHelpers.h"

namespace qel::app {

bool IsValidIpText(std::string_view text)
{
    if (text.empty())
        return true;
    std::size_t pos = 0;
    for (int part = 0; part < 4; ++part) {
        // The default of -1 makes a missing number fail the range check. Example: "10.0.0" reads
        // three numbers, then the third part finds no dot and returns false.
        const int value = util::GetInteger(pos, text, -1, true);
        if (value < 0 || value > 255)
            return false;
        if (part < 3 && !util::MatchPrefix(pos, text, ".", true))
            return false;
    }
    return true;
}

bool IsValidHostName(std::string_view text)
{
    constexpr std::string_view allowed =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-";
    std::size_t count = 0;
    while (count < text.size() && allowed.find(text[count]) != std::string_view::npos)
        ++count;
    // Counting stops at the first disallowed character, so a count below the text's size means one
    // was found; 70 letters give count 70 and fail the limit.
    return count < 64 && count >= text.size();
}

std::pair<std::string, std::string> SplitDns(std::string_view dns)
{
    const std::size_t comma = dns.find(',');
    if (comma == std::string_view::npos)
        return {std::string(dns), std::string()};
    return {std::string(dns.substr(0, comma)), std::string(dns.substr(comma + 1))};
}

std::string JoinDns(std::string_view dns1, std::string_view dns2)
{
    if (!dns1.empty() && !dns2.empty()) {
        std::string out(dns1);
        out += ',';
        out += dns2;
        return out;
    }
    // With one or both empty the other is returned, so two empty fields give the empty text.
    return std::string(dns1.empty() ? dns2 : dns1);
}

} // namespace qel::app
