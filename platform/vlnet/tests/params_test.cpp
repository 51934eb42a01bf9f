// The stand-in's parameter calls against simulated devices in the lab:
// queries by message with their callbacks, writes of a structure or a list,
// the device's answers for rights and refusals, and the remote reboot.
#include "events.h"
#include "support/devsim.h"
#include "support/vlnet_lab.h"
#include "wire.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace params_test
{

using vltest::Events;
using vltest::startV1;

namespace
{

// Password used by login() for admin unless a test passes another user.
const char* kPassword = "Admin_123";

class Params : public vltest::VlnetLabSuite
{
protected:
    static void SetUpTestSuite()
    {
        // Nine generated devices from a fixed seed, none inactive, with a one-second reboot, so
        // the reboot and reset tests see the device back within their waits.
        startLab(vltest::kPatientTimes,
            { "--generate", "9", "--seed", "5", "--inactive-percent", "0", "--reboot-seconds", "1" });
    }

    // Device n's address as the simulator's state reports it.
    static std::string ip(int n) { return state(n)["network"]["ip"].asString(); }

    // A logged-in media session to device n.
    static int login(Events& ev, int n, const char* user = "admin", const char* password = kPassword)
    {
        // Failures are EXPECTs, so a failed login still returns its handle, possibly 0, and the
        // test goes on.
        const int h = startV1(ev, ip(n), user, password);
        EXPECT_NE(h, 0);
        EXPECT_TRUE(ev.waitStatus(101));
        return h;
    }
};

// What the query callbacks got, and on which thread.
struct Collected {
    // Each entry is a copy of exactly headerSize or recordSize bytes; both sizes must be set
    // before a query, because the callbacks copy that many bytes from the library's pointer.
    std::vector<std::vector<std::uint8_t>> headers;
    std::vector<std::vector<std::uint8_t>> records;
    std::vector<std::thread::id> threads;
    int headerSize = 0;
    int recordSize = 0;

    // Stores a copy of the header and the calling thread.
    static void VLNET_CALL onHeader(const void* header, void* user)
    {
        auto* c = static_cast<Collected*>(user);
        const auto* p = static_cast<const std::uint8_t*>(header);
        c->headers.emplace_back(p, p + c->headerSize);
        c->threads.push_back(std::this_thread::get_id());
    }
    // Stores a copy of the record and the calling thread; it returns 1 after every record.
    static int VLNET_CALL onRecord(const void* record, void* user)
    {
        auto* c = static_cast<Collected*>(user);
        const auto* p = static_cast<const std::uint8_t*>(record);
        c->records.emplace_back(p, p + c->recordSize);
        c->threads.push_back(std::this_thread::get_id());
        return 1;
    }
};

// Always sets both callbacks and sets c's sizes to match the request, so each copy covers one
// record exactly; a headerSize of 0 asks for no header. Returns the library's result unchanged: 1,
// 2 or 0 in these tests.
int query(int h, int message, int recordSize, Collected& c, int headerSize = 0)
{
    VLNET_QUERY_PARAM q;
    std::memset(&q, 0, sizeof q);
    q.command = message;
    q.header_size = headerSize;
    q.header_callback = &Collected::onHeader;
    q.record_size = recordSize;
    q.record_callback = &Collected::onRecord;
    q.user = &c;
    c.headerSize = headerSize;
    c.recordSize = recordSize;
    return VLNetQueryParam(h, &q);
}

// Expects exactly one time record and copies it; with any other count it returns the zeroed
// structure, so later checks fail visibly.
VLNET_TIME_PARAM readTime(int h)
{
    Collected c;
    EXPECT_EQ(query(h, VLNET_PARAM_TIME, sizeof(VLNET_TIME_PARAM), c), 1);
    VLNET_TIME_PARAM t;
    std::memset(&t, 0, sizeof t);
    EXPECT_EQ(c.records.size(), 1u);
    if (c.records.size() == 1)
        std::memcpy(&t, c.records[0].data(), sizeof t);
    return t;
}

// The single-structure form of a set: record points to t, and records stays null.
int writeTime(int h, const VLNET_TIME_PARAM& t)
{
    VLNET_SET_PARAM s;
    std::memset(&s, 0, sizeof s);
    s.command = VLNET_PARAM_TIME;
    s.record = &t;
    return VLNetSetParam(h, &s);
}

TEST_F(Params, TimeReadThenWrittenReadsBackWithTheClockRunningOn)
{
    Events ev;
    int h = login(ev, 1);
    Collected c;
    ASSERT_EQ(query(h, VLNET_PARAM_TIME, sizeof(VLNET_TIME_PARAM), c), 1);
    ASSERT_EQ(c.records.size(), 1u);
    // Asked with a header size of 0, so no header callback came at all.
    EXPECT_TRUE(c.headers.empty()) << "the time has no header";
    for (auto id : c.threads)
        EXPECT_EQ(id, std::this_thread::get_id()) << "query callbacks run on the calling thread";
    VLNET_TIME_PARAM t;
    std::memcpy(&t, c.records[0].data(), sizeof t);
    // Values as the simulated device first holds them; the year field only has to be at least 26,
    // since the clock runs.
    EXPECT_EQ(t.size, 292);
    EXPECT_EQ(t.time_zone, 14);
    EXPECT_EQ(t.use_ntp, 0);
    EXPECT_EQ(t.date_mode, 1);
    EXPECT_GE(t.year, 26);

    // Zone +4:30, NTP on, and the clock set to a leap day.
    t.use_ntp = 1;
    t.time_zone = 20;
    t.ie_change_time = 1;
    // The year is stored as an offset from 2000: 2032 - 2000 gives 32, which the read-back must
    // show.
    t.year = 2032 - 2000;
    t.month = 2;
    t.day = 29;
    t.hour = 23;
    t.minute = 59;
    t.second = 50;
    ASSERT_EQ(writeTime(h, t), 1);
    // The device's state shows the new zone and NTP setting as soon as the write returns 1.
    const Json::Value time = state(1)["time"];
    EXPECT_EQ(time["zone"].asInt(), 20);
    EXPECT_TRUE(time["ntp"].asBool());

    const VLNET_TIME_PARAM back = readTime(h);
    EXPECT_EQ(back.time_zone, 20);
    EXPECT_EQ(back.use_ntp, 1);
    EXPECT_EQ(back.year, 32);
    EXPECT_EQ(back.month, 2);
    EXPECT_EQ(back.day, 29);
    EXPECT_EQ(back.hour, 23);
    EXPECT_EQ(back.minute, 59);
    // Set to 23:59:50, the read may come up to 8 seconds later and still be before midnight, so
    // the date stays 29 February.
    EXPECT_GE(back.second, 50);
    EXPECT_LE(back.second, 58) << "the set time runs on from where it was set";

    // The structure form of the Ex call reads the same record.
    VLNET_TIME_PARAM ex;
    std::memset(&ex, 0, sizeof ex);
    ex.size = sizeof ex;
    // The Ex form fills the caller's structure directly; its size word is set to sizeof ex first.
    VLNET_QUERY_PARAM_EX qx { VLNET_PARAM_TIME, 0, &ex, sizeof ex, { 0, 0, 0, 0 } };
    ASSERT_EQ(VLNetQueryParamEx(h, &qx), 1);
    EXPECT_EQ(ex.time_zone, 20);
    EXPECT_EQ(ex.day, 29);

    // Without ie_change_time the clock stays; a zone or date out of range
    // is refused and changes nothing.
    VLNET_TIME_PARAM zoneOnly = back;
    zoneOnly.ie_change_time = 0;
    // The year 5 is ignored because ie_change_time is 0; only the zone and NTP setting are
    // written.
    zoneOnly.year = 5;
    zoneOnly.time_zone = 14;
    zoneOnly.use_ntp = 0;
    ASSERT_EQ(writeTime(h, zoneOnly), 1);
    const VLNET_TIME_PARAM utc = readTime(h);
    EXPECT_EQ(utc.time_zone, 14);
    EXPECT_EQ(utc.use_ntp, 0);
    EXPECT_EQ(utc.year, 32) << "only the zone changed: the clock shows 19:29 of the same day";
    // The clock keeps running in the same instant: 23:59 at zone 20 minus 4:30 gives 19:29 at zone
    // 14.
    EXPECT_EQ(utc.hour, 19);

    struct Bad {
        const char* what;
        int zone, month, day, hour;
    };
    // Each case changes a single field from a valid base (1 March, hour 0), so the refusal comes
    // from that field alone: a zone of 34, day 30 of month 2, month 13 or hour 24.
    for (const Bad& bad : { Bad { "zone 34", 34, 3, 1, 0 }, Bad { "30 February", 14, 2, 30, 0 },
             Bad { "month 13", 14, 13, 1, 0 }, Bad { "hour 24", 14, 3, 1, 24 } }) {
        VLNET_TIME_PARAM w = back;
        w.ie_change_time = 1;
        w.time_zone = std::uint8_t(bad.zone);
        w.month = std::uint8_t(bad.month);
        w.day = std::uint8_t(bad.day);
        w.hour = std::uint8_t(bad.hour);
        EXPECT_EQ(writeTime(h, w), 0) << bad.what;
    }
    // The zone is still 14 after all four writes, so none of the refused writes was applied, even
    // in part.
    EXPECT_EQ(state(1)["time"]["zone"].asInt(), 14);
    VLNetConnectionStop(&h);
}

TEST_F(Params, VersionStructureCarriesTheFirmwareText)
{
    Events ev;
    int h = login(ev, 2);
    // Filled with 0x55 so bytes the device wrote can be told from the caller's; the first four
    // bytes carry the structure size.
    std::vector<char> buffer(VLNET_PARAM_VERSION_SIZE, '\x55');
    const std::int32_t size = VLNET_PARAM_VERSION_SIZE;
    std::memcpy(buffer.data(), &size, 4);
    VLNET_QUERY_PARAM_EX q { VLNET_PARAM_VERSION, 0, buffer.data(), VLNET_PARAM_VERSION_SIZE,
        { 0, 0, 0, 0 } };
    ASSERT_EQ(VLNetQueryParamEx(h, &q), 1);
    const std::string firmware = state(2)["firmware"].asString();
    ASSERT_FALSE(firmware.empty());
    // The firmware text starts at VLNET_PARAM_VERSION_TEXT and ends at a zero byte.
    EXPECT_EQ(std::string(buffer.data() + VLNET_PARAM_VERSION_TEXT), firmware);
    EXPECT_EQ(buffer[605], 0) << "the rest of the structure is the device's, not the caller's bytes";

    // The structure goes back whole; the device takes its name and number
    // from it and nothing else.
    VLNET_SET_PARAM s;
    std::memset(&s, 0, sizeof s);
    s.command = VLNET_PARAM_VERSION;
    s.record = buffer.data();
    // The text is changed before the set, but the device's firmware stays the same, so the text is
    // not taken from the structure.
    buffer[VLNET_PARAM_VERSION_TEXT] = 'X';
    EXPECT_EQ(VLNetSetParam(h, &s), 1);
    EXPECT_EQ(state(2)["firmware"].asString(), firmware);
    VLNetConnectionStop(&h);
}

TEST_F(Params, RefusedRequestsAnswerZeroWithoutCallbacks)
{
    Events ev;
    int h = login(ev, 3);
    // Takes whatever device 3 has logged so far, so the check at the end counts only the calls in
    // this test.
    takeReceived(3, "");
    Collected c;
    // All three are refused before sending, and no callback runs.
    EXPECT_EQ(query(h, VLNET_PARAM_TIME, 200, c), 0) << "a size that is not the message's";
    EXPECT_EQ(query(h, VLNET_PARAM_TIME, sizeof(VLNET_TIME_PARAM), c, 48), 0) << "a header it has not";
    EXPECT_EQ(query(h, 9999, 16, c), 0) << "a message the device does not know";
    EXPECT_TRUE(c.records.empty());
    EXPECT_TRUE(c.headers.empty());
    // The right message and size but no record callback: refused, because nothing would receive
    // the records.
    VLNET_QUERY_PARAM noCallback;
    std::memset(&noCallback, 0, sizeof noCallback);
    noCallback.command = VLNET_PARAM_TIME;
    noCallback.record_size = sizeof(VLNET_TIME_PARAM);
    EXPECT_EQ(VLNetQueryParam(h, &noCallback), 0);
    EXPECT_EQ(VLNetQueryParam(h, nullptr), 0);
    // A handle that no login returned is refused.
    EXPECT_EQ(query(12345, VLNET_PARAM_TIME, sizeof(VLNET_TIME_PARAM), c), 0) << "no such handle";

    // A buffer of another size is left as it was.
    std::vector<std::uint8_t> small(100, 0xAB);
    // An Ex buffer of 100 bytes, which is not the time structure's size, is refused and left
    // unchanged.
    VLNET_QUERY_PARAM_EX qx { VLNET_PARAM_TIME, 0, small.data(), 100, { 0, 0, 0, 0 } };
    EXPECT_EQ(VLNetQueryParamEx(h, &qx), 0);
    EXPECT_EQ(small, std::vector<std::uint8_t>(100, 0xAB));

    // A list of a message whose record size the stand-in does not know, and
    // a request with both forms or neither, never leave.
    std::vector<std::uint8_t> records(64);
    VLNET_SET_PARAM s;
    std::memset(&s, 0, sizeof s);
    // Four sets follow: a list for an unknown message, both forms at once, neither form, and a
    // list of 0 records; each returns 0 and none reaches the device.
    s.command = 9999;
    s.records = records.data();
    s.record_count = 4;
    EXPECT_EQ(VLNetSetParam(h, &s), 0);
    s.command = VLNET_PARAM_TIME;
    s.record = records.data();
    EXPECT_EQ(VLNetSetParam(h, &s), 0);
    s.record = nullptr;
    s.records = nullptr;
    EXPECT_EQ(VLNetSetParam(h, &s), 0);
    s.records = records.data();
    s.record_count = 0;
    EXPECT_EQ(VLNetSetParam(h, &s), 0);
    EXPECT_TRUE(takeReceived(3, "SET_PARAM").empty());
    VLNetConnectionStop(&h);
}

TEST_F(Params, UserWithoutTheSettingsRightGetsTwo)
{
    // Adds to device 4 a user whose rights exclude settings, to show that the device answers with
    // a refusal.
    sim->must(R"({"cmd":"set","device":4,"state":{"users":[{"name":"viewer","password":"View_1234",)"
              R"("rights":{"settings":false}}]}})");
    Events ev;
    int h = login(ev, 4, "viewer", "View_1234");
    VLNET_TIME_PARAM t = readTime(h); // reading needs only the login
    EXPECT_EQ(t.size, 292);
    t.time_zone = 3;
    // The device refuses the write: the call returns 2 and the zone stays 14, and the device logs
    // -6 for the time message.
    EXPECT_EQ(writeTime(h, t), 2);
    EXPECT_EQ(state(4)["time"]["zone"].asInt(), 14);
    const auto got = takeReceived(4, "SET_PARAM");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0]["result"].asInt(), -6);
    EXPECT_EQ(got[0]["msg"].asInt(), VLNET_PARAM_TIME);
    VLNetConnectionStop(&h);
}

