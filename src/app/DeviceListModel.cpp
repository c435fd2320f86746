/*
 * Shows the shared TDeviceList to Qt views as a seven-column table. The model holds a reference to
 * the list and keeps its own row count, so rows appear only through SetRowCount. device() checks a
 * row against both that count and the list size, and a row beyond either gives empty cells. Cell
 * text comes from CellText, which converts device bytes with DeviceToWide; name and comment edits
 * go back into the record through WideToDevice. The address cell also carries a mark colour, an
 * icon and a reach tooltip, while other cells turn italic when the IsCellPending callback says so.
 * TDeviceSortModel orders the view by SortRole.
 */
#include "app/DeviceListModel.h"

#include "app/DeviceText.h"

#include <QColor>
#include <QFont>

namespace qel::app {

// Both lists get exactly colCount entries, because setHeaderText and headerData index them
// directly once the column is range-checked.
TDeviceListModel::TDeviceListModel(TDeviceList &devices, QObject *parent)
    : QAbstractTableModel(parent),
      m_devices(devices),
      m_captions{QStringLiteral("IP Address"), QStringLiteral("Serial Number"), QStringLiteral("Name"),
                 QStringLiteral("Comment"),    QStringLiteral("MAC Address"),   QStringLiteral("Firmware"),
                 QStringLiteral("DHCP/Static")},
      m_hints{QString(), QString(), QString(), QString(), QString(), QString(), QString()}
{
}

void TDeviceListModel::SetRowCount(int rows)
{
    // A negative count is treated as 0.
    rows = std::max(rows, 0);
    if (rows == m_rows)
        return;
    if (rows > m_rows) {
        // Growing from 3 to 5 rows inserts rows 3 and 4 only, so existing rows and the selection
        // stay.
        beginInsertRows({}, m_rows, rows - 1);
        m_rows = rows;
        endInsertRows();
    } else {
        // Shrinking resets the model instead of removing rows, so views rebuild their rows from
        // scratch.
        beginResetModel();
        m_rows = rows;
        endResetModel();
    }
}

void TDeviceListModel::Repaint()
{
    // With no rows there is no valid index to name, so nothing is emitted.
    if (m_rows > 0)
        emit dataChanged(index(0, 0), index(m_rows - 1, colCount - 1));
}

void TDeviceListModel::SetColumnCaption(int column, const QString &caption)
{
    setHeaderText(m_captions, column, caption);
}

QString TDeviceListModel::ColumnCaption(int column) const
{
    return headerText(m_captions, column);
}

void TDeviceListModel::SetColumnHint(int column, const QString &hint)
{
    setHeaderText(m_hints, column, hint);
}

QString TDeviceListModel::ColumnHint(int column) const
{
    return headerText(m_hints, column);
}

// Captions and hints both belong to the header: a change repaints that one section.
void TDeviceListModel::setHeaderText(QStringList &texts, int column, const QString &text)
{
    // An unchanged text emits nothing, so views do not repaint for it.
    if (column < 0 || column >= colCount || texts[column] == text)
        return;
    texts[column] = text;
    emit headerDataChanged(Qt::Horizontal, column, column);
}

QString TDeviceListModel::headerText(const QStringList &texts, int column)
{
    return column >= 0 && column < colCount ? texts[column] : QString();
}

const TDeviceInfo *TDeviceListModel::device(int row) const
{
    // The row is checked against both limits: the sequencer may set a count larger than the list
    // currently holds.
    if (row < 0 || row >= m_rows || static_cast<std::size_t>(row) >= m_devices.size())
        return nullptr;
    return &m_devices[static_cast<std::size_t>(row)];
}

QString TDeviceListModel::CellText(int row, int column) const
{
    const TDeviceInfo *d = device(row);
    if (!d)
        return {};
    switch (column) {
    case colAddress:
        return DeviceToWide(AddressColumnText(*d));
    case colSerial:
        return DeviceToWide(SerialColumnText(d->Serial));
    case colName:
        return DeviceToWide(d->HostName);
    case colComment:
        return DeviceToWide(d->Comment);
    case colMac:
        return DeviceToWide(d->Mac);
    case colFirmware:
        // The blank appears only when both parts exist. Hml "H2" with Version "1.5" gives "H2
        // 1.5", and Version alone gives "1.5".
        return DeviceToWide(d->Hml.empty() || d->Version.empty() ? d->Hml + d->Version : d->Hml + ' ' + d->Version);
    case colAddressMode:
        // The mode column shows the settable texts, not text from the record.
        return d->IsStatic ? m_staticText : m_dhcpText;
    default:
        return {};
    }
}

bool TDeviceListModel::SetCellText(int row, int column, const QString &text)
{
    if (!IsEditableColumn(column) || !device(row))
        return false;
    TDeviceInfo &d = m_devices[static_cast<std::size_t>(row)];
    (column == colName ? d.HostName : d.Comment) = WideToDevice(text);
    emit dataChanged(index(row, column), index(row, column));
    return true;
}

int TDeviceListModel::rowCount(const QModelIndex &parent) const
{
    // Child indexes have no rows, which keeps the model a flat table.
    return parent.isValid() ? 0 : m_rows;
}

int TDeviceListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : colCount;
}

void TDeviceListModel::SetAddressModeTexts(const QString &staticText, const QString &dhcpText)
{
    if (m_staticText == staticText && m_dhcpText == dhcpText)
        return;
    m_staticText = staticText;
    m_dhcpText = dhcpText;
    // Only the mode column repaints, since no other cell uses these texts.
    if (m_rows > 0)
        emit dataChanged(index(0, colAddressMode), index(m_rows - 1, colAddressMode));
}

