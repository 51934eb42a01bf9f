// The statuses of a device: which family each operation writes, who hears of
// an upgrade or video-format status (and with which reason), and the text
// each status shows.
#include "ShellTestEnv.h"
#include "devices/DeviceInfo.h"

#include <QVector>
#include <gtest/gtest.h>
#include <set>
#include <utility>
#include <vector>

namespace
{

using D = DeviceInfo;

// Records every call the device makes, in order, so a case can count the calls and check the
// device pointer and reason each one carried.
struct Supervisor : UpgradeSupervisor {
    std::vector<std::pair<DeviceInfo*, int>> failed; // device, reason
    std::vector<DeviceInfo*> finished;
    std::vector<DeviceInfo*> started;
    void onDeviceUploadStarted(DeviceInfo* device) override { started.push_back(device); }
    void onDeviceUploadFinished(DeviceInfo* device) override { finished.push_back(device); }
    void onDeviceFailed(DeviceInfo* device, int reason) override { failed.emplace_back(device, reason); }
};

// Keeps every code passed to fail; the video-format test expects exactly one 0 when a run fails
// and an empty list otherwise.
struct Record : DeviceResultRecord {
    std::vector<int> failures;
    void fail(int code) override { failures.push_back(code); }
};

} // namespace

// Each case writes the same status under one operation and checks that it reaches the last status
// and only the listed families. For example, RecoveryReboot must fill families 9 and 1 and leave
// every other family at -1. The raw operation numbers 12, 28 and 34 must write no family at all.
TEST(DeviceStatus, EachOperationWritesItsFamily)
{
    ShellTestEnv env;
    struct Case {
        int operation;
        std::set<int> families; // besides the last status
    };
    const Case cases[] = {
        { D::Modify, { 10 } },
        { D::Upgrade, { 12 } },
        { D::SetSdkDevInfo, {} },
        { D::SdkDefault, {} },
        { D::PtzDefault, {} },
        { D::ExportConfig, { 5 } },
        { D::ImportConfig, { 5 } },
        { D::EnableNtp, {} },
        { D::OnvifModify, { 10 } },
        { D::OnvifQuery, { 10 } },
        { D::QueryVersion, {} },
        { D::CompareVersion, {} },
        { 12, {} },
        { D::ChangePassword, { 2 } },
        { D::GetStream, { 11 } },
        { D::SetStream, { 11 } },
        { D::DateTime, { 11 } },
        { D::SetOsd, { 7 } },
        { D::GetOsd, { 7 } },
        { D::RestoreDefaults, { 9 } },
        { D::Activate, { 6 } },
        { D::Reboot, { 8 } },
        { D::RecoveryReboot, { 9, 1 } },
        { D::ChangeDevice, { 1 } },
        { D::GetDevMode, {} },
        { D::SetDevMode, {} },
        { D::AutoUpgrade, { 13 } },
        { D::AutoSearch, { 13 } },
        { 28, {} },
        { D::AutoRestore, { 13 } },
        { D::AutoActivate, {} },
        { D::VideoFormat, { 14 } },
        { D::VfReboot, { 14 } },
        { D::VfReset, { 14 } },
        { D::NoOperation, {} },
        { 34, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.operation);
        DeviceInfo d;
        d.operation = c.operation;
        // Every case writes one value, so a family holding 38 can only have taken it from this
        // call.
        d.setStatus(38);
        EXPECT_EQ(d.lastStatus(), 38);
        // The loop starts at 1 because family 0 holds the last status, which is checked just
        // above.
        for (int family = 1; family < D::kFamilyCount; ++family)
            EXPECT_EQ(d.status(family), c.families.count(family) ? 38 : -1) << "family " << family;
        // Unlike setStatus, storeStatus(-1) clears every family, family 0 included, whatever the
        // operation.
        d.storeStatus(-1);
        for (int family = 0; family < D::kFamilyCount; ++family)
            EXPECT_EQ(d.status(family), -1) << "family " << family;
    }
}