// Counts the remote-test replies; atomic because the callback may run on another thread.
struct TestCalls {
    std::atomic<int> calls { 0 };

    static void VLNET_CALL onReply(std::uint16_t, const char*, std::int32_t, void* user)
    {
        ++static_cast<TestCalls*>(user)->calls;
    }
};

TEST_F(Params, RemoteRebootAnswersThenTheDeviceRebootsAndTheSessionComesBack)
{
    Events ev;
    int h = login(ev, 5);
    const int bootsBefore = state(5)["boots"].asInt();
    TestCalls calls;
    VLNET_REMOTE_TEST unknown;
    std::memset(&unknown, 0, sizeof unknown);
    // An unknown command does reach the device, which logs -4, while the call returns 0; a null
    // request is refused before sending.
    unknown.command = 999;
    unknown.user = &calls;
    unknown.callback = &TestCalls::onReply;
    EXPECT_EQ(VLNetRemoteTest(h, &unknown), 0);
    EXPECT_EQ(VLNetRemoteTest(h, nullptr), 0);

    VLNET_REMOTE_TEST reboot = unknown;
    reboot.command = VLNET_TEST_REBOOT;
    // The reboot call returns nonzero without waiting for the device to come back.
    EXPECT_NE(VLNetRemoteTest(h, &reboot), 0);
    // The session drops with the reboot and logs in again once it is back.
    ASSERT_TRUE(ev.waitFor([&] { return ev.statuses.size() >= 5 && ev.statuses.back() == 101; }, 15000));
    // The first login's two statuses, 2 when the reboot drops the session, then the same two
    // statuses again after the automatic login.
    EXPECT_EQ(ev.statusList(), (std::vector<int> { 0, 101, 2, 0, 101 }));
    EXPECT_GT(state(5)["boots"].asInt(), bootsBefore);
    EXPECT_EQ(calls.calls.load(), 0) << "a reboot brings no reply";
    VLNetConnectionStop(&h);
    // Read after the stop: the two requests that were sent, the unknown one (-4) and the reboot
    // (0, with size and timeout 0).
    const auto got = takeReceived(5, "REMOTE_TEST");
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0]["result"].asInt(), -4);
    EXPECT_EQ(got[1]["result"].asInt(), 0);
    EXPECT_EQ(got[1]["size"].asInt(), 0);
    EXPECT_EQ(got[1]["timeout"].asInt(), 0);
}

