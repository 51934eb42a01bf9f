// The upgrade page against simulated cameras, from its Upgrade button, with
// the program's clock ten times as fast (ScaledClock: the supervisor's tick,
// its wait for the reboot and its searches shrink alike, and the waits that
// the devices have made moot are skipped: UpgradeWaits): three web devices
// upload, reboot and come back with their new version, and the day's
// workbook has their rows (read back with openpyxl); over VLNet the one
// upload slot takes three devices in check order; a device back with its
// old version ends Failed with its reason; a file the device refuses (no
// firmware, firmware for another model) says the device's reason on the
// row and in the workbook; a refused token, a token request without an
// answer, an upload answered 500 and a dropped one (of a small or a large
// image alike) each say their own reason on the row and in the workbook;
// an upload whose answer was lost or said 500 after the whole image went is
// settled by the version the camera runs, one refused before its image
// fails at once; over VLNet a dropped upload reads "interrupted" too, and
// only a login that failed reads "Login failed" (the workbook read back by
// the program's reader); a refused click reaches no device; and closing the
// page while devices upload over VLNet stops their upgrades before the file
// goes.
#include "PageLab.h"
#include "ScaledClock.h"
#include "UpgradePageTests.h"
#include "UpgradeWaits.h"
#include "XlsxTool.h"
#include "devices/HttpClient.h"
#include "firmware_image.h"
#include "shell/TextTable.h"
#include "shell/ui/GKMessageBox.h"
#include "shell/ui/LineEdit.h"
#include "upgrade/UpgradeDeviceInfo.h"
#include "upgrade/UpgradeResultChecker.h"
#include "upgrade/WorkbookReader.h"
#include "upgrade/ui/UpgradeFrame.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <vector>

namespace test_upgrade_page_lab
{

using D = DeviceInfo;

namespace
{

constexpr int kDevices = 10;
constexpr double kScale = 0.1;
const QList<int> kFinals { DeviceStatus::UpgradeCompleted, DeviceStatus::UpgradeCheckFailed,
    DeviceStatus::NotFoundAfterUpgrade, DeviceStatus::WrongUserOrPassword, DeviceStatus::UpgradeFailed };

class UpgradePageLab : public PageLabSuite
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(HttpClient::globalInit());
        startPagesLab(kDevices, 61);
        for (int n = 0; n < kDevices; ++n)
            setDevice(n,
                R"({"network":{"https_port":0},"upgrade_plan":{"flash_ms":300,"reboot_ms":1500},)"
                R"("record":{"ControlBitArray":[0,256,0,0,0,0,0,0]}})");
    }
    static void TearDownTestSuite()
    {
        PageLabSuite::TearDownTestSuite();
        EXPECT_TRUE(HttpClient::globalCleanup());
    }
    void SetUp() override
    {
        D::clearUpgradeQueue();
        QMutexLocker lock(&D::upgradeMutex);
        D::upgradingCount = 0;
    }

    static QString firmwareOf(int n) { return QString::fromStdString(state(n)["firmware"].asString()); }
    // What device `n` got since the last clear (devsim's own record).
    static Json::Value received(int n, bool clear = false)
    {
        return sim->must("{\"cmd\":\"received\",\"device\":" + std::to_string(n)
            + (clear ? ",\"clear\":true}" : "}"))["received"];
    }

