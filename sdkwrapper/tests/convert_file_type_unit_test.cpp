// File conversion with recordings written by the player stand-in's writer
// and the stand-in's test control: the request the player is given, a
// start it refuses (and the player such a start leaves), progress up to
// 100 with the converted file in place, and a stop part-way that leaves no
// file behind.
#include "connection_fixture.h"
#include "instances/convert_file_type.h"
#include "player_calls.h"
#include "record_file.h"
#include "recordings.h"
#include "test_dir.h"
#include "vl_sdk_wrapper.h"
#include "vlplay_test.h"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace
{

using namespace connection_test;
using vlplay_calls::gone;

// Collects every report string the conversion hands its callback, under a mutex, because the
// callback can run on another thread while the test reads the list or waits on it.
struct ConvertReports {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::string> got;

    // Has the callback signature the start call takes; user is the ConvertReports given to that
    // start, cast back. The list is changed under the lock, and waiters are woken only after the
    // lock is released.
    static void VL_CALL on_report(const char* json, void* user)
    {
        auto* r = static_cast<ConvertReports*>(user);
        {
            std::lock_guard<std::mutex> hold(r->lock);
            // Copies the text, so the stored report does not depend on the caller's buffer once
            // the callback returns.
            r->got.emplace_back(json);
        }
        r->changed.notify_all();
    }
    bool wait_for(const std::string& json)
    {
        std::unique_lock<std::mutex> hold(lock);
        // The predicate is checked under the lock before each wait, so a report that came before
        // this call still counts. It gives false only after 30 seconds without that exact string,
        // so the formatting must match byte for byte, as progress() builds it.
        return changed.wait_for(hold, std::chrono::seconds(30),
            [&] { return std::find(got.begin(), got.end(), json) != got.end(); });
    }
    // A copy taken under the lock, so the caller can go through it while further reports still
    // arrive.
    std::vector<std::string> seen()
    {
        std::lock_guard<std::mutex> hold(lock);
        return got;
    }
};

// {"progress": n} as the styled writer writes it.
std::string progress(int n)
{
    // For example, progress(5) is "{\n\t\"progress\" : 5\n}", a tab-indented object with spaces
    // around the colon.
    return "{\n\t\"progress\" : " + std::to_string(n) + "\n}";
}

class ConvertFileTest : public PlayerTest
{
protected:
    // Each test gets a freshly written source recording in its own directory; target is only named
    // here, and the tests check that it is created or left absent.
    void SetUp() override
    {
        PlayerTest::SetUp();
        source = dir.file("source.vlr");
        target = dir.file("target.vlr");
        vlmedia::stream_params s;
        s.width = 320;
        s.height = 180;
        s.gop = 10;
        s.audio = true;
        // A fixed start time in microseconds (seconds times 1000000), computed in unsigned 64-bit
        // arithmetic so the product cannot overflow.
        s.start_us = 1714564800ull * 1000000ull;
        vlplay_tests::write_recording(source, s, 0, 50);
    }

    std::string request(const std::string& from, const std::string& to) const
    {
        // The start request with both keys. The refused-start rows below drop a key, give a key
        // the wrong type, or name a path that cannot be used.
        return "{\"source file\": \"" + from + "\", \"target file\": \"" + to + "\"}";
    }
    // Only the file names in the directory, as a set, so the checks do not depend on the order in
    // which the directory is listed.
    std::set<std::string> files() const
    {
        std::set<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(dir.path()))
            out.insert(e.path().filename().string());
        return out;
    }
    TestDir dir;
    std::string source;
    std::string target;
    ConvertReports reports;
};

} // namespace

