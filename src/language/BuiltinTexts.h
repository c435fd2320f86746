// The five language texts built into the system, byte for byte as in src/language/texts (UTF-8
// with a byte order mark, CR LF lines). They are the stored StartupAnyLanguages and
// StartupLanguages of the main window's language component.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qel::util {
class TComponent;
}

namespace qel::language {

// The common text, the Czech family text and the English family text, in that order.
[[nodiscard]] std::vector<std::string> BuiltinAnyLanguageTexts();
// The Czech and the English language text, in that order.
[[nodiscard]] std::vector<std::string> BuiltinLanguageTexts();

class TLanguageUi;
class VQelLanguage;

// Creates the language component `name` owned by `owner` with the stored properties of this
// system's language component (Version "1.25", the built-in texts, DefaultSection "Texts", design
// folder ".") and the given widget side (none: nothing is translated, texts are looked up only).
// When the owner is in its loading phase the language set is built at the owner's EndLoading();
// otherwise at once. `configure` runs before the set is built.
VQelLanguage *CreateLanguageWithBuiltinTexts(util::TComponent *owner, std::string name,
                                             const std::function<void(VQelLanguage &)> &configure,
                                             std::shared_ptr<TLanguageUi> ui);

} // namespace qel::language
