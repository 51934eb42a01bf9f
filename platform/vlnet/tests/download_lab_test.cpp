// The stand-in's downloads against simulated devices: a range and a
// recorded file to a file and to the data handler (the same bytes), the
// percent rising to 100 before "download ok", files split at the largest
// file size that each open, a data handler that holds a block and gets it
// again, pause and resume, a stop mid-way, and the device's refusals and
// faults.
#include "events.h"
#include "record_file.h"
#include "support/lab.h"
#include "support/vlnet_lab.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace download_lab_test
{

using vltest::Events;
using vltest::startV1;

namespace
{

const char* kPassword = "Admin_123";
// Every wait on a Download gives up after this long, and so does the wait for the record search. A
// callback that never comes then fails the test instead of hanging it.
constexpr auto kPatient = std::chrono::seconds(60);

// Shared by the three handlers and the test thread. Every member is read and written under lock,
// and each change notifies changed so that wait predicates see it.
struct Download {
    std::mutex lock;
    std::condition_variable changed;
    // Pairs of status code and value, in arrival order.
    std::vector<std::pair<int32_t, uint32_t>> statuses;
    std::vector<std::string> texts;
    std::string bytes; // every block taken, in order
    std::vector<std::string> offered; // every block offered, held ones too
    std::vector<size_t> holdAt; // answer 0 the first time block n (from 1) is offered
    // The test sets stopped right after VLNetStopDownloadFile returns. afterStop then latches true
    // if any status or data handler runs later.
    bool stopped = false;
    bool afterStop = false;

    static void VLNET_CALL onStatus(int32_t code, uint32_t value, void* context)
    {
        auto* d = static_cast<Download*>(context);
        std::lock_guard<std::mutex> guard(d->lock);
        d->afterStop = d->afterStop || d->stopped;
        d->statuses.emplace_back(code, value);
        d->changed.notify_all();
    }
    static void VLNET_CALL onText(const char* text, void* context)
    {
        auto* d = static_cast<Download*>(context);
        std::lock_guard<std::mutex> guard(d->lock);
        d->texts.emplace_back(text);
        d->changed.notify_all();
    }
    // Answering 0 refuses the block and it is offered again; answering 1 takes it and appends its
    // bytes.
    static int32_t VLNET_CALL onData(const char* data, int32_t length, void* context)
    {
        auto* d = static_cast<Download*>(context);
        std::lock_guard<std::mutex> guard(d->lock);
        d->afterStop = d->afterStop || d->stopped;
        d->offered.emplace_back(data, size_t(length));
        // Example with holdAt {3}: blocks 1 and 2 are taken (taken = 2). The third offer becomes 3
        // and is held, with taken back to 2. The repeat is 3 again and is taken, since heldOnce(3)
        // is now true.
        const size_t block = ++d->taken; // its number, as held blocks come again
        if (std::find(d->holdAt.begin(), d->holdAt.end(), block) != d->holdAt.end() && !d->heldOnce(block)) {
            d->held.push_back(block);
            --d->taken;
            d->changed.notify_all();
            return 0;
        }
        d->bytes.append(data, size_t(length));
        d->changed.notify_all();
        return 1;
    }
    // Touched only inside onData, under lock, like the other members.
    size_t taken = 0;
    std::vector<size_t> held;
    bool heldOnce(size_t block) const { return std::find(held.begin(), held.end(), block) != held.end(); }

    // Checks pred under lock on every notify. It returns false when kPatient passes, which the
    // tests turn into a failed assertion.
    template <class Pred> bool wait(Pred pred)
    {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, kPatient, [&] { return pred(*this); });
    }
    bool waitStatus(int32_t code)
    {
        return wait([&](Download& d) {
            return std::any_of(
                d.statuses.begin(), d.statuses.end(), [&](auto& s) { return s.first == code; });
        });
    }
    // The end: 291 or any status other than the percent.
    int32_t waitEnd()
    {
        // Returns the latest code that is not a percent, or 0 if none arrives within kPatient.
        int32_t end = 0;
        wait([&](Download& d) {
            for (auto& s : d.statuses)
                if (s.first != VLNET_DOWNLOAD_PERCENT)
                    end = s.first;
            return end != 0;
        });
        return end;
    }
    std::vector<uint32_t> percents()
    {
        std::lock_guard<std::mutex> guard(lock);
        std::vector<uint32_t> out;
        for (auto& s : statuses)
            if (s.first == VLNET_DOWNLOAD_PERCENT)
                out.push_back(s.second);
        return out;
    }
    uint32_t percent()
    {
        const auto p = percents();
        // 0 until the first percent has arrived.
        return p.empty() ? 0 : p.back();
    }
};

// The date matches the first_day that the suite gives device 0's recordings; only the hour, minute
// and second vary.
VLNET_TIME timeOf(int h, int m, int s)
{
    VLNET_TIME t {};
    t.year = 2024;
    t.month = 5;
    t.day = 1;
    t.hour = uint8_t(h);
    t.minute = uint8_t(m);
    t.second = uint8_t(s);
    return t;
}

// Zeroes the request so that max_file_size and every unset field start at 0. It asks for channel
// 0's sub stream from from to to, writes to file, and sends all three kinds of report to d.
VLNET_DOWNLOAD_BY_TIME rangeRequest(Download& d, const std::string& file, VLNET_TIME from, VLNET_TIME to)
{
    VLNET_DOWNLOAD_BY_TIME r;
    std::memset(&r, 0, sizeof r);
    r.channel = 0;
    r.stream_type = VLNET_STREAM_SUB;
    r.begin = from;
    r.end = to;
    // snprintf truncates a path that is too long and always terminates file_name.
    std::snprintf(r.file_name, sizeof r.file_name, "%s", file.c_str());
    r.one = 1;
    r.status_callback = &Download::onStatus;
    r.text_callback = &Download::onText;
    r.data_callback = &Download::onData;
    r.context = &d;
    return r;
}

// Gives an empty string when the file cannot be opened.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool exists(const std::string& path)
{
    return std::ifstream(path).good();
}

// The percents rise and the last is 100.
void expectRisingTo100(const std::vector<uint32_t>& p)
{
    ASSERT_FALSE(p.empty());
    // Sorted with no equal neighbours means strictly rising: each report is a new, higher percent.
    EXPECT_TRUE(std::is_sorted(p.begin(), p.end()));
    EXPECT_EQ(std::adjacent_find(p.begin(), p.end()), p.end()); // each report a new percent
    EXPECT_EQ(p.back(), 100u);
}

class DownloadLab : public vltest::VlnetLabSuite
{
protected:
    static void SetUpTestSuite()
    {
        // One seeded device with no inactive or onvif share. It is then given one day of
        // recordings, so every range below falls on that day.
        startLab(vltest::kPatientTimes,
            { "--generate", "1", "--seed", "12", "--inactive-percent", "0", "--onvif-percent", "0" });
        Json::Value set(Json::objectValue);
        set["cmd"] = "set";
        set["device"] = 0;
        set["state"]["recordings"]["first_day"] = "2024-05-01";
        set["state"]["recordings"]["days"] = 1;
        sim->must(set);
    }
    static std::string ip() { return state(0)["network"]["ip"].asString(); }
    // Sends a download command to device 0 through sim->must. With no other member it returns the
    // device's current downloads, as the pause test reads them.
    static Json::Value control(Json::Value command)
    {
        command["cmd"] = "download";
        command["device"] = 0;
        return sim->must(command);
    }
    // Rate and faults are reset before every test because earlier tests slow the device or inject
    // faults. Each test then logs in afresh and waits for status 101.
    void SetUp() override
    {
        vltest::VlnetLabSuite::SetUp();
        Json::Value reset(Json::objectValue);
        reset["rate"] = 0;
        reset["fault"] = 0;
        reset["fault_at"] = 0;
        control(reset);
        handle = startV1(ev, ip(), "admin", kPassword, VLNET_PROTOCOL_MEDIA);
        ASSERT_TRUE(ev.waitStatus(101));
    }
    void TearDown() override
    {
        VLNetConnectionStop(&handle);
        vltest::VlnetLabSuite::TearDown();
    }
    Events ev;
    int handle = 0;
    vltest::TempDir dir;
};

} // namespace

