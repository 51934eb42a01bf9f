// The device information (502 with the second part 803) and the disks
// (503) through vl_query_param and vl_set_param, with the fake network SDK.
#include "param_test_fixture.h"
#include "params/DeviceInfoParams.h"

#include <gtest/gtest.h>

using namespace param_test;

namespace
{

// Short names for the three parameter numbers: the fake SDK's tables are keyed by them, and
// set_commands() is compared against lists of them in the order they were sent.
constexpr int kInfo = VLNET_PARAM_VERSION;
constexpr int kSecond = VLNET_PARAM_DEVICE_INFO2;
constexpr int kStorage = VLNET_PARAM_STORAGE;

// The 502 structure the fake device delivers, with fields at fixed offsets. The name field runs
// from offset 4 to 40, where DeviceID (77) begins. The uid argument lets a test place another P2P
// UID in the 40 bytes from offset 340, which the set test clears as a whole.
Bytes info(const std::string& uid = "ABCD-1234-efgh")
{
    Bytes b = sized(VLNET_PARAM_VERSION_SIZE);
    put_text(b, 4, "Front door");
    put_u32(b, 40, 77);
    b[44] = 1;
    put_text(b, 45, "NVR-16");
    put_text(b, 81, "00:11:22:33:44:55");
    put_text(b, 117, "V5.1.0");
    put_text(b, 153, "V5.1.0-match");
    put_text(b, 225, "10.0.0.2");
    put_u32(b, 248, 9000);
    put_u32(b, 252, 80);
    put_text(b, 256, "online");
    put_text(b, 340, uid);
    put_text(b, 433, "SN0001");
    const uint8_t gateway[] = { 10, 0, 0, 1 };
    std::memcpy(b.data() + 601, gateway, 4);
    put_u32(b, 692, 443);
    b[610] = 0x3C; // no key's
    return b;
}

// The 803 structure. Byte 56 is answered as P2PSwitch (1) and is the byte a P2PSwitch set
// rewrites. The 64-bit value at offset 200 is copied in host byte order and answered whole as
// u64SysFeature.
Bytes second()
{
    Bytes b = sized(VLNET_PARAM_DEVICE_INFO2_SIZE);
    put_text(b, 8, "DEV-EX");
    put_text(b, 40, "AF1");
    b[56] = 1;
    put_text(b, 57, "C0");
    put_text(b, 72, "NVR 2.0");
    put_text(b, 136, "INT 3");
    const uint64_t features = 0x1122334455667788ull;
    std::memcpy(b.data() + 200, &features, 8);
    return b;
}

// One disk record, with total and free given in bytes at offsets 16 and 24; the query answers them
// in KiB. The number at byte 41 is answered as HddNo, and byte 42 (30) as HddFreeRecord_Min.
Bytes disk(uint64_t total, uint64_t free, uint8_t number)
{
    Bytes b = sized(VLNET_PARAM_STORAGE_SIZE);
    put_u32(b, 8, 1);
    std::memcpy(b.data() + 16, &total, 8);
    std::memcpy(b.data() + 24, &free, 8);
    put_u32(b, 32, 600);
    b[40] = 2;
    b[41] = number;
    b[42] = 30;
    return b;
}

// The storage header. Byte 4 is answered as OverWrite and byte 7 is written from ESataRecEnable.
// The texts from offset 528 sit 16 bytes apart and are answered as the 24-entry OverWriteList;
// only entries 0 and 23 are filled here.
Bytes storage_header()
{
    Bytes b = sized(VLNET_PARAM_STORAGE_HEADER_SIZE);
    b[4] = 1;
    b[5] = 2;
    b[6] = 0x44; // no key's
    b[7] = 1;
    put_text(b, 528, "Auto");
    put_text(b, 528 + 16 * 23, "7 days");
    return b;
}

// 2^40 bytes; divided by 1024 this gives 1073741824 KiB, the total the disk test expects.
constexpr uint64_t kTiB = 1ull << 40;

// Every test starts with a device that delivers these structures and one disk of 1 TiB, half of it
// free.
class DeviceInfoTest : public LibraryParamTest
{
protected:
    void SetUp() override
    {
        LibraryParamTest::SetUp();
        sdk.params[kInfo].structure = info();
        sdk.params[kSecond].structure = second();
        sdk.params[kStorage].header = storage_header();
        sdk.params[kStorage].records = { disk(kTiB, kTiB / 2, 1) };
    }
    // Wraps data as a JSON string inside a message 502, type 900 request, so "{}" becomes
    // {"message": 502, "type": 900, "data": "{}"}. The answer is read up to its first NUL, and
    // only on success; on failure the buffer is not read and the text is empty.
    std::pair<int, std::string> info_query(device* d, const char* data)
    {
        const std::string json = std::string(R"({"message": 502, "type": 900, "data": )")
            + Json::valueToQuotedString(data) + "}";
        std::vector<char> out(1 << 16);
        const int r = vl_query_param(d, json.c_str(), out.data(), int(out.size()));
        return { r, r == vl_success ? std::string(out.data()) : std::string() };
    }
};

} // namespace

