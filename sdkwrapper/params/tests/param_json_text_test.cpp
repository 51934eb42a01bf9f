// The parameter answers written as text against the tree the JSON library
// wrote before, byte for byte: hand-made values at the edges of the
// writer, and every input of the parameter fuzz corpora read as JSON, as
// records of the field tables and as the records of the 808 page.
#include "json_reference.h"
#include "param_test_fixture.h"
#include "params/ChannelOsdParams.h"
#include "params/CloudPushParams.h"
#include "params/DeviceInfoParams.h"
#include "params/DeviceSetupParams.h"
#include "params/EmailParams.h"
#include "params/EncodeParams.h"
#include "params/ImageParams.h"
#include "params/IpChannelParams.h"
#include "params/LiveViewParams.h"
#include "params/NetworkParams.h"
#include "params/RecPlanParams.h"
#include "params/RecordingParams.h"
#include "params/RestoreLogParams.h"
#include "params/SystemSettings.h"
#include "params/UserParams.h"
#include "support/build_paths.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <limits>
#include <string>
#include <thread>

using namespace param_test;

namespace
{

std::string corpus_dir(const char* name)
{
    const char* source = std::getenv("VL_SOURCE_DIR");
    return std::string(source && *source ? source : vltest::builtSourceDir()) + "/tests/fuzz/corpus/" + name;
}

// Every input of the corpora that feed the parameter classes, the records
// the device side keeps, and the JSON pages and log conditions.
std::vector<std::pair<std::string, std::string>> corpus_inputs()
{
    std::vector<std::pair<std::string, std::string>> out;
    for (const char* name : { "param_classes", "devsim_param_records", "devsim_pages_log" }) {
        for (const auto& file : std::filesystem::directory_iterator(corpus_dir(name))) {
            std::ifstream in(file.path(), std::ios::binary);
            out.emplace_back(file.path().string(), std::string(std::istreambuf_iterator<char>(in), {}));
        }
    }
    return out;
}

// `size` bytes of the input repeated (zeros for an empty one).
std::vector<uint8_t> filled(const std::string& bytes, size_t size, size_t shift = 0)
{
    std::vector<uint8_t> out(size);
    for (size_t i = 0; i < size && !bytes.empty(); ++i)
        out[i] = uint8_t(bytes[(i + shift) % bytes.size()]);
    return out;
}

std::string text_of(const uint8_t* record, size_t size, const vlparam::field_table& table)
{
    vljson::object_text doc;
    vlparam::record_to_text(record, size, table, doc);
    std::string out;
    doc.write_to(out);
    return out + "\n";
}

Json::Value tree_of(const uint8_t* record, size_t size, const vlparam::field_table& table)
{
    Json::Value doc(Json::objectValue);
    vlparam::record_to_json(record, size, table, doc);
    return doc;
}

TEST(ParamJsonText, EdgeValuesAsTheLibraryWroteThem)
{
    Json::Value reals(Json::arrayValue);
    for (double d : { 0.1, -0.0, 0.0, 1.0, -1.5, 1e300, -1e-300, 123456789012345678.0, 1e21, 1e-7, 100.0,
             std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
             -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::denorm_min(),
             std::numeric_limits<double>::max() })
        reals.append(d);
    Json::Value whole(Json::arrayValue);
    whole.append(Json::Int64(std::numeric_limits<long long>::min()));
    whole.append(Json::UInt64(std::numeric_limits<unsigned long long>::max()));
    whole.append(0);
    whole.append(-1);
    whole.append(Json::UInt(4294967295u));
    const std::string texts[] = {
        "", "plain", std::string("nul\0inside", 10), "\x01\x1f\x7f \"\\/\b\f\n\r\t",
        "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\xef\xbf\xbf", // é € U+1F600 U+FFFF
        "\xff\xfe cut \xe2\x82", // no valid sequence
        "\xc0\xaf \xed\xa0\x80 \xf4\x90\x80\x80", // overlong, surrogate, above U+10FFFF
        "\xe6\x97\xa5\xe6\x9c\xac", // 日本
    };
    Json::Value strings(Json::arrayValue);
    for (const auto& t : texts)
        strings.append(t);

    Json::Value sorted(Json::objectValue);
    for (const char* key : { "b", "a", "ab", "A", "_", "\xc3\xa9", "aa", "" })
        sorted[key] = key;
    Json::Value sparse(Json::arrayValue);
    sparse[3] = 1; // indexes 0 to 2 never set
    Json::Value invalid_keys(Json::objectValue);
    invalid_keys["\xff"] = 1;
    invalid_keys["\xfe"] = 2; // the same key once made valid
    invalid_keys["ok"] = sparse;

    const Json::Value cases[] = {
        Json::Value(),
        Json::Value(true),
        Json::Value(Json::arrayValue),
        Json::Value(Json::objectValue),
        reals,
        whole,
        strings,
        sorted,
        sparse,
        invalid_keys,
        [&] {
            Json::Value nested(Json::objectValue);
            nested["empty"]["a"] = Json::Value(Json::arrayValue);
            nested["empty"]["o"] = Json::Value(Json::objectValue);
            nested["list"].append(strings);
            nested["list"].append(sorted);
            nested["list"].append(Json::Value(Json::objectValue));
            return nested;
        }(),
    };
    for (const Json::Value& c : cases) {
        const std::string want = reference_answer(c);
        EXPECT_EQ(vljson::write_fast(c), want);
        std::string appended = "x";
        vljson::append_value(appended, c);
        EXPECT_EQ(appended, "x" + want.substr(0, want.size() - 1));
    }

    // A text object's members sorted as a tree's, the last of a key given
    // twice kept.
    vljson::object_text doc;
    Json::Value tree(Json::objectValue);
    for (const char* key : { "b", "a", "ab", "\xc3\xa9", "a", "" }) {
        vljson::append_text(doc.member(key), std::string(key) + "!");
        tree[key] = std::string(key) + "!";
    }
    std::string text;
    doc.write_to(text);
    EXPECT_EQ(text + "\n", reference_answer(tree));
    text.clear();
    doc.write_to(text);
    EXPECT_EQ(text, "{}");
}

// Text objects of up to fifty members, given in order, reversed, shuffled
// and with keys given again, each written as the tree of the same members,
// one object written again and again.
TEST(ParamJsonText, ObjectsOfManyMembersInAnyOrderAsTheirTrees)
{
    vljson::object_text doc;
    for (size_t n : { 0, 1, 2, 3, 16, 31, 32, 33, 50 }) {
        std::vector<std::string> keys;
        for (size_t i = 0; i < n; ++i)
            keys.push_back(std::string(i % 3, 'k') + char('A' + i % 26) + std::to_string(i / 26));
        std::vector<std::vector<std::string>> orders = { keys, { keys.rbegin(), keys.rend() } };
        std::vector<std::string> shuffled = keys;
        for (size_t i = 1; i < shuffled.size(); ++i)
            std::swap(shuffled[i], shuffled[(i * 7919) % (i + 1)]);
        orders.push_back(shuffled);
        std::vector<std::string> again = shuffled;
        for (size_t i = 0; i < n; i += 4)
            again.push_back(keys[i]);
        orders.push_back(again);
        for (const auto& order : orders) {
            Json::Value tree(Json::objectValue);
            for (size_t i = 0; i < order.size(); ++i) {
                vljson::append_unsigned(doc.member(order[i]), i);
                tree[order[i]] = Json::UInt(i);
            }
            std::string text;
            doc.write_to(text);
            EXPECT_EQ(text + "\n", reference_answer(tree)) << n << " members";
        }
    }
}

TEST(ParamJsonText, CorpusInputsWrittenAsTheLibraryWroteThem)
{
    const auto inputs = corpus_inputs();
    ASSERT_GT(inputs.size(), 50u);
    const vlparam::field_table* tables[] = { &kAlarmNewIOFields[0], &kAlarmNewIOFields[1],
        &kAlarmNewIOFields[2], &kAlarmIOFields, &kAlarmMotionFields, &kChLiveFields, &kSysInfFields,
        &kHddDiskFields, &kMainEncodeFields, &kSubEncodeFields, &kIpChannelFields, &kLanCameraFields,
        &kLiveChannelFields, &kLiveParamFields };
    size_t parsed = 0;
    for (const auto& [name, bytes] : inputs) {
        SCOPED_TRACE(name);
        // The JSON in the input: from each of its first brackets on (what
        // follows the value is ignored).
        size_t starts = 0;
        for (size_t at = bytes.find_first_of("{["); at != std::string::npos && starts < 16;
             at = bytes.find_first_of("{[", at + 1), ++starts) {
            Json::Value v;
            if (vljson::parse(std::string_view(bytes).substr(at), v)) {
                ++parsed;
                EXPECT_EQ(vljson::write_fast(v), reference_answer(v));
            }
        }
        // The input as the bytes of a record of every table, at two shifts.
        for (size_t shift : { size_t(0), size_t(5) }) {
            const std::vector<uint8_t> record = filled(bytes, 4096, shift);
            for (const auto* table : tables) {
                const Json::Value tree = tree_of(record.data(), record.size(), *table);
                const std::string want = reference_answer(tree);
                EXPECT_EQ(vljson::write_fast(tree), want);
                EXPECT_EQ(text_of(record.data(), record.size(), *table), want);
            }
        }
    }
    EXPECT_GT(parsed, 20u) << "the corpora hold JSON";
}

// A class's element of a record as text against its tree written by the
// library, for every corpus input as the bytes of three records.
template <class Page> struct OpenPage : Page {
    using Page::RecordToJson;
    using Page::RecordToText;
};

template <class Page> void expect_elements_as_trees(int64_t client_kind = -1)
{
    const OpenPage<Page> page;
    const size_t size = page.layout().record_size;
    for (const auto& [name, bytes] : corpus_inputs()) {
        SCOPED_TRACE(name);
        ParamDeviceState state;
        state.header = filled(bytes, 300, 3);
        state.client_kind = client_kind;
        for (size_t r = 0; r < 3; ++r) {
            const std::vector<uint8_t> record = filled(bytes, size, 11 * r);
            state.records.insert(state.records.end(), record.begin(), record.end());
        }
        for (size_t r = 0; r < 3; ++r) {
            Json::Value tree;
            page.RecordToJson(state, r, tree);
            std::string text;
            page.RecordToText(state, r, text);
            EXPECT_EQ(text + "\n", reference_answer(tree));
        }
    }
}

TEST(ParamJsonText, ListElementsAsTheirTrees)
{
    expect_elements_as_trees<MainEncode>();
    expect_elements_as_trees<SubEncode>();
    expect_elements_as_trees<RecPlan>();
    expect_elements_as_trees<RecPlanIPC>();
    expect_elements_as_trees<RecConfig>();
    expect_elements_as_trees<ChLive>();
    expect_elements_as_trees<VideoSet>();
    expect_elements_as_trees<MerinCloSto>();
    expect_elements_as_trees<SysParamUSer>();
    expect_elements_as_trees<SysParamUSer>(kMaskingClient); // the passwords masked
    // A class written through its tree.
    expect_elements_as_trees<RecInfo>();
}

// The network page's three structures as one object (a key of two of them
// the later one's) against their tree, with and without the later two.
TEST(ParamJsonText, NetworkStructuresAsOneTree)
{
    const vlparam::field_table* tables[] = { &kNetBaseFields, &kNetIpv6Fields, &kNetRtspFields };
    const size_t sizes[] = { VLNET_PARAM_NETWORK_SIZE, VLNET_PARAM_IPV6_SIZE, VLNET_PARAM_RTSP_SIZE };
    for (const auto& [name, bytes] : corpus_inputs()) {
        SCOPED_TRACE(name);
        for (size_t parts : { 1, 3 }) {
            Json::Value tree(Json::objectValue);
            vljson::object_text doc;
            for (size_t k = 0; k < parts; ++k) {
                const std::vector<uint8_t> structure = filled(bytes, sizes[k], 7 * k);
                vlparam::record_to_json(structure.data(), structure.size(), *tables[k], tree);
                vlparam::record_to_text(structure.data(), structure.size(), *tables[k], doc);
            }
            std::string text;
            doc.write_to(text);
            EXPECT_EQ(text + "\n", reference_answer(tree));
        }
    }
}

// The disks' answer against the tree it was: per disk the header's keys,
// the sizes in KiB and the disk's keys, for no disk, one and three.
TEST(ParamJsonText, DisksAsTheirTree)
{
    for (const auto& [name, bytes] : corpus_inputs()) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> header = filled(bytes, VLNET_PARAM_STORAGE_HEADER_SIZE, 3);
        for (size_t count : { 0, 1, 3 }) {
            std::vector<uint8_t> disks;
            Json::Value tree(Json::arrayValue);
            for (size_t i = 0; i < count; ++i) {
                const std::vector<uint8_t> disk = filled(bytes, VLNET_PARAM_STORAGE_SIZE, 13 * i);
                disks.insert(disks.end(), disk.begin(), disk.end());
                Json::Value& doc = tree.append(Json::Value(Json::objectValue));
                vlparam::record_to_json(header.data(), header.size(), kHddHeaderFields, doc);
                uint64_t total = 0, free = 0;
                std::memcpy(&total, disk.data() + 16, 8);
                std::memcpy(&free, disk.data() + 24, 8);
                doc["HddTotalSize"] = Json::UInt(uint32_t(total >> 10));
                doc["HddFreeSize"] = Json::UInt(uint32_t(free >> 10));
                vlparam::record_to_json(disk.data(), disk.size(), kHddDiskFields, doc);
            }
            EXPECT_EQ(DisksAnswer(header, disks), reference_answer(tree));
        }
    }
}