    // The page's window with each listed record's version as the search
    // found it (the supervisor compares against it).
    struct Window : PageLabWindow<UpgradeFrame> {
        explicit Window(int protocol)
            : PageLabWindow<UpgradeFrame>(protocol)
        {
            for (D* d : DeviceInfoMng::instance()->devices()) {
                for (int n = 0; n < kDevices; ++n) {
                    if (PageLabSuite::ipOf(n) == d->ip()) {
                        copyRecordText(d->searchRecord.sdk.device_version, firmwareOf(n).toLatin1());
                        numbers[d] = n;
                    }
                }
            }
            QObject::connect(
                page->manager(), &UpgradeManager::phaseChanged, page.get(), [this](UpgradeTask* t) {
                    order.push_back({ t->device, t->phase });
                });
        }
        // Checks devsim's devices `ns`, picks a firmware file of `size`
        // bytes (no image a device takes) and presses Upgrade; true once the
        // batch has ended.
        bool upgrade(const QList<int>& ns, int size, QList<D*>& chosen)
        {
            QByteArray bytes(size, '\0');
            for (int i = 0; i < size; ++i)
                bytes[i] = char(i * 31 + (i >> 9));
            return upgrade(ns, bytes, chosen);
        }
        // The same with the file `bytes`.
        bool upgrade(const QList<int>& ns, const QByteArray& bytes, QList<D*>& chosen)
        {
            chosen = check(ns);
            const QString path = dir.filePath(QStringLiteral("IPC_fw-page.bin"));
            QFile f(path);
            if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
                return false;
            f.close();
            page->form().m_pEditFilePath->setText(path);
            return run(
                page->form().m_pBtnUpgrade, chosen, D::UpgradeFamily,
                [](int s) { return kFinals.contains(s); }, 180000);
        }
        std::vector<QStringList> workbookRows() const
        {
            const QString folder = env.dataDir() + QLatin1Char('/') + UpgradeResultChecker::kRecordsFolder;
            const QStringList files = QDir(folder).entryList({ QStringLiteral("*.xlsx") });
            EXPECT_EQ(files.size(), 1);
            std::vector<QStringList> rows;
            if (files.size() != 1)
                return rows;
            const QVector<xlsx::Sheet> sheets
                = xlsx::sheets(xlsx::dump(folder + QLatin1Char('/') + files.first()));
            for (int r = 2; !sheets.isEmpty() && r <= sheets.first().lastRow(); ++r) {
                QStringList row;
                for (int c = 1; c <= 11; ++c)
                    row << sheets.first().value(r, c).toString();
                rows.push_back(row);
            }
            return rows;
        }
        // The same rows as the program reads the day's workbook back.
        std::vector<QStringList> readBack() const
        {
            const QString folder = env.dataDir() + QLatin1Char('/') + UpgradeResultChecker::kRecordsFolder;
            const QStringList files = QDir(folder).entryList({ QStringLiteral("*.xlsx") });
            EXPECT_EQ(files.size(), 1);
            std::vector<QStringList> rows;
            if (files.size() != 1)
                return rows;
            QFile file(folder + QLatin1Char('/') + files.first());
            if (!file.open(QIODevice::ReadOnly))
                return rows;
            const WorkbookReader::Result book = WorkbookReader::read(file.readAll());
            EXPECT_TRUE(book.ok) << book.error.toStdString();
            if (!book.ok || book.data.sheets.isEmpty())
                return rows;
            const WorkbookSheet& sheet = book.data.sheets.first();
            for (int r = 2; r <= sheet.lastRow(); ++r) {
                QStringList row;
                for (int c = 1; c <= 11; ++c)
                    row << sheet.rows.value(r).value(c).text;
                rows.push_back(row);
            }
            return rows;
        }
        // devsim's state of a listed device.
        Json::Value stateOf(const D* d) const
        {
            const auto it = numbers.find(d);
            return it == numbers.end() ? Json::Value() : state(it->second);
        }
        int indexOf(D* d, int phase) const
        {
            const auto it = std::find(order.begin(), order.end(), std::make_pair(d, phase));
            return it == order.end() ? -1 : int(it - order.begin());
        }

        QTemporaryDir dir;
        std::vector<std::pair<D*, int>> order;
        std::map<const D*, int> numbers; // devsim's number of each listed device
    };
};

} // namespace

TEST_F(UpgradePageLab, ThreeWebDevicesComeBackWithTheirNewVersion)
{
    ScaledClock clock(kScale);
    Window w(0);
    UpgradeWaits waits(w.page->manager(), &clock, [&w](const D* d) { return w.stateOf(d); });
    const QStringList before { firmwareOf(0), firmwareOf(1), firmwareOf(2) };
    // The rows a view would repaint: a cell is read again only where the
    // model says it changed, not when the pointer passes over it.
    CheckBoxTableModel* model = w.page->tableModel();
    QSet<int> repainted;
    int versionColumn = -1;
    for (int c = 0; c < model->columnCount(); ++c)
        if (model->headerData(c, Qt::Horizontal).toString() == TextTable::text(36))
            versionColumn = c;
    ASSERT_GE(versionColumn, 0);
    QObject::connect(model, &QAbstractItemModel::dataChanged, w.page.get(),
        [&](const QModelIndex& from, const QModelIndex& to) {
            if (from.column() <= versionColumn && versionColumn <= to.column())
                for (int r = from.row(); r <= to.row(); ++r)
                    repainted.insert(r);
        });
    QList<D*> chosen;
    ASSERT_TRUE(w.upgrade({ 0, 1, 2 }, 256 * 1024, chosen)) << w.env.logTail().toStdString();

    const std::vector<QStringList> rows = w.workbookRows();
    ASSERT_EQ(rows.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        D* d = chosen[i];
        EXPECT_EQ(d->status(D::UpgradeFamily), DeviceStatus::UpgradeCompleted);
        const QString now = firmwareOf(i);
        EXPECT_NE(now, before[i]);
        EXPECT_EQ(d->software(), now);
        EXPECT_TRUE(w.row(d).contains(now)) << w.row(d).join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(repainted.contains(model->devices().indexOf(d))) << "the version cell was not repainted";
        const auto row = std::find_if(
            rows.begin(), rows.end(), [&](const QStringList& r) { return r.value(0) == d->mac(); });
        ASSERT_NE(row, rows.end());
        EXPECT_EQ(row->mid(5, 2), (QStringList { before[i], now }));
        EXPECT_EQ(row->value(9), QStringLiteral("Succeed"));
    }
    EXPECT_TRUE(w.page->form().m_pBtnUpgrade->isEnabled());
    EXPECT_EQ(w.page->firmware()->data(), nullptr);
}

