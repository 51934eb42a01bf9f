// The device model: generated devices, the state file, the store's one place
// for moves, and the records built from a device.
#include "common/json.h"
#include "model/firmware.h"
#include "model/generate.h"
#include "model/keys.h"
#include "model/record_fields.h"
#include "model/records.h"
#include "model/state_json.h"
#include "model/store.h"
#include "simulator.h"
#include "support/lab.h"

#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/writer.h>
#include <limits>
#include <set>
#include <sstream>

using namespace devsim;

namespace
{

// Compact JSON text, so values can be compared as strings with readable failure output.
std::string text(const Json::Value& v)
{
    return vljson::write_compact(v);
}

Json::Value parse(const std::string& json)
{
    Json::Value v;
    std::istringstream in(json);
    in >> v;
    return v;
}

// Key pairs are made fresh for every device, so they are removed before comparing two generations.
Json::Value withoutKeys(Json::Value v)
{
    v.removeMember("keys");
    return v;
}

// The same seed and index give the same device apart from its keys. Across 300 devices every MAC,
// serial and address is distinct, kinds and activation are mixed, and an inactive device's admin
// has no password.
TEST(Generate, SameSeedSameDevicesAndARealisticMix)
{
    GenerateOptions o;
    o.seed = 9;
    std::set<std::string> macs, serials, ips;
    std::map<Kind, int> kinds;
    int inactive = 0;
    for (int n = 0; n < 300; ++n) {
        Device a = generateDevice(n, o), b = generateDevice(n, o);
        ASSERT_EQ(text(withoutKeys(deviceToJson(a, false))), text(withoutKeys(deviceToJson(b, false))));
        EXPECT_NE(a.keys.publicKey, b.keys.publicKey) << "key pairs are always fresh";
        macs.insert(a.mac);
        serials.insert(a.serial);
        ips.insert(a.net.ip);
        ++kinds[a.kind];
        inactive += !a.activated;
        EXPECT_GE(a.channels.size(), 1u);
        EXPECT_LE(a.channels.size(), 32u);
        EXPECT_EQ(a.deviceType, defaultDeviceType(a.kind));
        EXPECT_EQ(a.net.ip, vltest::Lab::deviceIp4(n)) << "the lab helper names the same addresses";
        ASSERT_NE(a.findUser("admin"), nullptr);
        EXPECT_EQ(a.findUser("admin")->password, a.activated ? "Admin_123" : "");
    }
    EXPECT_EQ(macs.size(), 300u);
    EXPECT_EQ(serials.size(), 300u);
    EXPECT_EQ(ips.size(), 300u);
    EXPECT_GT(kinds[Kind::Ipc], 100);
    EXPECT_GT(kinds[Kind::Nvr], 30);
    EXPECT_GT(kinds[Kind::Dvr], 10);
    EXPECT_GT(inactive, 10);
    EXPECT_LT(inactive, 60);
    o.seed = 10;
    // A change of the options changes device 0's serial.
    EXPECT_NE(generateDevice(0, o).serial, generateDevice(0, GenerateOptions { 0, 9 }).serial);
}

TEST(Generate, DevicesMadeForAnEditionsUserHaveItAsTheirOneAccountAndKeepTheirRules)
{
    GenerateOptions o;
    o.inactivePercent = 0;
    o.password = "tavik";
    o.defaultUser = "tavik";
    o.defaultUserIsMain = true;
    o.passwordRules = legacyPasswordRules();
    // Carried into `upgrade.requireHead`, and it must survive a save and load along with the
    // password rules.
    o.requireFirmwareHead = true;
    for (int n = 0; n < 20; ++n) {
        const Device d = generateDevice(n, o);
        EXPECT_EQ(d.findUser("admin"), nullptr) << "no \"admin\" beside it";
        EXPECT_EQ(d.users.front().name, "tavik");
        EXPECT_EQ(d.mainAccount()->name, "tavik");
        EXPECT_EQ(d.mainAccount()->password, "tavik");
        EXPECT_TRUE(d.upgrade.requireHead);
        // Saved and loaded again, the rules and the check stay.
        Device back;
        std::string error;
        // Round trip through the state JSON into an empty device.
        ASSERT_TRUE(applyDeviceJson(back, deviceToJson(d, false), {}, &error)) << error;
        EXPECT_EQ(back.passwordRules, legacyPasswordRules());
        EXPECT_TRUE(back.upgrade.requireHead);
    }
    // With default options, "admin" is the main account and "tavik" exists as a second
    // administrator.
    const Device plain = generateDevice(0, GenerateOptions {});
    EXPECT_EQ(plain.mainAccount()->name, "admin");
    EXPECT_NE(plain.findUser("tavik"), nullptr) << "the second administrator";
    EXPECT_FALSE(deviceToJson(plain, false).isMember("password_rules")) << "standard rules are not written";
}

TEST(Keys, PublicKeyBelongsToThePrivateKey)
{
    // The stored public key must be the one derived from the stored private key.
    KeyPair k = makeKeyPair();
    std::array<std::uint8_t, 32> pub {};
    ASSERT_TRUE(publicKeyOf(k.privateKey, &pub));
    EXPECT_EQ(pub, k.publicKey);
}

TEST(StateFile, SavedDevicesLoadBackUnchanged)
{
    vltest::TempDir dir;
    std::vector<Device> devices;
    for (int n = 0; n < 5; ++n)
        devices.push_back(generateDevice(n, GenerateOptions {}));
    // A raw parameter page and faults of every kind (delay, per-parameter answers, per-command
    // answers) must all pass through the file.
    devices[2].params[{ 518, 1 }] = { 1, 2, 3 };
    devices[3].users[0].password = "Other_1";
    devices[3].faults.delayMs = 50;
    devices[3].faults.params[524].set = -2;
    devices[3].faults.params[524].setAnswer = "reset";
    devices[4].faults.params[505].setAnswerDelayMs = 6000;
    devices[4].faults.params[505].queryAnswer = "drop";
    devices[4].faults.commands["SET_NEW_DEV_INFO"].answer = "drop";
    devices[4].faults.params[521].setAnswer = "hold";
    devices[4].faults.commands["REMOTE_TEST"].answer = "hold";
    saveDevices(dir.file("s.json"), devices);
    auto back = loadDevices(dir.file("s.json"));
    ASSERT_EQ(back.size(), devices.size());
    for (size_t i = 0; i < back.size(); ++i)
        EXPECT_EQ(text(deviceToJson(back[i], false)), text(deviceToJson(devices[i], false)));
}

// A state file that a run of an earlier build saved (cameras, a recorder
// not activated yet, settings of every module's part) loads into the same
// devices and saves back to the same file.
TEST(StateFile, AFileOfAnEarlierRunLoadsAndSavesBackTheSame)
{
    const std::string saved = vltest::sourceDir() + "/tools/devsim/tests/data/devices_v1.json";
    // A file saved by an earlier run. Every field checked below must load as that run saved it.
    const auto devices = loadDevices(saved);
    ASSERT_EQ(devices.size(), 3u);

    const Device& camera = devices[0];
    EXPECT_EQ(camera.kind, Kind::Ipc);
    EXPECT_EQ(camera.name, "Front door");
    ASSERT_EQ(camera.channels.size(), 1u);
    EXPECT_EQ(camera.channels[0].name, "Gate");
    EXPECT_EQ(camera.channels[0].streams[0].fps, 20);
    EXPECT_TRUE(camera.channels[0].streams[0].custom);
    EXPECT_EQ(camera.channels[0].streams[0].customBitrate, 3000);
    EXPECT_FALSE(camera.channels[0].osd.showDate);
    EXPECT_EQ(camera.channels[0].osd.timeFormat, 12);
    EXPECT_TRUE(camera.channels[0].alarms.smart);
    EXPECT_EQ(camera.channels[0].alarms.smartType, 64u);
    EXPECT_EQ(camera.time.zone, 20);
    EXPECT_TRUE(camera.time.ntp);
    EXPECT_EQ(camera.time.offsetMs, -3600000);
    EXPECT_EQ(camera.evenCheck, 77);
    EXPECT_EQ(camera.params.at({ 518, 1 }), (std::vector<std::uint8_t> { 1, 2, 3 }));
    EXPECT_EQ(text(camera.recordFields.at("UiType")), "52");
    EXPECT_EQ(camera.faults.delayMs, 20);
    EXPECT_EQ(camera.reset.items, (std::vector<std::string> { "channel", "network" }));
    ASSERT_NE(camera.findUser("viewer"), nullptr);
    // A password byte beyond ASCII survives the load unchanged.
    EXPECT_EQ(camera.findUser("viewer")->password, "Caf\xe9_Pass1");
    EXPECT_FALSE(camera.findUser("viewer")->rights.settings);
    std::array<std::uint8_t, 32> publicKey {};
    // The loaded key pair must still belong together.
    ASSERT_TRUE(publicKeyOf(camera.keys.privateKey, &publicKey));
    EXPECT_EQ(publicKey, camera.keys.publicKey);

    EXPECT_EQ(devices[1].kind, Kind::Dvr);
    EXPECT_FALSE(devices[1].activated);
    EXPECT_EQ(devices[1].net.webPort, 8080);
    EXPECT_EQ(devices[1].net.httpsPort, 0);
    EXPECT_EQ(devices[1].videoFormat, 1);
    EXPECT_EQ(devices[2].kind, Kind::Nvr);
    EXPECT_TRUE(devices[2].onvif);
    ASSERT_EQ(devices[2].channels.size(), 2u);
    EXPECT_FALSE(devices[2].channels[1].online);
    EXPECT_TRUE(devices[2].channels[1].alarms.io);

    // Saved as the simulator saves: from its store, which numbers the devices.
    DeviceStore store;
    for (const Device& d : devices)
        store.add(d);
    vltest::TempDir dir;
    saveDevices(dir.file("again.json"), store.snapshot());
    std::ifstream original(saved), again(dir.file("again.json"));
    Json::Value before, after;
    original >> before;
    again >> after;
    // Compared as parsed JSON, so whitespace does not matter but every member and value must
    // match.
    EXPECT_EQ(text(after), text(before));
}

TEST(StateFile, PartialDevicesGetDefaultsAndBadOnesAreNamed)
{
    vltest::TempDir dir;
    std::ofstream(dir.file("d.json")) << R"({"devices":[
        {"network":{"ip":"192.168.9.9"},"kind":"nvr","channels":8},
        {"users":[{"name":"viewer","password":"v","rights":{"ptz":false}}],"activated":false}
    ]})";
    auto d = loadDevices(dir.file("d.json"));
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(d[0].net.ip, "192.168.9.9");
    EXPECT_EQ(d[0].kind, Kind::Nvr);
    // A recorder gets its kind's default type (3), 8 channels named "CH1" to "CH8", and a
    // generated MAC.
    EXPECT_EQ(d[0].deviceType, 3);
    EXPECT_EQ(d[0].channels.size(), 8u);
    EXPECT_EQ(d[0].channels[7].name, "CH8");
    EXPECT_FALSE(d[0].mac.empty());
    ASSERT_NE(d[1].findUser("viewer"), nullptr);
    EXPECT_FALSE(d[1].findUser("viewer")->rights.ptz);
    EXPECT_EQ(d[1].users.size(), 1u) << "a file lists the device's whole set of users";

    // Each broken file, paired with a fragment that its error message must contain.
    struct Bad {
        const char* json;
        const char* message;
    } bad[] = {
        { R"({"devices":[{"channels":"four"}]})", "channels must be" },
        { R"({"devices":[{"network":{"media_port":70000}}]})", "network.media_port must be" },
        { R"({"devices":[{"kind":"tv"}]})", "kind must be" },
        { R"({"devices":[{"users":[{"password":"x"}]}]})", "users must be" },
        { R"({"devices":[{"keys":{"private":"abc"}}]})", "keys.private must be" },
        { R"({"devices":[{"faults":{"param_faults":{"524":{"set_answer":"cut"}}}}]})", "set_answer must be" },
        { R"({"devices":[{"faults":{"param_faults":{"524":{"query_answer":"reset"}}}}]})",
            "query_answer must be" },
        { R"({"devices":[{"faults":{"param_faults":{"524":{"set_answer_delay_ms":-1}}}}]})",
            "set_answer_delay_ms must be" },
        { R"({"devices":[{"faults":{"command_faults":{"SET_NEW_DEV_INFO":{"answer":"late"}}}}]})",
            "SET_NEW_DEV_INFO.answer must be" },
        { R"({"devices":[{"faults":{"after_write":"reset"}}]})", "after_write must be" },
        { R"({"nodevices":[]})", "no \"devices\" array" },
        { R"({"devices":[{},)", "not JSON" },
    };
    // Each case overwrites the same file. loadDevices must throw a runtime_error naming the fault;
    // loading without a throw is a failure.
    for (const auto& b : bad) {
        std::ofstream(dir.file("bad.json"), std::ios::trunc) << b.json;
        try {
            loadDevices(dir.file("bad.json"));
            ADD_FAILURE() << "accepted " << b.json;
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(b.message), std::string::npos) << e.what();
        }
    }
}

