// Byte-string basics shared inside the library. Case folding is ASCII-only: keys, names and
// keywords are compared this way so that the result does not depend on the user's locale or on
// what the bytes of other code pages mean.
#pragma once

#include <string>
#include <string_view>

namespace qel::util {

[[nodiscard]] constexpr char LowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// The text with A-Z turned into a-z; every other byte stays.
[[nodiscard]] inline std::string LowerAsciiText(std::string_view text)
{
    std::string out(text);
    for (char &c : out)
        c = LowerAscii(c);
    return out;
}

// Equal but for the case of A-Z.
[[nodiscard]] constexpr bool SameTextAscii(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i]))
            return false;
    return true;
}

// The text without leading and trailing bytes 0..32 (blanks and control characters).
[[nodiscard]] constexpr std::string_view TrimmedBytes(std::string_view text)
{
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= 32)
        text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= 32)
        text.remove_suffix(1);
    return text;
}

} // namespace qel::util
