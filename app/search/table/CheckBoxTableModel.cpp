/*
 * Presents a list of DeviceInfo records as the rows of a Qt table of one kind, with columns that
 * DeviceTableEditions chooses per customer edition and kind. data() calls the kind's display
 * function from kTableKindRows, and that function reads each cell either by the column's header id
 * or by a cell code from the shared code maps. Check and https states live in each DeviceInfo
 * (checkState indexed by kind, and httpsCheck). The model derives the shown, checked and https
 * lists from them, which refreshShownList, updateCheckedList and updateHttpsList rebuild and which
 * drive the header boxes through signals. A language or protocol change rebuilds the headers.
 */
#include "search/table/CheckBoxTableModel.h"

#include "devices/DeviceInfo.h"
#include "devices/StatusReasons.h"
#include "search/table/TableViewSortProxy.h"
#include "shell/GKAppSetting.h"
#include "shell/TextTable.h"
#include "shell/edition/DeviceTableEditions.h"

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QIcon>
#include <QtDebug>
#include <algorithm>

// Shared by every model and refilled by each constructor through initCellCodeMaps. The key is a
// list of editions and the value is the cell codes of columns 1 onwards.
CheckBoxTableModel::CellCodeMap CheckBoxTableModel::upgradeCellCodes;
CheckBoxTableModel::CellCodeMap CheckBoxTableModel::videoFormatCellCodes;

