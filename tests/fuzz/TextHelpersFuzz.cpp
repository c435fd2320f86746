// The text helpers: each operation on any bytes, held to a property that must hold for every
// input (a round trip, progress, agreement with a plain reference).
#include "FuzzSupport.h"
#include "MergeReference.h"
#include "util/TextHelpers.h"

#include <functional>

using namespace qel;

namespace {

// Each LF-separated piece becomes an owned string, as the merge functions take.
std::vector<std::string> lines(std::string_view text)
{
    const std::vector<std::string_view> views = qel::fuzz::SplitAtLf(text);
    return {views.begin(), views.end()};
}

// "*" any run, "?" any one character, the whole text matched: the textbook table.
bool referenceMask(std::string_view mask, std::string_view text)
{
    // ok[m][t] says whether the mask from m on matches the text from t on.
    std::vector<std::vector<char>> ok(mask.size() + 1, std::vector<char>(text.size() + 1, 0));
    // An empty rest of mask matches only an empty rest of text.
    ok[mask.size()][text.size()] = 1;
    for (size_t m = mask.size(); m-- > 0;)
        for (size_t t = text.size() + 1; t-- > 0;) {
            // A '*' either matches nothing (m + 1) or takes one byte and stays on m. Walking t
            // downwards has ok[m][t + 1] ready when it is needed.
            if (mask[m] == '*')
                ok[m][t] = ok[m + 1][t] || (t < text.size() && ok[m][t + 1]);
            else
                ok[m][t] = t < text.size() && (mask[m] == '?' || mask[m] == text[t]) && ok[m + 1][t + 1];
        }
    return ok[0][0] != 0;
}

void hex(std::string_view bytes)
{
    const std::string text = util::BytesToHexText(bytes);
    // Each byte gives three characters, so the spaced form round-trips and the packed form drops
    // only the spaces.
    FUZZ_CHECK(text.size() == bytes.size() * 3);
    FUZZ_CHECK(util::HexOrTextToBytes(text) == bytes);
    std::string packed;
    for (const char c : text)
        if (c != ' ')
            packed += c;
    // Preset to true, so the check shows the call clears it on valid hex. The calls after it feed
    // raw bytes and only must not fail.
    bool bad = true;
    FUZZ_CHECK(util::HexTextToBytes(packed, bad) == bytes && !bad);
    (void)util::HexTextToBytes(bytes, bad);
    (void)util::HexOrTextToBytes(bytes);
}

void quote(std::string_view bytes)
{
    // Bytes below 32 other than CR and LF are expected to be lost by quoting and unquoting.
    std::string kept;
    for (const char c : bytes)
        if (static_cast<unsigned char>(c) >= 32 || c == '\r' || c == '\n')
            kept += c;
    const std::string quoted = util::QuoteText(bytes);
    FUZZ_CHECK(util::UnquoteText(quoted) == kept);
    // The tokenizer reads the quoted form as one token.
    size_t pos = 0;
    FUZZ_CHECK(util::NextToken(pos, quoted + ";tail", ";") == kept);
    // The quoted form and the one ';' after it are consumed, and nothing of the tail.
    FUZZ_CHECK(pos == quoted.size() + 1);
    (void)util::UnquoteText(bytes);
}

void tokens(qel::fuzz::TInput &in)
{
    const std::string separators = in.Text(4);
    const std::string_view text = in.Rest();
    // Consuming separators, every token moves on; without, no token moves back.
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t before = pos;
        std::string token;
        bool consume = true;
        // With separators consumed, pos must advance on every call, or this loop would never end.
        const std::string result = util::NextTokenEx(pos, text, separators, token, consume);
        FUZZ_CHECK(result == token);
        FUZZ_CHECK(pos > before && pos <= text.size());
        bool keep = false;
        size_t again = before;
        (void)util::NextTokenEx(again, text, separators, token, keep);
        FUZZ_CHECK(again >= before && again <= pos);
    }
    std::string rest(text);
    while (!rest.empty()) {
        const size_t before = rest.size();
        (void)util::CutToken(rest, separators, true);
        FUZZ_CHECK(rest.size() < before);
    }
    rest = std::string(text);
    // SplitFirst is only held to not growing the text, so the loop is capped at 64 rounds.
    for (int i = 0; i < 64 && !rest.empty(); ++i) {
        const size_t before = rest.size();
        (void)util::SplitFirst(rest, separators, true);
        FUZZ_CHECK(rest.size() <= before);
    }
    size_t at = 0;
    (void)util::GetInteger(at, text, -1, true);
    FUZZ_CHECK(at <= text.size());
}

