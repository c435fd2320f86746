/*
 * Turns device records into text for export and copying. ExportValues makes one row of strings per
 * device, in the order ExportColumns lists. FormatDevices builds every row first and then writes
 * the rows in one of four layouts: an aligned table under the given or English headings, CSV under
 * the column keys, a JSON array with one object per line, or tab-separated lines with no header.
 * CsvField, JsonString and tsvField escape single values, each in its own way. Every 8-bit device
 * text passes through DeviceToWide before it is laid out.
 */
#include "app/DeviceExport.h"

#include "app/DeviceText.h"

#include <algorithm>

namespace qel::app {

namespace {

// The single place where device bytes become Unicode here, so every format converts them the same
// way.
QString text(const std::string &bytes)
{
    return DeviceToWide(bytes);
}

// Tabs and line breaks would split a copied row; the clipboard gets a blank instead.
QString tsvField(QString value)
{
    for (QChar &c : value)
        if (c == QLatin1Char('\t') || c == QLatin1Char('\r') || c == QLatin1Char('\n'))
            c = QLatin1Char(' ');
    return value;
}

// The marks the window shows, as words: "outside-subnet", "duplicate-ip", blank-separated.
QString hints(const TDeviceInfo &device)
{
    // Both words appear, outside-subnet first, when both flags are set; with neither flag the
    // result is the empty text, and the JSON or CSV field is then empty.
    QStringList words;
    if (device.OutsideSubnet)
        words << QStringLiteral("outside-subnet");
    if (device.DuplicateIp)
        words << QStringLiteral("duplicate-ip");
    return words.join(QLatin1Char(' '));
}

QString table(const std::vector<QStringList> &rows, const QStringList &header)
{
    // Each column's width is its widest cell among the header and all rows, so every column lines
    // up.
    std::vector<qsizetype> widths(static_cast<std::size_t>(header.size()), 0);
    auto measure = [&widths](const QStringList &row) {
        for (qsizetype c = 0; c < row.size(); ++c)
            widths[static_cast<std::size_t>(c)] = std::max(widths[static_cast<std::size_t>(c)], row[c].size());
    };
    measure(header);
    for (const QStringList &row : rows)
        measure(row);
    QString out;
    auto line = [&out, &widths](const QStringList &row) {
        QString l;
        for (qsizetype c = 0; c < row.size(); ++c) {
            if (c > 0)
                l += QStringLiteral("  ");
            // leftJustified pads a cell and never cuts it. With widths 3 and 7, the row {"IP","x"}
            // becomes "IP " + "  " + "x      ", and chopping the blanks below leaves "IP   x".
            l += row[c].leftJustified(widths[static_cast<std::size_t>(c)]);
        }
        // No blanks at the end of a line when its last cells are empty.
        while (l.endsWith(QLatin1Char(' ')))
            l.chop(1);
        out += l + QLatin1Char('\n');
    };
    line(header);
    for (const QStringList &row : rows)
        line(row);
    return out;
}

} // namespace

// Names must match exactly in lower case: "CSV" gives nothing. Tsv has no name here, so only code
// can choose it.
std::optional<TExportFormat> ExportFormatByName(std::string_view name)
{
    if (name == "table")
        return TExportFormat::Table;
    if (name == "csv")
        return TExportFormat::Csv;
    if (name == "json")
        return TExportFormat::Json;
    return std::nullopt;
}

const std::vector<TExportColumn> &ExportColumns()
{
    // Built once on first call, so the returned reference stays valid for the whole program. Its
    // order must match ExportValues entry by entry, because the JSON writer takes a row's values
    // by column index.
    static const std::vector<TExportColumn> columns = {
        {"mac", "MAC"},           {"address", "Address"}, {"mode", "Mode"},       {"ip", "IP"},
        {"mask", "Mask"},         {"gateway", "Gateway"}, {"dns", "DNS"},         {"name", "Name"},
        {"comment", "Comment"},   {"product", "Product"}, {"serial", "Serial"},   {"firmware", "Firmware"},
        {"hml", "HML"},           {"interface", "Interface"}, {"hints", "Hints"},
    };
    return columns;
}

QStringList ExportValues(const TDeviceInfo &device)
{
    // The mode is always the English "static" or "DHCP", whatever the list shows. The interface
    // name is read as UTF-8, not in the device code page.
    return {text(device.Mac),
            text(device.RealIp),
            device.IsStatic ? QStringLiteral("static") : QStringLiteral("DHCP"),
            text(device.Ip),
            text(device.Mask),
            text(device.Gateway),
            text(device.Dns),
            text(device.HostName),
            text(device.Comment),
            text(ProductFamily(device.Serial)),
            text(device.Serial),
            text(device.Version),
            text(device.Hml),
            QString::fromStdString(device.Reach.Interface),
            hints(device)};
}

QString CsvField(const QString &value)
{
    // A blank at either end forces quotes so that readers which trim fields keep it. For example,
    // a "b" becomes "a ""b""" once quoted.
    const bool quote = value.contains(QLatin1Char(',')) || value.contains(QLatin1Char('"')) ||
                       value.contains(QLatin1Char('\r')) || value.contains(QLatin1Char('\n')) ||
                       value.startsWith(QLatin1Char(' ')) || value.endsWith(QLatin1Char(' '));
    if (!quote)
        return value;
    QString quoted = value;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString JsonString(const QString &value)
{
    QString out = QStringLiteral("\"");
    for (const QChar c : value) {
        switch (c.unicode()) {
        case '"':
            out += QStringLiteral("\\\"");
            break;
        case '\\':
            out += QStringLiteral("\\\\");
            break;
        case '\n':
            out += QStringLiteral("\\n");
            break;
        case '\r':
            out += QStringLiteral("\\r");
            break;
        case '\t':
            out += QStringLiteral("\\t");
            break;
        default:
            if (c.unicode() < 0x20)
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    return out + QLatin1Char('"');
}

QString FormatDevices(const std::vector<const TDeviceInfo *> &devices, TExportFormat format, const QStringList &captions)
{
    const std::vector<TExportColumn> &columns = ExportColumns();
    std::vector<QStringList> rows;
    rows.reserve(devices.size());
    for (const TDeviceInfo *d : devices)
        rows.push_back(ExportValues(*d));
    QString out;
    switch (format) {
    case TExportFormat::Table: {
        // Missing captions are filled from the English captions in column order. With 2 captions,
        // the other 13 headings are English.
        QStringList header = captions;
        for (qsizetype c = header.size(); c < static_cast<qsizetype>(columns.size()); ++c)
            header << QString::fromLatin1(columns[static_cast<std::size_t>(c)].Caption);
        // mid drops extra captions, so 20 captions still give 15 headings.
        return table(rows, header.mid(0, static_cast<qsizetype>(columns.size())));
    }
    case TExportFormat::Csv: {
        QStringList header;
        for (const TExportColumn &c : columns)
            header << QString::fromLatin1(c.Key);
        // The CSV header always uses the stable keys, never translated captions.
        out = header.join(QLatin1Char(',')) + QLatin1Char('\n');
        for (const QStringList &row : rows) {
            QStringList fields;
            for (const QString &v : row)
                fields << CsvField(v);
            out += fields.join(QLatin1Char(',')) + QLatin1Char('\n');
        }
        return out;
    }
    case TExportFormat::Json: {
        // An empty list gives "[]" on one line instead of an empty bracket pair spread over two
        // lines.
        if (rows.empty())
            return QStringLiteral("[]\n");
        // One object per line: readable, and a line per device for grep.
        out = QStringLiteral("[\n");
        for (std::size_t r = 0; r < rows.size(); ++r) {
            QStringList members;
            for (std::size_t c = 0; c < columns.size(); ++c)
                members << JsonString(QString::fromLatin1(columns[c].Key)) + QStringLiteral(": ") +
                               JsonString(rows[r][static_cast<qsizetype>(c)]);
            // Every object except the last is followed by a comma, which keeps the array valid
            // JSON.
            out += QStringLiteral("  {") + members.join(QStringLiteral(", ")) + QLatin1Char('}') +
                   (r + 1 < rows.size() ? QStringLiteral(",\n") : QStringLiteral("\n"));
        }
        return out + QStringLiteral("]\n");
    }
    // No header line here: each copied row is a device.
    case TExportFormat::Tsv:
        for (const QStringList &row : rows) {
            QStringList fields;
            for (const QString &v : row)
                fields << tsvField(v);
            out += fields.join(QLatin1Char('\t')) + QLatin1Char('\n');
        }
        return out;
    }
    return out;
}

// Collects a pointer to each record in list order. The pointers refer into devices and are used
// only during this call.
QString FormatDevices(const TDeviceList &devices, TExportFormat format, const QStringList &captions)
{
    std::vector<const TDeviceInfo *> all;
    all.reserve(devices.size());
    for (const TDeviceInfo &d : devices)
        all.push_back(&d);
    return FormatDevices(all, format, captions);
}

} // namespace qel::app