TEST_F(ConvertFileTest, AStartThatDoesNotConvertGivesNullAndReleasesItsPlayer)
{
    const std::string missing = request(dir.file("missing.vlr"), target);
    EXPECT_EQ(vl_start_convert_file(missing.c_str(), &ConvertReports::on_report, &reports), nullptr);
    EXPECT_TRUE(logged("[:] call <convert_file_type start> result:fail\n"));

    struct Row {
        std::string json;
        int result;
        const char* line;
    };
    // Each row pairs a request with the result start must give and the log text it must leave. A
    // missing source, a target in a folder that does not exist, and a request with no source key
    // fail; a source given as an object, or JSON cut off after "[", fail to parse.
    const std::vector<Row> rows {
        { missing, vl_fail, "result:fail" },
        { request(source, dir.file("no/folder.vlr")), vl_fail, "result:fail" },
        { "{\"target file\": \"" + target + "\"}", vl_fail, "result:fail" },
        { "{\"source file\": {}}", vl_parse_json_error, "error:vl_parse_json_error" },
        { "[", vl_parse_json_error, "error:vl_parse_json_error" },
    };
    for (const Row& row : rows) {
        // The instance is built here rather than through vl_start_convert_file, which only returns
        // null, so the test can read player() after a refused start.
        auto kept = std::make_unique<convert_file_type>();
        EXPECT_EQ(kept->start(row.json.c_str(), &ConvertReports::on_report, &reports), row.result)
            << row.json;
        EXPECT_TRUE(logged(std::string("[:] call <convert_file_type start> ") + row.line + "\n")) << row.json;
        EXPECT_FALSE(kept->active());
        // The player a refused start made goes with the instance.
        const int play = kept->player();
        // Only a vl_fail row leaves a player behind; a request that does not parse is refused
        // before any player is made, so player() is 0.
        EXPECT_EQ(play != 0, row.result == vl_fail) << row.json;
        EXPECT_TRUE(play == 0 || !gone(play)) << row.json;
        kept.reset();
        // The refused start's player outlives the start and ends only when its instance is
        // destroyed.
        EXPECT_TRUE(play == 0 || gone(play)) << row.json;
    }
    EXPECT_TRUE(reports.seen().empty());
    EXPECT_EQ(files(), std::set<std::string> { "source.vlr" });
}

TEST_F(ConvertFileTest, ProgressRisesTo100WithTheConvertedFileInPlace)
{
    const std::string json = request(source, target);
    // Empties the recorded player calls, so the next take() holds only the calls this start makes.
    vlplay_calls::take();
    base_instance* c = vl_start_convert_file(json.c_str(), &ConvertReports::on_report, &reports);
    ASSERT_NE(c, nullptr);
    const int play = vl_get_play_handle(c);
    // Exactly two calls: the player is created, then the conversion starts on that player's handle
    // with the source and target paths.
    EXPECT_EQ(vlplay_calls::take(),
        (std::vector<std::string> { "VLPlayCreatePlayInstance 0",
            "VLPlayConvertFileStart " + std::to_string(play) + " \"" + source + "\" \"" + target + "\"" }));
    EXPECT_TRUE(logged("[:] call <convert_file_type start> result:success\n"));
    ASSERT_TRUE(reports.wait_for(progress(100)));
    const std::vector<std::string> seen = reports.seen();
    EXPECT_EQ(seen.front(), progress(0));
    std::vector<int> values;
    // std::is_sorted accepts repeated values, so a progress value reported twice in a row still
    // passes, provided the last value is 100.
    for (const std::string& s : seen)
        values.push_back(ConnectionTest::json(s)["progress"].asInt());
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end()) && values.back() == 100) << seen.size();

    vlplay::record_file_facts facts;
    ASSERT_EQ(vlplay::check_record_file(target.c_str(), nullptr, &facts), vlplay::open_ok);
    EXPECT_TRUE(facts.converted);
    EXPECT_EQ(facts.frames, 100u);
    // A stop after the conversion has finished still succeeds and releases the player, and the
    // finished target stays in place.
    EXPECT_EQ(vl_stop_convert_file(c), vl_success);
    EXPECT_TRUE(gone(play));
    EXPECT_TRUE(logged("[:] call <convert_file_type stop> result:success\n"));
    EXPECT_EQ(files(), (std::set<std::string> { "source.vlr", "target.vlr" }));
}

TEST_F(ConvertFileTest, AStopPartWayLeavesNoTarget)
{
    VLPlayTestHoldConversions(1);
    const std::string json = request(source, target);
    base_instance* c = vl_start_convert_file(json.c_str(), &ConvertReports::on_report, &reports);
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(reports.wait_for(progress(0)));
    // While the conversion runs, its output sits under another name, so the target path does not
    // exist yet.
    EXPECT_EQ(files().size(), 2u) << "the source and the target under a name of its own";
    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_EQ(vl_stop_convert_file(c), vl_success);
    // The stop removes that file rather than moving it to the target, so only the source is left.
    EXPECT_EQ(files(), std::set<std::string> { "source.vlr" }) << "the temporary file is removed";
    // The hold is lifted only after the stop, so the conversion can never report more than 0.
    VLPlayTestHoldConversions(0);
    EXPECT_EQ(reports.seen(), std::vector<std::string> { progress(0) });
}
