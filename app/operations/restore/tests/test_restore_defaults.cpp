// Restoring defaults: the VLNet reset record from the recovery page's flags,
// the reading of Reset/Range, the Reset/Set items limited to what a device
// offers, the choice of a factory-reset type, and the workers' statuses and
// requests against a loopback web interface.
#include "LoopbackWeb.h"
#include "StateMachineFixture.h"
#include "operations/WorkerFrame.h"
#include "operations/restore/RestoreDefaults.h"
#include "shell/Utilities.h"

#include <QJsonArray>
#include <cstring>
#include <gtest/gtest.h>

namespace test_restore_defaults
{

using machine_test::LoopbackWeb;
using machine_test::MachineFixture;
using machine_test::setAddress;
using namespace RestoreDefaults;

namespace
{

// Bytes 4 to 12 of a record.
QByteArray flagBytes(const SdkResetRecord& r)
{
    // The cast reads the record's raw memory, so the expected bytes depend on the layout of
    // SdkResetRecord, whose size the first test pins at 24 bytes; offset 4 for nine bytes covers
    // bytes 4 to 12 inclusive.
    return QByteArray(reinterpret_cast<const char*>(&r) + 4, 9);
}

// Each int is narrowed to one char, so expected flag bytes can be written as a short list such as
// { 1, 1, 2, 1 }.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out.append(char(v));
    return out;
}

// A canned TransKey/Get answer with one base_salt entry. The seq text is spliced into the JSON
// unquoted, so the default gives the number 7, while passing a quoted "7" gives a JSON string,
// which the workers treat as no key.
QByteArray saltReply(const QByteArray& seq = "7")
{
    return R"({"result":"success","data":{"Key_lists":[{"type":"base_salt","key":"c2FsdHNhbHRzYWx0","iter":10,"seq":)"
        + seq + "}]}}";
}

// The body is whatever follows the blank line that ends the headers, parsed as JSON.
QJsonObject bodyOf(const QByteArray& request)
{
    return jsonFromBytes(request.mid(request.indexOf("\r\n\r\n") + 4));
}

// Takes the text between the first and second spaces of the request line: for "POST
// /API/Maintenance/Reset/Set HTTP/1.1", from is 5 and the result is "/API/Maintenance/Reset/Set".
QByteArray pathOf(const QByteArray& request)
{
    const int from = request.indexOf(' ') + 1;
    return request.mid(from, request.indexOf(' ', from) - from);
}

// The reset items of a Reset/Set request: its "data" without the second
// authentication.
QJsonObject itemsOf(const QByteArray& request)
{
    QJsonObject data = bodyOf(request).value("data").toObject();
    // With the authentication object gone, only the chosen items are left, so tests can compare
    // them with a literal JSON object.
    data.remove("base_secondary_authentication");
    return data;
}

// Starts from a value-initialized Offered, all zero, and sets 1 at each listed item; a repeated
// item just sets the same slot again.
Offered offer(std::initializer_list<Item> items)
{
    Offered o {};
    for (Item i : items)
        o[i] = 1;
    return o;
}

// Every item is present except storage, which is null. Because a null value does not count as
// offered, this reply offers every item but storage, and also the second authentication.
const char* kAllOffered = R"({"result":"success","data":{"channel":{},"record":{},"event":{},"ai":{},
    "network":{},"except_network_param":{},"device":{},"system":{},"alarm":{},
    "secondary_authentication":true,"storage":null}})";

} // namespace