TEST_F(UpgradePageLab, OverVlnetTheDevicesUploadOneAfterAnotherInCheckOrder)
{
    ScaledClock clock(kScale);
    Window w(1);
    UpgradeWaits waits(w.page->manager(), &clock, [&w](const D* d) { return w.stateOf(d); });
    QList<D*> chosen;
    ASSERT_TRUE(w.upgrade({ 3, 4, 5 }, 128 * 1024, chosen)) << w.env.logTail().toStdString();
    EXPECT_EQ(D::maxUpgradingCount.load(), 1);
    // The one slot goes round in check order, whichever pool thread came
    // first.
    QList<D*> checkOrder;
    w.page->tableModel()->checkedDevices(checkOrder);
    QList<D*> uploadOrder;
    for (const auto& change : w.order) {
        if (change.second == UpgradeTask::Uploading)
            uploadOrder << change.first;
    }
    ASSERT_EQ(uploadOrder.size(), 3);
    EXPECT_EQ(uploadOrder, checkOrder);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(uploadOrder[i]->status(D::UpgradeFamily), DeviceStatus::UpgradeCompleted);
        if (i > 0) {
            // The one slot passes on when the upload before has ended.
            EXPECT_LT(w.indexOf(uploadOrder[i - 1], UpgradeTask::Rebooting),
                w.indexOf(uploadOrder[i], UpgradeTask::Uploading));
        }
    }
    EXPECT_EQ(w.workbookRows().size(), 3u);
}

TEST_F(UpgradePageLab, ADeviceBackWithItsOldVersionFailsWithItsReason)
{
    ScaledClock clock(kScale);
    setDevice(6, R"({"upgrade_plan":{"same_version":true}})");
    Window w(0);
    UpgradeWaits waits(w.page->manager(), &clock, [&w](const D* d) { return w.stateOf(d); });
    QList<D*> chosen;
    ASSERT_TRUE(w.upgrade({ 6, 7 }, 64 * 1024, chosen)) << w.env.logTail().toStdString();
    ASSERT_EQ(chosen.size(), 2);
    EXPECT_EQ(chosen[0]->status(D::UpgradeFamily), DeviceStatus::UpgradeCheckFailed);
    EXPECT_EQ(chosen[1]->status(D::UpgradeFamily), DeviceStatus::UpgradeCompleted);
    const std::vector<QStringList> rows = w.workbookRows();
    ASSERT_EQ(rows.size(), 2u);
    const auto row = std::find_if(
        rows.begin(), rows.end(), [&](const QStringList& r) { return r.value(0) == chosen[0]->mac(); });
    ASSERT_NE(row, rows.end());
    EXPECT_EQ(row->mid(9),
        (QStringList {
            QStringLiteral("Failed"), QStringLiteral("Unexcepted device version (version not changed).") }));
    setDevice(6, R"({"upgrade_plan":{"same_version":false}})");
}

