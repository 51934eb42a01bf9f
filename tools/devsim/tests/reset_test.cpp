// Restoring a simulated device's defaults without a network: what a device
// offers, the reset record of message 521 and the web interface's Reset/Set
// read into one order, what each category resets, the factory address and
// the accounts, and the profile in the device's state.
#include "common/json.h"
#include "model/generate.h"
#include "model/state_json.h"
#include "model/store.h"
#include "row_device.h"
#include "session/param_messages.h"
#include "settings/device_reset.h"
#include "settings/web_reset.h"
#include "simulator.h"
#include "support/lab.h"
#include "vlnet.h"
#include "wire.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <set>

using namespace devsim;

namespace
{

Json::Value json(const std::string& text)
{
    Json::Value v;
    // A text that fails to parse fails the test and gives back a default value.
    EXPECT_TRUE(vljson::parse(text, v)) << text;
    return v;
}

// A reset record of VLNET_PARAM_RESET_SIZE bytes with its size in byte 0 and one flag byte each
// from offset 4; e.g. record({0, 0, 1}) sets offset 6, the network byte, and leaves the rest zero.
std::vector<std::uint8_t> record(std::initializer_list<int> flags)
{
    std::vector<std::uint8_t> r(VLNET_PARAM_RESET_SIZE, 0);
    r[0] = VLNET_PARAM_RESET_SIZE;
    int at = 4;
    for (int f : flags)
        r[std::size_t(at++)] = std::uint8_t(f);
    return r;
}

std::set<std::string> categoriesOf(const ResetOrder& o)
{
    return o.categories;
}

// Scans generated devices n = 0, 1, 2 and so on and returns the first of the kind; the tests
// rebuild the device from that number.
int firstOf(Kind kind)
{
    for (int n = 0;; ++n) {
        if (generateDevice(n, GenerateOptions {}).kind == kind)
            return n;
    }
}

} // namespace

TEST(DeviceReset, EveryDeviceHasItsOwnFactoryAddressInTheLabRange)
{
    std::set<std::string> factory;
    std::set<std::string> generated;
    // Factory addresses of 2000 devices are compared with the lab's generated addresses of the
    // same numbers.
    for (int n = 0; n < 2000; ++n) {
        factory.insert(factoryIp4(n));
        generated.insert(vltest::Lab::deviceIp4(n));
    }
    EXPECT_EQ(factory.size(), 2000u);
    for (const auto& ip : factory) {
        // No factory address equals a generated one, and all stay in 192.168.x.x outside
        // 192.168.0.x, so a reset device never lands on another device's address.
        EXPECT_EQ(generated.count(ip), 0u) << ip;
        EXPECT_EQ(ip.rfind("192.168.", 0), 0u) << ip;
        EXPECT_NE(ip.rfind("192.168.0.", 0), 0u) << ip; // the lab's own block
    }
    // n = 0 and n = 251 pin the numbering of factory addresses.
    EXPECT_EQ(factoryIp4(0), "192.168.254.1");
    EXPECT_EQ(factoryIp4(251), "192.168.253.2");

    const Device camera = generateDevice(firstOf(Kind::Ipc), GenerateOptions {});
    const Device recorder = generateDevice(firstOf(Kind::Nvr), GenerateOptions {});
    // A device offers an item when its reset profile lists the name; a camera offers storage but
    // not device, a recorder the reverse plus secondary authentication.
    auto offers = [](const Device& d, const char* item) {
        return std::find(d.reset.items.begin(), d.reset.items.end(), item) != d.reset.items.end();
    };
    EXPECT_TRUE(offers(camera, "storage"));
    EXPECT_FALSE(offers(camera, "device"));
    EXPECT_TRUE(offers(recorder, "device"));
    EXPECT_FALSE(offers(recorder, "storage"));
    EXPECT_TRUE(offers(recorder, "secondary_authentication"));
    EXPECT_EQ(camera.reset.factoryNet.ip, factoryIp4(firstOf(Kind::Ipc)));
}

