// The device table model: its columns by kind and customer, the rows each
// kind lists, the shown, checked and https lists with the header box's
// state, the cell values with the customers' rules, and the sort proxy's
// order of rows.
#include "ShellTestEnv.h"
#include "TableDevices.h"
#include "search/table/CheckBoxTableModel.h"
#include "search/table/TableViewSortProxy.h"
#include "shell/edition/DeviceTableEditions.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QFont>
#include <QIcon>
#include <QRegExp>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <gtest/gtest.h>
#include <memory>

namespace
{

using Model = CheckBoxTableModel;

// Tests CheckBoxTableModel, the device table behind each page, with its TableViewSortProxy. The
// checks cover the header texts and columns for each TableKind and customer edition, which devices
// each kind lists, and the check and https marks stored per kind in each DeviceInfo. They also
// cover the header box states the model signals, the cell values and roles under customer rules,
// and the proxy's row order. Each test builds devices with TableDevices in a ShellTestEnv whose
// edition selects the customer, and reads cells through the model or its sortProxy(). After
// changing the proxy's filter, the tests call refreshShownList, and the shown list then limits
// which rows the check and https lists take. editionOptions builds those environment options.
ShellTestEnv::Options editionOptions(int edition)
{
    ShellTestEnv::Options o;
    o.edition = edition;
    return o;
}

// A model of one kind showing `devices`.
struct Table : Model {
    // The model has no parent, so the test's stack owns it, and it loads the devices at once. With
    // a checkColumn of -1, column 0 is not user-checkable, as the onvif case shows.
    Table(Model::TableKind kind, const TableDevices& devices, int checkColumn = 0)
        : Model(nullptr, kind, checkColumn)
    {
        setDevices(devices.list());
    }
};

// Turns header text ids into the loaded language's texts, so expected headers compare as strings.
QStringList textsOf(const QVector<int>& ids)
{
    QStringList texts;
    for (int id : ids)
        texts << TextTable::text(id);
    return texts;
}

QVariant cell(Model& model, int row, int column, int role = Qt::DisplayRole)
{
    return model.data(model.index(row, column), role);
}

// The column headed by text `id`; -1 when the table has none.
int columnOf(const Model& model, int id)
{
    return model.headerTexts().indexOf(TextTable::text(id));
}

// Records the states a model announces to its header boxes.
struct HeaderStates {
    explicit HeaderStates(Model& model)
    {
        // dataChangeToheader carries the state of the check column's header box, and
        // dataChangeToHttpsHeader that of the https column's. Each emission is appended, so a test
        // can check the whole sequence.
        QObject::connect(&model, &Model::dataChangeToheader, [this](Qt::CheckState s) { check << s; });
        QObject::connect(&model, &Model::dataChangeToHttpsHeader, [this](Qt::CheckState s) { https << s; });
    }
    QList<Qt::CheckState> check;
    QList<Qt::CheckState> https;
};

// Collects the warnings of the Qt log while it lives.
class WarningLog
{
public:
    WarningLog()
    {
        // s_log points at the live log, and handle stores nothing while it is null.
        s_log = this;
        // The previous handler is kept so that the destructor can put it back.
        m_previous = qInstallMessageHandler(&WarningLog::handle);
    }
    ~WarningLog()
    {
        qInstallMessageHandler(m_previous);
        s_log = nullptr;
    }
    QStringList warnings;

private:
    static void handle(QtMsgType type, const QMessageLogContext&, const QString& text)
    {
        // Only warnings are collected, and no message is passed on to the previous handler.
        if (type == QtWarningMsg && s_log)
            s_log->warnings << text;
    }
    static WarningLog* s_log;
    QtMessageHandler m_previous = nullptr;
};
WarningLog* WarningLog::s_log = nullptr;

} // namespace

// ---- Qt's model tester --------------------------------------------------------

TEST(TableModel, EveryKindPassesQtsModelTesterThroughChanges)
{
    ShellTestEnv env;
    // Four plain devices, an eight-channel NVR and a device that is not activated, so every kind,
    // even the initialise kind, has rows to list.
    TableDevices devices;
    devices.addRange(4);
    devices.add({ QStringLiteral("10.0.0.9"), QStringLiteral("NVR"), 8 });
    TableDeviceSpec fresh;
    fresh.ip = QStringLiteral("10.0.0.3");
    fresh.activated = false;
    devices.add(fresh);

    for (int kind = 0; kind < Model::kKindCount; ++kind) {
        SCOPED_TRACE(kind);
        Model model(nullptr, Model::TableKind(kind));
        // Both testers stop the test on the first broken rule of Qt's model contract, for the
        // model and for its sort proxy.
        QAbstractItemModelTester sourceTester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        QAbstractItemModelTester proxyTester(
            model.sortProxy(), QAbstractItemModelTester::FailureReportingMode::Fatal);
        model.setDevices(devices.list());
        // Every kind must list at least one of these devices.
        EXPECT_GT(model.rowCount(), 0);
        // A table: no cell has children.
        EXPECT_EQ(model.rowCount(model.index(0, 0)), 0);
        EXPECT_EQ(model.columnCount(model.index(0, 0)), 0);
        EXPECT_FALSE(model.index(0, 0, model.index(0, 0)).isValid());
        // Sorting, hovering, checking all, a language change, clearing and reloading must each
        // keep both testers satisfied.
        model.sortProxy()->sort(1, Qt::DescendingOrder);
        model.setHoverRow(0);
        model.setAllCheckState(Qt::Checked);
        // The model retranslates when it receives LanguageChangedEvent, which is sent to it
        // directly here.
        QEvent languageChanged(LanguageChangedEvent);
        QCoreApplication::sendEvent(&model, &languageChanged);
        model.clearDevices();
        model.setDevices(devices.list());
    }
}

// ---- Columns -------------------------------------------------------------------

TEST(TableModel, HeadersFollowKindAndCustomer)
{
    struct Case {
        int kind;
        int customer;
        QVector<int> ids;
    };
    // Each case lists the header text ids in column order. Customer 99 gets the same columns as
    // customer 0, and kind 16 has no columns.
    const Case cases[] = {
        { 0, 0, { 31, 32, 33, 42, 34, 60, 35, 36, 37, 38, 39, 43, 127, 198, 44 } },
        { 0, 42, { 31, 32, 158, 33, 42, 34, 60, 35, 36, 37, 38, 39, 43, 127, 44 } },
        { 0, 53, { 31, 32, 44, 33, 42, 34, 60, 35, 36, 37, 38, 39, 43, 198, 127 } },
        { 0, 99, { 31, 32, 33, 42, 34, 60, 35, 36, 37, 38, 39, 43, 127, 198, 44 } },
        { 1, 44, { 31, 191, 42, 34, 60, 190, 36, 44 } },
        { 1, 60, { 31, 32, 33, 34, 60, 36, 44, 142, 145 } },
        { 4, 43, { 31, 32, 42, 34, 60, 36, 44 } },
        { 6, 5, { 31, 32, 158, 33, 42, 34, 60, 35, 36, 37, 38, 39, 43, 127, 44 } },
        { 6, 23, { 31, 32, 33, 42, 34, 60, 35, 36, 37, 38, 39, 43, 127, 44 } },
        { 10, 46, { 31, 32, 42, 33, 34, 60, 36, 198, 44 } },
        { 13, 57, { 31, 32, 33, 60, 35, 36, 243, 242, 44 } },
        { 14, 67, { 31, 32, 33, 34, 60, 36, 44 } },
        { 14, 1, { 31, 32, 33, 34, 60, 36, 44, 142, 145 } },
        { 15, -1, { 31, 32, 44, 198, 33, 34, 60, 36 } },
        { 16, 0, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << ", customer " << c.customer);
        ShellTestEnv env(editionOptions(c.customer));
        Model model(nullptr, Model::TableKind(c.kind));
        EXPECT_EQ(model.headerTexts(), textsOf(c.ids));
        EXPECT_EQ(model.columnCount(), c.ids.size());
        for (int i = 0; i < c.ids.size(); ++i) {
            EXPECT_EQ(model.headerData(i, Qt::Horizontal).toString(), TextTable::text(c.ids[i]));
            // The whole title where a narrow column elides it.
            EXPECT_EQ(
                model.headerData(i, Qt::Horizontal, Qt::ToolTipRole).toString(), TextTable::text(c.ids[i]));
        }
        // One column past the last has no header value.
        EXPECT_FALSE(model.headerData(c.ids.size(), Qt::Horizontal).isValid());
    }
}

