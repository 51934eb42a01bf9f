// The identifiers, wizard, push and cloud pages end to end: devices of the
// simulator answer messages 582, 720, 728, 805, 596 and 828 through the
// VLNet stand-in, read and written through vl_query_param and
// vl_set_param.
#include "common/hex.h"
#include "core/device.h"
#include "param_lab.h"
#include "vl_sdk_wrapper.h"
#include "vlnet.h"

#include <cstring>
#include <gtest/gtest.h>
#include <json/json.h>
#include <string>
#include <vector>

namespace setup_cloud_lab_test
{

namespace
{

// Each test below logs in to a different device index, 0 to 3, so no test reads state another one
// wrote.
class SetupCloudLab : public ParamLab
{
protected:
    static void SetUpTestSuite() { startParamLab(4, 17); }
};

} // namespace

// The wizard page is queried, checked against the device's seeded values, written with two changes
// and queried again; the defaults query (type 1200) must still answer the original city.
TEST_F(SetupCloudLab, TheWizardsCityNameIsWrittenAndReadBack)
{
    const int n = 0;
    Login l;
    log_in(l, n);
    auto [result, wizard] = query(l.dev, VLNET_PARAM_WIZARD);
    ASSERT_EQ(result, vl_success);
    EXPECT_EQ(wizard["cityName"], "London");
    EXPECT_EQ(wizard["LanguageMask"].asUInt64(), 0x8000000000000003ull) << "bit 63 read unsigned";

    // A text with escaped non-ASCII bytes, so the round trip shows multi-byte text comes back byte
    // for byte, not only plain ASCII.
    wizard["cityName"] = "Reykjav\xC3\xADk";
    wizard["TimeZone"] = 20;
    ASSERT_EQ(set_page(l.dev, VLNET_PARAM_WIZARD, wizard), vl_success);
    const auto [again_result, again] = query(l.dev, VLNET_PARAM_WIZARD);
    ASSERT_EQ(again_result, vl_success);
    // Whole-object equality: every key the first query returned must survive the set unchanged,
    // not just the two edited ones.
    EXPECT_EQ(again, wizard) << "every key as written, the masks too";
    // The factory copy stays the device's own.
    EXPECT_EQ(query(l.dev, VLNET_PARAM_WIZARD, 1200).second["cityName"], "London");
}

// Device 1 is reconfigured before login as a four-channel recorder with names CH1 to CH4, so the
// cloud page answers one element per channel.
TEST_F(SetupCloudLab, TheCloudStorageSwitchesOfChannelOneAreWrittenWithTheHeaderAndReadBack)
{
    const int n = 1;
    Json::Value s(Json::objectValue);
    s["kind"] = "nvr";
    s["analog_channels"] = 4;
    for (int c = 0; c < 4; ++c)
        s["channels"][c]["name"] = "CH" + std::to_string(c + 1);
    set(n, s);
    Login l;
    log_in(l, n);
    auto [result, all] = query(l.dev, VLNET_PARAM_CLOUD_STORAGE);
    ASSERT_EQ(result, vl_success);
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[1]["DriveName"], "CH2");
    EXPECT_EQ(all[1]["ChannelMask"][0], 2) << "the record's own mask word";
    EXPECT_EQ(all[3]["MaxChnRecNum"], 4) << "the header in every element";
    EXPECT_EQ(all[3]["ChnRecordEnable"][0].asUInt(), 0x8000000Fu);