TEST(RestoreDefaults, TheResetRecordCarriesTheChosenCategories)
{
    // The record must stay exactly 24 bytes and must carry that size in its own size field,
    // because the byte checks below read it as raw memory.
    EXPECT_EQ(sizeof(SdkResetRecord), 24u);
    const SdkResetRecord all = recordForAll();
    EXPECT_EQ(all.size, 24);
    // Resetting everything sets bytes 4 to 11 to 1, including the network byte 6, and leaves byte
    // 12 at 0.
    EXPECT_EQ(flagBytes(all), bytes({ 1, 1, 1, 1, 1, 1, 1, 1, 0 })); // op 3
    const SdkResetRecord keep = recordKeepingNetwork();
    // Keeping the network changes two bytes: the network byte 6 becomes 2 and byte 12 becomes 1.
    EXPECT_EQ(flagBytes(keep), bytes({ 1, 1, 2, 1, 1, 1, 1, 1, 1 })); // op 29
    // Every byte after 12 must stay zero in both records; the streamed index names the byte that
    // broke.
    for (const SdkResetRecord& r : { all, keep }) {
        for (std::size_t i = 13; i < 24; ++i)
            EXPECT_EQ(reinterpret_cast<const char*>(&r)[i], 0) << i;
    }

    // Op 19: byte 6 from the network, all and except-network flags, in
    // that order of precedence.
    struct Case {
        quint8 network, all, except;
        int mode;
    } cases[] = {
        { 1, 0, 1, 2 },
        { 1, 1, 1, 1 },
        { 1, 1, 0, 1 },
        { 0, 1, 1, 0 },
        { 0, 0, 1, 0 },
        { 1, 0, 0, 0 },
    };
    // The table shows the precedence. Without the network flag the byte is 0. With it, the all
    // flag gives 1; otherwise the except-network flag gives 2; otherwise 0. So { 1, 0, 1 } gives
    // 2, and { 1, 1, 0 } gives 1.
    for (const Case& c : cases) {
        SdkFlags f {};
        f[SdkNetwork] = c.network;
        f[SdkAll] = c.all;
        f[SdkExceptNetwork] = c.except;
        EXPECT_EQ(recordFromFlags(f).network, c.mode) << int(c.network) << int(c.all) << int(c.except);
    }
    // Every other flag to its own byte.
    const std::pair<SdkFlag, int> byteOf[] = { { SdkDisplay, 4 }, { SdkRecord, 5 }, { SdkAlarm, 7 },
        { SdkDevice, 8 }, { SdkSystem, 9 }, { SdkAdvanced, 10 }, { SdkIntelligent, 11 }, { SdkPairing, 12 } };
    // Byte 6 is left out of this table because the network cases above cover it. Each other flag
    // set alone must set exactly its own byte: for example, SdkAlarm at 7 makes want[3] the only
    // 1.
    for (const auto& [flag, at] : byteOf) {
        SdkFlags f {};
        f[flag] = 1;
        QByteArray want(9, 0);
        want[at - 4] = 1;
        EXPECT_EQ(flagBytes(recordFromFlags(f)), want) << at;
    }
}

TEST(RestoreDefaults, RangeOffersWhatIsThereAndNotNull)
{
    // Ten items come back; storage is not among them because its value is null.
    const Offered all = offeredItems(jsonFromBytes(kAllOffered));
    EXPECT_EQ(all,
        offer({ ItemChannel, ItemRecord, ItemEvent, ItemAi, ItemNetwork, ItemExceptNetwork, ItemDevice,
            ItemSystem, ItemAlarm, ItemSecondaryAuth }));
    // Presence counts, not the value: a false record is still offered, but a null channel is not.
    EXPECT_EQ(
        offeredItems(jsonFromBytes(R"({"data":{"channel":null,"record":false}})")), offer({ ItemRecord }));
    // The second authentication alone makes anyOffered true, but it is not a reset item, so
    // building items from it yields an empty object.
    const Offered onlyAuth = offeredItems(jsonFromBytes(R"({"data":{"secondary_authentication":true}})"));
    EXPECT_TRUE(anyOffered(onlyAuth));
    EXPECT_TRUE(itemsFromFlags(WebFlags {}, onlyAuth).isEmpty()); // no item goes out
    // A data field that is an array, or no data field at all, offers nothing.
    EXPECT_FALSE(anyOffered(offeredItems(jsonFromBytes(R"({"data":[1]})"))));
    EXPECT_FALSE(anyOffered(offeredItems(jsonFromBytes(R"({"result":"success"})"))));

    // Factory-reset types: texts in order; anything but an array is none.
    EXPECT_EQ(factoryTypes(jsonFromBytes(R"({"data":{"factory_type":{"items":["a",1,"b",null]}}})")),
        (QList<QByteArray> { "a", "b" }));
    // An empty array still has a value, distinct from the none cases below; a worker given it goes
    // on to ask for the key, as the stopping cases show.
    EXPECT_EQ(factoryTypes(jsonFromBytes(R"({"data":{"factory_type":{"items":[]}}})")), QList<QByteArray> {});
    for (const char* none : { R"({"data":{"factory_type":{"items":"a"}}})",
             R"({"data":{"factory_type":["a"]}})", R"({"data":{}})", "{}" })
        EXPECT_FALSE(factoryTypes(jsonFromBytes(none)).has_value()) << none;
}