TEST(TableModel, EveryTextTheTablesShowIsInTheShippedLanguageFiles)
{
    ShellTestEnv env;
    // Every header id of every kind and edition, plus the two texts the tables show outside the
    // headers.
    QVector<int> ids = DeviceTableEditions::allHeaderIds();
    ids << 125 // the refused check
        << 352; // the tool tip of a cut name
    for (const char* file : { "ENU.xml", "CHS.xml" }) {
        SCOPED_TRACE(file);
        // Both shipped language files are loaded from the program's Language directory, and each
        // id must give non-blank text in each.
        ASSERT_TRUE(TextTable::load(ShellTestEnv::programDir() + QStringLiteral("/Language/") + file));
        for (int id : ids)
            EXPECT_FALSE(TextTable::text(id).trimmed().isEmpty()) << "text " << id;
    }
}

TEST(TableModel, CellCodesOfACustomerComeFromItsKeyOrFromKeyZero)
{
    ShellTestEnv env;
    // Model::upgradeCellCodes and Model::videoFormatCellCodes are filled when the first model is
    // built, so the lookups below need this model to exist.
    Model model(nullptr, Model::UpgradeTable); // fills the maps
    const auto codes = [](int customer, const Model::CellCodeMap& map) {
        return Model::cellCodesForCustomer(customer, map);
    };
    // Customer 53's upgrade codes match customer 34's and differ from key 0's, so 53 has an
    // upgrade entry of its own. Its video-format codes are key 0's.
    EXPECT_EQ(codes(53, Model::upgradeCellCodes), codes(34, Model::upgradeCellCodes));
    EXPECT_NE(codes(53, Model::upgradeCellCodes), codes(0, Model::upgradeCellCodes));
    EXPECT_EQ(codes(53, Model::videoFormatCellCodes), codes(0, Model::videoFormatCellCodes));
    for (int customer : { 5, 45, 99, -1 }) {
        // These customers get the upgrade codes 0, 1, 4, 5, 6, 8, 9, 10 and key 0's video-format
        // codes.
        EXPECT_EQ(codes(customer, Model::upgradeCellCodes), (QList<int> { 0, 1, 4, 5, 6, 8, 9, 10 }));
        EXPECT_EQ(codes(customer, Model::videoFormatCellCodes), codes(0, Model::videoFormatCellCodes));
    }
}

TEST(TableModel, LanguageChangeRetranslatesTheHeadersOnce)
{
    ShellTestEnv env;
    GKAppSetting* settings = env.settings();
    Model model(nullptr, Model::SearchTable);
    // The count is taken after the model has connected, so a retranslation that connected again
    // would raise it.
    const int receivers = settings->receiverCount();
    const QString englishStatus = model.headerTexts().last();
    QSignalSpy reset(&model, &Model::modelReset);

    settings->setLanguage(1); // CHS.xml
    // processEvents lets the language change reach the model before the checks.
    QCoreApplication::processEvents();

    // The headers are rebuilt once, with a single model reset for the one change.
    EXPECT_EQ(reset.count(), 1);
    EXPECT_EQ(model.headerTexts().size(), 15);
    EXPECT_EQ(model.headerTexts().last(), TextTable::text(44));
    EXPECT_NE(model.headerTexts().last(), englishStatus);
    // The language change must not add connections to the settings.
    EXPECT_EQ(settings->receiverCount(), receivers);
}

// ---- Rows -----------------------------------------------------------------------

TEST(TableModel, StreamOsdAndInitialisePagesListOnlyTheirDevices)
{
    ShellTestEnv env;
    TableDevices devices;
    DeviceInfo* single = devices.add({ QStringLiteral("10.0.0.1") });
    DeviceInfo* fourChannels = devices.add({ QStringLiteral("10.0.0.2"), QStringLiteral("NVR"), 4 });
    TableDeviceSpec spec;
    spec.ip = QStringLiteral("10.0.0.3");
    spec.activated = false;
    DeviceInfo* fresh = devices.add(spec);
    QList<DeviceInfo*> withNull = devices.list();
    // A null entry in the list must be skipped by every kind.
    withNull.insert(1, nullptr);

    struct Case {
        Model::TableKind kind;
        QList<DeviceInfo*> rows;
    };
    // The stream and OSD pages leave out the four-channel NVR, the initialise page lists only the
    // unactivated device, and the search and reboot pages list all three.
    const Case cases[] = {
        { Model::StreamTable, { single, fresh } },
        { Model::OsdTable, { single, fresh } },
        { Model::InitialiseTable, { fresh } },
        { Model::SearchTable, { single, fourChannels, fresh } },
        { Model::RebootTable, { single, fourChannels, fresh } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.kind));
        Model model(nullptr, c.kind);
        model.setDevices(withNull);
        EXPECT_EQ(model.devices(), c.rows);
        EXPECT_EQ(model.shownDevices(), c.rows);
    }
}

TEST(TableModel, ShownListIsModelOrderUnlessTheFilterHidesRows)
{
    ShellTestEnv env;
    TableDevices devices;
    devices.add({ QStringLiteral("10.0.0.2"), QStringLiteral("b") });
    devices.add({ QStringLiteral("10.0.0.10"), QStringLiteral("a") });
    devices.add({ QStringLiteral("10.0.0.1"), QStringLiteral("c") });
    Table model(Model::SearchTable, devices);
    TableViewSortProxy* proxy = model.sortProxy();

    proxy->sort(1, Qt::DescendingOrder); // 10.0.0.10, 10.0.0.2, 10.0.0.1
    model.refreshShownList();
    // With no filter the shown list keeps the model's order, whatever the proxy's sort.
    EXPECT_EQ(model.shownDevices(), devices.list());

    proxy->setFilterKeyColumn(5); // the device name
    proxy->setFilterRegExp(QRegExp(QStringLiteral("[AB]"), Qt::CaseInsensitive));
    model.refreshShownList();
    EXPECT_EQ(model.shownDevices(), (QList<DeviceInfo*> { devices.at(1), devices.at(0) }));
}