// Each field table must end within the size of the structure it is read from and written into.
TEST(DeviceInfoTables, EveryFieldLiesInsideItsStructure)
{
    EXPECT_TRUE(vlparam::fits(kSysInfFields, VLNET_PARAM_VERSION_SIZE));
    EXPECT_TRUE(vlparam::fits(kSysInfSecondFields, VLNET_PARAM_DEVICE_INFO2_SIZE));
    EXPECT_TRUE(vlparam::fits(kHddHeaderFields, VLNET_PARAM_STORAGE_HEADER_SIZE));
    EXPECT_TRUE(vlparam::fits(kHddDiskFields, VLNET_PARAM_STORAGE_SIZE));
}

TEST_F(DeviceInfoTest, TheQueryAnswersTheDeviceInformationAndTheSecondPartWhenAskedOrNothing)
{
    // second_result is what the fake device returns for 803: 1 succeeds, 0 gives vl_fail and 2
    // gives vl_no_right.
    struct Case {
        const char* data;
        int second_result;
        int result; // no answer without a part asked
        bool second_asked;
    };
    // Only true or a nonzero number asks for 803. When it is not asked for, its result cannot
    // matter, so the {} case with 0 still succeeds.
    const Case cases[] = {
        { "{}", 1, vl_success, false },
        { "null", 1, vl_success, false },
        { R"({"bQuerySecondParam": false})", 1, vl_success, false },
        { "{}", 0, vl_success, false },
        { R"({"bQuerySecondParam": true})", 1, vl_success, true },
        { R"({"bQuerySecondParam": 1})", 1, vl_success, true },
        { R"({"bQuerySecondParam": true})", 0, vl_fail, true },
        { R"({"bQuerySecondParam": true})", 2, vl_no_right, true },
    };
    for (const Case& c : cases) {
        sdk.params[kSecond].result = c.second_result;
        sdk.param_calls.clear();
        const auto [result, answer] = info_query(dev, c.data);
        // One ex request means 502 alone; two means 502 followed by 803.
        EXPECT_EQ(calls("ex").size(), c.second_asked ? 2u : 1u) << c.data;
        ASSERT_EQ(result, c.result) << c.data << " " << c.second_result;
        if (result != vl_success)
            continue;
        const Json::Value doc = json(answer);
        ASSERT_TRUE(doc.isObject()) << answer;
        // The second part adds seven keys: 43 without it, 50 with it.
        EXPECT_EQ(doc.size(), c.second_asked ? 50u : 43u) << c.data << answer;
        EXPECT_EQ(doc.isMember("NVRVersion"), c.second_asked) << c.data;
        EXPECT_EQ(doc["DeviceName"], "Front door");
        EXPECT_EQ(doc["HardwareVer"], "V5.1.0-match");
        EXPECT_EQ(doc["StructSize"], 700);
        if (c.second_asked) {
            EXPECT_EQ(doc["u64SysFeature"].asUInt64(), 0x1122334455667788ull);
            EXPECT_EQ(doc["P2PSwitch"], 1);
        }
    }
    // Restores a succeeding 803 so that only the data decides the loop below.
    sdk.params[kSecond].result = 1;
    // Data that is not JSON: the device is asked, the answer is "err".
    for (const char* bad : { "", "{", "[1]", R"({"bQuerySecondParam": "yes"})" }) {
        sdk.param_calls.clear();
        EXPECT_EQ(info_query(dev, bad).first, vl_fail) << bad;
        EXPECT_EQ(calls("ex").size(), 1u) << bad;
    }
    // A plain query has no meaning for the page.
    EXPECT_EQ(query(dev, kInfo).first, vl_fail);
    // A failing 502 fails the whole query even when no second part is asked for.
    sdk.params[kInfo].result = 0;
    EXPECT_EQ(info_query(dev, "{}").first, vl_fail);
}

