// Long device names of simulated devices, set through devsim's control
// channel: 15 Chinese characters and four more bytes (49 bytes), "7" and 15
// Chinese characters (46 bytes, whose 36th byte falls inside the 12th
// character), a name exactly as long as the search record's name field (36
// bytes), one a byte over, and one of 82 bytes whose first 36 bytes are the
// 36-byte name's. The multicast search answers them whole: the search page
// lists each whole and unmarked (cut to the field, the last three would
// read the same), sorts them by their whole text, and the device-list
// workbook, read back with openpyxl, holds them whole. VLNet's search
// answers carry a 36-byte field: under the SDK protocol each shows as its
// whole characters there, marked as cut, in the search table, its tool
// tip, the upgrade page's table and the workbook; where the multicast
// search runs beside it, the whole names win.
#include "DialogAnswers.h"
#include "ShellTestEnv.h"
#include "XlsxTool.h"
#include "devices/DeviceInfo.h"
#include "devices/DeviceInfoMng.h"
#include "devices/DeviceTexts.h"
#include "pages/ui/ExportExcel.h"
#include "search/table/CheckBoxTableModel.h"
#include "search/table/TableViewSortProxy.h"
#include "search/table/ui/CheckBoxTableView.h"
#include "search/ui/SearchFrame.h"
#include "shell/TextTable.h"
#include "shell/ui/ToolBarFrame.h"
#include "support/LabSearch.h"
#include "support/qt_poll.h"
#include "support/vlnet_lab.h"
#include "upgrade/ui/UpgradeFrame.h"

#include <QFile>
#include <QMap>
#include <QPushButton>
#include <QSignalSpy>
#include <gtest/gtest.h>
#include <json/value.h>

namespace test_search_page_names_lab
{

namespace
{

constexpr int kDevices = 5;
// The search record's name field.
constexpr int kNameField = 36;

// Devsim's device index and the name it is given.
struct NamedDevice {
    int index;
    QByteArray name;
};

QByteArray chineseName()
{
    return (QString::fromUtf8(u8"东门停车场入口北侧枪机摄像头一") + QStringLiteral("-B12")).toUtf8();
}

QByteArray chineseCutInside()
{
    return "7" + QString::fromUtf8(u8"仓库东门停车场入口北侧枪机摄像").toUtf8();
}

const QByteArray kStem = QByteArrayLiteral("Loading dock north, camera 3 of 12,");

class SearchPageNamesLab : public vltest::VlnetLabSuite
{
protected:
    static void SetUpTestSuite()
    {
        startLab(vltest::kPatientTimes,
            { "--generate", std::to_string(kDevices), "--seed", "11", "--onvif-percent", "0" });
        SearchTransport::install(&patient());
        ASSERT_EQ(chineseName().size(), 49);
        ASSERT_EQ(chineseCutInside().size(), 46);
        ASSERT_EQ(kStem.size() + 1, kNameField);
        ASSERT_EQ(named()[3].name.size(), 82);
        for (const NamedDevice& d : named()) {
            Json::Value r(Json::objectValue);
            r["cmd"] = "set";
            r["device"] = d.index;
            r["state"]["name"] = d.name.toStdString();
            sim->must(r);
            ASSERT_EQ(state(d.index)["name"].asString(), d.name.toStdString()) << "devsim holds the name";
        }
    }
    static void TearDownTestSuite()
    {
        SearchTransport::install(nullptr);
        VlnetLabSuite::TearDownTestSuite();
    }
    void TearDown() override
    {
        DeviceInfoMng::instance()->setDevices({});
        VlnetLabSuite::TearDown();
    }
    static LabSearch& patient()
    {
        static LabSearch transport;
        return transport;
    }

    static const QList<NamedDevice>& named()
    {
        static const QList<NamedDevice> devices {
            { 0, chineseName() },
            { 1, kStem + 'A' }, // exactly the field
            { 2, kStem + QByteArrayLiteral("AB") }, // one byte over
            { 3, kStem + QByteArrayLiteral("AC, east gate, level two, ramp towards the exit") },
            { 4, chineseCutInside() },
        };
        return devices;
    }

    // What VLNet's record shows of a name: the whole characters of its
    // first 36 bytes, marked as cut.
    static QString lanShown(const QByteArray& name)
    {
        QByteArray field = name.left(kNameField);
        while (QString::fromUtf8(field).toUtf8() != field)
            field.chop(1);
        return QString::fromUtf8(field) + QChar(0x2026);
    }
    // The tool tip of such a name.
    static QString lanToolTip(const QByteArray& name)
    {
        return lanShown(name) + QLatin1Char('\n') + TextTable::text(352).arg(kNameField);
    }