// A structure page's answer as text against its tree written by the
// library, for every corpus input as the bytes of the structure.
template <class Page> struct OpenStructure : Page {
    using Page::StructToJson;
    using Page::StructToText;
};

template <class Page> void expect_structures_as_trees()
{
    const OpenStructure<Page> page;
    for (const auto& [name, bytes] : corpus_inputs()) {
        SCOPED_TRACE(name);
        const ParamDeviceState state;
        for (size_t shift : { 0, 5 }) {
            const std::vector<uint8_t> structure = filled(bytes, page.layout().size, shift);
            Json::Value tree;
            page.StructToJson(state, structure.data(), tree);
            std::string text;
            page.StructToText(state, structure.data(), text);
            EXPECT_EQ(text + "\n", reference_answer(tree));
        }
    }
}

TEST(ParamJsonText, StructuresAsTheirTrees)
{
    expect_structures_as_trees<SysParamDst>();
    expect_structures_as_trees<VLPushSubscription>();
    expect_structures_as_trees<KeyIDBoardID>();
    expect_structures_as_trees<NetEmail>();
    expect_structures_as_trees<NewNetEmail>();
    // Its city name emptied where the name fills its field.
    expect_structures_as_trees<BootWizard>();
}

// The device information's answer as text against its tree, for every
// corpus input as the bytes of the 502 structure, with and without the
// marker byte (291) that makes "DdnsHostStatus" a number, and with and
// without the 803 structure.
TEST(ParamJsonText, DeviceInformationAsItsTree)
{
    size_t answers = 0;
    for (const auto& [name, bytes] : corpus_inputs()) {
        SCOPED_TRACE(name);
        std::vector<uint8_t> info = filled(bytes, VLNET_PARAM_VERSION_SIZE, 3);
        const std::vector<uint8_t> second = filled(bytes, VLNET_PARAM_DEVICE_INFO2_SIZE, 5);
        for (uint8_t mark : { uint8_t(0), uint8_t(0xAA) }) {
            info[291] = mark;
            for (const std::vector<uint8_t>* with :
                { &second, static_cast<const std::vector<uint8_t>*>(nullptr) }) {
                std::string text;
                DeviceInfoText(info, with, text);
                EXPECT_EQ(text + "\n", reference_answer(DeviceInfoTree(info, with)));
                ++answers;
            }
        }
    }
    EXPECT_GT(answers, 200u);
}