QVariant TDeviceListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    // The address cell carries the device's marks and how it is reached.
    if (index.column() == colAddress && role != Qt::DisplayRole && role != Qt::EditRole && role != SortRole)
        return addressDecoration(index.row(), role);
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return CellText(index.row(), index.column());
    case SortRole:
        if (index.column() == colAddress)
            return AddressSortKey(CellText(index.row(), index.column()));
        return CellText(index.row(), index.column());
    case Qt::FontRole:
    case Qt::ToolTipRole: {
        // An unset callback means no cell is pending; it is checked first because calling an empty
        // std::function throws.
        if (!IsCellPending || !IsCellPending(index.row(), index.column()))
            return {};
        if (role == Qt::ToolTipRole)
            return m_pendingHint;
        QFont italic;
        italic.setItalic(true);
        return italic;
    }
    default:
        return {};
    }
}

TDeviceListModel::TMark TDeviceListModel::MarkOf(const TDeviceInfo &device)
{
    // The duplicate check comes first, so it wins when both flags are set.
    if (device.DuplicateIp)
        return markDuplicateIp;
    return device.OutsideSubnet ? markOutsideSubnet : markNone;
}

void TDeviceListModel::SetMarkIcons(const QIcon &outsideSubnet, const QIcon &duplicateIp)
{
    m_outsideSubnetIcon = outsideSubnet;
    m_duplicateIpIcon = duplicateIp;
    Repaint();
}

void TDeviceListModel::SetReachTexts(const TReachTexts &texts)
{
    m_reachTexts = texts;
    Repaint();
}

QString TDeviceListModel::AddressToolTip(int row) const
{
    const TDeviceInfo *d = device(row);
    // ReachLines are joined with LF; an empty result makes the caller show no tooltip.
    return d ? ReachLines(*d, m_reachTexts).join(QLatin1Char('\n')) : QString();
}

QVariant TDeviceListModel::addressDecoration(int row, int role) const
{
    const TDeviceInfo *d = device(row);
    if (!d)
        return {};
    const TMark mark = MarkOf(*d);
    switch (role) {
    case Qt::ToolTipRole: {
        const QString tip = AddressToolTip(row);
        return tip.isEmpty() ? QVariant() : QVariant(tip);
    }
    case Qt::BackgroundRole:
        if (mark == markNone)
            return {};
        return QColor(mark == markDuplicateIp ? kDuplicateIpColor : kOutsideSubnetColor);
    case Qt::DecorationRole:
        if (mark == markNone)
            return {};
        return mark == markDuplicateIp ? m_duplicateIpIcon : m_outsideSubnetIcon;
    default:
        return {};
    }
}

QVariant TDeviceListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // The vertical header and out-of-range sections get nothing, so Qt falls back to its defaults.
    if (orientation != Qt::Horizontal || section < 0 || section >= colCount)
        return {};
    if (role == Qt::DisplayRole)
        return m_captions[section];
    if (role == Qt::ToolTipRole && !m_hints[section].isEmpty())
        return m_hints[section];
    return {};
}

Qt::ItemFlags TDeviceListModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (IsEditableColumn(index.column()))
        f |= Qt::ItemIsEditable;
    return f;
}

bool TDeviceListModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || role != Qt::EditRole)
        return false;
    return SetCellText(index.row(), index.column(), value.toString());
}

TDeviceSortModel::TDeviceSortModel(QObject *parent) : QSortFilterProxyModel(parent)
{
    // Dynamic sorting re-sorts the view when cell data changes, for example after SetCellText or
    // Repaint.
    setSortRole(TDeviceListModel::SortRole);
    setDynamicSortFilter(true);
}

bool TDeviceSortModel::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    const QVariant a = left.data(sortRole());
    const QVariant b = right.data(sortRole());
    // Only the address column's SortRole yields numbers; any other pair compares as text, case
    // ignored.
    if (a.typeId() == QMetaType::ULongLong && b.typeId() == QMetaType::ULongLong)
        return a.toULongLong() < b.toULongLong();
    return a.toString().compare(b.toString(), Qt::CaseInsensitive) < 0;
}

} // namespace qel::app

namespace qel::app {

quint64 AddressSortKey(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    // A text without exactly four dotted parts, such as "?.?.?.?", gets 2^32 (4294967296). That is
    // above the largest address, 4294967295, so it sorts after every address.
    if (parts.size() != 4)
        return quint64(1) << 32;
    quint64 value = 0;
    for (const QString &part : parts) {
        bool ok = false;
        const uint octet = part.toUInt(&ok);
        if (!ok || octet > 255)
            return quint64(1) << 32;
        value = value << 8 | octet;
    }
    return value;
}

bool IsEditStartKey(char16_t key)
{
    // Only ASCII digits and letters count; other letters do not start an edit.
    return key == u'\b' || (key >= u'0' && key <= u'9') || (key >= u'a' && key <= u'z')
        || (key >= u'A' && key <= u'Z') || key == u'_';
}

QString EditStartText(const QString &cellText, char16_t key)
{
    // Backspace on an empty cell leaves it empty, because the length is clamped at 0.
    if (key == u'\b')
        return cellText.left(std::max<qsizetype>(cellText.size() - 1, 0));
    if (key != 0 && IsEditStartKey(key))
        return cellText + QChar(key);
    return cellText;
}

} // namespace qel::app
