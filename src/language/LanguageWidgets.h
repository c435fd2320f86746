// Creating the language engine for Qt windows: the built-in texts, the stored properties of this
// system's language component and the translation of Qt widgets in one call.
#pragma once

#include "language/VQelLanguage.h"

#include <functional>
#include <string>

namespace qel::language {

// Creates "VQelLanguage1" (or `name`) owned by `owner` with Version "1.25", the built-in texts,
// DefaultSection "Texts", CfgDirectory "." and the Qt widget translation. When the owner is in
// its loading phase the language set is built at the owner's EndLoading(); otherwise at once.
// `configure` runs before the set is built: set OnChangeLanguage, OnTranslated, ExceptionList
// and the like there to see the first language's events.
VQelLanguage *CreateBuiltinLanguage(util::TComponent *owner, std::string name = "VQelLanguage1",
                                    const std::function<void(VQelLanguage &)> &configure = {});

} // namespace qel::language
