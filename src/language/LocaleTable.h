// Locale data by LCID: the table of languages we know (locale name, ANSI and OEM code pages and
// the few values the host's locale database does not carry), the Windows locale information
// types (LOCALE_...) with their names and numbers, the host's answer for one type, and the user's
// default language as the environment says (LC_ALL, LC_MESSAGES, LANG).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qel::language {

// Locale information types, numbered as the Windows national language support interface numbers
// them; language texts name them in their [General] LOCALE_ keys.
enum TLocaleType : int {
    LOCALE_ILANGUAGE = 0x01,
    LOCALE_SLANGUAGE = 0x02,
    LOCALE_SABBREVLANGNAME = 0x03,
    LOCALE_SNATIVELANGNAME = 0x04,
    LOCALE_ICOUNTRY = 0x05,
    LOCALE_SCOUNTRY = 0x06,
    LOCALE_SABBREVCTRYNAME = 0x07,
    LOCALE_SNATIVECTRYNAME = 0x08,
    LOCALE_IDEFAULTLANGUAGE = 0x09,
    LOCALE_IDEFAULTCOUNTRY = 0x0A,
    LOCALE_IDEFAULTCODEPAGE = 0x0B,
    LOCALE_SLIST = 0x0C,
    LOCALE_IMEASURE = 0x0D,
    LOCALE_SDECIMAL = 0x0E,
    LOCALE_STHOUSAND = 0x0F,
    LOCALE_SGROUPING = 0x10,
    LOCALE_IDIGITS = 0x11,
    LOCALE_ILZERO = 0x12,
    LOCALE_SNATIVEDIGITS = 0x13,
    LOCALE_SCURRENCY = 0x14,
    LOCALE_SINTLSYMBOL = 0x15,
    LOCALE_SMONDECIMALSEP = 0x16,
    LOCALE_SMONTHOUSANDSEP = 0x17,
    LOCALE_SMONGROUPING = 0x18,
    LOCALE_ICURRDIGITS = 0x19,
    LOCALE_IINTLCURRDIGITS = 0x1A,
    LOCALE_ICURRENCY = 0x1B,
    LOCALE_INEGCURR = 0x1C,
    LOCALE_SDATE = 0x1D,
    LOCALE_STIME = 0x1E,
    LOCALE_SSHORTDATE = 0x1F,
    LOCALE_SLONGDATE = 0x20,
    LOCALE_IDATE = 0x21,
    LOCALE_ILDATE = 0x22,
    LOCALE_ITIME = 0x23,
    LOCALE_ICENTURY = 0x24,
    LOCALE_ITLZERO = 0x25,
    LOCALE_IDAYLZERO = 0x26,
    LOCALE_IMONLZERO = 0x27,
    LOCALE_S1159 = 0x28,
    LOCALE_S2359 = 0x29,
    LOCALE_SDAYNAME1 = 0x2A,
    LOCALE_SDAYNAME7 = 0x30,
    LOCALE_SABBREVDAYNAME1 = 0x31,
    LOCALE_SABBREVDAYNAME7 = 0x37,
    LOCALE_SMONTHNAME1 = 0x38,
    LOCALE_SMONTHNAME12 = 0x43,
    LOCALE_SABBREVMONTHNAME1 = 0x44,
    LOCALE_SABBREVMONTHNAME12 = 0x4F,
    LOCALE_SPOSITIVESIGN = 0x50,
    LOCALE_SNEGATIVESIGN = 0x51,
    LOCALE_IPOSSIGNPOSN = 0x52,
    LOCALE_INEGSIGNPOSN = 0x53,
    LOCALE_IPOSSYMPRECEDES = 0x54,
    LOCALE_IPOSSEPBYSPACE = 0x55,
    LOCALE_INEGSYMPRECEDES = 0x56,
    LOCALE_INEGSEPBYSPACE = 0x57,
    LOCALE_FONTSIGNATURE = 0x58,
    LOCALE_SISO639LANGNAME = 0x59,
    LOCALE_SISO3166CTRYNAME = 0x5A,
    LOCALE_SENGLANGUAGE = 0x1001,
    LOCALE_SENGCOUNTRY = 0x1002,
    LOCALE_STIMEFORMAT = 0x1003,
    LOCALE_IDEFAULTANSICODEPAGE = 0x1004,
    LOCALE_ITIMEMARKPOSN = 0x1005,
    LOCALE_SYEARMONTH = 0x1006,
    LOCALE_SENGCURRNAME = 0x1007,
    LOCALE_SNATIVECURRNAME = 0x1008,
    LOCALE_ICALENDARTYPE = 0x1009,
    LOCALE_IPAPERSIZE = 0x100A,
    LOCALE_IOPTIONALCALENDAR = 0x100B,
    LOCALE_IFIRSTDAYOFWEEK = 0x100C,
    LOCALE_IFIRSTWEEKOFYEAR = 0x100D,
    LOCALE_SMONTHNAME13 = 0x100E,
    LOCALE_SABBREVMONTHNAME13 = 0x100F,
    LOCALE_INEGNUMBER = 0x1010,
    LOCALE_IDEFAULTMACCODEPAGE = 0x1011,
    LOCALE_IDEFAULTEBCDICCODEPAGE = 0x1012,
    LOCALE_SSORTNAME = 0x1013,
    LOCALE_IDIGITSUBSTITUTION = 0x1014,
};

// The key name of a type ("LOCALE_SDAYNAME1"), empty for a type we have no name for.
[[nodiscard]] std::string_view LocaleTypeName(int type);
// The type of a key name, or nullopt.
[[nodiscard]] std::optional<int> LocaleTypeByName(std::string_view name);

[[nodiscard]] constexpr int PrimaryLanguage(int lcid)
{
    return lcid & 0x3FF;
}
[[nodiscard]] constexpr int SubLanguage(int lcid)
{
    return (lcid >> 10) & 0x3F;
}

// One language the host knows.
struct TLocaleEntry
{
    uint16_t lcid;
    const char *name;          // POSIX/Qt locale name, "cs_CZ"
    const char *abbrev;        // LOCALE_SABBREVLANGNAME, "CSY"
    int ansiCodePage;          // LOCALE_IDEFAULTANSICODEPAGE
    int oemCodePage;           // LOCALE_IDEFAULTCODEPAGE
    int macCodePage;           // LOCALE_IDEFAULTMACCODEPAGE
    int countryCode;           // LOCALE_ICOUNTRY (international dialling code)
    const char *listSeparator; // LOCALE_SLIST
    int currencyFormat;        // LOCALE_ICURRENCY
    int negCurrencyFormat;     // LOCALE_INEGCURR
};

// The entry of an LCID (exactly), or of a family LCID (sublanguage 0: the language's first
// entry), or nullptr.
[[nodiscard]] const TLocaleEntry *FindLocaleEntry(int lcid);

// ANSI code page of a language; 1252 for languages we do not know.
[[nodiscard]] int AnsiCodePageOf(int lcid);

// The LCID of a POSIX locale name such as "cs_CZ.UTF-8" or "de"; nullopt when unknown.
[[nodiscard]] std::optional<int> LcidOfLocaleName(std::string_view name);

// The user's default language: the first of LC_ALL, LC_MESSAGES and LANG that is set and not
// empty, read afresh at each call; English (United States, 0x0409) for "C", "POSIX", nothing,
// or a language we do not know.
[[nodiscard]] int UserDefaultLanguageId();

// What the host's locale database says for (lcid, type), as 16-bit text; empty when the host has
// no locale for lcid or no answer for the type.
[[nodiscard]] std::u16string HostLocaleInfo(int lcid, int type);

} // namespace qel::language
