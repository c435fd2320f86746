// Dates and times written by the formats of the formatting settings, and the same formats given
// to Qt's date-time editor.
#include "language/DateTimeFormat.h"
#include "language/FormatSettings.h"

#include <gtest/gtest.h>

using namespace qel::language;

namespace {

// English names with '.' as date separator and ':' as time separator. The short date format
// "d/m/yyyy" is why '/' in a format comes out as '.'.
TFormatSettings EnglishNamesDotDate()
{
    TFormatSettings s;
    s.shortMonthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    s.longMonthNames = {"January", "February", "March",     "April",   "May",      "June",
                        "July",    "August",   "September", "October", "November", "December"};
    s.shortDayNames = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    s.longDayNames = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
    s.dateSeparator = u'.';
    s.timeSeparator = u':';
    s.timeAMString = "AM";
    s.timePMString = "PM";
    s.shortDateFormat = "d/m/yyyy";
    s.longDateFormat = "dddd d mmmm yyyy";
    s.shortTimeFormat = "h:mm";
    s.longTimeFormat = "h:mm:ss";
    return s;
}

struct FormatCase
{
    const char *format;
    const char *text;
    // False where the formatter's text and Qt's differ, so only the formatter is checked.
    bool editorAgrees; // Qt's editor can show exactly this
};

TEST(DateTimeFormat, WritesEachPartAndTheEditorShowsTheSame)
{
    const TFormatSettings s = EnglishNamesDotDate();
    // 13:05:07.045 on a Saturday: an afternoon hour shows the 12-hour clock, and a millisecond
    // count below 100 shows the padding.
    const QDateTime afternoon(QDate(2024, 3, 9), QTime(13, 5, 7, 45)); // a Saturday
    const FormatCase cases[] = {
        {"d/m/yyyy", "9.3.2024", true},
        {"dd/MM/yy", "09.03.24", true},
        {"h:mm:ss", "13:05:07", true},
        {"hh:nn:ss.zzz", "13:05:07.045", true},
        {"h:m:s z", "13:5:7 45", false}, // Qt writes the fraction of the second: 045
        {"h:mm AMPM", "1:05 PM", true},
        {"hh:mm am/pm", "01:05 pm", true},
        {"HH:MM A/P", "01:05 P", false},
        {"dddd d mmmm yyyy", "Saturday 9 March 2024", true},
        {"ddd, mmm d", "Sat, Mar 9", true},
        {"mmmmm yyyy", "March 2024", true},
        {"'at' h \"o'clock\"", "at 13 o'clock", true},
        {"h:nn 'am/pm'", "13:05 am/pm", true}, // a quoted mark is text and keeps the 24-hour clock
        {"h:mm'' AMPM", "1:05 PM", true},       // an empty quoted text hides no mark
        {"t", "13:05", true},
        {"tt", "13:05:07", true},
        {"ddddd", "9.3.2024", true},
        {"dddddd", "Saturday 9 March 2024", true},
        {"c", "9.3.2024 13:05:07", true},
        {"yyyy-mm-dd", "2024-03-09", true},
        {"d/m/yyyy r.", "9.3.2024 r.", true}, // a letter that stands for nothing is itself
    };
    for (const FormatCase &c : cases) {
        // Every case checks the formatter; the editor form is checked only where the two are meant
        // to agree.
        EXPECT_EQ(FormatDateTimeText(c.format, afternoon, s), c.text) << c.format;
        if (c.editorAgrees) {
            // EditorDisplayFormat turns the same format into one QDateTime::toString understands.
            EXPECT_EQ(afternoon.toString(EditorDisplayFormat(c.format, s)).toStdString(), c.text)
                << c.format << " as " << EditorDisplayFormat(c.format, s).toStdString();
        }
    }
    const QDateTime morning(QDate(2024, 12, 1), QTime(0, 30)); // a Sunday
    // Half past midnight: hour 0 is 12 with AM/A on a 12-hour clock, and 00 with hh alone.
    EXPECT_EQ(FormatDateTimeText("h:mm AMPM", morning, s), "12:30 AM") << "midnight is 12 on a 12-hour clock";
    EXPECT_EQ(FormatDateTimeText("hh:mm", morning, s), "00:30");
    EXPECT_EQ(FormatDateTimeText("hh:mm am/pm", morning, s), "12:30 am");
    EXPECT_EQ(FormatDateTimeText("h:mm A/P", morning, s), "12:30 A");
    EXPECT_EQ(FormatDateTimeText("ddd d mmm", morning, s), "Sun 1 Dec");
}

TEST(DateTimeFormat, SeparatorsComeFromTheSettings)
{
    TFormatSettings s = EnglishNamesDotDate();
    s.dateSeparator = u'-';
    s.timeSeparator = u'.';
    const QDateTime value(QDate(2024, 3, 9), QTime(8, 4, 0));
    // '/' and ':' in the format take the settings' separators, so both the formatter and the
    // editor write '-' and '.'; "nn" gives the minutes.
    EXPECT_EQ(FormatDateTimeText("d/m/yy h:nn:ss", value, s), "9-3-24 8.04.00");
    EXPECT_EQ(value.toString(EditorDisplayFormat("d/m/yy h:nn:ss", s)).toStdString(), "9-3-24 8.04.00");
    s.timeSeparator = u'\u00B7'; // a separator beyond ASCII is written in UTF-8
    EXPECT_EQ(FormatDateTimeText("h:nn", value, s), "8\xC2\xB7" "04");
}

TEST(DateTimeFormat, AFormatThatNamesItselfEnds)
{
    TFormatSettings s = EnglishNamesDotDate();
    // The short date format uses "ddddd", the code for the short date itself. Writing it must end
    // rather than loop, and the trailing "/d" still gives the separator and day 9.
    s.shortDateFormat = "ddddd/d";
    const std::string text = FormatDateTimeText("ddddd", QDateTime(QDate(2024, 3, 9), QTime()), s);
    EXPECT_FALSE(text.empty());
    EXPECT_TRUE(text.ends_with(".9")) << text;
}

// The hour of the time formats: two digits or one, a 24-hour clock or a mark in front of the
// time or behind it.
TEST(DateTimeFormat, TimeFormatsFollowTheLeadingZeroClockAndMark)
{
    struct Case
    {
        int leadingZero;
        int clock24;
        int markFirst;
        const char *shortFormat;
        const char *longFormat;
    };
    // Each row gives BuildTimeFormats its three switches: leading zero, 24-hour clock and mark
    // first. A 24-hour clock gets no AMPM, so the mark-first switch changes nothing there.
    const Case cases[] = {
        {0, 1, 0, "h:mm", "h:mm:ss"},           {1, 1, 0, "hh:mm", "hh:mm:ss"},
        {1, 1, 1, "hh:mm", "hh:mm:ss"},         {0, 0, 0, "h:mm AMPM", "h:mm:ss AMPM"},
        {1, 0, 0, "hh:mm AMPM", "hh:mm:ss AMPM"}, {0, 0, 1, "AMPM h:mm", "AMPM h:mm:ss"},
    };
    for (const Case &c : cases) {
        TFormatSettings s;
        BuildTimeFormats(c.leadingZero, c.clock24, c.markFirst, s);
        EXPECT_EQ(s.shortTimeFormat, c.shortFormat) << c.leadingZero << c.clock24 << c.markFirst;
        EXPECT_EQ(s.longTimeFormat, c.longFormat) << c.leadingZero << c.clock24 << c.markFirst;
    }
}

// The host's names of days (Sunday first) and months, and its time formats.
TEST(DateTimeFormat, HostSettingsNameDaysSundayFirst)
{
    TFormatSettings s;
    // 0x0409 fills English names with Sunday at index 0 and a 12-hour time format. 0x0405, read
    // into the same settings, replaces them with a 24-hour long time format.
    ASSERT_TRUE(ReadHostFormatSettings(0x0409, s));
    EXPECT_EQ(s.longDayNames[0], "Sunday");
    EXPECT_EQ(s.longDayNames[1], "Monday");
    EXPECT_EQ(s.longDayNames[6], "Saturday");
    EXPECT_EQ(s.shortDayNames[0], "Sun");
    EXPECT_EQ(s.shortDayNames[6], "Sat");
    EXPECT_EQ(s.longMonthNames[0], "January");
    EXPECT_EQ(s.longMonthNames[11], "December");
    EXPECT_EQ(s.shortMonthNames[0], "Jan");
    EXPECT_EQ(s.shortMonthNames[11], "Dec");
    EXPECT_EQ(s.shortTimeFormat, "h:mm AMPM");
    EXPECT_EQ(s.longTimeFormat, "h:mm:ss AMPM");
    ASSERT_TRUE(ReadHostFormatSettings(0x0405, s));
    EXPECT_EQ(s.longTimeFormat, "h:mm:ss");
    EXPECT_EQ(s.longDayNames[0], "ned\xC4\x9Ble");
    TFormatSettings untouched;
    // Without host data the call fails and leaves the settings as they were, with empty names.
    EXPECT_FALSE(ReadHostFormatSettings(0x0436, untouched)) << "no host data";
    EXPECT_EQ(untouched.longDayNames[0], "");
}

} // namespace