TEST(RestoreDefaults, TheWebItemsGoOnlyWhereTheDeviceOffersThem)
{
    // Channel, device and alarm are chosen; every other flag stays 0.
    WebFlags f {};
    f[WebChannel] = f[WebDevice] = f[WebAlarm] = 1;
    const Offered all = offeredItems(jsonFromBytes(kAllOffered));
    // Each offered item appears, with unchosen ones as false. except_network_param is true here
    // because the network reset is not chosen, and the second authentication never appears among
    // the items.
    EXPECT_EQ(itemsFromFlags(f, all),
        jsonFromBytes(R"({"channel":true,"record":false,"event":false,"ai":false,"network":false,
            "except_network_param":true,"device":true,"system":false,"alarm":true})"));

    // "storage" carries the device flag only when "device" is not offered.
    EXPECT_EQ(itemsFromFlags(f, offer({ ItemStorage })), jsonFromBytes(R"({"storage":true})"));
    // When device is offered, the device flag goes under "device" and storage is left out.
    EXPECT_EQ(itemsFromFlags(f, offer({ ItemStorage, ItemDevice })), jsonFromBytes(R"({"device":true})"));
    // Only offered items appear, even when other flags are set.
    EXPECT_EQ(itemsFromFlags(f, offer({ ItemChannel })), jsonFromBytes(R"({"channel":true})"));

    // "except_network_param": true without the network reset, whatever the
    // radio button said; with it, the button.
    const Offered net = offer({ ItemNetwork, ItemExceptNetwork });
    struct Case {
        quint8 network, except;
        const char* items;
    } cases[] = {
        { 0, 0, R"({"network":false,"except_network_param":true})" },
        { 0, 1, R"({"network":false,"except_network_param":true})" },
        { 1, 0, R"({"network":true,"except_network_param":false})" },
        { 1, 1, R"({"network":true,"except_network_param":true})" },
    };
    // The four rows show that except_network_param follows the radio button only when the network
    // flag is 1; with network 0 it is true in both rows.
    for (const Case& c : cases) {
        WebFlags g {};
        g[WebNetwork] = c.network;
        g[WebExceptNetwork] = c.except;
        EXPECT_EQ(itemsFromFlags(g, net), jsonFromBytes(c.items)) << c.items;
    }

    // The automatic upgrade's reset keeps the network, or leaves it alone.
    EXPECT_EQ(itemsKeepingNetwork(all),
        jsonFromBytes(R"({"channel":true,"record":true,"event":true,"ai":true,"network":true,
            "except_network_param":true,"device":true,"system":true,"alarm":true})"));
    // When except_network_param is offered, network goes true alongside it. Without it, network
    // goes false so the network is left alone, while the other offered items, storage and record
    // here, go true.
    EXPECT_EQ(itemsKeepingNetwork(offer({ ItemNetwork, ItemStorage, ItemRecord })),
        jsonFromBytes(R"({"network":false,"storage":true,"record":true})"));
}