namespace
{

using CellRule = DeviceTableEditions::CellRule;

// Language-table numbers of the column headers; each stands for one value of
// the row's device.
enum HeaderText {
    // Each value is both passed to TextTable::text for the title and compared with the ids in
    // DeviceTableEditions::headerIds, so it must match both tables.
    RowNumberHeader = 31,
    AddressHeader = 32,
    MediaPortHeader = 33,
    ChannelsHeader = 34,
    TypeHeader = 35,
    SoftwareHeader = 36,
    MaskHeader = 37,
    GatewayHeader = 38,
    MacHeader = 39,
    WebPortHeader = 42,
    NetworkModeHeader = 43,
    StatusHeader = 44,
    NameHeader = 60,
    P2pHeader = 127,
    QueriedVersionHeader = 142,
    MatchTextHeader = 145,
    HttpsHeader = 158,
    ResolutionHeader = 175,
    FrameRateHeader = 176,
    CodecHeader = 177,
    BitrateHeader = 181,
    ChannelNameHeader = 182,
    NamePositionHeader = 183,
    TimePositionHeader = 184,
    ShortMacHeader = 190,
    ShortAddressHeader = 191,
    ProductionDateHeader = 192,
    ActivatedHeader = 198,
    ExportDiskHeader = 242,
    TelnetHeader = 243,
    Ipv6Header = 285,
    SerialNumberHeader = 308,
};

// The tool tip's line under a name that the device's answer may have cut
// (%1: the bytes the answer holds).
constexpr int NameCutText = 352;

// Read on every call, so a change of customer takes effect at the next cell or header that is
// built.
int currentCustomer()
{
    return GKAppSetting::instance()->customerId();
}

const DeviceTableEditions::Rules& currentRules()
{
    return DeviceTableEditions::rules(currentCustomer());
}

// Guards every index into checkState, statusCellIndex and kTableKindRows.
bool validKind(int kind)
{
    return kind >= 0 && kind < CheckBoxTableModel::kKindCount;
}

// ---- The table-kind catalogue --------------------------------------------------

// What a table of one kind shows. The constructor takes all three, so a
// row cannot leave its display function out: the sanitizer builds cannot
// compare a member function's address with null at compile time.
struct TableKindRow {
    using Display = QVariant (CheckBoxTableModel::*)(int row, int column) const;
    // Because the constructor takes all three values, a row that leaves out its display function
    // does not compile.
    constexpr TableKindRow(CheckBoxTableModel::TableKind kind, int family, Display display)
        : kind(kind)
        , family(family)
        , display(display)
    {
    }
    CheckBoxTableModel::TableKind kind;
    // The status family (DeviceInfo::StatusFamily) of its status column;
    // some editions show the last status instead
    // (DeviceTableEditions::showsLastStatus).
    int family;
    // The value of a cell of its rows.
    Display display;
};

// One row per table kind, in the order of TableKinds::TableKind.
constexpr TableKindRow kTableKindRows[] = {
    // kind, status family, cells
    { CheckBoxTableModel::SearchTable, DeviceInfo::NetworkFamily, &CheckBoxTableModel::displaySearch },
    { CheckBoxTableModel::UpgradeTable, DeviceInfo::UpgradeFamily, &CheckBoxTableModel::displayUpgrade },
    { CheckBoxTableModel::DeviceSettingsTable, DeviceInfo::LastStatus,
        &CheckBoxTableModel::displayDeviceSettings },
    { CheckBoxTableModel::ImportExportTable, DeviceInfo::ConfigFamily,
        &CheckBoxTableModel::displayImportExport },
    { CheckBoxTableModel::PasswordTable, DeviceInfo::PasswordFamily, &CheckBoxTableModel::displayPassword },
    { CheckBoxTableModel::ExcelTable, DeviceInfo::Family3, &CheckBoxTableModel::displayExcel },
    { CheckBoxTableModel::RangeSearchTable, DeviceInfo::Family4, &CheckBoxTableModel::displayRangeSearch },
    { CheckBoxTableModel::StreamTable, DeviceInfo::StreamFamily, &CheckBoxTableModel::displayStream },
    { CheckBoxTableModel::OsdTable, DeviceInfo::OsdFamily, &CheckBoxTableModel::displayOsd },
    { CheckBoxTableModel::RecoveryTable, DeviceInfo::RecoveryFamily, &CheckBoxTableModel::displayRecovery },
    { CheckBoxTableModel::InitialiseTable, DeviceInfo::ActivateFamily,
        &CheckBoxTableModel::displayInitialise },
    { CheckBoxTableModel::RebootTable, DeviceInfo::RebootFamily, &CheckBoxTableModel::displayReboot },
    { CheckBoxTableModel::ChangeDeviceTable, DeviceInfo::ChangeDeviceFamily,
        &CheckBoxTableModel::displayChangeDevice },
    { CheckBoxTableModel::DeveloperTable, DeviceInfo::LastStatus, &CheckBoxTableModel::displayDeveloper },
    { CheckBoxTableModel::AutoUpgradeTable, DeviceInfo::AutoUpgradeFamily,
        &CheckBoxTableModel::displayAutoUpgrade },
    { CheckBoxTableModel::VideoFormatTable, DeviceInfo::VideoFormatFamily,
        &CheckBoxTableModel::displayVideoFormat },
};
// data() indexes this array by m_kind, so the row order must equal the enum order.
static_assert(
    TableKinds::oneRowPerKind(kTableKindRows), "one row per TableKinds::TableKind, in the enum's order");

// Every row names a status family (its display function the constructor
// asks for).
constexpr bool tableKindRowsComplete()
{
    // Runs at compile time, so a family outside DeviceInfo's range stops the build.
    for (const TableKindRow& row : kTableKindRows) {
        if (row.family < 0 || row.family >= DeviceInfo::kFamilyCount)
            return false;
    }
    return true;
}
static_assert(tableKindRowsComplete(), "a status family in every table-kind row");

// Any rule other than the two address rules leaves the text as the device gave it.
QString shapedAddress(const QString& text, CellRule rule)
{
    if (rule == CellRule::PaddedAddress)
        return CheckBoxTableModel::padIpAddress(text);
    if (rule == CellRule::UnpaddedAddress)
        return CheckBoxTableModel::unpadIpAddress(text);
    return text;
}

// A zero port is shown as text and any other port as a number, so the cell's type depends on the
// value.
QVariant portOrNotAvailable(int port)
{
    return port == 0 ? QVariant(QStringLiteral("N/A")) : QVariant(port);
}

// The bitrate the stream query found: the user's own where the stream has
// one. Empty, like the other stream cells, until a query has filled the
// row: a 0 would read as a stream without bitrate.
QVariant shownBitrate(const DeviceInfo* device)
{
    // A non-zero bitrateMode selects the user's custom bitrate; for example, mode 1 with custom
    // 2048 shows 2048. A zero bitrate with no resolution text yet shows an empty cell.
    const int bitrate = device->bitrateMode != 0 ? device->customBitrate : device->bitrate;
    if (bitrate == 0 && device->resolutionText.isEmpty())
        return QVariant();
    return bitrate;
}

// Splits a dotted IPv4 text into its four part values; false (with the
// warning) when it is no such text.
bool addressParts(const QString& text, int parts[4])
{
    // KeepEmptyParts keeps "1..2.3" at four fields; the empty one then fails toInt. "192.168.1"
    // has three fields and is refused here.
    const QStringList fields = text.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    if (fields.size() != 4) {
        qWarning("Invalid IP address");
        return false;
    }
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        // Parsed in base 10, so "010" reads as 10. Anything above 255, negative or non-numeric
        // refuses the whole address.
        const int value = fields.at(i).toInt(&ok, 10);
        if (!ok || value < 0 || value > 255) {
            qWarning("Invalid IP part: %s", qUtf8Printable(fields.at(i)));
            return false;
        }
        parts[i] = value;
    }
    return true;
}

