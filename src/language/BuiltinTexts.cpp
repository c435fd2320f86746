#include "language/BuiltinTexts.h"

#include <cstddef>

namespace qel::language {

namespace builtin_data {
extern const unsigned char kAny[];
extern const std::size_t kAnySize;
extern const unsigned char kCzechFamily[];
extern const std::size_t kCzechFamilySize;
extern const unsigned char kEnglishFamily[];
extern const std::size_t kEnglishFamilySize;
extern const unsigned char kCzech[];
extern const std::size_t kCzechSize;
extern const unsigned char kEnglish[];
extern const std::size_t kEnglishSize;
} // namespace builtin_data

namespace {
std::string bytes(const unsigned char *data, std::size_t size)
{
    return std::string(reinterpret_cast<const char *>(data), size);
}
} // namespace

std::vector<std::string> BuiltinAnyLanguageTexts()
{
    using namespace builtin_data;
    return {bytes(kAny, kAnySize), bytes(kCzechFamily, kCzechFamilySize),
            bytes(kEnglishFamily, kEnglishFamilySize)};
}

std::vector<std::string> BuiltinLanguageTexts()
{
    using namespace builtin_data;
    return {bytes(kCzech, kCzechSize), bytes(kEnglish, kEnglishSize)};
}

} // namespace qel::language