// The user page's change: every record read back, only the first marked
// with the new password; the device changes that user alone.
TEST_F(Params, UserRecordsComeOnePerUserAndASetChangesOnlyTheMarkedFirst)
{
    const int n = 8; // a device of its own: its admin's password changes
    // Clears c32PasswordFlag in the device's record and adds two users after admin, so the list
    // holds at least three users.
    sim->must(
        R"({"cmd":"set","device":8,"state":{"record":{"c32PasswordFlag":null},)"
        R"("users":[{"name":"second","password":"Second_123"},{"name":"third","password":"Third_123"}]}})");
    const Json::Value before = state(n)["users"];
    ASSERT_GE(before.size(), 3u);
    ASSERT_EQ(before[0]["name"].asString(), "admin");
    Events ev;
    int h = login(ev, n);
    Collected c;
    // Asked with a header, so one header and one record per user arrive.
    ASSERT_EQ(query(h, VLNET_PARAM_USERS, VLNET_PARAM_USERS_SIZE, c, VLNET_PARAM_USERS_HEADER_SIZE), 1);
    ASSERT_EQ(c.headers.size(), 1u);
    ASSERT_EQ(c.records.size(), before.size());
    std::vector<VLNET_USER_RECORD> records(c.records.size());
    for (std::size_t i = 0; i < records.size(); ++i)
        std::memcpy(&records[i], c.records[i].data(), sizeof records[i]);
    // The name is compared up to its first zero, and at most 32 bytes, because the field need not
    // end in a zero.
    for (std::size_t i = 0; i < records.size(); ++i)
        EXPECT_EQ(std::string(records[i].user_name2, strnlen(records[i].user_name2, 32)),
            before[Json::ArrayIndex(i)]["name"].asString());

    VLNET_USER_RECORD& first = records[0];
    // Only the first record gets a new password and have_switch 1; every other record goes back as
    // it was read.
    std::memset(first.c32_password, 0, sizeof first.c32_password);
    std::memcpy(first.c32_password, "Fresh_pass9", 11);
    first.have_switch = 1;
    VLNET_SET_PARAM s;
    std::memset(&s, 0, sizeof s);
    s.command = VLNET_PARAM_USERS;
    s.records = records.data();
    s.record_count = std::int32_t(records.size());
    EXPECT_EQ(VLNetSetParam(h, &s), 1);
    VLNetConnectionStop(&h);

    const auto got = takeReceived(n, "SET_PARAM");
    ASSERT_EQ(got.size(), 1u);
    // The device received every record but changed only admin.
    EXPECT_EQ(got[0]["count"].asUInt(), records.size());
    ASSERT_EQ(got[0]["changed"].size(), 1u);
    EXPECT_EQ(got[0]["changed"][0].asString(), "admin");
    const Json::Value after = state(n)["users"];
    ASSERT_EQ(after.size(), before.size());
    EXPECT_NE(after[0], before[0]);
    for (Json::ArrayIndex i = 1; i < after.size(); ++i)
        EXPECT_EQ(after[i], before[i]) << "user " << i << " as it was";
    // Both logins succeed: the new admin password works, and the second user's password still
    // works.
    Events again;
    int g = login(again, n, "admin", "Fresh_pass9");
    VLNetConnectionStop(&g);
    Events other;
    int o = login(other, n, "second", "Second_123");
    VLNetConnectionStop(&o);
}

} // namespace