TEST(RestoreDefaults, TheLastMatchingFactoryTypeWins)
{
    // Each row holds the choice, the types the device answered, and the type that must be sent.
    struct Case {
        int choice;
        QList<QByteArray> types;
        const char* sent;
    } cases[] = {
        { 0, { "restore_to_inactive", "restore_to_inactive_v2" }, "restore_to_inactive_v2" },
        { 0, { "factory_defaults" }, "restore_to_inactive" },
        { 1, { "factory_restore_defaults" }, "factory_restore_defaults" },
        { 1, { "restoreDefaults" }, "restore_defaults" }, // case counts
        { 1, { "defaults_restore", "restore" }, "defaults_restore" },
        { 2, {}, "factory_defaults" },
        { 2, { "restore_defaults", "restore_to_inactive" }, "factory_defaults" },
        { 2, { "factory_a", "x", "factory_b", "y" }, "factory_b" },
        { 3, { "factory_defaults", "restore_to_inactive_v2" }, "restore_to_inactive" },
        { -1, { "restore_to_inactive_v2" }, "restore_to_inactive" },
    };
    // As the cases show: choice 0 takes the last inactive type, else restore_to_inactive. Choice 1
    // takes its last match, else restore_defaults; a plain "restore" or the camel-case
    // "restoreDefaults" does not match. Choice 2 takes the last type holding "factory", else
    // factory_defaults. Any other choice, 3 or -1, sends restore_to_inactive whatever the device
    // lists.
    for (const Case& c : cases)
        EXPECT_EQ(chooseFactoryType(c.choice, c.types), QByteArray(c.sent)) << c.choice << c.sent;
}

// Failure comes only from a failed HTTP exchange or from a result that is present and not exactly
// "success". An empty, non-JSON or result-less body counts as taken. The comparison is
// case-sensitive, so "Success" fails, and a null result fails too.
TEST(RestoreDefaults, ResetSetIsTakenUnlessTheDeviceSaysOtherwise)
{
    using WorkerFrame::readReply;
    struct Case {
        bool httpOk;
        const char* body;
        int status;
    } cases[] = {
        { true, R"({"result":"success"})", kTaken },
        { true, "", kTaken }, // the device went down answering
        { true, "<html></html>", kTaken },
        { true, R"({"data":{}})", kTaken },
        { true, R"({"result":"failed"})", kFailed },
        { true, R"({"result":"Success"})", kFailed },
        { true, R"({"result":null})", kFailed },
        { false, R"({"result":"success"})", kFailed },
        { false, "", kFailed },
    };
    // readReply parses the body as a worker would, and its object goes to resetSetStatus with the
    // same HTTP flag.
    for (const Case& c : cases)
        EXPECT_EQ(resetSetStatus(c.httpOk, readReply(c.httpOk, c.body).object), c.status)
            << c.body << c.httpOk;
}

// ---- The workers against a loopback web interface ------------------------------

class RestoreWorker : public ::testing::Test
{
protected:
    // Each page is watched under a short label, so f.heard records entries such as "recovery
    // refresh" or "auto remove" and the tests can tell which page the worker told.
    void SetUp() override
    {
        f.watch(&DeviceInfo::recoveryPage, "recovery");
        f.watch(&DeviceInfo::autoUpgradePage, "auto");
        f.watch(&DeviceInfo::upgradePage, "upgrade");
        f.device->password = QStringLiteral("Admin_123");
    }

    // One fixture per test; tests that run several cases call clearJournals between runs, so heard
    // and logouts count only one run.
    MachineFixture f;
};