    // The name cells of `model`'s rows by devsim's device index.
    static QMap<int, QModelIndex> nameCells(CheckBoxTableModel* model)
    {
        const int column = model->headerTexts().indexOf(TextTable::text(60));
        EXPECT_GE(column, 0);
        QMap<int, QModelIndex> cells;
        const QMap<QString, int> indexes = simulated();
        const QList<DeviceInfo*> rows = model->devices();
        for (int r = 0; r < rows.size(); ++r)
            cells.insert(indexes.value(rows[r]->macKey(), -1), model->index(r, column));
        return cells;
    }

    // The device-list workbook of every listed device, read back: the name
    // column (5) by devsim's device index (by the MAC, column 10).
    static QMap<int, QString> exportedNames(ShellTestEnv& env, ToolBarFrame& bar)
    {
        DialogAnswers answers;
        ExportExcel exportPage;
        exportPage.setToolBar(&bar);
        exportPage.refreshDeviceTable();
        exportPage.tableModel()->setAllCheckState(Qt::Checked);
        exportPage.tableModel()->updateCheckedList();
        QSignalSpy ended(&exportPage, &ExportExcel::exportEnded);
        const QString path = env.tempDir() + QStringLiteral("/devices.xlsx");
        QFile::remove(path);
        answers.queueFileName(path);
        exportPage.on_m_pBtnExcel_clicked();
        EXPECT_TRUE(vltest::pumpUntil([&] { return ended.count() == 1; }, 120000));
        if (ended.count() != 1)
            return {};
        EXPECT_TRUE(ended.at(0).at(1).toBool()) << "saved";
        const xlsx::Sheet sheet = xlsx::sheets(xlsx::dump(path)).value(0);
        EXPECT_EQ(sheet.lastRow(), kDevices + 1);
        const QMap<QString, int> indexes = simulated();
        QMap<int, QString> written;
        for (int r = 2; r <= sheet.lastRow(); ++r)
            written.insert(
                indexes.value(macKey(sheet.value(r, 10).toString()), -1), sheet.value(r, 5).toString());
        return written;
    }

    static ShellTestOptions settings(int protocol)
    {
        ShellTestOptions o;
        o.edition = 0;
        o.curpro = protocol;
        return o;
    }

    // Devsim's devices: MAC key -> index.
    static QMap<QString, int> simulated()
    {
        QMap<QString, int> out;
        const Json::Value list = sim->must(R"({"cmd":"list"})")["devices"];
        for (const Json::Value& d : list)
            out.insert(macKey(QString::fromStdString(d["mac"].asString())), d["index"].asInt());
        return out;
    }

    // Searches until every device is listed (a simulator on a loaded
    // machine may miss a listening time); the first search listens briefly.
    static QList<DeviceInfo*> searchAll(SearchFrame& page, ToolBarFrame& bar)
    {
        QList<DeviceInfo*> found;
        for (int attempt = 0; attempt < 4 && found.size() != kDevices; ++attempt) {
            std::unique_ptr<LabSearch::Briefly> brief;
            if (attempt == 0)
                brief = std::make_unique<LabSearch::Briefly>(patient());
            waitUntilDevsimIdle();
            page.startSearch();
            EXPECT_TRUE(
                vltest::pumpUntil([&] { return bar.button(ToolBarButton::Search)->isEnabled(); }, 120000))
                << "the search did not end";
            found = page.currentModel()->devices();
        }
        EXPECT_EQ(found.size(), kDevices);
        return found;
    }

    // The listed device of devsim's device `index`.
    static DeviceInfo* listed(const QList<DeviceInfo*>& found, int index)
    {
        const QMap<QString, int> indexes = simulated();
        for (DeviceInfo* d : found) {
            if (indexes.value(d->macKey(), -1) == index)
                return d;
        }
        return nullptr;
    }
};

} // namespace

TEST_F(SearchPageNamesLab, TheTableAndTheWorkbookShowMulticastNamesWhole)
{
    ShellTestEnv env(settings(0));
    ToolBarFrame bar;
    SearchFrame page;
    page.setToolBar(&bar);
    const QList<DeviceInfo*> found = searchAll(page, bar);
    ASSERT_EQ(found.size(), kDevices);

    // The rows: each name whole and unmarked, as its cell and its tool tip
    // (also the one that fills the field exactly).
    CheckBoxTableModel* model = page.currentModel();
    const QMap<int, QModelIndex> cells = nameCells(model);
    for (const NamedDevice& n : named()) {
        SCOPED_TRACE(n.name.toStdString());
        DeviceInfo* d = listed(found, n.index);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->searchSource.load(), 1) << "found by the multicast search";
        EXPECT_FALSE(d->isNameCut());
        EXPECT_EQ(cells.value(n.index).data().toString(), QString::fromUtf8(n.name));
        EXPECT_EQ(cells.value(n.index).data(Qt::ToolTipRole).toString(), QString::fromUtf8(n.name));
    }