namespace
{

// Device n as a four-channel recorder.
void makeRecorder(vltest::Devsim& lab, int n)
{
    // Device n becomes a recorder with no analog channels, four alarm inputs and four channels
    // named A to D, so per-channel messages give four records.
    lab.must(R"({"cmd":"set","device":)" + std::to_string(n)
        + R"(,"state":{"kind":"nvr","analog_channels":0,"alarm_in":4,)"
          R"("channels":[{"name":"A"},{"name":"B"},{"name":"C"},{"name":"D"}]}})");
}

// Like query but with no header; kind chooses which copy the device answers from, the factory one
// by default.
int queryDefaults(int h, int message, int recordSize, Collected& c, int kind = VLNET_FACTORY_DEFAULTS)
{
    VLNET_QUERY_PARAM q;
    std::memset(&q, 0, sizeof q);
    q.command = message;
    q.record_size = recordSize;
    q.record_callback = &Collected::onRecord;
    q.user = &c;
    c.recordSize = recordSize;
    return VLNetQueryDefaultParam(h, &q, kind);
}

} // namespace

TEST_F(Params, PerChannelRecordsInOrderWithMaskWordsAndTheFactoryCopyApart)
{
    makeRecorder(*sim, 5);
    Events ev;
    int h = login(ev, 5);
    Collected c;
    ASSERT_EQ(query(h, VLNET_PARAM_IMAGE, VLNET_PARAM_IMAGE_SIZE, c), 1);
    ASSERT_EQ(c.records.size(), 4u) << "every record before the call returns";
    for (std::uint32_t i = 0; i < 4; ++i) {
        // Each record starts with its size word, followed by its channel's mask word: channel i
        // gives 1 << i, so channel 3 gives 8.
        EXPECT_EQ(vlwire::getU32(c.records[i].data()), std::uint32_t(VLNET_PARAM_IMAGE_SIZE));
        EXPECT_EQ(vlwire::getU32(c.records[i].data() + 4), 1u << i) << "channel " << i << "'s mask word";
        // Byte 9 is the brightness: 60 on the device, 50 in the factory copy.
        EXPECT_EQ(c.records[i][9], 60) << "the device's own brightness before any write";
    }
    Collected before;
    ASSERT_EQ(queryDefaults(h, VLNET_PARAM_IMAGE, VLNET_PARAM_IMAGE_SIZE, before), 1);
    ASSERT_EQ(before.records.size(), 4u);
    EXPECT_EQ(before.records[0][9], 50) << "the factory copy differs from the device's own values";
    // Empties device 5's log, so the log check below sees only the default query.
    takeReceived(5, "");

    // A list set, then the current values differ from the factory copy.
    std::vector<std::uint8_t> all;
    // Brightness 70 to 73 for channels 0 to 3, with the records joined in channel order into one
    // list.
    for (std::size_t i = 0; i < 4; ++i) {
        c.records[i][9] = std::uint8_t(70 + i); // brightness
        all.insert(all.end(), c.records[i].begin(), c.records[i].end());
    }
    VLNET_SET_PARAM s;
    std::memset(&s, 0, sizeof s);
    s.command = VLNET_PARAM_IMAGE;
    s.records = all.data();
    s.record_count = 4;
    ASSERT_EQ(VLNetSetParam(h, &s), 1);
    Collected now;
    ASSERT_EQ(query(h, VLNET_PARAM_IMAGE, VLNET_PARAM_IMAGE_SIZE, now), 1);
    ASSERT_EQ(now.records.size(), 4u);
    // Channel 3 reads back 73, which is 70 + 3.
    EXPECT_EQ(now.records[3][9], 73);
    Collected factory;
    ASSERT_EQ(queryDefaults(h, VLNET_PARAM_IMAGE, VLNET_PARAM_IMAGE_SIZE, factory), 1);
    ASSERT_EQ(factory.records.size(), 4u);
    EXPECT_EQ(factory.records[3][9], 50) << "the factory brightness, not the current one";
    for (auto id : factory.threads)
        EXPECT_EQ(id, std::this_thread::get_id());
    // Exactly one default query reached the device, flagged as defaults.
    const auto got = takeReceived(5, "QUERY_DEFAULT_PARAM");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(got[0]["defaults"].asBool());

    // Another word than 217 never leaves; a structure's factory copy.
    Collected none;
    // 216 is refused before sending: no records arrive and nothing is logged.
    EXPECT_EQ(queryDefaults(h, VLNET_PARAM_IMAGE, VLNET_PARAM_IMAGE_SIZE, none, 216), 0);
    EXPECT_TRUE(none.records.empty());
    EXPECT_TRUE(takeReceived(5, "QUERY_DEFAULT_PARAM").empty());
    // Filled with 0xEE; after the call the size word and byte 36 show the device's structure
    // replaced the caller's bytes.
    std::vector<std::uint8_t> net(VLNET_PARAM_NETWORK_SIZE, 0xEE);
    VLNET_QUERY_PARAM_EX qx { VLNET_PARAM_NETWORK, 0, net.data(), VLNET_PARAM_NETWORK_SIZE, { 0, 0, 0, 0 } };
    ASSERT_EQ(VLNetQueryDefaultParamEx(h, &qx, VLNET_FACTORY_DEFAULTS), 1);
    EXPECT_EQ(vlwire::getU32(net.data()), std::uint32_t(VLNET_PARAM_NETWORK_SIZE));
    EXPECT_EQ(net[36], 0) << "the device's structure, not the caller's bytes";

    // The selector for channel 2 brings channel 2 alone.
    VLNET_CHANNEL_MASK mask;
    std::memset(&mask, 0, sizeof mask);
    mask.size = sizeof mask;
    // Bit 2 of word 0 selects channel 2 alone; its record carries mask word 4 and the brightness
    // 72 set above.
    mask.mask[0] = 1u << 2;
    VLNET_QUERY_PARAM q;
    std::memset(&q, 0, sizeof q);
    Collected one;
    one.recordSize = VLNET_PARAM_IMAGE_SIZE;
    q.command = VLNET_PARAM_IMAGE;
    q.channels = &mask;
    q.record_size = VLNET_PARAM_IMAGE_SIZE;
    q.record_callback = &Collected::onRecord;
    q.user = &one;
    ASSERT_EQ(VLNetQueryParam(h, &q), 1);
    ASSERT_EQ(one.records.size(), 1u);
    EXPECT_EQ(vlwire::getU32(one.records[0].data() + 4), 4u);
    EXPECT_EQ(one.records[0][9], 72);
    VLNetConnectionStop(&h);
}

