/*
 * Finds the section named by kSectionName in an ELF executable by walking its section header
 * table, then unpacks the block stored there into the version texts. Each file access goes through
 * readAt or readBytes, which seek to an absolute offset first. read clears every text, takes the
 * block, checks the magic, turns the four bytes after it into the country code and copies the
 * known name/value pairs into their fields. The constructor and SetExecutableFile both call read,
 * so the texts always belong to m_executableFile.
 */
#include "appinfo/TFileVersionInfo.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <vector>

namespace qel::appinfo {

namespace {

constexpr char kSectionName[] = ".qel_version";
constexpr char kMagic[] = "QELVINFO";
// A matching section larger than this gives no block at all, not a truncated one.
constexpr uint64_t kMaxBlock = 64 * 1024;

// The stream state is cleared first so that an earlier failed read does not block this seek; a
// read that runs past the end of the file returns false.
template <typename T> bool readAt(std::ifstream &in, uint64_t offset, T &out)
{
    in.clear();
    in.seekg(static_cast<std::streamoff>(offset));
    in.read(reinterpret_cast<char *>(&out), sizeof(T));
    return in.good();
}

// out is sized before reading, so on failure it may be partly filled while the result is false.
bool readBytes(std::ifstream &in, uint64_t offset, uint64_t size, std::string &out)
{
    out.assign(static_cast<size_t>(size), '\0');
    in.clear();
    in.seekg(static_cast<std::streamoff>(offset));
    in.read(out.data(), static_cast<std::streamsize>(size));
    return in.good();
}

// name is an offset into the section-name string table, not the text itself.
struct Section
{
    uint32_t name;
    uint64_t offset;
    uint64_t size;
};

// The bytes of our section, read from the ELF section table; empty for anything else (no ELF
// file, another byte order, a damaged table).
std::string findSection(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    unsigned char ident[16];
    if (!readAt(in, 0, ident) ||
        std::memcmp(ident,
                    "\x7f"
                    "ELF",
                    4) != 0 ||
        ident[5] != 1)
        return {}; // only little-endian files, as every platform we build for
    // The class byte chooses between the 64-bit and 32-bit header layouts; any other value is
    // rejected.
    const bool is64 = ident[4] == 2;
    if (!is64 && ident[4] != 1)
        return {};

    uint64_t shoff = 0;
    uint16_t shentsize = 0, shnum = 0, shstrndx = 0;
    if (is64) {
        if (!readAt(in, 0x28, shoff) || !readAt(in, 0x3A, shentsize) || !readAt(in, 0x3C, shnum) ||
            !readAt(in, 0x3E, shstrndx))
            return {};
    } else {
        uint32_t off32 = 0;
        if (!readAt(in, 0x20, off32) || !readAt(in, 0x2E, shentsize) || !readAt(in, 0x30, shnum) ||
            !readAt(in, 0x32, shstrndx))
            return {};
        shoff = off32;
    }
    // With entries smaller than a full section header of that class, sectionAt would read fields
    // beyond the entry, so such tables are refused.
    if (shoff == 0 || shnum == 0 || shstrndx >= shnum || shentsize < (is64 ? 64 : 40))
        return {};

    auto sectionAt = [&](uint16_t index, Section &s) -> bool {
        // Entry i lies at shoff + i * shentsize, computed in 64 bits so that large indices cannot
        // overflow.
        const uint64_t base = shoff + uint64_t{index} * shentsize;
        if (is64) {
            return readAt(in, base, s.name) && readAt(in, base + 0x18, s.offset) &&
                   readAt(in, base + 0x20, s.size);
        }
        uint32_t off = 0, size = 0;
        if (!readAt(in, base, s.name) || !readAt(in, base + 0x10, off) || !readAt(in, base + 0x14, size))
            return false;
        s.offset = off;
        s.size = size;
        return true;
    };

    Section names{};
    // The name table is capped at 16 MiB before its bytes are read into memory.
    if (!sectionAt(shstrndx, names) || names.size > 16 * 1024 * 1024)
        return {};
    std::string strings;
    if (!readBytes(in, names.offset, names.size, strings))
        return {};
    for (uint16_t i = 0; i < shnum; ++i) {
        Section s{};
        // Entries that cannot be read, or whose name offset lies outside the table, are skipped
        // rather than ending the search.
        if (!sectionAt(i, s) || s.name >= strings.size())
            continue;
        // If no NUL comes earlier, the c_str terminator ends the comparison at the table's end;
        // the first section with this name wins.
        if (std::strcmp(strings.c_str() + s.name, kSectionName) != 0)
            continue;
        if (s.size > kMaxBlock)
            return {};
        std::string block;
        if (!readBytes(in, s.offset, s.size, block))
            return {};
        return block;
    }
    return {};
}

} // namespace

TFileVersionInfo::TFileVersionInfo(util::TComponent *owner, std::string name)
    : util::TComponent(owner, std::move(name)), m_executableFile(OwnExecutable())
{
    read();
}

std::string TFileVersionInfo::OwnExecutable()
{
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    // If the link cannot be resolved, the link path itself is kept, and opening it still reaches
    // the running file.
    return ec ? std::string("/proc/self/exe") : exe.string();
}

void TFileVersionInfo::SetExecutableFile(const std::string &path)
{
    m_executableFile = path;
    read();
}

void TFileVersionInfo::read()
{
    // Every text is cleared first, so a missing or damaged block leaves all of them empty, the
    // country code included.
    for (std::string *text :
         {&m_comments, &m_companyName, &m_countryCode, &m_fileDescription, &m_fileVersion, &m_internalName,
          &m_legalCopyright, &m_legalTradeMarks, &m_originalFilename, &m_productName, &m_productVersion})
        text->clear();

    // Block: magic, the first translation (language and code page, 16 bits each, little
    // endian), then name NUL value NUL pairs up to an empty name.
    const std::string block = findSection(m_executableFile);
    const size_t magicLen = sizeof kMagic - 1;
    if (block.size() < magicLen + 4 || block.compare(0, magicLen, kMagic) != 0)
        return;
    auto u16 = [&](size_t at) {
        return static_cast<unsigned>(static_cast<unsigned char>(block[at])) |
               static_cast<unsigned>(static_cast<unsigned char>(block[at + 1])) << 8;
    };
    char code[16];
    // For example, the bytes 05 04 01 02 after the magic give 0x0405 and 0x0201, so the code
    // becomes "04050201".
    std::snprintf(code, sizeof code, "%04X%04X", u16(magicLen), u16(magicLen + 2));
    m_countryCode = code;

    std::map<std::string, std::string> values;
    size_t pos = magicLen + 4;
    while (pos < block.size()) {
        const size_t nameEnd = block.find('\0', pos);
        // An empty name marks the end, and a name without its NUL also ends the parse.
        if (nameEnd == std::string::npos || nameEnd == pos)
            break;
        const size_t valueEnd = block.find('\0', nameEnd + 1);
        if (valueEnd == std::string::npos)
            break;
        // A repeated name keeps its last value; "A\0b\0\0" stores A = b and then stops at the
        // empty name.
        values[block.substr(pos, nameEnd - pos)] = block.substr(nameEnd + 1, valueEnd - nameEnd - 1);
        pos = valueEnd + 1;
    }
    const std::pair<const char *, std::string *> names[] = {
        {"CompanyName", &m_companyName},           {"FileDescription", &m_fileDescription},
        {"FileVersion", &m_fileVersion},           {"InternalName", &m_internalName},
        {"LegalCopyright", &m_legalCopyright},     {"LegalTradeMarks", &m_legalTradeMarks},
        {"OriginalFilename", &m_originalFilename}, {"ProductName", &m_productName},
        {"ProductVersion", &m_productVersion},     {"Comments", &m_comments}};
    // Names not in this table are ignored, and a listed name absent from the block leaves its
    // field empty.
    for (const auto &[key, target] : names) {
        auto it = values.find(key);
        if (it != values.end())
            *target = it->second;
    }
}

} // namespace qel::appinfo
