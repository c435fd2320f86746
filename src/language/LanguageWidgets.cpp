#include "language/LanguageWidgets.h"

#include "language/BuiltinTexts.h"
#include "language/WidgetLanguageUi.h"

namespace qel::language {

VQelLanguage *CreateBuiltinLanguage(util::TComponent *owner, std::string name,
                                    const std::function<void(VQelLanguage &)> &configure)
{
    const bool loading = owner && owner->IsLoading();
    auto *engine = new VQelLanguage(owner, std::move(name));
    engine->SetUi(std::make_shared<TWidgetLanguageUi>());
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