TEST(TableModel, HeaderBoxFollowsTheCheckedShownRows)
{
    ShellTestEnv env;
    TableDevices devices;
    devices.addRange(3);
    Table model(Model::RebootTable, devices);
    TableViewSortProxy* proxy = model.sortProxy();
    HeaderStates states(model);
    // The proxy's row order can differ from the model's, so the device's row is found through the
    // proxy.
    const auto proxyRowOf = [&](DeviceInfo* d) {
        for (int r = 0; r < proxy->rowCount(); ++r) {
            if (model.deviceAt(proxy->index(r, 0)) == d)
                return proxy->index(r, 0);
        }
        return QModelIndex();
    };

    // Worked sequence: nothing checked signals Unchecked, one of three signals PartiallyChecked,
    // and all three signal Checked. Each state is announced by updateCheckedList.
    model.updateCheckedList();
    model.setCheckState(proxyRowOf(devices.at(1)), Qt::Checked);
    model.updateCheckedList();
    model.setCheckState(proxyRowOf(devices.at(0)), Qt::Checked);
    model.setCheckState(proxyRowOf(devices.at(2)), Qt::Checked);
    model.updateCheckedList();
    EXPECT_EQ(states.check, (QList<Qt::CheckState> { Qt::Unchecked, Qt::PartiallyChecked, Qt::Checked }));
    QList<DeviceInfo*> checked;
    model.checkedDevices(checked);
    EXPECT_EQ(checked, devices.list());
    // The mark belongs to this kind alone.
    EXPECT_EQ(devices.at(1)->checkState[Model::RebootTable], int(Qt::Checked));
    // The same record holds an independent mark for each table kind.
    EXPECT_EQ(devices.at(1)->checkState[Model::SearchTable], int(Qt::Unchecked));

    // The filter hides the only checked row.
    model.setCheckState(proxyRowOf(devices.at(0)), Qt::Unchecked);
    model.setCheckState(proxyRowOf(devices.at(2)), Qt::Unchecked);
    proxy->setFilterKeyColumn(5);
    proxy->setFilterRegExp(QRegExp(QStringLiteral("IPC-[13]")));
    model.refreshShownList();
    model.updateCheckedList();
    // Only shown rows count. The hidden device at(1) is still checked in its record, but it counts
    // neither for the header box nor in checkedDevices.
    EXPECT_EQ(states.check.last(), Qt::Unchecked);
    model.checkedDevices(checked);
    EXPECT_TRUE(checked.isEmpty());
}

TEST(TableModel, HeaderBoxSetsOnlyTheShownRows)
{
    ShellTestEnv env;
    TableDevices devices;
    devices.addRange(4);
    Table model(Model::UpgradeTable, devices);
    // Marked directly in the record before the filter hides it.
    devices.at(3)->checkState[Model::UpgradeTable] = Qt::Checked;
    model.sortProxy()->setFilterKeyColumn(1);
    // The filter on column 1, the address, leaves only at(0) and at(1) shown, as the check-all
    // result below confirms.
    model.sortProxy()->setFilterRegExp(QRegExp(QStringLiteral("\\.[12]$")));
    model.refreshShownList();
    HeaderStates states(model);

    model.setAllCheckState(Qt::Checked);
    QList<DeviceInfo*> checked;
    model.checkedDevices(checked);
    EXPECT_EQ(checked, (QList<DeviceInfo*> { devices.at(0), devices.at(1) }));
    // A hidden row is not touched by the header box, whichever state it had.
    EXPECT_EQ(devices.at(2)->checkState[Model::UpgradeTable], int(Qt::Unchecked));
    EXPECT_EQ(devices.at(3)->checkState[Model::UpgradeTable], int(Qt::Checked));
    EXPECT_TRUE(states.check.isEmpty()); // the header shows the state already

    model.setAllCheckState(Qt::Unchecked);
    model.checkedDevices(checked);
    EXPECT_TRUE(checked.isEmpty());
    EXPECT_EQ(devices.at(0)->checkState[Model::UpgradeTable], int(Qt::Unchecked));
    // Unchecking all also leaves the hidden at(3) checked.
    EXPECT_EQ(devices.at(3)->checkState[Model::UpgradeTable], int(Qt::Checked));
}

TEST(TableModel, HttpsBoxesBelongToTheSearchTablesOnly)
{
    ShellTestEnv env(editionOptions(20));
    TableDevices devices;
    devices.addRange(2);
    for (Model::TableKind kind : { Model::SearchTable, Model::RangeSearchTable, Model::PasswordTable }) {
        SCOPED_TRACE(int(kind));
        devices.at(0)->httpsCheck = 0;
        devices.at(1)->httpsCheck = 0;
        Table model(kind, devices);
        HeaderStates states(model);
        // The search and range-search tables keep https marks. The password table ignores them and
        // has no https column, so its index is -1.
        const bool keeps = kind != Model::PasswordTable;
        model.setHttpsState(model.sortProxy()->index(0, 0), Qt::Checked);
        model.updateHttpsList();
        EXPECT_EQ(model.httpsDevices().size(), keeps ? 1 : 0);
        // One of the two rows marked makes the https header box PartiallyChecked.
        EXPECT_EQ(states.https.last(), keeps ? Qt::PartiallyChecked : Qt::Unchecked);
        model.setAllHttpsState(Qt::Checked);
        EXPECT_EQ(model.httpsDevices().size(), keeps ? 2 : 0);
        // httpsState gives the mark as an int, and 2 is Qt::Checked.
        EXPECT_EQ(model.httpsState(model.sortProxy()->index(1, 0)), keeps ? 2 : 0);
        EXPECT_EQ(model.httpsColumn(), keeps ? 2 : -1);
    }
}

TEST(TableModel, ClearingEmptiesTheListsAndUnchecksBothHeaderBoxes)
{
    ShellTestEnv env;
    TableDevices devices;
    devices.addRange(2);
    Table model(Model::SearchTable, devices);
    model.setAllCheckState(Qt::Checked);
    model.setAllHttpsState(Qt::Checked);
    // Created after the marks were set, so it records only what clearDevices announces.
    HeaderStates states(model);

    model.clearDevices();

    // checkedDevices empties the list it is given before filling it, so the stale entry is gone.
    QList<DeviceInfo*> checked { devices.at(0) };
    model.checkedDevices(checked);
    EXPECT_TRUE(checked.isEmpty());
    EXPECT_TRUE(model.httpsDevices().isEmpty());
    EXPECT_EQ(model.rowCount(), 0);
    // Clearing announces exactly one Unchecked to each header box.
    EXPECT_EQ(states.check, QList<Qt::CheckState> { Qt::Unchecked });
    EXPECT_EQ(states.https, QList<Qt::CheckState> { Qt::Unchecked });
}

// A page that reloads without clearing must never get back a device of the
// old list: a new search has deleted those.
TEST(TableModel, ReloadedRowsForgetCheckedDevicesThatAreGone)
{
    ShellTestEnv env;
    TableDevices old;
    old.addRange(2);
    TableDevices fresh;
    fresh.addRange(1, 10);
    Model model(nullptr, Model::SearchTable);
    model.setDevices(old.list());
    model.setAllCheckState(Qt::Checked);
    model.setAllHttpsState(Qt::Checked);

    QList<DeviceInfo*> next = fresh.list();
    // old.at(1) is carried into the new list, so it is a row again.
    next << old.at(1);
    model.setDevices(next);
    old.at(1)->checkState[Model::SearchTable] = Qt::Checked;

    QList<DeviceInfo*> checked;
    model.checkedDevices(checked);
    // The lists are rebuilt from the current rows, so only old.at(1) can come back; old.at(0), no
    // longer a row, never does.
    EXPECT_EQ(checked, QList<DeviceInfo*> { old.at(1) });
    EXPECT_EQ(model.httpsDevices(), QList<DeviceInfo*> { old.at(1) });
}