QString joinParts(const int parts[4], int width)
{
    QStringList out;
    for (int i = 0; i < 4; ++i)
        out << QStringLiteral("%1").arg(parts[i], width, 10, QLatin1Char('0'));
    return out.join(QLatin1Char('.'));
}

} // namespace

// The family whose status text a table of this kind shows for the edition.
int CheckBoxTableModel::statusFamily(int edition, int kind)
{
    // An unknown kind, or an edition that shows the last status for this kind, falls back to
    // DeviceInfo::LastStatus.
    if (!validKind(kind) || DeviceTableEditions::showsLastStatus(edition, kind))
        return DeviceInfo::LastStatus;
    return kTableKindRows[kind].family;
}

CheckBoxTableModel::CheckBoxTableModel(QObject* parent, TableKind kind, int checkColumn)
    : QAbstractTableModel(parent)
    , m_checkColumn(checkColumn)
    , m_kind(kind)
{
    // The headers must exist before any index() call, since index() and columnCount() read
    // m_headers.
    buildHeaders();
    initCellCodeMaps();
}

CheckBoxTableModel::~CheckBoxTableModel() = default;

// Made on first use. Its parent is the model's parent, or the model itself when it has none.
TableViewSortProxy* CheckBoxTableModel::sortProxy()
{
    if (!m_proxy) {
        // Without a parent of its own the model keeps the proxy.
        m_proxy = new TableViewSortProxy(parent() ? parent() : this);
        m_proxy->setSourceModel(this);
        m_proxy->setDynamicSortFilter(true);
    }
    return m_proxy;
}

// ---- Rows and lists ----------------------------------------------------------

void CheckBoxTableModel::setDevices(const QList<DeviceInfo*>& devices)
{
    // Nulls are removed before any row is served, because index() and deviceAt() dereference each
    // row's pointer.
    beginResetModel();
    m_rows = devices;
    m_rows.removeAll(nullptr);
    GKAppSetting::instance()->addEventReceiver(this);
    // The Stream and OSD tables keep only devices with exactly one channel; the Initialise table
    // keeps only devices that are not yet activated.
    if (m_kind == StreamTable || m_kind == OsdTable) {
        // These pages set single-channel devices only.
        m_rows.erase(std::remove_if(m_rows.begin(), m_rows.end(),
                         [](const DeviceInfo* d) { return d->channelCount() != 1; }),
            m_rows.end());
    } else if (m_kind == InitialiseTable) {
        // The page gives devices their first password.
        m_rows.erase(std::remove_if(
                         m_rows.begin(), m_rows.end(), [](const DeviceInfo* d) { return d->isActivated(); }),
            m_rows.end());
    }
    endResetModel();
    // Set after the reset, before any proxy filter is applied; refreshShownList replaces it with
    // the proxy's view.
    m_shownList = m_rows;
    // UniqueConnection keeps a repeated setDevices from connecting the same device twice and
    // repainting it twice per change.
    for (DeviceInfo* d : qAsConst(m_rows))
        connect(
            d, &DeviceInfo::recordChanged, this, &CheckBoxTableModel::onRecordChanged, Qt::UniqueConnection);

    // The lists keep their devices, but a device that is no row any more may
    // be deleted already (a new search replaced the device list): the lists
    // never hand one out, and the one-name rule forgets it.
    const auto gone = [this](DeviceInfo* d) { return !m_rows.contains(d); };
    // Devices that are no longer rows are dropped from the checked and https lists.
    m_checkedList.erase(
        std::remove_if(m_checkedList.begin(), m_checkedList.end(), gone), m_checkedList.end());
    m_httpsList.erase(std::remove_if(m_httpsList.begin(), m_httpsList.end(), gone), m_httpsList.end());
    // The same-name reference is reset when its device is no longer a row, so the next checked
    // device starts a new name.
    if (m_refDevice && gone(m_refDevice)) {
        m_refCount = 0;
        m_refDevice = nullptr;
        m_refName.clear();
    }
}

void CheckBoxTableModel::clearDevices()
{
    m_refCount = 0;
    m_refDevice = nullptr;
    m_refName.clear();
    beginResetModel();
    m_rows.clear();
    endResetModel();
    m_shownList.clear();
    m_checkedList.clear();
    m_httpsList.clear();
    // Both header boxes are told that nothing is checked, because the lists are now empty.
    emit dataChangeToheader(Qt::Unchecked);
    emit dataChangeToHttpsHeader(Qt::Unchecked);
}

