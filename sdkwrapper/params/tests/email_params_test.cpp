// Both layouts of the e-mail settings (messages 514 and 813) through
// vl_query_param and vl_set_param, with the fake network SDK.
#include "param_test_fixture.h"
#include "params/EmailParams.h"

#include <gtest/gtest.h>

using namespace param_test;

namespace
{

// One layout: its message, size, text width and the offsets of its keys.
struct Layout {
    int message;
    size_t size;
    size_t width;
    size_t smtp, send, password, recv0, recv1, recv2, port, email_switch, ssl, interval, user;
};
constexpr Layout kOld { VLNET_PARAM_EMAIL, VLNET_PARAM_EMAIL_SIZE, 36, 4, 40, 76, 112, 148, 184, 220, 224,
    225, 226, 228 };
constexpr Layout kNew { VLNET_PARAM_EMAIL2, VLNET_PARAM_EMAIL2_SIZE, 128, 8, 136, 264, 392, 520, 648, 776,
    780, 781, 782, 784 };

// A structure of the layout with every key set, and the byte no key names
// (after "intervaltime") 0x5A.
Bytes email_structure(const Layout& l)
{
    Bytes s(l.size, 0);
    put_u32(s, 0, uint32_t(l.size));
    put_text(s, l.smtp, "smtp.example.net");
    put_text(s, l.send, "cam@example.net");
    put_text(s, l.password, "secret");
    put_text(s, l.recv0, "a@example.net");
    put_text(s, l.recv1, "b@example.net");
    put_text(s, l.recv2, std::string(l.width, 'c')); // fills its field
    put_u32(s, l.port, 465);
    s[l.email_switch] = 1;
    s[l.ssl] = 1;
    s[l.interval] = 5;
    s[l.interval + 1] = 0x5A;
    put_text(s, l.user, "camera");
    if (l.message == VLNET_PARAM_EMAIL2) {
        s[4] = 1;
        s[5] = 0;
        s[6] = 1;
        s[7] = 2;
    }
    return s;
}

class EmailTest : public LibraryParamTest, public ::testing::WithParamInterface<Layout>
{
protected:
    void SetUp() override
    {
        LibraryParamTest::SetUp();
        sdk.params[GetParam().message].structure = email_structure(GetParam());
    }
    int message() const { return GetParam().message; }
};

} // namespace

TEST_P(EmailTest, QueryAnswersEveryKeyOfTheLayout)
{
    const Layout& l = GetParam();
    sdk.param_calls.clear();
    const auto [result, answer] = query(dev, message());
    ASSERT_EQ(result, vl_success);
    const auto q = calls("ex");
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0].command, message());
    EXPECT_EQ(q[0].buffer_size, int(l.size));
    const Json::Value a = json(answer);
    const bool newer = message() == VLNET_PARAM_EMAIL2;
    EXPECT_EQ(a.size(), newer ? 13u : 11u) << a;
    EXPECT_EQ(a["SMTP"], "smtp.example.net");
    EXPECT_EQ(a["SendEmail"], "cam@example.net");
    EXPECT_EQ(a["SendEmailPW"], "secret");
    EXPECT_EQ(a["RecvEmail_0"], "a@example.net");
    EXPECT_EQ(a["RecvEmail_1"], "b@example.net");
    EXPECT_EQ(a["RecvEmail_2"], std::string(l.width, 'c')) << "a text that fills its field";
    EXPECT_EQ(a["Port"], 465);
    EXPECT_EQ(a["EmailSwitch"], 1);
    EXPECT_EQ(a["SSLSwitch"], 1);
    EXPECT_EQ(a["intervaltime"], 5);
    EXPECT_EQ(a["username"], "camera");
    if (newer) {
        EXPECT_EQ(a["EnReceivePasswd"], json("[1, 0, 1]"));
        EXPECT_EQ(a["StreamType"], 2);
    }

    // Factory copy, refusal and failure.
    sdk.defaults[message()].structure = email_structure(l);
    sdk.param_calls.clear();
    EXPECT_EQ(query(dev, message(), 1200).first, vl_success);
    ASSERT_EQ(calls("default ex").size(), 1u);
    EXPECT_EQ(calls("default ex")[0].kind, VLNET_FACTORY_DEFAULTS);
    sdk.params[message()].result = 2;
    EXPECT_EQ(query(dev, message()).first, vl_no_right) << "not zeros as an answer";
    sdk.params[message()].result = 0;
    EXPECT_EQ(query(dev, message()).first, vl_fail);
}