// An entry's times as the C library prints "%04d-%02d-%02d %02d:%02d:%02d":
// every byte value in each field and years of one to five digits.
TEST(ParamJsonText, LogTimesAsPrinted)
{
    std::vector<uint8_t> entry(64, 0);
    for (unsigned year : { 0u, 7u, 99u, 999u, 2024u, 9999u, 10000u, 65535u }) {
        for (unsigned v = 0; v < 256; ++v) {
            entry[1] = uint8_t(v);
            entry[2] = uint8_t(255 - v);
            entry[3] = uint8_t(v * 7);
            entry[4] = uint8_t(v / 3);
            entry[5] = uint8_t(v ^ 0x5A);
            entry[6] = uint8_t(year);
            entry[7] = uint8_t(year >> 8);
            for (uint8_t main_type : { 0, 4 }) {
                entry[9] = main_type;
                char want[64];
                std::snprintf(want, sizeof want, "\"time\":\"%04d-%02d-%02d %02d:%02d:%02d\"", int(year),
                    int(entry[5]), int(entry[4]), int(entry[3]), int(entry[2]), int(entry[1]));
                std::string text;
                Devlog::EntryToText(entry.data(), entry.size(), text);
                EXPECT_NE(text.find(want), std::string::npos) << text;
                EXPECT_EQ(Devlog::EntryToJson(entry.data(), entry.size())["time"].asString(),
                    std::string(want + 8, std::strlen(want) - 9));
            }
        }
    }
}