TEST(DeviceReset, TheResetRecordNamesCategoriesAndANetworkMode)
{
    // Flag bytes from offset 4 in order: channel, record, network mode, alarm, device, system,
    // event, ai, pairing; the network byte gives All for 1, ExceptParams for 2 and Keep for 0, and
    // adds no category.
    struct Case {
        std::vector<std::uint8_t> bytes;
        std::set<std::string> categories;
        ResetOrder::Network network;
    } cases[] = {
        { record({ 1, 1, 1, 1, 1, 1, 1, 1, 0 }),
            { "channel", "record", "alarm", "device", "system", "event", "ai" }, ResetOrder::Network::All },
        { record({ 1, 1, 2, 1, 1, 1, 1, 1, 1 }),
            { "channel", "record", "alarm", "device", "system", "event", "ai", "pairing" },
            ResetOrder::Network::ExceptParams },
        { record({ 0, 0, 0, 0, 0, 1 }), { "system" }, ResetOrder::Network::Keep },
        { record({}), {}, ResetOrder::Network::Keep },
    };
    for (const Case& c : cases) {
        ResetOrder o;
        std::string why;
        ASSERT_TRUE(resetOrderFromRecord(c.bytes.data(), c.bytes.size(), &o, &why)) << why;
        EXPECT_EQ(categoriesOf(o), c.categories);
        EXPECT_EQ(o.network, c.network);
        EXPECT_FALSE(o.accounts); // VLNet's reset keeps the accounts
    }
    ResetOrder o;
    // A network byte of 3 is refused, and a null reason pointer is accepted.
    auto bad = record({ 0, 0, 3 });
    EXPECT_FALSE(resetOrderFromRecord(bad.data(), bad.size(), &o, nullptr));
    auto shortRecord = record({});
    // A length of 20 is too short, and a full-length record whose byte 0 claims 20 is refused as
    // well.
    EXPECT_FALSE(resetOrderFromRecord(shortRecord.data(), 20, &o, nullptr));
    auto wrongSize = record({});
    wrongSize[0] = 20;
    EXPECT_FALSE(resetOrderFromRecord(wrongSize.data(), wrongSize.size(), &o, nullptr));
}

TEST(DeviceReset, TheWebItemsAndFactoryTypes)
{
    ResetProfile camera = defaultResetProfile(Kind::Ipc, 0, Network {});
    struct Case {
        const char* data;
        std::set<std::string> categories;
        ResetOrder::Network network;
        bool accounts;
        std::vector<std::string> ignored;
    } cases[] = {
        { R"({"channel":true,"record":false,"storage":true,"device":true})", { "channel", "device" },
            ResetOrder::Network::Keep, false, { "device" } },
        { R"({"network":true,"except_network_param":false})", {}, ResetOrder::Network::All, false, {} },
        { R"({"network":true,"except_network_param":true})", {}, ResetOrder::Network::ExceptParams, false,
            {} },
        { R"({"network":false,"except_network_param":true})", {}, ResetOrder::Network::Keep, false, {} },
        { R"({"base_secondary_authentication":{}})", {}, ResetOrder::Network::Keep, false, {} },
        { R"({"factory_type":"restore_defaults"})",
            { "channel", "record", "event", "ai", "device", "system", "alarm", "pairing" },
            ResetOrder::Network::ExceptParams, false, {} },
        { R"({"factory_type":"restore_to_inactive"})",
            { "channel", "record", "event", "ai", "device", "system", "alarm", "pairing" },
            ResetOrder::Network::ExceptParams, true, {} },
        { R"({"factory_type":"factory_defaults"})",
            { "channel", "record", "event", "ai", "device", "system", "alarm", "pairing" },
            ResetOrder::Network::All, true, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data);
        ResetOrder o;
        std::vector<std::string> ignored;
        std::string why;
        ASSERT_TRUE(resetOrderFromWeb(camera, json(c.data), &o, &ignored, &why)) << why;
        EXPECT_EQ(o.categories, c.categories);
        EXPECT_EQ(o.network, c.network);
        EXPECT_EQ(o.accounts, c.accounts);
        EXPECT_EQ(ignored, c.ignored);
    }
    // A device without "except_network_param" resets its whole network.
    ResetProfile plain = camera;
    // Without the except item ExceptParams cannot be reached, so the same body resets the whole
    // network.
    plain.items.erase(std::find(plain.items.begin(), plain.items.end(), "except_network_param"));
    ResetOrder o;
    ASSERT_TRUE(resetOrderFromWeb(
        plain, json(R"({"network":true,"except_network_param":true})"), &o, nullptr, nullptr));
    EXPECT_EQ(o.network, ResetOrder::Network::All);

    // An unknown or non-string factory type, a number or a string in place of a boolean, and an
    // array or null as data are each refused with a reason.
    for (const char* refused : { R"({"factory_type":"restore_to_inactive_v2"})", R"({"factory_type":1})",
             R"({"channel":1})", R"({"network":"true"})", "[true]", "null" }) {
        std::string why;
        EXPECT_FALSE(resetOrderFromWeb(camera, json(refused), &o, nullptr, &why)) << refused;
        EXPECT_FALSE(why.empty());
    }
}