TEST_F(RestoreWorker, TheRequestsOfARecovery)
{
    f.device->operation = DeviceInfo::RestoreDefaults;
    f.device->setFactoryResetItems(0, 1, 1, 1, 1, 0, 0, 0, 0);
    QList<int> statusSeen; // the last status as each request arrived
    // The server answers Reset/Range, TransKey/Get and Reset/Set in that order; the callback
    // snapshots the device's last status as each request arrives.
    LoopbackWeb server(
        { R"({"result":"success","data":{"channel":{},"network":{},"except_network_param":{},"storage":{}}})",
            saltReply(), R"({"result":"success"})" },
        [&](int) { statusSeen << f.device->lastStatus(); });
    setAddress(*f.device, "127.0.0.1", server.port());
    f.onWorker([&] { DeviceInfo::restoreDefaults(f.device.get()); });

    // The network went back to the factory's, its address included: the row
    // says so rather than "Succeeded" beside the old address.
    EXPECT_EQ(f.device->status(DeviceInfo::RecoveryFamily), DeviceStatus::RestoredToFactoryNetwork);
    // The third snapshot is the status while Reset/Set was on its way, which must be kSending;
    // value() gives 0 if fewer than three requests arrived.
    EXPECT_EQ(statusSeen.value(2), kSending);
    // The recovery page is told once, with a refresh, and the device is logged out once.
    EXPECT_EQ(f.heard, QStringList { "recovery refresh" });
    EXPECT_EQ(f.logouts, 1);

    ASSERT_EQ(server.requests.size(), 3);
    EXPECT_EQ(pathOf(server.requests[0]), QByteArray("/API/Maintenance/Reset/Range"));
    // Reset/Range goes out with no body, so the request ends at the blank line after the headers.
    EXPECT_TRUE(server.requests[0].endsWith("\r\n\r\n")); // no body at all
    EXPECT_EQ(pathOf(server.requests[1]), QByteArray("/API/Maintenance/TransKey/Get"));
    EXPECT_EQ(pathOf(server.requests[2]), QByteArray("/API/Maintenance/Reset/Set"));
    EXPECT_EQ(bodyOf(server.requests[2]).value("version").toString(), QStringLiteral("1.0"));
    // The salt reply's seq, 7, must come back inside the authentication object of Reset/Set.
    EXPECT_EQ(bodyOf(server.requests[2])
                  .value("data")
                  .toObject()
                  .value("base_secondary_authentication")
                  .toObject()
                  .value("seq")
                  .toInt(),
        7);
    // Only offered items go out: channel, network and storage true, and except_network_param
    // false.
    EXPECT_EQ(itemsOf(server.requests[2]),
        jsonFromBytes(R"({"channel":true,"network":true,"except_network_param":false,"storage":true})"));
}

TEST_F(RestoreWorker, StatusesWhereTheRecoveryStops)
{
    // Each row says where the worker should stop. The request count shows how far it got: one for
    // a failed Reset/Range, two for a failed key, three once Reset/Set went out. Kind 2 runs the
    // factory-type worker; the other kinds run restoreDefaults.
    struct Case {
        const char* what;
        int kind;
        QList<QByteArray> bodies;
        int status;
        int requests;
    } cases[] = {
        { "no item offered", 0, { R"({"result":"success","data":{"channel":null}})" }, kNoItems, 1 },
        { "range no JSON", 1, { "<html></html>" }, kNoItems, 1 },
        { "key seq a text", 0, { kAllOffered, saltReply(R"("7")") }, kNoKey, 2 },
        { "key no JSON", 0, { kAllOffered, "" }, kNoKey, 2 },
        { "key no entry", 1, { kAllOffered, R"({"result":"success","data":{"Key_lists":[]}})" }, kNoKey, 2 },
        { "device says failed", 0, { kAllOffered, saltReply(), R"({"result":"failed"})" }, kFailed, 3 },
        { "device went down", 1, { kAllOffered, saltReply(), "" }, kTaken, 3 },
        { "no factory types", 2, { kAllOffered }, kNoFactoryTypes, 1 },
        { "types no array", 2, { R"({"data":{"factory_type":{"items":{}}}})" }, kNoFactoryTypes, 1 },
        { "type key fails", 2, { R"({"data":{"factory_type":{"items":[]}}})", "x" }, kNoKey, 2 },
    };
    // Rows of note: an empty types array still has a value, so the factory worker asks for the key
    // and stops on "x"; an empty Reset/Set reply counts as taken; a factory_type with no array
    // gives kNoFactoryTypes after one request.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Empties heard and logouts, so the checks below see only this row's run.
        f.clearJournals();
        f.device->operation = DeviceInfo::RestoreDefaults;
        f.device->resetKind = c.kind;
        LoopbackWeb server(c.bodies);
        setAddress(*f.device, "127.0.0.1", server.port());
        // Kind 2 needs the factory-type worker, so the function pointer is picked per row.
        f.onWorker([&] {
            (c.kind == 2 ? &DeviceInfo::resetDeviceByFactoryType : &DeviceInfo::restoreDefaults)(
                f.device.get());
        });
        EXPECT_EQ(f.device->status(DeviceInfo::RecoveryFamily), c.status);
        EXPECT_EQ(server.requests.size(), c.requests);
        // Every stop, failed or not, still refreshes the recovery page once and logs out once.
        EXPECT_EQ(f.heard, QStringList { "recovery refresh" });
        EXPECT_EQ(f.logouts, 1);
    }
}

