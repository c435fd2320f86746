#include "app/DeviceText.h"

#include "language/CodePages.h"

#include <algorithm>

namespace qel::app {

namespace {
int g_deviceCodePage = 0;

std::u16string_view view(const QString &text)
{
    return {reinterpret_cast<const char16_t *>(text.utf16()), static_cast<std::size_t>(text.size())};
}
} // namespace

void SetDeviceCodePage(int codePage)
{
    g_deviceCodePage = codePage;
}

int DeviceCodePage()
{
    return g_deviceCodePage;
}

QString DeviceToWide(const std::string &text)
{
    const std::u16string wide = language::CodePageToWide(text, g_deviceCodePage);
    return QString::fromUtf16(wide.data(), static_cast<qsizetype>(wide.size()));
}

std::string WideToDevice(const QString &text)
{
    return language::WideToCodePage(view(text), g_deviceCodePage);
}

qsizetype FirstUnstorableChar(const QString &text)
{
    if (std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 128; }))
        return -1; // every code page the devices use holds ASCII
    // A character is stored when it comes back from the code page as itself; a missing one
    // comes back as "?". A surrogate pair is one character.
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype length = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QString one = text.mid(i, length);
        if (DeviceToWide(WideToDevice(one)) != one)
            return i;
        i += length;
    }
    return -1;
}

} // namespace qel::app