// Without a proxy the shown list stays empty, so the later checked and https lists stay empty too.
void CheckBoxTableModel::refreshShownList()
{
    m_shownList.clear();
    if (!m_proxy)
        return;
    // Equal row counts mean no row is filtered out.
    if (m_proxy->rowCount() == rowCount()) {
        // Nothing hidden: the model's order, however the view is sorted.
        m_shownList = m_rows;
        return;
    }
    // With rows filtered out, the shown list follows the proxy's current row order.
    for (int row = 0; row < m_proxy->rowCount(); ++row) {
        if (DeviceInfo* device = deviceAt(m_proxy->index(row, 0)))
            m_shownList << device;
    }
}

// For example, 0 taken gives Unchecked, 3 of 3 gives Checked, and 2 of 5 gives PartiallyChecked.
// An empty table gives Unchecked, because the first test comes first.
Qt::CheckState CheckBoxTableModel::stateOf(int taken, int shown)
{
    if (taken == 0)
        return Qt::Unchecked;
    return taken == shown ? Qt::Checked : Qt::PartiallyChecked;
}

// Only the two search tables keep an https box; the other kinds report it as Unchecked and ignore
// changes to it.
bool CheckBoxTableModel::keepsHttps() const
{
    return m_kind == SearchTable || m_kind == RangeSearchTable;
}

// Counts only shown devices, so a checked device hidden by the filter does not appear in
// m_checkedList.
void CheckBoxTableModel::updateCheckedList()
{
    m_checkedList.clear();
    if (validKind(m_kind)) {
        for (DeviceInfo* device : qAsConst(m_shownList)) {
            if (device->checkState[m_kind] == Qt::Checked)
                m_checkedList << device;
        }
    }
    emit dataChangeToheader(stateOf(m_checkedList.size(), m_shownList.size()));
}

void CheckBoxTableModel::updateHttpsList()
{
    m_httpsList.clear();
    if (keepsHttps()) {
        for (DeviceInfo* device : qAsConst(m_shownList)) {
            if (device->httpsCheck == Qt::Checked)
                m_httpsList << device;
        }
    }
    emit dataChangeToHttpsHeader(stateOf(m_httpsList.size(), m_shownList.size()));
}

// Changes only the shown devices; hidden ones keep their state. The empty reset makes the views
// repaint every check box.
void CheckBoxTableModel::setAllCheckState(Qt::CheckState state)
{
    m_checkedList.clear();
    if (validKind(m_kind)) {
        for (DeviceInfo* device : qAsConst(m_shownList))
            device->checkState[m_kind] = state;
        if (state == Qt::Checked)
            m_checkedList = m_shownList;
    }
    beginResetModel();
    endResetModel();
}

void CheckBoxTableModel::setAllHttpsState(Qt::CheckState state)
{
    m_httpsList.clear();
    if (keepsHttps()) {
        for (DeviceInfo* device : qAsConst(m_shownList))
            device->httpsCheck = state;
        if (state == Qt::Checked)
            m_httpsList = m_shownList;
    }
    beginResetModel();
    endResetModel();
}

// An index of this model or of its proxy; any other index reads as Unchecked.
int CheckBoxTableModel::checkState(const QModelIndex& proxyIndex) const
{
    const DeviceInfo* device = deviceAt(proxyIndex);
    return device && validKind(m_kind) ? device->checkState[m_kind] : int(Qt::Unchecked);
}

// Changes only the device's state. m_checkedList and the header box change only when
// updateCheckedList runs later.
void CheckBoxTableModel::setCheckState(const QModelIndex& proxyIndex, int state)
{
    DeviceInfo* device = deviceAt(proxyIndex);
    if (!device || !validKind(m_kind))
        return;
    // Import/export under sameNameChecks: while the reference device is still checked, a device
    // with another name cannot be checked and checkRefused is emitted. Otherwise the device being
    // set, checked or not, becomes the reference with count 1.
    if (m_kind == ImportExportTable && currentRules().sameNameChecks) {
        if (m_refCount != 0 && m_refDevice->checkState[ImportExportTable] != Qt::Unchecked) {
            if (state == Qt::Checked && device->devName() != m_refName) {
                emit checkRefused(device);
                return;
            }
            // Unchecking any device lowers the count; checking a device with the same name leaves
            // the count as it is.
            if (state == Qt::Unchecked)
                --m_refCount;
        } else {
            m_refCount = 1;
            m_refDevice = device;
            m_refName = device->devName();
        }
    }
    device->checkState[m_kind] = state;
}