TEST(TableModel, ImportExportOfCustomer16ChecksDevicesOfOneNameTogether)
{
    ShellTestEnv env(editionOptions(16));
    TableDevices devices;
    DeviceInfo* a = devices.add({ QStringLiteral("10.0.0.1"), QStringLiteral("Lobby") });
    DeviceInfo* b = devices.add({ QStringLiteral("10.0.0.2"), QStringLiteral("Yard") });
    DeviceInfo* c = devices.add({ QStringLiteral("10.0.0.3"), QStringLiteral("Lobby") });
    Table model(Model::ImportExportTable, devices);
    QList<DeviceInfo*> refused;
    // checkRefused names each device whose check the same-name rule refused.
    QObject::connect(&model, &Model::checkRefused, [&](DeviceInfo* d) { refused << d; });
    const auto rowOf = [&](int r) { return model.sortProxy()->index(r, 0); };

    model.setCheckState(rowOf(0), Qt::Checked); // the reference: "Lobby"
    // "Yard" differs from the reference name "Lobby", so this check is refused and its record
    // stays unchecked.
    model.setCheckState(rowOf(1), Qt::Checked);
    // A second "Lobby" matches the reference and is checked.
    model.setCheckState(rowOf(2), Qt::Checked);
    EXPECT_EQ(refused, QList<DeviceInfo*> { b });
    EXPECT_EQ(a->checkState[Model::ImportExportTable], int(Qt::Checked));
    EXPECT_EQ(b->checkState[Model::ImportExportTable], int(Qt::Unchecked));
    EXPECT_EQ(c->checkState[Model::ImportExportTable], int(Qt::Checked));

    // Once a checked device is unchecked, the next one checked is the new
    // reference, whatever its name.
    model.setCheckState(rowOf(2), Qt::Unchecked);
    model.setCheckState(rowOf(1), Qt::Checked);
    EXPECT_EQ(refused.size(), 1);
    EXPECT_EQ(b->checkState[Model::ImportExportTable], int(Qt::Checked));

    // Other kinds and other customers have no such rule.
    Table other(Model::RebootTable, devices);
    other.setCheckState(other.sortProxy()->index(0, 0), Qt::Checked);
    other.setCheckState(other.sortProxy()->index(1, 0), Qt::Checked);
    EXPECT_EQ(refused.size(), 1);
}

// The reference device goes with the list a new search replaced; a check
// afterwards must not read the deleted record.
TEST(TableModel, SameNameRuleForgetsAReferenceThatIsNoLongerARow)
{
    ShellTestEnv env(editionOptions(16));
    TableDevices old;
    old.add({ QStringLiteral("10.0.0.1"), QStringLiteral("Lobby") });
    TableDevices fresh;
    fresh.add({ QStringLiteral("10.0.0.2"), QStringLiteral("Yard") });
    Model model(nullptr, Model::ImportExportTable);
    model.setDevices(old.list());
    model.setCheckState(model.sortProxy()->index(0, 0), Qt::Checked);

    model.setDevices(fresh.list());
    // The old records are deleted here, so any reference the model kept to them would now dangle.
    old.clear();
    int refusals = 0;
    QObject::connect(&model, &Model::checkRefused, [&] { ++refusals; });
    model.setCheckState(model.sortProxy()->index(0, 0), Qt::Checked);

    // No refusal: the reference from the old list was dropped when the rows changed, so "Yard" is
    // checked freely.
    EXPECT_EQ(refusals, 0);
    EXPECT_EQ(fresh.at(0)->checkState[Model::ImportExportTable], int(Qt::Checked));
}

// ---- Indexes, flags, repaint ----------------------------------------------------------

TEST(TableModel, StatusCellIndexIsStoredInTheDeviceForItsKind)
{
    // Under edition 34 the search table's status column is 2.
    ShellTestEnv env(editionOptions(34));
    TableDevices devices;
    devices.addRange(2);
    Table model(Model::SearchTable, devices);
    ASSERT_EQ(model.statusColumn(), 2);

    // An index for a column other than the status column stores nothing in the device.
    model.index(1, 3);
    EXPECT_FALSE(devices.at(1)->statusCellIndex[Model::SearchTable].isValid());
    // Building the status cell's index stores it in the device, under this table's kind only.
    const QModelIndex status = model.index(1, 2);
    EXPECT_EQ(devices.at(1)->statusCellIndex[Model::SearchTable], status);
    EXPECT_FALSE(devices.at(1)->statusCellIndex[Model::RebootTable].isValid());

    QSignalSpy changed(&model, &Model::dataChanged);
    // Passing false repaints only the status cell, and passing true repaints the whole row from
    // column 0 to the last. An invalid index repaints nothing, so two signals are expected.
    model.updateDevice(status, false);
    model.updateDevice(status, true);
    model.updateDevice(QModelIndex(), true);
    ASSERT_EQ(changed.count(), 2);
    EXPECT_EQ(changed.at(0).at(0).toModelIndex(), status);
    EXPECT_EQ(changed.at(0).at(1).toModelIndex(), status);
    EXPECT_EQ(changed.at(1).at(0).toModelIndex(), model.index(1, 0));
    EXPECT_EQ(changed.at(1).at(1).toModelIndex(), model.index(1, model.columnCount() - 1));
}

TEST(TableModel, TheStatusToolTipAddsTheReasonAndAChangedRecordRepaintsItsRowEverywhere)
{
    ShellTestEnv env;
    TableDevices devices;
    devices.addRange(3);
    Table reboot(Model::RebootTable, devices);
    Table search(Model::SearchTable, devices);
    DeviceInfo* d = devices.at(1);
    const int status = reboot.statusColumn();

    // With operation Reboot, the status and its reason are filed under the reboot family and as
    // the last status, but not under the upgrade family.
    d->operation = DeviceInfo::Reboot;
    d->setStatus(DeviceStatus::LoginFailed);
    EXPECT_EQ(cell(reboot, 1, status).toString(), TextTable::text(16));
    // Before a reason is set, the tool tip is just the status text.
    EXPECT_EQ(cell(reboot, 1, status, Qt::ToolTipRole).toString(), TextTable::text(16)) << "no reason yet";
    d->setStatusReason(TextTable::text(271));
    EXPECT_EQ(cell(reboot, 1, status).toString(), TextTable::text(16)) << "the cell keeps its text";
    EXPECT_EQ(cell(reboot, 1, status, Qt::ToolTipRole).toString(),
        TextTable::text(16) + QLatin1Char('\n') + TextTable::text(271));
    EXPECT_EQ(d->statusReason(DeviceInfo::RebootFamily), TextTable::text(271));
    EXPECT_EQ(d->statusReason(DeviceInfo::LastStatus), TextTable::text(271));
    EXPECT_TRUE(d->statusReason(DeviceInfo::UpgradeFamily).isEmpty()) << "another family's status";
    // A new status drops a reason that no longer belongs to it.
    d->setStatus(DeviceStatus::Rebooting);
    EXPECT_EQ(cell(reboot, 1, status, Qt::ToolTipRole).toString(), TextTable::text(226));
    EXPECT_TRUE(d->statusReason(DeviceInfo::RebootFamily).isEmpty());

    // The record changed beside its statuses (a new version, an
    // activation): both tables repaint the whole row, without a hover.
    QSignalSpy rebootChanged(&reboot, &Model::dataChanged);
    QSignalSpy searchChanged(&search, &Model::dataChanged);
    // recordChanged makes each model that lists the device emit one dataChanged over its whole
    // row.
    emit d->recordChanged();
    ASSERT_EQ(rebootChanged.count(), 1);
    EXPECT_EQ(rebootChanged.at(0).at(0).toModelIndex(), reboot.index(1, 0));
    EXPECT_EQ(rebootChanged.at(0).at(1).toModelIndex(), reboot.index(1, reboot.columnCount() - 1));
    ASSERT_EQ(searchChanged.count(), 1);
    EXPECT_EQ(searchChanged.at(0).at(0).toModelIndex().row(), 1);
    // A device no longer listed repaints nothing.
    reboot.setDevices({ devices.at(0) });
    rebootChanged.clear();
    emit d->recordChanged();
    EXPECT_EQ(rebootChanged.count(), 0);
}