TEST(DeviceReset, AResetChangesWhatItsCategoriesHold)
{
    DeviceStore store; // no scheduler: the move and the reboot come at once
    const int n = firstOf(Kind::Nvr);
    Device d = generateDevice(n, GenerateOptions {});
    // Each seeded value lies in one category, so each step below can show which ones a reset
    // touches.
    d.channels[0].name = "Door";
    d.params[{ VLNET_PARAM_OSD, 0 }] = { 1, 2 };
    d.params[{ VLNET_PARAM_MAIN_STREAM, 1 }] = { 3 };
    d.params[{ VLNET_PARAM_TIME, 0 }] = { 4 };
    d.params[{ VLNET_PARAM_USERS, 0 }] = { 5 };
    d.params[{ VLNET_PARAM_DEVICE_INFO, 0 }] = { 6 };
    d.time.zone = 3;
    d.time.ntp = true;
    d.time.offsetMs = 5000;
    const std::string mac = d.mac;
    const std::string ip = d.net.ip;
    const int id = store.add(d);

    // Channels only: names and the channel records; nothing else moves.
    ResetOrder channels;
    channels.categories = { "channel" };
    Json::Value note;
    // Only the channel category: channel 0's name returns to CH1 and its two records are dropped,
    // while the time record, zone, address and activation stay, and one reboot is counted.
    carryOutReset(store, id, channels, 0, note);
    store.read(id, [&](const Device& r) {
        EXPECT_EQ(r.channels[0].name, "CH1");
        EXPECT_EQ(r.params.count({ VLNET_PARAM_OSD, 0 }), 0u);
        EXPECT_EQ(r.params.count({ VLNET_PARAM_MAIN_STREAM, 1 }), 0u);
        EXPECT_EQ(r.params.count({ VLNET_PARAM_TIME, 0 }), 1u);
        EXPECT_EQ(r.time.zone, 3);
        EXPECT_EQ(r.net.ip, ip);
        EXPECT_TRUE(r.activated);
        EXPECT_EQ(r.boots, 1); // rebooted
    });
    // The note lists the message numbers of the two channel records that were dropped.
    EXPECT_EQ(note["reset"]["cleared"], json("[570, 573]"));

    // The whole factory state: the factory address, not activated, the
    // factory's admin only; the product's own records stay.
    ResetOrder factory;
    // The order is read from the local copy's profile, which is the same profile the stored device
    // has.
    ASSERT_TRUE(resetOrderFromWeb(
        d.reset, json(R"({"factory_type":"factory_defaults"})"), &factory, nullptr, nullptr));
    note = Json::Value();
    carryOutReset(store, id, factory, 0, note);
    store.read(id, [&](const Device& r) {
        // Factory address with the fixed gateway, MAC kept, not activated, one admin with an empty
        // password; the time and users records go, the device-information record stays, zone 14,
        // NTP off, clock offset kept, second reboot.
        EXPECT_EQ(r.net.ip, factoryIp4(n));
        EXPECT_EQ(r.net.gateway, "192.168.0.1");
        EXPECT_EQ(r.mac, mac);
        EXPECT_FALSE(r.activated);
        ASSERT_EQ(r.users.size(), 1u);
        EXPECT_EQ(r.users[0].name, "admin");
        EXPECT_TRUE(r.users[0].password.empty());
        EXPECT_EQ(r.params.count({ VLNET_PARAM_TIME, 0 }), 0u);
        EXPECT_EQ(r.params.count({ VLNET_PARAM_USERS, 0 }), 0u);
        EXPECT_EQ(r.params.count({ VLNET_PARAM_DEVICE_INFO, 0 }), 1u);
        EXPECT_EQ(r.time.zone, 14);
        EXPECT_FALSE(r.time.ntp);
        EXPECT_EQ(r.time.offsetMs, 5000); // the clock runs on
        EXPECT_EQ(r.boots, 2);
    });
    EXPECT_EQ(note["reset"]["factory_ip"].asString(), factoryIp4(n));
    // findByIp finds the device at its new address, so the store's address lookup follows the
    // move.
    EXPECT_EQ(store.findByIp(factoryIp4(n)), std::optional<int>(id));

    // Nothing asked: nothing reset, no reboot.
    carryOutReset(store, id, ResetOrder {}, 0, note);
    store.read(id, [&](const Device& r) { EXPECT_EQ(r.boots, 2); });
}

