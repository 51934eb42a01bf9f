// The device side of the remote tests without a network: which requests a
// device refuses, the replies it plans for each command, and the switches
// of the control command.
#include "common/json.h"
#include "model/store.h"
#include "session/remote_tests.h"
#include "wire.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace devsim;

namespace
{

// Builds a minimal device: more than one channel makes it an NVR; the admin has the admin flag,
// and the operator's settings right is off, which the refusal cases rely on for kNoRight.
Device device(const std::string& ip, int channels)
{
    Device d;
    d.kind = channels > 1 ? Kind::Nvr : Kind::Ipc;
    d.net.ip = ip;
    d.net.mediaPort = 9000;
    d.net.webPort = 80;
    d.channels.resize(std::size_t(channels));
    User admin;
    admin.name = "admin";
    admin.password = "Admin_123";
    admin.admin = true;
    User op;
    op.name = "operator";
    op.password = "Oper_123";
    op.rights.settings = false;
    d.users = { admin, op };
    return d;
}

// The store holds an NVR and a camera at neighbouring addresses; the camera's address is the one
// the 365 check finds taken.
struct RemoteTestsTest : ::testing::Test {
    void SetUp() override
    {
        nvr = store.add(device("192.168.1.20", 4));
        camera = store.add(device("192.168.1.21", 1));
    }
    // Every request goes to the NVR with timeout 10000 and test number 42, which the note echoes;
    // the note is reset first so fields from an earlier plan never satisfy a check.
    RemoteTestPlan plan(int command, std::vector<std::uint8_t> data, const std::string& user = "admin")
    {
        vlwire::RemoteTest r;
        r.command = command;
        r.timeoutMs = 10000;
        r.test = 42;
        r.data = std::move(data);
        note = Json::Value(Json::objectValue);
        return planRemoteTest(store, nvr, user, vlwire::encodeRemoteTest(r), switches, note);
    }

    DeviceStore store;
    int nvr = 0;
    int camera = 0;
    RemoteTestSwitches switches;
    Json::Value note;
};

Json::Value js(const char* text)
{
    Json::Value v;
    EXPECT_TRUE(vljson::parse(text, v)) << text;
    return v;
}

// Zero-filled body of size bytes with the values put at offsets 0, 4, 8 and so on; size must cover
// four bytes per value, e.g. words({36, 0x5}, 36) is a 36-byte body whose first word is 36.
std::vector<std::uint8_t> words(std::initializer_list<std::uint32_t> values, std::size_t size)
{
    std::vector<std::uint8_t> b(size, 0);
    std::size_t at = 0;
    for (std::uint32_t v : values) {
        vlwire::putU32(b.data() + at, v);
        at += 4;
    }
    return b;
}

TEST_F(RemoteTestsTest, RefusedRequestsPlanNothing)
{
    struct Case {
        int command;
        std::vector<std::uint8_t> data;
        const char* user;
        int result;
    };
    std::vector<std::uint8_t> algorithmSet(261152, 0);
    // The 329 and 723 bodies carry a first word that differs from their length; the 723 body
    // accepted below has 36 in a 36-byte body.
    const Case cases[] = {
        { 999, {}, "admin", vlwire::kUnsupported },
        { 0, {}, "admin", vlwire::kUnsupported },
        { 302, std::vector<std::uint8_t>(10, 0), "admin", vlwire::kBadRequest },
        { 303, std::vector<std::uint8_t>(1, 0), "admin", vlwire::kBadRequest },
        { 329, words({ 44 }, 48), "admin", vlwire::kBadRequest },
        { 723, words({ 35 }, 36), "admin", vlwire::kBadRequest },
        { 436, algorithmSet, "admin", vlwire::kBadRequest }, // no byte 1 at 12
        { 436, std::vector<std::uint8_t>(100, 0), "admin", vlwire::kBadRequest },
        { 303, {}, "operator", vlwire::kNoRight },
        { 420, {}, "nobody", vlwire::kNoRight },
    };
    // Each refusal plans no reply and no reboot, and the note records the same result code.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        const RemoteTestPlan p = plan(c.command, c.data, c.user);
        EXPECT_EQ(p.result, c.result);
        EXPECT_TRUE(p.replies.empty());
        EXPECT_FALSE(p.reboot);
        EXPECT_EQ(note["result"].asInt(), c.result);
    }
    note = Json::Value(Json::objectValue);
    const std::vector<std::uint8_t> shortHead(8, 0);
    // An 8-byte request is shorter than the head; a test number of 0 is refused even for a known
    // command sent by the admin.
    EXPECT_EQ(planRemoteTest(store, nvr, "admin", shortHead, switches, note).result, vlwire::kBadRequest);
    vlwire::RemoteTest zero;
    zero.command = 420;
    EXPECT_EQ(planRemoteTest(store, nvr, "admin", vlwire::encodeRemoteTest(zero), switches, note).result,
        vlwire::kBadRequest)
        << "test number 0";
}