TEST(TableModel, CheckAndHttpsColumnsAreUserCheckable)
{
    ShellTestEnv env;
    TableDevices devices;
    devices.addRange(1);
    for (int kind = 0; kind < Model::kKindCount; ++kind) {
        SCOPED_TRACE(kind);
        Table model(Model::TableKind(kind), devices);
        if (model.rowCount() == 0)
            continue; // the initialise page lists no activated device
        // 61 and 45 differ only by Qt::ItemIsUserCheckable (16), so columns 0 and 2 are checkable
        // and column 1 is not.
        EXPECT_EQ(int(model.flags(model.index(0, 0))), 61);
        EXPECT_EQ(int(model.flags(model.index(0, 1))), 45);
        EXPECT_EQ(int(model.flags(model.index(0, 2))), 61);
        // setData does not accept CheckStateRole; the tests set checks with setCheckState instead.
        EXPECT_FALSE(model.setData(model.index(0, 0), Qt::Checked, Qt::CheckStateRole));
    }
    Table onvif(Model::SearchTable, devices, -1);
    // With a checkColumn of -1, column 0 has the plain flags. An invalid index has no flags at
    // all.
    EXPECT_EQ(int(onvif.flags(onvif.index(0, 0))), 45);
    EXPECT_EQ(int(onvif.flags(QModelIndex())), 0);
}

TEST(TableModel, UpgradeStatusColumnIsNotSortableWhileLocked)
{
    for (int customer : { 0, 34 }) {
        SCOPED_TRACE(customer);
        ShellTestEnv env(editionOptions(customer));
        Model model(nullptr, Model::UpgradeTable);
        const int status = model.statusColumn();
        // Every column is sortable until the lock is set, even the two columns past the end.
        for (int column = 0; column < model.columnCount() + 2; ++column)
            EXPECT_TRUE(model.isSortableColumn(column)) << column;
        model.setStatusSortLocked(true);
        for (int column = 0; column < model.columnCount() + 2; ++column)
            EXPECT_EQ(model.isSortableColumn(column), column != status) << column;
    }
}

// ---- Cell values -------------------------------------------------------------------

TEST(TableModel, SearchCellsShowWhatTheirHeadersName)
{
    ShellTestEnv env;
    TableDevices devices;
    TableDeviceSpec spec;
    spec.ip = QStringLiteral("192.168.1.64");
    spec.name = QStringLiteral("Door");
    spec.channels = 4;
    spec.mediaPort = 9000;
    spec.webPort = 8080;
    DeviceInfo* d = devices.add(spec);
    d->setFamilyStatus(DeviceInfo::NetworkFamily, 1);
    d->setFamilyStatus(DeviceInfo::RebootFamily, 2);
    Table model(Model::SearchTable, devices);

    // The expected values in column order: the row number 1, then the record's fields, and last
    // the network family's status, as the search table shows that family.
    const QVariantList expected = { 1, d->ip(), 9000, 8080, 4, QStringLiteral("Door"), d->devType(),
        d->software(), d->netmask(), d->gateway(), d->mac(), d->netModeText(), d->p2pId(), true,
        d->statusText(DeviceInfo::NetworkFamily) };
    ASSERT_EQ(model.columnCount(), expected.size());
    for (int column = 0; column < expected.size(); ++column) {
        EXPECT_EQ(cell(model, 0, column), expected[column]) << column;
        EXPECT_EQ(cell(model, 0, column, Qt::ToolTipRole), expected[column]) << column;
        // 132 is Qt::AlignCenter, Qt::AlignHCenter (4) plus Qt::AlignVCenter (128), and it applies
        // to every cell.
        EXPECT_EQ(cell(model, 0, column, Qt::TextAlignmentRole).toInt(), 132);
    }
    // The status text must not be empty, or the match above would prove nothing.
    EXPECT_FALSE(d->statusText(DeviceInfo::NetworkFamily).isEmpty());

    // Each page shows its own family.
    Table reboot(Model::RebootTable, devices);
    EXPECT_EQ(cell(reboot, 0, reboot.statusColumn()), d->statusText(DeviceInfo::RebootFamily));
}

TEST(TableModel, NamesLongerThanTheRecordFieldAreShownSortedAndFilteredWhole)
{
    // Three names that a 36-byte field makes one (their first 36 bytes are
    // equal), and 15 Chinese characters of which it holds 12.
    ShellTestEnv env;
    const QString stem(36, QLatin1Char('n'));
    const QString chinese = QString::fromUtf8(u8"东门停车场入口北侧枪机摄像头一") + QStringLiteral("-B12");
    TableDevices devices;
    for (const QString& name :
        { stem + QStringLiteral("Z"), chinese, stem, stem + QStringLiteral("A long tail") })
        devices.add({ QStringLiteral("10.0.0.%1").arg(devices.list().size() + 1), name });
    Table model(Model::SearchTable, devices);
    const int nameColumn = columnOf(model, 60);
    ASSERT_GE(nameColumn, 0);
    for (int row = 0; row < 4; ++row) {
        const QString name = devices.at(row)->devName();
        EXPECT_EQ(cell(model, row, nameColumn), name) << row;
        EXPECT_EQ(cell(model, row, nameColumn, Qt::ToolTipRole), name) << row;
    }
    EXPECT_EQ(cell(model, 1, nameColumn).toString(), chinese);
    EXPECT_EQ(cell(model, 3, nameColumn).toString(), stem + QStringLiteral("A long tail"));

    // Sorted by the whole names; the filter finds what only the whole name holds.
    TableViewSortProxy* proxy = model.sortProxy();
    proxy->sort(nameColumn, Qt::AscendingOrder);
    QStringList order;
    for (int r = 0; r < proxy->rowCount(); ++r)
        order << proxy->index(r, nameColumn).data().toString();
    EXPECT_EQ(order.mid(0, 3),
        (QStringList { stem, stem + QStringLiteral("A long tail"), stem + QStringLiteral("Z") }));
    proxy->setFilterKeyColumn(nameColumn);
    for (const QString& part : { QStringLiteral("tail$"), QStringLiteral("-B12") }) {
        proxy->setFilterRegExp(QRegExp(part, Qt::CaseInsensitive));
        model.refreshShownList();
        ASSERT_EQ(model.shownDevices().size(), 1) << part.toStdString();
        // "tail$" matches only the fourth name and "-B12" only the Chinese one. Both parts lie
        // beyond the first 36 bytes.
        EXPECT_EQ(model.shownDevices()[0], devices.at(part == QStringLiteral("-B12") ? 1 : 3));
    }

    // The tables that name their cells by code (upgrade, video format) too.
    EXPECT_EQ(Model::cellByCode(devices.at(1), Model::NameCell, 0).toString(), chinese);
}

