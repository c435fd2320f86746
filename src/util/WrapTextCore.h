// The word-wrapping rule shared by the byte-string and the QString forms of WrapText: words go
// onto the current line while it fits, a word that fits on no line is broken between characters,
// and a character wider than the width gets a line of its own.
#pragma once

#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qel::util::detail {

// words: the words in order (no empty ones); blank: the one-blank string; fits(line) says
// whether a line fits; pieces(word) gives the word's characters as strings (keeping
// multi-unit characters whole). Lines is a std::vector<String> or a QStringList.
template <typename String, typename Lines, typename Words, typename Fits, typename Pieces>
void WrapTextCore(const Words &words, Lines &lines, const String &blank, Fits fits, Pieces pieces)
{
    lines.clear();
    lines.push_back(String());
    for (const String &word : words) {
        for (;;) {
            String candidate = lines.back();
            if (std::size(candidate) != 0)
                candidate += blank;
            candidate += word;
            if (fits(candidate)) {
                lines.back() = std::move(candidate);
                break;
            }
            if (std::size(lines.back()) != 0) {
                lines.push_back(String());
                continue;
            }
            // The word alone is too wide: place it character by character.
            for (const String &piece : pieces(word)) {
                String next = lines.back();
                next += piece;
                if (std::size(lines.back()) == 0 || fits(next))
                    lines.back() = std::move(next);
                else
                    lines.push_back(piece);
            }
            break;
        }
    }
    if (std::size(lines.back()) == 0)
        lines.pop_back();
}

// The words of a byte string: the runs between blanks, CRs and LFs.
inline std::vector<std::string> WrapWords(std::string_view text)
{
    constexpr std::string_view kBreaks{" \r\n", 3};
    std::vector<std::string> words;
    size_t pos = text.find_first_not_of(kBreaks);
    while (pos != std::string_view::npos) {
        const size_t end = std::min(text.find_first_of(kBreaks, pos), text.size());
        words.emplace_back(text.substr(pos, end - pos));
        pos = text.find_first_not_of(kBreaks, end);
    }
    return words;
}

} // namespace qel::util::detail
