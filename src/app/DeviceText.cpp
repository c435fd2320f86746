#include "app/DeviceText.h"

#include "language/CodePages.h"

namespace qel::app {

// Code page 0 is the host's ANSI code page (1250 for a Czech user, 1252 for most others).
QString DeviceToWide(const std::string &text)
{
    const std::u16string wide = language::CodePageToWide(text, 0);
    return QString::fromUtf16(wide.data(), static_cast<qsizetype>(wide.size()));
}

std::string WideToDevice(const QString &text)
{
    return language::WideToCodePage(std::u16string_view(reinterpret_cast<const char16_t *>(text.utf16()),
                                                        static_cast<std::size_t>(text.size())),
                                    0);
}

} // namespace qel::app
