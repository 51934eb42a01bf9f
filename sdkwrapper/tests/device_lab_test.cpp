// The device's calls end to end against the simulator: a device's
// parameter calls and its logout wait only for that device's calls, never
// for another device's; sixteen devices queried and set from four threads
// each answer as their own device; a logout made inside a login's
// callback leaves the network SDK's shared callback thread at once, so
// other devices' callbacks come while the logged-out device still
// finishes.
//
// No verdict rests on the machine's speed: a silent device's call ends
// only when the test takes the device off the network (the reply and
// keep-alive bounds are far beyond the test's waits), so "while it still
// waits" is a state the test holds, not a time it measures.
#include "common/hex.h"
#include "lab_session.h"
#include "support/poll.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace device_lab_test
{

using lab_session::Session;

// A silent device's call ends when the test ends it, long before these.
constexpr vltest::VlnetTimes kHeldTimes { "200", "30000", "300000", "120000" };
// How long a call of a device that answers may take on a loaded machine
// before the test calls it held: far beyond a round trip, far short of
// the silent devices' calls, which never end by themselves here.
constexpr auto kGenerous = std::chrono::seconds(60);
constexpr int kGenerousMs = int(std::chrono::milliseconds(kGenerous).count());

class DeviceLab : public lab_session::DeviceLab
{
protected:
    static void SetUpTestSuite()
    {
        startLab(kHeldTimes, { "--generate", "16", "--seed", "11", "--inactive-percent", "0" });
    }

    void TearDown() override
    {
        // Every device back on the network and answering, for the next test.
        for (int n = 0; n < 16; ++n)
            sim->must(R"({"cmd":"fault","device":)" + std::to_string(n) + R"(,"clear":true})");
    }

    static void fault(int n, const std::string& members)
    {
        sim->must(R"({"cmd":"fault","device":)" + std::to_string(n) + "," + members + "}");
    }

    // Whether device n has received a request `what` (its wire name's
    // start) since its list was cleared.
    static bool received(int n, const std::string& what)
    {
        const Json::Value got
            = sim->must(R"({"cmd":"received","device":)" + std::to_string(n) + "}")["received"];
        for (const Json::Value& r : got) {
            if (r["what"].asString().rfind(what, 0) == 0)
                return true;
        }
        return false;
    }
    static void clear_received(int n)
    {
        sim->must(R"({"cmd":"received","device":)" + std::to_string(n) + R"(,"clear":true})");
    }
    static int query(device* d, int message, Json::Value* answer = nullptr)
    {
        std::vector<char> out(1 << 16);
        const std::string request = R"({"message": )" + std::to_string(message) + R"(, "type": 1000})";
        const int r = vl_query_param(d, request.c_str(), out.data(), int(out.size()));
        if (answer && r == vl_success)
            *answer = lab_session::parse(out.data());
        return r;
    }
    static int set(device* d, int message, const Json::Value& data)
    {
        const std::string request = R"({"message": )" + std::to_string(message) + R"(, "type": 2000})";
        return vl_set_param(d, request.c_str(), vljson::write_compact(data).c_str());
    }

    // Device n's stored record of a message of one structure, as bytes.
    static std::vector<uint8_t> stored(int n, int message)
    {
        const Json::Value device = state(n);
        for (const Json::Value& p : device["params"]) {
            if (p["msg"].asInt() == message)
                return vlhex::from_hex(p["hex"].asString()).value_or(std::vector<uint8_t>());
        }
        return {};
    }

    struct Logged {
        device* dev = nullptr;
        Session session;
        ~Logged() { vl_destroy_device(dev); }
    };
};

// Three devices go silent with a network-page query each in flight; a
// fourth device's query and its logout end while those three still wait
// (each of them would hold it for a whole reply time if calls of different
// devices took turns), and the silent devices' calls end, failed, only
// once they leave the network.
TEST_F(DeviceLab, ADevicesQueryAndLogoutWaitOnlyForItsOwnCalls)
{
    Logged devs[4];
    for (int n = 0; n < 4; ++n)
        ASSERT_NO_FATAL_FAILURE(open_session(devs[n].dev, devs[n].session, n));
    std::atomic<int> ended { 0 };
    int results[4] = { 0, 0, 0, 0 };
    std::vector<std::thread> silent;
    for (int n = 1; n < 4; ++n) {
        clear_received(n);
        fault(n, R"("drop":true)");
        silent.emplace_back([&, n] {
            results[n] = query(devs[n].dev, 511);
            ++ended;
        });
    }
    // All three requests are out: none of the calls waits for another.
    for (int n = 1; n < 4; ++n)
        EXPECT_TRUE(vltest::pollUntil([&] { return received(n, "QUERY_PARAM"); }, kGenerousMs))
            << "device " << n;

    auto own = std::async(std::launch::async, [&] {
        Json::Value answer;
        const int queried = query(devs[0].dev, 511, &answer);
        const int logged_out = vl_device_logout(devs[0].dev);
        return std::make_pair(queried, logged_out);
    });
    const bool done = own.wait_for(kGenerous) == std::future_status::ready;
    EXPECT_TRUE(done) << "the answering device's query and logout waited for the silent devices' calls";
    EXPECT_EQ(ended.load(), 0) << "a silent device's call ended before the test ended it";

    for (int n = 1; n < 4; ++n)
        fault(n, R"("offline":true)");
    for (auto& t : silent)
        t.join();
    if (done) {
        const auto [queried, logged_out] = own.get();
        EXPECT_EQ(queried, vl_success);
        EXPECT_EQ(logged_out, vl_success);
    }
    for (int n = 1; n < 4; ++n)
        EXPECT_EQ(results[n], vl_fail) << "device " << n;
}

// Sixteen devices, four threads, each thread querying and setting every
// device: some devices refuse the set to the user, some fail the query;
// every call answers what its own device did, and each device keeps the
// value written for it alone (SiteNumber, 5000 + its index), never
// another's.
TEST_F(DeviceLab, SixteenDevicesFromFourThreadsEachAnswerAsTheirDevice)
{
    constexpr int kDevices = 16;
    constexpr int kThreads = 4;
    // Device n's part: 0 answers, 1 refuses sets (no right), 2 fails
    // queries (a set then queries first, and fails as it did).
    auto role = [](int n) { return n % 4 == 1 ? 1 : n % 4 == 2 ? 2 : 0; };
    Logged devs[kDevices];
    for (int n = 0; n < kDevices; ++n) {
        ASSERT_NO_FATAL_FAILURE(open_session(devs[n].dev, devs[n].session, n));
        if (role(n) == 1)
            fault(n, R"("param_faults":{"524":{"set":-6}})");
        if (role(n) == 2)
            fault(n, R"("param_faults":{"524":{"query":-2}})");
    }
    auto site = [](int n) { return 5000 + n; };
    struct Outcome {
        int query = 0;
        int set = 0;
        Json::Value answer;
    };
    std::vector<std::vector<Outcome>> outcomes(kThreads, std::vector<Outcome>(kDevices));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // Each thread starts at another device: the devices' calls
            // overlap from the first.
            for (int k = 0; k < kDevices; ++k) {
                const int n = (k + t * kDevices / kThreads) % kDevices;
                Outcome& o = outcomes[size_t(t)][size_t(n)];
                o.query = query(devs[n].dev, 524, &o.answer);
                Json::Value data = o.answer.isObject() ? o.answer : Json::Value(Json::objectValue);
                data["SiteNumber"] = site(n);
                o.set = set(devs[n].dev, 524, data);
            }
        });
    }
    for (auto& t : threads)
        t.join();

    for (int n = 0; n < kDevices; ++n) {
        const int want_query = role(n) == 2 ? vl_fail : vl_success;
        const int want_set = role(n) == 1 ? vl_no_right : role(n) == 2 ? vl_fail : vl_success;
        for (int t = 0; t < kThreads; ++t) {
            const Outcome& o = outcomes[size_t(t)][size_t(n)];
            EXPECT_EQ(o.query, want_query) << "device " << n << ", thread " << t;
            EXPECT_EQ(o.set, want_set) << "device " << n << ", thread " << t;
            // Whatever the order of the threads' calls, a device answers
            // its own value or the one it had, never another device's.
            const int answered = o.answer["SiteNumber"].asInt();
            if (answered >= 5000) {
                EXPECT_EQ(answered, site(n)) << "device " << n << ", thread " << t;
            }
        }
        const std::vector<uint8_t> record = stored(n, 524);
        uint32_t kept = 0;
        if (record.size() >= 164)
            std::memcpy(&kept, record.data() + 160, 4);
        if (role(n) == 0) {
            EXPECT_EQ(kept, uint32_t(site(n))) << "device " << n << " keeps another value";
        } else {
            EXPECT_NE(kept, uint32_t(site(n))) << "device " << n << " took a set it refused or never got";
        }
    }
}

