// Dates and times written by the formats of the process's formatting settings (the short and long
// date and time formats that follow the current language).
//
// Format letters, case ignored: d, dd (day), ddd, dddd (day name), ddddd, dddddd (short, long
// date format); m, mm (month; minutes right after an hour), mmm, mmmm (month name); yy, yyyy
// (year; one to two letters give two digits); h, hh (hour, 12-hour clock when the format has an
// am/pm mark); n, nn (minutes); s, ss (seconds); z, zzz (milliseconds); t, tt (short, long time
// format); c (short date, a blank, long time); am/pm, a/p (the mark in the letters' case); ampm
// (the settings' am and pm texts). "/" is the date separator, ":" the time separator, text in
// double or single quotes is copied as it is, and every other character stands for itself.
#pragma once

#include "language/FormatSettings.h"

#include <QDateTime>
#include <QString>
#include <string>
#include <string_view>

namespace qel::language {

// The value written by `format` (UTF-8).
[[nodiscard]] std::string FormatDateTimeText(std::string_view format, const QDateTime &value,
                                             const TFormatSettings &settings);

// The same format as a display format of Qt's date-time editor: separators and other text become
// quoted literals, so that the editor shows what FormatDateTimeText writes.
[[nodiscard]] QString EditorDisplayFormat(std::string_view format, const TFormatSettings &settings);

} // namespace qel::language