int CheckBoxTableModel::httpsState(const QModelIndex& proxyIndex) const
{
    const DeviceInfo* device = deviceAt(proxyIndex);
    return device && keepsHttps() ? device->httpsCheck : int(Qt::Unchecked);
}

void CheckBoxTableModel::setHttpsState(const QModelIndex& proxyIndex, int state)
{
    DeviceInfo* device = deviceAt(proxyIndex);
    if (device && keepsHttps())
        device->httpsCheck = state;
}

void CheckBoxTableModel::checkedDevices(QList<DeviceInfo*>& out) const
{
    // A copy as of the last updateCheckedList or setAllCheckState.
    out = m_checkedList;
}

// Accepts an index of this model, or of a proxy whose source is this model, mapped through that
// one proxy level. Any other index gives an invalid index.
QModelIndex CheckBoxTableModel::toSource(const QModelIndex& index) const
{
    if (!index.isValid())
        return QModelIndex();
    if (index.model() == this)
        return index;
    const auto* proxy = qobject_cast<const QAbstractProxyModel*>(index.model());
    if (!proxy || proxy->sourceModel() != this)
        return QModelIndex();
    return proxy->mapToSource(index);
}

DeviceInfo* CheckBoxTableModel::deviceAt(const QModelIndex& proxyIndex) const
{
    const QModelIndex source = toSource(proxyIndex);
    // index() stores the row's DeviceInfo as the internal pointer, so the pointer is the row's
    // device.
    return source.isValid() ? static_cast<DeviceInfo*>(source.internalPointer()) : nullptr;
}

DeviceInfo* CheckBoxTableModel::deviceOfRow(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows.at(row) : nullptr;
}

// The cell's row is used as a row of this model. wholeRow repaints every column of that row;
// otherwise only the given column is repainted, if it exists.
void CheckBoxTableModel::updateDevice(const QModelIndex& statusCell, bool wholeRow)
{
    if (!statusCell.isValid())
        return;
    const int row = statusCell.row();
    DeviceInfo* device = deviceOfRow(row);
    const int columns = m_headers.size();
    if (!device || columns == 0)
        return;
    if (wholeRow) {
        emit dataChanged(createIndex(row, 0, device), createIndex(row, columns - 1, device), {});
    } else if (statusCell.column() < columns) {
        const QModelIndex cell = createIndex(row, statusCell.column(), device);
        emit dataChanged(cell, cell, {});
    }
}

void CheckBoxTableModel::repaintDevice(const DeviceInfo* device)
{
    // A device that is no longer a row gives -1, and nothing is emitted.
    const int row = m_rows.indexOf(const_cast<DeviceInfo*>(device));
    const int columns = m_headers.size();
    if (row < 0 || columns == 0)
        return;
    DeviceInfo* d = m_rows.at(row);
    emit dataChanged(createIndex(row, 0, d), createIndex(row, columns - 1, d), {});
}

void CheckBoxTableModel::onRecordChanged()
{
    // Only compared: a record that has gone since it signalled is no row.
    repaintDevice(static_cast<const DeviceInfo*>(sender()));
}

// While the status sort is locked, a column whose upgrade cell code is StatusCell cannot be
// sorted. Column 0 and columns outside the code list stay sortable.
bool CheckBoxTableModel::isSortableColumn(int column) const
{
    if (column == 0 || !m_statusSortLocked)
        return true;
    const QList<int> codes = cellCodesForCustomer(currentCustomer(), upgradeCellCodes);
    if (column < 1 || column > codes.size())
        return true;
    // Codes start at column 1, so column 3 is checked against codes[2].
    return codes.at(column - 1) != StatusCell;
}

int CheckBoxTableModel::httpsColumn() const
{
    // -1 when the kind keeps no https box or the edition has no https column.
    return keepsHttps() ? m_headerIds.indexOf(HttpsHeader) : -1;
}

// ---- Columns by kind and customer ------------------------------------------

void CheckBoxTableModel::buildHeaders()
{
    // Header texts come from TextTable in the current language, so customEvent calls this again
    // after a language change.
    GKAppSetting::instance()->addEventReceiver(this);
    m_headers.clear();
    m_headerIds = DeviceTableEditions::headerIds(currentCustomer(), m_kind);
    for (int id : qAsConst(m_headerIds))
        m_headers << TextTable::text(id);
    // The status column is found by its title text. Without one it falls back to the last column,
    // or to -1 when there are no headers.
    m_statusColumn = m_headers.indexOf(TextTable::text(StatusHeader));
    if (m_statusColumn < 0)
        m_statusColumn = m_headers.size() - 1;
}