// A file the device looked at and refused (no firmware at all, or firmware
// for another model) says the device's reason on the row's tool tip, in the
// user's words, and the same reason in the day's workbook, in the records'
// words; nothing is flashed.
TEST_F(UpgradePageLab, AFileThatIsNoFirmwareIsRefusedAndTheRowSaysWhy)
{
    ScaledClock clock(kScale);
    const auto asBytes = [](const std::vector<std::uint8_t>& b) {
        return QByteArray(reinterpret_cast<const char*>(b.data()), int(b.size()));
    };
    struct Case {
        const char* what;
        int protocol;
        int device;
        QByteArray file; // empty: 64 KiB that are no firmware
        int rowText;
        const char* workbook;
    };
    const Case cases[] = {
        { "no firmware, web", 0, 3, QByteArray(), 26, "Invalid upgrade file." },
        { "no firmware, VLNet", 1, 4, QByteArray(), 26, "Invalid upgrade file." },
        { "firmware for another model, web", 0, 3,
            asBytes(vlwire::firmwareImage(3, "V7.1.1", 64 * 1024, 2, "VL-OTHER")), 28,
            "Upgrade file dose not match with the device." },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A device that checks its images, as a real one does.
        setDevice(c.device, R"({"upgrade_plan":{"require_head":true}})");
        received(c.device, true);
        const QString before = firmwareOf(c.device);
        const int boots = state(c.device)["boots"].asInt();
        Window w(c.protocol);
        UpgradeWaits waits(w.page->manager(), &clock, [&w](const D* d) { return w.stateOf(d); });
        QString summary;
        w.answers.onDialog = [&](BaseDialog& dialog) {
            if (auto* box = qobject_cast<GKMessageBox*>(dialog.content()))
                summary = box->text();
            return ResultOk;
        };
        QList<D*> chosen;
        ASSERT_TRUE(c.file.isEmpty() ? w.upgrade({ c.device }, 64 * 1024, chosen)
                                     : w.upgrade({ c.device }, c.file, chosen))
            << w.env.logTail().toStdString();
        D* d = chosen[0];
        EXPECT_EQ(d->status(D::UpgradeFamily), DeviceStatus::UpgradeCheckFailed);
        // The device said why; the row's tool tip says it in the user's words.
        ASSERT_TRUE(vltest::pumpUntil([&] { return !d->statusReason(D::UpgradeFamily).isEmpty(); }));
        EXPECT_EQ(d->statusReason(D::UpgradeFamily), TextTable::text(c.rowText));
        const int status = w.page->tableModel()->statusColumn();
        const QModelIndex cell
            = w.page->tableModel()->index(w.page->tableModel()->devices().indexOf(d), status);
        EXPECT_EQ(cell.data(Qt::ToolTipRole).toString(),
            TextTable::text(24) + QLatin1Char('\n') + TextTable::text(c.rowText));
        // The day's workbook gives the same reason, in the records' words.
        const std::vector<QStringList> rows = w.workbookRows();
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].mid(9), (QStringList { QStringLiteral("Failed"), QString::fromUtf8(c.workbook) }));
        // The whole file reached the device, which refused it: nothing was
        // flashed.
        if (c.protocol == 0) {
            bool uploaded = false;
            for (const Json::Value& r : received(c.device))
                uploaded = uploaded || r["path"].asString() == "/API/Maintenance/SystemUpgrade/Upgrade";
            EXPECT_TRUE(uploaded);
        }
        EXPECT_EQ(firmwareOf(c.device), before);
        EXPECT_EQ(state(c.device)["boots"].asInt(), boots);
        // The batch's end is said: one failed, and where the records are.
        EXPECT_TRUE(summary.contains(TextTable::text(21).toHtmlEscaped() + QStringLiteral(": 1")))
            << summary.toStdString();
        EXPECT_TRUE(summary.contains(TextTable::text(314).toHtmlEscaped() + QStringLiteral(": 0")));
        EXPECT_TRUE(summary.contains(QStringLiteral("<a href=\"file://"))) << summary.toStdString();
        setDevice(c.device, R"({"upgrade_plan":{"require_head":false}})");
    }
}

