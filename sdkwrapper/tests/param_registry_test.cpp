// The parameter registry: building, lookups, the query and set contract, and
// teardown by vl_sdk_wrapper_uninit.
#include "common/json.h"
#include "params/ParamRegistry.h"
#include "vl_sdk_wrapper.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <set>
#include <thread>
#include <vector>

namespace
{

// Probe and Plain objects alive at the moment; tests reset it before counting what a registry
// builds and frees.
std::atomic<int> g_alive { 0 };
// Counts only Probe constructions, so a count of 1 means one Probe was ever made.
std::atomic<int> g_made { 0 };

// Records which operation the dispatcher called, and with what.
class Probe : public CParamBase
{
public:
    Probe()
    {
        ++g_alive;
        ++g_made;
    }
    ~Probe() override { --g_alive; }
    // Each override answers with a text naming itself and its arguments, so a test can read which
    // operation the dispatcher chose.
    std::string QueryParamWithData(device*, std::string data) override { return "with_data:" + data; }
    std::string QueryParam(device*, bool defaults) override { return defaults ? "defaults" : "current"; }
    std::string GetCachedParam(device*) override { return "cached"; }
    std::string QueryChannelParam(device*, int channel) override
    {
        return "channel:" + std::to_string(channel);
    }
    std::string QueryTemporaryParam(device*) override { return "temporary"; }
    int SetParam(device*, std::string data) override
    {
        // The data "refuse" yields kParamSetNoRight; anything else succeeds.
        return data == "refuse" ? kParamSetNoRight : kParamSetDone;
    }
    int SetChannelParam(device*, int channel, std::string) override
    {
        // Channel 7 is the one failing channel, so the tests can tell a channel set from a
        // whole-page set.
        return channel == 7 ? kParamSetFailed : kParamSetDone;
    }
};

// Overrides nothing, so every query and set reaches the base class: queries answer kParamAnswerErr
// and sets fail.
class Plain : public CParamBase
{
public:
    Plain() { ++g_alive; }
    ~Plain() override { --g_alive; }
};

// A page with a per-device cache, the way parameter classes keep the records
// of a device's last query: a query reads the device's values (here: the
// device's address as a name), a set writes the given fields into the cached
// document field by field and fails on the first field it cannot write.
class CachePage : public CParamBase
{
public:
    std::string QueryParam(device* dev, bool) override
    {
        // The owner field holds the device pointer's value as a decimal number, so each device's
        // document differs and the thread test can tell whose record it reads; the pointer is
        // never dereferenced.
        Json::Value doc(Json::objectValue);
        doc["owner"] = std::to_string(reinterpret_cast<std::uintptr_t>(dev));
        doc["a"] = 0;
        doc["b"] = 0;
        StoreDocument(dev, doc);
        return vljson::write_compact(doc);
    }
    std::string GetCachedParam(device* dev) override
    {
        // A device with no stored document reads as null and answers kParamAnswerErr.
        const Json::Value doc = CachedDocument(dev);
        return doc.isNull() ? kParamAnswerErr : vljson::write_compact(doc);
    }
    int SetParam(device* dev, std::string data) override
    {
        Json::Value fields;
        // Input that does not parse, or is not an object, fails before the cache is touched.
        if (!vljson::parse(data, fields) || !fields.isObject())
            return kParamSetFailed;
        // Fields are written one at a time and may fail midway; the ParamCache test expects a
        // failed return to leave the stored document as it was before the call.
        return UpdateCache(dev, [&](Json::Value& doc) {
            if (doc.isNull())
                return int(kParamSetFailed); // nothing queried yet
            for (const auto& name : fields.getMemberNames()) {
                if (!doc.isMember(name))
                    return int(kParamSetFailed); // the fields before it were written already
                doc[name] = fields[name];
            }
            return int(kParamSetDone);
        });
    }
};

// Key 10 appears twice and key 30 has no factory, so a build makes two objects: one Probe, one
// Plain.
std::vector<ParamRegistryEntry> test_table()
{
    return {
        { 10, "Probe", &MakeParam<Probe> },
        { 20, "Plain", &MakeParam<Plain> },
        { 30, "NotYetBuilt", nullptr },
        { 10, "Duplicate", &MakeParam<Plain> },
    };
}

} // namespace

