// Restoring defaults end to end against simulated devices: the operation's
// entry, the login, the state machine, the worker on the work pool, and
// what the device reset (devsim's state), over the web interface (devices 0
// to 13) and over VLNet (16 to 19).
#include "ShellTestEnv.h"
#include "devices/DeviceInfo.h"
#include "devices/DeviceStatuses.h"
#include "devices/DeviceTexts.h"
#include "search_events.h"
#include "support/delays.h"
#include "support/poll.h"
#include "support/vlnet_lab.h"

#include <QCoreApplication>
#include <atomic>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <vector>

namespace test_restore_defaults_lab
{

namespace
{

// The page that started the operation: what it was told, from any thread.
class Page : public DeviceWatcher
{
public:
    // Can run on any worker thread, hence the atomics: told counts every call, and removed stays
    // true once any call asked for removal.
    void removeWorkDevice(DeviceInfo*, bool remove) override
    {
        ++told;
        removed = removed || remove;
        vltest::holdAnnouncer();
    }
    std::atomic<int> told { 0 };
    std::atomic<bool> removed { false };
};

// The records devsim shows as hex by (message, channel).
std::map<std::pair<int, int>, std::string> paramsOf(const Json::Value& state)
{
    // A later entry with the same message and channel replaces an earlier one.
    std::map<std::pair<int, int>, std::string> out;
    for (const Json::Value& p : state["params"])
        out[{ p["msg"].asInt(), p["channel"].asInt() }] = p["hex"].asString();
    return out;
}

// One VLNet range search of one address: the MACs that answered from it.
std::vector<std::string> searchOnce(const std::string& ip)
{
    // The search runs from one address to the same address, so only devices at ip can answer.
    vltest::SearchEvents e;
    auto s = vltest::rangeRecord(e, ip, ip, 0, 1500);
    // A failed send, or a search that never ends, gives an empty list rather than a partial one.
    if (VLNetSearchDevPoint2Point(&s) != 1 || !e.waitEnd())
        return {};
    std::vector<std::string> macs;
    // mac_addr need not be terminated inside its buffer, so strnlen limits the copy to the
    // buffer's size.
    for (const auto& r : e.list())
        macs.emplace_back(r.mac_addr, strnlen(r.mac_addr, sizeof r.mac_addr));
    return macs;
}

// VLNet range searches of one address, repeated until `mac` alone answers
// from it (a device that just came back may still be starting): the MACs
// that answered the last search.
std::vector<std::string> searchAt(const std::string& ip, const std::string& mac)
{
    // Tries for up to 60 seconds; on timeout the last answer is still returned, so the caller's
    // comparison shows what was actually found.
    std::vector<std::string> macs;
    vltest::pollUntil(
        [&] {
            macs = searchOnce(ip);
            return macs == std::vector<std::string> { mac };
        },
        60000);
    return macs;
}

class RestoreDefaultsLab : public vltest::VlnetLabSuite
{
protected:
    static constexpr int kDevices = 20;

    static void SetUpTestSuite()
    {
        // Twenty generated devices, none inactive and none ONVIF, all on the application's default
        // password, each rebooting after one second, with a fixed seed so every run builds the
        // same lab.
        startLab(vltest::kPatientTimes,
            { "--generate", std::to_string(kDevices), "--seed", "21", "--inactive-percent", "0",
                "--onvif-percent", "0", "--password", GKAppSetting::kDefaultPassword, "--reboot-seconds",
                "1" });
    }

