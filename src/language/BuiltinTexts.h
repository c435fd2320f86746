// The five language texts built into the system, byte for byte as in src/language/texts (UTF-8
// with a byte order mark, CR LF lines). They are the stored StartupAnyLanguages and
// StartupLanguages of the main window's language component.
#pragma once

#include <string>
#include <vector>

namespace qel::language {

// The common text, the Czech family text and the English family text, in that order.
[[nodiscard]] std::vector<std::string> BuiltinAnyLanguageTexts();
// The Czech and the English language text, in that order.
[[nodiscard]] std::vector<std::string> BuiltinLanguageTexts();

} // namespace qel::language