TEST_P(EmailTest, SetWritesEveryFieldAndKeepsTheRest)
{
    const Layout& l = GetParam();
    const bool newer = message() == VLNET_PARAM_EMAIL2;

    // Before any query the set asks for the page first: every key it reads
    // written, the byte no key names as the device has it.
    // 40 bytes, or the old layout's whole 36.
    const std::string smtp40(std::min<size_t>(40, l.width), 's');
    const std::string data = R"({"SMTP": ")" + smtp40 + R"(", "Port": 65536587, "EmailSwitch": 257,
        "SSLSwitch": 1, "intervaltime": 10, "username": "u", "SendEmail": "me@x", "SendEmailPW": "pw",
        "RecvEmail_0": "r0", "RecvEmail_1": null, "StreamType": 3, "EnReceivePasswd": [1, 1]})";
    sdk.param_calls.clear();
    ASSERT_EQ(set(dev, message(), data.c_str()), vl_success);
    auto s = calls("set");
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].command, message());
    EXPECT_TRUE(s[0].records.empty()) << "the structure form";
    Bytes want(l.size, 0);
    const uint32_t size = uint32_t(l.size);
    std::memcpy(want.data(), &size, 4);
    put_text(want, l.smtp, smtp40);
    put_text(want, l.send, "me@x");
    put_text(want, l.password, "pw");
    put_text(want, l.recv0, "r0");
    put_text(want, l.user, "u");
    const uint32_t port = 65536587u;
    std::memcpy(want.data() + l.port, &port, 4);
    want[l.email_switch] = 1; // the low byte of 257
    want[l.ssl] = 1;
    want[l.interval] = 10;
    want[l.interval + 1] = 0x5A;
    if (newer) {
        want[4] = 1;
        want[5] = 1;
        want[6] = 0;
        want[7] = 3;
    }
    EXPECT_EQ(s[0].header, want) << (newer ? "40 bytes of SMTP, then NULs" : "all 36 bytes of SMTP, no NUL");
    EXPECT_EQ(calls("ex").size(), 1u);

    // After a query: only "EmailSwitch" clears every text and the port;
    // the byte no key names and the size word stay as the device left
    // them.
    Bytes kept = email_structure(l);
    const uint32_t odd_size = uint32_t(l.size - 8);
    std::memcpy(kept.data(), &odd_size, 4);
    sdk.params[message()].structure = kept;
    ASSERT_EQ(query(dev, message()).first, vl_success);
    sdk.param_calls.clear();
    ASSERT_EQ(set(dev, message(), R"({"EmailSwitch": 1})"), vl_success);
    s = calls("set");
    ASSERT_EQ(s.size(), 1u);
    want.assign(l.size, 0);
    std::memcpy(want.data(), &odd_size, 4);
    want[l.email_switch] = 1;
    want[l.interval + 1] = 0x5A;
    // The fake reads a structure as long as its size word says: compare
    // what it took with the start of what was meant.
    EXPECT_EQ(s[0].header, Bytes(want.begin(), want.begin() + odd_size));

    // Another device has had no query: its own structure is asked for.
    device* other = make_device();
    sdk.param_calls.clear();
    ASSERT_EQ(set(other, message(), "{}"), vl_success);
    EXPECT_EQ(calls("ex").at(0).handle, other->login_handle());
    EXPECT_EQ(u32_at(calls("set")[0].header, 0), odd_size);

    // A text one byte longer than its field is refused, not cut.
    const std::string long_user = R"({"username": ")" + std::string(l.width + 1, 'u') + "\"}";
    for (const std::string& bad : { std::string(R"({"Port": "25"})"), std::string(R"({"SMTP": 5})"),
             std::string(R"({"EnReceivePasswd": 1})"), std::string(R"({"EnReceivePasswd": ["x"]})"),
             std::string(R"({"intervaltime": {}})"), long_user, std::string("[]"), std::string("null"),
             std::string("{") }) {
        sdk.param_calls.clear();
        const bool newer_only = bad.find("EnReceivePasswd") != std::string::npos;
        EXPECT_EQ(set(dev, message(), bad.c_str()), newer_only && !newer ? vl_success : vl_fail) << bad;
        if (!newer_only || newer) {
            EXPECT_TRUE(calls("set").empty()) << bad;
        }
    }
    sdk.params[message()].set_result = 2;
    EXPECT_EQ(set(dev, message(), "{}"), vl_no_right);
    sdk.params[message()].set_result = 0;
    EXPECT_EQ(set(dev, message(), "{}"), vl_fail);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, EmailTest, ::testing::Values(kOld, kNew), [](const ::testing::TestParamInfo<Layout>& info) {
        return info.param.message == VLNET_PARAM_EMAIL ? std::string("NetEmail") : std::string("NewNetEmail");
    });

TEST(EmailTables, FitTheirStructures)
{
    EXPECT_TRUE(vlparam::fits(kNetEmailFields, VLNET_PARAM_EMAIL_SIZE));
    EXPECT_TRUE(vlparam::fits(kNewNetEmailFields, VLNET_PARAM_EMAIL2_SIZE));
}