TEST(Store, MovesAreSeenEverywhereAndAnnounced)
{
    DeviceStore store;
    for (int n = 0; n < 3; ++n)
        store.add(generateDevice(n, GenerateOptions {}));
    std::vector<StoreEvent> events;
    // Collects every event the store announces, so that moves and offline changes can be counted.
    store.subscribe([&](const StoreEvent& e) { events.push_back(e); });

    Network net;
    store.read(1, [&](const Device& d) { net = d.net; });
    std::string old = net.ip;
    net.ip = "192.168.50.1";
    net.mediaPort = 9100;
    std::string error;
    // setNetwork is the one place a move goes through: the old address no longer finds the device,
    // the new one does, and its new media port is listed.
    ASSERT_TRUE(store.setNetwork(1, net, &error)) << error;
    EXPECT_FALSE(store.findByIp(old));
    EXPECT_EQ(store.findByIp("192.168.50.1"), 1);
    EXPECT_EQ(store.find("192.168.50.1"), 1);
    EXPECT_TRUE(store.mediaPorts().count(9100));
    // One move gives exactly one Moved event, and that event carries the address the device left.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, StoreEvent::Moved);
    EXPECT_EQ(events[0].oldIp, old);

    // By index, MAC in any case, serial.
    std::string mac, serial, ipv6;
    store.read(2, [&](const Device& d) {
        mac = d.mac;
        serial = d.serial;
        ipv6 = d.net.ipv6;
    });
    // The MAC is lower-cased to show that find matches it in any case.
    for (auto& c : mac)
        c = char(std::tolower(c));
    EXPECT_EQ(store.find("2"), 2);
    EXPECT_EQ(store.find(mac), 2);
    EXPECT_EQ(store.find(serial), 2);
    EXPECT_EQ(store.findByIp(ipv6), 2);
    // Only three devices exist, so index 7 is not found.
    EXPECT_FALSE(store.find("7"));
    EXPECT_FALSE(store.find("nothing"));

    // An octet of 300 makes the address invalid, and the move is refused with the reason given.
    net.ip = "300.1.1.1";
    EXPECT_FALSE(store.setNetwork(1, net, &error));
    EXPECT_NE(error.find("not an IPv4 address"), std::string::npos);
    net.ip = "192.168.50.2";
    // An IPv4 text given as the IPv6 address is refused too.
    net.ipv6 = "192.168.1.1";
    EXPECT_FALSE(store.setNetwork(1, net, &error));

    // Two devices on one address: the one on the network answers.
    Network clash;
    store.read(0, [&](const Device& d) { clash = d.net; });
    clash.ip = "192.168.50.1";
    clash.ipv6.clear();
    ASSERT_TRUE(store.setNetwork(0, clash, &error));
    Faults off;
    off.offline = true;
    store.setFaults(1, off);
    EXPECT_EQ(store.findByIp("192.168.50.1"), 0);
    EXPECT_EQ(events.back().kind, StoreEvent::WentOffline);
}

