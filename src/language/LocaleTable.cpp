/*
 * Answers Windows-style locale queries by joining a fixed table of known languages with Qt's
 * QLocale. FindLocaleEntry first maps an LCID to a table row, either exactly or through its
 * language family. HostLocaleInfo then builds a QLocale from that row's name and answers each
 * information type from the row or from QLocale, converting Qt date and time patterns where
 * needed. LocaleTypeName and LocaleTypeByName translate between type numbers and the LOCALE_ key
 * names used in language texts. The user's default language comes from the POSIX locale variables,
 * matched against the same table by full name or by two-letter language. Nothing here keeps state:
 * the tables are constant and the environment is read on each call.
 */
#include "language/LocaleTable.h"

#include <QLocale>
#include <QRegularExpression>
#include <QString>
#include <array>
#include <cstdlib>

namespace qel::language {

namespace {

// The languages we know. Values that the host's locale database (QLocale) does not carry come
// from here: the Windows code pages, the dialling code, the list separator and the currency
// formats as a Windows host reports them.
constexpr std::array<TLocaleEntry, 29> kLocales = {{
    {0x0405, "cs_CZ", "CSY", 1250, 852, 10029, 420, ";", 3, 8},
    {0x0409, "en_US", "ENU", 1252, 437, 10000, 1, ",", 0, 0},
    {0x0809, "en_GB", "ENG", 1252, 850, 10000, 44, ",", 0, 1},
    {0x0C09, "en_AU", "ENA", 1252, 850, 10000, 61, ",", 0, 1},
    {0x1009, "en_CA", "ENC", 1252, 850, 10000, 2, ",", 0, 1},
    {0x0407, "de_DE", "DEU", 1252, 850, 10000, 49, ";", 3, 8},
    {0x0C07, "de_AT", "DEA", 1252, 850, 10000, 43, ";", 2, 9},
    {0x0807, "de_CH", "DES", 1252, 850, 10000, 41, ";", 2, 2},
    {0x041B, "sk_SK", "SKY", 1250, 852, 10029, 421, ";", 3, 8},
    {0x0415, "pl_PL", "PLK", 1250, 852, 10029, 48, ";", 3, 8},
    {0x040E, "hu_HU", "HUN", 1250, 852, 10029, 36, ";", 3, 8},
    {0x040C, "fr_FR", "FRA", 1252, 850, 10000, 33, ";", 3, 8},
    {0x0410, "it_IT", "ITA", 1252, 850, 10000, 39, ";", 2, 9},
    {0x0C0A, "es_ES", "ESN", 1252, 850, 10000, 34, ";", 3, 8},
    {0x0413, "nl_NL", "NLD", 1252, 850, 10000, 31, ";", 2, 12},
    {0x0416, "pt_BR", "PTB", 1252, 850, 10000, 55, ";", 2, 9},
    {0x0816, "pt_PT", "PTG", 1252, 850, 10000, 351, ";", 3, 8},
    {0x041D, "sv_SE", "SVE", 1252, 850, 10000, 46, ";", 3, 8},
    {0x0406, "da_DK", "DAN", 1252, 850, 10000, 45, ";", 2, 12},
    {0x0414, "nb_NO", "NOR", 1252, 850, 10000, 47, ";", 2, 12},
    {0x040B, "fi_FI", "FIN", 1252, 850, 10000, 358, ";", 3, 8},
    {0x0419, "ru_RU", "RUS", 1251, 866, 10007, 7, ";", 1, 5},
    {0x0422, "uk_UA", "UKR", 1251, 866, 10017, 380, ";", 1, 5},
    {0x0408, "el_GR", "ELL", 1253, 737, 10006, 30, ";", 3, 8},
    {0x041F, "tr_TR", "TRK", 1254, 857, 10081, 90, ";", 3, 8},
    {0x0411, "ja_JP", "JPN", 932, 932, 10001, 81, ",", 0, 1},
    {0x0804, "zh_CN", "CHS", 936, 936, 10008, 86, ",", 0, 1},
    {0x0404, "zh_TW", "CHT", 950, 950, 10002, 886, ",", 0, 1},
    {0x0412, "ko_KR", "KOR", 949, 949, 10003, 82, ",", 0, 1},
}};

// One row of the name table: a locale information type number and its key name, spelled as the
// LOCALE_ enumerators are.
struct TTypeName
{
    int type;
    const char *name;
};

// Pairs each numbered type with its key name, including ones the enum leaves out such as
// LOCALE_SDAYNAME2. Both look-ups scan it from the top, so a duplicated number or name would
// resolve to its first row.
constexpr TTypeName kNamedTypes[] = {
    {0x01, "LOCALE_ILANGUAGE"},
    {0x02, "LOCALE_SLANGUAGE"},
    {0x03, "LOCALE_SABBREVLANGNAME"},
    {0x04, "LOCALE_SNATIVELANGNAME"},
    {0x05, "LOCALE_ICOUNTRY"},
    {0x06, "LOCALE_SCOUNTRY"},
    {0x07, "LOCALE_SABBREVCTRYNAME"},
    {0x08, "LOCALE_SNATIVECTRYNAME"},
    {0x09, "LOCALE_IDEFAULTLANGUAGE"},
    {0x0A, "LOCALE_IDEFAULTCOUNTRY"},
    {0x0B, "LOCALE_IDEFAULTCODEPAGE"},
    {0x0C, "LOCALE_SLIST"},
    {0x0D, "LOCALE_IMEASURE"},
    {0x0E, "LOCALE_SDECIMAL"},
    {0x0F, "LOCALE_STHOUSAND"},
    {0x10, "LOCALE_SGROUPING"},
    {0x11, "LOCALE_IDIGITS"},
    {0x12, "LOCALE_ILZERO"},
    {0x13, "LOCALE_SNATIVEDIGITS"},
    {0x14, "LOCALE_SCURRENCY"},
    {0x15, "LOCALE_SINTLSYMBOL"},
    {0x16, "LOCALE_SMONDECIMALSEP"},
    {0x17, "LOCALE_SMONTHOUSANDSEP"},
    {0x18, "LOCALE_SMONGROUPING"},
    {0x19, "LOCALE_ICURRDIGITS"},
    {0x1A, "LOCALE_IINTLCURRDIGITS"},
    {0x1B, "LOCALE_ICURRENCY"},
    {0x1C, "LOCALE_INEGCURR"},
    {0x1D, "LOCALE_SDATE"},
    {0x1E, "LOCALE_STIME"},
    {0x1F, "LOCALE_SSHORTDATE"},
    {0x20, "LOCALE_SLONGDATE"},
    {0x21, "LOCALE_IDATE"},
    {0x22, "LOCALE_ILDATE"},
    {0x23, "LOCALE_ITIME"},
    {0x24, "LOCALE_ICENTURY"},
    {0x25, "LOCALE_ITLZERO"},
    {0x26, "LOCALE_IDAYLZERO"},
    {0x27, "LOCALE_IMONLZERO"},
    {0x28, "LOCALE_S1159"},
    {0x29, "LOCALE_S2359"},
    {0x2A, "LOCALE_SDAYNAME1"},
    {0x2B, "LOCALE_SDAYNAME2"},
    {0x2C, "LOCALE_SDAYNAME3"},
    {0x2D, "LOCALE_SDAYNAME4"},
    {0x2E, "LOCALE_SDAYNAME5"},
    {0x2F, "LOCALE_SDAYNAME6"},
    {0x30, "LOCALE_SDAYNAME7"},
    {0x31, "LOCALE_SABBREVDAYNAME1"},
    {0x32, "LOCALE_SABBREVDAYNAME2"},
    {0x33, "LOCALE_SABBREVDAYNAME3"},
    {0x34, "LOCALE_SABBREVDAYNAME4"},
    {0x35, "LOCALE_SABBREVDAYNAME5"},
    {0x36, "LOCALE_SABBREVDAYNAME6"},
    {0x37, "LOCALE_SABBREVDAYNAME7"},
    {0x38, "LOCALE_SMONTHNAME1"},
    {0x39, "LOCALE_SMONTHNAME2"},
    {0x3A, "LOCALE_SMONTHNAME3"},
    {0x3B, "LOCALE_SMONTHNAME4"},
    {0x3C, "LOCALE_SMONTHNAME5"},
    {0x3D, "LOCALE_SMONTHNAME6"},
    {0x3E, "LOCALE_SMONTHNAME7"},
    {0x3F, "LOCALE_SMONTHNAME8"},
    {0x40, "LOCALE_SMONTHNAME9"},
    {0x41, "LOCALE_SMONTHNAME10"},
    {0x42, "LOCALE_SMONTHNAME11"},
    {0x43, "LOCALE_SMONTHNAME12"},
    {0x44, "LOCALE_SABBREVMONTHNAME1"},
    {0x45, "LOCALE_SABBREVMONTHNAME2"},
    {0x46, "LOCALE_SABBREVMONTHNAME3"},
    {0x47, "LOCALE_SABBREVMONTHNAME4"},
    {0x48, "LOCALE_SABBREVMONTHNAME5"},
    {0x49, "LOCALE_SABBREVMONTHNAME6"},
    {0x4A, "LOCALE_SABBREVMONTHNAME7"},
    {0x4B, "LOCALE_SABBREVMONTHNAME8"},
    {0x4C, "LOCALE_SABBREVMONTHNAME9"},
    {0x4D, "LOCALE_SABBREVMONTHNAME10"},
    {0x4E, "LOCALE_SABBREVMONTHNAME11"},
    {0x4F, "LOCALE_SABBREVMONTHNAME12"},
    {0x50, "LOCALE_SPOSITIVESIGN"},
    {0x51, "LOCALE_SNEGATIVESIGN"},
    {0x52, "LOCALE_IPOSSIGNPOSN"},
    {0x53, "LOCALE_INEGSIGNPOSN"},
    {0x54, "LOCALE_IPOSSYMPRECEDES"},
    {0x55, "LOCALE_IPOSSEPBYSPACE"},
    {0x56, "LOCALE_INEGSYMPRECEDES"},
    {0x57, "LOCALE_INEGSEPBYSPACE"},
    {0x58, "LOCALE_FONTSIGNATURE"},
    {0x59, "LOCALE_SISO639LANGNAME"},
    {0x5A, "LOCALE_SISO3166CTRYNAME"},
    {0x1001, "LOCALE_SENGLANGUAGE"},
    {0x1002, "LOCALE_SENGCOUNTRY"},
    {0x1003, "LOCALE_STIMEFORMAT"},
    {0x1004, "LOCALE_IDEFAULTANSICODEPAGE"},
    {0x1005, "LOCALE_ITIMEMARKPOSN"},
    {0x1006, "LOCALE_SYEARMONTH"},
    {0x1007, "LOCALE_SENGCURRNAME"},
    {0x1008, "LOCALE_SNATIVECURRNAME"},
    {0x1009, "LOCALE_ICALENDARTYPE"},
    {0x100A, "LOCALE_IPAPERSIZE"},
    {0x100B, "LOCALE_IOPTIONALCALENDAR"},
    {0x100C, "LOCALE_IFIRSTDAYOFWEEK"},
    {0x100D, "LOCALE_IFIRSTWEEKOFYEAR"},
    {0x100E, "LOCALE_SMONTHNAME13"},
    {0x100F, "LOCALE_SABBREVMONTHNAME13"},
    {0x1010, "LOCALE_INEGNUMBER"},
    {0x1011, "LOCALE_IDEFAULTMACCODEPAGE"},
    {0x1012, "LOCALE_IDEFAULTEBCDICCODEPAGE"},
    {0x1013, "LOCALE_SSORTNAME"},
    {0x1014, "LOCALE_IDIGITSUBSTITUTION"},
};

// Converts Qt text to the 16-bit string form that the public functions return.
std::u16string wide(const QString &s)
{
    return s.toStdU16String();
}

// Decimal form of n, used by the numeric locale types, e.g. 852 gives "852".
std::u16string number(int n)
{
    return wide(QString::number(n));
}

// Qt's time pattern in the Windows picture language: "h" is a 24-hour "H" unless an AM/PM mark
// is there, the mark is "tt", and the time-zone letter is dropped with the blanks before it and
// the brackets around it ("H:mm:ss (t)").
QString windowsTimeFormat(QString qt)
{
    // Decided on the whole pattern before the zone is stripped, so any 'a' or 'A' makes every hour
    // letter lower-case.
    const bool twelve = qt.contains(QLatin1Char('a'), Qt::CaseInsensitive);
    // Removes optional blanks, one optional opening bracket, a run of t letters and one optional
    // closing bracket; the expression is static, so it is compiled once.
    static const QRegularExpression zone(QStringLiteral("\\s*[(\\[]?t+[)\\]]?"));
    qt.remove(zone);
    QString out;
    for (qsizetype i = 0; i < qt.size(); ++i) {
        const QChar c = qt.at(i);
        if (c == QLatin1Char('a') || c == QLatin1Char('A')) {
            // An "ap" or "AP" pair becomes a single "tt" because its second letter is skipped; a
            // lone 'a' also becomes "tt".
            if (i + 1 < qt.size() && (qt.at(i + 1) == QLatin1Char('p') || qt.at(i + 1) == QLatin1Char('P')))
                ++i;
            out += QStringLiteral("tt");
        } else if (c == QLatin1Char('h') || c == QLatin1Char('H')) {
            // Hour letters keep their count: "hh:mm AP" becomes "hh:mm tt" and "HH:mm:ss t"
            // becomes "HH:mm:ss".
            out += twelve ? QLatin1Char('h') : QLatin1Char('H');
        } else {
            out += c;
        }
    }
    // Trimming drops any blanks left at either end of the converted pattern.
    return out.trimmed();
}

// The first character of a date or time pattern that is neither a letter nor a blank.
QString separatorOf(const QString &pattern)
{
    // Apostrophes are skipped as well, so quote marks around literals do not count; "dd.MM.yyyy"
    // gives "." and "HH:mm:ss" gives ":".
    for (QChar c : pattern)
        if (!c.isLetter() && !c.isSpace() && c != QLatin1Char('\''))
            return QString(c);
    // Empty when the pattern holds only letters, blanks and apostrophes.
    return {};
}

// Order of day, month and year in a date pattern: 0 month-day-year, 1 day-month-year,
// 2 year-month-day.
int dateOrder(const QString &pattern)
{
    const auto d = pattern.indexOf(QLatin1Char('d'));
    const auto m = pattern.indexOf(QLatin1Char('M'));
    const auto y = pattern.indexOf(QLatin1Char('y'));
    // Year first wins when it precedes every present day and month letter: "yyyy-MM-dd" gives 2.
    // Otherwise month before day gives 0 ("M/d/yy": M at 0, d at 2). Anything else gives 1,
    // including "dd.MM.yyyy" and a pattern lacking d or M.
    if (y >= 0 && (d < 0 || y < d) && (m < 0 || y < m))
        return 2;
    if (m >= 0 && d >= 0 && m < d)
        return 0;
    return 1;
}

} // namespace

// Linear scan of kNamedTypes; returns an empty view for a number that has no row.
std::string_view LocaleTypeName(int type)
{
    for (const auto &t : kNamedTypes)
        if (t.type == type)
            return t.name;
    return {};
}

// Exact, case-sensitive match on the key name, so "locale_slist" finds nothing.
std::optional<int> LocaleTypeByName(std::string_view name)
{
    for (const auto &t : kNamedTypes)
        if (name == t.name)
            return t.type;
    return std::nullopt;
}

const TLocaleEntry *FindLocaleEntry(int lcid)
{
    // Zero, negatives and anything wider than 16 bits are rejected before the scan, since table
    // LCIDs are 16-bit.
    if (lcid <= 0 || lcid > 0xFFFF)
        return nullptr;
    for (const auto &e : kLocales)
        if (e.lcid == lcid)
            return &e;
    // Fallback for a family LCID, whose sublanguage bits are zero and whose primary is non-zero.
    // Such an lcid equals its own primary language, so the first row with that primary wins by
    // table order: 0x0007 gives de_DE (0x0407) and 0x0009 gives en_US (0x0409).
    if (SubLanguage(lcid) == 0 && PrimaryLanguage(lcid) != 0)
        for (const auto &e : kLocales)
            if (PrimaryLanguage(e.lcid) == lcid)
                return &e;
    return nullptr;
}

int AnsiCodePageOf(int lcid)
{
    const TLocaleEntry *e = FindLocaleEntry(lcid);
    // Unknown LCIDs get 1252, including family LCIDs without any row.
    return e ? e->ansiCodePage : 1252;
}

std::optional<int> LcidOfLocaleName(std::string_view name)
{
    // Cuts off the codeset and modifier: "cs_CZ.UTF-8" and "cs_CZ@euro" both become "cs_CZ".
    const auto cut = name.find_first_of(".@");
    if (cut != std::string_view::npos)
        name = name.substr(0, cut);
    // Empty, "C" and "POSIX" name no language, so callers fall back to their own default.
    if (name.empty() || name == "C" || name == "POSIX")
        return std::nullopt;
    for (const auto &e : kLocales)
        if (name == e.name)
            return e.lcid;
    // The second pass matches only the language part before '_' against the first two letters of
    // each row, and the first row in table order wins. So "de_LU" and "de" give 0x0407, and
    // "zh_HK" gives 0x0804. A language part that is not two letters long never matches.
    const std::string_view language = name.substr(0, name.find('_'));
    for (const auto &e : kLocales) {
        const std::string_view entryLanguage = std::string_view(e.name).substr(0, 2);
        if (language == entryLanguage && language.size() == 2)
            return e.lcid;
    }
    return std::nullopt;
}

int UserDefaultLanguageId()
{
    // Only the first variable that is set and non-empty counts. If its value is unknown the result
    // is 0x0409 at once, without trying the later variables: LC_ALL=C with LANG=de_DE gives
    // 0x0409.
    for (const char *variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char *value = std::getenv(variable);
        if (value && *value)
            return LcidOfLocaleName(value).value_or(0x0409);
    }
    // Reached when none of the three variables is set, or all are empty.
    return 0x0409;
}

std::u16string HostLocaleInfo(int lcid, int type)
{
    const TLocaleEntry *e = FindLocaleEntry(lcid);
    if (!e)
        return {};
    // The QLocale is built from the row's name, not from the LCID, so a family LCID answers with
    // the locale of its first row.
    const QLocale locale(QString::fromLatin1(e->name));
    // These Qt patterns are the source for the date and time types below, which derive separators,
    // order and flags from the three strings.
    const QString shortDate = locale.dateFormat(QLocale::ShortFormat);
    const QString longDate = locale.dateFormat(QLocale::LongFormat);
    const QString longTime = locale.timeFormat(QLocale::LongFormat);

    // Day and month names use the standalone forms, and the type offset gives the 1-based index.
    // LOCALE_SDAYNAME1 asks Qt for day 1, which is Monday in Qt's numbering, and
    // LOCALE_SMONTHNAME12 asks for month 12.
    if (type >= LOCALE_SDAYNAME1 && type <= LOCALE_SDAYNAME7)
        return wide(locale.standaloneDayName(type - LOCALE_SDAYNAME1 + 1, QLocale::LongFormat));
    if (type >= LOCALE_SABBREVDAYNAME1 && type <= LOCALE_SABBREVDAYNAME7)
        return wide(locale.standaloneDayName(type - LOCALE_SABBREVDAYNAME1 + 1, QLocale::ShortFormat));
    if (type >= LOCALE_SMONTHNAME1 && type <= LOCALE_SMONTHNAME12)
        return wide(locale.standaloneMonthName(type - LOCALE_SMONTHNAME1 + 1, QLocale::LongFormat));
    if (type >= LOCALE_SABBREVMONTHNAME1 && type <= LOCALE_SABBREVMONTHNAME12)
        return wide(locale.standaloneMonthName(type - LOCALE_SABBREVMONTHNAME1 + 1, QLocale::ShortFormat));

    const QString name = QString::fromLatin1(e->name);
    switch (type) {
    case LOCALE_ILANGUAGE:
    case LOCALE_IDEFAULTLANGUAGE:
        // Four lower-case hex digits with leading zeros: 0x0405 gives "0405" and 0x0C09 gives
        // "0c09".
        return wide(QStringLiteral("%1").arg(e->lcid, 4, 16, QLatin1Char('0')));
    case LOCALE_SLANGUAGE:
        // Built from Qt's English language and territory names as "language (territory)".
        return wide(QLocale::languageToString(locale.language()) + QStringLiteral(" (") +
                    QLocale::territoryToString(locale.territory()) + QStringLiteral(")"));
    case LOCALE_SENGLANGUAGE:
        return wide(QLocale::languageToString(locale.language()));
    case LOCALE_SABBREVLANGNAME:
        return wide(QString::fromLatin1(e->abbrev));
    case LOCALE_SNATIVELANGNAME:
        return wide(locale.nativeLanguageName());
    case LOCALE_ICOUNTRY:
    case LOCALE_IDEFAULTCOUNTRY:
        return number(e->countryCode);
    case LOCALE_SCOUNTRY:
    case LOCALE_SENGCOUNTRY:
        return wide(QLocale::territoryToString(locale.territory()));
    case LOCALE_SNATIVECTRYNAME:
        return wide(locale.nativeTerritoryName());
    case LOCALE_SISO639LANGNAME:
        // Language and territory halves of the row name: "pt_BR" gives "pt" and "BR".
        return wide(name.section(QLatin1Char('_'), 0, 0));
    case LOCALE_SISO3166CTRYNAME:
        return wide(name.section(QLatin1Char('_'), 1, 1));
    // LOCALE_IDEFAULTCODEPAGE is answered with the row's OEM page; the ANSI page has its own type
    // below.
    case LOCALE_IDEFAULTCODEPAGE:
        return number(e->oemCodePage);
    case LOCALE_IDEFAULTANSICODEPAGE:
        return number(e->ansiCodePage);
    case LOCALE_IDEFAULTMACCODEPAGE:
        return number(e->macCodePage);
    case LOCALE_SLIST:
        return wide(QString::fromLatin1(e->listSeparator));
    case LOCALE_IMEASURE:
        // 0 for Qt's metric system and 1 for any other measurement system.
        return number(locale.measurementSystem() == QLocale::MetricSystem ? 0 : 1);
    case LOCALE_SDECIMAL:
    case LOCALE_SMONDECIMALSEP:
        return wide(locale.decimalPoint());
    case LOCALE_STHOUSAND:
    case LOCALE_SMONTHOUSANDSEP:
        return wide(locale.groupSeparator());
    case LOCALE_SGROUPING:
    case LOCALE_SMONGROUPING:
        // Fixed answers that are the same for every row and do not consult Qt.
        return u"3;0";
    case LOCALE_IDIGITS:
    case LOCALE_ICURRDIGITS:
    case LOCALE_IINTLCURRDIGITS:
        return u"2";
    case LOCALE_ILZERO:
        return u"1";
    case LOCALE_SNATIVEDIGITS:
        return u"0123456789";
    case LOCALE_SCURRENCY:
        return wide(locale.currencySymbol(QLocale::CurrencySymbol));
    case LOCALE_SINTLSYMBOL:
        return wide(locale.currencySymbol(QLocale::CurrencyIsoCode));
    case LOCALE_SNATIVECURRNAME:
        return wide(locale.currencySymbol(QLocale::CurrencyDisplayName));
    case LOCALE_ICURRENCY:
        return number(e->currencyFormat);
    case LOCALE_INEGCURR:
        return number(e->negCurrencyFormat);
    case LOCALE_SDATE:
        return wide(separatorOf(shortDate));
    case LOCALE_STIME:
        return wide(separatorOf(longTime));
    case LOCALE_SSHORTDATE:
        return wide(shortDate);
    case LOCALE_SLONGDATE:
        return wide(longDate);
    case LOCALE_SYEARMONTH:
        return u"MMMM yyyy";
    case LOCALE_IDATE:
        // Short and long date order both come from dateOrder, e.g. "dd.MM.yyyy" gives "1".
        return number(dateOrder(shortDate));
    case LOCALE_ILDATE:
        return number(dateOrder(longDate));
    case LOCALE_ICENTURY:
        // Flags are read off the short date pattern by substring: "d.M.yy" gives 0 for all three
        // flags and "dd.MM.yyyy" gives 1 for all three.
        return number(shortDate.contains(QStringLiteral("yyyy")) ? 1 : 0);
    case LOCALE_IDAYLZERO:
        return number(shortDate.contains(QStringLiteral("dd")) ? 1 : 0);
    case LOCALE_IMONLZERO:
        return number(shortDate.contains(QStringLiteral("MM")) ? 1 : 0);
    case LOCALE_STIMEFORMAT:
        // The time pattern is converted to Windows picture letters by windowsTimeFormat, while the
        // date patterns pass through as Qt gives them.
        return wide(windowsTimeFormat(longTime));
    case LOCALE_ITIME:
        // Any 'a' in the long time pattern means a 12-hour clock (0); otherwise 24-hour (1).
        return number(longTime.contains(QLatin1Char('a'), Qt::CaseInsensitive) ? 0 : 1);
    case LOCALE_ITLZERO:
        return number(longTime.contains(QStringLiteral("hh"), Qt::CaseInsensitive) ? 1 : 0);
    case LOCALE_ITIMEMARKPOSN: {
        const auto mark = longTime.indexOf(QLatin1Char('a'), 0, Qt::CaseInsensitive);
        const auto hour = longTime.indexOf(QLatin1Char('h'), 0, Qt::CaseInsensitive);
        // 1 only when both an AM/PM mark and an hour letter exist and the mark comes first.
        return number(mark >= 0 && hour >= 0 && mark < hour ? 1 : 0);
    }
    case LOCALE_S1159:
        return wide(locale.amText());
    case LOCALE_S2359:
        return wide(locale.pmText());
    case LOCALE_SNEGATIVESIGN:
        return wide(locale.negativeSign());
    case LOCALE_INEGNUMBER:
        return u"1";
    case LOCALE_ICALENDARTYPE:
        return u"1";
    case LOCALE_IFIRSTDAYOFWEEK:
        // Qt numbers Monday 1 to Sunday 7; subtracting one gives Monday 0 to Sunday 6.
        return number(static_cast<int>(locale.firstDayOfWeek()) - 1);
    case LOCALE_IPAPERSIZE:
        // 1 for the en_US and en_CA rows, 9 for every other row.
        return number(e->lcid == 0x0409 || e->lcid == 0x1009 ? 1 : 9);
    case LOCALE_SSORTNAME:
        return u"Default";
    case LOCALE_IDIGITSUBSTITUTION:
        return u"1";
    default:
        // Types without a case, such as LOCALE_SABBREVCTRYNAME or LOCALE_SPOSITIVESIGN, give empty
        // text. GetLocaleWideText takes that as no host answer and looks in the language texts
        // instead.
        return {};
    }
}

} // namespace qel::language