    static void set(int n, const std::string& stateJson)
    {
        // The state JSON is spliced in unquoted, so it must itself be a JSON object.
        sim->must("{\"cmd\":\"set\",\"device\":" + std::to_string(n) + ",\"state\":" + stateJson + "}");
    }
    // Settings of the channel and system categories: an OSD record and a
    // time record.
    static void giveSettings(int n)
    {
        set(n, R"({"params":[{"msg":573,"channel":0,"hex":"0102"},{"msg":524,"channel":0,"hex":"0304"}]})");
    }
    // A device record for device n as a search fills it, watched by `page`
    // in the slot of `slot`.
    static std::unique_ptr<DeviceInfo> device(int n, Page& page, DeviceWatcher* DeviceInfo::*slot)
    {
        // Copies the address and the three ports from devsim's state, as a search would; the
        // pointer to member then installs page in the chosen watcher slot.
        auto d = std::make_unique<DeviceInfo>();
        const Json::Value s = state(n);
        copyRecordText(d->searchRecord.sdk.ip, s["network"]["ip"].asCString());
        d->searchRecord.sdk.web_port = s["network"]["web_port"].asUInt();
        d->searchRecord.sdk.media_port = s["network"]["media_port"].asUInt();
        d->searchRecord.sdk.https_port = s["network"]["https_port"].asUInt();
        (*d).*slot = &page;
        return d;
    }
    // Handles the devices' events until each has its final status in
    // `family` and is logged out.
    static bool waitForEnd(const std::vector<DeviceInfo*>& devices, int family)
    {
        return vltest::pollUntil(
            [&] {
                // Queued events run on this thread, so the state machine moves forward between
                // checks.
                QCoreApplication::sendPostedEvents();
                for (DeviceInfo* d : devices) {
                    const int s = d->status(family);
                    // A device is not done while its status is 0, 4 (the status the tests start
                    // from), 42, 43 or kNoStatus, or while it is still logged in. The wait lasts
                    // 30 seconds at most.
                    if (s == 0 || s == 4 || s == 42 || s == 43 || s == DeviceInfo::kNoStatus || d->loggedIn)
                        return false;
                }
                return true;
            },
            30000);
    }
    // Waits until device n is back from its reboot.
    static bool backOnline(int n)
    {
        // Polls devsim's online flag for up to 15 seconds.
        return vltest::pollUntil([&] { return state(n)["online"].asBool(); }, 15000);
    }
    static ShellTestOptions protocol(int p)
    {
        // The tests use curpro 0 for the web-interface devices and 1 for the VLNet ones.
        ShellTestOptions o;
        o.curpro = p;
        return o;
    }
};

} // namespace

TEST_F(RestoreDefaultsLab, TenDevicesRestoreTheirChannelsOverTheWebAndStayWhereTheyAre)
{
    ShellTestEnv env(protocol(0));
    Page page;
    std::vector<std::unique_ptr<DeviceInfo>> devices;
    std::vector<DeviceInfo*> list;
    for (int n = 0; n < 10; ++n) {
        giveSettings(n);
        // Drops whatever the device received before, so the later take sees only this run's
        // Reset/Set.
        takeReceived(n, "");
        devices.push_back(device(n, page, &DeviceInfo::recoveryPage));
        DeviceInfo* d = devices.back().get();
        // Channel and network, keeping the network settings.
        d->setFactoryResetItems(0, 0, 1, 0, 1, 0, 0, 0, 1);
        // Status 4 starts the row; waitForEnd treats it as unfinished.
        d->setFamilyStatus(DeviceInfo::RecoveryFamily, 4);
        list.push_back(d);
    }
    // All ten start before any wait, so they run together on the work pool.
    for (DeviceInfo* d : list)
        DeviceInfo::doRecoveryWork(d);
    ASSERT_TRUE(waitForEnd(list, DeviceInfo::RecoveryFamily));
    for (int n = 0; n < 10; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(list[std::size_t(n)]->status(DeviceInfo::RecoveryFamily), 5);
        const auto sets = takeReceived(n, "/API/Maintenance/Reset/Set");
        ASSERT_EQ(sets.size(), 1u);
        // devsim's reading of the request: the second authentication checked, and a network reset
        // that keeps its settings.
        EXPECT_EQ(sets[0]["secondary_auth"].asString(), "ok");
        EXPECT_EQ(sets[0]["reset"]["network"].asString(), "except_params");
        const Json::Value s = state(n);
        // The address stays the same, so the row still points at the device.
        EXPECT_EQ(s["network"]["ip"].asString(), list[std::size_t(n)]->ip().toStdString());
        const auto params = paramsOf(s);
        // The channel reset removed the OSD record, while the time record of the unchosen system
        // category remains.
        EXPECT_EQ(params.count({ 573, 0 }), 0u);
        EXPECT_EQ(params.count({ 524, 0 }), 1u); // system not chosen
        EXPECT_TRUE(s["activated"].asBool());
    }
    // The worker told the page, after the state machine's refresh.
    EXPECT_GE(page.told.load(), 20);
    // Recovery never removes the device from its page.
    EXPECT_FALSE(page.removed.load());
}

TEST_F(RestoreDefaultsLab, AFactoryResetGoesToTheFactoryAddressAndOneToInactiveStays)
{
    ShellTestEnv env(protocol(0));
    Page page;
    // Device 10 gets a full factory reset and device 11 a reset to inactive.
    const int full = 10;
    const int inactive = 11;
    const Json::Value before = state(full);
    const Json::Value stays = state(inactive);
    auto a = device(full, page, &DeviceInfo::recoveryPage);
    auto b = device(inactive, page, &DeviceInfo::recoveryPage);
    a->setInactiveResetParams(2); // "factory"
    b->setInactiveResetParams(0); // "inactive"
    for (DeviceInfo* d : { a.get(), b.get() }) {
        d->setFamilyStatus(DeviceInfo::RecoveryFamily, 4);
        DeviceInfo::doRecoveryToInactiveWork(d);
    }
    ASSERT_TRUE(waitForEnd({ a.get(), b.get() }, DeviceInfo::RecoveryFamily));
    // The factory reset took the address and the accounts: its row says the
    // device is at the factory's address and must be activated again, not
    // "Succeeded" beside the old address.
    EXPECT_EQ(a->status(DeviceInfo::RecoveryFamily), DeviceStatus::RestoredToFactoryDefaults);
    EXPECT_EQ(b->status(DeviceInfo::RecoveryFamily), 5);
    // The factory types devsim answered, stored on the device record.
    EXPECT_EQ(a->factoryTypes,
        (QList<QByteArray> { "restore_defaults", "restore_to_inactive", "factory_defaults" }));

    // devsim's state gives the address a factory reset moves the device to; the change can lag, so
    // it is polled.
    const std::string factoryIp = before["reset"]["factory_network"]["ip"].asString();
    ASSERT_TRUE(
        vltest::pollUntil([&] { return state(full)["network"]["ip"].asString() == factoryIp; }, 10000));
    ASSERT_TRUE(backOnline(full));
    const Json::Value after = state(full);
    EXPECT_FALSE(after["activated"].asBool());
    // The MAC survives the reset, and only the admin account is left.
    EXPECT_EQ(after["mac"], before["mac"]);
    ASSERT_EQ(after["users"].size(), 1u);
    EXPECT_EQ(after["users"][0]["name"].asString(), "admin");

    ASSERT_TRUE(backOnline(inactive));
    const Json::Value now = state(inactive);
    EXPECT_FALSE(now["activated"].asBool());
    // The reset to inactive keeps the address.
    EXPECT_EQ(now["network"]["ip"], stays["network"]["ip"]);
    EXPECT_EQ(now["mac"], stays["mac"]);
    // The search finds it there, not activated.
    EXPECT_EQ(searchAt(now["network"]["ip"].asString(), now["mac"].asString()),
        std::vector<std::string> { now["mac"].asString() });
}

TEST_F(RestoreDefaultsLab, TheAutomaticUpgradesResetOverTheWebKeepsTheAddress)
{
    ShellTestEnv env(protocol(0));
    Page page;
    const int n = 12;
    giveSettings(n);
    const Json::Value before = state(n);
    auto d = device(n, page, &DeviceInfo::autoUpgradePage);
    d->operation = DeviceInfo::AutoRestore;
    d->setFamilyStatus(DeviceInfo::AutoUpgradeFamily, 4);
    // The login alone drives the AutoRestore operation here; no work function is called directly.
    d->loginDevice();
    ASSERT_TRUE(waitForEnd({ d.get() }, DeviceInfo::AutoUpgradeFamily));
    EXPECT_EQ(d->status(DeviceInfo::AutoUpgradeFamily), 5);
    // The automatic-upgrade page is asked to remove the device.
    EXPECT_TRUE(page.removed.load());
    const auto sets = takeReceived(n, "/API/Maintenance/Reset/Set");
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0]["reset"]["network"].asString(), "except_params");
    ASSERT_TRUE(backOnline(n));
    const Json::Value after = state(n);
    EXPECT_EQ(after["network"]["ip"], before["network"]["ip"]);
    EXPECT_TRUE(after["activated"].asBool());
    // Unlike the recovery, the automatic upgrade also resets the system category.
    EXPECT_EQ(paramsOf(after).count({ 524, 0 }), 0u); // system reset too
    EXPECT_EQ(searchAt(after["network"]["ip"].asString(), after["mac"].asString()),
        std::vector<std::string> { after["mac"].asString() });
}