TEST_F(DownloadLab, ARangeToAFileAndTheDataHandler)
{
    Download d;
    const std::string file = dir.file("range.vlrf");
    // A 20-second range starting ten seconds before 13:00, written to a file and passed to the
    // data handler at the same time.
    VLNET_DOWNLOAD_BY_TIME r = rangeRequest(d, file, timeOf(12, 59, 50), timeOf(13, 0, 10));
    int download = VLNetStartDownloadByTime(handle, &r);
    ASSERT_NE(download, 0);
    ASSERT_EQ(d.waitEnd(), VLNET_DOWNLOAD_OK);
    expectRisingTo100(d.percents());
    vlplay::record_file_facts facts;
    ASSERT_EQ(vlplay::check_record_file(file.c_str(), nullptr, &facts), vlplay::open_ok);
    // Twenty seconds from the key frame at 12:59:50 on.
    EXPECT_EQ(facts.begin_us, 1714568390ull * 1000000ull);
    EXPECT_LT(facts.end_us, 1714568410ull * 1000000ull);
    EXPECT_EQ(facts.key_frames, 20u);
    {
        std::lock_guard<std::mutex> guard(d.lock);
        EXPECT_EQ(d.bytes, readFile(file)); // the same bytes both ways
        // The final status is the completion itself, with value 100.
        EXPECT_EQ(d.statuses.back(), std::make_pair(int32_t(VLNET_DOWNLOAD_OK), 100u));
    }
    // A successful stop sets the handle to 0, so stopping it again answers 0.
    EXPECT_EQ(VLNetStopDownloadFile(&download), 1);
    EXPECT_EQ(download, 0);
    EXPECT_EQ(VLNetStopDownloadFile(&download), 0);
}