// Every way a web upload fails reads its own way, and the same on the
// device's row and in the day's workbook: a device that refuses the upgrade
// token (403 with its word), one that drops the token request, one that
// answers the upload 500 without a word and one with its word (each
// having looked at the image and refused it, so nothing is flashed), and
// one whose upload is cut off part-way.
TEST_F(UpgradePageLab, EachWayAnUploadFailsSaysItsOwnReasonOnTheRowAndInTheWorkbook)
{
    ScaledClock clock(kScale);
    const char* const tokenPath = "/API/Maintenance/SystemUpgrade/Token";
    const char* const uploadPath = "/API/Maintenance/SystemUpgrade/Upgrade";
    struct Case {
        const char* what;
        int device;
        const char* path; // of the fault
        const char* fault;
        const char* plan; // devsim's upgrade plan
        const char* workbook;
        QString (*row)();
        bool uploaded; // the image reached the device
    };
    const Case cases[] = {
        { "a refused token", 5, tokenPath, R"({"status":403,"result":"auth_failed"})", "{}",
            "Upgrade token refused: Authentication failed.",
            [] {
                return TextTable::text(UpgradeDeviceInfo::kTokenRefusedText) + QStringLiteral(": ")
                    + TextTable::text(275);
            },
            false },
        // The request went out and its connection was reset: the device may
        // have taken it (it hands out a token once), which is all the row
        // can say.
        { "a token request without an answer", 6, tokenPath, R"({"reset":true})", "{}",
            "No answer from the device; it may have taken the change.",
            [] { return TextTable::text(UpgradeDeviceInfo::kAnswerLostText); }, false },
        { "an HTTP 500 without a word", 7, uploadPath, R"({"status":500,"empty":true})",
            R"({"require_head":true})", "Upload refused with HTTP status 500.",
            [] { return TextTable::text(UpgradeDeviceInfo::kUploadStatusText).arg(500); }, true },
        { "an HTTP 500 with the device's word", 8, uploadPath, R"({"status":500,"result":"internal_error"})",
            R"({"require_head":true})", "Upload refused with HTTP status 500: internal_error.",
            [] {
                return TextTable::text(UpgradeDeviceInfo::kUploadStatusText).arg(500)
                    + QStringLiteral(": internal_error");
            },
            true },
        { "a dropped upload", 9, nullptr, nullptr, R"({"drop_after":1000})",
            "Upload disconnected, maybe file is incompatible to the device.",
            [] { return TextTable::text(22); }, true },
    };
    QList<int> devices;
    std::map<int, QString> before;
    for (const Case& c : cases) {
        devices << c.device;
        before[c.device] = firmwareOf(c.device);
        setDevice(c.device, std::string(R"({"upgrade_plan":)") + c.plan + "}");
        if (c.fault)
            sim->must("{\"cmd\":\"web\",\"device\":" + std::to_string(c.device) + ",\"faults\":{\"" + c.path
                + "\":" + c.fault + "}}");
        received(c.device, true);
    }
    Window w(0);
    UpgradeWaits waits(w.page->manager(), &clock, [&w](const D* d) { return w.stateOf(d); });
    QList<D*> chosen;
    ASSERT_TRUE(w.upgrade(devices, 64 * 1024, chosen)) << w.env.logTail().toStdString();
    ASSERT_EQ(chosen.size(), int(std::size(cases)));
    const std::vector<QStringList> rows = w.workbookRows();
    ASSERT_EQ(rows.size(), std::size(cases));
    QSet<QString> reasons;
    QSet<QString> written;
    for (int i = 0; i < int(std::size(cases)); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        D* d = chosen[i];
        ASSERT_EQ(w.numbers[d], c.device);
        EXPECT_EQ(d->status(D::UpgradeFamily), DeviceStatus::UpgradeCheckFailed);
        // The row: the failure, then why.
        const QString reason = c.row();
        ASSERT_TRUE(vltest::pumpUntil([&] { return !d->statusReason(D::UpgradeFamily).isEmpty(); }));
        EXPECT_EQ(d->statusReason(D::UpgradeFamily), reason);
        const QModelIndex cell = w.page->tableModel()->index(
            w.page->tableModel()->devices().indexOf(d), w.page->tableModel()->statusColumn());
        EXPECT_EQ(cell.data(Qt::ToolTipRole).toString(), TextTable::text(24) + QLatin1Char('\n') + reason);
        // The day's workbook: the same, in English.
        const auto row = std::find_if(
            rows.begin(), rows.end(), [&](const QStringList& r) { return r.value(0) == d->mac(); });
        ASSERT_NE(row, rows.end());
        EXPECT_EQ(row->mid(9), (QStringList { QStringLiteral("Failed"), QString::fromUtf8(c.workbook) }));
        reasons.insert(reason);
        written.insert(row->value(10));
        // The device's side: what reached it, and nothing flashed.
        bool token = false;
        bool upload = false;
        for (const Json::Value& r : received(c.device)) {
            token = token || r["path"].asString() == tokenPath;
            upload = upload || r["path"].asString() == uploadPath;
        }
        EXPECT_TRUE(token);
        EXPECT_EQ(upload, c.uploaded);
        EXPECT_EQ(firmwareOf(c.device), before[c.device]);
    }
    EXPECT_EQ(reasons.size(), int(std::size(cases)));
    EXPECT_EQ(written.size(), int(std::size(cases)));
    for (const Case& c : cases) {
        setDevice(c.device, R"({"upgrade_plan":{"require_head":false,"drop_after":0}})");
        sim->must("{\"cmd\":\"web\",\"device\":" + std::to_string(c.device) + ",\"clear\":true}");
    }
}

