/*
 * Fills TFormatSettings from a host locale and keeps one process-wide copy of it. FormatSettings
 * builds that copy once, from the user's default language, through ReadHostFormatSettings.
 * ReadHostFormatSettings asks HostLocaleInfo for each locale item and turns the UTF-16 answers
 * into UTF-8 strings, integers or single separator characters. It passes the date formats through
 * AdaptDateFormat and the three time flags to BuildTimeFormats.
 */
#include "language/FormatSettings.h"

#include "language/LocaleTable.h"
#include "util/TextHelpers.h"

namespace qel::language {

namespace {

std::string utf8(const std::u16string &s)
{
    return util::Utf8Encode(s);
}

// Numeric locale items arrive as UTF-16 text; they are encoded to UTF-8 and handed to CutInteger
// together with the fallback.
int number(const std::u16string &s, int fallback)
{
    std::string t = utf8(s);
    return util::CutInteger(t, fallback);
}

char16_t firstChar(const std::u16string &s, char16_t fallback)
{
    // Only the first UTF-16 unit is kept, and an empty answer gives the fallback: an empty
    // thousand separator becomes ','.
    return s.empty() ? fallback : s.front();
}

} // namespace

TFormatSettings &FormatSettings()
{
    // The lambda runs once, at the first call. Its read result is ignored, so an unknown default
    // language leaves the member defaults declared in TFormatSettings.
    static TFormatSettings settings = [] {
        TFormatSettings s;
        (void)ReadHostFormatSettings(UserDefaultLanguageId(), s);
        return s;
    }();
    return settings;
}

// Example: leadingZero 1, clock24 0, markFirst 1 gives "AMPM hh:mm" and "AMPM hh:mm:ss". With
// markFirst 0 it gives "hh:mm AMPM". With clock24 1 it gives "hh:mm" whatever markFirst is.
void BuildTimeFormats(int leadingZero, int clock24, int markFirst, TFormatSettings &settings)
{
    std::string hour = leadingZero != 0 ? "hh" : "h";
    if (clock24 == 0) {
        if (markFirst != 0)
            hour = "AMPM " + hour;
        else
            hour += " AMPM";
    }
    // The mark stays where the hour puts it: in front, or behind the whole time.
    if (clock24 == 0 && markFirst == 0) {
        const std::string bare = leadingZero != 0 ? "hh" : "h";
        settings.shortTimeFormat = bare + ":mm AMPM";
        settings.longTimeFormat = bare + ":mm:ss AMPM";
        return;
    }
    settings.shortTimeFormat = hour + ":mm";
    settings.longTimeFormat = hour + ":mm:ss";
}

bool ReadHostFormatSettings(int lcid, TFormatSettings &s)
{
    // Nothing in s is written before this check, so the caller's values survive a false result.
    if (!FindLocaleEntry(lcid))
        return false;
    auto info = [&](int type) { return HostLocaleInfo(lcid, type); };
    s.primaryLanguage = PrimaryLanguage(lcid);
    s.subLanguage = SubLanguage(lcid);
    for (int i = 0; i < 12; ++i) {
        s.shortMonthNames[static_cast<size_t>(i)] = utf8(info(LOCALE_SABBREVMONTHNAME1 + i));
        s.longMonthNames[static_cast<size_t>(i)] = utf8(info(LOCALE_SMONTHNAME1 + i));
    }
    for (int i = 0; i < 7; ++i) {
        // Sunday first; the host numbers the days from Monday.
        const int day = i == 0 ? 6 : i - 1;
        s.shortDayNames[static_cast<size_t>(i)] = utf8(info(LOCALE_SABBREVDAYNAME1 + day));
        s.longDayNames[static_cast<size_t>(i)] = utf8(info(LOCALE_SDAYNAME1 + day));
    }
    s.currencyString = utf8(info(LOCALE_SCURRENCY));
    s.currencyFormat = number(info(LOCALE_ICURRENCY), 0);
    s.negCurrFormat = number(info(LOCALE_INEGCURR), 0);
    s.thousandSeparator = firstChar(info(LOCALE_STHOUSAND), u',');
    s.decimalSeparator = firstChar(info(LOCALE_SDECIMAL), u'.');
    s.currencyDecimals = number(info(LOCALE_ICURRDIGITS), 0);
    s.dateSeparator = firstChar(info(LOCALE_SDATE), u'/');
    // The calendar type falls back to 1 when the item is not a number; with the primary language
    // it decides how AdaptDateFormat rewrites both date formats.
    const int calendar = number(info(LOCALE_ICALENDARTYPE), 1);
    s.shortDateFormat = AdaptDateFormat(utf8(info(LOCALE_SSHORTDATE)), calendar, s.primaryLanguage);
    s.longDateFormat = AdaptDateFormat(utf8(info(LOCALE_SLONGDATE)), calendar, s.primaryLanguage);
    s.timeSeparator = firstChar(info(LOCALE_STIME), u':');
    s.timeAMString = utf8(info(LOCALE_S1159));
    s.timePMString = utf8(info(LOCALE_S2359));
    BuildTimeFormats(number(info(LOCALE_ITLZERO), 0), number(info(LOCALE_ITIME), 0),
                     number(info(LOCALE_ITIMEMARKPOSN), 0), s);
    s.listSeparator = firstChar(info(LOCALE_SLIST), u',');
    return true;
}

std::string AdaptDateFormat(const std::string &format, int calendarType, int primaryLanguage)
{
    std::string out;
    // For calendars 3 to 5, "gg yyyy/mm/dd" becomes "ggg eeee/mm/dd" and "yy/m/d" becomes
    // "ee/m/d". Testing "yyyy" before "yy" keeps four y's one token.
    if (calendarType >= 3 && calendarType <= 5) {
        size_t i = 0;
        while (i < format.size()) {
            const auto c = static_cast<unsigned char>(format[i]);
            if (c >= 0x80) {
                // A multi-byte character is copied whole.
                size_t n = 1;
                while (i + n < format.size() && (static_cast<unsigned char>(format[i + n]) & 0xC0) == 0x80)
                    ++n;
                out.append(format, i, n);
                i += n;
            } else if (format.compare(i, 2, "gg") == 0) {
                out += "ggg";
                i += 2;
            } else if (format.compare(i, 4, "yyyy") == 0) {
                out += "eeee";
                i += 4;
            } else if (format.compare(i, 2, "yy") == 0) {
                out += "ee";
                i += 2;
            } else if (c == 'y' || c == 'Y') {
                out += 'e';
                ++i;
            } else {
                out += format[i++];
            }
        }
        return out;
    }
    // Outside those calendars and for these languages every 'g' and 'G' is removed and the rest is
    // kept as is, so "gg yyyy/mm/dd" becomes " yyyy/mm/dd" with its blank.
    if (primaryLanguage == 4 || primaryLanguage == 17 || primaryLanguage == 18) {
        for (char c : format)
            if (c != 'g' && c != 'G')
                out += c;
        return out;
    }
    return format;
}

} // namespace qel::language