TEST_F(DeviceInfoTest, TheTextsTheDeviceFormsItselfAreAnsweredItsWay)
{
    struct Case {
        uint8_t byte291;
        Json::Value status;
        bool toq;
    };
    // Byte 291 of 502: zero and 0x55 leave the status as read and IsTOQDDNS false. 0xAA sets
    // IsTOQDDNS and answers the status as the single character 'o', which DdnsHostStatusFirst
    // holds in every case.
    const Case cases[] = {
        { 0, "online", false },
        { 0x55, "online", false },
        { 0xAA, 'o', true },
    };
    for (const Case& c : cases) {
        Bytes b = info();
        b[291] = c.byte291;
        sdk.params[kInfo].structure = b;
        const Json::Value doc = json(info_query(dev, "{}").second);
        EXPECT_EQ(doc["IsTOQDDNS"], c.toq);
        EXPECT_EQ(doc["DdnsHostStatus"], c.status);
        EXPECT_EQ(doc["DdnsHostStatusFirst"], 'o');
        EXPECT_EQ(doc["GateWay"], "010.000.000.001");
    }
}

TEST_F(DeviceInfoTest, AP2pUidOfOtherCharactersIsAnsweredAsReadButNotSentBack)
{
    struct Case {
        const char* uid;
        bool cleaned;
    };
    // Spaces and underscores are read back unchanged but cleared from the structure a set sends.
    // Letters, digits and hyphens, and the empty UID, are sent back as read.
    const Case cases[] = {
        { "ABCD-1234-efgh", false },
        { "ABCD 1234", true },
        { "ABCD_1234", true },
        { "", false },
    };
    for (const Case& c : cases) {
        sdk.params[kInfo].structure = info(c.uid);
        EXPECT_EQ(json(info_query(dev, "{}").second)["P2pUID"], c.uid);
        sdk.param_calls.clear();
        // The set starts from the structure the query kept and changes only DeviceID at offset 40,
        // to 78.
        ASSERT_EQ(set(dev, kInfo, R"({"DeviceID": 78})"), vl_success);
        const Bytes s = calls("set").at(0).header;
        Bytes expected = info(c.uid);
        put_u32(expected, 40, 78);
        if (c.cleaned)
            std::fill(expected.begin() + 340, expected.begin() + 380, 0);
        EXPECT_EQ(s, expected) << c.uid;
    }
}

