// The device list as Qt's views see it: rows are the records of Devices in index order, with the
// row count set by the sequencer (a virtual list: the model never sorts and never counts the
// records itself). Columns: "IP Address", "Serial Number", "Name", "Comment", and the optional
// "MAC Address", firmware and DHCP/static columns. Sorting is the view's business
// (TDeviceSortModel): the records keep their order and indices.
#pragma once

#include "app/DeviceInfo.h"
#include "app/DeviceReach.h"

#include <QAbstractTableModel>
#include <QSortFilterProxyModel>
#include <QIcon>
#include <QStringList>

#include <functional>

namespace qel::app {

class TDeviceListModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum TColumn {
        colAddress = 0,
        colSerial = 1,
        colName = 2,
        colComment = 3,
        colMac = 4,
        colFirmware = 5,
        colAddressMode = 6,
        colCount = 7,
        colFirstOptional = colMac
    };
    // The role that sorts a column: the address as a number, other columns as their text.
    static constexpr int SortRole = Qt::UserRole + 1;

    // The marks of the address cell: a colour and an icon (README, "The device list's marks").
    // An address conflict is the graver one and wins when both apply.
    enum TMark { markNone = 0, markOutsideSubnet = 1, markDuplicateIp = 2 };
    static constexpr QRgb kOutsideSubnetColor = 0xFFE6A0; // amber
    static constexpr QRgb kDuplicateIpColor = 0xFFB4B4;   // light red
    [[nodiscard]] static TMark MarkOf(const TDeviceInfo &device);
    void SetMarkIcons(const QIcon &outsideSubnet, const QIcon &duplicateIp);
    // The address cell's tooltip: how the device is reached and its hints.
    void SetReachTexts(const TReachTexts &texts);
    [[nodiscard]] const TReachTexts &ReachTexts() const { return m_reachTexts; }
    [[nodiscard]] QString AddressToolTip(int row) const;

    explicit TDeviceListModel(TDeviceList &devices, QObject *parent = nullptr);

    // Rows shown; extra rows are inserted at the end, fewer rows reset the list.
    void SetRowCount(int rows);
    [[nodiscard]] int RowCount() const { return m_rows; }
    // Every cell may have changed (a write started or ended).
    void Repaint();

    void SetColumnCaption(int column, const QString &caption);
    [[nodiscard]] QString ColumnCaption(int column) const;
    void SetColumnHint(int column, const QString &hint);
    [[nodiscard]] QString ColumnHint(int column) const;

    // The texts the DHCP/static column shows.
    void SetAddressModeTexts(const QString &staticText, const QString &dhcpText);
    // Cells whose text the user typed in place and that the device has not got yet: shown in
    // italics with this hint.
    std::function<bool(int row, int column)> IsCellPending;
    void SetPendingHint(const QString &hint) { m_pendingHint = hint; }
    [[nodiscard]] const QString &PendingHint() const { return m_pendingHint; }

    // The cell's text as the list shows it.
    [[nodiscard]] QString CellText(int row, int column) const;
    // Name and comment may be edited; the new text goes into the record.
    [[nodiscard]] static bool IsEditableColumn(int column) { return column == colName || column == colComment; }
    bool SetCellText(int row, int column, const QString &text);

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] int columnCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    [[nodiscard]] Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;

private:
    [[nodiscard]] const TDeviceInfo *device(int row) const;
    [[nodiscard]] QVariant addressDecoration(int row, int role) const;
    void setHeaderText(QStringList &texts, int column, const QString &text);
    [[nodiscard]] static QString headerText(const QStringList &texts, int column);

    TDeviceList &m_devices;
    int m_rows = 0;
    QStringList m_captions;
    QStringList m_hints;
    QString m_staticText = QStringLiteral("Static");
    QString m_dhcpText = QStringLiteral("DHCP");
    QString m_pendingHint = QStringLiteral("not written yet");
    TReachTexts m_reachTexts;
    QIcon m_outsideSubnetIcon;
    QIcon m_duplicateIpIcon;
};

// The view's order of the device list: arrival order (the records' order) unless a column is
// chosen; addresses sort by their numeric value, texts without regard to case, and equal cells
// keep arrival order.
class TDeviceSortModel : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    explicit TDeviceSortModel(QObject *parent = nullptr);

protected:
    [[nodiscard]] bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;
};

} // namespace qel::app

namespace qel::app {

// The text an in-place edit starts with when a key started it: Backspace ("\b") takes the last
// character off the cell's text, a digit, a letter or "_" is appended; no key (0) or any other
// leaves the text as it is.
[[nodiscard]] QString EditStartText(const QString &cellText, char16_t key);
// Keys that start an in-place edit when typed on the list.
[[nodiscard]] bool IsEditStartKey(char16_t key);
// A dotted IPv4 address as a number for sorting; texts that are no address sort after every
// address.
[[nodiscard]] quint64 AddressSortKey(const QString &text);

} // namespace qel::app