TEST_F(DownloadLab, ARecordedFileByItsRecord)
{
    // The first day holds a motion record of 11:00:00 to 11:00:20 beside an
    // alarm record of 11:00:00 to 11:00:40: the file is the first alone.
    std::mutex lock;
    std::condition_variable changed;
    std::vector<VLNET_RECORD_INFO> found;
    bool answered = false;
    // The search callback is a lambda with no captures, so that it can become a plain function
    // pointer. Ctx carries the test's locals to it through context instead.
    struct Ctx {
        std::mutex* lock;
        std::condition_variable* changed;
        std::vector<VLNET_RECORD_INFO>* found;
        bool* answered;
    } ctx { &lock, &changed, &found, &answered };
    VLNET_RECORD_DAY_REQUEST q;
    std::memset(&q, 0, sizeof q);
    q.channel = 0;
    q.record_type = 2; // motion
    q.stream_type = VLNET_STREAM_SUB;
    q.begin = timeOf(11, 0, 0);
    q.end = timeOf(11, 0, 30);
    q.form = VLNET_RECORD_FORM_INFO;
    q.context = &ctx;
    // records can be null when nothing is found. answered is set either way, so that the wait
    // ends.
    q.callback = [](const void* records, int32_t count, void* context) {
        auto* c = static_cast<Ctx*>(context);
        std::lock_guard<std::mutex> guard(*c->lock);
        const auto* r = static_cast<const VLNET_RECORD_INFO*>(records);
        if (records)
            c->found->assign(r, r + count);
        *c->answered = true;
        c->changed->notify_all();
    };
    const int search = VLNetAsyncQueryRecordFileByDayV1(handle, &q);
    ASSERT_NE(search, 0);
    {
        std::unique_lock<std::mutex> guard(lock);
        ASSERT_TRUE(changed.wait_for(guard, kPatient, [&] { return answered; }));
    }
    VLNetAsyncQueryRecordFileStopV1(handle, search);
    // Picks the motion record by its end at minute 0, second 20; the alarm record beside it ends
    // at second 40.
    const auto motion = std::find_if(found.begin(), found.end(),
        [](const VLNET_RECORD_INFO& r) { return r.end.second == 20 && r.end.minute == 0; });
    ASSERT_NE(motion, found.end());

    Download d;
    const std::string file = dir.file("motion.vlrf");
    // r.file_name is a pointer, so the path is copied into a zeroed 512-byte buffer, which
    // supplies its terminator.
    std::vector<char> name(512, 0);
    std::memcpy(name.data(), file.c_str(), file.size());
    VLNET_DOWNLOAD_BY_FILE r;
    std::memset(&r, 0, sizeof r);
    r.channel = 0;
    r.stream_type = VLNET_STREAM_SUB;
    r.form = VLNET_DOWNLOAD_RECORD_INFO;
    // The request points at this local copy, so changing record later changes what the next start
    // asks for.
    VLNET_RECORD_INFO record = *motion;
    r.record = &record;
    r.file_name = name.data();
    r.one = 1;
    r.status_callback = &Download::onStatus;
    r.context = &d;
    std::memcpy(r.type_words, record.type_words, sizeof r.type_words);
    int download = VLNetStartDownloadByFile(handle, &r);
    ASSERT_NE(download, 0);
    ASSERT_EQ(d.waitEnd(), VLNET_DOWNLOAD_OK);
    expectRisingTo100(d.percents());
    vlplay::record_file_facts facts;
    ASSERT_EQ(vlplay::check_record_file(file.c_str(), nullptr, &facts), vlplay::open_ok);
    EXPECT_EQ(facts.begin_us, 1714561200ull * 1000000ull); // 11:00:00
    EXPECT_LT(facts.end_us, 1714561220ull * 1000000ull); // before 11:00:20
    EXPECT_EQ(facts.key_frames, 20u);
    VLNetStopDownloadFile(&download);

    // A record the device does not have: "no file", and no file is left.
    Download none;
    // A record ending one second later is one the device does not have. r is reused with a new
    // context, and the same name buffer is rewritten in place.
    record.end.second = 21;
    r.context = &none;
    const std::string missing = dir.file("missing.vlrf");
    std::fill(name.begin(), name.end(), 0);
    std::memcpy(name.data(), missing.c_str(), missing.size());
    download = VLNetStartDownloadByFile(handle, &r);
    ASSERT_NE(download, 0);
    EXPECT_EQ(none.waitEnd(), VLNET_DOWNLOAD_NO_FILE);
    VLNetStopDownloadFile(&download);
    EXPECT_FALSE(exists(missing));
}