TEST_F(DeviceInfoTest, ASetWritesOnlyTheNameTheNumberAndTheP2pSwitch)
{
    // Before any query of the device the set asks for the page first and
    // writes into what it delivered: a structure of zeros would give the
    // device port 0 and no address.
    ASSERT_EQ(set(dev, kInfo, R"({"DeviceName": "y"})"), vl_success);
    // The set's first request is for 502 itself.
    EXPECT_EQ(calls("ex").at(0).command, kInfo);
    Bytes named = info();
    // The whole 36-byte name field is cleared before the new name is placed, so "y" leaves no tail
    // of "Front door".
    std::fill(named.begin() + 4, named.begin() + 40, 0);
    named[4] = 'y';
    EXPECT_EQ(calls("set").at(0).header, named);

    ASSERT_EQ(info_query(dev, "{}").first, vl_success);
    sdk.param_calls.clear();
    // A null DeviceID counts as missing, so the 77 that was read stays.
    ASSERT_EQ(set(dev, kInfo, R"({"DeviceName": "x", "DeviceID": null})"), vl_success);
    Bytes expected = info();
    std::fill(expected.begin() + 4, expected.begin() + 40, 0);
    expected[4] = 'x';
    EXPECT_EQ(calls("set").at(0).header, expected);

    // A name of 36 bytes fills the field without its NUL; a longer one is
    // refused, not cut.
    sdk.param_calls.clear();
    ASSERT_EQ(set(dev, kInfo, R"({"DeviceName": "012345678901234567890123456789012345"})"), vl_success);
    const Bytes full = calls("set").at(0).header;
    EXPECT_EQ(std::string(full.begin() + 4, full.begin() + 40), "012345678901234567890123456789012345");
    // DeviceID keeps the value read, since only the name was given.
    EXPECT_EQ(u32_at(full, 40), 77u);
    sdk.param_calls.clear();
    // Thirty-seven bytes fail the whole set, the valid DeviceID included.
    EXPECT_EQ(set(dev, kInfo, R"({"DeviceName": "0123456789012345678901234567890123456", "DeviceID": 5})"),
        vl_fail);
    EXPECT_TRUE(calls("set").empty());

    // Nothing of either part: nothing asked, nothing sent.
    sdk.param_calls.clear();
    EXPECT_EQ(set(dev, kInfo, R"({})"), vl_success);
    EXPECT_TRUE(sdk.param_calls.empty());

    // P2PSwitch after a query without the second part: the handle read no
    // 803, so the page is asked with it first, and 803 goes alone.
    sdk.param_calls.clear();
    // Two ex requests (502 and 803) are made, but only 803 is sent, since 502 had no key changed.
    EXPECT_EQ(set(dev, kInfo, R"({"P2PSwitch": 0})"), vl_success);
    EXPECT_EQ(calls("ex").size(), 2u);
    EXPECT_EQ(set_commands(), (std::vector<int> { kSecond }));

    // With it: the 803 structure as queried with byte 56 changed.
    ASSERT_EQ(info_query(dev, R"({"bQuerySecondParam": true})").first, vl_success);
    sdk.param_calls.clear();
    // Only the low byte of the switch is kept: 256 is 0x100, so byte 56 becomes 0. 502 is sent
    // before 803, so 803 is the second set call.
    ASSERT_EQ(set(dev, kInfo, R"({"P2PSwitch": 256, "DeviceID": 5})"), vl_success);
    EXPECT_EQ(set_commands(), (std::vector<int> { kInfo, kSecond }));
    Bytes second_sent = second();
    second_sent[56] = 0;
    EXPECT_EQ(calls("set").at(1).header, second_sent);

    // A device kept nothing of, set with the switch, is asked for both
    // parts first.
    device* fresh = make_device();
    sdk.param_calls.clear();
    ASSERT_EQ(set(fresh, kInfo, R"({"P2PSwitch": 0})"), vl_success);
    EXPECT_EQ(calls("ex").size(), 2u);
    EXPECT_EQ(set_commands(), (std::vector<int> { kSecond }));

    // Asked for, but the device did not answer 803: the query answers so
    // and keeps nothing; the set asks again, and sends nothing, not even
    // 502, while 803 does not come.
    for (const auto& [answer, expected] : { std::pair<int, int> { 0, vl_fail }, { 2, vl_no_right } }) {
        sdk.params[kSecond].result = answer;
        EXPECT_EQ(info_query(dev, R"({"bQuerySecondParam": true})").first, expected);
        sdk.param_calls.clear();
        EXPECT_EQ(set(dev, kInfo, R"({"P2PSwitch": 1, "DeviceID": 3})"), expected);
        EXPECT_EQ(calls("ex").size(), 2u);
        EXPECT_TRUE(calls("set").empty());
    }
}

TEST_F(DeviceInfoTest, ASetResultFollowsTheDeviceAndAWrongValueSendsNothing)
{
    ASSERT_EQ(info_query(dev, R"({"bQuerySecondParam": true})").first, vl_success);
    // Each input fails before anything is sent, even when it also holds a valid key, as the last
    // one does.
    for (const char* bad : { "null", "", "[]", R"({"DeviceName": 5})", R"({"DeviceID": "77"})",
             R"({"P2PSwitch": "on"})", R"({"DeviceName": "ok", "P2PSwitch": [1]})" }) {
        sdk.param_calls.clear();
        EXPECT_EQ(set(dev, kInfo, bad), vl_fail) << bad;
        EXPECT_TRUE(calls("set").empty()) << bad;
    }
    struct Case {
        int info, second;
        int result;
        std::vector<int> sent;
    };
    // A refusal (2) of 502 stops before 803 is sent, while a plain failure (0) still sends 803 and
    // then answers vl_fail. Once 502 has been sent, the result of 803 becomes the result of the
    // set.
    const Case cases[] = {
        { 2, 1, vl_no_right, { kInfo } },
        { 0, 1, vl_fail, { kInfo, kSecond } },
        { 1, 2, vl_no_right, { kInfo, kSecond } },
        { 1, 0, vl_fail, { kInfo, kSecond } },
    };
    for (const Case& c : cases) {
        sdk.params[kInfo].set_result = c.info;
        sdk.params[kSecond].set_result = c.second;
        sdk.param_calls.clear();
        EXPECT_EQ(set(dev, kInfo, R"({"DeviceID": 1, "P2PSwitch": 1})"), c.result);
        EXPECT_EQ(set_commands(), c.sent);
    }
}