// What the logged-out device's message callback saw and did, and what the
// other devices' callbacks delivered.
struct CallbackLogout {
    std::mutex lock;
    std::condition_variable changed;
    device* dev = nullptr;
    bool armed = false;
    bool logged_out = false;
    int logout_result = 1;
    int destroy_inside = 1; // vl_destroy_device of the device, inside its own callback
    int login_inside = 1; // vl_device_login_ex of the device, inside it, its logout finishing
    std::vector<int> others; // the other devices whose message arrived

    // The device's messages: the first one once armed logs it out, from
    // inside the callback, on the network SDK's callback thread.
    static void VL_CALL on_own(const char* name, const char*, void* user)
    {
        auto* c = static_cast<CallbackLogout*>(user);
        {
            std::lock_guard<std::mutex> hold(c->lock);
            if (!c->armed || c->logged_out || std::strcmp(name, "MsgChNameChange") != 0)
                return;
        }
        const int result = vl_device_logout(c->dev);
        const int destroyed = vl_destroy_device(c->dev);
        vl_login_param again;
        std::memset(&again, 0, sizeof again);
        again.dev = c->dev;
        again.json = "{}";
        const int logged_in = vl_device_login_ex(&again);
        std::lock_guard<std::mutex> hold(c->lock);
        c->logged_out = true;
        c->logout_result = result;
        c->destroy_inside = destroyed;
        c->login_inside = logged_in;
        c->changed.notify_all();
    }
    struct Other {
        CallbackLogout* shared;
        int n;
    };
    static void VL_CALL on_other(const char* name, const char*, void* user)
    {
        auto* o = static_cast<Other*>(user);
        if (std::strcmp(name, "MsgChNameChange") != 0)
            return;
        std::lock_guard<std::mutex> hold(o->shared->lock);
        o->shared->others.push_back(o->n);
        o->shared->changed.notify_all();
    }
    static void VL_CALL on_status(const char*, void*) { }
};