TEST_F(Params, TemporaryListTakesTheLoginsUserKey)
{
    makeRecorder(*sim, 6);
    Events ev;
    int h = login(ev, 6);
    VLNET_DEVICE_INFO info;
    // The device information gives this login's user_key, which the temporary query must carry as
    // its key.
    ASSERT_NE(VLNetGetDevInfo(h, &info, sizeof info), 0);
    struct Count {
        int records = 0;
        static int VLNET_CALL on(const void*, void* user)
        {
            ++static_cast<Count*>(user)->records;
            return 1;
        }
    } count;
    std::uint32_t key = info.user_key;
    VLNET_QUERY_TEMPORARY_PARAM t;
    std::memset(&t, 0, sizeof t);
    t.command = VLNET_TEMP_PARAM_LAN_CAMERAS;
    t.key = &key;
    t.key_size = 4;
    t.record_size = VLNET_TEMP_PARAM_LAN_CAMERAS_SIZE;
    t.record_callback = &Count::on;
    t.user = &count;
    EXPECT_EQ(VLNetQueryTemporaryParam(h, &t), 1);
    EXPECT_GE(count.records, 1) << "the cameras of the recorder's subnet";
    auto got = takeReceived(6, "QUERY_TEMPORARY_PARAM");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0]["key"].asUInt(), info.user_key);

    // Flipping the key's low bit, sending an 8-byte key, or leaving out the record callback are
    // each refused before sending, so the log still holds only the first request.
    key ^= 1;
    EXPECT_EQ(VLNetQueryTemporaryParam(h, &t), 0) << "another key";
    t.key_size = 8;
    EXPECT_EQ(VLNetQueryTemporaryParam(h, &t), 0) << "no 4-byte key";
    t.key_size = 4;
    t.record_callback = nullptr;
    EXPECT_EQ(VLNetQueryTemporaryParam(h, &t), 0);
    EXPECT_EQ(takeReceived(6, "QUERY_TEMPORARY_PARAM").size(), 1u) << "only the request with a key left";
    VLNetConnectionStop(&h);
}

TEST_F(Params, HeaderOnlyStructureAndHeaderWithItsListAndTheFifthWord)
{
    makeRecorder(*sim, 7);
    Events ev;
    int h = login(ev, 7);
    // The product structure: written whole (VLNetSetParamEx), read back
    // through the header callback alone; the selector slot holds the
    // caller's 32 bytes and is never read past them.
    std::vector<std::uint8_t> product(VLNET_PARAM_PRODUCT_INFO_SIZE, 0);
    // A size word, then the marker 0xC0FFEE at offset 4, so the whole structure can be compared
    // when it is read back.
    vlwire::putU32(product.data(), VLNET_PARAM_PRODUCT_INFO_SIZE);
    vlwire::putU32(product.data() + 4, 0xC0FFEE);
    VLNET_SET_PARAM_EX sx { VLNET_SET_PARAM_KIND, VLNET_PARAM_PRODUCT_INFO, product.data(),
        VLNET_PARAM_PRODUCT_INFO_SIZE, 0, 0, 1 };
    ASSERT_EQ(VLNetSetParamEx(h, &sx), 1);
    auto structure = std::make_unique<std::uint8_t[]>(VLNET_PARAM_PRODUCT_INFO_SIZE);
    std::memset(structure.get(), 0, VLNET_PARAM_PRODUCT_INFO_SIZE);
    Collected c;
    // The whole structure arrives as the header, so onHeader must copy all of it; there is no
    // record callback, and records stays empty.
    c.headerSize = VLNET_PARAM_PRODUCT_INFO_SIZE;
    VLNET_QUERY_PARAM q;
    std::memset(&q, 0, sizeof q);
    q.command = VLNET_PARAM_PRODUCT_INFO;
    q.channels = reinterpret_cast<const VLNET_CHANNEL_MASK*>(structure.get());
    q.header_size = VLNET_PARAM_PRODUCT_INFO_SIZE;
    q.header_callback = &Collected::onHeader;
    q.user = &c;
    ASSERT_EQ(VLNetQueryParam(h, &q), 1);
    ASSERT_EQ(c.headers.size(), 1u);
    EXPECT_EQ(c.headers[0], product);
    EXPECT_TRUE(c.records.empty());
    // Without a header callback the same request is refused, because nothing would receive the
    // answer.
    q.header_callback = nullptr;
    EXPECT_EQ(VLNetQueryParam(h, &q), 0) << "nothing would receive the answer";

    // A header with its list in one set; the fifth word reaches the device.
    std::vector<std::uint8_t> header(VLNET_PARAM_RECORD_CONFIG_HEADER_SIZE, 0x11);
    std::vector<std::uint8_t> list(4 * VLNET_PARAM_RECORD_CONFIG_SIZE, 0);
    for (int i = 0; i < 4; ++i) {
        // Each record holds its size word, the mask word 1 << i, and i + 1 in byte 8, so channel 3
        // reads back 4.
        std::uint8_t* rec = list.data() + i * VLNET_PARAM_RECORD_CONFIG_SIZE;
        vlwire::putU32(rec, VLNET_PARAM_RECORD_CONFIG_SIZE);
        vlwire::putU32(rec + 4, 1u << i);
        rec[8] = std::uint8_t(i + 1);
    }
    VLNET_SET_PARAM s;
    std::memset(&s, 0, sizeof s);
    s.command = VLNET_PARAM_RECORD_CONFIG;
    s.record = header.data();
    s.records = list.data();
    s.record_count = 4;
    // extra_word shows up in the device's log as word16 = 30.
    s.extra_word = 30;
    takeReceived(7, "");
    ASSERT_EQ(VLNetSetParam(h, &s), 1);
    auto got = takeReceived(7, "SET_PARAM");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0]["word16"].asInt(), 30);
    EXPECT_EQ(got[0]["header_size"].asInt(), VLNET_PARAM_RECORD_CONFIG_HEADER_SIZE);
    Collected back;
    ASSERT_EQ(query(h, VLNET_PARAM_RECORD_CONFIG, VLNET_PARAM_RECORD_CONFIG_SIZE, back,
                  VLNET_PARAM_RECORD_CONFIG_HEADER_SIZE),
        1);
    ASSERT_EQ(back.headers.size(), 1u);
    EXPECT_EQ(back.headers[0], header);
    ASSERT_EQ(back.records.size(), 4u);
    EXPECT_EQ(back.records[3][8], 4);

    // A header for a message without one, and a list of 0, never leave.
    s.command = VLNET_PARAM_IMAGE;
    EXPECT_EQ(VLNetSetParam(h, &s), 0);
    s.command = VLNET_PARAM_RECORD_CONFIG;
    s.record_count = 0;
    EXPECT_EQ(VLNetSetParam(h, &s), 0);
    EXPECT_TRUE(takeReceived(7, "SET_PARAM").empty());
    VLNetConnectionStop(&h);
}