TEST(Store, RebootTakesTheDeviceOffForItsTime)
{
    DeviceStore store;
    store.add(generateDevice(0, GenerateOptions {}));
    std::function<void()> pending;
    int scheduledMs = -1;
    // The scheduler is captured, so the test decides when the reboot ends.
    store.setScheduler([&](int ms, std::function<void()> fn) {
        scheduledMs = ms;
        pending = std::move(fn);
    });
    // A web session is added so the test can show that a reboot clears sessions.
    store.modify(0, [](Device& d) { d.webSessions.push_back({ "c", "t", "admin", false }); });
    ASSERT_TRUE(store.reboot(0, 1500));
    // A second reboot is refused while the first is still under way.
    EXPECT_FALSE(store.reboot(0, 1500)) << "already rebooting";
    EXPECT_EQ(scheduledMs, 1500);
    store.read(0, [](const Device& d) {
        EXPECT_FALSE(d.online());
        EXPECT_TRUE(d.webSessions.empty());
    });
    // Running the scheduled task ends the reboot: the device is online again and counts one boot.
    pending();
    store.read(0, [](const Device& d) {
        EXPECT_TRUE(d.online());
        EXPECT_EQ(d.boots, 1);
    });
}

// A held flash: the device keeps its old version and stays on line while
// the hold lasts, however long past flash_ms; cleared, it reboots into the
// new version at the next look.
TEST(Store, AHeldFlashEndsOnlyWhenTheHoldIsCleared)
{
    DeviceStore store;
    store.add(generateDevice(0, GenerateOptions {}));
    std::vector<std::pair<int, std::function<void()>>> pending;
    // Scheduled tasks queue in order; runNext runs the oldest one, which stands for the store's
    // next look.
    store.setScheduler([&](int ms, std::function<void()> fn) { pending.emplace_back(ms, std::move(fn)); });
    auto runNext = [&] {
        ASSERT_FALSE(pending.empty());
        auto fn = std::move(pending.front().second);
        pending.erase(pending.begin());
        fn();
    };
    std::string old;
    store.modify(0, [&](Device& d) {
        d.upgrade.flashMs = 300;
        d.upgrade.flashHold = true;
        old = d.firmware;
    });
    const std::string next = flashAndReboot(store, 0, "", 1500);
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending.front().first, 300);
    // Each look while the hold is set must schedule another, or runNext's assertion fails. Fifty
    // looks still leave the old firmware, online and with no boot.
    for (int look = 0; look < 50; ++look)
        runNext();
    store.read(0, [&](const Device& d) {
        EXPECT_EQ(d.firmware, old);
        EXPECT_TRUE(d.online());
        EXPECT_EQ(d.boots, 0);
    });
    store.modify(0, [](Device& d) { d.upgrade.flashHold = false; });
    // The first look after clearing the hold installs the new version, goes offline and schedules
    // the 1500 ms reboot.
    runNext();
    store.read(0, [&](const Device& d) {
        EXPECT_EQ(d.firmware, next);
        EXPECT_FALSE(d.online()) << "rebooting";
    });
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending.front().first, 1500);
}