TEST_F(RestoreDefaultsLab, ADeviceThatRefusesTheResetFailsIt)
{
    ShellTestEnv env(protocol(0));
    Page page;
    const int n = 13;
    // The device answers HTTP 200 with a failure.
    sim->must(R"({"cmd":"web","device":13,"faults":{"/API/Maintenance/Reset/Set":{"result":"failed"}}})");
    auto d = device(n, page, &DeviceInfo::recoveryPage);
    d->setFactoryResetItems(1, 1, 1, 1, 0, 1, 1, 1, 0);
    d->setFamilyStatus(DeviceInfo::RecoveryFamily, 4);
    DeviceInfo::doRecoveryWork(d.get());
    ASSERT_TRUE(waitForEnd({ d.get() }, DeviceInfo::RecoveryFamily));
    // A refused reset ends at status 6, not the 5 of the successful runs.
    EXPECT_EQ(d->status(DeviceInfo::RecoveryFamily), 6);
    // Clearing the faults lets later tests on the shared lab see device 13 answer normally.
    sim->must(R"({"cmd":"web","device":13,"clear":true})");
}

// ---- VLNet ----------------------------------------------------------------------

namespace
{

// The reset records device n took (SET_PARAM of message 521), as hex.
std::vector<std::string> resetRecords(const std::vector<Json::Value>& setParams)
{
    std::vector<std::string> out;
    for (const Json::Value& e : setParams) {
        if (e["msg"].asInt() == 521)
            out.push_back(e["hex"].asString());
    }
    return out;
}

} // namespace