void masks(qel::fuzz::TInput &in)
{
    const std::string mask = in.Text(12);
    const std::string text = in.Text(24);
    FUZZ_CHECK(util::MatchesMask(mask, text) == referenceMask(mask, text));
    size_t pos = 0;
    std::string_view pattern = mask;
    // Only the bounds of the outputs are checked; the order itself is ignored.
    const int order = util::ComparePattern(pos, text, pattern, "=");
    FUZZ_CHECK(pos <= text.size() && pattern.size() <= mask.size());
    (void)order;
}

void utf8(std::string_view bytes)
{
    std::u16string wide;
    // Byte pairs form little-endian 16-bit units; an odd last byte is dropped.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        wide += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) | static_cast<unsigned char>(bytes[i + 1]) << 8);
    FUZZ_CHECK(util::Utf8Decode(util::Utf8Encode(wide)) == wide);
    // Every byte gives at most one unit; plain ASCII gives itself.
    const std::u16string decoded = util::Utf8Decode(bytes);
    // Each byte gives at most one unit; an all-ASCII input must decode to itself.
    FUZZ_CHECK(decoded.size() <= bytes.size());
    std::u16string ascii;
    for (const char c : bytes)
        if (static_cast<unsigned char>(c) < 0x80)
            ascii += static_cast<char16_t>(c);
    if (ascii.size() == bytes.size())
        FUZZ_CHECK(decoded == ascii);
}

void merge(qel::fuzz::TInput &in)
{
    // Bit 0 picks replace mode; bit 1 adds one exclusion mask.
    const uint8_t flags = in.Byte();
    const bool replace = (flags & 1) != 0;
    std::vector<std::string> excluded;
    if (flags & 2)
        excluded.push_back(in.Text(6));
    const std::vector<std::string> target = lines(in.Text(255));
    const std::vector<std::string> source = lines(in.Rest());
    std::vector<std::string> fast = target;
    std::vector<std::string> plain = target;
    const bool fastChanged = util::MergeIniSections(fast, source, replace, excluded);
    const bool plainChanged = qel::fuzz::ReferenceMerge(plain, source, replace, excluded);
    FUZZ_CHECK(fast == plain);
    FUZZ_CHECK(fastChanged == plainChanged);
    // A false result means target is untouched.
    FUZZ_CHECK(fastChanged || fast == target);
}

void wrap(qel::fuzz::TInput &in)
{
    // Widths 0 to 39, measured in bytes by the lambda; the check below lets width 0 hold lines of
    // one byte.
    const int width = in.Byte() % 40;
    const std::string_view text = in.Rest();
    std::vector<std::string> out;
    util::WrapText(text, out, [](std::string_view s) { return static_cast<int>(s.size()); }, width);
    std::string wordsIn;
    for (const char c : text)
        if (c != ' ' && c != '\r' && c != '\n')
            wordsIn += c;
    std::string wordsOut;
    for (const auto &line : out) {
        FUZZ_CHECK(!line.empty());
        FUZZ_CHECK(static_cast<int>(line.size()) <= std::max(width, 1));
        for (const char c : line)
            if (c != ' ')
                wordsOut += c;
    }
    // Spaces, CR and LF are the only bytes wrapping may drop or move; all other bytes come out in
    // order.
    FUZZ_CHECK(wordsIn == wordsOut);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    qel::fuzz::TInput in(data, size);
    // The first byte chooses one of seven properties; the rest of the input is its data.
    switch (in.Byte() % 7) {
    case 0:
        hex(in.Rest());
        break;
    case 1:
        quote(in.Rest());
        break;
    case 2:
        tokens(in);
        break;
    case 3:
        masks(in);
        break;
    case 4:
        utf8(in.Rest());
        break;
    case 5:
        merge(in);
        break;
    default:
        wrap(in);
        break;
    }
    return 0;
}
