// The session, parameter, P2P, recorded-file and transfer exports, called as
// a client calls them, with the fake network SDK behind a device, a fake
// parameter object in the registry, and recordings written by the player
// stand-in's own writer.
#include "connection_fixture.h"
#include "core/device.h"
#include "params/ParamRegistry.h"
#include "record_file.h"
#include "test_dir.h"
#include "vl_sdk_wrapper.h"
#include "vlnet.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace catalogue_unit_test
{

namespace
{

// ---- A parameter object that records which slot ran -------------------------

std::atomic<int> g_made { 0 };
// Together with g_made just above, counts Recorder objects made and still alive.
// AQueryAfterUninitBuildsTheObjectsAnew reads both to see that uninit deleted the object and that
// the next call built exactly one new one.
std::atomic<int> g_alive { 0 };

// Every query and set override goes through query() or set(). These record a slot tag and the
// device under a lock, then return the shared static answer or set_result. The statics are how
// tests steer the object, because the registry builds it through MakeParam and the test never
// constructs it.
class Recorder : public CParamBase
{
public:
    Recorder()
    {
        ++g_made;
        ++g_alive;
    }
    ~Recorder() override { --g_alive; }

    // Returned by every query slot. SetUp restores this default before each test, since static
    // values outlive a test.
    static inline std::string answer = "{\"ok\":1}";
    // Returned by every set slot; ParameterAnswersAndRefusals walks it through the set codes to
    // check how each is mapped.
    static inline int set_result = kParamSetDone;
    // in_call counts calls inside the object right now, and most_in_call below keeps the highest
    // count ever seen; both are reset by hand before the one-device test.
    static inline std::atomic<int> in_call { 0 };
    static inline std::atomic<int> most_in_call { 0 };
    // Makes each call sleep 200 microseconds, which widens the window in which two calls could
    // overlap if the wrapper let them.
    static inline std::atomic<bool> slow { false };

    // The tag carries the request's data, so a type-900 request with data "abc" records "with_data
    // abc".
    std::string QueryParamWithData(device* dev, std::string data) override
    {
        return query(dev, "with_data " + data);
    }
    std::string QueryParam(device* dev, bool defaults) override
    {
        return query(dev, defaults ? "defaults" : "current");
    }
    std::string GetCachedParam(device* dev) override { return query(dev, "cached"); }
    std::string QueryChannelParam(device* dev, int channel) override
    {
        return query(dev, "channel " + std::to_string(channel));
    }
    std::string QueryParamByIndex(device* dev, int index) override
    {
        return query(dev, "index " + std::to_string(index));
    }
    std::string QueryTemporaryParam(device* dev) override { return query(dev, "temporary"); }
    // Set tags carry their arguments, so for example SetChannelParam with channel 0 and data "d"
    // records "channel 0 d".
    int SetParam(device* dev, std::string data) override { return set(dev, "page " + data); }
    int SetChannelParam(device* dev, int channel, std::string data) override
    {
        return set(dev, "channel " + std::to_string(channel) + " " + data);
    }
    int SetPassword(device* dev, std::string data) override { return set(dev, "password " + data); }
    int SetUserAndPassword(device* dev, std::string data) override { return set(dev, "user " + data); }

    // What the last call did (calls of different devices run at once: under
    // a lock).
    std::string last;
    device* last_device = nullptr;
    // While set, a call waits inside until `meet` calls are inside at once,
    // within a generous bound, and counts whether they were.
    static inline int meet = 0;
    static inline std::atomic<int> met { 0 };

private:
    // The answer is read between enter() and leave(), so the read counts as being inside the
    // object.
    std::string query(device* dev, const std::string& what)
    {
        enter(dev, what);
        std::string reply = answer;
        leave();
        return reply;
    }
    // The result is taken after leave(), so in_call is already lowered when the wrapper sees it.
    int set(device* dev, const std::string& what)
    {
        enter(dev, what);
        leave();
        return set_result;
    }
    // in_call is raised before the lock is taken. Two overlapping calls are therefore counted even
    // though the recorder's own lock makes their recording take turns.
    void enter(device* dev, const std::string& what)
    {
        const int now = ++in_call;
        int most = most_in_call.load();
        // Raises most_in_call to now only if now is larger. A failed compare_exchange_weak reloads
        // most, so the loop also ends when another thread stored a value at least as large.
        // Example: now 2 and most 1 stores 2; now 1 and most 2 stores nothing.
        while (now > most && !most_in_call.compare_exchange_weak(most, now)) { }
        std::unique_lock<std::mutex> hold(s_lock);
        last_device = dev;
        last = what;
        // Meeting mode: each arrival counts itself and wakes the waiters, and wait_for releases
        // the lock while waiting so the other call can come in. With meet 2 and both calls inside,
        // both predicates hold and met reaches 2. A call left alone gives up after 60 seconds
        // without counting.
        if (meet > 0) {
            ++s_arrived;
            s_inside.notify_all();
            if (s_inside.wait_for(hold, std::chrono::seconds(60), [] { return s_arrived >= meet; }))
                ++met;
            return;
        }
        // The lock is released before the optional sleep, so it covers only the recording and not
        // the delay.
        hold.unlock();
        if (slow)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    // Not under the lock; in_call is atomic on its own.
    void leave() { --in_call; }

    static inline std::mutex s_lock;
    static inline std::condition_variable s_inside;
    static inline int s_arrived = 0; // guarded by s_lock

public:
    // Clears the arrivals and met under the same lock the waiters use before setting meet. Calling
    // it with 0 turns meeting mode off, so later calls return from enter() at once.
    static void reset_meeting(int calls)
    {
        std::lock_guard<std::mutex> hold(s_lock);
        s_arrived = 0;
        met = 0;
        meet = calls;
    }
};

// The message number the fixture's one-entry table maps to Recorder. Every request() carries it.
constexpr int kMessage = 429;

// Builds the registry if needed, then looks up the object for kMessage. The cast relies on SetUp's
// table naming Recorder for that number.
Recorder* recorder()
{
    InitParamRegistry();
    return static_cast<Recorder*>(param_registry().Find(kMessage));
}

// extra is placed inside the closing brace, so it must begin with a comma. Example: request(1000)
// gives {"message": 429, "type": 1000}.
std::string request(int type, const std::string& extra = {})
{
    return "{\"message\": " + std::to_string(kMessage) + ", \"type\": " + std::to_string(type) + extra + "}";
}

class Catalogue : public ConnectionTest
{
protected:
    // SetUp resets the Recorder statics and swaps in a table with Recorder as its only entry, so
    // every request for kMessage reaches that object. It then makes a fresh device backed by the
    // fake calls.
    void SetUp() override
    {
        ConnectionTest::SetUp();
        Recorder::answer = "{\"ok\":1}";
        Recorder::set_result = kParamSetDone;
        param_registry().SetTable({ { kMessage, "Recorder", &MakeParam<Recorder> } });
        dev = new device(fake::kCalls);
    }
    // The default table is put back so the changed registry does not carry over into other tests.
    void TearDown() override
    {
        delete dev;
        param_registry().SetTable(DefaultParamTable());
        ConnectionTest::TearDown();
    }
    // A media login the fake network SDK has accepted.
    void log_in()
    {
        ASSERT_EQ(dev->login(param(R"({"ip or id": "d"})")), vl_success);
        sdk.status(101);
        ASSERT_NE(dev->conn().login_handle(), 0);
    }

    // Owned by the fixture: made in SetUp and deleted in TearDown.
    device* dev = nullptr;
};

} // namespace

// ---- The edge list ------------------------------------------------------------

TEST_F(Catalogue, EdgeCases)
{
    // One row per edge: a label for the failure message, the call wrapped in a lambda, and the
    // code expected from it. The loop runs the rows in the order given.
    struct Case {
        const char* what;
        std::function<int()> call;
        int expected;
    };
    // Filled with non-zero bytes, so the check after the loop can see that the too-small version
    // call zeroed all five bytes.
    char small[5] = { 'a', 'b', 'c', 'd', 'e' };
    // The version text checked later has five characters, so six bytes fit it with its terminator
    // while five do not.
    char six[6] = {};
    std::string answer = "{\"ok\":1}";
    // Exactly as long as the answer, with no byte left for a terminator, so the query must report
    // buffer too small. The check after the loop shows the buffer keeps its 'x' bytes.
    std::vector<char> exact(answer.size(), 'x');
    const Case cases[] = {
        { "version, size 5", [&] { return vl_get_sdk_version(small, 5); }, vl_buffer_too_small },
        { "version, size 6", [&] { return vl_get_sdk_version(six, 6); }, vl_success },
        { "version, null", [] { return vl_get_sdk_version(nullptr, 6); }, vl_invalid_argument },
        { "version, size 0", [&] { return vl_get_sdk_version(six, 0); }, vl_invalid_argument },
        { "query, a set type", [&] { return vl_query_param(dev, request(2000).c_str(), six, 6); }, vl_fail },
        { "query, buffer as long as the answer",
            [&] { return vl_query_param(dev, request(1000).c_str(), exact.data(), int(exact.size())); },
            vl_buffer_too_small },
        { "set, a query type", [&] { return vl_set_param(dev, request(1000).c_str(), "{}"); }, vl_fail },
        { "p2p, time out 0",
            [] {
                // A time-out of 0 is refused as an invalid argument, while
                // P2PStatusChecksItsRequestAndPassesTheStatus expects a negative one to be a parse
                // error.
                return vl_check_p2p_status(
                    R"({"p2p id": "X1", "p2p type": "tutk", "time out": 0})", nullptr, nullptr);
            },
            vl_invalid_argument },
        { "file time, missing file", [&] { return vl_get_file_time("/nonexistent/recording.vlr", small, 5); },
            vl_file_not_found },
        { "file time v1, no JSON",
            [&] {
                // An unparseable request makes the v1 file-time export return vl_fail rather than
                // a parse error.
                vl_file_time_param p { "{", six, 6 };
                return vl_get_file_time_v1(&p);
            },
            vl_fail },
        { "export, null device",
            [] {
                vl_remote_export_param p { nullptr, nullptr, nullptr };
                return vl_remote_export(&p);
            },
            vl_invalid_device },
        { "stop search, never started", [] { return vl_stop_search_device(nullptr); }, vl_success },
    };
    // The lambdas capture small and six by reference, so the checks below see what the calls left
    // in them. The null and size-0 rows run after the size-6 row and leave six as it was.
    for (const Case& c : cases)
        EXPECT_EQ(c.call(), c.expected) << c.what;
    EXPECT_EQ(std::string(small, 5), std::string(5, '\0')) << "size 5 clears five bytes";
    EXPECT_STREQ(six, "2.3.2");
    EXPECT_EQ(std::string(exact.data(), exact.size()), std::string(answer.size(), 'x'));
}

// ---- Parameters ---------------------------------------------------------------

TEST_F(Catalogue, QueryTypesReachTheirSlotsThroughTheExport)
{
    // slot names the tag the Recorder should record for the type, as the existing comment says.
    struct Row {
        int type;
        const char* slot; // null: no slot runs
    };
    // The expected routing: types 0 to 254 go to the channel slot, 300 to 554 to the index slot,
    // and 900, 1000, 1100, 1200 and 1300 to their own slots. Values next to those ranges, negative
    // types and the set type 2000 reach no slot.
    const Row rows[] = {
        { 0, "channel 0" },
        { 254, "channel 254" },
        { 255, nullptr },
        { 299, nullptr },
        { 300, "index 300" },
        { 554, "index 554" },
        { 555, nullptr },
        { -1, nullptr },
        { 900, "with_data abc" },
        { 1000, "current" },
        { 1100, "temporary" },
        { 1200, "defaults" },
        { 1300, "cached" },
        { 2000, nullptr },
    };
    for (const Row& row : rows) {
        Recorder* obj = recorder();
        ASSERT_NE(obj, nullptr);
        // last and last_device are cleared before each call, so a refused type shows up as an
        // empty tag instead of the previous row's.
        obj->last.clear();
        obj->last_device = nullptr;
        char out[64] = {};
        // Every request carries data "abc", but only type 900 passes it on to the object.
        const int result
            = vl_query_param(dev, request(row.type, ", \"data\": \"abc\"").c_str(), out, sizeof out);
        if (row.slot) {
            EXPECT_EQ(result, vl_success) << row.type;
            EXPECT_EQ(obj->last, row.slot) << row.type;
            EXPECT_EQ(obj->last_device, dev) << row.type;
            EXPECT_STREQ(out, "{\"ok\":1}") << row.type;
        } else {
            EXPECT_EQ(result, vl_fail) << row.type;
            EXPECT_EQ(obj->last, "") << row.type << ": no slot";
        }
    }
}

TEST_F(Catalogue, SetTypesReachTheirSlotsThroughTheExport)
{
    // Set routing: 2000 goes to the page slot, 800 and 801 to the password and user slots, and 0
    // to 254 to the channel slot. 255, the query type 1000 and -1 are refused without reaching the
    // object.
    const std::pair<int, const char*> rows[] = {
        { 2000, "page d" },
        { 800, "password d" },
        { 801, "user d" },
        { 0, "channel 0 d" },
        { 254, "channel 254 d" },
        { 255, nullptr },
        { 1000, nullptr },
        { -1, nullptr },
    };
    for (const auto& [type, slot] : rows) {
        Recorder* obj = recorder();
        obj->last.clear();
        const int result = vl_set_param(dev, request(type).c_str(), "d");
        EXPECT_EQ(result, slot ? vl_success : vl_fail) << type;
        EXPECT_EQ(obj->last, slot ? slot : "") << type;
    }
}

TEST_F(Catalogue, ParameterAnswersAndRefusals)
{
    char out[64];
    // The answer text the object returns decides the code: "err" gives fail, "no_right" gives no
    // right, an empty answer gives buffer too small, and any other text is copied out with
    // success.
    const std::pair<std::string, int> answers[] = {
        { "err", vl_fail },
        { "no_right", vl_no_right },
        { "", vl_buffer_too_small },
        { "{\"a\":2}", vl_success },
    };
    for (const auto& [text, code] : answers) {
        Recorder::answer = text;
        EXPECT_EQ(vl_query_param(dev, request(1000).c_str(), out, sizeof out), code) << text;
    }
    // Set results map one to one, and any value outside the three named ones, here -3, is treated
    // as a failure.
    const std::pair<int, int> sets[] = { { kParamSetDone, vl_success }, { kParamSetNoRight, vl_no_right },
        { kParamSetFailed, vl_fail }, { -3, vl_fail } };
    for (const auto& [result, code] : sets) {
        Recorder::set_result = result;
        EXPECT_EQ(vl_set_param(dev, request(2000).c_str(), "{}"), code) << result;
    }

    // Refused before any work: nothing reaches the object.
    recorder()->last.clear();
    // A null output buffer or null set data is rejected before the object is reached; the next
    // check confirms that by the tag still being empty.
    EXPECT_EQ(vl_query_param(dev, request(1000).c_str(), nullptr, 10), vl_invalid_argument);
    EXPECT_EQ(vl_set_param(dev, request(2000).c_str(), nullptr), vl_invalid_argument);
    EXPECT_EQ(recorder()->last, "");
    EXPECT_EQ(vl_query_param(nullptr, request(1000).c_str(), out, sizeof out), vl_invalid_device);
    EXPECT_EQ(vl_set_param(nullptr, request(2000).c_str(), "{}"), vl_invalid_device);
    // Unparseable JSON, a null request and a message given as a non-numeric string all count as
    // parse errors.
    EXPECT_EQ(vl_query_param(dev, "{", out, sizeof out), vl_parse_json_error);
    EXPECT_EQ(vl_query_param(dev, nullptr, out, sizeof out), vl_parse_json_error);
    EXPECT_EQ(vl_query_param(dev, R"({"message": "429x"})", out, sizeof out), vl_parse_json_error);
    EXPECT_EQ(vl_set_param(dev, "[", "{}"), vl_parse_json_error);
    // Message 573 is not in the fixture's one-entry table, so both exports report an unknown
    // message, and the tag stays empty.
    EXPECT_EQ(vl_query_param(dev, R"({"message": 573, "type": 1000})", out, sizeof out), vl_unknown_message);
    EXPECT_EQ(vl_set_param(dev, R"({"message": 573, "type": 2000})", "{}"), vl_unknown_message);
    EXPECT_EQ(recorder()->last, "");
}

// Queries and sets of one device from two threads, on one object: never
// two of them inside it at once.
TEST_F(Catalogue, CallsOfOneDeviceRunOneAfterTheOther)
{
    // The counters are static and may hold values from earlier tests, so they are zeroed here.
    Recorder::in_call = 0;
    Recorder::most_in_call = 0;
    Recorder::slow = true;
    // Each thread alternates a query and a set 200 times on the same device, giving 400 calls per
    // thread against the one shared object.
    auto run = [&](int type) {
        for (int i = 0; i < 200; ++i) {
            char out[64];
            EXPECT_EQ(vl_query_param(dev, request(type).c_str(), out, sizeof out), vl_success);
            EXPECT_EQ(vl_set_param(dev, request(2000).c_str(), "x"), vl_success);
        }
    };
    std::thread a(run, 1000);
    std::thread b(run, 1200);
    a.join();
    b.join();
    Recorder::slow = false;
    // A high-water mark of 1 means no two of the 800 calls overlapped inside the object.
    EXPECT_EQ(Recorder::most_in_call.load(), 1) << "two calls of one device were inside the object at once";
}

// A query of one device and a set of another, on one object: both are
// inside it at once (each waits there for the other), so that a device
// that does not answer holds no other device's call.
TEST_F(Catalogue, CallsOfTwoDevicesRunAtOnce)
{
    // Each of the two calls waits in enter() until both have arrived. If the wrapper made the
    // second device's call wait for the first, the first would time out after 60 seconds
    // uncounted, and the second would then find two arrivals and count alone, leaving met at 1.
    Recorder::reset_meeting(2);
    device* other = new device(fake::kCalls);
    char out[64];
    std::thread a(
        [&] { EXPECT_EQ(vl_query_param(dev, request(1000).c_str(), out, sizeof out), vl_success); });
    std::thread b([&] { EXPECT_EQ(vl_set_param(other, request(2000).c_str(), "x"), vl_success); });
    a.join();
    b.join();
    const int met = Recorder::met.load();
    // Meeting mode is switched off before the check, so a failed expectation does not leave later
    // tests waiting.
    Recorder::reset_meeting(0);
    EXPECT_EQ(met, 2) << "a call of one device waited for a call of another";
    delete other;
}

TEST_F(Catalogue, AQueryAfterUninitBuildsTheObjectsAnew)
{
    char out[64];
    ASSERT_EQ(vl_query_param(dev, request(1000).c_str(), out, sizeof out), vl_success);
    // The first call builds the object, so exactly one is alive here; made is kept to see the
    // rebuild.
    const int made = g_made.load();
    ASSERT_EQ(g_alive.load(), 1);
    EXPECT_EQ(vl_sdk_wrapper_uninit(), vl_success);
    EXPECT_EQ(g_alive.load(), 0) << "uninit deletes the shared object";
    EXPECT_FALSE(param_registry().Built());
    ASSERT_EQ(vl_query_param(dev, request(1000).c_str(), out, sizeof out), vl_success);
    EXPECT_EQ(g_made.load(), made + 1) << "the next call makes a fresh object";
    EXPECT_EQ(g_alive.load(), 1);
    EXPECT_STREQ(out, "{\"ok\":1}");
}

// ---- Device facts and the connection -------------------------------------------

TEST_F(Catalogue, DeviceFactsAndConnectionCalls)
{
    // With a null device, the channel counts and the even-check setter return vl_fail, while
    // reset, simple command and login return vl_invalid_device.
    EXPECT_EQ(vl_get_channel_number(nullptr), vl_fail);
    EXPECT_EQ(vl_get_analogy_channel_number(nullptr), vl_fail);
    EXPECT_EQ(vl_get_channel_number(dev), 0);
    EXPECT_EQ(vl_reset_connection(nullptr), vl_invalid_device);
    EXPECT_EQ(vl_send_simple_command(nullptr, nullptr), vl_invalid_device);
    EXPECT_EQ(vl_set_even_check_data(nullptr, 5), vl_fail);
    EXPECT_EQ(vl_device_login(nullptr, "{}", nullptr, nullptr, nullptr), vl_invalid_device);

    // Not logged in: nothing reaches the network SDK.
    vl_simple_command command { 890, 611, { 3, 4 } };
    // Before login, reset and simple command still report success but reach nothing, as the empty
    // fake records show; the even check fails.
    EXPECT_EQ(vl_reset_connection(dev), vl_success);
    EXPECT_EQ(vl_send_simple_command(dev, &command), vl_success);
    EXPECT_EQ(vl_set_even_check_data(dev, 5), vl_fail);
    EXPECT_TRUE(sdk.resets.empty());
    EXPECT_TRUE(sdk.commands.empty());
    EXPECT_TRUE(sdk.even_checks.empty());

    // The fake device reports 300 system channels and 4 analog channels; the first count is above
    // what fits in a byte.
    sdk.dev = fake::device_of_type(3, 300);
    sdk.dev.analog_ch_num = 4;
    log_in();
    EXPECT_EQ(vl_get_channel_number(dev), 300) << "sys_channel_num beyond 255";
    EXPECT_EQ(vl_get_analogy_channel_number(dev), 4);
    sdk.dev.sys_channel_num = 0;
    sdk.dev.channel_num = 16;
    // Re-reads the device facts from the fake, so the changed counts are visible to the
    // channel-number export.
    dev->conn().refresh_device_info(false);
    EXPECT_EQ(vl_get_channel_number(dev), 16) << "ChannelNum when sys_channel_num is 0";

    const int handle = dev->conn().login_handle();
    EXPECT_EQ(vl_reset_connection(dev), vl_success);
    EXPECT_EQ(sdk.resets, std::vector<int> { handle });
    EXPECT_TRUE(logged("call <connection reset_connection> result:success"));

    sdk.commands.clear();
    EXPECT_EQ(vl_send_simple_command(dev, &command), vl_success);
    EXPECT_EQ(sdk.commands, std::vector<int> { 611 });
    EXPECT_EQ(vl_send_simple_command(dev, nullptr), vl_success) << "a null command sends nothing";
    EXPECT_EQ(sdk.commands.size(), 1u);
    sdk.command_ok = false;
    EXPECT_EQ(vl_send_simple_command(dev, &command), vl_success) << "0 also when the device refuses";

    // Zero is refused without reaching the SDK: the recorded even checks below hold only 77 and
    // 78.
    EXPECT_EQ(vl_set_even_check_data(dev, 0), vl_fail);
    EXPECT_EQ(vl_set_even_check_data(dev, 77), vl_success);
    // The SDK's -1 turns into vl_fail, yet the call was still sent, as the record of 78 shows.
    sdk.even_check_result = -1;
    EXPECT_EQ(vl_set_even_check_data(dev, 78), vl_fail);
    EXPECT_EQ(sdk.even_checks, (std::vector<std::pair<int, int>> { { handle, 77 }, { handle, 78 } }));
}

TEST_F(Catalogue, AsynchronousJsonRequestsPassTheirTwentyOneBytes)
{
    vl_async_json_request r;
    // The whole struct is zeroed, padding included, so the 21-byte compare below sees only defined
    // bytes.
    std::memset(&r, 0, sizeof r);
    // Distinct non-zero values in the first and fifth words and in the flag let the byte compare
    // catch a field copied to the wrong place.
    r.words[0] = 429;
    r.words[4] = -7;
    r.flag = 0xA5;
    // Start returns 0 for a null device and when not logged in. Stop reports an invalid instance
    // for a null device or instance 0, and vl_fail when not logged in.
    EXPECT_EQ(vl_start_async_query_json(nullptr, &r), 0);
    EXPECT_EQ(vl_start_async_query_json(dev, &r), 0) << "not logged in";
    EXPECT_EQ(vl_stop_async_json(nullptr, 3), vl_invalid_instance);
    EXPECT_EQ(vl_stop_async_json(dev, 0), vl_invalid_instance);
    EXPECT_EQ(vl_stop_async_json(dev, 3), vl_fail) << "not logged in";
    EXPECT_TRUE(sdk.async_starts.empty());

    log_in();
    EXPECT_EQ(vl_start_async_query_json(dev, nullptr), 0);
    // Start passes back the fake SDK's own answer: 41 here, and 0 once async_result is set to 0.
    EXPECT_EQ(vl_start_async_query_json(dev, &r), 41);
    sdk.async_result = 0;
    EXPECT_EQ(vl_start_async_set_json(dev, &r), 0) << "the SDK's own answer";
    ASSERT_EQ(sdk.async_starts.size(), 2u);
    // The query record sent is 276 bytes and the set record 268. Each begins with the caller's 21
    // bytes and is zero after them.
    const size_t sizes[] = { 276, 268 };
    for (size_t i = 0; i < 2; ++i) {
        const auto& bytes = sdk.async_starts[i].bytes;
        ASSERT_EQ(bytes.size(), sizes[i]);
        EXPECT_EQ(std::memcmp(bytes.data(), &r, 21), 0);
        for (size_t k = 21; k < bytes.size(); ++k)
            ASSERT_EQ(bytes[k], 0) << "byte " << k << " of record " << i;
    }
    EXPECT_FALSE(sdk.async_starts[0].set);
    EXPECT_TRUE(sdk.async_starts[1].set);
    // Stop passes the instance number to the SDK together with the current login handle.
    EXPECT_EQ(vl_stop_async_json(dev, 41), vl_success);
    EXPECT_EQ(sdk.async_stops, (std::vector<std::pair<int, int>> { { dev->conn().login_handle(), 41 } }));
}

// ---- Import and export ------------------------------------------------------------

TEST_F(Catalogue, ImportChecksItsDataBeforeAnyTransfer)
{
    log_in();
    // One byte over the maximum and filled with 0x5A, so it can serve both the over-length row and
    // the full-size send below.
    std::vector<uint8_t> data(VLNET_PARAM_IMPORT_DATA_MAX + 1, 0x5A);
    struct Row {
        const void* data;
        int32_t length;
        int expected;
    };
    // Each of these is refused as an invalid argument before anything is sent: null data, a
    // negative length, and one byte over the maximum.
    const Row refused[] = {
        { nullptr, 10, vl_invalid_argument },
        { data.data(), -1, vl_invalid_argument },
        { data.data(), VLNET_PARAM_IMPORT_DATA_MAX + 1, vl_invalid_argument },
    };
    for (const Row& row : refused) {
        vl_remote_import_param p { dev, row.data, row.length };
        EXPECT_EQ(vl_remote_import(&p), row.expected) << row.length;
    }
    vl_remote_import_param none { nullptr, data.data(), 1 };
    EXPECT_EQ(vl_remote_import(&none), vl_invalid_device);
    EXPECT_EQ(vl_remote_import(nullptr), vl_invalid_device);
    EXPECT_TRUE(sdk.imports.empty()) << "nothing was sent";

    // Marking the first and last bytes of the maximum length lets the data compare catch a shift
    // or a cut.
    data[0] = 1;
    data[VLNET_PARAM_IMPORT_DATA_MAX - 1] = 2;
    vl_remote_import_param full { dev, data.data(), VLNET_PARAM_IMPORT_DATA_MAX };
    EXPECT_EQ(vl_remote_import(&full), vl_success);
    ASSERT_EQ(sdk.imports.size(), 1u);
    const auto& sent = sdk.imports[0];
    EXPECT_EQ(sent.handle, dev->conn().login_handle());
    // The fake records a fixed block size regardless of the length sent, a 32-byte zero head, and
    // then exactly the caller's bytes.
    EXPECT_EQ(sent.size, 393256u);
    EXPECT_EQ(sent.length, uint32_t(VLNET_PARAM_IMPORT_DATA_MAX));
    EXPECT_EQ(sent.head, std::vector<uint8_t>(32, 0));
    EXPECT_EQ(sent.data, std::vector<uint8_t>(data.begin(), data.begin() + VLNET_PARAM_IMPORT_DATA_MAX));

    sdk.import_result = 0;
    // A length of 0 is not refused by the wrapper. It is sent, and the SDK's answer of 0 becomes
    // vl_fail.
    vl_remote_import_param empty { dev, data.data(), 0 };
    EXPECT_EQ(vl_remote_import(&empty), vl_fail) << "the SDK refused it";
    EXPECT_EQ(sdk.imports.back().length, 0u);
}

TEST_F(Catalogue, ImportAndExportSucceedOnlyWhenTheSdkAnswersOne)
{
    log_in();
    const uint8_t data[] = { 'c', 'f', 'g' };
    sdk.export_data = "config";
    // 1: the device took it or handed it over; 2: the user has no right;
    // anything else: no answer the SDK gives for success.
    const std::pair<int, int> answers[]
        = { { 1, vl_success }, { 2, vl_fail }, { 0, vl_fail }, { -1, vl_fail }, { 3, vl_fail } };
    // Only an SDK answer of 1 maps to success; even the no-right answer 2 comes back as vl_fail
    // from both exports.
    for (const auto& [answer, expected] : answers) {
        sdk.import_result = answer;
        sdk.export_result = answer;
        vl_remote_import_param in { dev, data, int32_t(sizeof data) };
        EXPECT_EQ(vl_remote_import(&in), expected) << "the import's SDK answered " << answer;
        vl_remote_export_param out { dev, nullptr, nullptr };
        EXPECT_EQ(vl_remote_export(&out), expected) << "the export's SDK answered " << answer;
    }
    EXPECT_EQ(sdk.imports.size(), std::size(answers)) << "each was sent once";
    EXPECT_EQ(sdk.exports.size(), std::size(answers));
}

namespace
{
// Collects the callback's arguments. The first is an intptr_t, so a pointer passed through it
// keeps its full width.
struct Progress {
    std::vector<std::pair<intptr_t, int>> calls;
    static void VL_CALL on_progress(intptr_t first, int second, void* user)
    {
        static_cast<Progress*>(user)->calls.push_back({ first, second });
    }
};
} // namespace

TEST_F(Catalogue, ExportHandsTheBlockAddressToTheCaller)
{
    log_in();
    sdk.export_data = "config";
    Progress progress;
    // The callback and its user pointer go into the export parameters, and the wrapper calls it
    // once with the block.
    vl_remote_export_param p { dev, &Progress::on_progress, &progress };
    EXPECT_EQ(vl_remote_export(&p), vl_success);
    ASSERT_EQ(progress.calls.size(), 1u);
    // The first argument converts back to the fake's export block itself. The six bytes of
    // "config" sit 40 bytes into it, and the second argument is their count, 6.
    const char* block = reinterpret_cast<const char*>(progress.calls[0].first);
    EXPECT_EQ(block, sdk.export_block.data()) << "the address itself, at a pointer's width";
    EXPECT_EQ(progress.calls[0].second, 6) << "the data's byte count";
    EXPECT_EQ(std::string(block + 40, 6), "config");

    vl_remote_export_param quiet { dev, nullptr, nullptr };
    sdk.export_result = 0;
    EXPECT_EQ(vl_remote_export(&quiet), vl_fail) << "runs without a callback and maps the refusal";
    EXPECT_EQ(sdk.exports.size(), 2u);
    EXPECT_EQ(vl_remote_export(nullptr), vl_invalid_device);
}

// ---- P2P ---------------------------------------------------------------------------

namespace
{
// Keeps every JSON text delivered to the callback; a null text is stored as "(null)" so that it
// still shows.
struct Texts {
    std::vector<std::string> texts;
    static void VL_CALL on_text(const char* json, void* user)
    {
        static_cast<Texts*>(user)->texts.emplace_back(json ? json : "(null)");
    }
};

std::string stand_in_calls()
{
    std::vector<char> out(1 << 20);
    const int n = VLNetStandInCalls(out.data(), int(out.size()), 1);
    return n >= 0 ? std::string(out.data(), size_t(n)) : std::string();
}
} // namespace

TEST_F(Catalogue, P2PStatusChecksItsRequestAndPassesTheStatus)
{
    Texts seen;
    // A 63-byte id is accepted in full, while the 64-byte id in the refused rows is an invalid
    // argument.
    const std::string id63(63, 'P');
    // A missing id, type or time-out, or an over-long id, is an invalid argument. A negative
    // time-out and unparseable JSON are parse errors.
    const std::pair<std::string, int> refused[] = {
        { R"({"p2p type": "tutk", "time out": 500})", vl_invalid_argument },
        { R"({"p2p id": "X1", "time out": 500})", vl_invalid_argument },
        { R"({"p2p id": "X1", "p2p type": "tutk"})", vl_invalid_argument },
        { "{\"p2p id\": \"" + std::string(64, 'P') + "\", \"p2p type\": \"tutk\", \"time out\": 500}",
            vl_invalid_argument },
        { R"({"p2p id": "X1", "p2p type": "tutk", "time out": -5})", vl_parse_json_error },
        { "{", vl_parse_json_error },
    };
    for (const auto& [json, code] : refused)
        EXPECT_EQ(vl_check_p2p_status(json.c_str(), &Texts::on_text, &seen), code) << json;
    EXPECT_EQ(vl_check_p2p_status(nullptr, &Texts::on_text, &seen), vl_parse_json_error);
    EXPECT_TRUE(seen.texts.empty()) << "no callback for a refused request";
    stand_in_calls();

    const std::string ok = "{\"p2p id\": \"" + id63 + "\", \"p2p type\": \"dorvex_ez\", \"time out\": 500}";
    setenv("VLNET_P2P_CHECK_STATUS", "-22", 1);
    EXPECT_EQ(vl_check_p2p_status(ok.c_str(), &Texts::on_text, &seen), -22);
    unsetenv("VLNET_P2P_CHECK_STATUS");
    ASSERT_EQ(seen.texts.size(), 1u);
    EXPECT_EQ(seen.texts[0], "{\n\t\"status\" : -22\n}");
    // The logged line carries the whole id, the 500 time-out and kind 21, the kind P2PKindTable
    // expects for that type word.
    EXPECT_EQ(stand_in_calls(), "VLNetCheckP2POnlineStatus " + id63 + " 500 21\n")
        << "the 63-byte id whole, the time-out and the kind";

    setenv("VLNET_P2P_CHECK_REFUSE", "1", 1);
    EXPECT_EQ(vl_check_p2p_status(ok.c_str(), &Texts::on_text, &seen), vl_fail);
    unsetenv("VLNET_P2P_CHECK_REFUSE");
    EXPECT_EQ(seen.texts.size(), 1u) << "no callback when the SDK refuses the check";
}

TEST_F(Catalogue, P2PKindTable)
{
    // The word-to-kind table the init export must use. The two variants of a pair share one kind,
    // and unknown words, a different case or a trailing space all fall back to kind 0.
    const std::pair<const char*, int> kinds[] = {
        { "ip", 0 },
        { "id", 1 },
        { "tutk", 2 },
        { "ddns", 23 },
        { "vl", 24 },
        { "vv", 5 },
        { "dorvex_kp", 4 },
        { "dorvex_kp_pro", 4 },
        { "dorvex_lx", 7 },
        { "dorvex_nc", 10 },
        { "dorvex_nc_pro", 10 },
        { "dorvex_sg", 11 },
        { "dorvex_sg_pro", 11 },
        { "dorvex_ez", 21 },
        // The login's words for kinds 9 and 14 are no kinds here.
        { "dorvex_vv", 0 },
        { "dorvex_hm", 0 },
        { "TUTK", 0 },
        { "tutk ", 0 },
    };
    stand_in_calls();
    std::string expected;
    // Every word, known or not, initialises with success, and each adds one log line with its kind
    // and a trailing 0.
    for (const auto& [word, kind] : kinds) {
        const std::string json = std::string("{\"p2p type\": \"") + word + "\"}";
        EXPECT_EQ(vl_init_p2p_resource_manual(json.c_str()), vl_success) << word;
        expected += std::string("VLNetInitP2P ") + word + " " + std::to_string(kind) + " 0\n";
    }
    EXPECT_EQ(stand_in_calls(), expected);
    // A missing or empty type is an invalid argument; bad or null JSON is a parse error.
    EXPECT_EQ(vl_init_p2p_resource_manual("{}"), vl_invalid_argument);
    EXPECT_EQ(vl_init_p2p_resource_manual("{\"p2p type\": \"\"}"), vl_invalid_argument);
    EXPECT_EQ(vl_init_p2p_resource_manual("{"), vl_parse_json_error);
    EXPECT_EQ(vl_init_p2p_resource_manual(nullptr), vl_parse_json_error);
}

TEST_F(Catalogue, NetworkStateCallsReachTheNetworkSdk)
{
    // Drains the log so the comparison below sees only these six calls.
    stand_in_calls();
    EXPECT_EQ(vl_register_p2p_process_callback(nullptr, nullptr), vl_success);
    EXPECT_EQ(vl_destroy_p2p_resource_enter_background(), vl_success);
    EXPECT_EQ(vl_enable_tutk_many_connection(1), vl_success);
    EXPECT_EQ(vl_p2p_register_id(9), 0);
    EXPECT_EQ(vl_network_status_changed(), vl_success);
    EXPECT_EQ(vl_set_operator_plmn(46001), vl_success);
    EXPECT_EQ(stand_in_calls(),
        "VLNetRegisterP2PProcessCallback null (nil)\n"
        "VLNetP2PEnterBackgroundDestroy\n"
        "VLNetEnableTutkManyConnection 1\n"
        "VLNetP2PRegisterId 9\n"
        "VLNetNetworkStatusChanged zero\n"
        "VLNetSetOperatorPlmn 46001\n");
}

// ---- Recorded files --------------------------------------------------------------

namespace
{

constexpr uint64_t kBegin = 1709251199ull * 1000000 + 500000; // 2024-03-01 00:00:00 by rounding
constexpr uint64_t kEnd = kBegin + 3600ull * 1000000 + 1499; // an hour and 1.499 ms later

// Writes four frames: key at the begin time, video 40 ms later, key 80 ms later and audio at the
// end time. The file therefore spans kBegin to kEnd and holds two key frames, which
// FileTimeOfARecording counts.
std::string write_recording(const TestDir& dir, const std::string& name, const std::string& password = {})
{
    vlplay::record_file_writer w;
    const std::string path = dir.path() + "/" + name;
    EXPECT_TRUE(w.create(path, password));
    const char frame[] = "frame";
    EXPECT_TRUE(w.add_frame(vlplay::frame_type::key, kBegin, frame, sizeof frame));
    EXPECT_TRUE(w.add_frame(vlplay::frame_type::video, kBegin + 40000, frame, sizeof frame));
    EXPECT_TRUE(w.add_frame(vlplay::frame_type::key, kBegin + 80000, frame, sizeof frame));
    EXPECT_TRUE(w.add_frame(vlplay::frame_type::audio, kEnd, frame, sizeof frame));
    EXPECT_TRUE(w.close());
    return path;
}

// A failed open ends the helper through ASSERT_NE, and the test goes on to find the file missing.
void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// Returns an empty vector when the file cannot be opened; the size check in
// OpenResultsOfTheFileExports catches that.
std::vector<uint8_t> read_bytes(const std::string& path)
{
    std::vector<uint8_t> out;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return out;
    int c;
    while ((c = std::fgetc(f)) != EOF)
        out.push_back(uint8_t(c));
    std::fclose(f);
    return out;
}

} // namespace

TEST_F(Catalogue, FileTimeOfARecording)
{
    TestDir dir;
    const std::string path = write_recording(dir, "plain.vlr");
    char out[512];
    ASSERT_EQ(vl_get_file_time(path.c_str(), out, sizeof out), vl_success);
    Json::Value v = json(out);
    EXPECT_EQ(v["begin time"], "2024-03-01 00:00:00");
    EXPECT_EQ(v["end time"], "2024-03-01 01:00:00");
    // Milliseconds are rounded to nearest: kBegin ends in 500000 microseconds, giving 500 ms, and
    // kEnd ends in 501499, giving 501 ms.
    EXPECT_EQ(v["begin time millisecond"].asUInt64(), (kBegin + 500) / 1000);
    EXPECT_EQ(v["end time millisecond"].asUInt64(), (kEnd + 500) / 1000);
    // The output is multi-line styled JSON, not compact text.
    EXPECT_NE(std::string(out).find("\n\t\"begin time\" : "), std::string::npos) << "styled";
    EXPECT_EQ(vl_get_file_key_frame_count(path.c_str()), 2);

    const std::string json_request = "{\"file_name\": \"" + path + "\"}";
    char out1[512];
    vl_file_time_param p { json_request.c_str(), out1, sizeof out1 };
    ASSERT_EQ(vl_get_file_time_v1(&p), vl_success);
    EXPECT_STREQ(out1, out);
    // A size equal to the text length leaves no room for the terminator, so the export reports
    // buffer too small.
    p.size = int(std::strlen(out));
    EXPECT_EQ(vl_get_file_time_v1(&p), vl_buffer_too_small);
    p.out = nullptr;
    EXPECT_EQ(vl_get_file_time_v1(&p), vl_buffer_too_small) << "the v1 export keeps -6 for a null buffer";
    EXPECT_EQ(vl_get_file_time(path.c_str(), nullptr, 10), vl_invalid_argument);
    EXPECT_EQ(vl_get_file_time(path.c_str(), out, int(std::strlen(out))), vl_buffer_too_small);
    // A null parameter block or a null JSON in it makes the v1 export return vl_fail.
    EXPECT_EQ(vl_get_file_time_v1(nullptr), vl_fail);
    vl_file_time_param no_json { nullptr, out1, sizeof out1 };
    EXPECT_EQ(vl_get_file_time_v1(&no_json), vl_fail);
}

TEST_F(Catalogue, OpenResultsOfTheFileExports)
{
    TestDir dir;
    const std::string good = write_recording(dir, "good.vlr");
    const std::vector<uint8_t> bytes = read_bytes(good);
    ASSERT_GT(bytes.size(), 80u);

    std::vector<uint8_t> bad_frame = bytes;
    bad_frame[64 + 16] ^= 1; // the first frame's payload
    write_bytes(dir.path() + "/checksum.vlr", bad_frame);
    // Dropping the last three bytes leaves a file the reader cannot decode.
    std::vector<uint8_t> cut(bytes.begin(), bytes.end() - 3);
    write_bytes(dir.path() + "/cut.vlr", cut);
    // A 16-byte MP4 header whose brand the exports treat as standard. After one brand byte is
    // changed below, the file is expected to count as an unknown MP4.
    std::vector<uint8_t> mp4 = { 0, 0, 0, 24, 'f', 't', 'y', 'p', 'i', 's', 'o', 'm', 0, 0, 0, 0 };
    write_bytes(dir.path() + "/standard.mp4", mp4);
    mp4[8] = 'q';
    write_bytes(dir.path() + "/other.mp4", mp4);
    write_recording(dir, "locked.vlr", "secret");
    // A directory carrying a recording's name cannot be read as a file, which gives an access
    // error.
    std::filesystem::create_directory(dir.path() + "/folder.vlr");

    struct Row {
        std::string file;
        int code; // of both file-time exports
    };
    const Row rows[] = {
        { "missing.vlr", vl_file_not_found }, { "folder.vlr", vl_file_access_error },
        { "locked.vlr", vl_need_input_password }, { "standard.mp4", vl_hk_mp4_file },
        { "other.mp4", vl_unknown_mp4_file }, { "cut.vlr", vl_unknown_error }, // undecodable (-7)
        { "checksum.vlr", vl_unknown_error }, // bad checksum (-8)
    };
    for (const Row& row : rows) {
        const std::string path = dir.path() + "/" + row.file;
        // Pre-filled text, so the check can see that no failing open writes into the buffer.
        char out[256] = "untouched";
        EXPECT_EQ(vl_get_file_time(path.c_str(), out, sizeof out), row.code) << row.file;
        EXPECT_STREQ(out, "untouched") << row.file;
        // This request uses the "filename" key, while FileTimeOfARecording uses "file_name"; both
        // name the file.
        const std::string json_request = "{\"filename\": \"" + path + "\"}";
        vl_file_time_param p { json_request.c_str(), out, sizeof out };
        EXPECT_EQ(vl_get_file_time_v1(&p), row.code) << row.file;
        // Any file that cannot be opened yields a key-frame count of 0, as does a null path below.
        EXPECT_EQ(vl_get_file_key_frame_count(path.c_str()), 0) << row.file;
    }
    EXPECT_EQ(vl_get_file_key_frame_count(nullptr), 0);
}

TEST_F(Catalogue, FileTimeV1WithItsPasswordAndName)
{
    TestDir dir;
    const std::string password63(63, 'k');
    const std::string path = write_recording(dir, "locked.vlr", password63);
    char out[512];
    // A longer password is cut to its first 63 bytes, which open the file.
    const std::string json_request
        = "{\"file name\": \"" + path + "\", \"password\": \"" + password63 + "EXTRA\", \"comv_index\": 2}";
    vl_file_time_param p { json_request.c_str(), out, sizeof out };
    EXPECT_EQ(vl_get_file_time_v1(&p), vl_success);
    // A wrong password gives the same code as no password at all.
    const std::string wrong = "{\"filename\": \"" + path + "\", \"password\": \"nope\"}";
    p.json = wrong.c_str();
    EXPECT_EQ(vl_get_file_time_v1(&p), vl_need_input_password);
    // The first non-empty of the three names counts.
    const std::string second
        = "{\"filename\": \"\", \"file_name\": \"" + path + "\", \"password\": \"" + password63 + "\"}";
    p.json = second.c_str();
    EXPECT_EQ(vl_get_file_time_v1(&p), vl_success);

    // A name that does not fit the player's 1024 bytes is refused, not cut
    // (nor run into the times that follow it in the entry).
    for (const size_t length : { size_t(1024), size_t(1030), size_t(1100) }) {
        const std::string name = dir.path() + "/" + std::string(length - dir.path().size() - 1, 'n');
        ASSERT_EQ(name.size(), length);
        const std::string long_name = "{\"filename\": \"" + name + "\"}";
        p.json = long_name.c_str();
        EXPECT_EQ(vl_get_file_time_v1(&p), vl_invalid_argument) << length;
    }
    // A number where a name belongs and an array where a password belongs make the export return
    // vl_fail.
    p.json = R"({"filename": 5.5, "password": []})";
    EXPECT_EQ(vl_get_file_time_v1(&p), vl_fail) << "a value of the wrong type";
}

TEST_F(Catalogue, PlayerSettingsAndConsoleLog)
{
    // A null config is accepted, unparseable JSON is a parse error, and a null value for the
    // decode count is accepted while a string value is a parse error.
    EXPECT_EQ(vl_play_dynamic_config(nullptr, nullptr), vl_success);
    EXPECT_EQ(vl_play_dynamic_config(nullptr, "{"), vl_parse_json_error);
    EXPECT_EQ(vl_play_dynamic_config(nullptr, R"({"max hardware decode num": 4})"), vl_success);
    EXPECT_EQ(vl_play_dynamic_config(nullptr, R"({"max hardware decode num": null})"), vl_success);
    EXPECT_EQ(vl_play_dynamic_config(nullptr, R"({"max hardware decode num": "four"})"), vl_parse_json_error);
    EXPECT_EQ(vl_enable_console_log(0), 1) << "the player's answer";
}

} // namespace catalogue_unit_test