// Stream records carry their channel's mask word, so that a client that
// keeps records by mask bits puts channel 2's record in slot 2 (not 1), and
// a record written back lands on the channel its word names.
TEST_F(Params, StreamRecordsNameTheirChannelByMaskWordBothWays)
{
    makeRecorder(*sim, 6);
    Events ev;
    int h = login(ev, 6);
    VLNET_CHANNEL_MASK mask;
    std::memset(&mask, 0, sizeof mask);
    mask.size = sizeof mask;
    mask.mask[0] = 1u << 2;
    Collected one;
    one.recordSize = VLNET_PARAM_STREAM_SIZE;
    VLNET_QUERY_PARAM q;
    std::memset(&q, 0, sizeof q);
    q.command = VLNET_PARAM_SUB_STREAM;
    q.channels = &mask;
    q.record_size = VLNET_PARAM_STREAM_SIZE;
    q.record_callback = &Collected::onRecord;
    q.user = &one;
    ASSERT_EQ(VLNetQueryParam(h, &q), 1);
    ASSERT_EQ(one.records.size(), 1u);
    VLNET_STREAM_PARAM r;
    std::memcpy(&r, one.records[0].data(), sizeof r);
    EXPECT_EQ(r.channel_mask, 4u) << "channel 2 is bit 2, not the number 2 (bit 1)";

    // Channel 2's record sent back first in a list, naming channel 3 now.
    r.channel_mask = 1u << 3;
    r.fps = 7;
    VLNET_SET_PARAM s;
    std::memset(&s, 0, sizeof s);
    s.command = VLNET_PARAM_SUB_STREAM;
    s.records = &r;
    s.record_count = 1;
    ASSERT_EQ(VLNetSetParam(h, &s), 1);
    const Json::Value channels = state(6)["channels"];
    EXPECT_EQ(channels[3]["streams"]["sub"]["fps"].asInt(), 7);
    EXPECT_EQ(channels[0]["streams"]["sub"]["fps"].asInt(), 25) << "not by its position";
    EXPECT_EQ(channels[2]["streams"]["sub"]["fps"].asInt(), 25);
    VLNetConnectionStop(&h);
}

TEST_F(Params, FaultsPerMessageAnswerTwoOrZeroAndADropNoCallback)
{
    makeRecorder(*sim, 5);
    // Per-message faults; the calls below show that the device's -6 refusal gives 2 and its -4
    // refusal gives 0, with no records either way.
    sim->must(R"({"cmd":"fault","device":5,"param_faults":{"508":{"query":-6,"defaults":-4,"set":-6},)"
              R"("803":{"query":-4}}})");
    Events ev;
    int h = login(ev, 5);
    Collected c;
    EXPECT_EQ(query(h, VLNET_PARAM_IMAGE, VLNET_PARAM_IMAGE_SIZE, c), 2);
    EXPECT_EQ(queryDefaults(h, VLNET_PARAM_IMAGE, VLNET_PARAM_IMAGE_SIZE, c), 0);
    EXPECT_TRUE(c.records.empty());
    std::vector<std::uint8_t> rec(VLNET_PARAM_IMAGE_SIZE, 0);
    VLNET_SET_PARAM s;
    std::memset(&s, 0, sizeof s);
    s.command = VLNET_PARAM_IMAGE;
    s.records = rec.data();
    s.record_count = 1;
    EXPECT_EQ(VLNetSetParam(h, &s), 2);
    std::vector<std::uint8_t> info(VLNET_PARAM_DEVICE_INFO2_SIZE, 0x33);
    VLNET_QUERY_PARAM_EX qx { VLNET_PARAM_DEVICE_INFO2, 0, info.data(), VLNET_PARAM_DEVICE_INFO2_SIZE,
        { 0, 0, 0, 0 } };
    EXPECT_EQ(VLNetQueryParamEx(h, &qx), 0) << "a structure the device refuses";
    // The refused Ex query leaves the caller's 0x33 bytes untouched.
    EXPECT_EQ(info, std::vector<std::uint8_t>(VLNET_PARAM_DEVICE_INFO2_SIZE, 0x33));

    // No answer at all: 0 once the reply time-out has passed, no callback.
    sim->must(R"({"cmd":"fault","device":5,"clear":true,"drop":true})");
    EXPECT_EQ(query(h, VLNET_PARAM_IMAGE, VLNET_PARAM_IMAGE_SIZE, c), 0);
    // Cleared so device 5 answers again.
    sim->must(R"({"cmd":"fault","device":5,"clear":true})");
    EXPECT_TRUE(c.records.empty());
    VLNetConnectionStop(&h);
}

// Why a parameter call failed, for the calling thread: nothing sent, the
// device's refusal, or a request that went out and whose answer was lost,
// which the device may have acted on (here it did, or refused it).
TEST_F(Params, TheLastErrorTellsALostAnswerFromARequestNotSentOrRefused)
{
    // The user list's test changes this device's passwords.
    sim->must(R"({"cmd":"set","device":8,"state":{"users":[{"name":"admin","password":"Admin_123"}]}})");
    Events ev;
    int h = login(ev, 8);
    VLNET_TIME_PARAM t = readTime(h);
    // After success the last error is VLNET_ERROR_NONE, and a new thread also sees NONE because
    // the error is kept per thread.
    EXPECT_EQ(VLNetGetLastError(), VLNET_ERROR_NONE);
    EXPECT_EQ(writeTime(h, t), 1);
    EXPECT_EQ(VLNetGetLastError(), VLNET_ERROR_NONE);
    std::thread([] { EXPECT_EQ(VLNetGetLastError(), VLNET_ERROR_NONE) << "each thread its own"; }).join();

    // h + 1000 is a handle that no login returned.
    EXPECT_EQ(writeTime(h + 1000, t), 0);
    EXPECT_EQ(VLNetGetLastError(), VLNET_ERROR_NOT_SENT) << "no such login";
    VLNET_SET_PARAM nothing;
    std::memset(&nothing, 0, sizeof nothing);
    nothing.command = VLNET_PARAM_TIME;
    EXPECT_EQ(VLNetSetParam(h, &nothing), 0);
    EXPECT_EQ(VLNetGetLastError(), VLNET_ERROR_NOT_SENT) << "a request the call refuses";
    Collected c;
    EXPECT_EQ(query(h, VLNET_PARAM_TIME, 100, c), 0);
    EXPECT_EQ(VLNetGetLastError(), VLNET_ERROR_NOT_SENT) << "a query of the wrong size";

    // The device refuses the time write; the call returns 0 with VLNET_ERROR_REFUSED.
    sim->must(R"({"cmd":"fault","device":8,"param_faults":{"524":{"set":-2}}})");
    EXPECT_EQ(writeTime(h, t), 0);
    EXPECT_EQ(VLNetGetLastError(), VLNET_ERROR_REFUSED);

    // Refused, then the answer cut: the call cannot tell, the device kept
    // its zone.
    const int zone = state(8)["time"]["zone"].asInt();
    // Picks a zone other than the current one: 20, or 21 if the zone is already 20.
    t.time_zone = std::uint8_t(zone == 20 ? 21 : 20);
    // Cleared before the cut, so that the later waitStatus waits for the new login.
    ev.clear();
    // The device refuses and then the connection is reset before its answer arrives: the call
    // reports NO_ANSWER, and the zone is unchanged.
    sim->must(R"({"cmd":"fault","device":8,"param_faults":{"524":{"set":-2,"set_answer":"reset"}}})");
    EXPECT_EQ(writeTime(h, t), 0);
    EXPECT_EQ(VLNetGetLastError(), VLNET_ERROR_NO_ANSWER);
    EXPECT_EQ(state(8)["time"]["zone"].asInt(), zone);

    // Taken, then the answer cut: the device holds the new zone.
    ASSERT_TRUE(ev.waitStatus(101, 30000)) << "the session logs in again";
    // The set itself goes through and only the answer is cut: the call still reports NO_ANSWER,
    // but the device holds the new zone.
    sim->must(R"({"cmd":"fault","device":8,"param_faults":{"524":{"set_answer":"reset"}}})");
    EXPECT_EQ(writeTime(h, t), 0);
    EXPECT_EQ(VLNetGetLastError(), VLNET_ERROR_NO_ANSWER);
    EXPECT_EQ(state(8)["time"]["zone"].asInt(), t.time_zone);
    sim->must(R"({"cmd":"fault","device":8,"clear":true})");
    VLNetConnectionStop(&h);
}