TEST(ParamRegistry, DefaultTableHasEveryMessageOnce)
{
    // Thirty-four entries with no message twice; four known ids are checked to be present.
    const auto& table = DefaultParamTable();
    EXPECT_EQ(table.size(), 34u);
    std::set<int> messages;
    for (const auto& entry : table)
        EXPECT_TRUE(messages.insert(entry.message).second) << entry.message;
    EXPECT_TRUE(
        messages.count(573) && messages.count(160608) && messages.count(160825) && messages.count(508));
}

TEST(ParamRegistry, BuildFindClearRebuild)
{
    // Reset so the counts below reflect only this registry's objects.
    g_alive = 0;
    {
        ParamRegistry registry(test_table());
        // A new registry builds nothing until Build is called.
        EXPECT_FALSE(registry.Built());
        registry.Build();
        EXPECT_TRUE(registry.Built());
        EXPECT_EQ(registry.Size(), 2u);
        EXPECT_EQ(g_alive, 2);
        // Key 10's first entry, the Probe, is kept; the later Plain under the same key is neither
        // kept nor built, as the count of 2 shows.
        ASSERT_NE(dynamic_cast<Probe*>(registry.Find(10)), nullptr) << "the first entry of a key wins";
        EXPECT_NE(registry.Find(20), nullptr);
        EXPECT_EQ(registry.Find(30), nullptr) << "a class not built yet stays an unknown message";
        EXPECT_EQ(registry.Find(0), nullptr);
        CParamBase* first = registry.Find(10);
        // A second Build keeps the same objects: Find returns the same pointer and no object is
        // made.
        registry.Build(); // later calls change nothing
        EXPECT_EQ(registry.Find(10), first);
        EXPECT_EQ(g_alive, 2);

        // Clear deletes the objects and marks the registry unbuilt; Build then makes a fresh set.
        registry.Clear();
        EXPECT_FALSE(registry.Built());
        EXPECT_EQ(registry.Size(), 0u);
        EXPECT_EQ(g_alive, 0);
        registry.Build();
        EXPECT_EQ(g_alive, 2);
    }
    // The registry's destructor deletes the objects that were still built.
    EXPECT_EQ(g_alive, 0) << "objects left at unload are freed";
}

TEST(ParamRegistry, ConcurrentBuildMakesOneSetOfObjects)
{
    // Eight threads race to Build one registry; one Probe made in all shows exactly one build ran.
    g_made = 0;
    ParamRegistry registry(test_table());
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] { registry.Build(); });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(g_made, 1);
    EXPECT_EQ(registry.Size(), 2u);
}

// Query types map to operations: 1000 current, 1200 defaults, 900 with the data, 1100 temporary,
// 1300 cached, 0 to 254 a channel; 255, -1, 300 and the set types 554, 555 and 2000 answer "err".
TEST(ParamRegistry, QueryTypesSelectOperations)
{
    Probe probe;
    struct Case {
        int type;
        const char* answer;
    } cases[] = {
        { 1000, "current" }, { 1200, "defaults" }, { 900, "with_data:d" }, { 1100, "temporary" },
        { 1300, "cached" }, { 0, "channel:0" }, { 254, "channel:254" }, { 255, "err" }, { -1, "err" },
        { 300, "err" }, // by index: the base answers "err"
        { 554, "err" }, { 555, "err" }, { 2000, "err" }, // a set type on the query path
    };
    for (const Case& c : cases)
        EXPECT_EQ(DispatchParamQuery(probe, nullptr, c.type, "d"), c.answer) << c.type;
}