TEST(DeviceReset, RangeAndSetOfTheWebInterface)
{
    DeviceStore store;
    EventLog log;
    WebReset web(store, log, 0);
    const int n = firstOf(Kind::Ipc);
    Device d = generateDevice(n, GenerateOptions {});
    const int id = store.add(d);

    // The camera's range lists "device" with a null value since its profile lacks that item; an
    // unknown id such as 99 gives a null range.
    const Json::Value range = web.range(id);
    EXPECT_TRUE(range["device"].isNull());
    EXPECT_TRUE(range.isMember("device"));
    EXPECT_EQ(range["storage"]["type"].asString(), "boolean");
    EXPECT_TRUE(range["secondary_authentication"].asBool());
    EXPECT_EQ(range["factory_type"]["items"],
        json(R"(["restore_defaults","restore_to_inactive","factory_defaults"])"));
    EXPECT_TRUE(web.range(99).isNull());

    httplib::Request request;
    HeaderList headers;
    // Each call wraps the data in a version 1.0 body on a fresh WebCall with the given
    // second-authentication text; the request and headers are shared.
    auto call = [&](const char* data, const char* auth) {
        WebCall c(store, id, d.net.ip, false, 80, request, headers);
        c.json = json(std::string(R"({"version":"1.0","data":)") + data + "}");
        c.secrets.secondaryAuth = auth;
        return web.set(c);
    };
    // Without a good second authentication nothing happens.
    EXPECT_EQ(call(R"({"factory_type":"restore_to_inactive"})", "wrong").status, 403);
    EXPECT_EQ(call(R"({"factory_type":"restore_to_inactive"})", "").status, 403);
    EXPECT_EQ(call(R"({"factory_type":"other"})", "ok").status, 400);
    store.read(id, [&](const Device& r) { EXPECT_TRUE(r.activated); });
    // Back to inactive: at its address still.
    EXPECT_EQ(call(R"({"factory_type":"restore_to_inactive"})", "ok").status, 200);
    store.read(id, [&](const Device& r) {
        EXPECT_FALSE(r.activated);
        EXPECT_EQ(r.net.ip, d.net.ip);
    });

    // A device that asks for no second authentication takes the reset
    // without one.
    store.modify(id, [](Device& r) {
        r.reset.items = { "network", "channel" };
        r.reset.factoryTypes.clear();
    });
    EXPECT_EQ(call(R"({"network":true})", "").status, 200);
    store.read(id, [&](const Device& r) { EXPECT_EQ(r.net.ip, factoryIp4(n)); });
    EXPECT_FALSE(web.range(id).isMember("factory_type"));
}

TEST(DeviceReset, TheProgramsFactoryResetWithoutVersionEndsNotActivatedAtTheFactoryAddress)
{
    // The video-format page's bodies: the nine items ("vc" software) or a
    // factory type ("VC"), each without "version"; with "version" the same
    // items keep the accounts.
    struct Case {
        // A body without "version" is read as the program's factory reset even when it names one
        // item, while a body with "version" is an ordinary reset and keeps the accounts.
        const char* body;
        bool factory;
    } cases[] = {
        { R"({"data":{"channel":true,"record":true,"event":true,"ai":true,"network":true,"device":true,)"
          R"("storage":true,"system":true,"alarm":true}})",
            true },
        { R"({"data":{"factory_type":"factory_defaults"}})", true }, { R"({"data":{"channel":true}})", true },
        { R"({"version":"1.0","data":{"channel":true,"network":true}})", false },
        { R"({"data":{}})", false }, // nothing named: nothing reset
    };
    // A fresh store per case, so each starts activated at its generated address and its reboot
    // count is compared with d.boots.
    for (const Kind kind : { Kind::Ipc, Kind::Nvr }) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.body);
            DeviceStore store;
            EventLog log;
            WebReset web(store, log, 0);
            const int n = firstOf(kind);
            const Device d = generateDevice(n, GenerateOptions {});
            const int id = store.add(d);
            httplib::Request request;
            HeaderList headers;
            WebCall call(store, id, d.net.ip, false, 80, request, headers);
            call.json = json(c.body);
            call.secrets.secondaryAuth = "ok";
            ASSERT_EQ(web.set(call).status, 200);
            EXPECT_EQ(call.note.isMember("factory_reset"), c.factory);
            store.read(id, [&](const Device& r) {
                EXPECT_EQ(r.activated, !c.factory);
                if (c.factory) {
                    ASSERT_EQ(r.users.size(), 1u);
                    EXPECT_EQ(r.users[0].name, "admin");
                    EXPECT_TRUE(r.users[0].password.empty());
                    EXPECT_EQ(r.net.ip, factoryIp4(n));
                    EXPECT_EQ(r.boots, d.boots + 1);
                }
            });
        }
    }
}