// Answers held per device: each released once, in the order held, by its
// own device's release only.
TEST(Store, HeldAnswersGoOnlyWhenTheirDeviceReleasesThem)
{
    DeviceStore store;
    for (int n = 0; n < 2; ++n)
        store.add(generateDevice(n, GenerateOptions {}));
    std::vector<std::string> sent;
    // Answers for device 0 are held on either side of device 1's, to show that release order is
    // kept per device.
    store.holdAnswer(0, [&] { sent.push_back("0a"); });
    store.holdAnswer(1, [&] { sent.push_back("1"); });
    store.holdAnswer(0, [&] { sent.push_back("0b"); });
    EXPECT_EQ(store.heldAnswers(0), 2);
    EXPECT_EQ(store.heldAnswers(1), 1);
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(store.releaseAnswers(0), 2);
    EXPECT_EQ(sent, (std::vector<std::string> { "0a", "0b" }));
    EXPECT_EQ(store.heldAnswers(0), 0);
    EXPECT_EQ(store.releaseAnswers(0), 0) << "each goes once";
    EXPECT_EQ(store.heldAnswers(1), 1) << "another device's stays";
    EXPECT_EQ(store.releaseAnswers(1), 1);
    EXPECT_EQ(sent.size(), 3u);
}

TEST(Store, AReceivedEntryReadsBackAsTheDetailItWasGiven)
{
    // The journal keeps details as text: what the "received" command says
    // must be byte for byte what the detail's tree said.
    auto arrayOf = [](std::initializer_list<Json::Value> items) {
        Json::Value a(Json::arrayValue);
        for (const auto& i : items)
            a.append(i);
        return a;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // An explicit length keeps every byte; 0xff and the lone continuation bytes make it invalid
    // UTF-8.
    const std::string invalid = std::string("ab\xff\xc3(\x80", 6);
    // An explicit length is needed because the text holds a zero byte, which a plain C-string
    // constructor would stop at.
    const std::string zeros = std::string("a\0b\x01\x1f", 5);
    struct Case {
        const char* name;
        Json::Value detail;
    };
    std::vector<Case> cases = {
        { "none", Json::Value() },
        { "empty object", Json::Value(Json::objectValue) },
        { "empty array", Json::Value(Json::arrayValue) },
        { "a text", Json::Value("GET /a b\"c\\d\n") },
        { "bytes that are no UTF-8", Json::Value(invalid) },
        { "control characters and zeros", Json::Value(zeros) },
        { "UTF-8 beyond ASCII", Json::Value("\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80") },
        { "integers at their ends",
            arrayOf({ Json::Value(Json::Int64(std::numeric_limits<std::int64_t>::min())),
                Json::Value(Json::UInt64(std::numeric_limits<std::uint64_t>::max())), Json::Value(0u),
                Json::Value(-1) }) },
        { "reals", arrayOf({ 0.1, 5.0, -0.0, 1e300, 4.9e-324, -2.5e-7 }) },
        { "reals that are no numbers", arrayOf({ std::numeric_limits<double>::quiet_NaN(), inf, -inf }) },
        { "bools", arrayOf({ true, false }) },
    };
    Json::Value web(Json::objectValue);
    web["method"] = "POST";
    web["port"] = std::uint16_t(80);
    web["headers"] = arrayOf({ arrayOf({ "Host", "192.168.1.10" }), arrayOf({ "Cookie", "s=1" }) });
    web["body"] = invalid;
    // A member name that is itself invalid UTF-8.
    web[invalid] = "a key that is no UTF-8";
    web["deep"]["er"][0]["est"] = Json::UInt64(1) << 40;
    cases.push_back({ "a web request", web });
    Json::Value write(Json::objectValue);
    write["msg"] = 808;
    // Over 300000 characters, so that long texts are shown to be kept as a tree.
    write["data"] = std::string(300000, 'a') + invalid;
    write["stored"] = arrayOf({ 0, 1, 2 });
    cases.push_back({ "a parameter write's long hex", write });

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Received r;
        r.timeMs = 1765000000123;
        r.transport = "web";
        r.session = 7;
        r.what = "/API/Web/Login";
        // Transports note objects (or nothing): each value as a member.
        r.detail = c.detail.isObject() || c.detail.isNull() ? c.detail : Json::Value(Json::objectValue);
        if (!c.detail.isObject() && !c.detail.isNull())
            r.detail["v"] = c.detail;
        // The entry read back is the detail with the time, transport, session and name of the
        // request added.
        Json::Value expected = r.detail;
        expected["t"] = Json::Int64(r.timeMs);
        expected["transport"] = r.transport;
        expected["session"] = r.session;
        expected["what"] = r.what;
        const bool long_text = c.detail.isObject() && c.detail.isMember("data");
        const KeptReceived kept(std::move(r));
        EXPECT_EQ(text(kept.entry()), text(expected));
        // A long text stays in its tree: written out, every byte of it would
        // be passed over again on every write of a large parameter page.
        EXPECT_EQ(kept.tree.has_value(), long_text || std::string(c.name) == "reals that are no numbers");
    }
}

