/*
 * Writes a QDateTime by a letter-coded format and translates the same format into a display format
 * for Qt's date-time editor. Both go through one tokenizer. It walks the format once and hands
 * each recognised piece (literal text, a numeric or name field, or an am/pm mark) to a callback.
 * Letters that stand for a whole format from the settings are expanded in place by tokenizing that
 * format recursively into the same callback. FormatDateTimeText turns each token into digits or
 * names taken from the settings. EditorDisplayFormat turns it into Qt's letters and gathers runs
 * of literal text into single-quoted literals.
 */
#include "language/DateTimeFormat.h"

#include "util/TextHelpers.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <utility>

namespace qel::language {

namespace {

enum class TPart { Text, Day, DayName, Month, MonthName, Year, Hour, Minute, Second, Milli, Mark };

// One piece of a format as the tokenizer passes it to its sink; only the fields its part uses are
// set.
struct TToken
{
    TPart part;
    int count = 0;     // digits or name length: 1 or 2, 3 or 4 (names), 2 or 4 (year), 1 or 3 (ms)
    std::string text;  // Text: the characters; Mark: the mark as written in the format
    bool twelveHour = false; // Hour: the format has an am/pm mark
};

using TSink = std::function<void(const TToken &)>;

char lowerAscii(char c)
{
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

// Only the text is lowered, so `word` must already be lower case; the size check assumes `at` lies
// within the text.
bool startsWithNoCase(std::string_view text, size_t at, std::string_view word)
{
    if (text.size() - at < word.size())
        return false;
    for (size_t k = 0; k < word.size(); ++k)
        if (lowerAscii(text[at + k]) != word[k])
            return false;
    return true;
}

// The length of the am/pm mark that starts at `at`, 0 when there is none.
size_t markLength(std::string_view format, size_t at)
{
    // Returns the length of the matching mark so the caller can skip exactly that many characters,
    // e.g. "AM/PM" gives 5.
    for (std::string_view mark : {"am/pm", "ampm", "a/p"})
        if (startsWithNoCase(format, at, mark))
            return mark.size();
    return 0;
}

// True when the format has an am/pm mark outside quoted text.
bool hasMark(std::string_view format)
{
    for (size_t i = 0; i < format.size(); ++i) {
        // Quoted text is skipped, so a literal 'am' does not switch hours to the 12-hour clock; an
        // unclosed quote makes the rest literal, hence false.
        if (format[i] == '"' || format[i] == '\'') {
            const size_t end = format.find(format[i], i + 1);
            if (end == std::string_view::npos)
                return false;
            i = end;
        } else if (markLength(format, i) > 0) {
            return true;
        }
    }
    return false;
}

std::string utf8(char16_t c)
{
    return util::Utf8Encode(std::u16string_view(&c, 1));
}

// Takes a format apart into tokens; the formats that letters stand for are taken apart in place,
// two levels deep at most (a format that names itself ends there).
void tokenize(std::string_view format, const TFormatSettings &s, int depth, const TSink &sink)
{
    // Stops runaway expansion, e.g. a short date format that itself contains "ddddd"; past two
    // nested levels such a letter yields nothing.
    if (depth > 2)
        return;
    // Decided per level: a nested format is checked on its own text, so its hours follow its own
    // mark, not the outer format's.
    const bool twelveHour = hasMark(format);
    auto text = [&](std::string t) { sink({TPart::Text, 0, std::move(t), false}); };
    auto nested = [&](const std::string &inner) { tokenize(inner, s, depth + 1, sink); };
    char last = 0; // the last format letter, to tell minutes from months
    size_t i = 0;
    while (i < format.size()) {
        const char c = format[i];
        if (c == '"' || c == '\'') {
            const size_t end = format.find(c, i + 1);
            const size_t stop = end == std::string_view::npos ? format.size() : end;
            text(std::string(format.substr(i + 1, stop - i - 1)));
            // With an unclosed quote the rest of the format was taken as text and scanning ends;
            // otherwise the closing quote is skipped.
            i = stop == format.size() ? stop : stop + 1;
            continue;
        }
        if (c == '/') {
            text(utf8(s.dateSeparator));
            ++i;
            continue;
        }
        if (c == ':') {
            text(utf8(s.timeSeparator));
            ++i;
            continue;
        }
        const char lower = lowerAscii(c);
        // Handled before letter runs, so "am/pm" is not read as an 'a' run followed by a month
        // 'm'. Setting last to 'a' also keeps a following 'm' from being read as minutes.
        if (lower == 'a') {
            const size_t n = markLength(format, i);
            last = 'a';
            if (n > 0) {
                sink({TPart::Mark, 0, std::string(format.substr(i, n)), false});
                i += n;
            } else {
                text(std::string(1, c));
                ++i;
            }
            continue;
        }
        // Quotes, '/' and ':' are dealt with above; every other non-letter is copied on its own
        // and leaves `last` unchanged.
        if (!std::isalpha(static_cast<unsigned char>(c))) {
            text(std::string(1, c));
            ++i;
            continue;
        }
        // A run counts the same letter in either case, so "Dd" is a two-letter day; e.g. "dddd"
        // gives a run of 4, a long day name.
        size_t run = 1;
        while (i + run < format.size() && lowerAscii(format[i + run]) == lower)
            ++run;
        i += run;
        const int n = static_cast<int>(run);
        switch (lower) {
        case 'd':
            if (n <= 2)
                sink({TPart::Day, n, {}, false});
            else if (n <= 4)
                sink({TPart::DayName, n, {}, false});
            else
                nested(n == 5 ? s.shortDateFormat : s.longDateFormat);
            break;
        case 'm':
            // Only punctuation and quoted text leave `last` alone, so in "hh:mm" the 'm' still
            // sees 'h' and means minutes. Setting last to 'n' and skipping the assignment below
            // means a later "mm" is a month again.
            if (last == 'h') {
                sink({TPart::Minute, std::min(n, 2), {}, false});
                last = 'n';
                continue;
            }
            if (n <= 2)
                sink({TPart::Month, n, {}, false});
            else
                sink({TPart::MonthName, std::min(n, 4), {}, false});
            break;
        case 'y':
        case 'e':
            // 'e' is read as 'y': one or two letters give two digits, three or more give four.
            sink({TPart::Year, n <= 2 ? 2 : 4, {}, false});
            break;
        case 'h':
            sink({TPart::Hour, std::min(n, 2), {}, twelveHour});
            break;
        case 'n':
            sink({TPart::Minute, std::min(n, 2), {}, false});
            break;
        case 's':
            sink({TPart::Second, std::min(n, 2), {}, false});
            break;
        case 'z':
            // One or two z's write milliseconds without padding; three or more pad to three
            // digits.
            sink({TPart::Milli, n < 3 ? 1 : 3, {}, false});
            break;
        case 't':
            // A single t gives the short time format; tt or longer gives the long one.
            nested(n == 1 ? s.shortTimeFormat : s.longTimeFormat);
            break;
        case 'c':
            nested(s.shortDateFormat);
            text(" ");
            nested(s.longTimeFormat);
            break;
        case 'g':
            break; // era names: the calendars here have none
        default:
            text(std::string(run, c));
            break;
        }
        last = lower;
    }
}

std::string digits(int value, int width)
{
    // Pads with zeros to `width` but never shortens, so a five-digit year stays five digits and
    // width 1 adds nothing.
    std::string out = std::to_string(value);
    if (static_cast<int>(out.size()) < width)
        out.insert(0, static_cast<size_t>(width) - out.size(), '0');
    return out;
}

// The mark as the format writes it: "am/pm" and "a/p" give the part for the time of day in the
// letters' own case, "ampm" the settings' texts.
std::string markText(const std::string &mark, bool afternoon, const TFormatSettings &s)
{
    // "ampm" is the only four-character mark; the others split at their slash, e.g. "AM/PM" in the
    // afternoon gives "PM" and "a/p" in the morning gives "a".
    if (mark.size() == 4)
        return afternoon ? s.timePMString : s.timeAMString;
    const size_t slash = mark.find('/');
    return afternoon ? mark.substr(slash + 1) : mark.substr(0, slash);
}

} // namespace

std::string FormatDateTimeText(std::string_view format, const QDateTime &value, const TFormatSettings &settings)
{
    const QDate date = value.date();
    const QTime time = value.time();
    std::string out;
    tokenize(format, settings, 0, [&](const TToken &t) {
        switch (t.part) {
        case TPart::Text:
            out += t.text;
            break;
        case TPart::Day:
            out += digits(date.day(), t.count);
            break;
        case TPart::DayName: {
            // Qt numbers Monday 1 to Sunday 7; the modulo turns Sunday into 0 to match name arrays
            // that start on Sunday, e.g. Wednesday 3 stays index 3.
            const auto day = static_cast<size_t>(date.dayOfWeek() % 7); // Sunday first
            out += t.count == 3 ? settings.shortDayNames[day] : settings.longDayNames[day];
            break;
        }
        case TPart::Month:
            out += digits(date.month(), t.count);
            break;
        case TPart::MonthName: {
            // Months 1–12 become array indexes 0–11.
            const auto month = static_cast<size_t>(date.month() - 1);
            out += t.count == 3 ? settings.shortMonthNames[month] : settings.longMonthNames[month];
            break;
        }
        case TPart::Year:
            // Two digits keep the last two, e.g. 2024 gives "24"; four digits pad short years,
            // e.g. 987 gives "0987".
            out += t.count == 2 ? digits(date.year() % 100, 2) : digits(date.year(), 4);
            break;
        case TPart::Hour: {
            int hour = time.hour();
            if (t.twelveHour) {
                // On the 12-hour clock, 0 becomes 12, 13 becomes 1 and 12 stays 12.
                hour %= 12;
                if (hour == 0)
                    hour = 12;
            }
            out += digits(hour, t.count);
            break;
        }
        case TPart::Minute:
            out += digits(time.minute(), t.count);
            break;
        case TPart::Second:
            out += digits(time.second(), t.count);
            break;
        case TPart::Milli:
            out += digits(time.msec(), t.count);
            break;
        case TPart::Mark:
            // Noon and later count as afternoon.
            out += markText(t.text, time.hour() >= 12, settings);
            break;
        }
    });
    return out;
}

QString EditorDisplayFormat(std::string_view format, const TFormatSettings &settings)
{
    QString out;
    QString pending; // literal text waiting to be quoted
    // Adjacent text tokens, including the separators, become one quoted literal; a quote inside is
    // doubled, as Qt's display formats expect.
    auto flush = [&] {
        if (pending.isEmpty())
            return;
        out += QLatin1Char('\'') + QString(pending).replace(QLatin1Char('\''), QStringLiteral("''")) +
               QLatin1Char('\'');
        pending.clear();
    };
    tokenize(format, settings, 0, [&](const TToken &t) {
        if (t.part == TPart::Text) {
            pending += QString::fromStdString(t.text);
            return;
        }
        flush();
        if (t.part == TPart::Mark) {
            // Qt's mark letters carry the case of the format's mark, judged by its first letter;
            // with "ampm" the settings' texts play no part, and the editor shows its own.
            out += std::isupper(static_cast<unsigned char>(t.text.front())) ? QStringLiteral("AP")
                                                                             : QStringLiteral("ap");
            return;
        }
        // Qt's letter for each part, repeated by the token's count.
        static constexpr std::pair<TPart, char> kLetters[] = {
            {TPart::Day, 'd'},  {TPart::DayName, 'd'}, {TPart::Month, 'M'},  {TPart::MonthName, 'M'},
            {TPart::Year, 'y'}, {TPart::Hour, 'h'},    {TPart::Minute, 'm'}, {TPart::Second, 's'},
            {TPart::Milli, 'z'}};
        // Counts carry over as repeated letters: name tokens (3 or 4) give "ddd"/"MMMM",
        // milliseconds 1 or 3 give "z"/"zzz"; Qt uses 'M' for months and 'm' for minutes.
        for (const auto &[part, letter] : kLetters)
            if (part == t.part)
                out += QString(t.count, QLatin1Char(letter));
    });
    // Emits any literal text left after the last field.
    flush();
    return out;
}

} // namespace qel::language