// An upload is settled as the automatic upgrade settles it (one rule): a
// camera that took the whole image and whose answer was then lost, or that
// answered HTTP 500 after taking it, runs the new firmware, and its row and
// the day's workbook (read back as the program reads it) say so: Completed,
// "Succeed", the version devsim's camera runs. A camera that refused the
// upload before its image (403 with its word, its body never read) failed
// with that answer, and is not looked for: it never waits for a restart.
// Each upload went once.
TEST_F(UpgradePageLab, AnUploadsEndIsSettledByWhatTheCameraRunsUnlessItRefusedBeforeTheImage)
{
    ScaledClock clock(kScale);
    const char* const uploadPath = "/API/Maintenance/SystemUpgrade/Upgrade";
    struct Case {
        const char* what;
        int device;
        const char* fault;
        bool upgraded;
    };
    const Case cases[] = {
        { "its answer lost after the image", 0, R"({"reset_after":true})", true },
        { "answered 500 after the image", 1, R"({"status":500})", true },
        { "refused before the image", 2, R"({"refuse":"invalid_upgrade_token","status":403})", false },
    };
    const auto web = [](int n, const std::string& members) {
        sim->must("{\"cmd\":\"web\",\"device\":" + std::to_string(n) + ",\"clear\":true" + members + "}");
    };
    QList<int> devices;
    std::map<int, QString> before;
    for (const Case& c : cases) {
        devices << c.device;
        before[c.device] = firmwareOf(c.device);
        web(c.device, std::string(",\"faults\":{\"") + uploadPath + "\":" + c.fault + "}");
        received(c.device, true);
    }
    Window w(0);
    UpgradeWaits waits(w.page->manager(), &clock, [&w](const D* d) { return w.stateOf(d); });
    QList<D*> chosen;
    const bool ended = w.upgrade(devices, 64 * 1024, chosen);
    for (const Case& c : cases)
        web(c.device, "");
    ASSERT_TRUE(ended) << w.env.logTail().toStdString();
    ASSERT_EQ(chosen.size(), int(std::size(cases)));
    const std::vector<QStringList> rows = w.readBack();
    ASSERT_EQ(rows.size(), std::size(cases));
    for (int i = 0; i < int(std::size(cases)); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        D* d = chosen[i];
        ASSERT_EQ(w.numbers[d], c.device);
        const QString runs = firmwareOf(c.device);
        EXPECT_EQ(runs != before[c.device], c.upgraded) << runs.toStdString();
        const auto row = std::find_if(
            rows.begin(), rows.end(), [&](const QStringList& r) { return r.value(0) == d->mac(); });
        ASSERT_NE(row, rows.end());
        // The device's side: one upload, taken whole or refused unread.
        std::vector<Json::Value> uploads;
        for (const Json::Value& r : received(c.device)) {
            if (r["path"].asString() == uploadPath)
                uploads.push_back(r);
        }
        ASSERT_EQ(uploads.size(), 1u) << "sent once";
        if (c.upgraded) {
            EXPECT_EQ(d->status(D::UpgradeFamily), DeviceStatus::UpgradeCompleted);
            EXPECT_EQ(d->software(), runs);
            EXPECT_TRUE(w.row(d).contains(runs)) << w.row(d).join(QLatin1Char('|')).toStdString();
            EXPECT_EQ(row->mid(5, 2), (QStringList { before[c.device], runs }));
            EXPECT_EQ(row->value(9), QStringLiteral("Succeed"));
            EXPECT_EQ(uploads[0]["size"].asUInt64(), 64u * 1024u);
            EXPECT_GE(w.indexOf(d, UpgradeTask::Rebooting), 0);
        } else {
            EXPECT_EQ(d->status(D::UpgradeFamily), DeviceStatus::UpgradeCheckFailed);
            const QString reason = TextTable::text(UpgradeDeviceInfo::kUploadStatusText).arg(403)
                + QStringLiteral(": invalid_upgrade_token");
            ASSERT_TRUE(vltest::pumpUntil([&] { return !d->statusReason(D::UpgradeFamily).isEmpty(); }));
            EXPECT_EQ(d->statusReason(D::UpgradeFamily), reason);
            EXPECT_EQ(row->mid(9),
                (QStringList { QStringLiteral("Failed"),
                    QStringLiteral("Upload refused with HTTP status 403: invalid_upgrade_token.") }));
            EXPECT_TRUE(uploads[0]["before_body"].asBool());
            EXPECT_FALSE(uploads[0].isMember("size")) << "no byte of the image taken";
            EXPECT_EQ(w.indexOf(d, UpgradeTask::Rebooting), -1) << "not waited for";
            EXPECT_EQ(w.indexOf(d, UpgradeTask::Searching), -1) << "not looked for";
        }
    }
}

// A dropped upload reads "interrupted" whatever the image's size: an image
// over 1 MiB goes out only after the device's interim "100 Continue"
// (libcurl asks for it), which is no answer to the upload, so a drop after
// 1 000 bytes says the same on the row and in the workbook as one of a
// smaller image sent at once. The device saw the upload begin and cut it
// off, and flashed nothing.
TEST_F(UpgradePageLab, ADroppedUploadReadsInterruptedWhateverTheImageSize)
{
    ScaledClock clock(kScale);
    constexpr unsigned kDropAfter = 1000;
    const int device = 9;
    struct Case {
        const char* what;
        int size;
        bool interim; // the device says "100 Continue" first
    };
    const Case cases[] = {
        { "2 MiB, after 100 Continue", 2 * 1024 * 1024, true },
        { "512 KiB, sent at once", 512 * 1024, false },
    };
    setDevice(device, "{\"upgrade_plan\":{\"drop_after\":" + std::to_string(kDropAfter) + "}}");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        received(device, true);
        const QString before = firmwareOf(device);
        const int boots = state(device)["boots"].asInt();
        Window w(0);
        UpgradeWaits waits(w.page->manager(), &clock, [&w](const D* d) { return w.stateOf(d); });
        QList<D*> chosen;
        ASSERT_TRUE(w.upgrade({ device }, c.size, chosen)) << w.env.logTail().toStdString();
        D* d = chosen[0];
        EXPECT_EQ(d->status(D::UpgradeFamily), DeviceStatus::UpgradeCheckFailed);
        ASSERT_TRUE(vltest::pumpUntil([&] { return !d->statusReason(D::UpgradeFamily).isEmpty(); }));
        EXPECT_EQ(d->statusReason(D::UpgradeFamily), TextTable::text(22));
        const QModelIndex cell = w.page->tableModel()->index(
            w.page->tableModel()->devices().indexOf(d), w.page->tableModel()->statusColumn());
        EXPECT_EQ(cell.data(Qt::ToolTipRole).toString(),
            TextTable::text(24) + QLatin1Char('\n') + TextTable::text(22));
        const std::vector<QStringList> rows = w.workbookRows();
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].mid(9),
            (QStringList { QStringLiteral("Failed"),
                QStringLiteral("Upload disconnected, maybe file is incompatible to the device.") }));

        // The device's side.
        Json::Value upload;
        for (const Json::Value& r : received(device)) {
            if (r["path"].asString() == "/API/Maintenance/SystemUpgrade/Upgrade")
                upload = r;
        }
        ASSERT_TRUE(upload.isObject()) << received(device).toStyledString();
        EXPECT_EQ(upload["fault"].asString(), "drop_after");
        EXPECT_LT(upload["dropped"].asUInt64(), kDropAfter);
        if (c.interim) {
            // The case needs the interim answer: libcurl asked for it.
            bool asked = false;
            for (const Json::Value& h : upload["headers"])
                asked = asked || (h[0].asString() == "Expect" && h[1].asString() == "100-continue");
            EXPECT_TRUE(asked) << upload["headers"].toStyledString();
        }
        EXPECT_EQ(firmwareOf(device), before);
        EXPECT_EQ(state(device)["boots"].asInt(), boots);
    }
    setDevice(device, R"({"upgrade_plan":{"drop_after":0}})");
}