void CheckBoxTableModel::initCellCodeMaps()
{
    // Each row's editions list becomes a key and its codes the value; a duplicate editions list
    // keeps the later row's codes.
    const auto fill = [](const QVector<DeviceTableEditions::CellCodeRow>& rows) {
        CellCodeMap map;
        for (const DeviceTableEditions::CellCodeRow& row : rows)
            map.insert(row.editions, row.codes);
        return map;
    };
    upgradeCellCodes = fill(DeviceTableEditions::upgradeCellCodeRows());
    videoFormatCellCodes = fill(DeviceTableEditions::videoFormatCellCodeRows());
}

// Returns the codes of the first key, in the map's key order, that lists the customer. Otherwise
// it returns the codes stored under the key {0}, or an empty list when that key is absent.
QList<int> CheckBoxTableModel::cellCodesForCustomer(int customer, const CellCodeMap& map)
{
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        if (it.key().contains(customer))
            return it.value();
    }
    return map.value(QList<int> { 0 });
}

// ---- Cell values ---------------------------------------------------------------

QVariant CheckBoxTableModel::displaySearch(int row, int column) const
{
    return displayByHeader(row, column);
}

QVariant CheckBoxTableModel::displayUpgrade(int row, int column) const
{
    return displayByCodes(row, column, upgradeCellCodes, statusFamily(currentCustomer(), UpgradeTable));
}

QVariant CheckBoxTableModel::displayDeviceSettings(int row, int column) const
{
    return displayByHeader(row, column);
}

QVariant CheckBoxTableModel::displayImportExport(int row, int column) const
{
    return displayByHeader(row, column);
}

QVariant CheckBoxTableModel::displayPassword(int row, int column) const
{
    return displayByHeader(row, column);
}

QVariant CheckBoxTableModel::displayExcel(int row, int column) const
{
    return displayByHeader(row, column);
}

QVariant CheckBoxTableModel::displayRangeSearch(int row, int column) const
{
    return displayByHeader(row, column);
}

QVariant CheckBoxTableModel::displayStream(int row, int column) const
{
    return displayByHeader(row, column);
}

QVariant CheckBoxTableModel::displayOsd(int row, int column) const
{
    return displayByHeader(row, column);
}

QVariant CheckBoxTableModel::displayRecovery(int row, int column) const
{
    return displayByHeader(row, column);
}

QVariant CheckBoxTableModel::displayInitialise(int row, int column) const
{
    return displayByHeader(row, column);
}

QVariant CheckBoxTableModel::displayReboot(int row, int column) const
{
    return displayByHeader(row, column);
}

QVariant CheckBoxTableModel::displayChangeDevice(int row, int column) const
{
    return displayByHeader(row, column);
}

QVariant CheckBoxTableModel::displayDeveloper(int row, int column) const
{
    return displayByHeader(row, column);
}

QVariant CheckBoxTableModel::displayAutoUpgrade(int row, int column) const
{
    return displayByHeader(row, column);
}

QVariant CheckBoxTableModel::displayVideoFormat(int row, int column) const
{
    return displayByCodes(
        row, column, videoFormatCellCodes, statusFamily(currentCustomer(), VideoFormatTable));
}

// The column's header id chooses the value; a row or column out of range shows nothing.
QVariant CheckBoxTableModel::displayByHeader(int row, int column) const
{
    const DeviceInfo* device = deviceOfRow(row);
    if (!device || column < 0 || column >= m_headerIds.size())
        return QVariant();
    return headerCell(device, row, m_headerIds.at(column));
}

// Column 0 is the row number, counted from 1; column n shows the device value of code n-1 in the
// customer's list.
QVariant CheckBoxTableModel::displayByCodes(int row, int column, const CellCodeMap& map, int family) const
{
    if (column == 0)
        return row + 1;
    const QList<int> codes = cellCodesForCustomer(currentCustomer(), map);
    const DeviceInfo* device = deviceOfRow(row);
    if (!device || column < 1 || column > codes.size())
        return QVariant();
    return cellByCode(device, codes.at(column - 1), family);
}

