// Language texts: look-ups in a prepared (sorted) text agree with look-ups that scan the lines
// as read; continuation lines join as the plain rule says; numbers read as written.
#include "FuzzSupport.h"
#include "language/LanguageText.h"
#include "util/AsciiText.h"
#include "util/TextHelpers.h"

using namespace qel;
using language::TLanguageText;
using language::TLines;

namespace {

// The joining rule applied the plain way, one pair of lines at a time from the end.
void referenceJoin(TLines &lines)
{
    auto trimmed = [](std::string_view s) { return util::TrimmedBytes(s); };
    // Walks i down from the second-to-last line to 0, so a line that has just taken in its
    // successor can be taken in by the line before it, and a chain ends in its first line. Fewer
    // than two lines give no pass.
    for (size_t i = lines.size() < 2 ? 0 : lines.size() - 1; i-- > 0;) {
        const std::string_view t = trimmed(lines[i]);
        if (t.size() < 2 || t.back() != '+')
            continue;
        const std::string_view next = trimmed(lines[i + 1]);
        if (next.empty())
            continue;
        const char before = t[t.size() - 2];
        const bool hex = util::HexValue(before, -1) >= 0;
        std::string joined;
        // Two quotes meeting drop the closing quote, the '+' and the opening quote, so "\"one \"+"
        // and "\"two\"" give "\"one two\"". A quote before '#', or a hex digit before a quote or
        // '#', drops only the '+'. Any other pair stays apart.
        if (before == '"' && next.front() == '"')
            joined = std::string(t.substr(0, t.size() - 2)) + std::string(next.substr(1));
        else if ((before == '"' && next.front() == '#') || (hex && (next.front() == '"' || next.front() == '#')))
            joined = std::string(t.substr(0, t.size() - 1)) + std::string(next);
        else
            continue;
        lines[i] = std::move(joined);
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i) + 1);
    }
}

// Random text one time in four (how % 4 == 0) or when there are no lines; otherwise a name taken
// from a real line, so that look-ups also hit. A section is a header's name or a line's first six
// bytes. A key is the line up to its first '='.
std::string pick(qel::fuzz::TInput &in, const TLines &lines, bool section)
{
    const uint8_t how = in.Byte();
    if (how % 4 == 0 || lines.empty())
        return in.Text(10);
    const std::string &line = lines[in.Below(lines.size())];
    if (section) {
        const language::TLineInfo info = language::ClassifyLine(line);
        std::string name(info.kind == language::TLineKind::Header ? info.name : std::string_view(line).substr(0, 6));
        // A request may name a longer section than the one that answers.
        if (how % 4 == 1) {
            // Bit 3 of how chooses the separator placed before three random bytes.
            name += (how & 8) != 0 ? "." : "_";
            name += in.Text(3);
        }
        return name;
    }
    return line.substr(0, line.find('='));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    qel::fuzz::TInput in(data, size);
    const uint8_t queries = in.Byte() % 8;
    const std::string text = in.Text(255);
    TLines lines = language::SplitLines(text);

    TLines joined = lines;
    TLines plain = lines;
    language::JoinContinuationLines(joined);
    referenceJoin(plain);
    FUZZ_CHECK(joined == plain);

    const TLanguageText scanned(joined);
    TLanguageText sorted(joined);
    // Only sorted is prepared, so the two objects answer by different routes; the count check
    // shows preparing keeps every line.
    sorted.Prepare();
    FUZZ_CHECK(sorted.Lines().size() == joined.size());
    for (uint8_t q = 0; q < queries && !in.Empty(); ++q) {
        const std::string section = pick(in, joined, true);
        const std::string key = pick(in, joined, false);
        std::string rawA, restA, rawB, restB;
        const bool foundA = scanned.Find(section, key, rawA, restA);
        const bool foundB = sorted.Find(section, key, rawB, restB);
        FUZZ_CHECK(foundA == foundB);
        // Outputs are compared only on a hit; on a miss their contents are held to nothing.
        if (foundA)
            FUZZ_CHECK(rawA == rawB && restA == restB);
    }

    const std::string number = in.Text(12);
    // Text that gives no value is not checked.
    if (const std::optional<int> value = language::ParseLanguageInteger(number))
        FUZZ_CHECK(language::ParseLanguageInteger(std::to_string(*value)) == value);
    return 0;
}