TEST_F(RemoteTestsTest, RepliesPerCommand)
{
    // A reboot: no reply, the device goes once the answer is out.
    RemoteTestPlan p = plan(303, {});
    EXPECT_EQ(p.result, vlwire::kOk);
    EXPECT_TRUE(p.reboot);
    EXPECT_TRUE(p.replies.empty());
    EXPECT_EQ(note["timeout"].asInt(), 10000);
    EXPECT_EQ(note["test"].asInt(), 42);

    // A format: progress in steps to completion, for the lowest disk.
    switches.formatStepMs = 7;
    // Selector 0xC has bits 2 and 3 set; the lowest, 2, is byte 0 of each reply, byte 1 steps 0,
    // 25, 50, 75, 100, byte 2 turns 1 only on the last, and replies after the first come
    // formatStepMs apart.
    p = plan(309, words({ 0xC, 1 }, 20));
    ASSERT_EQ(p.replies.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) {
        ASSERT_EQ(p.replies[i].bytes.size(), 16u);
        EXPECT_EQ(p.replies[i].bytes[0], 2);
        EXPECT_EQ(p.replies[i].bytes[1], 25 * i);
        EXPECT_EQ(p.replies[i].bytes[2], i == 4 ? 1 : 0);
        EXPECT_EQ(p.replies[i].delayMs, i == 0 ? 0 : 7);
    }
    // Selector 0 names no disk, so 374 plans one reply whose status byte is 2.
    p = plan(374, words({ 0, 1 }, 20));
    ASSERT_EQ(p.replies.size(), 1u);
    EXPECT_EQ(p.replies[0].bytes[2], 2) << "no disk named: failed";

    // PIR records of the channels the selector names, with the switch's
    // length word.
    p = plan(723, words({ 36, 0x5 }, 36));
    ASSERT_EQ(p.replies.size(), 1u);
    ASSERT_EQ(p.replies[0].bytes.size(), 2u * 284);
    EXPECT_EQ(vlwire::getU32(p.replies[0].bytes.data()), 284u);
    EXPECT_EQ(vlwire::getU32(p.replies[0].bytes.data() + 284 + 4), 2u) << "channel 2";
    // pirRecordLength replaces the length word, read back as signed −4.
    switches.pirRecordLength = -4;
    p = plan(723, words({ 36, 0x1 }, 36));
    EXPECT_EQ(std::int32_t(vlwire::getU32(p.replies[0].bytes.data())), -4);

    // The e-mail tests reply after the switch's delay.
    switches.emailDelayMs = 1234;
    // A 308-byte body with the SMTP server text at offset 4 and the recipient at 76; zeroing byte
    // 4 empties the server text, and 301 then answers −1.
    std::vector<std::uint8_t> mail(308, 0);
    std::memcpy(mail.data() + 4, "smtp", 4);
    std::memcpy(mail.data() + 76, "to", 2);
    p = plan(413, mail);
    ASSERT_EQ(p.replies.size(), 1u);
    EXPECT_EQ(p.replies[0].delayMs, 1234);
    EXPECT_EQ(vlwire::getU32(p.replies[0].bytes.data()), 0u);
    EXPECT_EQ(note["fields"]["SMTP"].asString(), "smtp");
    mail[4] = 0;
    p = plan(301, mail);
    EXPECT_EQ(std::int32_t(vlwire::getU32(p.replies[0].bytes.data())), -1) << "no SMTP server";

    // Another device's address is taken; the device's own is not.
    std::vector<std::uint8_t> ip(72, 0);
    // The address text sits at offset 8 of a 72-byte body; the camera's address answers 0 in the
    // word at offset 4, the NVR's own answers 1.
    std::memcpy(ip.data() + 8, "192.168.1.21", 12);
    p = plan(365, ip);
    EXPECT_EQ(vlwire::getU32(p.replies[0].bytes.data() + 4), 0u);
    std::memcpy(ip.data() + 8, "192.168.1.20", 12);
    p = plan(365, ip);
    EXPECT_EQ(vlwire::getU32(p.replies[0].bytes.data() + 4), 1u);

    // The lengths switch cuts or pads every reply of its command.
    switches.lengths[420] = 600;
    switches.lengths[425] = 0;
    p = plan(420, {});
    EXPECT_EQ(p.replies[0].bytes.size(), 600u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(p.replies[0].bytes.data())), "lab-office");
    p = plan(425, {});
    EXPECT_TRUE(p.replies[0].bytes.empty());
}