TEST(Records, DeviceInfoRecordCarriesTheDeviceAndTheUsersRights)
{
    Device d = generateDevice(0, GenerateOptions {});
    d.kind = Kind::Nvr;
    d.deviceType = 3;
    Channel x;
    x.name = "X";
    d.channels.resize(40, x);
    d.name = std::string(40, 'N'); // longer than its 36-byte slot
    User viewer;
    viewer.name = "viewer";
    viewer.rights.ptz = false;
    d.users.push_back(viewer);

    VLNET_DEVICE_INFO r = deviceInfoRecord(d, d.findUser("viewer"));
    // High and low words joined: bits 40 to 43 are bits 8 to 11 of `high_type`, and 768 is 3 << 8,
    // which gives type 3.
    std::uint64_t word = std::uint64_t(r.high_type) << 32 | r.low_type;
    EXPECT_EQ((word >> 40) & 0xF, 3u);
    EXPECT_EQ(r.high_type, 768u);
    EXPECT_EQ(r.channel_num, 40);
    EXPECT_EQ(r.sys_channel_num, 40u);
    // With 40 channels, all 32 bits of the first preview word are set, and the extension word
    // covers the rest.
    EXPECT_EQ(r.preview_channel, 0xFFFFFFFFu);
    EXPECT_EQ(r.preview_channel_ex[0], 0xFFu) << "channels 32 to 39";
    EXPECT_EQ(r.preview_channel_ex[1], 0u);
    // The viewer has PTZ rights off, so no channel is offered for PTZ control; the admin below
    // gets all 32 bits.
    EXPECT_EQ(r.ptz_control_channel, 0u);
    EXPECT_EQ(r.user_ptz_control, 0);
    EXPECT_EQ(r.is_admin, 0);
    EXPECT_EQ(std::string(r.device_name, sizeof(r.device_name)), std::string(36, 'N'))
        << "a full slot has no NUL";
    EXPECT_EQ(std::string(r.serial_number), d.serial);
    EXPECT_TRUE(r.flags228 & VLNET_F228_C32_PASSWORD);
    // The bytes sit where the 32-bit layout puts them.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&r);
    // Fixed offsets: the channel count byte, the system channel word and the serial text.
    EXPECT_EQ(bytes[166], 40);
    std::uint32_t sys;
    std::memcpy(&sys, bytes + 724, 4);
    EXPECT_EQ(sys, 40u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes) + 624), d.serial);

    VLNET_DEVICE_INFO admin = deviceInfoRecord(d, d.findUser("admin"));
    EXPECT_EQ(admin.is_admin, 1);
    EXPECT_EQ(admin.ptz_control_channel, 0xFFFFFFFFu);
}