    all[1]["MotionRecordEnable"] = 0;
    all[1]["PirRecordEnable"] = 1;
    all[0]["cloudEnable"] = 1;
    all[0]["Dropboxtoken"] = "drive-token";
    all[0]["MaxChnRecNum"] = 9; // the device's: not written
    // Draining earlier SET_PARAM entries first means the count taken after the set sees only the
    // requests of this one call.
    takeReceived(n, "SET_PARAM");
    ASSERT_EQ(set_page(l.dev, VLNET_PARAM_CLOUD_STORAGE, all), vl_success);
    const auto sets = takeReceived(n, "SET_PARAM");
    // All four channel records and the shared header go in a single request (header_size 196,
    // count 4), not one set per channel.
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0]["header_size"], 196);
    EXPECT_EQ(sets[0]["count"], 4);

    const auto [again_result, again] = query(l.dev, VLNET_PARAM_CLOUD_STORAGE);
    ASSERT_EQ(again_result, vl_success);
    ASSERT_EQ(again.size(), 4u);
    EXPECT_EQ(again[1]["MotionRecordEnable"], 0);
    EXPECT_EQ(again[1]["PirRecordEnable"], 1);
    EXPECT_EQ(again[0]["PirRecordEnable"], 0) << "channel 0 as it was";
    // cloudEnable and Dropboxtoken were changed only in element 0, yet each channel must read them
    // back, since they live in the header; MaxChnRecNum stays 4 although element 0 was given 9.
    for (Json::ArrayIndex c = 0; c < 4; ++c) {
        EXPECT_EQ(again[c]["cloudEnable"], 1) << c;
        EXPECT_EQ(again[c]["Dropboxtoken"], "drive-token") << c;
        EXPECT_EQ(again[c]["MaxChnRecNum"], 4) << c;
    }
}

TEST_F(SetupCloudLab, APushRegistrationAndCloudCredentialsReachTheDeviceWhole)
{
    const int n = 2;
    Login l;
    log_in(l, n);
    Json::Value push(Json::objectValue);
    push["msg type"] = 1;
    push["push type"] = 2;
    push["device token"] = "phone-token-0123";
    // The remaining text keys are given as empty strings, so the set builds its record from an
    // object that names every key.
    for (const char* key :
        { "channel id", "api key", "secret key", "deviece name", "phone name", "phone type" })
        push[key] = "";
    push["time out"] = 30;
    takeReceived(n, "SET_PARAM");
    ASSERT_EQ(set_page(l.dev, VLNET_PARAM_PUSH, push), vl_success);
    auto sets = takeReceived(n, "SET_PARAM");
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0]["msg"], VLNET_PARAM_PUSH);
    EXPECT_EQ(sets[0]["size"], 1824);
    EXPECT_EQ(sets[0]["word16"], 30) << "the time-out word";
    const std::string hex = sets[0]["hex"].asString();
    // The hex dump has two characters per byte, so 3648 characters means the whole 1824-byte
    // record arrived.
    ASSERT_EQ(hex.size(), 2u * 1824);
    const std::string token = "phone-token-0123";
    // Hex offset 64 is byte 32 of the record, where the token's bytes must start.
    EXPECT_EQ(hex.substr(64, 2 * token.size()), vlhex::to_hex(token.data(), token.size()));
    const Json::Value store = state(n)["params"];
    bool kept = false;
    // The device's store must hold an entry for this message whose bytes equal exactly what the
    // set sent.
    for (const auto& p : store)
        kept = kept || (p["msg"] == VLNET_PARAM_PUSH && p["hex"].asString() == hex);
    EXPECT_TRUE(kept) << "kept in the device's store";
    // Set only.
    EXPECT_EQ(query(l.dev, VLNET_PARAM_PUSH).first, vl_fail);

    Json::Value drive(Json::objectValue);
    drive["token"] = "access";
    drive["refreshToken"] = "refresh";
    ASSERT_EQ(set_page(l.dev, VLNET_PARAM_DROPBOX, drive), vl_success);
    sets = takeReceived(n, "SET_PARAM");
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0]["size"], 776);
    EXPECT_EQ(sets[0]["word16"], 0);

    // Which events the device pushes: bit 31 of a word reads negative.
    auto [result, subscription] = query(l.dev, VLNET_PARAM_PUSH_SUBSCRIPTION);
    ASSERT_EQ(result, vl_success);
    EXPECT_LT(subscription["motionAlarm"][0].asInt(), 0);
    subscription["personAlarm"] = lab_session::parse("[1, 2, 3]");
    ASSERT_EQ(set_page(l.dev, VLNET_PARAM_PUSH_SUBSCRIPTION, subscription), vl_success);
    const Json::Value back = query(l.dev, VLNET_PARAM_PUSH_SUBSCRIPTION).second;
    // Three values given come back as eight: the shorter list is padded with zeros to the field's
    // full length.
    EXPECT_EQ(back["personAlarm"], lab_session::parse("[1, 2, 3, 0, 0, 0, 0, 0]"));
    EXPECT_EQ(back["motionAlarm"], subscription["motionAlarm"]);
}