// Over VLNet a dropped upload reads "interrupted" as over the web, whether
// the device cuts it off in its first chunk or after it took some: the login
// had succeeded and the image begun to arrive (the device saw both), so the
// session that closed under it ended the upload, not a login. The row, its
// tool tip and the day's workbook (read back as the program reads it) say
// so, and the device flashed nothing. A login that does fail (the device is
// away) still reads "Login failed".
TEST_F(UpgradePageLab, OverVlnetADroppedUploadReadsInterruptedAndOnlyAFailedLoginLoginFailed)
{
    ScaledClock clock(kScale);
    const int device = 9;
    struct Case {
        const char* what;
        int size;
        unsigned dropAfter;
    };
    const Case cases[] = {
        { "64 KiB, dropped in its first chunk", 64 * 1024, 1000 },
        { "3 MiB, dropped after a chunk was taken", 3 * 1024 * 1024, 3 * 1024 * 1024 / 2 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setDevice(device, "{\"upgrade_plan\":{\"drop_after\":" + std::to_string(c.dropAfter) + "}}");
        received(device, true);
        const QString before = firmwareOf(device);
        const int boots = state(device)["boots"].asInt();
        Window w(1);
        UpgradeWaits waits(w.page->manager(), &clock, [&w](const D* d) { return w.stateOf(d); });
        QList<D*> chosen;
        ASSERT_TRUE(w.upgrade({ device }, c.size, chosen)) << w.env.logTail().toStdString();
        D* d = chosen[0];
        EXPECT_EQ(d->status(D::UpgradeFamily), DeviceStatus::UpgradeCheckFailed);
        ASSERT_TRUE(vltest::pumpUntil([&] { return !d->statusReason(D::UpgradeFamily).isEmpty(); }));
        EXPECT_EQ(d->statusReason(D::UpgradeFamily), TextTable::text(22)) << w.env.logTail().toStdString();
        const QModelIndex cell = w.page->tableModel()->index(
            w.page->tableModel()->devices().indexOf(d), w.page->tableModel()->statusColumn());
        EXPECT_EQ(cell.data(Qt::ToolTipRole).toString(),
            TextTable::text(24) + QLatin1Char('\n') + TextTable::text(22));
        const std::vector<QStringList> rows = w.readBack();
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].mid(9),
            (QStringList { QStringLiteral("Failed"),
                QStringLiteral("Upload disconnected, maybe file is incompatible to the device.") }));

        // The device's side: logged in, took the image's start, dropped it.
        bool loggedIn = false;
        Json::Value dropped;
        for (const Json::Value& r : received(device)) {
            loggedIn = loggedIn || r["what"].asString() == "LOGIN";
            if (r["what"].asString() == "UPGRADE_DATA" && r.isMember("dropped"))
                dropped = r;
        }
        EXPECT_TRUE(loggedIn);
        ASSERT_TRUE(dropped.isObject()) << received(device).toStyledString();
        EXPECT_LT(dropped["dropped"].asUInt64(), c.dropAfter);
        EXPECT_EQ(firmwareOf(device), before);
        EXPECT_EQ(state(device)["boots"].asInt(), boots);
    }
    setDevice(device, R"({"upgrade_plan":{"drop_after":0}})");

    // A device away: the login itself fails.
    sim->must("{\"cmd\":\"fault\",\"device\":" + std::to_string(device) + ",\"offline\":true}");
    {
        Window w(1);
        QList<D*> chosen;
        ASSERT_TRUE(w.upgrade({ device }, 64 * 1024, chosen)) << w.env.logTail().toStdString();
        D* d = chosen[0];
        ASSERT_TRUE(vltest::pumpUntil([&] { return !d->statusReason(D::UpgradeFamily).isEmpty(); }));
        EXPECT_EQ(d->statusReason(D::UpgradeFamily), TextTable::text(16)) << w.env.logTail().toStdString();
        const std::vector<QStringList> rows = w.readBack();
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(
            rows[0].mid(9), (QStringList { QStringLiteral("Failed"), QStringLiteral("Login failed.") }));
    }
    sim->must("{\"cmd\":\"fault\",\"device\":" + std::to_string(device) + ",\"offline\":false}");
}

