/*
 * Builds a language component with the built-in texts, passing on the owner, name and configure
 * callback together with a new Qt widget translation object.
 */
#include "language/LanguageWidgets.h"

#include "language/BuiltinTexts.h"
#include "language/WidgetLanguageUi.h"

namespace qel::language {

VQelLanguage *CreateBuiltinLanguage(util::TComponent *owner, std::string name,
                                    const std::function<void(VQelLanguage &)> &configure)
{
    return CreateLanguageWithBuiltinTexts(owner, std::move(name), configure, std::make_shared<TWidgetLanguageUi>());
}

} // namespace qel::language