TEST_F(DeviceInfoTest, DisksAnswerTheirSizesInKibWithTheStorageSettingsInEveryElement)
{
    // The second disk has 2^42 + 5120 bytes, which is 2^32 + 5 KiB; cut to 32 bits this leaves 5.
    sdk.params[kStorage].records = { disk(kTiB, kTiB / 4, 1), disk(4 * kTiB + 5 * 1024, 0, 2) };
    const auto [result, answer] = query(dev, kStorage);
    ASSERT_EQ(result, vl_success);
    const Json::Value all = json(answer);
    ASSERT_EQ(all.size(), 2u) << answer;
    EXPECT_EQ(all[0]["HddTotalSize"].asUInt(), 1073741824u);
    // A free size of 2^40 / 4 bytes is 2^28 KiB.
    EXPECT_EQ(all[0]["HddFreeSize"].asUInt(), 268435456u);
    EXPECT_EQ(all[1]["HddTotalSize"].asUInt(), 5u) << "4 TiB and 5 KiB: the KiB count cut to 32 bits";
    // The header's OverWrite and OverWriteList are copied into each element, giving eleven keys
    // per element.
    for (const Json::Value& e : all) {
        EXPECT_EQ(e["OverWrite"], 1);
        EXPECT_EQ(e["OverWriteList"].size(), 24u);
        EXPECT_EQ(e["OverWriteList"][23], "7 days");
        EXPECT_EQ(e.size(), 11u);
    }
    EXPECT_EQ(all[1]["HddNo"], 2);
    EXPECT_EQ(all[0]["HddFreeRecord_Min"], 30);
    const auto q = calls("query").at(0);
    EXPECT_FALSE(q.has_selector) << "the disks take no selector";
    EXPECT_EQ(q.header_size, VLNET_PARAM_STORAGE_HEADER_SIZE);

    // With no records the answer is an empty array, not a failure.
    sdk.params[kStorage].records.clear();
    EXPECT_EQ(query(dev, kStorage).second, "[]\n");
    sdk.params[kStorage].result = 2;
    EXPECT_EQ(query(dev, kStorage).first, vl_no_right);
}

TEST_F(DeviceInfoTest, ADiskSetWritesElementZerosSwitchesIntoTheHeaderAlone)
{
    // No header of the device's yet: the set asks for the page first.
    ASSERT_EQ(set(dev, kStorage, R"([{"OverWrite": 0}])"), vl_success);
    // A single storage query supplies the header before it is written.
    EXPECT_EQ(calls("query").size(), 1u);
    Bytes first = storage_header();
    // The first element's OverWrite 0 goes into byte 4. A missing ESataRecEnable writes 0 into
    // byte 7, replacing the 1 the device sent.
    first[4] = 0;
    first[7] = 0;
    EXPECT_EQ(calls("set").at(0).header, first);
    struct Case {
        const char* data;
        uint8_t overwrite, esata;
    };
    // Only the first element is read, so its HddNo and the whole second element change nothing. An
    // empty array writes 0 into both bytes.
    const Case cases[] = {
        { R"([{"OverWrite": 0, "ESataRecEnable": 5, "HddNo": 9}, {"OverWrite": 7, "ESataRecEnable": 7}])", 0,
            5 },
        { R"([{"OverWrite": 3}])", 3, 0 },
        { "[]", 0, 0 },
    };
    for (const Case& c : cases) {
        // Each case queries again so that it starts from the header the device delivered.
        ASSERT_EQ(query(dev, kStorage).first, vl_success);
        sdk.param_calls.clear();
        ASSERT_EQ(set(dev, kStorage, c.data), vl_success) << c.data;
        const auto s = calls("set");
        ASSERT_EQ(s.size(), 1u);
        EXPECT_TRUE(s[0].records.empty()) << "the disks are never sent";
        Bytes expected = storage_header();
        expected[4] = c.overwrite;
        expected[7] = c.esata;
        EXPECT_EQ(s[0].header, expected) << c.data;
    }
    // The data must be an array of objects with numeric values. An object, a number, null, a
    // number element and a text value each fail with nothing sent.
    for (const char* bad : { R"({"OverWrite": 0})", "5", "null", "[5]", R"([{"OverWrite": "0"}])" }) {
        sdk.param_calls.clear();
        EXPECT_EQ(set(dev, kStorage, bad), vl_fail) << bad;
        EXPECT_TRUE(calls("set").empty()) << bad;
    }
}