TEST_F(RestoreWorker, AFactoryResetSendsTheChosenTypeAlone)
{
    f.device->operation = DeviceInfo::RestoreDefaults;
    // Choice 0: a reset to inactive.
    f.device->setInactiveResetParams(0);
    f.device->factoryTypes = { "restore_to_inactive" }; // an earlier answer
    // The range reply adds two types. Of these, restore_to_inactive_v2 is the last inactive one,
    // and it wins over restore_to_inactive from the earlier answer.
    LoopbackWeb server({ R"({"result":"success","data":{"channel":{},"factory_type":{"items":
        ["restore_defaults","restore_to_inactive_v2"]}}})",
        saltReply(), R"({"result":"success"})" });
    setAddress(*f.device, "127.0.0.1", server.port());
    f.onWorker([&] { DeviceInfo::resetDeviceByFactoryType(f.device.get()); });
    EXPECT_EQ(f.device->status(DeviceInfo::RecoveryFamily), kTaken);
    ASSERT_EQ(server.requests.size(), 3);
    // A factory reset sends factory_type alone, even though channel is offered too.
    EXPECT_EQ(itemsOf(server.requests[2]), jsonFromBytes(R"({"factory_type":"restore_to_inactive_v2"})"));
    // The newly answered types join the list after its earlier entry.
    EXPECT_EQ(f.device->factoryTypes,
        (QList<QByteArray> { "restore_to_inactive", "restore_defaults", "restore_to_inactive_v2" }));
}

TEST_F(RestoreWorker, TheAutomaticUpgradesResetKeepsTheNetworkAndDropsTheDevice)
{
    f.device->operation = DeviceInfo::AutoRestore;
    // An earlier answer stands when Reset/Range fails now.
    f.device->offeredResetItems = offer({ ItemNetwork, ItemExceptNetwork, ItemRecord });
    // Reset/Range answers with non-JSON, so the worker keeps the offered items set above and still
    // goes on to send all three requests.
    LoopbackWeb server({ "not json", saltReply(), R"({"result":"success"})" });
    setAddress(*f.device, "127.0.0.1", server.port());
    f.onWorker([&] { DeviceInfo::restoreDefaultsKeepNetwork(f.device.get()); });
    EXPECT_EQ(f.device->status(DeviceInfo::AutoUpgradeFamily), kTaken);
    ASSERT_EQ(server.requests.size(), 3);
    // itemsKeepingNetwork over network, except-network and record makes all three true.
    EXPECT_EQ(itemsOf(server.requests[2]),
        jsonFromBytes(R"({"network":true,"except_network_param":true,"record":true})"));
    // The automatic-upgrade page is told to remove the device rather than refresh it.
    EXPECT_EQ(f.heard, QStringList { "auto remove" });
    EXPECT_EQ(f.logouts, 1);

    // No key: 29, and the page drops the device all the same.
    f.clearJournals();
    // A second server: the range succeeds but the key reply is empty, so the worker stops after
    // two requests.
    LoopbackWeb noKey({ kAllOffered, "" });
    setAddress(*f.device, "127.0.0.1", noKey.port());
    f.onWorker([&] { DeviceInfo::restoreDefaultsKeepNetwork(f.device.get()); });
    EXPECT_EQ(f.device->status(DeviceInfo::AutoUpgradeFamily), kNoKey);
    EXPECT_EQ(noKey.requests.size(), 2);
    // Even without a key, the device leaves the automatic-upgrade page.
    EXPECT_EQ(f.heard, QStringList { "auto remove" });
}