// A device logs itself out from inside its login's message callback while
// a set of it waits for the device's answer (held back by the device): the
// logout returns at once, and the other devices' messages, four of them
// (the network SDK's callback threads are few, and shared: one of the four
// shares the logged-out device's), arrive while that set still waits, so
// while the logout still finishes. Inside that callback the device's
// destroy and a login again are refused: they would wait for the logout,
// which waits for the callback's end.
TEST_F(DeviceLab, ALogoutInsideALoginsCallbackHoldsNoSharedThread)
{
    constexpr int kOthers = 4;
    CallbackLogout shared;
    Logged own;
    own.dev = vl_create_device();
    shared.dev = own.dev;
    auto log_in = [&](device* d, int n, vl_message_callback on_message, void* user) {
        const std::string json = R"({"ip or id": ")" + state(n)["network"]["ip"].asString()
            + R"(", "user": "admin", "password": ")" + lab_session::kPassword + R"("})";
        vl_login_param p;
        std::memset(&p, 0, sizeof p);
        p.dev = d;
        p.json = json.c_str();
        p.status_callback = &CallbackLogout::on_status;
        p.message_callback = on_message;
        p.user = user;
        return vl_device_login_ex(&p);
    };
    ASSERT_EQ(log_in(own.dev, 0, &CallbackLogout::on_own, &shared), vl_success);
    Logged others[kOthers];
    std::vector<CallbackLogout::Other> contexts;
    for (int k = 0; k < kOthers; ++k)
        contexts.push_back({ &shared, k + 1 });
    for (int k = 0; k < kOthers; ++k) {
        others[k].dev = vl_create_device();
        ASSERT_EQ(log_in(others[k].dev, k + 1, &CallbackLogout::on_other, &contexts[size_t(k)]), vl_success);
    }
    // Logged in once a page answers on each of them.
    for (device* d : { own.dev, others[0].dev, others[1].dev, others[2].dev, others[3].dev })
        ASSERT_TRUE(vltest::pollUntil([&] { return query(d, 524) == vl_success; }, kGenerousMs));

    // A set of the device whose answer the device holds back: in flight
    // until the test takes the device off the network.
    Json::Value page;
    ASSERT_EQ(query(own.dev, 524, &page), vl_success);
    clear_received(0);
    fault(0, R"("param_faults":{"524":{"set_answer_delay_ms":600000}})");
    std::atomic<bool> set_ended { false };
    std::thread in_flight([&] {
        set(own.dev, 524, page);
        set_ended = true;
    });
    ASSERT_TRUE(vltest::pollUntil([&] { return received(0, "SET_PARAM"); }, kGenerousMs));

    const std::string name = vlhex::to_hex(std::string(264, '\0'));
    {
        std::lock_guard<std::mutex> hold(shared.lock);
        shared.armed = true;
    }
    sim->must(R"({"cmd":"push","device":0,"id":255,"hex":")" + name + R"("})");
    {
        std::unique_lock<std::mutex> hold(shared.lock);
        EXPECT_TRUE(shared.changed.wait_for(hold, kGenerous, [&] { return shared.logged_out; }))
            << "the logout inside the callback did not return";
    }
    for (int k = 0; k < kOthers; ++k)
        sim->must(
            R"({"cmd":"push","device":)" + std::to_string(k + 1) + R"(,"id":255,"hex":")" + name + R"("})");
    {
        std::unique_lock<std::mutex> hold(shared.lock);
        EXPECT_TRUE(
            shared.changed.wait_for(hold, kGenerous, [&] { return shared.others.size() >= size_t(kOthers); }))
            << shared.others.size() << " of the other devices' messages arrived";
        EXPECT_EQ(shared.logout_result, vl_success);
        EXPECT_EQ(shared.destroy_inside, vl_fail);
        EXPECT_EQ(shared.login_inside, vl_fail);
    }
    EXPECT_FALSE(set_ended.load()) << "the set ended before the test ended it";

    fault(0, R"("offline":true)");
    in_flight.join();
    // A logout from this thread comes after the one made inside the
    // callback, which has finished by then.
    EXPECT_EQ(vl_device_logout(own.dev), vl_success);
}

} // namespace device_lab_test
