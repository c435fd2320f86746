// Conversion between 8-bit text in a numbered (Windows) code page and 16-bit text, through the C
// library's iconv. Language texts name their code pages by the Windows numbers (1250, 1252, ...),
// so those numbers are the interface here.
#pragma once

#include <string>
#include <string_view>

namespace qel::language {

// The host's ANSI code page: the ANSI code page of the user's default language (1250 for a Czech
// user, 1252 for most others), never UTF-8.
[[nodiscard]] int HostAnsiCodePage();

// The iconv name of a code page number, or empty when we do not know one for it.
[[nodiscard]] std::string CodePageIconvName(int codePage);

// 8-bit text in codePage to 16-bit text. Code page 0 is the host's ANSI code page. A byte that
// has no character in the code page becomes "?"; an unknown code page is read as Latin-1 so that
// no text is ever lost on the way.
[[nodiscard]] std::u16string CodePageToWide(std::string_view text, int codePage);

// 16-bit text to 8-bit text in codePage (0: the host's ANSI code page). A character the code page
// lacks becomes "?". In the Macintosh code pages 10000, 10010 and 10079 the degree sign (176) is
// written as the byte 176, as the language engine has always done.
[[nodiscard]] std::string WideToCodePage(std::u16string_view text, int codePage);

} // namespace qel::language