TEST_F(DownloadLab, TheLargestFileSizeSplitsTheFiles)
{
    Download d;
    const std::string file = dir.file("split.vlrf");
    VLNET_DOWNLOAD_BY_TIME r = rangeRequest(d, file, timeOf(13, 0, 0), timeOf(13, 0, 30));
    // A 30-second range with a 400 KiB largest file size must span several files.
    r.max_file_size = 400 * 1024;
    int download = VLNetStartDownloadByTime(handle, &r);
    ASSERT_NE(download, 0);
    ASSERT_EQ(d.waitEnd(), VLNET_DOWNLOAD_OK);
    VLNetStopDownloadFile(&download);
    uint32_t keys = 0;
    uint64_t last = 0;
    int files = 0;
    // Parts are named split.vlrf, split_1.vlrf, split_2.vlrf and so on. The loop stops at the
    // first missing name, and 100 is only an upper bound.
    for (int part = 0; part < 100; ++part) {
        const std::string name = part ? "split_" + std::to_string(part) + ".vlrf" : "split.vlrf";
        const std::string path = dir.file(name);
        if (!exists(path))
            break;
        ++files;
        vlplay::record_file_facts facts;
        ASSERT_EQ(vlplay::check_record_file(path.c_str(), nullptr, &facts), vlplay::open_ok) << name;
        EXPECT_LE(facts.size, uint64_t(r.max_file_size)) << name;
        EXPECT_GT(facts.begin_us, last) << name; // each goes on where the last ended
        last = facts.end_us;
        keys += facts.key_frames;
    }
    EXPECT_GT(files, 1);
    EXPECT_EQ(keys, 30u); // every key-frame group once
}