TEST(DeviceReset, TheProfileIsPartOfTheState)
{
    Device d = generateDevice(3, GenerateOptions {});
    // Device 3's state applied to device 5 carries the reset profile, factory address included.
    const Json::Value saved = deviceToJson(d, false);
    EXPECT_EQ(saved["reset"]["factory_network"]["ip"].asString(), factoryIp4(3));
    Device back = generateDevice(5, GenerateOptions {});
    std::string error;
    ASSERT_TRUE(applyDeviceJson(back, saved, &error)) << error;
    EXPECT_EQ(back.reset.items, d.reset.items);
    EXPECT_EQ(back.reset.factoryNet.ip, factoryIp4(3));

    // A partial reset object replaces the items, factory types and factory address, and keeps the
    // fields it does not name, such as the gateway.
    ASSERT_TRUE(applyDeviceJson(back,
        json(R"({"reset":{"items":["record"],"factory_types":[],"factory_network":{"ip":"192.168.77.7"}}})"),
        &error))
        << error;
    EXPECT_EQ(back.reset.items, std::vector<std::string> { "record" });
    EXPECT_TRUE(back.reset.factoryTypes.empty());
    EXPECT_EQ(back.reset.factoryNet.ip, "192.168.77.7");
    EXPECT_EQ(back.reset.factoryNet.gateway, "192.168.0.1"); // kept

    // An unknown item, a string for the list, an empty type name, a number for dhcp and an array
    // for the profile are each refused on a copy, whose items stay as they were.
    for (const char* bad : { R"({"reset":{"items":["nothing"]}})", R"({"reset":{"items":"record"}})",
             R"({"reset":{"factory_types":[""]}})", R"({"reset":{"factory_network":{"dhcp":1}}})",
             R"({"reset":[]})" }) {
        Device copy = back;
        EXPECT_FALSE(applyDeviceJson(copy, json(bad), &error)) << bad;
        EXPECT_EQ(copy.reset.items, back.reset.items) << bad;
    }
}

TEST(DeviceReset, TheResetRecordThroughTheRegistryOfParameterMessages)
{
    // A zero reboot delay makes each reboot count at once; the delay is set back to 30000 at the
    // end for the tests that follow.
    setResetRebootMs(0);
    DeviceStore store;
    const int n = firstOf(Kind::Nvr);
    Device d = generateDevice(n, GenerateOptions {});
    d.params[{ VLNET_PARAM_OSD, 2 }] = { 1 };
    const std::string ip = d.net.ip;
    const int id = store.add(d);
    // The set-parameter head of kSetParamHeadSize bytes carries six words copied in host order,
    // the reset message first and its record size third, and the reset record follows it.
    auto payload = [](const std::vector<std::uint8_t>& rec) {
        std::vector<std::uint8_t> p(vlwire::kSetParamHeadSize, 0);
        const std::uint32_t words[] = { VLNET_PARAM_RESET, 0, VLNET_PARAM_RESET_SIZE, 1, 0, 0 };
        std::memcpy(p.data(), words, sizeof words);
        p.insert(p.end(), rec.begin(), rec.end());
        return p;
    };
    ASSERT_NE(findParamMessage(VLNET_PARAM_RESET), nullptr);
    // The reset row has no read handler: it can only be written.
    EXPECT_EQ(findParamMessage(VLNET_PARAM_RESET)->read, nullptr); // write only

    Json::Value note;
    // A network byte of 7 makes writeParam answer −2 with an error in the note and no reboot.
    EXPECT_EQ(writeParam(store, id, "admin", payload(record({ 0, 0, 7 })), note), -2);
    EXPECT_FALSE(note["error"].asString().empty());
    store.read(id, [&](const Device& r) { EXPECT_EQ(r.boots, 0); });

    // Display and the network without its settings: the address stays.
    note = Json::Value();
    // Display plus network mode 2: channel 2's OSD record is dropped, while the address and
    // activation stay.
    EXPECT_EQ(writeParam(store, id, "admin", payload(record({ 1, 0, 2 })), note), 0);
    EXPECT_EQ(note["reset"]["network"].asString(), "except_params");
    store.read(id, [&](const Device& r) {
        EXPECT_EQ(r.params.count({ VLNET_PARAM_OSD, 2 }), 0u);
        EXPECT_EQ(r.net.ip, ip);
        EXPECT_TRUE(r.activated);
        EXPECT_EQ(r.boots, 1);
    });
    // The whole network: the factory address; the accounts stay.
    EXPECT_EQ(writeParam(store, id, "admin", payload(record({ 0, 0, 1 })), note), 0);
    store.read(id, [&](const Device& r) {
        EXPECT_EQ(r.net.ip, factoryIp4(n));
        EXPECT_TRUE(r.activated);
        EXPECT_GT(r.users.size(), 1u);
    });
    setResetRebootMs(30000);
}