TEST(TableModel, ANameVlnetsAnswerMayHaveCutIsMarkedInEveryTableAndItsToolTipSaysSo)
{
    // VLNet's answers hold a name's first 36 bytes; beside them a name the
    // multicast search gave whole. Edition 7 shows the maker of a
    // single-channel device under the name header of the search and
    // workbook tables: no name there, no line about one.
    const QString chinese = QStringLiteral("7") + QString::fromUtf8(u8"仓库东门停车场入口北侧枪机摄像");
    const QString ascii82 = QStringLiteral(
        "Loading dock north, camera 3 of 12,AC, east gate, level two, ramp towards the exit");
    // All 82 characters are ASCII, so the name is 82 bytes, well past the 36-byte field.
    ASSERT_EQ(ascii82.size(), 82);
    struct Row {
        QString name;
        bool fromLan;
        QString shown;
    };
    // VLNet rows show their first 36 bytes as characters (36 ASCII or 12 Chinese) plus
    // kAnswerCutMark. The multicast row shows the whole name.
    const Row rows[] = {
        { ascii82, true, ascii82.left(36) + kAnswerCutMark },
        { chinese, true, chinese.left(12) + kAnswerCutMark },
        { ascii82.left(36), true, ascii82.left(36) + kAnswerCutMark }, // the answer cannot tell
        { ascii82, false, ascii82 },
    };
    for (int edition : { 0, 7 }) {
        ShellTestEnv env(editionOptions(edition));
        // The tool tip's note is text 352 with the field size, 36, filled in.
        const QString note = TextTable::text(352).arg(36);
        TableDevices devices;
        for (const Row& r : rows) {
            TableDeviceSpec spec;
            spec.ip = QStringLiteral("10.0.0.%1").arg(devices.size() + 1);
            spec.name = r.name;
            spec.nameFromLanAnswer = r.fromLan;
            // Only the first device has four channels, so under edition 7 it alone keeps its name
            // on the search and workbook tables.
            spec.channels = devices.size() == 0 ? 4 : 1;
            devices.add(spec);
        }
        for (Model::TableKind kind : { Model::SearchTable, Model::UpgradeTable, Model::ExcelTable,
                 Model::RebootTable, Model::VideoFormatTable }) {
            SCOPED_TRACE(testing::Message() << "edition " << edition << ", kind " << int(kind));
            Table model(kind, devices);
            const int nameColumn = columnOf(model, 60);
            ASSERT_GE(nameColumn, 0);
            const bool makerShown = edition == 7 && kind != Model::RebootTable && kind != Model::UpgradeTable
                && kind != Model::VideoFormatTable;
            for (int row = 0; row < model.rowCount(); ++row) {
                const Row& r = rows[row];
                const bool nameShown = !makerShown || row == 0; // row 0 has four channels
                const QString text = nameShown ? r.shown : QStringLiteral("Maker");
                EXPECT_EQ(cell(model, row, nameColumn).toString(), text) << row;
                // The tool tip is the shown text, plus a line with the note when a VLNet name is
                // shown. A cell showing "Maker" gets no note.
                EXPECT_EQ(cell(model, row, nameColumn, Qt::ToolTipRole).toString(),
                    nameShown && r.fromLan ? text + QLatin1Char('\n') + note : text)
                    << row;
                // The other cells' tool tips are their texts (the address).
                EXPECT_EQ(cell(model, row, 1, Qt::ToolTipRole), cell(model, row, 1)) << row;
            }
        }
    }
}

TEST(TableModel, PageSpecificCellsShowTheValuesTheOperationsStored)
{
    ShellTestEnv env;
    TableDevices devices;
    DeviceInfo* d = devices.add({ QStringLiteral("10.0.0.1") });
    {
        // A row no stream query has filled shows no bitrate, as it shows
        // no resolution.
        Table unqueried(Model::StreamTable, devices);
        EXPECT_EQ(cell(unqueried, 0, columnOf(unqueried, 181)).toString(), QString());
        EXPECT_EQ(cell(unqueried, 0, columnOf(unqueried, 175)).toString(), QString());
    }
    d->resolutionText = QStringLiteral("1920*1080");
    d->frameRateText = QStringLiteral("25");
    d->codecText = QStringLiteral("H.265");
    d->bitrate = 2048;
    d->customBitrate = 3000;
    d->osdNameText = QStringLiteral("Gate");
    d->osdNamePosText = QStringLiteral("10,20");
    d->osdTimePosText = QStringLiteral("30,40");
    d->telnetSwitch = QStringLiteral("on");
    d->exportDiskSwitch = QStringLiteral("off");

    Table stream(Model::StreamTable, devices);
    EXPECT_EQ(cell(stream, 0, columnOf(stream, 175)).toString(), QStringLiteral("1920*1080"));
    EXPECT_EQ(cell(stream, 0, columnOf(stream, 176)).toString(), QStringLiteral("25"));
    EXPECT_EQ(cell(stream, 0, columnOf(stream, 177)).toString(), QStringLiteral("H.265"));
    EXPECT_EQ(cell(stream, 0, columnOf(stream, 181)).toInt(), 2048);
    // In user-defined mode the cell shows customBitrate instead of bitrate.
    d->bitrateMode = 1; // user-defined
    EXPECT_EQ(cell(stream, 0, columnOf(stream, 181)).toInt(), 3000);

    Table osd(Model::OsdTable, devices);
    EXPECT_EQ(cell(osd, 0, columnOf(osd, 182)).toString(), QStringLiteral("Gate"));
    EXPECT_EQ(cell(osd, 0, columnOf(osd, 183)).toString(), QStringLiteral("10,20"));
    EXPECT_EQ(cell(osd, 0, columnOf(osd, 184)).toString(), QStringLiteral("30,40"));

    Table developer(Model::DeveloperTable, devices);
    EXPECT_EQ(cell(developer, 0, columnOf(developer, 243)).toString(), QStringLiteral("on"));
    EXPECT_EQ(cell(developer, 0, columnOf(developer, 242)).toString(), QStringLiteral("off"));
}

TEST(TableModel, Customer60ShowsNotAvailablePortsPaddedAddressesAndYesNo)
{
    ShellTestEnv env(editionOptions(60));
    TableDevices devices;
    TableDeviceSpec spec;
    spec.ip = QStringLiteral("10.0.0.5");
    spec.mediaPort = 0;
    spec.gateway = QStringLiteral("10.0.0.1");
    spec.netmask = QStringLiteral("255.0.0.0");
    devices.add(spec);
    TableDeviceSpec fresh = spec;
    fresh.activated = false;
    devices.add(fresh);
    const QString padded = QStringLiteral("010.000.000.001");

    for (Model::TableKind kind : { Model::SearchTable, Model::ExcelTable, Model::RangeSearchTable }) {
        SCOPED_TRACE(int(kind));
        Table model(kind, devices);
        // A port of 0 shows "N/A" under customer 60.
        EXPECT_EQ(cell(model, 0, columnOf(model, 33)).toString(), QStringLiteral("N/A"));
        // The gateway and mask are shown padded to three digits per part, while the address in
        // column 1 is not padded.
        EXPECT_EQ(cell(model, 0, columnOf(model, 38)).toString(), padded);
        EXPECT_EQ(cell(model, 0, columnOf(model, 37)).toString(), QStringLiteral("255.000.000.000"));
        EXPECT_EQ(cell(model, 0, 1).toString(), QStringLiteral("10.0.0.5"));
    }
    Table search(Model::SearchTable, devices);
    EXPECT_EQ(cell(search, 0, columnOf(search, 198)).toString(), QStringLiteral("Yes"));
    // Column 198 shows "Yes" for the activated device and "No" for the other one.
    EXPECT_EQ(cell(search, 1, columnOf(search, 198)).toString(), QStringLiteral("No"));
    Table initialise(Model::InitialiseTable, devices);
    EXPECT_EQ(cell(initialise, 0, columnOf(initialise, 198)).toString(), QStringLiteral("No"));
    EXPECT_EQ(cell(initialise, 0, columnOf(initialise, 33)).toString(), QStringLiteral("N/A"));

    // The upgrade and video-format tables use the "N/A" cell code.
    Table upgrade(Model::UpgradeTable, devices);
    EXPECT_EQ(cell(upgrade, 0, columnOf(upgrade, 33)).toString(), QStringLiteral("N/A"));
    Table video(Model::VideoFormatTable, devices);
    EXPECT_EQ(cell(video, 0, columnOf(video, 33)).toString(), QStringLiteral("N/A"));
    // The video-format table keeps the raw false for the unactivated device.
    EXPECT_EQ(cell(video, 1, columnOf(video, 198)), QVariant(false));

    // Another customer sees the port and the flag as they are.
    ShellTestEnv plain;
    // The cells are worked out at each read, so the same model shows the raw port, flag and
    // gateway once the default environment is in place.
    EXPECT_EQ(cell(search, 0, columnOf(search, 33)), QVariant(0));
    EXPECT_EQ(cell(search, 0, columnOf(search, 198)), QVariant(true));
    EXPECT_EQ(cell(search, 0, columnOf(search, 38)).toString(), QStringLiteral("10.0.0.1"));
}

