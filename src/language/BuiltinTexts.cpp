#include "language/BuiltinTexts.h"

#include "language/VQelLanguage.h"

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

VQelLanguage *CreateLanguageWithBuiltinTexts(util::TComponent *owner, std::string name,
                                             const std::function<void(VQelLanguage &)> &configure,
                                             std::shared_ptr<TLanguageUi> ui)
{
    const bool loading = owner && owner->IsLoading();
    auto *engine = new VQelLanguage(owner, std::move(name));
    if (ui)
        engine->SetUi(std::move(ui));
    // Properties as the main window stores them.
    if (loading)
        engine->SetVersion("1.25");
    engine->SetExceptionList({"Form1.lblLangCZ"});
    engine->SetDefaultSection("Texts");
    engine->SetDesignCfgDirectory(".");
    engine->SetStartupAnyLanguages(BuiltinAnyLanguageTexts());
    engine->SetStartupLanguages(BuiltinLanguageTexts());
    if (configure)
        configure(*engine);
    // Read from a stored form, the set is built when the owner's loading ends; made by a
    // program, the engine built an empty set at once and builds the real one now.
    if (!loading)
        engine->SetupLanguages();
    return engine;
}

} // namespace qel::language