// ---- Every parameter row against every byte of the reset record ----

namespace
{

using Bytes = RowDevice::Bytes;

// A generated recorder on an NTSC clock (so that the factory copy of its
// streams offers 30 frames a second) whose every row that a restore names
// holds something other than its factory copy: each record read and
// written back with its last byte changed (a byte every such row keeps as
// written), and the channel and time settings the rows read from the
// device's own state changed.
struct Seeded : RowDevice {
    // The recorder's number, used to compute the factory address that network mode 1 must move it
    // to.
    int n = firstOf(Kind::Nvr);
    // With check true each seeded row is read against its factory copy, which doubles the reads,
    // so the test does it only once.
    explicit Seeded(bool check = false)
    {
        Device d = generateDevice(n, GenerateOptions {});
        d.videoFormat = 1;
        d.channels[0].name = "Door";
        d.channels[1].streams[0].fps = 12;
        d.channels[1].osd.nameX = 77;
        d.time.zone = 3;
        d.time.ntp = true;
        add(d);
        // Only rows that belong to a restore category and can be written are seeded; the others
        // keep their generated state.
        for (const ParamMessage& row : paramRows())
            if (row.restore != RestoreCategory::None && row.write)
                seed(row, check);
    }

    // The answer of the row as a client reads it (a channel's structure one
    // channel after another; the clock of 524 left out, as it runs on);
    // nullopt when the device does not answer the row.
    std::optional<Bytes> read(const ParamMessage& row, bool defaults = false)
    {
        // −1 stands for one query with every mask bit set; a selected structure is queried one
        // channel at a time, channel c in mask word c / 32 at bit c % 32, e.g. channel 33 is word
        // 1, bit value 2.
        std::vector<int> selectors { -1 };
        if (row.shape == ParamShape::SelectedStructure) {
            selectors.clear();
            for (int c = 0; c < paramCountOf(device(), row.count); ++c)
                selectors.push_back(c);
        }
        Bytes all;
        for (int c : selectors) {
            vlwire::QueryParam q;
            q.message = row.message;
            for (std::size_t w = 0; w < 8; ++w)
                q.mask[w] = c < 0 ? 0xFFFFFFFFu : (std::size_t(c / 32) == w ? 1u << (c % 32) : 0u);
            q.recordSize = row.recordSize;
            q.headerSize = row.headerSize;
            Json::Value queried;
            Bytes data;
            // If any channel's query fails the whole row reads as nullopt; defaults asks for the
            // factory copy instead of the stored one.
            if (queryParam(store, id, "admin", vlwire::encodeQueryParam(q), queried, data, defaults)
                != vlwire::kOk)
                return std::nullopt;
            all.insert(all.end(), data.begin(), data.end());
        }
        // When the answer is exactly one time structure, the fields from year up to time_mode are
        // zeroed so the running clock cannot make two reads differ.
        if (row.message == VLNET_PARAM_TIME && all.size() == sizeof(VLNET_TIME_PARAM))
            std::fill(all.begin() + offsetof(VLNET_TIME_PARAM, year),
                all.begin() + offsetof(VLNET_TIME_PARAM, time_mode), 0);
        return all;
    }