TEST(TableModel, Customer57UnpadsAddressesOnTheSearchTableAndStylesTheLinkColumn)
{
    ShellTestEnv env(editionOptions(57));
    TableDevices devices;
    TableDeviceSpec spec;
    spec.ip = QStringLiteral("192.168.001.010");
    spec.gateway = QStringLiteral("192.168.001.001");
    devices.add(spec);
    Table search(Model::SearchTable, devices);
    // The search table strips the padding of both the address and the gateway. The reboot table
    // below shows the address as stored.
    EXPECT_EQ(cell(search, 0, 1).toString(), QStringLiteral("192.168.1.10"));
    EXPECT_EQ(cell(search, 0, columnOf(search, 38)).toString(), QStringLiteral("192.168.1.1"));
    EXPECT_EQ(cell(search, 0, columnOf(search, 308)).toString(), QStringLiteral("SN0001"));
    Table reboot(Model::RebootTable, devices);
    EXPECT_EQ(cell(reboot, 0, 1).toString(), QStringLiteral("192.168.001.010"));

    // Column 1 is bold and drawn in the link colour, while other columns have no font and a plain
    // foreground colour.
    EXPECT_TRUE(qvariant_cast<QFont>(cell(search, 0, 1, Qt::FontRole)).bold());
    EXPECT_FALSE(cell(search, 0, 2, Qt::FontRole).isValid());
    EXPECT_EQ(qvariant_cast<QColor>(cell(search, 0, 1, Qt::ForegroundRole)), QColor(12, 160, 199));
    EXPECT_EQ(qvariant_cast<QColor>(cell(search, 0, 3, Qt::ForegroundRole)), QColor(89, 89, 89));
    // Header icons: none on column 0, one on column 1, and none past the end.
    EXPECT_FALSE(search.headerData(0, Qt::Horizontal, Qt::DecorationRole).isValid());
    EXPECT_EQ(search.headerData(1, Qt::Horizontal, Qt::DecorationRole).type(), QVariant::Icon);
    EXPECT_FALSE(search.headerData(search.columnCount(), Qt::Horizontal, Qt::DecorationRole).isValid());
}

TEST(TableModel, ColoursFollowTheCustomer)
{
    struct Case {
        int customer;
        QColor hover;
        QColor link;
        // The foreground colour expected for column 3. When this QColor is invalid, the cell must
        // give no ForegroundRole value.
        QColor other; // invalid: none
    };
    const Case cases[] = {
        { 0, QColor(255, 255, 254), QColor(0, 82, 198), QColor() },
        { 53, QColor(205, 205, 205), QColor(0, 82, 198), QColor() },
        { 54, QColor(109, 110, 113), QColor(240, 240, 240), QColor(240, 240, 240) },
        { 59, QColor(251, 251, 194), QColor(243, 108, 33), QColor(0, 0, 0) },
        { 45, QColor(255, 255, 254), QColor(242, 110, 44), QColor() },
        { 58, QColor(255, 255, 254), QColor(222, 31, 38), QColor(0, 0, 0) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.customer);
        ShellTestEnv env(editionOptions(c.customer));
        TableDevices devices;
        devices.addRange(2);
        Table model(Model::SearchTable, devices);
        model.setHoverRow(1);
        // Only the hovered row, row 1, has a background.
        EXPECT_FALSE(cell(model, 0, 1, Qt::BackgroundRole).isValid());
        EXPECT_EQ(qvariant_cast<QBrush>(cell(model, 1, 4, Qt::BackgroundRole)).color(), c.hover);
        EXPECT_EQ(qvariant_cast<QColor>(cell(model, 0, 1, Qt::ForegroundRole)), c.link);
        const QVariant other = cell(model, 0, 3, Qt::ForegroundRole);
        EXPECT_EQ(other.isValid(), c.other.isValid());
        if (c.other.isValid()) {
            EXPECT_EQ(qvariant_cast<QColor>(other), c.other);
        }
    }
}

TEST(TableModel, Customer7ShowsTheMakerOfSingleChannelDevicesOnSearchAndWorkbookPages)
{
    ShellTestEnv env(editionOptions(7));
    TableDevices devices;
    TableDeviceSpec camera;
    camera.ip = QStringLiteral("10.0.0.1");
    camera.name = QStringLiteral("Cam");
    camera.manufacturer = QStringLiteral("Acme");
    devices.add(camera);
    TableDeviceSpec recorder = camera;
    recorder.name = QStringLiteral("Recorder");
    recorder.channels = 4;
    devices.add(recorder);

    for (Model::TableKind kind : { Model::SearchTable, Model::ExcelTable, Model::RebootTable }) {
        SCOPED_TRACE(int(kind));
        Table model(kind, devices);
        const int name = columnOf(model, 60);
        // Under edition 7, the single-channel camera shows its maker on the search and workbook
        // tables but its name on the reboot table. The four-channel recorder always shows its
        // name.
        EXPECT_EQ(cell(model, 0, name).toString(),
            kind == Model::RebootTable ? QStringLiteral("Cam") : QStringLiteral("Acme"));
        EXPECT_EQ(cell(model, 1, name).toString(), QStringLiteral("Recorder"));
    }
}

