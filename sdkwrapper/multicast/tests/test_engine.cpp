// The engine without a network: its log file and lines, its settings, the
// error objects, and how a pass ends (time-out, a stop from another thread,
// a stop that must not reach the next pass of an update).
#include "log_folder.h"
#include "multicast/session.h"

#include <chrono>
#include <cstdarg>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <thread>
#include <unistd.h>

namespace test_engine
{

using namespace vlsdk;
using namespace std::chrono;

namespace
{

// Each call formats against the same fixed time, so every line gets a known prefix. std::tm counts
// years from 1900 and months from 0, so 124 and 1 give 2024-02, and the prefix is "[2024-02-29
// 23:05:09] ".
std::string line_of(const char* format, ...)
{
    std::tm now {};
    now.tm_year = 124;
    now.tm_mon = 1;
    now.tm_mday = 29;
    now.tm_hour = 23;
    now.tm_min = 5;
    now.tm_sec = 9;
    va_list args;
    va_start(args, format);
    std::string line = format_multicast_log_line(now, format, args);
    va_end(args);
    return line;
}

// An engine on a host without addresses: every pass has no socket, so only
// the timer and close() end it.
multicast_environment no_network()
{
    multicast_environment env;
    env.local_addresses = [] { return std::vector<local_address> {}; };
    return env;
}

struct Calls {
    std::vector<std::string> texts;
};

// A null text is recorded as "(null)" rather than pushed as a null pointer, so a test can compare
// it with the other texts.
void VL_CALL record(const char* text, void* user)
{
    static_cast<Calls*>(user)->texts.push_back(text ? text : "(null)");
}

} // namespace

TEST(MulticastLog, LineShapeAndLimits)
{
    const std::string prefix = "[2024-02-29 23:05:09] ";
    EXPECT_EQ(line_of("hello"), prefix + "hello\n");
    // A text that already ends in a newline is not given a second one, and an empty text still
    // yields the prefix and a newline.
    EXPECT_EQ(line_of("hello\n"), prefix + "hello\n");
    EXPECT_EQ(line_of("%d sockets \n", 2), prefix + "2 sockets \n");
    EXPECT_EQ(line_of(""), prefix + "\n");

    // The prefix is 22 characters, so 2000 x's are cut to 22 + 1000 x's + "\n" = 1023 bytes, and
    // the line still ends in a newline.
    const std::string long_text(2000, 'x');
    const std::string cut = line_of("%s", long_text.c_str());
    ASSERT_EQ(cut.size(), 1023u);
    EXPECT_EQ(cut.back(), '\n');
    EXPECT_EQ(cut.substr(0, prefix.size()), prefix);

    // Exactly filling the buffer counts as cut; one less is whole.
    const std::string fills(1023 - prefix.size(), 'y');
    // 1001 y's plus the 22-character prefix fill all 1023 bytes and leave no room for the newline.
    // The last y is therefore replaced by it, leaving 1000 y's.
    const std::string full = line_of("%s", fills.c_str());
    ASSERT_EQ(full.size(), 1023u);
    EXPECT_EQ(full, prefix + fills.substr(0, fills.size() - 1) + "\n");
    // 1000 z's plus the prefix and the newline make exactly 1023 bytes, so nothing is dropped.
    const std::string fits(1022 - prefix.size(), 'z');
    EXPECT_EQ(line_of("%s", fits.c_str()), prefix + fits + "\n");
}

TEST(MulticastLog, FileStaysOpenWhileAnyEngineLives)
{
    LogFolder folder { "vl-mclog-" };
    multicast_log("before any engine\n");
    auto first = std::make_unique<multicast_session>("239.255.255.250", "ff02::fff3", no_network());
    auto second = std::make_unique<multicast_session>("239.255.255.250", "ff02::fff3", no_network());
    multicast_log("two engines\n");
    first.reset();
    multicast_log("one engine left\n");
    second.reset();
    multicast_log("no engine\n");
    const std::string text = folder.text();
    // Only lines written while at least one engine exists reach the file: the line before the
    // first engine and the line after the last one are both absent.
    EXPECT_EQ(text.find("before any engine"), std::string::npos);
    EXPECT_NE(text.find("two engines"), std::string::npos);
    EXPECT_NE(text.find("one engine left"), std::string::npos);
    EXPECT_EQ(text.find("no engine\n"), std::string::npos);

    // Engines coming and going on several threads while others write.
    std::vector<std::thread> threads;
    // Four threads each create and destroy 50 engines. Each write happens while that thread's own
    // engine lives, so even the last line of thread 3 must be in the file.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 50; ++i) {
                multicast_session engine("239.255.255.250", "ff02::fff3", no_network());
                multicast_log("thread %d line %d\n", t, i);
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_NE(folder.text().find("thread 3 line 49\n"), std::string::npos);
}

TEST(MulticastEngine, Settings)
{
    multicast_session engine("239.255.255.250", "ff02::fff3", no_network());
    // These are the defaults of a new engine: a 3000 ms time-out and a 200 delay.
    EXPECT_EQ(engine.timeout(), 3000);
    EXPECT_EQ(engine.delay(), 200);
    // Accepted time-outs run from 1 to 10000. A rejected value leaves the previous one: 0, -5 and
    // 10001 come first, so each still reads back the default 3000.
    for (auto [given, kept] : std::vector<std::pair<int, int>> {
             { 0, 3000 }, { -5, 3000 }, { 10001, 3000 }, { 1, 1 }, { 10000, 10000 }, { 2500, 2500 } }) {
        engine.set_timeout(given);
        EXPECT_EQ(engine.timeout(), kept) << given;
    }
    // A null callback or user value leaves the one set before.
    Calls calls;
    engine.set_search_callback(record, &calls);
    engine.set_search_callback(nullptr, nullptr);
    EXPECT_EQ(engine.search_callback().function, &record);
    EXPECT_EQ(engine.search_callback().user, &calls);
}

TEST(MulticastEngine, ErrorObjectsGoToTheFirstCallbackSet)
{
    Calls search, activation, update;
    multicast_session engine("239.255.255.250", "ff02::fff3", no_network());
    const auto error = boost::system::errc::make_error_code(boost::system::errc::no_buffer_space);
    // With no callback set, the error is dropped rather than queued; the search callback set next
    // receives only the later error.
    engine.report_error("nobody listens", error); // no callback: nothing happens
    engine.set_search_callback(record, &search);
    engine.report_error("Failed to join V4 multicast group", error);
    ASSERT_EQ(search.texts.size(), 1u);
    // The error text is a tab-indented JSON object. "info" holds the error code's message and
    // "msg" holds the text given to report_error.
    EXPECT_EQ(search.texts[0],
        "{\n\t\"info\" : \"" + error.message() + "\",\n\t\"msg\" : \"Failed to join V4 multicast group\"\n}");
    engine.set_update_callback(record, &update);
    // With both search and update callbacks set, the error goes to update. Once activation is also
    // set, it goes to activation, and search gets nothing more.
    engine.report_error("to update", error);
    engine.set_activation_callback(record, &activation);
    engine.report_error("to activation", error);
    EXPECT_EQ(search.texts.size(), 1u);
    ASSERT_EQ(update.texts.size(), 1u);
    EXPECT_NE(update.texts[0].find("to update"), std::string::npos);
    ASSERT_EQ(activation.texts.size(), 1u);
    EXPECT_NE(activation.texts[0].find("to activation"), std::string::npos);
}

TEST(MulticastEngine, APassEndsAtItsTimeout)
{
    LogFolder folder { "vl-mclog-" };
    multicast_session engine("239.255.255.250", "ff02::fff3", no_network());
    engine.set_timeout(200);
    // With no addresses, open_sockets opens no socket, so running() is already false after
    // start_receive. send_search_msg returns only after its 200 ms pass has timed out and been
    // logged.
    engine.open_sockets();
    engine.start_receive();
    EXPECT_FALSE(engine.running());
    engine.send_search_msg();
    EXPECT_FALSE(engine.running());
    // The engine's key blob is 33 bytes long.
    EXPECT_EQ(engine.key_pair().blob().size(), 33u);
    const std::string log = folder.text();
    EXPECT_NE(log.find("check native interface num 0 \n"), std::string::npos);
    EXPECT_NE(log.find("[MULTICAST_SEND_SEARCH] Starting send_search_msg on 0 IPv4 sockets to dest: "
                       "239.255.255.250:9555\n"),
        std::string::npos);
    EXPECT_NE(log.find("[MULTICAST_SEND_SEARCH_V6] Starting send_search_msg on 0 IPv6 sockets\n"),
        std::string::npos);
    EXPECT_NE(log.find("[TIMEOUT] pass 1: its listening time is over\n"), std::string::npos);
}

TEST(MulticastEngine, StopFromAnotherThreadEndsTheRunningPass)
{
    LogFolder folder { "vl-mclog-" };
    multicast_session engine("239.255.255.250", "ff02::fff3", no_network());
    engine.set_timeout(10000);
    engine.close(); // nothing runs yet: nothing happens
    std::thread worker([&] {
        engine.open_sockets();
        engine.start_receive();
        engine.send_activate_msg();
    });
    // Waits until the worker's pass is really listening, then gives it 50 ms more before the stop.
    while (!engine.running())
        std::this_thread::sleep_for(milliseconds(1));
    std::this_thread::sleep_for(milliseconds(50));
    engine.close();
    engine.close(); // a second stop changes nothing
    worker.join();
    // The 10000 ms time-out would log "[TIMEOUT]" had it ended the pass. Its absence shows that
    // close() ended it.
    EXPECT_EQ(folder.text().find("[TIMEOUT]"), std::string::npos)
        << "the time-out ended the pass, not the stop";
    EXPECT_FALSE(engine.running());
    engine.close(); // after the pass: nothing to end
}

TEST(MulticastEngine, AStopDuringTheFirstPassLeavesTheSecondPassItsTime)
{
    LogFolder folder { "vl-mclog-" };
    multicast_session engine("239.255.255.250", "ff02::fff3", no_network());
    // 600 ms is short enough for the second pass to reach its own time-out within the test.
    engine.set_timeout(600);
    update_entry entry;
    // One default-constructed entry is added to the update list before the first update pass.
    engine.update_entries().push_back(entry);

    std::thread worker([&] {
        engine.open_sockets();
        engine.start_receive();
        engine.send_update_msg(false);
    });
    while (!engine.running())
        std::this_thread::sleep_for(milliseconds(1));
    // Two stops: the first ends the pass; the second is still queued when
    // the next pass starts, as is the cancelled wait of the first pass.
    engine.close();
    engine.close();
    worker.join();

    // clear_pass resets the state of the previous pass, including the key pair, which is empty
    // afterwards.
    engine.clear_pass();
    EXPECT_TRUE(engine.key_pair().empty());
    engine.open_sockets();
    engine.start_receive();
    engine.send_update_msg(true);
    const std::string log = folder.text();
    // The first pass must end without a time-out line, while the second must reach its own. A
    // stale stop or cancelled wait carried over would end pass 2 early and drop its line.
    EXPECT_EQ(log.find("[TIMEOUT] pass 1"), std::string::npos) << "the stop ended the first pass";
    EXPECT_NE(log.find("[TIMEOUT] pass 2"), std::string::npos)
        << "a stop meant for the first pass ended the second";
}

TEST(MulticastEngine, AStopBetweenPassesEndsNothing)
{
    LogFolder folder { "vl-mclog-" };
    multicast_session engine("239.255.255.250", "ff02::fff3", no_network());
    engine.set_timeout(300);
    // Neither open_sockets nor start_receive is called here, yet each update pass still runs until
    // its 300 ms time-out.
    engine.send_update_msg(false);
    // This close() comes after the first pass has returned, so no pass is running.
    engine.close(); // between the passes
    engine.clear_pass();
    engine.send_update_msg(true);
    const std::string log = folder.text();
    EXPECT_NE(log.find("[TIMEOUT] pass 1"), std::string::npos);
    EXPECT_NE(log.find("[TIMEOUT] pass 2"), std::string::npos)
        << "the stop between the passes ended the second";
}

TEST(MulticastEngine, UnsealableEntriesAreToldApart)
{
    multicast_session engine("239.255.255.250", "ff02::fff3", no_network());
    // A 1 ms time-out makes each pass end almost at once.
    engine.set_timeout(1);
    activation_entry a;
    // "AAAA" cannot be used to seal an entry. The same bad key gives result 3 for an activation
    // entry and result 4 for an update entry.
    a.key = "AAAA";
    engine.activation_entries().push_back(a);
    engine.send_activate_msg();
    EXPECT_EQ(engine.activation_entries()[0].result, 3); // key error
    update_entry u;
    u.key = "AAAA";
    engine.update_entries().push_back(u);
    engine.send_update_msg(false);
    EXPECT_EQ(engine.update_entries()[0].result, 4); // update failed
}

} // namespace test_engine