// A refused Upgrade click (an unusable file, nothing checked, an empty
// password) shows its text and sends nothing to any device, over either
// protocol, also once the file it loaded is in; a good click on the same
// page then reaches the device, so the record does see what is sent.
TEST_F(UpgradePageLab, ARefusedClickReachesNoDevice)
{
    ScaledClock clock(kScale);
    struct Case {
        const char* what;
        const char* file;
        bool check;
        const char* password;
        int text;
    };
    const Case cases[] = {
        { "missing file", "none.bin", true, "pw", 50 },
        { "1023 bytes", "small.bin", true, "pw", 50 },
        { "nothing checked", "IPC_fw.bin", false, "pw", 51 },
        { "empty password", "IPC_fw.bin", true, "", 222 },
    };
    for (int protocol : { 0, 1 }) {
        SCOPED_TRACE(protocol);
        Window w(protocol);
        ASSERT_TRUE(writeFirmware(w.dir, "IPC_fw.bin", 64 * 1024, '\x5a').size() > 0);
        ASSERT_TRUE(writeFirmware(w.dir, "small.bin", 1023, '\x5a').size() > 0);
        QList<int> texts;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            for (int n = 0; n < kDevices; ++n)
                received(n, true);
            const QList<D*> chosen = w.check(c.check ? QList<int> { 8, 9 } : QList<int> {});
            w.page->form().m_pEditFilePath->setText(w.dir.filePath(QLatin1String(c.file)));
            w.page->form().m_pEditPassword->setText(QLatin1String(c.password));
            w.page->form().m_pBtnUpgrade->click();
            texts << c.text;
            EXPECT_EQ(w.answers.messageTextIds(), texts);
            ASSERT_TRUE(vltest::pumpUntil([&] { return !w.page->isCopyingFirmware(); }));
            QCoreApplication::processEvents();
            EXPECT_FALSE(w.page->isUpgrading());
            EXPECT_TRUE(w.page->work().idle());
            for (D* d : chosen)
                EXPECT_EQ(d->status(D::UpgradeFamily), -1);
            for (int n = 0; n < kDevices; ++n)
                EXPECT_EQ(received(n).size(), 0u) << "device " << n << ": " << received(n).toStyledString();
        }
        EXPECT_EQ(w.answers.messageTextIds(), texts) << "no box came later";
    }

    Window w(0);
    UpgradeWaits waits(w.page->manager(), &clock, [&w](const D* d) { return w.stateOf(d); });
    received(8, true);
    w.page->form().m_pEditPassword->setText(QString::fromLatin1(GKAppSetting::kDefaultPassword));
    QList<D*> chosen;
    ASSERT_TRUE(w.upgrade({ 8 }, 64 * 1024, chosen)) << w.env.logTail().toStdString();
    EXPECT_GT(received(8).size(), 0u);
}

// The SDK reads the mapped file while it uploads: closing the page stops
// each device's upgrade before the file is let go (a read of an unmapped
// file would end the process).
TEST_F(UpgradePageLab, ClosingDuringAVlnetBatchStopsTheUpgradesFirst)
{
    ScaledClock clock(kScale);
    Window w(1);
    const QList<D*> chosen = w.check({ 8, 9 });
    const QString path = w.dir.filePath(QStringLiteral("IPC_fw-big.bin"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(48 * 1024 * 1024));
    }
    w.page->form().m_pEditFilePath->setText(path);
    w.page->form().m_pBtnUpgrade->click();
    ASSERT_TRUE(vltest::pumpUntil(
        [&] {
            return std::any_of(chosen.begin(), chosen.end(), [](D* d) {
                return d->status(D::UpgradeFamily) == DeviceStatus::Uploading && d->upgradePercent > 0
                    && d->upgradePercent < 90;
            });
        },
        60000))
        << w.env.logTail().toStdString();

    // The window keeps a page of its own for its teardown.
    w.page = std::make_unique<UpgradeFrame>();
    for (D* d : chosen) {
        EXPECT_EQ(d->upgradeHandle, 0);
        EXPECT_EQ(d->upgradeFirmware, nullptr);
    }
    EXPECT_FALSE(w.env.logTail(QStringLiteral("still read")).contains(QStringLiteral("still read")));
    EXPECT_TRUE(QDir(w.env.dataDir() + QStringLiteral("/firmware")).entryList(QDir::Files).isEmpty());
    // Two stopped uploads of a large file wind down: on a loaded machine
    // that took longer than the usual bound once.
    ASSERT_TRUE(vltest::pumpUntil(
        [&] { return std::none_of(chosen.begin(), chosen.end(), [](D* d) { return d->isBusy(); }); },
        120000));
    EXPECT_EQ(w.workbookRows().size(), 2u);
}

} // namespace test_upgrade_page_lab