QVariant CheckBoxTableModel::headerCell(const DeviceInfo* device, int row, int headerId) const
{
    const int customer = currentCustomer();
    // The edition's rule for this kind and header decides how address, port, name and activated
    // cells are shaped.
    const CellRule rule = DeviceTableEditions::cellRule(customer, m_kind, headerId);
    switch (headerId) {
    case RowNumberHeader:
        return row + 1;
    case AddressHeader:
    case ShortAddressHeader:
        return shapedAddress(device->ip(), rule);
    case MediaPortHeader:
        return rule == CellRule::NotAvailableWhenZero ? portOrNotAvailable(device->mediaPort())
                                                      : QVariant(device->mediaPort());
    case WebPortHeader:
        return device->listedWebPort();
    case ChannelsHeader:
        return device->channelCount();
    case NameHeader:
        // Under this rule a single-channel device shows its manufacturer instead of its name.
        return rule == CellRule::ManufacturerWhenSingleChannel && device->channelCount() == 1
            ? device->manufacturer()
            : device->devName();
    case TypeHeader:
        return device->devType();
    case SoftwareHeader:
        return device->software();
    case MaskHeader:
        return shapedAddress(device->netmask(), rule);
    case GatewayHeader:
        return shapedAddress(device->gateway(), rule);
    case MacHeader:
    case ShortMacHeader:
        return device->mac();
    case NetworkModeHeader:
        return device->netModeText();
    case P2pHeader:
        return device->p2pId();
    case ActivatedHeader:
        // The YesNo rule gives text; without it the cell holds a bool.
        if (rule == CellRule::YesNo)
            return device->isActivated() ? QStringLiteral("Yes") : QStringLiteral("No");
        return device->isActivated();
    case ProductionDateHeader:
        return device->devDataText();
    case Ipv6Header:
        return device->ipv6Text;
    case SerialNumberHeader:
        return device->serialNumber();
    case HttpsHeader:
        // The cell holds no value, because the https state is read through httpsState.
        return QString(); // the delegate draws the box
    case QueriedVersionHeader:
        return device->queriedVersion;
    case MatchTextHeader:
        return device->upgradeMatchText();
    case ResolutionHeader:
        return device->resolutionText;
    case FrameRateHeader:
        return device->frameRateText;
    case CodecHeader:
        return device->codecText;
    case BitrateHeader:
        return shownBitrate(device);
    case ChannelNameHeader:
        return device->osdNameText;
    case NamePositionHeader:
        return device->osdNamePosText;
    case TimePositionHeader:
        return device->osdTimePosText;
    case TelnetHeader:
        return device->telnetSwitch;
    case ExportDiskHeader:
        return device->exportDiskSwitch;
    case StatusHeader:
        // The family depends on both the edition and the kind, as statusFamily decides.
        return device->statusText(statusFamily(customer, m_kind));
    default:
        return QVariant();
    }
}

// Static, so the caller supplies the status family that a StatusCell code shows; an unknown code
// shows nothing.
QVariant CheckBoxTableModel::cellByCode(const DeviceInfo* device, int code, int family)
{
    if (!device)
        return QVariant();
    switch (code) {
    case IpCell:
        return device->ip();
    case MediaPortCell:
        return device->mediaPort();
    case MediaPortOrNaCell:
        return portOrNotAvailable(device->mediaPort());
    case WebPortCell:
        return device->listedWebPort();
    case ChannelsCell:
        return device->channelCount();
    case NameCell:
        return device->devName();
    case SoftwareCell:
        return device->software();
    case MacCell:
        return device->mac();
    case StatusCell:
        return device->statusText(family);
    case QueriedVersionCell:
        return device->queriedVersion;
    case MatchTextCell:
        return device->upgradeMatchText();
    case VideoFormatCell:
        return device->videoFormat;
    case ActivatedCell:
        return device->isActivated();
    default:
        return QVariant();
    }
}

QString CheckBoxTableModel::padIpAddress(const QString& text)
{
    // A 15-character text is taken as padded already and is returned without parsing.
    if (text.size() == 15)
        return text;
    int parts[4];
    // Text that is not a dotted IPv4 address is returned unchanged, after a warning.
    return addressParts(text, parts) ? joinParts(parts, 3) : text;
}

QString CheckBoxTableModel::unpadIpAddress(const QString& text)
{
    int parts[4];
    return addressParts(text, parts) ? joinParts(parts, 0) : text;
}

// ---- QAbstractItemModel ------------------------------------------------------------

QModelIndex CheckBoxTableModel::index(int row, int column, const QModelIndex& parent) const
{
    // Indexes exist only for rows and columns that exist and have no parent, as in a flat table.
    if (parent.isValid() || row < 0 || row >= m_rows.size() || column < 0 || column >= m_headers.size())
        return QModelIndex();
    DeviceInfo* device = m_rows.at(row);
    const QModelIndex made = createIndex(row, column, device);
    // The page finds the device's status cell again to repaint it.
    if (column == m_statusColumn && validKind(m_kind))
        device->statusCellIndex[m_kind] = made;
    return made;
}