TEST_F(RestoreDefaultsLab, RecoveryOverVlnetSendsTheRecordOfThePagesFlags)
{
    ShellTestEnv env(protocol(1));
    Page page;
    const int n = 16;
    giveSettings(n);
    set(n, R"({"time":{"zone":3,"ntp":true}})");
    takeReceived(n, "");
    const Json::Value before = state(n);
    auto d = device(n, page, &DeviceInfo::recoveryPage);
    // Display, network except its settings, system.
    d->setResetItems(1, 0, 0, 0, 1, 0, 1, 1, 0, 0, 0);
    d->setFamilyStatus(DeviceInfo::RecoveryFamily, 4);
    DeviceInfo::doRecoveryWork(d.get());
    ASSERT_TRUE(waitForEnd({ d.get() }, DeviceInfo::RecoveryFamily));
    EXPECT_EQ(d->status(DeviceInfo::RecoveryFamily), 5);
    // The events devsim logged as SET_PARAM; the first also carries devsim's reading of the reset.
    const auto sets = takeReceived(n, "SET_PARAM");
    ASSERT_EQ(
        resetRecords(sets), std::vector<std::string> { "180000000100020000010000000000000000000000000000" });
    EXPECT_EQ(sets[0]["reset"]["network"].asString(), "except_params");
    ASSERT_TRUE(backOnline(n));
    const Json::Value after = state(n);
    EXPECT_EQ(after["network"]["ip"], before["network"]["ip"]);
    EXPECT_EQ(paramsOf(after).count({ 573, 0 }), 0u);
    // The system reset returned the time zone and NTP to devsim's values, away from the 3 and true
    // set above.
    EXPECT_EQ(after["time"]["zone"].asInt(), 14);
    EXPECT_FALSE(after["time"]["ntp"].asBool());
    EXPECT_TRUE(after["activated"].asBool());
}

TEST_F(RestoreDefaultsLab, DefaultsBySdkMoveTheDeviceToItsFactoryAddress)
{
    ShellTestEnv env(protocol(1));
    Page page;
    const int n = 17;
    takeReceived(n, "");
    const Json::Value before = state(n);
    auto d = device(n, page, &DeviceInfo::upgradePage);
    // The SDK defaults report through the last status rather than a family of their own.
    d->setFamilyStatus(DeviceInfo::LastStatus, 4);
    DeviceInfo::doSetParamWork(d.get());
    ASSERT_TRUE(waitForEnd({ d.get() }, DeviceInfo::LastStatus));
    EXPECT_EQ(d->lastStatus(), DeviceStatus::RestoredToFactoryNetwork) << "the network went back too";
    EXPECT_EQ(resetRecords(takeReceived(n, "SET_PARAM")),
        std::vector<std::string> { "180000000101010101010101000000000000000000000000" });
    const std::string factoryIp = before["reset"]["factory_network"]["ip"].asString();
    ASSERT_TRUE(vltest::pollUntil([&] { return state(n)["network"]["ip"].asString() == factoryIp; }, 10000));
    ASSERT_TRUE(backOnline(n));
    // Unlike the full factory-type reset, these defaults keep the accounts.
    EXPECT_TRUE(state(n)["activated"].asBool()); // the accounts stay
    EXPECT_EQ(
        searchAt(factoryIp, before["mac"].asString()), std::vector<std::string> { before["mac"].asString() });
}