TEST(Records, EveryFieldCanBeSetByItsKeyAndSurvivesTheStateFile)
{
    Device d = generateDevice(0, GenerateOptions {});
    // One distinct value per field, each within its field's range.
    Json::Value record(Json::objectValue);
    int n = 0;
    // Each field gets a value of its current JSON type: a string becomes "T<n>", an array becomes
    // eight values n*100+i, and anything else becomes 1. Fields with narrower ranges are set
    // below.
    for (const auto& key : recordFieldKeys()) {
        ++n;
        Json::Value current = readRecordField(deviceInfoRecord(d, nullptr), key);
        if (current.isString())
            record[key] = "T" + std::to_string(n);
        else if (current.isArray()) {
            record[key] = Json::Value(Json::arrayValue);
            for (int i = 0; i < 8; ++i)
                record[key].append(Json::UInt(n * 100 + i));
        } else
            record[key] = 1;
    }
    // These fields have narrower ranges or a layout of their own, so they get values inside those
    // ranges.
    record["CloudSGSerSwitch"] = 10;
    record["UiType"] = 52;
    record["HighType"] = 0x300;
    std::string error;
    Json::Value v(Json::objectValue);
    v["record"] = record;
    ASSERT_TRUE(applyDeviceJson(d, v, &error)) << error;
    VLNET_DEVICE_INFO r = deviceInfoRecord(d, d.findUser("admin"));
    for (const auto& key : recordFieldKeys())
        EXPECT_EQ(text(readRecordField(r, key)), text(record[key])) << key;
    EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(&r)[234], 52);
    // CloudSGSerSwitch occupies bits 1 to 4 of flags230, which is why its range is 0 to 15.
    EXPECT_EQ((r.flags230 >> 1) & 0xF, 10);

    vltest::TempDir dir;
    saveDevices(dir.file("s.json"), { d });
    auto back = loadDevices(dir.file("s.json"));
    EXPECT_EQ(text(deviceToJson(back[0], false)["record"]), text(record));

    // null removes an override: the field is the device's own again.
    Json::Value drop(Json::objectValue);
    // Setting a field to null drops the override, and the serial number is the device's own again.
    drop["record"]["SerialNumber"] = Json::Value();
    ASSERT_TRUE(applyDeviceJson(d, drop, &error)) << error;
    EXPECT_EQ(std::string(deviceInfoRecord(d, nullptr).serial_number), d.serial);

    struct Bad {
        const char* json;
        const char* message;
    } bad[] = {
        { R"({"record":{"NoSuchKey":1}})", "record.NoSuchKey is no field" },
        { R"({"record":{"UiType":256}})", "record.UiType must be an integer from 0 to 255" },
        { R"({"record":{"CloudSGSerSwitch":16}})", "from 0 to 15" },
        { R"({"record":{"TotalFPS":-1}})", "record.TotalFPS must be" },
        { R"({"record":{"DevVer":7}})", "record.DevVer must be a text" },
        { R"({"record":{"p2pId":"123456789012345678901234567890123456"}})", "35-byte slot" },
        { R"({"record":{"ControlBitArray":[1,2,3,4,5,6,7,8,9]}})", "at most 8" },
        { R"({"record":[1]})", "record must be" },
    };
    for (const auto& b : bad) {
        Json::Value req;
        std::istringstream in(b.json);
        in >> req;
        // Each bad request is applied to a copy, so a partial apply cannot leak into the next
        // case.
        Device copy = d;
        error.clear();
        EXPECT_FALSE(applyDeviceJson(copy, req, &error)) << b.json;
        EXPECT_NE(error.find(b.message), std::string::npos) << error;
    }
}

