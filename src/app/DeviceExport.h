// The device list as text for people and programs: an aligned table for a terminal, CSV with a
// header row, JSON (an array of objects with stable keys), and tab-separated lines for the
// clipboard. The command line prints these and the window exports and copies them, so both give
// the same content.
//
// The devices' 8-bit texts are shown in the host's code page, as the window shows them; the
// results are Unicode texts, written out as UTF-8.
#pragma once

#include "app/DeviceInfo.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <string_view>
#include <vector>

namespace qel::app {

enum class TExportFormat { Table, Csv, Json, Tsv };

// "table", "csv", "json"; nothing for any other name.
[[nodiscard]] std::optional<TExportFormat> ExportFormatByName(std::string_view name);

struct TExportColumn
{
    const char *Key;     // the JSON key and the CSV header: stable, never translated
    const char *Caption; // the table's heading in English; the language key is "Col" + Key
};

// The columns in the order they are written.
[[nodiscard]] const std::vector<TExportColumn> &ExportColumns();

// The values of one device in column order.
[[nodiscard]] QStringList ExportValues(const TDeviceInfo &device);

// The devices in the given format, every line ended by LF. captions: the table's headings in
// column order (the English captions when empty); the other formats ignore them.
[[nodiscard]] QString FormatDevices(const std::vector<const TDeviceInfo *> &devices, TExportFormat format,
                                    const QStringList &captions = {});
[[nodiscard]] QString FormatDevices(const TDeviceList &devices, TExportFormat format,
                                    const QStringList &captions = {});

// One CSV field: quoted when it holds a comma, a double quote, a line break or blanks at either
// end, with double quotes doubled.
[[nodiscard]] QString CsvField(const QString &value);
// A JSON string literal with its quotes.
[[nodiscard]] QString JsonString(const QString &value);

} // namespace qel::app