namespace
{

// Sets bit c % 32 of word c / 32 for each channel; for example, 40 sets bit 8 of word 1. An empty
// list leaves every word 0.
VLNET_CHANNEL_MASK selectorOf(std::initializer_list<int> channels)
{
    VLNET_CHANNEL_MASK m;
    std::memset(&m, 0, sizeof m);
    m.size = sizeof m;
    for (int c : channels)
        m.mask[c / 32] |= 1u << (c % 32);
    return m;
}

} // namespace

// The live channel structure (820) is one structure per channel, asked with
// a selector in a request of its own form and written back by the channel
// its mask word names.
TEST_F(Params, ChannelStructureBySelectorReadAndWrittenByItsMaskWord)
{
    makeRecorder(*sim, 4);
    Events ev;
    int h = login(ev, 4);
    // A buffer of one live-channel structure, with its size word first.
    std::vector<std::uint8_t> live(VLNET_PARAM_LIVE_CHANNEL_SIZE, 0);
    vlwire::putU32(live.data(), VLNET_PARAM_LIVE_CHANNEL_SIZE);
    VLNET_CHANNEL_MASK mask = selectorOf({ 2 });
    VLNET_QUERY_CHANNEL_PARAM_EX q;
    std::memset(&q, 0, sizeof q);
    q.command = VLNET_PARAM_LIVE_CHANNEL;
    q.channels = &mask;
    q.buffer = live.data();
    q.buffer_size = VLNET_PARAM_LIVE_CHANNEL_SIZE;
    // One record for a selector of one channel.
    q.record_count = 1;
    takeReceived(4, "");
    ASSERT_EQ(VLNetQueryParamEx(h, &q), 1);
    EXPECT_EQ(vlwire::getU32(live.data() + 4), 4u) << "channel 2's mask word";
    // The name at offset 96 is "C", the third of A to D, so channel 2's structure came back.
    EXPECT_STREQ(reinterpret_cast<const char*>(live.data() + 96), "C") << "the channel's own name";
    auto got = takeReceived(4, "QUERY_PARAM");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0]["mask"][0].asUInt(), 4u) << "the selector's words travel";
    EXPECT_EQ(got[0]["mask"][1].asUInt(), 0u);

    // Written back naming channel 3 (the list form of one structure), read
    // through channel 3's selector.
    vlwire::putU32(live.data() + 4, 1u << 3);
    std::memset(live.data() + 96, 0, 128);
    std::memcpy(live.data() + 96, "Gate", 4);
    VLNET_SET_PARAM s;
    std::memset(&s, 0, sizeof s);
    s.command = VLNET_PARAM_LIVE_CHANNEL;
    s.records = live.data();
    s.record_count = 1;
    ASSERT_EQ(VLNetSetParam(h, &s), 1);
    std::vector<std::uint8_t> back(VLNET_PARAM_LIVE_CHANNEL_SIZE, 0);
    mask = selectorOf({ 3 });
    q.buffer = back.data();
    ASSERT_EQ(VLNetQueryParamEx(h, &q), 1);
    // Channel 3 now holds exactly the structure that was written.
    EXPECT_EQ(back, live);
    mask = selectorOf({ 2 });
    ASSERT_EQ(VLNetQueryParamEx(h, &q), 1);
    EXPECT_STREQ(reinterpret_cast<const char*>(back.data() + 96), "C") << "channel 2 kept its own";

    // Refused before sending: a selector of two channels or none, no
    // selector, the plain structure form; the device refuses a channel it
    // lacks. The buffer stays as it was.
    takeReceived(4, "");
    const std::vector<std::uint8_t> kept = back;
    // Refused before sending: a selector of two channels, an empty one, a null selector, and the
    // plain Ex form. None is logged, while channel 40 does reach the device (one log entry) and is
    // refused there.
    for (VLNET_CHANNEL_MASK m : { selectorOf({ 1, 2 }), selectorOf({}) }) {
        mask = m;
        EXPECT_EQ(VLNetQueryParamEx(h, &q), 0);
    }
    q.channels = nullptr;
    EXPECT_EQ(VLNetQueryParamEx(h, &q), 0);
    VLNET_QUERY_PARAM_EX plain { VLNET_PARAM_LIVE_CHANNEL, 0, back.data(), VLNET_PARAM_LIVE_CHANNEL_SIZE,
        { 0, 0, 0, 0 } };
    EXPECT_EQ(VLNetQueryParamEx(h, &plain), 0);
    EXPECT_TRUE(takeReceived(4, "QUERY_PARAM").empty());
    mask = selectorOf({ 40 });
    q.channels = &mask;
    EXPECT_EQ(VLNetQueryParamEx(h, &q), 0) << "a four-channel device has no channel 40";
    EXPECT_EQ(takeReceived(4, "QUERY_PARAM").size(), 1u);
    EXPECT_EQ(back, kept);
    VLNetConnectionStop(&h);
}