TEST(RestoreDefaultsVlnet, TheWorkersOverVlnet)
{
    ShellTestOptions o;
    // curpro 1 runs this fixture over VLNet.
    o.curpro = 1;
    MachineFixture f(o);
    f.watch(&DeviceInfo::recoveryPage, "recovery");
    f.watch(&DeviceInfo::autoUpgradePage, "auto");
    f.watch(&DeviceInfo::upgradePage, "upgrade");
    // No connection: VLNet refuses the record.
    f.device->connectionHandle = 0;

    f.device->operation = DeviceInfo::RestoreDefaults;
    f.device->setInactiveResetParams(1);
    f.onWorker([&] { DeviceInfo::resetDeviceByFactoryType(f.device.get()); });
    // With no connection handle, the factory-type reset fails.
    EXPECT_EQ(f.device->status(DeviceInfo::RecoveryFamily), kFailed);
    EXPECT_EQ(f.heard, QStringList { "recovery refresh" });

    f.clearJournals();
    // The SDK defaults worker reports through the last status and tells the upgrade page, not the
    // recovery page.
    f.device->operation = DeviceInfo::SdkDefault;
    f.onWorker([&] { DeviceInfo::restoreDefaultsBySdk(f.device.get()); });
    EXPECT_EQ(f.device->lastStatus(), kFailed);
    EXPECT_EQ(f.heard, QStringList { "upgrade refresh" });
    EXPECT_EQ(f.logouts, 1);

    f.clearJournals();
    f.device->operation = DeviceInfo::AutoRestore;
    f.onWorker([&] { DeviceInfo::restoreDefaultsKeepNetwork(f.device.get()); });
    EXPECT_EQ(f.device->status(DeviceInfo::AutoUpgradeFamily), kFailed);
    EXPECT_EQ(f.heard, QStringList { "auto remove" });

    // The queries ask nothing where the web interface is not in use.
    EXPECT_FALSE(f.onWorker([&] { return f.device->queryResetItems(); }));
    EXPECT_FALSE(f.onWorker([&] { return f.device->queryResetFactoryTypes(); }));

    // Null devices: nothing.
    DeviceInfo::restoreDefaultsBySdk(nullptr);
    DeviceInfo::restoreDefaults(nullptr);
    DeviceInfo::resetDeviceByFactoryType(nullptr);
    DeviceInfo::restoreDefaultsKeepNetwork(nullptr);
}

TEST(RestoreDefaultsVlnet, EditionsOnTheWebInterfaceAskTheDeviceAllTheSame)
{
    // Under VLNet these editions still query the web interface; each query uses up one of the two
    // identical replies.
    for (int edition : { 40, 43, 44 }) {
        SCOPED_TRACE(edition);
        ShellTestOptions o;
        o.curpro = 1;
        o.edition = edition;
        MachineFixture f(o);
        LoopbackWeb server({ R"({"data":{"record":{},"factory_type":{"items":["x"]}}})",
            R"({"data":{"record":{},"factory_type":{"items":["x"]}}})" });
        setAddress(*f.device, "127.0.0.1", server.port());
        EXPECT_TRUE(f.onWorker([&] { return f.device->queryResetItems(); }));
        EXPECT_TRUE(f.onWorker([&] { return f.device->queryResetFactoryTypes(); }));
        // The factory types from the reply are stored on the device.
        EXPECT_EQ(f.device->factoryTypes, QList<QByteArray> { "x" });
    }
}