TEST_F(DownloadLab, AHeldBlockComesAgainAndTheDownloadGoesOn)
{
    Download d;
    // Refuses the first offer of block 3 only; its repeat is taken.
    d.holdAt = { 3 };
    const std::string file = dir.file("held.vlrf");
    VLNET_DOWNLOAD_BY_TIME r = rangeRequest(d, file, timeOf(13, 0, 0), timeOf(13, 0, 10));
    int download = VLNetStartDownloadByTime(handle, &r);
    ASSERT_NE(download, 0);
    ASSERT_EQ(d.waitEnd(), VLNET_DOWNLOAD_OK);
    VLNetStopDownloadFile(&download);
    std::lock_guard<std::mutex> guard(d.lock);
    ASSERT_GE(d.offered.size(), 5u);
    EXPECT_EQ(d.held, std::vector<size_t> { 3 });
    // offered[2] is the refused offer and offered[3] its repeat. The file holds the block once,
    // matching bytes.
    EXPECT_EQ(d.offered[2], d.offered[3]); // the same block again
    EXPECT_EQ(d.bytes, readFile(file));
}

TEST_F(DownloadLab, PauseHoldsThePercentAndResumeFinishes)
{
    Json::Value slow(Json::objectValue);
    // Slows the device's sending so that the download is still running when the pause comes.
    slow["rate"] = 200 * 1024;
    control(slow);
    Download d;
    const std::string file = dir.file("paused.vlrf");
    VLNET_DOWNLOAD_BY_TIME r = rangeRequest(d, file, timeOf(13, 0, 0), timeOf(13, 0, 20));
    int download = VLNetStartDownloadByTime(handle, &r);
    ASSERT_NE(download, 0);
    // Waits for the first percent, so the pause lands mid-way.
    ASSERT_TRUE(d.wait([](Download& x) {
        for (auto& s : x.statuses)
            if (s.first == VLNET_DOWNLOAD_PERCENT)
                return true;
        return false;
    }));
    ASSERT_EQ(VLNetPauseDownloadFile(&download), 1);
    // From here no block is taken; the device hears of it and holds.
    const uint32_t at = d.percent();
    Json::Value ask(Json::objectValue);
    // Polls the device's list up to 600 times, 50 ms apart, until its one download shows paused.
    for (int i = 0; i < 600; ++i) {
        const Json::Value list = control(ask)["downloads"];
        if (list.size() == 1 && list[0]["paused"].asBool())
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(control(ask)["downloads"][0]["paused"].asBool());
    // sent is read once the device holds. Neither it nor the percent may move during the following
    // 500 ms.
    const uint64_t sent = control(ask)["downloads"][0]["sent"].asUInt64();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(d.percent(), at);
    EXPECT_LT(at, 100u);
    EXPECT_EQ(control(ask)["downloads"][0]["sent"].asUInt64(), sent);
    ASSERT_EQ(VLNetResumeDownloadFile(&download), 1);
    // Resumes and lifts the rate limit so the rest finishes quickly. 0 is the value SetUp also
    // resets it to.
    slow["rate"] = 0;
    control(slow);
    ASSERT_EQ(d.waitEnd(), VLNET_DOWNLOAD_OK);
    expectRisingTo100(d.percents());
    EXPECT_EQ(vlplay::check_record_file(file.c_str(), nullptr, nullptr), vlplay::open_ok);
    VLNetStopDownloadFile(&download);
    // A stopped download is paused no more.
    EXPECT_EQ(VLNetPauseDownloadFile(&download), 0);
}

TEST_F(DownloadLab, AStopMidwayKeepsTheWholeFrames)
{
    Json::Value slow(Json::objectValue);
    slow["rate"] = 200 * 1024;
    control(slow);
    Download d;
    const std::string file = dir.file("stopped.vlrf");
    VLNET_DOWNLOAD_BY_TIME r = rangeRequest(d, file, timeOf(13, 0, 0), timeOf(13, 0, 30));
    int download = VLNetStartDownloadByTime(handle, &r);
    ASSERT_NE(download, 0);
    // Stops after more than 100 KiB has arrived, while the slow rate keeps the rest of the range
    // unsent.
    ASSERT_TRUE(d.wait([](Download& x) { return x.bytes.size() > 100 * 1024; }));
    ASSERT_EQ(VLNetStopDownloadFile(&download), 1);
    {
        std::lock_guard<std::mutex> guard(d.lock);
        // Marks the stop under lock, so any status or data handler that runs afterwards sets
        // afterStop.
        d.stopped = true;
    }
    vlplay::record_file_facts facts;
    // The partial file must still open as a record file and hold at least one frame.
    ASSERT_EQ(vlplay::check_record_file(file.c_str(), nullptr, &facts), vlplay::open_ok);
    EXPECT_GT(facts.frames, 0u);
    // Gives any late handler 200 ms to run before afterStop is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::lock_guard<std::mutex> guard(d.lock);
    EXPECT_FALSE(d.afterStop);
    EXPECT_TRUE(std::none_of(
        d.statuses.begin(), d.statuses.end(), [](auto& s) { return s.first == VLNET_DOWNLOAD_OK; }));
}

TEST_F(DownloadLab, TheDevicesRefusalsAndFaults)
{
    struct Case {
        int32_t fault;
        int at; // percent
        int32_t status;
        bool frames; // the file keeps frames
    };
    // fault is the code the device is told to answer with, at percent at. Only the fault at 50
    // leaves a file with frames; each fault at 0 leaves no file.
    const Case cases[] = {
        { VLNET_DOWNLOAD_NO_FILE, 0, VLNET_DOWNLOAD_NO_FILE, false },
        { VLNET_DOWNLOAD_STORAGE_ERROR, 0, VLNET_DOWNLOAD_STORAGE_ERROR, false },
        { 293, 0, 293, false },
        { VLNET_DOWNLOAD_HDD_FORMAT, 50, VLNET_DOWNLOAD_HDD_FORMAT, true },
        { VLNET_DOWNLOAD_MODIFY_HDD, 0, VLNET_DOWNLOAD_MODIFY_HDD, false },
    };
    int n = 0;
    for (const auto& c : cases) {
        Json::Value fault(Json::objectValue);
        fault["fault"] = c.fault;
        fault["fault_at"] = c.at;
        // SetUp does not run between loop passes, so each case overwrites both fault and fault_at.
        control(fault);
        Download d;
        const std::string file = dir.file("fault" + std::to_string(n++) + ".vlrf");
        VLNET_DOWNLOAD_BY_TIME r = rangeRequest(d, file, timeOf(13, 0, 0), timeOf(13, 0, 10));
        int download = VLNetStartDownloadByTime(handle, &r);
        ASSERT_NE(download, 0);
        EXPECT_EQ(d.waitEnd(), c.status) << c.fault;
        VLNetStopDownloadFile(&download);
        EXPECT_EQ(exists(file), c.frames) << c.fault;
        if (c.frames) {
            EXPECT_EQ(vlplay::check_record_file(file.c_str(), nullptr, nullptr), vlplay::open_ok);
        }
        std::lock_guard<std::mutex> guard(d.lock);
        // Only the device's reason: no "download close" after it.
        EXPECT_EQ(std::count_if(d.statuses.begin(), d.statuses.end(),
                      [](auto& s) { return s.first != VLNET_DOWNLOAD_PERCENT; }),
            1)
            << c.fault;
    }
    // A connection the device drops mid-way: "download close".
    Json::Value slow(Json::objectValue);
    // Clears the fault but keeps a slow rate, so the drop comes while the download is still
    // sending.
    slow["fault"] = 0;
    slow["rate"] = 100 * 1024;
    control(slow);
    Download d;
    VLNET_DOWNLOAD_BY_TIME r = rangeRequest(d, dir.file("dropped.vlrf"), timeOf(13, 0, 0), timeOf(13, 0, 30));
    int download = VLNetStartDownloadByTime(handle, &r);
    ASSERT_NE(download, 0);
    ASSERT_TRUE(d.waitStatus(VLNET_DOWNLOAD_PERCENT));
    Json::Value drop(Json::objectValue);
    drop["drop"] = true;
    control(drop);
    // A dropped connection reports VLNET_DOWNLOAD_CLOSE rather than any of the device's own fault
    // codes.
    EXPECT_EQ(d.waitEnd(), VLNET_DOWNLOAD_CLOSE);
    VLNetStopDownloadFile(&download);
}

} // namespace download_lab_test