TEST(TableModel, UpgradeTablesShowVersionsAndTheComparison)
{
    struct Case {
        int customer;
        // Expected values of columns 1.. by header id.
        QVector<int> headers;
    };
    const Case cases[] = {
        { 0, { 32, 33, 34, 60, 36, 44, 142, 145 } },
        { 31, { 32, 34, 60, 36, 44, 142, 145 } },
        { 34, { 32, 44, 33, 34, 60, 36, 39, 142 } },
        { 42, { 32, 33, 34, 60, 36, 39, 44, 142, 145 } },
        { 43, { 191, 42, 34, 60, 190, 36, 44 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.customer);
        ShellTestEnv env(editionOptions(c.customer));
        TableDevices devices;
        DeviceInfo* d = devices.add({ QStringLiteral("10.0.0.7"), QStringLiteral("Cam"), 2 });
        d->setFamilyStatus(DeviceInfo::UpgradeFamily, 8);
        d->queriedVersion = QStringLiteral("V3.1");
        d->matchVersion = QStringLiteral("V3.1");
        Table model(Model::UpgradeTable, devices);
        // One more column than the listed headers: column 0 holds the row number.
        ASSERT_EQ(model.columnCount(), c.headers.size() + 1);
        // The spec leaves the ports unset, so 9000 and 80 are the defaults from TableDevices. Text
        // 146 is the comparison shown when the queried and chosen versions match.
        const QMap<int, QVariant> byHeader = {
            { 32, d->ip() },
            { 191, d->ip() },
            { 33, 9000 },
            { 42, 80 },
            { 34, 2 },
            { 60, QStringLiteral("Cam") },
            { 36, d->software() },
            { 39, d->mac() },
            { 190, d->mac() },
            { 44, d->statusText(DeviceInfo::UpgradeFamily) },
            { 142, QStringLiteral("V3.1") },
            { 145, TextTable::text(146) },
        };
        EXPECT_EQ(cell(model, 0, 0), QVariant(1));
        for (int i = 0; i < c.headers.size(); ++i)
            EXPECT_EQ(cell(model, 0, i + 1), byHeader.value(c.headers[i])) << "column " << i + 1;
        // Column 10 lies beyond every case's columns, so displayUpgrade gives an invalid value.
        EXPECT_FALSE(model.displayUpgrade(0, 10).isValid());
    }
}

TEST(TableModel, ComparisonTextNeedsBothVersionsAndComparesThemWhole)
{
    ShellTestEnv env;
    DeviceInfo d;
    struct Case {
        const char* queried;
        const char* chosen;
        int text; // -1: empty
    };
    // The result is 146 when the versions are equal and 147 when they differ. Versions are
    // compared whole and case-sensitively, so "v1.2" and "V1.2.1" both differ from "V1.2". The
    // result is empty when either version is missing.
    const Case cases[] = {
        { "", "V1", -1 },
        { "V1", "", -1 },
        { "V1.2", "V1.2", 146 },
        { "v1.2", "V1.2", 147 },
        { "V1.2", "V1.2.1", 147 },
    };
    for (const Case& c : cases) {
        d.queriedVersion = QLatin1String(c.queried);
        d.matchVersion = QLatin1String(c.chosen);
        EXPECT_EQ(d.upgradeMatchText(), c.text < 0 ? QString() : TextTable::text(c.text))
            << c.queried << " / " << c.chosen;
    }
}

TEST(TableModel, AutoUpgradeShowsTheLastStatusForSomeCustomers)
{
    for (int customer : { 0, 1, 67 }) {
        SCOPED_TRACE(customer);
        ShellTestEnv env(editionOptions(customer));
        TableDevices devices;
        DeviceInfo* d = devices.add({ QStringLiteral("10.0.0.7") });
        d->operation = DeviceInfo::AutoUpgrade;
        d->storeStatus(18); // last status and the automatic-upgrade family
        d->setFamilyStatus(DeviceInfo::AutoUpgradeFamily, 19);
        d->queriedVersion = QStringLiteral("V1");
        d->matchVersion = QStringLiteral("V2");
        Table model(Model::AutoUpgradeTable, devices);
        // Customers 0 and 67 show the last status. Customer 1 shows the automatic-upgrade family's
        // status instead and adds comparison column 145, here 147 since V1 differs from V2.
        const bool lastStatus = customer != 1;
        EXPECT_EQ(cell(model, 0, model.statusColumn()).toString(),
            d->statusText(lastStatus ? DeviceInfo::LastStatus : DeviceInfo::AutoUpgradeFamily));
        EXPECT_EQ(columnOf(model, 145) >= 0, !lastStatus);
        if (!lastStatus) {
            EXPECT_EQ(cell(model, 0, columnOf(model, 145)).toString(), TextTable::text(147));
        }
    }
}

TEST(TableModel, VideoFormatCellsFollowTheirHeaders)
{
    ShellTestEnv env;
    TableDevices devices;
    TableDeviceSpec spec;
    spec.ip = QStringLiteral("10.0.0.8");
    spec.name = QStringLiteral("Cam");
    spec.activated = false;
    DeviceInfo* d = devices.add(spec);
    d->setFamilyStatus(DeviceInfo::VideoFormatFamily, 3);
    Table model(Model::VideoFormatTable, devices);
    // The row number, the address, the video-format family's status, false from the unactivated
    // spec, the port, one channel, the name and the software.
    const QVariantList expected = { 1, QStringLiteral("10.0.0.8"),
        d->statusText(DeviceInfo::VideoFormatFamily), false, 9000, 1, QStringLiteral("Cam"), d->software() };
    ASSERT_EQ(model.columnCount(), expected.size());
    for (int column = 0; column < expected.size(); ++column)
        EXPECT_EQ(cell(model, 0, column), expected[column]) << column;
    d->videoFormat = QStringLiteral("PAL");
    EXPECT_EQ(Model::cellByCode(d, Model::VideoFormatCell, 0).toString(), QStringLiteral("PAL"));
    // Code 13 names no cell, and a null device gives an invalid value for any code.
    EXPECT_FALSE(Model::cellByCode(d, 13, 0).isValid());
    EXPECT_FALSE(Model::cellByCode(nullptr, Model::IpCell, 0).isValid());
}

TEST(TableModel, AddressPaddingTakesOnlyFourPartAddresses)
{
    struct Case {
        const char* text;
        const char* padded;
        const char* unpadded;
        const char* warning; // empty: none
    };
    // Each part of a four-part address is padded to three digits, or its leading zeros are
    // stripped. Other text comes back unchanged and logs a warning that names the problem: a part
    // count other than four, or a part outside 0–255 or empty.
    const Case cases[] = {
        { "192.168.1.5", "192.168.001.005", "192.168.1.5", "" },
        { "192.168.001.005", "192.168.001.005", "192.168.1.5", "" },
        { "010.000.000.001", "010.000.000.001", "10.0.0.1", "" },
        { "10.0.0", "10.0.0", "10.0.0", "Invalid IP address" },
        { "10.0.0.256", "10.0.0.256", "10.0.0.256", "Invalid IP part: 256" },
        { "10.0..1", "10.0..1", "10.0..1", "Invalid IP part: " },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        WarningLog log;
        EXPECT_EQ(Model::padIpAddress(QLatin1String(c.text)), QLatin1String(c.padded));
        EXPECT_EQ(Model::unpadIpAddress(QLatin1String(c.text)), QLatin1String(c.unpadded));
        for (const QString& w : log.warnings)
            EXPECT_EQ(w, QLatin1String(c.warning));
        // A warning is logged exactly when the case names one.
        EXPECT_EQ(log.warnings.isEmpty(), QByteArray(c.warning).isEmpty());
    }
}

// ---- Sort proxy -----------------------------------------------------------------------

namespace
{

// Exposes the protected lessThan so that comparisons can be tested without a sort.
struct ProbeProxy : TableViewSortProxy {
    using TableViewSortProxy::lessThan;
};

} // namespace

TEST(TableSortProxy, ComparesAddressesAsNumbersAndOtherValuesByKind)
{
    struct Case {
        QVariant left;
        QVariant right;
        bool less;
    };
    // Addresses compare as numbers. An address against other text is unordered both ways, an empty
    // string comes before an address, and padded addresses compare by value. Numbers compare
    // numerically, booleans are never less, and an invalid QVariant is not less than a string.
    const Case cases[] = {
        { QStringLiteral("10.0.0.2"), QStringLiteral("10.0.0.10"), true },
        { QStringLiteral("10.0.0.10"), QStringLiteral("10.0.0.2"), false },
        { QStringLiteral("9.255.255.255"), QStringLiteral("10.0.0.0"), true },
        { QStringLiteral("10.0.0.1"), QStringLiteral("Door"), false },
        { QStringLiteral("Door"), QStringLiteral("10.0.0.1"), false },
        { QString(), QStringLiteral("10.0.0.1"), true },
        { QStringLiteral("010.000.000.002"), QStringLiteral("010.000.000.010"), true },
        { QStringLiteral("Alpha"), QStringLiteral("beta"), true },
        { 2, 10, true },
        { 10, 2, false },
        { true, false, false },
        { false, true, false },
        { QVariant(), QStringLiteral("a"), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.left.toString().toStdString() + " < " + c.right.toString().toStdString());
        // A one-row source model puts the left and right values in two columns of the same row.
        QStandardItemModel source(1, 2);
        source.setData(source.index(0, 0), c.left);
        source.setData(source.index(0, 1), c.right);
        ProbeProxy proxy;
        proxy.setSourceModel(&source);
        EXPECT_EQ(proxy.lessThan(source.index(0, 0), source.index(0, 1)), c.less);
    }
}

TEST(TableSortProxy, SortsTheModelsRowsByAddress)
{
    ShellTestEnv env;
    TableDevices devices;
    for (const char* ip : { "10.0.0.10", "10.0.0.2", "9.1.1.1", "10.0.0.1" })
        devices.add({ QLatin1String(ip) });
    Table model(Model::SearchTable, devices);
    TableViewSortProxy* proxy = model.sortProxy();
    // sourceModelOf gives back the model the proxy belongs to.
    EXPECT_EQ(sourceModelOf(proxy), &model);
    proxy->sort(1, Qt::AscendingOrder);
    QStringList order;
    for (int r = 0; r < proxy->rowCount(); ++r)
        order << proxy->index(r, 1).data().toString();
    EXPECT_EQ(order, (QStringList { "9.1.1.1", "10.0.0.1", "10.0.0.2", "10.0.0.10" }));
}
