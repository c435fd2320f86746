/*
 * Converts text between 8-bit Windows-numbered code pages and UTF-16. It looks up an iconv name
 * for the number and reuses one cached iconv descriptor per code page and direction. Both
 * conversion functions pass pure-ASCII text straight through, turn code page 0 into the host ANSI
 * code page, and run the real work inside the cache's lock, so no descriptor is used by two
 * threads at once. A bad or unmappable character never stops a conversion: it becomes "?" and work
 * resumes after it. An unknown code page falls back to one byte per character in both directions.
 */
#include "language/CodePages.h"

#include "language/LocaleTable.h"

#include <bit>
#include <cerrno>
#include <iconv.h>
#include <map>
#include <mutex>

namespace qel::language {

// Char16_t buffers are handed to iconv as raw bytes labelled UTF-16LE, so this only holds when
// native units are already little-endian.
static_assert(std::endian::native == std::endian::little, "wide text is handed to iconv as UTF-16LE");

namespace {

// iconv descriptors are costly to open; keep one per direction and code page. The engine runs on
// the user-interface thread, but tests and tools may convert from others, hence the lock.
class TConverterCache
{
public:
    // Failed opens are cached as (iconv_t)-1 too, so they must be skipped here rather than closed.
    ~TConverterCache()
    {
        for (auto &[key, cd] : m_open)
            if (cd != reinterpret_cast<iconv_t>(-1))
                iconv_close(cd);
    }

