// What a client sends devsim, including what no client should send: the
// simulator refuses it and goes on serving every device.
#include "common/json.h"
#include "media/session_control.h"
#include "probe/probe_filter.h"
#include "session/login_request.h"
#include "simulator.h"

#include <gtest/gtest.h>

using namespace devsim;

TEST(DevsimLoginRequest, ReadsTheFourMembersAndRefusesOtherTypes)
{
    // All four members are read when present; "{}" gives the defaults, kind "media" and flags 0.
    auto ok = readLoginRequest(R"({"user":"admin","digest":"ab","kind":"http","flags":2})");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->user, "admin");
    EXPECT_EQ(ok->digest, "ab");
    EXPECT_EQ(ok->kind, "http");
    EXPECT_EQ(ok->flags, 2);
    auto defaults = readLoginRequest("{}");
    ASSERT_TRUE(defaults);
    EXPECT_EQ(defaults->kind, "media");
    EXPECT_EQ(defaults->flags, 0);

    // Each of these once ended the simulator with all its devices.
    for (const char* bad : {
             R"({"user":"admin","digest":"x","kind":"media","flags":"x"})",
             R"({"user":{}})",
             R"({"user":"a","flags":1e20})",
             R"({"kind":[1]})",
             "[1]",
             "not json",
             "",
         })
        EXPECT_FALSE(readLoginRequest(bad)) << bad;
}

TEST(DevsimProbeFilter, AnEmptyOrMacFilterAndNothingElse)
{
    // Empty text and "{}" both give a filter with an empty mac and no oem_type.
    EXPECT_EQ(readProbeFilter("")->mac, "");
    EXPECT_EQ(readProbeFilter("{}")->mac, "");
    EXPECT_FALSE(readProbeFilter("{}")->oemType);
    EXPECT_EQ(readProbeFilter(R"({"mac":"00:11:22:33:44:55"})")->mac, "00:11:22:33:44:55");
    EXPECT_EQ(readProbeFilter(R"({"oem_type":11})")->oemType, 11);
    // A mac that is not a string, an oem_type of 256 or given as a string, and broken JSON are all
    // refused.
    EXPECT_FALSE(readProbeFilter(R"({"mac":{}})"));
    EXPECT_FALSE(readProbeFilter(R"({"mac":5})"));
    EXPECT_FALSE(readProbeFilter(R"({"oem_type":256})"));
    EXPECT_FALSE(readProbeFilter(R"({"oem_type":"11"})"));
    EXPECT_FALSE(readProbeFilter("{"));
}

// The switches the media rooms' control commands send to their sessions:
// downloads and record play take signed statuses, live streams and talks
// unsigned codes; a switch of the wrong type refuses the whole command.
TEST(DevsimControl, SessionSwitchesTakeTheCodesOfTheirKind)
{
    // Only the last member differs between the two kinds: true selects signed statuses.
    const SessionKind signedKind { 1, 2, 3, "playback", true };
    const SessionKind unsignedKind { 1, 2, 3, "stream", false };
    // Signed kinds take -2147483648 to 2147483647, unsigned kinds 0 to 4294967295: 4294967295
    // passes only as unsigned and -1 only as signed. Strings, fractions and a "text" that is not a
    // string fail for both.
    struct Case {
        const char* request;
        bool signedOk, unsignedOk;
    } cases[] = {
        { R"({})", true, true },
        { R"({"state": -1})", true, false },
        { R"({"state": -2147483648})", true, false },
        { R"({"state": -2147483649})", false, false },
        { R"({"state": 2147483647})", true, true },
        { R"({"state": 4294967295})", false, true },
        { R"({"state": 4294967296})", false, false },
        { R"({"state": "7"})", false, false },
        { R"({"state": 1.5})", false, false },
        { R"({"text": 7})", false, false },
        { R"({"text": "hello", "state": 0})", true, true },
    };
    for (const Case& c : cases) {
        Json::Value request;
        // Strict parsing, so every case text must be exact JSON.
        ASSERT_TRUE(vljson::parse(c.request, request, vljson::syntax::strict)) << c.request;
        SessionSwitches out;
        EXPECT_EQ(readSessionSwitches(request, signedKind, out), c.signedOk) << c.request;
        EXPECT_EQ(readSessionSwitches(request, unsignedKind, out), c.unsignedOk) << c.request;
    }

    Json::Value request;
    ASSERT_TRUE(vljson::parse(R"({"state": 5, "text": "t", "close": true, "drop": 1, "channel": 2})", request,
        vljson::syntax::strict));
    SessionSwitches s;
    ASSERT_TRUE(readSessionSwitches(request, signedKind, s));
    EXPECT_EQ(s.state.asInt(), 5);
    EXPECT_EQ(s.text.asString(), "t");
    EXPECT_TRUE(s.close);
    EXPECT_FALSE(s.drop); // only true counts
    // A numeric channel selects only the session on that channel: 2 is taken and 3 is not.
    EXPECT_TRUE(s.takes(2));
    EXPECT_FALSE(s.takes(3));
    // A channel that is no number picks every session.
    ASSERT_TRUE(vljson::parse(R"({"channel": "2"})", request, vljson::syntax::strict));
    ASSERT_TRUE(readSessionSwitches(request, signedKind, s));
    EXPECT_TRUE(s.takes(3));
}