// A log search's entries as text against their trees written by the
// library: every corpus input as the bytes of entries of each main type, of
// full size and cut short.
TEST(ParamJsonText, LogEntriesAsTheirTrees)
{
    size_t entries = 0;
    for (const auto& [name, bytes] : corpus_inputs()) {
        SCOPED_TRACE(name);
        for (size_t shift : { size_t(0), size_t(7) }) {
            std::vector<uint8_t> entry = filled(bytes, 64, shift);
            for (uint8_t main_type = 0; main_type < 8; ++main_type) {
                entry[9] = main_type;
                for (size_t size : { size_t(64), size_t(40), size_t(12) }) {
                    std::string text;
                    Devlog::EntryToText(entry.data(), size, text);
                    EXPECT_EQ(text + "\n", reference_answer(Devlog::EntryToJson(entry.data(), size)));
                    ++entries;
                }
            }
        }
    }
    EXPECT_GT(entries, 1000u);
}

class AlarmGroupsText : public LibraryParamTest
{
};

TEST_F(AlarmGroupsText, CorpusInputsAsTheRecordsOfThePage)
{
    constexpr size_t kGroupSize = VLNET_PARAM_ALARM_IN_GROUPS_SIZE;
    sdk.dev = fake::device_of_type(3, 16);
    device* d = make_device();
    sdk.status(101);
    size_t n = 0;
    for (const auto& [name, bytes] : corpus_inputs()) {
        SCOPED_TRACE(name);
        std::vector<Bytes> records;
        for (size_t r = 0; r < 1 + n % 16; ++r)
            records.push_back(filled(bytes, kGroupSize, 7 * r));
        ++n;
        sdk.params[VLNET_PARAM_ALARM_IN_GROUPS].records = records;
        const auto [result, answer] = query(d, VLNET_PARAM_ALARM_IN_GROUPS);
        ASSERT_EQ(result, vl_success);
        EXPECT_EQ(answer, reference_alarm_groups(records));
    }
}

} // namespace