// The factory copy of the messages with device logic of their own: what a
// restore would leave, apart from the current values.
TEST_F(Params, FactoryCopiesOfStreamsOsdTimeAndUsers)
{
    makeRecorder(*sim, 3);
    // The device's zone is set to 20, so the factory copy's 14 differs from the current value.
    sim->must(R"({"cmd":"set","device":3,"state":{"time":{"zone":20}}})");
    Events ev;
    int h = login(ev, 3);
    Collected now;
    Collected factory;
    ASSERT_EQ(query(h, VLNET_PARAM_OSD, VLNET_PARAM_OSD_SIZE, now), 1);
    ASSERT_EQ(queryDefaults(h, VLNET_PARAM_OSD, VLNET_PARAM_OSD_SIZE, factory), 1);
    ASSERT_EQ(now.records.size(), 4u);
    ASSERT_EQ(factory.records.size(), 4u);
    // Channel 1's name at offset 16 is "B" now and "CH2" in the factory copy, which still carries
    // mask word 2, that is 1 << 1.
    EXPECT_STREQ(reinterpret_cast<const char*>(now.records[1].data() + 16), "B");
    EXPECT_STREQ(reinterpret_cast<const char*>(factory.records[1].data() + 16), "CH2");
    EXPECT_EQ(vlwire::getU32(factory.records[1].data() + 4), 2u) << "the mask word on the factory copy too";

    VLNET_TIME_PARAM t;
    std::memset(&t, 0, sizeof t);
    t.size = sizeof t;
    VLNET_QUERY_PARAM_EX qx { VLNET_PARAM_TIME, 0, &t, sizeof t, { 0, 0, 0, 0 } };
    ASSERT_EQ(VLNetQueryParamEx(h, &qx), 1);
    EXPECT_EQ(t.time_zone, 20);
    // The same qx buffer is read again, this time filled from the factory copy.
    ASSERT_EQ(VLNetQueryDefaultParamEx(h, &qx, VLNET_FACTORY_DEFAULTS), 1);
    EXPECT_EQ(t.time_zone, 14) << "the factory zone, UTC";

    Collected users;
    Collected factoryUsers;
    // Set here as well, because factoryUsers is queried by hand and not through query(), which
    // would set it.
    users.headerSize = factoryUsers.headerSize = VLNET_PARAM_USERS_HEADER_SIZE;
    ASSERT_EQ(query(h, VLNET_PARAM_USERS, VLNET_PARAM_USERS_SIZE, users, VLNET_PARAM_USERS_HEADER_SIZE), 1);
    VLNET_QUERY_PARAM q;
    std::memset(&q, 0, sizeof q);
    q.command = VLNET_PARAM_USERS;
    q.header_size = VLNET_PARAM_USERS_HEADER_SIZE;
    q.header_callback = &Collected::onHeader;
    q.record_size = VLNET_PARAM_USERS_SIZE;
    q.record_callback = &Collected::onRecord;
    q.user = &factoryUsers;
    factoryUsers.recordSize = VLNET_PARAM_USERS_SIZE;
    ASSERT_EQ(VLNetQueryDefaultParam(h, &q, VLNET_FACTORY_DEFAULTS), 1);
    EXPECT_GE(users.records.size(), 2u);
    ASSERT_EQ(factoryUsers.records.size(), 1u) << "the administrator alone";
    ASSERT_EQ(factoryUsers.headers.size(), 1u);
    VLNET_USER_RECORD admin;
    std::memcpy(&admin, factoryUsers.records[0].data(), sizeof admin);
    // The factory copy holds only admin, with the admin flag 1 and both password fields empty.
    EXPECT_EQ(admin.admin, 1);
    EXPECT_EQ(admin.password[0], 0);
    EXPECT_EQ(admin.c32_password[0], 0) << "no password in the factory copy";
    VLNetConnectionStop(&h);
}

// The user list: its header comes as the device wrote it (no size word
// stamped over its text), with or without a selector; the list goes back
// with its header or, as the program writes it, without.
TEST_F(Params, UserListHeaderUnstampedAndWrittenWithOrWithoutIt)
{
    makeRecorder(*sim, 2);
    Events ev;
    int h = login(ev, 2);
    Collected users;
    ASSERT_EQ(query(h, VLNET_PARAM_USERS, VLNET_PARAM_USERS_SIZE, users, VLNET_PARAM_USERS_HEADER_SIZE), 1);
    ASSERT_EQ(users.headers.size(), 1u);
    // The first five bytes are the header's text "users", not a size word written over it.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(users.headers[0].data()), 5), "users")
        << "the header's text, not a size word";
    ASSERT_GE(users.records.size(), 2u);
    std::vector<std::uint8_t> list;
    for (const auto& r : users.records) {
        EXPECT_EQ(vlwire::getU32(r.data()), std::uint32_t(VLNET_PARAM_USERS_SIZE));
        list.insert(list.end(), r.begin(), r.end());
    }
    VLNET_SET_PARAM s;
    std::memset(&s, 0, sizeof s);
    s.command = VLNET_PARAM_USERS;
    // The list goes out first with the header and then, with record null, without it; the device
    // logs header sizes VLNET_PARAM_USERS_HEADER_SIZE and 0.
    s.record = users.headers[0].data();
    s.records = list.data();
    s.record_count = int(users.records.size());
    takeReceived(2, "");
    ASSERT_EQ(VLNetSetParam(h, &s), 1);
    s.record = nullptr;
    ASSERT_EQ(VLNetSetParam(h, &s), 1);
    const auto got = takeReceived(2, "SET_PARAM");
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0]["header_size"].asInt(), VLNET_PARAM_USERS_HEADER_SIZE);
    EXPECT_EQ(got[1]["header_size"].asInt(), 0);
    for (const auto& g : got)
        EXPECT_TRUE(g["sealed"].asBool());
    VLNetConnectionStop(&h);
}

// Channels from 32 on are named by 0xFFFF0000 | c in their records.
TEST_F(Params, ASelectorForChannelFortyBringsItsMaskWord)
{
    std::string channels;
    // Builds 41 channel entries named N0 to N40 for device 0.
    for (int c = 0; c < 41; ++c)
        channels += std::string(c ? "," : "") + R"({"name":"N)" + std::to_string(c) + R"("})";
    sim->must(R"({"cmd":"set","device":0,"state":{"kind":"nvr","analog_channels":0,"channels":[)" + channels
        + "]}}");
    Events ev;
    int h = login(ev, 0);
    VLNET_CHANNEL_MASK mask = selectorOf({ 40 });
    VLNET_QUERY_PARAM q;
    std::memset(&q, 0, sizeof q);
    Collected one;
    one.recordSize = VLNET_PARAM_IMAGE_SIZE;
    q.command = VLNET_PARAM_IMAGE;
    q.channels = &mask;
    q.record_size = VLNET_PARAM_IMAGE_SIZE;
    q.record_callback = &Collected::onRecord;
    q.user = &one;
    ASSERT_EQ(VLNetQueryParam(h, &q), 1);
    ASSERT_EQ(one.records.size(), 1u);
    // 40 is 0x28, so the mask word is 0xFFFF0000 | 0x28; record 31 still uses a plain bit (1 <<
    // 31), and record 32 gets 0xFFFF0020.
    EXPECT_EQ(vlwire::getU32(one.records[0].data() + 4), 0xFFFF0028u);
    Collected all;
    ASSERT_EQ(query(h, VLNET_PARAM_IMAGE, VLNET_PARAM_IMAGE_SIZE, all), 1);
    ASSERT_EQ(all.records.size(), 41u);
    EXPECT_EQ(vlwire::getU32(all.records[31].data() + 4), 0x80000000u);
    EXPECT_EQ(vlwire::getU32(all.records[32].data() + 4), 0xFFFF0020u);
    VLNetConnectionStop(&h);
}

} // namespace params_test