    // Sorted by the whole names: the three that share their first 36 bytes
    // stand in the order of what follows.
    const int nameColumn = model->headerTexts().indexOf(TextTable::text(60));
    QAbstractItemModel* shown = page.currentView()->model();
    shown->sort(nameColumn, Qt::AscendingOrder);
    QStringList stems;
    for (int r = 0; r < shown->rowCount(); ++r) {
        const QString name = shown->index(r, nameColumn).data().toString();
        if (name.startsWith(QString::fromLatin1(kStem)))
            stems << name;
    }
    EXPECT_EQ(stems,
        (QStringList { QString::fromLatin1(named()[1].name), QString::fromLatin1(named()[2].name),
            QString::fromLatin1(named()[3].name) }));

    // The device-list workbook of the same devices.
    const QMap<int, QString> written = exportedNames(env, bar);
    for (const NamedDevice& n : named())
        EXPECT_EQ(written.value(n.index), QString::fromUtf8(n.name)) << "device " << n.index;
}

// VLNet's search answer is a record with a 36-byte name field: the table,
// its tool tip, the upgrade page and the workbook show its whole
// characters marked as cut, a name that fills the field exactly included
// (the answer cannot tell it from a longer one).
TEST_F(SearchPageNamesLab, UnderTheSdkProtocolNamesShowAsVlnetsFieldHoldsThemMarkedAsCut)
{
    ShellTestEnv env(settings(1));
    ToolBarFrame bar;
    SearchFrame page;
    page.setToolBar(&bar);
    const QList<DeviceInfo*> found = searchAll(page, bar);
    ASSERT_EQ(found.size(), kDevices);
    UpgradeFrame upgradePage;
    upgradePage.refreshDeviceTable();
    const QMap<int, QModelIndex> searchCells = nameCells(page.currentModel());
    const QMap<int, QModelIndex> upgradeCells = nameCells(upgradePage.tableModel());
    for (const NamedDevice& n : named()) {
        SCOPED_TRACE(n.name.toStdString());
        DeviceInfo* d = listed(found, n.index);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->searchSource.load(), 0) << "found by the VLNet search";
        EXPECT_TRUE(d->isNameCut());
        for (const QModelIndex& cell : { searchCells.value(n.index), upgradeCells.value(n.index) }) {
            EXPECT_EQ(cell.data().toString(), lanShown(n.name));
            EXPECT_EQ(cell.data(Qt::ToolTipRole).toString(), lanToolTip(n.name));
        }
    }

    // The filter takes the text shown: the mark finds every cut name, a
    // part only the whole name holds finds none.
    TableViewSortProxy* proxy = page.currentModel()->sortProxy();
    const int nameColumn = page.currentModel()->headerTexts().indexOf(TextTable::text(60));
    proxy->setFilterKeyColumn(nameColumn);
    proxy->setFilterFixedString(QString(QChar(0x2026)));
    EXPECT_EQ(proxy->rowCount(), kDevices);
    proxy->setFilterFixedString(QStringLiteral("east gate"));
    EXPECT_EQ(proxy->rowCount(), 0);
    proxy->setFilterFixedString(QString());

    const QMap<int, QString> written = exportedNames(env, bar);
    for (const NamedDevice& n : named())
        EXPECT_EQ(written.value(n.index), lanShown(n.name)) << "device " << n.index;
}

// An edition that runs the multicast search beside VLNet's under the SDK
// protocol lists the multicast answers: the whole names.
TEST_F(SearchPageNamesLab, WhereTheMulticastSearchRunsBesideVlnetsTheNamesAreWhole)
{
    ShellTestOptions o = settings(1);
    o.edition = 34;
    ShellTestEnv env(o);
    ToolBarFrame bar;
    SearchFrame page;
    page.setToolBar(&bar);
    const QList<DeviceInfo*> found = searchAll(page, bar);
    ASSERT_EQ(found.size(), kDevices);
    for (const NamedDevice& n : named()) {
        SCOPED_TRACE(n.name.toStdString());
        DeviceInfo* d = listed(found, n.index);
        ASSERT_NE(d, nullptr);
        EXPECT_NE(d->searchSource.load(), 0) << "the multicast answer";
        EXPECT_EQ(d->devName(), QString::fromUtf8(n.name));
    }
}

} // namespace test_search_page_names_lab