// A table: no cell has children.
int CheckBoxTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_rows.size();
}

int CheckBoxTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_headers.size();
}

QVariant CheckBoxTableModel::data(const QModelIndex& index, int role) const
{
    // Only indexes of this model itself are served; a proxy's index must be mapped to its source
    // first.
    if (!index.isValid() || index.model() != this)
        return QVariant();
    const int row = index.row();
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole: {
        // The display and tool-tip roles share the kind's display function, so by default a tool
        // tip repeats the cell's text.
        const QVariant shown
            = validKind(m_kind) ? (this->*kTableKindRows[m_kind].display)(row, column) : QVariant();
        const DeviceInfo* device = role == Qt::ToolTipRole && validKind(m_kind) ? deviceOfRow(row) : nullptr;
        if (!device)
            return shown;
        // The status cell's tool tip adds why, where the device said more
        // than the status text does.
        if (column == m_statusColumn) {
            const int family = statusFamily(currentCustomer(), m_kind);
            // The status tool tip is the shown status joined by StatusReasons with the device's
            // reason in the same family.
            return StatusReasons::withReason(shown.toString(), device->statusReason(family));
        }
        // A name that the device's answer may have cut says so in its tool
        // tip. Known by its text: which column shows the name depends on the
        // kind and the edition, and no other cell ends in the cut mark.
        if (device->isNameCut() && shown.toString() == device->devName()) {
            // The added line states the size in bytes of the record's device-name field.
            return shown.toString() + QLatin1Char('\n')
                + TextTable::text(NameCutText).arg(sizeof device->searchRecord.sdk.device_name);
        }
        return shown;
    }
    case Qt::FontRole:
        // Column 1 is the column the edition colours with linkText and can make bold.
        if (column == 1 && currentRules().boldLink) {
            QFont font;
            font.setWeight(QFont::Bold);
            return font;
        }
        return QVariant();
    case Qt::TextAlignmentRole:
        return int(Qt::AlignCenter);
    case Qt::BackgroundRole:
        // Only the row that m_hoverRow names gets the edition's hover colour.
        if (row == m_hoverRow)
            return QBrush(QColor::fromRgba(currentRules().hoverBackground));
        return QVariant();
    case Qt::ForegroundRole: {
        const DeviceTableEditions::Rules& rules = currentRules();
        const quint32 colour = column == 1 ? rules.linkText : rules.otherText;
        // kNoColour leaves the text colour to the view's style.
        if (colour == DeviceTableEditions::kNoColour)
            return QVariant();
        return QColor::fromRgba(colour);
    }
    default:
        return QVariant();
    }
}

bool CheckBoxTableModel::setData(const QModelIndex&, const QVariant&, int)
{
    // No cell is edited through the model: check and https boxes change through setCheckState and
    // setHttpsState.
    return false;
}

QVariant CheckBoxTableModel::headerData(int section, Qt::Orientation, int role) const
{
    // The tool tip holds the whole title where a narrow column elides it
    // (long words of some languages).
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
        return section >= 0 && section < m_headers.size() ? QVariant(m_headers.at(section)) : QVariant();
    // The edition can put a warning icon on every header from section 1 on; the icon is loaded
    // once and shared.
    if (role == Qt::DecorationRole && section >= 1 && section < m_headers.size()
        && currentRules().headerWarningIcons) {
        static const QIcon warning(QStringLiteral(":/icons/Resource/warning.png"));
        return warning;
    }
    return QVariant();
}

Qt::ItemFlags CheckBoxTableModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Both the check column and column 2 can be checked, whatever the kind.
    Qt::ItemFlags flags
        = Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled | Qt::ItemIsEnabled;
    // Column 2 carries the https box of the search tables.
    if (index.column() == m_checkColumn || index.column() == 2)
        flags |= Qt::ItemIsUserCheckable;
    return flags;
}

void CheckBoxTableModel::customEvent(QEvent* event)
{
    // A language or protocol change can alter the titles and columns, so the headers are rebuilt
    // inside a reset that makes the views ask for everything again.
    if (event->type() == LanguageChangedEvent || event->type() == ProtocolChangedEvent) {
        beginResetModel();
        buildHeaders();
        endResetModel();
    }
}

// The meta-object code here rather than in the core's shared moc unit, so
// that a program using other parts of the core does not load Qt Gui.
#include "moc_CheckBoxTableModel.cpp"
