// Shared pieces of the fuzz targets: a property check that stops the run with its place and a
// reader that takes the fuzzer's bytes apart into choices, numbers and texts.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#define FUZZ_CHECK(condition)                                                                          \
    do {                                                                                               \
        if (!(condition)) {                                                                            \
            std::fprintf(stderr, "%s:%d: property failed: %s\n", __FILE__, __LINE__, #condition);     \
            std::abort();                                                                              \
        }                                                                                              \
    } while (0)

namespace qel::fuzz {

class TInput
{
public:
    TInput(const uint8_t *data, size_t size) : m_text(reinterpret_cast<const char *>(data), size) {}

    [[nodiscard]] bool Empty() const { return m_text.empty(); }
    [[nodiscard]] uint8_t Byte()
    {
        if (m_text.empty())
            return 0;
        const auto b = static_cast<uint8_t>(m_text.front());
        m_text.remove_prefix(1);
        return b;
    }
    // A number below `limit` (0 when limit is 0).
    [[nodiscard]] size_t Below(size_t limit)
    {
        const size_t low = Byte();
        const size_t value = low | static_cast<size_t>(Byte()) << 8;
        return limit == 0 ? 0 : value % limit;
    }
    // A text of at most maxLength bytes: a length byte, then the bytes.
    [[nodiscard]] std::string Text(size_t maxLength)
    {
        const size_t wanted = Byte() % (maxLength + 1);
        const size_t length = std::min(wanted, m_text.size());
        std::string out(m_text.substr(0, length));
        m_text.remove_prefix(length);
        return out;
    }
    // Everything left.
    [[nodiscard]] std::string_view Rest()
    {
        const std::string_view rest = m_text;
        m_text = {};
        return rest;
    }

private:
    std::string_view m_text;
};

// The lines of a text, each without its LF (a text ending in LF has no empty last line).
inline std::vector<std::string_view> SplitAtLf(std::string_view text)
{
    std::vector<std::string_view> out;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = std::min(text.find('\n', start), text.size());
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

} // namespace qel::fuzz