    void seed(const ParamMessage& row, bool check)
    {
        const std::uint32_t size = vlwire::writeRecordSize(*vlwire::paramSizes(row.message));
        // A write-only row cannot be read back, so it is seeded with a record of 0x11 bytes
        // carrying its size in the first word.
        if (!row.read) {
            Bytes rec(size, 0x11);
            vlwire::putU32(rec.data(), size);
            ASSERT_EQ(writeRaw(row.message, {}, rec), vlwire::kOk) << row.message << note.toStyledString();
            return;
        }
        const std::optional<Bytes> now = read(row);
        if (!now)
            return; // not this device's (531 on a recorder)
        Bytes header(now->begin(), now->begin() + row.headerSize);
        Bytes records(now->begin() + row.headerSize, now->end());
        // XOR with 0x5A always changes the byte; it flips the header's last byte and the last byte
        // of each whole record, and leaves a shorter tail untouched.
        if (!header.empty())
            header.back() ^= 0x5A;
        for (std::size_t at = size; at <= records.size(); at += size)
            records[at - 1] ^= 0x5A;
        // The row is written back in the form it accepts: header alone, one record per channel, or
        // header and records together.
        if (row.headerAlone) {
            ASSERT_EQ(writeRaw(row.message, header, {}), vlwire::kOk) << row.message << note.toStyledString();
        } else if (row.shape == ParamShape::SelectedStructure) {
            for (std::size_t at = 0; at < records.size(); at += size)
                ASSERT_EQ(writeRaw(row.message, {},
                              Bytes(records.begin() + long(at), records.begin() + long(at + size))),
                    vlwire::kOk)
                    << row.message << note.toStyledString();
        } else {
            ASSERT_EQ(writeRaw(row.message, header, records), vlwire::kOk)
                << row.message << note.toStyledString();
        }
        if (check) {
            EXPECT_NE(read(row), read(row, true)) << row.message << " still reads as its factory copy";
        }
    }
};

} // namespace