TEST(RemoteTestControl, SwitchesChangeWholeOrNotAtAll)
{
    // The board keeps switches per device number; setting device 3 leaves device 4 with its
    // default two Wi-Fi entries.
    RemoteTestBoard board;
    Json::Value answer = remoteTestControl(board, 3,
        js(R"({"lengths": {"420": 600}, "email_delay_ms": 5, "pir_record_length": -4,
            "wifi": [{"ssid": "a", "rssi": -1}]})"),
        Json::Value(Json::objectValue));
    ASSERT_FALSE(answer.isMember("error")) << vljson::write_compact(answer);
    RemoteTestSwitches sw = board.get(3);
    EXPECT_EQ(sw.lengths.at(420), 600);
    EXPECT_EQ(sw.emailDelayMs, 5);
    EXPECT_EQ(sw.pirRecordLength.value_or(0), -4);
    ASSERT_EQ(sw.wifi.size(), 1u);
    EXPECT_EQ(sw.wifi[0].ssid, "a");
    EXPECT_EQ(answer["remote_test"]["lengths"]["420"].asInt(), 600);
    EXPECT_EQ(board.get(4).wifi.size(), 2u) << "other devices keep the defaults";

    // Each body is malformed or mistyped; the last pairs a valid email_delay_ms with a bad lengths
    // entry, and the delay still stays at 5, so nothing is applied in part.
    for (const char* bad : { R"({"lengths": {"x": 1}})", R"({"lengths": {"420": -1}})", R"({"lengths": 5})",
             R"({"wifi": [{"ssid": 5}]})", R"({"wifi": {}})", R"({"email_delay_ms": "5"})",
             R"({"pir_record_length": 1.5})", R"({"email_delay_ms": 1, "lengths": {"425": "0"}})" }) {
        SCOPED_TRACE(bad);
        answer = remoteTestControl(board, 3, js(bad), Json::Value(Json::objectValue));
        EXPECT_FALSE(answer["ok"].asBool());
        EXPECT_EQ(board.get(3).emailDelayMs, 5) << "nothing changed";
    }
    // clear restores every default first, then the same body's lengths apply, leaving exactly one
    // entry.
    answer = remoteTestControl(
        board, 3, js(R"({"clear": true, "lengths": {"425": 0}})"), Json::Value(Json::objectValue));
    sw = board.get(3);
    EXPECT_EQ(sw.emailDelayMs, RemoteTestSwitches().emailDelayMs);
    EXPECT_EQ(sw.lengths.size(), 1u);
    EXPECT_EQ(sw.wifi.size(), 2u);
}

} // namespace