TEST_F(RestoreDefaultsLab, TheAutomaticUpgradesResetOverVlnetKeepsTheAddressAndDropsTheDevice)
{
    ShellTestEnv env(protocol(1));
    Page page;
    const int n = 18;
    takeReceived(n, "");
    const Json::Value before = state(n);
    auto d = device(n, page, &DeviceInfo::autoUpgradePage);
    d->operation = DeviceInfo::AutoRestore;
    d->setFamilyStatus(DeviceInfo::AutoUpgradeFamily, 4);
    d->loginDevice();
    ASSERT_TRUE(waitForEnd({ d.get() }, DeviceInfo::AutoUpgradeFamily));
    EXPECT_EQ(d->status(DeviceInfo::AutoUpgradeFamily), 5);
    EXPECT_TRUE(page.removed.load());
    // A single record, with the network kept.
    EXPECT_EQ(resetRecords(takeReceived(n, "SET_PARAM")),
        std::vector<std::string> { "180000000101020101010101010000000000000000000000" });
    ASSERT_TRUE(backOnline(n));
    EXPECT_EQ(state(n)["network"]["ip"], before["network"]["ip"]);
    EXPECT_EQ(searchAt(before["network"]["ip"].asString(), before["mac"].asString()),
        std::vector<std::string> { before["mac"].asString() });
}

TEST_F(RestoreDefaultsLab, AResetByFactoryTypeOverVlnetFailsWithoutARequest)
{
    ShellTestEnv env(protocol(1));
    Page page;
    const int n = 19;
    takeReceived(n, "");
    auto d = device(n, page, &DeviceInfo::recoveryPage);
    d->setInactiveResetParams(0);
    d->setFamilyStatus(DeviceInfo::RecoveryFamily, 4);
    DeviceInfo::doRecoveryToInactiveWork(d.get());
    ASSERT_TRUE(waitForEnd({ d.get() }, DeviceInfo::RecoveryFamily));
    // Over VLNet the factory-type reset fails, no SET_PARAM is sent, and the device stays
    // activated.
    EXPECT_EQ(d->status(DeviceInfo::RecoveryFamily), 6);
    EXPECT_TRUE(takeReceived(n, "SET_PARAM").empty());
    EXPECT_TRUE(state(n)["activated"].asBool());
}

TEST_F(RestoreDefaultsLab, AUserWithoutTheSettingsRightRestoresNothingOverVlnet)
{
    ShellTestEnv env(protocol(1));
    Page page;
    // Device 17 again, now with a guest account that lacks the settings right.
    const int n = 17;
    giveSettings(n);
    set(n,
        R"({"users":[{"name":"guest","password":"Guest_123","admin":false,"rights":{"settings":false}}]})");
    takeReceived(n, "");
    auto d = device(n, page, &DeviceInfo::recoveryPage);
    // The worker logs in as the guest, not as the default account.
    d->user = QStringLiteral("guest");
    d->password = QStringLiteral("Guest_123");
    d->setResetItems(1, 1, 1, 1, 0, 1, 1, 0, 1, 1, 0);
    d->setFamilyStatus(DeviceInfo::RecoveryFamily, 4);
    DeviceInfo::doRecoveryWork(d.get());
    ASSERT_TRUE(waitForEnd({ d.get() }, DeviceInfo::RecoveryFamily));
    // The device answers "no right": a failure, not a restore taken.
    EXPECT_EQ(d->status(DeviceInfo::RecoveryFamily), 6);
    EXPECT_EQ(resetRecords(takeReceived(n, "SET_PARAM")).size(), 1u) << "the record went and was refused";
    EXPECT_EQ(paramsOf(state(n)).count({ 573, 0 }), 1u) << "the settings stay";
}

} // namespace test_restore_defaults_lab
