// The process's formatting settings (month and day names, separators, date, time and currency
// formats) that follow the current language. They start from the user's default locale and are
// replaced whenever a language becomes current.
#pragma once

#include <array>
#include <string>

namespace qel::language {

struct TFormatSettings
{
    int primaryLanguage = 9;
    int subLanguage = 1;
    std::array<std::string, 12> shortMonthNames; // UTF-8
    std::array<std::string, 12> longMonthNames;
    std::array<std::string, 7> shortDayNames; // Sunday first
    std::array<std::string, 7> longDayNames;
    std::string currencyString;
    int currencyFormat = 0;
    int negCurrFormat = 0;
    char16_t thousandSeparator = u',';
    char16_t decimalSeparator = u'.';
    int currencyDecimals = 0;
    char16_t dateSeparator = u'/';
    std::string shortDateFormat = "m/d/yy";
    std::string longDateFormat = "mmmm d, yyyy";
    char16_t timeSeparator = u':';
    std::string timeAMString = "am";
    std::string timePMString = "pm";
    std::string shortTimeFormat = "h:mm";
    std::string longTimeFormat = "h:mm:ss";
    char16_t listSeparator = u',';
};

// The process-wide settings; read from the user's default locale at first use.
[[nodiscard]] TFormatSettings &FormatSettings();

// The settings a host locale gives; nullopt-like false when the host has no locale for lcid.
[[nodiscard]] bool ReadHostFormatSettings(int lcid, TFormatSettings &settings);

// Adapts a date format to era calendars (calendar types 3, 4, 5: "gg" to "ggg", "yyyy" to
// "eeee", "yy" to "ee", a lone "y" or "Y" to "e"); otherwise drops "g" and "G" for Chinese (4),
// Japanese (17) and Korean (18); otherwise leaves it.
[[nodiscard]] std::string AdaptDateFormat(const std::string &format, int calendarType, int primaryLanguage);

} // namespace qel::language

namespace qel::language {
// Short and long time formats built from LOCALE_ITLZERO, LOCALE_ITIME and LOCALE_ITIMEMARKPOSN.
void BuildTimeFormats(int leadingZero, int clock24, int markFirst, TFormatSettings &settings);
} // namespace qel::language