    // Runs fn(cd) with the descriptor for (codePage, toWide) under the lock; cd is (iconv_t)-1
    // when the code page is unknown.
    template <typename Fn> auto With(int codePage, bool toWide, Fn fn)
    {
        // The lock covers both the lookup and fn's run, because a descriptor carries shift state
        // from one iconv call to the next.
        std::lock_guard lock(m_mutex);
        const auto key = std::make_pair(codePage, toWide);
        auto it = m_open.find(key);
        if (it == m_open.end()) {
            const std::string name = CodePageIconvName(codePage);
            iconv_t cd = reinterpret_cast<iconv_t>(-1);
            // An empty name and a failed iconv_open both leave (iconv_t)-1, and either way the
            // result is cached, so an unusable code page is tried only once per direction.
            if (!name.empty())
                cd = toWide ? iconv_open("UTF-16LE", name.c_str()) : iconv_open(name.c_str(), "UTF-16LE");
            it = m_open.emplace(key, cd).first;
        }
        iconv_t cd = it->second;
        if (cd != reinterpret_cast<iconv_t>(-1))
            iconv(cd, nullptr, nullptr, nullptr, nullptr); // back to the initial state
        return fn(cd);
    }

private:
    std::mutex m_mutex;
    std::map<std::pair<int, bool>, iconv_t> m_open;
};

// Built on first use and destroyed at program exit, which closes every descriptor opened so far.
TConverterCache &cache()
{
    static TConverterCache instance;
    return instance;
}

bool isAscii(std::string_view text)
{
    // The cast keeps bytes of 0x80 and above from reading as negative chars, which would pass the
    // test.
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

bool isAscii(std::u16string_view text)
{
    for (char16_t c : text)
        if (c >= 0x80)
            return false;
    return true;
}

int resolve(int codePage)
{
    // Any nonzero number passes through unchanged, even one CodePageIconvName does not know.
    return codePage == 0 ? HostAnsiCodePage() : codePage;
}

} // namespace

int HostAnsiCodePage()
{
    // Maps the user's default language id to that language's ANSI code page through the locale
    // table.
    return AnsiCodePageOf(UserDefaultLanguageId());
}

std::string CodePageIconvName(int codePage)
{
    switch (codePage) {
    case 65001:
        return "UTF-8";
    case 1200:
        return "UTF-16LE";
    case 20127:
        return "ASCII";
    case 28591:
        return "ISO-8859-1";
    case 28592:
        return "ISO-8859-2";
    case 28595:
        return "ISO-8859-5";
    case 10000:
        return "MACINTOSH";
    case 10007:
        return "MAC-CYRILLIC";
    case 10029:
        return "MAC-CENTRALEUROPE";
    case 10079:
        return "MAC-IS";
    case 932:
        return "CP932";
    case 936:
        return "CP936";
    case 949:
        return "CP949";
    case 950:
        return "BIG5";
    case 874:
        return "CP874";
    default:
        break;
    }
    // Windows pages 1250–1258 and the listed OEM pages go by "CP" plus the number, e.g. 1250 gives
    // "CP1250"; any number not matched so far gets an empty name.
    if ((codePage >= 1250 && codePage <= 1258) || codePage == 437 || codePage == 850 || codePage == 852 ||
        codePage == 855 || codePage == 857 || codePage == 862 || codePage == 866 || codePage == 775)
        return "CP" + std::to_string(codePage);
    return {};
}

std::u16string CodePageToWide(std::string_view text, int codePage)
{
    // Every code page we name is a superset of ASCII: plain ASCII needs no converter.
    if (isAscii(text))
        return std::u16string(text.begin(), text.end());
    const int cp = resolve(codePage);
    return cache().With(cp, true, [&](iconv_t cd) {
        std::u16string out;
        // No converter: each byte becomes the code unit of the same value (a Latin-1 reading), so
        // no byte is dropped.
        if (cd == reinterpret_cast<iconv_t>(-1)) {
            for (char c : text)
                out.push_back(static_cast<unsigned char>(c));
            return out;
        }
        out.reserve(text.size());
        // Iconv takes a non-const char**, so the input is copied into a writable string.
        std::string input(text);
        char *in = input.data();
        size_t inLeft = input.size();
        // Output is collected in 256-unit chunks; E2BIG only means the chunk is full, and the loop
        // calls again from where iconv advanced the input.
        char16_t buffer[256];
        // Some code pages (1255, 1258) hold a letter back until they know whether a combining
        // mark follows; the end of the text, or a bad byte, lets it out.
        auto flush = [&] {
            char *outPtr = reinterpret_cast<char *>(buffer);
            size_t outLeft = sizeof(buffer);
            iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
            out.append(buffer, (sizeof(buffer) - outLeft) / sizeof(char16_t));
        };
        while (inLeft > 0) {
            char *outPtr = reinterpret_cast<char *>(buffer);
            size_t outLeft = sizeof(buffer);
            const size_t r = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
            // Appended before the error check, because iconv has already written everything it
            // converted before stopping.
            out.append(buffer, (sizeof(buffer) - outLeft) / sizeof(char16_t));
            if (r == static_cast<size_t>(-1)) {
                if (errno == E2BIG)
                    continue;
                // An invalid or incomplete byte: show it as "?" and go on after it.
                flush();
                out.push_back(u'?');
                ++in;
                --inLeft;
            }
        }
        flush();
        return out;
    });
}

std::string WideToCodePage(std::u16string_view text, int codePage)
{
    const int cp = resolve(codePage);
    // Only these Macintosh pages get the degree-sign handling below.
    const bool mac = cp == 10000 || cp == 10010 || cp == 10079;
    if (isAscii(text))
        return std::string(text.begin(), text.end());
    return cache().With(cp, false, [&](iconv_t cd) {
        std::string out;
        out.reserve(text.size());
        auto convertRun = [&](std::u16string_view run) {
            if (cd == reinterpret_cast<iconv_t>(-1)) {
                for (char16_t c : run)
                    out.push_back(c < 256 ? static_cast<char>(c) : '?');
                return;
            }
            std::u16string input(run);
            char *in = reinterpret_cast<char *>(input.data());
            // Iconv counts bytes, two per UTF-16 unit.
            size_t inLeft = input.size() * sizeof(char16_t);
            char buffer[512];
            while (inLeft > 0) {
                char *outPtr = buffer;
                size_t outLeft = sizeof(buffer);
                const size_t r = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
                out.append(buffer, sizeof(buffer) - outLeft);
                if (r == static_cast<size_t>(-1)) {
                    if (errno == E2BIG)
                        continue;
                    // A character the code page lacks (or a broken surrogate): "?" instead.
                    out.push_back('?');
                    // One 16-bit unit is skipped, or whatever is left if less. The state is then
                    // reset, since the error may have left it in the middle of a sequence.
                    const size_t skip = std::min<size_t>(inLeft, sizeof(char16_t));
                    in += skip;
                    inLeft -= skip;
                    iconv(cd, nullptr, nullptr, nullptr, nullptr);
                }
            }
        };
        if (!mac) {
            convertRun(text);
            return out;
        }
        // Splits the text at each U+00B0, converts the pieces and writes the byte 176 between
        // them, bypassing iconv for that sign. E.g. u"20°C" gives convertRun("20"), byte 176,
        // convertRun("C"). The i == size pass closes the last piece; a trailing degree sign leaves
        // an empty final run.
        size_t start = 0;
        for (size_t i = 0; i <= text.size(); ++i) {
            if (i == text.size() || text[i] == 176) {
                convertRun(text.substr(start, i - start));
                if (i < text.size())
                    out.push_back(static_cast<char>(176));
                start = i + 1;
            }
        }
        return out;
    });
}

} // namespace qel::language