TEST(Records, ChannelAndAllStatusMessages)
{
    Device d = generateDevice(0, GenerateOptions {});
    d.kind = Kind::Nvr;
    d.channels.resize(40);
    for (size_t c = 0; c < d.channels.size(); ++c)
        d.channels[c].name = "CH" + std::to_string(c + 1);
    d.channels[0].name = "Door";
    d.channels[1].name = "Yard";
    d.channels[1].online = false;
    std::string error;
    ASSERT_TRUE(applyChannelJson(d.channels[2],
        parse(
            R"({"abilities": 33554435, "abilities_arr": [0, 0, 256], "alarms": {"motion": true, "smart": true,
            "smart_type": 40}})"),
        &error, ""))
        << error;
    d.channels[35].alarms.io = true;

    auto ch = channelStatusMessage(d);
    // One 312-byte record per channel, 40 of them.
    ASSERT_EQ(ch.size(), 40 * 312u);
    VLNET_CHANNEL_STATUS r[3];
    std::memcpy(r, ch.data(), sizeof(r));
    EXPECT_EQ(r[1].record_length, 312u);
    EXPECT_STREQ(r[1].cur_chn_name, "Yard");
    EXPECT_EQ(r[0].cur_chn_state, 2) << "online";
    EXPECT_EQ(r[1].cur_chn_state, 0);
    EXPECT_EQ(r[1].vloss_state, 1) << "an offline channel has no video";
    // A channel with no abilities set reports main, sub and mobile streams.
    EXPECT_EQ(r[0].abilities, 7u) << "main, sub and mobile stream by default";
    EXPECT_EQ(r[2].abilities, 33554435u);
    EXPECT_EQ(r[2].abilities_arr[2], 256u) << "the region-form word";
    EXPECT_EQ(r[2].md_state, 1);

    auto all = allStatusMessage(d);
    ASSERT_EQ(all.size(), 2220u);
    VLNET_ALL_STATUS s;
    std::memcpy(&s, all.data(), sizeof(s));
    EXPECT_EQ(s.vloss_status, 2u) << "the offline channel shows video loss";
    EXPECT_EQ(s.record_enable, 0xFFFFFFFFu);
    // Motion on channel index 2 sets bit 2, which reads as 4; the intelligent status carries that
    // channel's smart_type of 40.
    EXPECT_EQ(s.motion_status, 4u);
    EXPECT_EQ(s.intelligent_chn_status, 4u);
    EXPECT_EQ(s.intelligent_status, 40u);
    // Channel index 35 is bit 3 of the first extension word, which reads as 8.
    EXPECT_EQ(s.io_status_ext[0], 8u) << "channel 35";
    EXPECT_GE(s.time.year, 2024);

    // Bad channel JSON: nine ability words, a negative abilities value, a non-bool alarm and
    // alarms given as an array.
    for (const char* bad : { R"({"abilities_arr": [1,2,3,4,5,6,7,8,9]})", R"({"abilities": -1})",
             R"({"alarms": {"motion": 1}})", R"({"alarms": []})" }) {
        Channel c;
        EXPECT_FALSE(applyChannelJson(c, parse(bad), &error, "")) << bad;
    }
}