// Set types: 2000 is a page set and 0 to 254 a channel set; query types and values outside 0 to
// 254 fail.
TEST(ParamRegistry, SetTypesSelectOperations)
{
    Probe probe;
    Plain plain;
    struct Case {
        CParamBase* obj;
        int type;
        const char* data;
        int result;
    } cases[] = {
        { &probe, 2000, "x", kParamSetDone },
        { &probe, 2000, "refuse", kParamSetNoRight },
        { &probe, 3, "x", kParamSetDone },
        { &probe, 7, "x", kParamSetFailed },
        { &probe, 1000, "x", kParamSetFailed }, // a query type on the set path
        { &probe, -1, "x", kParamSetFailed },
        { &probe, 255, "x", kParamSetFailed },
        // No set of its own: a failure, never a success that wrote nothing.
        { &plain, 2000, "x", kParamSetFailed },
        { &plain, 800, "x", kParamSetFailed },
        { &plain, 801, "x", kParamSetFailed },
        { &plain, 3, "x", kParamSetFailed },
    };
    for (const Case& c : cases)
        EXPECT_EQ(DispatchParamSet(*c.obj, nullptr, c.type, c.data), c.result) << c.type << " " << c.data;

    EXPECT_EQ(ParamSetResultCode(kParamSetDone), vl_success);
    EXPECT_EQ(ParamSetResultCode(kParamSetNoRight), vl_no_right);
    EXPECT_EQ(ParamSetResultCode(kParamSetFailed), vl_fail);
    // Any result other than the three known ones maps to vl_fail.
    EXPECT_EQ(ParamSetResultCode(5), vl_fail);
}

TEST(ParamRegistry, QueryAnswersBecomeResults)
{
    // Filled with 'Z' so a refused copy can be seen to have written nothing.
    char out[8];
    std::memset(out, 'Z', sizeof out);
    EXPECT_EQ(ParamQueryResult("err", out, 8), vl_fail);
    EXPECT_EQ(ParamQueryResult("no_right", out, 8), vl_no_right);
    EXPECT_EQ(ParamQueryResult("", out, 8), vl_buffer_too_small);
    // "1234567" needs 8 bytes with its NUL, so 7 is too small; 8 is enough.
    EXPECT_EQ(ParamQueryResult("1234567", out, 7), vl_buffer_too_small);
    EXPECT_EQ(out[0], 'Z') << "nothing written";
    EXPECT_EQ(ParamQueryResult("1234567", nullptr, 8), vl_invalid_argument);
    EXPECT_EQ(ParamQueryResult("1234567", out, 8), vl_success);
    EXPECT_STREQ(out, "1234567");
}

// The shared registry is built on first use; entries without a factory stay unknown after the
// build.
TEST(ParamRegistry, UninitDeletesTheSharedObjects)
{
    ParamRegistry& registry = param_registry();
    InitParamRegistry();
    EXPECT_TRUE(registry.Built());
    for (const ParamRegistryEntry& e : DefaultParamTable()) {
        if (!e.create) {
            EXPECT_EQ(registry.Find(e.message), nullptr) << e.message << ": no class of the library yet";
        }
    }

    g_alive = 0;
    // SetTable swaps in the test table, and the next InitParamRegistry builds its two objects.
    registry.SetTable(test_table());
    InitParamRegistry();
    EXPECT_EQ(g_alive, 2);
    CParamBase* before = registry.Find(10);
    ASSERT_NE(before, nullptr);

    // Uninit deletes the built objects and leaves the registry unbuilt, so Find no longer returns
    // the freed pointer.
    EXPECT_EQ(vl_sdk_wrapper_uninit(), vl_success);
    EXPECT_EQ(g_alive, 0);
    EXPECT_FALSE(registry.Built());
    EXPECT_EQ(registry.Find(10), nullptr) << "no lookup reaches a deleted object";

    // The next parameter call builds fresh objects.
    InitParamRegistry();
    EXPECT_EQ(g_alive, 2);
    EXPECT_NE(registry.Find(10), nullptr);

    // Restoring the default table deletes the test objects, as g_alive 0 shows, and leaves the
    // registry as later tests expect it.
    registry.SetTable(DefaultParamTable());
    EXPECT_EQ(g_alive, 0);
}

TEST(ParamRegistry, AQueryAClassDoesNotHaveFails)
{
    // Plain answers every query type, channel 0 included, with kParamAnswerErr.
    Plain plain;
    for (int type : { 1000, 1200, 900, 1100, 1300, 300, 0 })
        EXPECT_EQ(DispatchParamQuery(plain, nullptr, type, "d"), kParamAnswerErr) << type;
}