TEST(RestoreDefaultsVlnet, TheWebItemsGoOverTheWebUnderEitherProtocol)
{
    // Edition 43 under VLNet chooses web items (reset kind 1): they reach
    // the web interface, not a VLNet record this batch never set.
    ShellTestOptions o;
    o.curpro = 1;
    o.edition = 43;
    MachineFixture f(o);
    f.watch(&DeviceInfo::recoveryPage, "recovery");
    f.device->password = QStringLiteral("Admin_123");
    f.device->connectionHandle = 0; // a VLNet record would fail
    f.device->setResetItems(1, 1, 1, 1, 1, 1, 1, 0, 1, 1, 1); // a stale record of an earlier batch
    f.device->operation = DeviceInfo::RestoreDefaults;
    // This selects reset kind 1, the web items, so the stale record set above is not used.
    f.device->setFactoryResetItems(0, 0, 1, 0, 0, 1, 0, 0, 0);
    LoopbackWeb server({ kAllOffered, saltReply(), R"({"result":"success"})" });
    setAddress(*f.device, "127.0.0.1", server.port());
    f.onWorker([&] { DeviceInfo::restoreDefaults(f.device.get()); });
    EXPECT_EQ(f.device->status(DeviceInfo::RecoveryFamily), kTaken);
    ASSERT_EQ(server.requests.size(), 3);
    EXPECT_EQ(pathOf(server.requests[2]), QByteArray("/API/Maintenance/Reset/Set"));
    const QJsonObject items = itemsOf(server.requests[2]);
    EXPECT_TRUE(items.value("channel").toBool());
    EXPECT_TRUE(items.value("record").toBool());
    EXPECT_FALSE(items.value("network").toBool());

    // The VLNet record stays the choice of reset kind 0.
    f.clearJournals();
    // Setting the VLNet record again makes kind 0 the choice; with no connection it fails before
    // sending any web request.
    f.device->setResetItems(1, 1, 1, 1, 1, 1, 1, 0, 1, 1, 1);
    f.onWorker([&] { DeviceInfo::restoreDefaults(f.device.get()); });
    EXPECT_EQ(f.device->status(DeviceInfo::RecoveryFamily), kFailed);
    EXPECT_EQ(server.requests.size(), 3) << "nothing more over the web";
}

TEST_F(RestoreWorker, AKeyAnsweredWithAnHttpErrorStopsBeforeTheReset)
{
    // A usable key under HTTP 500: nothing destructive goes.
    const auto framed = [](const QByteArray& status, const QByteArray& body) {
        // Builds a full HTTP response by hand, with Content-Length taken from the body, so the
        // status line can say 500 while the body is a usable salt reply.
        return "HTTP/1.1 " + status
            + "\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: "
            + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    };
    const QByteArray ok = "200 OK";
    const QByteArray error = "500 Internal Server Error";
    struct Case {
        const char* what;
        void (*worker)(DeviceInfo*);
        int family;
        QByteArray range;
    } cases[] = {
        { "restore", &DeviceInfo::restoreDefaults, DeviceInfo::RecoveryFamily, kAllOffered },
        { "factory type", &DeviceInfo::resetDeviceByFactoryType, DeviceInfo::RecoveryFamily,
            R"({"data":{"factory_type":{"items":["restore_defaults"]}}})" },
        { "keep network", &DeviceInfo::restoreDefaultsKeepNetwork, DeviceInfo::AutoUpgradeFamily,
            kAllOffered },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        f.clearJournals();
        f.device->operation
            = c.family == DeviceInfo::RecoveryFamily ? DeviceInfo::RestoreDefaults : DeviceInfo::AutoRestore;
        // Both parameter sets are given so that each of the three workers finds the choice it
        // reads.
        f.device->setInactiveResetParams(1);
        f.device->setFactoryResetItems(1, 1, 1, 1, 1, 1, 1, 1, 0); // reset kind 1
        // Raw mode sends each framed response as it is; the second one answers the key request
        // with HTTP 500.
        LoopbackWeb server(
            { framed(ok, c.range), framed(error, saltReply()), framed(ok, R"({"result":"success"})") }, {},
            LoopbackWeb::Raw);
        setAddress(*f.device, "127.0.0.1", server.port());
        f.onWorker([&] { c.worker(f.device.get()); });
        // A key answered with HTTP 500 counts as no key whatever its body, and no Reset/Set
        // follows.
        EXPECT_EQ(f.device->status(c.family), kNoKey);
        EXPECT_EQ(server.requests.size(), 2) << "no Reset/Set";
    }
}

} // namespace test_restore_defaults