// The thumbnails command keeps its switch until a "clear"; a "clear" that
// is no bool is refused with its reason and changes nothing.
TEST(DevsimControl, ThumbnailsRefuseAClearThatIsNoBool)
{
    Options options;
    // One generated device, with the log sent to /dev/null. The inner block destroys the Simulator
    // and its EventLog before the file is closed. load() runs but run() does not, so control() is
    // called directly on the test thread.
    options.generate.count = 1;
    std::FILE* quiet = std::fopen("/dev/null", "w");
    ASSERT_NE(quiet, nullptr);
    {
        EventLog log(quiet);
        Simulator sim(options, log);
        sim.load();
        const auto run = [&](const char* text) {
            Json::Value request;
            EXPECT_TRUE(vljson::parse(text, request)) << text;
            return sim.control(request);
        };
        // hold_after is set to 3 first, so the refused clears below can be checked for leaving it
        // unchanged.
        ASSERT_TRUE(run(R"({"cmd":"thumbnails","device":0,"hold_after":3})")["ok"].asBool());
        // A string, a number and an array for "clear" are each refused, and the error names
        // "clear".
        for (const char* bad : { R"({"cmd":"thumbnails","device":0,"clear":"yes"})",
                 R"({"cmd":"thumbnails","device":0,"clear":1})",
                 R"({"cmd":"thumbnails","device":0,"clear":[true],"hold_after":null})" }) {
            SCOPED_TRACE(bad);
            const Json::Value answer = run(bad);
            EXPECT_FALSE(answer["ok"].asBool());
            EXPECT_NE(answer["error"].asString().find("clear"), std::string::npos)
                << answer["error"].asString();
        }
        // After the refusals hold_after still reads 3; only "clear":true resets it to null.
        EXPECT_EQ(run(R"({"cmd":"thumbnails","device":0})")["thumbnails"]["hold_after"].asInt(), 3);
        EXPECT_TRUE(
            run(R"({"cmd":"thumbnails","device":0,"clear":true})")["thumbnails"]["hold_after"].isNull());
    }
    std::fclose(quiet);
}

TEST(DevsimControl, ARebootTooLongForTheClockIsRefused)
{
    Options options;
    // Two generated devices; as above, commands go straight to control() without run().
    options.generate.count = 2;
    std::FILE* quiet = std::fopen("/dev/null", "w");
    ASSERT_NE(quiet, nullptr);
    {
        EventLog log(quiet);
        Simulator sim(options, log);
        sim.load();
        for (const char* bad :
            { R"({"cmd":"reboot","device":0,"seconds":1e10})", R"({"cmd":"reboot","device":0,"seconds":-1})",
                R"({"cmd":"reboot","device":0,"seconds":"1"})" }) {
            Json::Value request;
            ASSERT_TRUE(vljson::parse(bad, request));
            const Json::Value answer = sim.control(request);
            EXPECT_FALSE(answer["ok"].asBool()) << bad;
        }
        Json::Value request;
        // 0.5 seconds is accepted and reported as 500 ms.
        ASSERT_TRUE(vljson::parse(R"({"cmd":"reboot","device":0,"seconds":0.5})", request));
        const Json::Value answer = sim.control(request);
        EXPECT_TRUE(answer["ok"].asBool()) << vljson::write_compact(answer);
        EXPECT_EQ(answer["ms"].asInt(), 500);
    }
    std::fclose(quiet);
}