TEST(ParamCache, EachDeviceHasItsOwnRecordsAndAFailedSetChangesNothing)
{
    CachePage page;
    // Fake addresses stand for devices: CachePage only turns them into numbers, never reads
    // through them.
    auto* a = reinterpret_cast<device*>(std::uintptr_t(0x1000));
    auto* b = reinterpret_cast<device*>(std::uintptr_t(0x2000));
    EXPECT_EQ(page.GetCachedParam(a), kParamAnswerErr) << "nothing cached before a query";
    // A set before any query finds a null document and fails.
    EXPECT_EQ(page.SetParam(a, R"({"a":1})"), kParamSetFailed) << "a set needs the records of a query";

    const std::string a0 = page.QueryParam(a, false);
    const std::string b0 = page.QueryParam(b, false);
    ASSERT_NE(a0, b0);
    EXPECT_EQ(page.SetParam(a, R"({"a":5})"), kParamSetDone);
    // Setting a on device a leaves b's stored text exactly as its query returned it.
    EXPECT_EQ(page.GetCachedParam(b), b0) << "a set for one device never writes another's records";
    Json::Value doc;
    ASSERT_TRUE(vljson::parse(page.GetCachedParam(a), doc));
    EXPECT_EQ(doc["a"].asInt(), 5);

    // Fails at "zz" after "a" and "b" were written on the way: nothing stays.
    const std::string before = page.GetCachedParam(a);
    // The member names come in sorted order, a then b then zz, so a and b are written before zz
    // fails; the stored document must still be the earlier one.
    EXPECT_EQ(page.SetParam(a, R"({"a":7,"b":7,"zz":7})"), kParamSetFailed);
    EXPECT_EQ(page.GetCachedParam(a), before);

    // Forgetting a drops only a's record; b's stays.
    page.ForgetDevice(a);
    EXPECT_EQ(page.GetCachedParam(a), kParamAnswerErr);
    EXPECT_EQ(page.GetCachedParam(b), b0);
}

TEST(ParamCache, DevicesOnManyThreadsKeepTheirOwnRecords)
{
    CachePage page;
    std::vector<std::thread> threads;
    std::atomic<int> mixed { 0 };
    for (int t = 0; t < 4; ++t) {
        // Each thread uses its own device, 0x1000 times (t + 1), and 200 rounds of query, set and
        // read-back; mixed counts any round that saw another device's value of a or another owner.
        threads.emplace_back([&, t] {
            auto* dev = reinterpret_cast<device*>(std::uintptr_t(0x1000 * (t + 1)));
            for (int i = 0; i < 200; ++i) {
                page.QueryParam(dev, false);
                page.SetParam(dev, "{\"a\":" + std::to_string(t) + "}");
                Json::Value doc;
                vljson::parse(page.GetCachedParam(dev), doc);
                if (doc["a"].asInt() != t || doc["owner"].asString() != std::to_string(0x1000 * (t + 1)))
                    ++mixed;
            }
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(mixed, 0);
}

TEST(ParamRegistry, AMessageWithNoClassIsUnknown)
{
    ParamRegistry& registry = param_registry();
    // With the test table, message 30 has no class and 99 no entry, and both give
    // vl_unknown_message, for queries and sets alike.
    registry.SetTable(test_table());
    char out[64];
    EXPECT_EQ(RunParamQuery(nullptr, 30, 1000, "", out, sizeof out), vl_unknown_message);
    EXPECT_EQ(RunParamQuery(nullptr, 99, 1000, "", out, sizeof out), vl_unknown_message);
    EXPECT_EQ(RunParamSet(nullptr, 99, 2000, "x"), vl_unknown_message);
    EXPECT_EQ(RunParamQuery(nullptr, 10, 1000, "", out, sizeof out), vl_success);
    EXPECT_STREQ(out, "current");
    // Message 20 maps to Plain, which has no set of its own, so the set fails with vl_fail.
    EXPECT_EQ(RunParamSet(nullptr, 20, 2000, "x"), vl_fail) << "a class without that set fails it";
    EXPECT_EQ(RunParamSet(nullptr, 10, 2000, "refuse"), vl_no_right);
    // Restores the default table so later tests start from it.
    registry.SetTable(DefaultParamTable());
}