namespace
{

// The thread's answer string: given empty whatever was kept, with the
// room of the largest answer kept so far up to its bound, and apart for
// each thread.
TEST(ParamAnswerBuffer, EmptyWithTheRoomOfTheLargestAnswerOfTheThread)
{
    std::string large = TakeAnswerBuffer();
    large.assign(300000, 'x');
    const size_t room = large.capacity();
    KeepAnswerBuffer(std::move(large));
    std::string smaller(1000, 'y');
    KeepAnswerBuffer(std::move(smaller)); // less room: the larger stays

    std::string again = TakeAnswerBuffer();
    EXPECT_TRUE(again.empty());
    EXPECT_GE(again.capacity(), room);
    // Taken: the next one has none until it is given back.
    EXPECT_LT(TakeAnswerBuffer().capacity(), room);
    std::thread([&] { EXPECT_LT(TakeAnswerBuffer().capacity(), room); }).join();
    KeepAnswerBuffer(std::move(again));
    EXPECT_GE(TakeAnswerBuffer().capacity(), room);

    // Past the bound nothing is kept: the memory goes back to the system.
    std::string huge(size_t(5) << 20, 'z');
    KeepAnswerBuffer(std::move(huge));
    EXPECT_LT(TakeAnswerBuffer().capacity(), size_t(5) << 20);
}

} // namespace