// The thumbnail delete (426): whole 148-byte items, echoed with the
// switch's result; with 0 their records' thumbnails go.
TEST_F(RemoteTestsTest, AThumbnailDeleteEchoesItsItemsWithTheirResult)
{
    // Each 148-byte item has its size word at 0, a result word at 4 left 0, and at 72 the 76-byte
    // record copied from offset 12 of an encoded thumbnail request; item i covers hours 10 + i to
    // 11 + i on 2024-05-30.
    auto items = [](std::size_t n, std::uint32_t sizeWord = 148) {
        std::vector<std::uint8_t> b(148 * n, 0);
        for (std::size_t i = 0; i < n; ++i) {
            vlwire::DayRecord r;
            r.begin.year = r.end.year = 2024;
            r.begin.month = r.end.month = 5;
            r.begin.day = r.end.day = 30;
            r.begin.hour = std::uint8_t(10 + i);
            r.end.hour = std::uint8_t(11 + i);
            r.recordType = 1;
            r.typeWords[1] = 2;
            vlwire::ThumbnailOpen open;
            open.fetch = 1;
            open.records = { r };
            const auto wire = vlwire::encodeThumbnailOpen(open); // one 76-byte record at 12
            std::memcpy(b.data() + 148 * i + 72, wire.data() + 12, 76);
            vlwire::putU32(b.data() + 148 * i, sizeWord);
        }
        return b;
    };
    RemoteTestPlan p = plan(426, items(2));
    ASSERT_EQ(p.result, vlwire::kOk);
    ASSERT_EQ(p.replies.size(), 1u);
    // Because every result word stays 0, the reply is byte for byte the request; the second
    // deleted thumbnail starts at hour 11.
    EXPECT_EQ(p.replies[0].bytes, items(2)) << "echoed, each result 0";
    ASSERT_EQ(p.deletedThumbnails.size(), 2u);
    EXPECT_EQ(p.deletedThumbnails[1].begin.hour, 11);
    EXPECT_EQ(note["fields"]["items"].asUInt(), 2u);
    EXPECT_EQ(note["fields"]["records"][0]["channel"].asUInt(), 2u);
    EXPECT_EQ(note["fields"]["records"][0]["begin"].asString(), "2024-05-30 10:00:00");

    // A nonzero switch result is written into each item's word at offset 4 and deletes nothing;
    // the switches are reset so the refusals below see the defaults.
    switches.thumbnailDeleteResult = 3;
    p = plan(426, items(1));
    ASSERT_EQ(p.result, vlwire::kOk);
    EXPECT_EQ(vlwire::getU32(p.replies[0].bytes.data() + 4), 3u);
    EXPECT_TRUE(p.deletedThumbnails.empty()) << "nothing deleted";
    switches = RemoteTestSwitches();

    struct Refusal {
        std::vector<std::uint8_t> data;
        std::string user;
        std::int32_t result;
    };
    // One byte short of a whole item, a size word of 100 instead of 148, and an operator without
    // the right are each refused before anything is planned.
    std::vector<std::uint8_t> cut = items(1);
    cut.pop_back();
    const Refusal refusals[] = {
        { {}, "admin", vlwire::kBadRequest },
        { cut, "admin", vlwire::kBadRequest },
        { items(2, 100), "admin", vlwire::kBadRequest },
        { items(1), "operator", vlwire::kNoRight },
    };
    for (const auto& r : refusals) {
        p = plan(426, r.data, r.user);
        EXPECT_EQ(p.result, r.result) << r.data.size() << " " << r.user;
        EXPECT_TRUE(p.replies.empty());
        EXPECT_TRUE(p.deletedThumbnails.empty());
    }

    // The switch in the control command.
    RemoteTestBoard board;
    // A fresh board: the control command takes thumbnail_delete_result and echoes it under
    // remote_test.
    Json::Value answer = remoteTestControl(
        board, 3, js(R"({"thumbnail_delete_result": 1})"), Json::Value(Json::objectValue));
    EXPECT_EQ(answer["remote_test"]["thumbnail_delete_result"].asInt(), 1);
    EXPECT_EQ(board.get(3).thumbnailDeleteResult, 1);
}