// Identifiers are read from the device's own state, then from a record written raw through
// VLNetSetParamEx, then from a write through the library.
TEST_F(SetupCloudLab, TheIdentifiersAreReadAsTheProgramWroteThem)
{
    const int n = 3;
    Login l;
    log_in(l, n);
    // A device nobody wrote to answers its own.
    const Json::Value st = state(n);
    auto [result, ids] = query(l.dev, VLNET_PARAM_PRODUCT_INFO);
    ASSERT_EQ(result, vl_success);
    EXPECT_EQ(ids["KeyID"].asUInt(), st["device_id"].asUInt());
    EXPECT_EQ(ids["BoardID"], st["hardware"]);
    EXPECT_EQ(ids["DeviceType"], st["device_type"]);

    // The program's write: the function code, the custom type in all 16
    // bytes (no NUL) and 0xFF, as one record through VLNetSetParamEx.
    uint8_t product[VLNET_PARAM_PRODUCT_INFO_SIZE] = {};
    // The record opens with its own size in the first four bytes, copied in host byte order like
    // the function code after it.
    const uint32_t size = sizeof product;
    const uint32_t code = 0x1A2B;
    std::memcpy(product, &size, 4);
    std::memcpy(product + 4, &code, 4);
    std::memcpy(product + 8, "CustomTypeLonger", 16);
    product[24] = 0xFF;
    VLNET_SET_PARAM_EX request {};
    request.kind = VLNET_SET_PARAM_KIND;
    request.command = VLNET_PARAM_PRODUCT_INFO;
    request.record = product;
    request.record_size = sizeof product;
    request.record_count = 1;
    // The raw interface is expected to answer 1 on success, unlike the vl_ result codes of the
    // library calls.
    ASSERT_EQ(VLNetSetParamEx(l.dev->login_handle(), &request), 1);

    // Both the normal query and the type-1200 query must show the raw write, byte for byte.
    for (int type : { 1000, 1200 }) {
        const auto [again_result, again] = query(l.dev, VLNET_PARAM_PRODUCT_INFO, type);
        ASSERT_EQ(again_result, vl_success) << type;
        EXPECT_EQ(again["KeyID"], 0x1A2B) << type;
        // All 16 bytes with no terminator must come back whole, neither cut short nor running into
        // byte 24.
        EXPECT_EQ(again["BoardID"], "CustomTypeLonger") << type;
        EXPECT_EQ(again["DeviceType"], 255) << type;
    }

    // Written through the library, read back by both.
    Json::Value change(Json::objectValue);
    // The largest unsigned 32-bit value, so any signed handling of KeyID would show as a negative
    // or changed number.
    change["KeyID"] = 4294967295u;
    change["BoardID"] = "Board-7";
    change["DeviceType"] = 4;
    ASSERT_EQ(set_page(l.dev, VLNET_PARAM_PRODUCT_INFO, change), vl_success);
    const Json::Value back = query(l.dev, VLNET_PARAM_PRODUCT_INFO).second;
    EXPECT_EQ(back["KeyID"].asUInt(), 4294967295u);
    EXPECT_EQ(back["BoardID"], "Board-7");
    EXPECT_EQ(back["DeviceType"], 4);
    std::string kept;
    const Json::Value store = state(n)["params"];
    for (const auto& p : store)
        if (p["msg"] == VLNET_PARAM_PRODUCT_INFO)
            kept = p["hex"].asString();
    // Sixty-four hex characters are a 32-byte record; characters 8 to 15 are bytes 4 to 7 (KeyID,
    // all ff) and characters 48 to 49 are byte 24 (DeviceType, 04).
    ASSERT_EQ(kept.size(), 64u);
    EXPECT_EQ(kept.substr(8, 8), "ffffffff");
    EXPECT_EQ(kept.substr(48, 2), "04");
}

} // namespace setup_cloud_lab_test