TEST(Records, AlarmMessagesTakeTheFormTheRecordAnnounces)
{
    Device cam = generateDevice(0, GenerateOptions {});
    cam.kind = Kind::Ipc;
    cam.channels.resize(2);
    cam.channels[1].alarms.motion = true;
    // Channel index 1 on a camera is reported as bit 1, which reads as 2.
    auto m = alarmMessage(cam, 1, "motion");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->id, 191);
    ASSERT_EQ(m->data.size(), sizeof(VLNET_ALARM_INFO)) << "GetAlarmChns is set by default";
    VLNET_ALARM_INFO info;
    std::memcpy(&info, m->data.data(), sizeof info);
    EXPECT_EQ(info.channel, 2u) << "a camera names the channel by its bit";
    EXPECT_EQ(info.status, 1);

    // With GetAlarmChns set to 0 the message takes the short form.
    cam.recordFields["GetAlarmChns"] = 0;
    m = alarmMessage(cam, 1, "motion");
    ASSERT_TRUE(m);
    ASSERT_EQ(m->data.size(), sizeof(VLNET_ALARM_SHORT));
    VLNET_ALARM_SHORT short_record;
    std::memcpy(&short_record, m->data.data(), sizeof short_record);
    EXPECT_EQ(short_record.channel, 2u);

    Device nvr = generateDevice(0, GenerateOptions {});
    nvr.kind = Kind::Nvr;
    nvr.channels.resize(34);
    nvr.channels[3].alarms.smart = true;
    nvr.channels[33].alarms.smart = true;
    // A recorder marks every channel in `channel`. Channel 3 sets bit 3 of `status` (8), and
    // channel 33 sets bit 1 of the first extension status word (2).
    m = alarmMessage(nvr, 3, "smart");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->id, 251);
    std::memcpy(&info, m->data.data(), sizeof info);
    EXPECT_EQ(info.channel, 0xFFFFFFFFu) << "a recorder reports every channel";
    EXPECT_EQ(info.status, 8);
    EXPECT_EQ(info.channel_ex[0], 3u);
    EXPECT_EQ(info.status_ex[0], 2u);

    m = alarmMessage(nvr, 0, "cover");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->id, 207);
    EXPECT_EQ(m->data.size(), sizeof(VLNET_VIDEO_HIDE_ALARM));
    // A channel index past the last one, or an unknown alarm name, gives no message at all.
    EXPECT_FALSE(alarmMessage(nvr, 34, "motion")) << "no such channel";
    EXPECT_FALSE(alarmMessage(nvr, 0, "smoke")) << "no such alarm";
}

TEST(Options, CommandLine)
{
    // Prepends the program name, as argv would have it.
    auto parse = [](std::vector<const char*> args, Options* o, std::string* error) {
        args.insert(args.begin(), "devsim");
        bool help = false;
        return parseOptions(int(args.size()), const_cast<char**>(args.data()), o, error, &help);
    };
    Options o;
    std::string error;
    ASSERT_TRUE(parse({ "--generate", "40", "--seed", "3", "--control", "/tmp/x", "--session-port", "9100",
                          "--reboot-seconds", "2", "--inactive-percent", "0" },
        &o, &error))
        << error;
    EXPECT_EQ(o.generate.count, 40);
    EXPECT_EQ(o.generate.seed, 3u);
    EXPECT_EQ(o.sessionPort, 9100);
    // Reboot seconds are stored in milliseconds: 2 becomes 2000.
    EXPECT_EQ(o.rebootMs, 2000);
    EXPECT_EQ(o.controlPath, "/tmp/x");
    // Refused: no arguments, a count of 0 or non-numeric, a missing value, an unknown option, and
    // a port above 65535.
    for (auto bad : std::vector<std::vector<const char*>> { {}, { "--generate", "0" }, { "--generate", "x" },
             { "--generate" }, { "--frobnicate", "1" }, { "--generate", "5", "--session-port", "70000" } }) {
        Options o2;
        EXPECT_FALSE(parse(bad, &o2, &error));
        EXPECT_FALSE(error.empty());
    }
}

} // namespace