// Under the Upgrade operation, a reason of -1 means onDeviceFailed must not be called. Only status
// 8 counts as a finish, and no status may report an upload start. For example, status 1 must
// report a failure with reason 7, while status 4 reports nothing.
TEST(DeviceStatus, UploadOutcomesReachTheSupervisorWithTheirReasons)
{
    ShellTestEnv env;
    struct Case {
        int status;
        int reason; // -1: not told of a failure
        bool finished;
    };
    const Case cases[] = {
        { 8, -1, true },
        { 1, 7, false },
        { 2, 14, false },
        { 3, 15, false },
        { 7, 8, false },
        { 9, 9, false },
        { 10, 10, false },
        { 11, 11, false },
        { 13, 12, false },
        // These end the device's upload too and must free its slot.
        { 14, 9, false },
        { 17, 3, false },
        { 26, 7, false },
        { 28, 7, false },
        { 6, 9, false }, // an upload this program cannot run
        // Steps that keep the slot.
        { 0, -1, false },
        { 4, -1, false },
        { 12, -1, false },
        { 15, -1, false },
        { 16, -1, false },
        { 18, -1, false },
        { 19, -1, false },
        { -1, -1, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        Supervisor supervisor;
        DeviceInfo d;
        // The supervisor is attached and the operation set before any status is written; only
        // Upgrade reports, as the next test shows.
        d.upgradeManager = &supervisor;
        d.operation = D::Upgrade;
        d.setStatus(c.status);
        // The status lands in the upgrade family whether or not it is reported.
        EXPECT_EQ(d.status(D::UpgradeFamily), c.status);
        if (c.reason >= 0) {
            ASSERT_EQ(supervisor.failed.size(), 1u);
            EXPECT_EQ(supervisor.failed[0].first, &d);
            EXPECT_EQ(supervisor.failed[0].second, c.reason);
        } else {
            EXPECT_TRUE(supervisor.failed.empty());
        }
        EXPECT_EQ(supervisor.finished.size(), c.finished ? 1u : 0u);
        EXPECT_TRUE(supervisor.started.empty());
    }
}

// Statuses 7 and 8 would report a failure (reason 8) and a finish under Upgrade. Under these three
// operations they must reach the supervisor not at all.
TEST(DeviceStatus, OnlyTheUpgradeOperationTellsTheSupervisor)
{
    ShellTestEnv env;
    Supervisor supervisor;
    DeviceInfo d;
    d.upgradeManager = &supervisor;
    for (int op : { int(D::AutoUpgrade), int(D::Reboot), int(D::NoOperation) }) {
        d.operation = op;
        d.setStatus(7);
        d.setStatus(8);
    }
    EXPECT_TRUE(supervisor.failed.empty());
    EXPECT_TRUE(supervisor.finished.empty());

    // Without a supervisor nothing is told and nothing breaks.
    DeviceInfo alone;
    alone.operation = D::Upgrade;
    // With a null upgradeManager, setStatus still stores the status and reports it to no one.
    alone.setStatus(7);
    EXPECT_EQ(alone.status(D::UpgradeFamily), 7);

    // After a reset a page replays the present status; no status, no call.
    d.operation = D::Upgrade;
    // With the status cleared, notifyUpgradeStatus has nothing to replay, so neither a failure nor
    // a finish may be reported.
    d.storeStatus(-1);
    d.notifyUpgradeStatus();
    EXPECT_TRUE(supervisor.failed.empty());
    // setFamilyStatus writes the family without telling anyone; the finish only arrives through
    // the later notifyUpgradeStatus.
    d.setFamilyStatus(D::UpgradeFamily, 8);
    d.notifyUpgradeStatus();
    EXPECT_EQ(supervisor.finished.size(), 1u);
}

// Statuses 3, 86 and 88 must fail the record once with code 0 under the three video-format
// operations. Statuses 85, 87 and 92 must not. Under Upgrade the record stays untouched even for
// the same statuses.
TEST(DeviceStatus, VideoFormatFailuresFailTheRunsRecord)
{
    ShellTestEnv env;
    for (int op : { int(D::VideoFormat), int(D::VfReboot), int(D::VfReset), int(D::Upgrade) }) {
        for (int status : { 3, 86, 88, 85, 87, 92 }) {
            SCOPED_TRACE(testing::Message() << "operation " << op << " status " << status);
            Record record;
            DeviceInfo d;
            d.videoFormatRecord = &record;
            d.operation = op;
            d.setStatus(status);
            const bool fails = op != D::Upgrade && (status == 3 || status == 86 || status == 88);
            EXPECT_EQ(record.failures, fails ? std::vector<int> { 0 } : std::vector<int> {});
        }
    }
}

TEST(DeviceStatus, StatusTexts)
{
    ShellTestEnv env;
    DeviceInfo d;
    d.operation = D::Upgrade;
    d.upgradePercent = 40;
    d.setStatus(12);
    // The upgrade percent follows text 27 with no separator (40 gives text(27) + "40"). The
    // automatic upgrade below adds a space and a percent sign.
    EXPECT_EQ(d.statusText(D::UpgradeFamily), TextTable::text(27) + QStringLiteral("40"));
    // The automatic upgrade's upload shows its own percent.
    d.operation = D::AutoUpgrade;
    d.autoUpgradePercent = 63;
    d.setStatus(82);
    EXPECT_EQ(d.statusText(D::AutoUpgradeFamily), TextTable::text(292) + QStringLiteral(" 63%"));
    d.operation = D::Upgrade;

    // Countdown 7 fills the %1 of text 315 for status 18, and the %1 of text 324 for video-format
    // statuses 89 and 91.
    d.countdown = 7;
    d.setStatus(18);
    EXPECT_EQ(d.statusText(D::UpgradeFamily), TextTable::text(315).arg(7));
    EXPECT_TRUE(d.statusText(D::UpgradeFamily).contains(QStringLiteral("7")));
    d.operation = D::VideoFormat;
    for (int status : { 89, 91 }) {
        d.setStatus(status);
        EXPECT_EQ(d.statusText(D::VideoFormatFamily), TextTable::text(324).arg(7)) << status;
    }

    struct Case {
        int status;
        int text; // -1: empty
    };
    // statusTextId maps a status to a text number, or to -1 for none, and several statuses share
    // one text. For example, 9 and 17 both give 24, and 75, 76 and 78 all give 293. A -1 must show
    // as an empty QString rather than a table entry.
    for (const Case c : { Case { 0, 15 }, Case { 8, 23 }, Case { 9, 24 }, Case { 17, 24 }, Case { 20, 121 },
             Case { 46, 140 }, Case { 75, 293 }, Case { 76, 293 }, Case { 77, 294 }, Case { 78, 293 },
             Case { 90, 321 }, Case { 92, 325 }, Case { 79, -1 }, Case { 80, -1 }, Case { 81, -1 },
             Case { -1, -1 }, Case { -2, -1 }, Case { 93, 335 }, Case { 94, 338 }, Case { 95, 341 },
             Case { 96, 350 }, Case { 97, -1 } }) {
        SCOPED_TRACE(c.status);
        EXPECT_EQ(D::statusTextId(c.status), c.text);
        // The status is written under Reboot so that the reboot family holds it when statusText
        // reads it back.
        d.operation = D::Reboot;
        d.setStatus(c.status);
        EXPECT_EQ(d.statusText(D::RebootFamily), c.text < 0 ? QString() : TextTable::text(c.text));
    }
}

// SdkDefault writes only the last status. Status 5 must therefore show text 20 through family 0,
// an out-of-range family (15) and a negative one (-4). A known family that holds nothing (3) stays
// empty.
TEST(DeviceStatus, FamilyZeroAndUnknownFamiliesShowTheLastStatus)
{
    ShellTestEnv env;
    DeviceInfo d;
    d.operation = D::SdkDefault; // writes only the last status
    d.setStatus(5);
    EXPECT_EQ(d.statusText(D::LastStatus), TextTable::text(20));
    EXPECT_EQ(d.statusText(3), QString()) << "family 3 keeps no status of operation 3";
    EXPECT_EQ(d.statusText(15), TextTable::text(20));
    EXPECT_EQ(d.statusText(-4), TextTable::text(20));
    d.operation = D::Reboot;
    // A later operation's status replaces the last status: 37 under Reboot shows text 75.
    d.setStatus(37);
    EXPECT_EQ(d.statusText(D::LastStatus), TextTable::text(75));
}

TEST(DeviceStatus, EveryStatusTextIsInTheShippedLanguageFiles)
{
    // The table holds its text numbers as data, where the language-file
    // check of literal TextTable::text(N) calls cannot see them.
    QVector<int> ids;
    // This is the same status range the StatusTexts cases probe, -2 through 97; a status without a
    // text is skipped.
    for (int status = -2; status <= 97; ++status) {
        if (D::statusTextId(status) >= 0)
            ids << D::statusTextId(status);
    }
    ASSERT_FALSE(ids.isEmpty());
    for (const char* file : { "ENU.xml", "CHS.xml" }) {
        SCOPED_TRACE(file);
        // The path is built from vltest::builtSourceDir; a failed load stops this file's checks at
        // once.
        ASSERT_TRUE(TextTable::load(
            QString::fromUtf8(vltest::builtSourceDir()) + QStringLiteral("/app/resources/Language/") + file));
        for (int id : ids) {
            // Checking the count first keeps text(id) from being read past the loaded table.
            ASSERT_LT(id, TextTable::count()) << "text " << id;
            EXPECT_FALSE(TextTable::text(id).trimmed().isEmpty()) << "text " << id;
        }
        // The waiting texts take the countdown.
        for (int id : { 315, 324 })
            EXPECT_TRUE(TextTable::text(id).contains(QStringLiteral("%1"))) << "text " << id;
    }
    // Frees the table the last language file loaded.
    TextTable::free();
}