// Each byte of the reset record restores the rows of its category, exactly
// those, to the factory copy; the network byte restores the network rows
// whether it moves the device (1) or keeps its address and ports (2).
TEST(DeviceReset, EachByteRestoresExactlyTheRowsOfItsCategory)
{
    // The rows each category is expected to restore, by message.
    const std::set<int> channel = { VLNET_PARAM_MAIN_STREAM, VLNET_PARAM_SUB_STREAM,
        VLNET_PARAM_MOBILE_STREAM, VLNET_PARAM_OSD, VLNET_PARAM_ALARM_STREAM, VLNET_PARAM_AREA_ENCODE,
        VLNET_PARAM_IMAGE, VLNET_PARAM_LIVE, VLNET_PARAM_LIVE_CHANNEL };
    const std::set<int> network = { VLNET_PARAM_NETWORK, VLNET_PARAM_IPV6, VLNET_PARAM_RTSP,
        VLNET_PARAM_EMAIL, VLNET_PARAM_EMAIL2, VLNET_PARAM_PUSH, VLNET_PARAM_PUSH_SUBSCRIPTION,
        VLNET_PARAM_CLOUD_STORAGE, VLNET_PARAM_DROPBOX };
    const struct {
        const char* what;
        Bytes record;
        std::set<int> restored;
    } cases[] = {
        { "display", record({ 1 }), channel },
        { "record", record({ 0, 1 }), { VLNET_PARAM_RECORD_CONFIG, VLNET_PARAM_RECORD_PLAN } },
        { "network 1", record({ 0, 0, 1 }), network },
        { "network 2", record({ 0, 0, 2 }), network },
        { "alarm", record({ 0, 0, 0, 1 }),
            { VLNET_PARAM_MOTION, VLNET_PARAM_ALARM_IN, VLNET_PARAM_ALARM_IN_GROUPS, VLNET_PARAM_PIR,
                VLNET_PARAM_FLOOD_LIGHT } },
        { "device", record({ 0, 0, 0, 0, 1 }), { VLNET_PARAM_STORAGE } },
        { "system", record({ 0, 0, 0, 0, 0, 1 }), { VLNET_PARAM_TIME, VLNET_PARAM_WIZARD } },
        { "advanced", record({ 0, 0, 0, 0, 0, 0, 1 }), {} },
        { "intelligent", record({ 0, 0, 0, 0, 0, 0, 0, 1 }), {} },
        { "pairing", record({ 0, 0, 0, 0, 0, 0, 0, 0, 1 }), {} },
        { "nothing", record({}), {} },
        { "any flag value", record({ 0, 7, 0, 0, 0, 0, 200 }),
            { VLNET_PARAM_RECORD_CONFIG, VLNET_PARAM_RECORD_PLAN } },
    };
    {
        const Seeded checked(true); // every seeded row reads other than its factory copy
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh seeded device for each case, so one reset cannot leave traces in the next.
        Seeded s;
        const Device was = s.device();
        std::map<int, Bytes> before;
        std::map<int, Bytes> factory;
        // The current and factory copies are taken only for the rows the device answers.
        for (const ParamMessage& row : paramRows()) {
            if (const auto bytes = s.read(row)) {
                before[row.message] = *bytes;
                factory[row.message] = *s.read(row, true);
            }
        }
        ASSERT_EQ(s.writeRaw(VLNET_PARAM_RESET, {}, c.record), vlwire::kOk) << s.note.toStyledString();
        const Device now = s.device();

        std::set<int> cleared;
        for (const auto& m : s.note["reset"]["cleared"])
            cleared.insert(m.asInt());
        // The note's cleared list must name exactly the expected rows, since every row of the
        // category was seeded.
        EXPECT_EQ(cleared, c.restored) << "every row of the category held records";
        for (const ParamMessage& row : paramRows()) {
            const bool restored = c.restored.count(row.message) != 0;
            // Write-only rows are judged by whether the stored record at selector 0 is still
            // present.
            if (!row.read) {
                EXPECT_EQ(now.params.count({ row.message, 0 }),
                    restored ? 0u : was.params.count({ row.message, 0 }))
                    << row.message;
                continue;
            }
            const auto after = s.read(row);
            // A row the device did not answer before the reset must still go unanswered.
            if (!before.count(row.message)) {
                EXPECT_FALSE(after) << row.message;
                continue;
            }
            ASSERT_TRUE(after) << row.message;
            // In mode 2 the network record's bytes 4 to 36, the address and ports, are as before,
            // while its last byte returns to the factory copy.
            if (row.message == VLNET_PARAM_NETWORK && std::string(c.what) == "network 2") {
                // The kept bytes go back; the address and ports stay.
                EXPECT_EQ(after->back(), factory[row.message].back());
                EXPECT_EQ(Bytes(after->begin() + 4, after->begin() + 36),
                    Bytes(before[row.message].begin() + 4, before[row.message].begin() + 36));
            } else if (restored) {
                EXPECT_EQ(*after, factory[row.message]) << row.message << " is not its factory copy";
            } else if (row.write
                && !(row.message == VLNET_PARAM_VERSION && std::string(c.what) == "network 1")) {
                // Settings only: a status (702) reports the streams as they
                // are, and 502 the address the device moved to.
                EXPECT_EQ(*after, before[row.message]) << row.message << " changed";
            }
        }
        // Categories with no rows here still count as a reset and reboot; only an empty record
        // reboots nothing.
        const bool anything = !c.restored.empty() || std::string(c.what) == "advanced"
            || std::string(c.what) == "intelligent" || std::string(c.what) == "pairing";
        EXPECT_EQ(now.boots, was.boots + (anything ? 1 : 0));
        // The address changes only in mode 1, and the media port never changes in any case.
        EXPECT_EQ(now.net.ip, std::string(c.what) == "network 1" ? factoryIp4(s.n) : was.net.ip);
        EXPECT_EQ(now.net.mediaPort, was.net.mediaPort);
    }

    // A network byte other than 0, 1 and 2 refuses the record: nothing
    // restored, no reboot.
    Seeded s;
    const Device was = s.device();
    // A network byte of 3 refuses the whole record, so even the valid flags beside it restore
    // nothing.
    EXPECT_EQ(s.writeRaw(VLNET_PARAM_RESET, {}, record({ 1, 1, 3, 1, 1, 1 })), vlwire::kBadRequest);
    EXPECT_EQ(s.device().params, was.params);
    EXPECT_EQ(s.device().boots, was.boots);
}
