// The stand-in's record searches against simulated devices: the days of a
// month, a day's records in the three native forms (size words and texts
// of the stand-in's own), the device's refusal through the no-authority
// handler, and the stops: after the search's stop or the login's stop no
// handler runs. The playback thumbnails of a day's records: files of the
// stand-in's own naming, one report per record, and a fetch cut short by a
// reset or stopped.
#include "events.h"
#include "support/vlnet_lab.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <vector>

namespace record_search_lab_test
{

using vltest::Events;
using vltest::startV1;

namespace
{

// The password every login in this suite uses.
const char* kPassword = "Admin_123";
// Bounds every wait below; a wait that runs out returns false.
constexpr auto kPatient = std::chrono::seconds(30);

// What a search's handlers received.
struct Found {
    std::mutex lock;
    std::condition_variable changed;
    int calls = 0;
    std::vector<VLNET_RECORD_MONTH_DAY> days;
    // Holds stride times count bytes, so records<R>() can read them in whichever form was asked
    // for.
    std::vector<uint8_t> bytes; // a day answer's records as handed over
    // -1 until a handler has run, so a call with count 0 is told apart from no call.
    int32_t count = -1;
    bool nullRecords = false;
    std::vector<std::string> refusals;
    // Arr records: their texts, copied during the call.
    std::vector<std::string> typeTexts, eventTexts, seqTexts;
    bool stopped = false;
    bool afterStop = false;

    // Keeps the last call's count and day records; a month without recordings comes as count 0
    // with null records.
    static void VLNET_CALL onMonth(const VLNET_RECORD_MONTH_DAY* records, int32_t count, void* context)
    {
        auto* f = static_cast<Found*>(context);
        std::lock_guard<std::mutex> hold(f->lock);
        f->afterStop = f->afterStop || f->stopped;
        ++f->calls;
        f->count = count;
        f->nullRecords = records == nullptr;
        if (records)
            f->days.assign(records, records + count);
        f->changed.notify_all();
    }
    // Copies the day records as raw bytes; the size word at the start of the first record is the
    // stride for all of them. When that size matches VLNET_RECORD_INFO_ARR, the three text
    // pointers of each record are also copied into strings, with "(null)" for an absent one.
    static void VLNET_CALL onDay(const void* records, int32_t count, void* context)
    {
        auto* f = static_cast<Found*>(context);
        std::lock_guard<std::mutex> hold(f->lock);
        f->afterStop = f->afterStop || f->stopped;
        ++f->calls;
        f->count = count;
        f->nullRecords = records == nullptr;
        if (records && count > 0) {
            uint32_t stride = 0;
            // memcpy reads the size word from the untyped buffer without assuming its alignment.
            std::memcpy(&stride, records, 4);
            const auto* p = static_cast<const uint8_t*>(records);
            f->bytes.assign(p, p + size_t(stride) * size_t(count));
            if (stride == sizeof(VLNET_RECORD_INFO_ARR)) {
                const auto* arr = static_cast<const VLNET_RECORD_INFO_ARR*>(records);
                for (int32_t i = 0; i < count; ++i) {
                    f->typeTexts.emplace_back(arr[i].record_type_json ? arr[i].record_type_json : "(null)");
                    f->eventTexts.emplace_back(arr[i].event_id_json ? arr[i].event_id_json : "(null)");
                    f->seqTexts.emplace_back(arr[i].event_seq ? arr[i].event_seq : "(null)");
                }
            }
        }
        f->changed.notify_all();
    }
    static void VLNET_CALL onRefused(const char* text, void* context)
    {
        auto* f = static_cast<Found*>(context);
        std::lock_guard<std::mutex> hold(f->lock);
        f->afterStop = f->afterStop || f->stopped;
        f->refusals.emplace_back(text ? text : "(null)");
        f->changed.notify_all();
    }
    bool waitCalls(int n)
    {
        std::unique_lock<std::mutex> hold(lock);
        return changed.wait_for(hold, kPatient, [&] { return calls >= n; });
    }
    bool waitRefusals(size_t n)
    {
        std::unique_lock<std::mutex> hold(lock);
        return changed.wait_for(hold, kPatient, [&] { return refusals.size() >= n; });
    }
    // Reads the kept bytes as records of type R; the count is the byte length divided by
    // sizeof(R), rounded down, so R must match the form that was asked for.
    template <class R> std::vector<R> records()
    {
        std::lock_guard<std::mutex> hold(lock);
        std::vector<R> out(bytes.size() / sizeof(R));
        std::memcpy(static_cast<void*>(out.data()), bytes.data(), out.size() * sizeof(R));
        return out;
    }
    void markStopped()
    {
        // Taken under the lock, so a handler either sees the flag or ran before it was set.
        std::lock_guard<std::mutex> hold(lock);
        stopped = true;
    }
};

VLNET_TIME timeOf(int month, int day, int h, int m, int s)
{
    VLNET_TIME t {};
    t.year = 2024;
    t.month = uint8_t(month);
    t.day = uint8_t(day);
    t.hour = uint8_t(h);
    t.minute = uint8_t(m);
    t.second = uint8_t(s);
    return t;
}

// Selects every channel and spans the whole month: day 30 ends April, day 31 the other months;
// only months 4 and 5 are used here.
VLNET_RECORD_MONTH_REQUEST monthRequest(Found& f, int month)
{
    VLNET_RECORD_MONTH_REQUEST r;
    std::memset(&r, 0, sizeof r);
    for (auto& w : r.channel_mask)
        w = 0xFFFFFFFFu;
    r.begin = timeOf(month, 1, 0, 0, 0);
    r.end = timeOf(month, month == 4 ? 30 : 31, 23, 59, 59);
    r.context = &f;
    r.callback = &Found::onMonth;
    r.no_authority = &Found::onRefused;
    r.request = "{\"time\": \"2024-05\"}";
    return r;
}

// form picks the record layout handed to onDay; the memset leaves stream_type, record_type, count
// and the text members zero unless the caller sets them.
VLNET_RECORD_DAY_REQUEST dayRequest(Found& f, uint32_t channel, int form, VLNET_TIME from, VLNET_TIME to)
{
    VLNET_RECORD_DAY_REQUEST r;
    std::memset(&r, 0, sizeof r);
    r.channel = channel;
    r.begin = from;
    r.end = to;
    r.form = form;
    r.context = &f;
    r.callback = &Found::onDay;
    r.no_authority = &Found::onRefused;
    return r;
}

// Reads a fixed slot as text up to its first NUL or the slot size.
std::string text(const char* p, size_t n)
{
    return std::string(p, strnlen(p, n));
}

class RecordSearchLab : public vltest::VlnetLabSuite
{
protected:
    // Starts two generated devices from seed 8 and gives each two days of recordings starting at
    // first_day.
    static void SetUpTestSuite()
    {
        startLab(vltest::kPatientTimes,
            { "--generate", "2", "--seed", "8", "--inactive-percent", "0", "--onvif-percent", "0" });
        for (int n = 0; n < 2; ++n) {
            Json::Value set(Json::objectValue);
            set["cmd"] = "set";
            set["device"] = n;
            set["state"]["recordings"]["first_day"] = "2024-05-01";
            set["state"]["recordings"]["days"] = 2;
            sim->must(set);
        }
    }
    static std::string ip(int n) { return state(n)["network"]["ip"].asString(); }
    // Turns the device's refusal of record searches on or off.
    static void noAuthority(int n, bool on)
    {
        Json::Value c(Json::objectValue);
        c["cmd"] = "record_search";
        c["device"] = n;
        c["no_authority"] = on;
        sim->must(c);
    }
    // Clears the refusal on both devices before each test, since ARefusedSearch turns it on for
    // device 1.
    void SetUp() override
    {
        vltest::VlnetLabSuite::SetUp();
        noAuthority(0, false);
        noAuthority(1, false);
    }
    int login(Events& ev, int n)
    {
        const int h = startV1(ev, ip(n), "admin", kPassword, VLNET_PROTOCOL_MEDIA);
        EXPECT_TRUE(ev.waitStatus(101));
        return h;
    }
};

} // namespace

TEST_F(RecordSearchLab, AMonthListsItsRecordedDaysAndADayItsRecordsInEachForm)
{
    Events ev;
    int h = login(ev, 0);

    Found month;
    auto m = monthRequest(month, 5);
    int search = VLNetAsyncQueryRecordFileByMonthV1(h, &m);
    ASSERT_NE(search, 0);
    // One call carries both recorded days.
    ASSERT_TRUE(month.waitCalls(1));
    {
        std::lock_guard<std::mutex> hold(month.lock);
        ASSERT_EQ(month.count, 2);
        ASSERT_EQ(month.days.size(), 2u);
        for (size_t i = 0; i < 2; ++i) {
            // Each record starts with its own size word.
            EXPECT_EQ(month.days[i].size, sizeof(VLNET_RECORD_MONTH_DAY));
            EXPECT_EQ(month.days[i].day.year, 2024);
            EXPECT_EQ(month.days[i].day.month, 5);
            EXPECT_EQ(month.days[i].day.day, i + 1);
        }
        EXPECT_TRUE(month.refusals.empty());
    }
    EXPECT_EQ(VLNetAsyncQueryRecordFileStopV1(h, search), 1);
    // A second stop of the same handle finds nothing and returns 0.
    EXPECT_EQ(VLNetAsyncQueryRecordFileStopV1(h, search), 0) << "stopped already";
    auto asked = takeReceived(0, "RECORD_MONTH");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0]["month"].asString(), "2024-05");

    // A month without recordings: one call, no records.
    Found april;
    m = monthRequest(april, 4);
    search = VLNetAsyncQueryRecordFileByMonthV1(h, &m);
    ASSERT_TRUE(april.waitCalls(1));
    {
        std::lock_guard<std::mutex> hold(april.lock);
        EXPECT_EQ(april.count, 0);
        // A month without recordings gets one call with count 0 and null records.
        EXPECT_TRUE(april.nullRecords);
    }
    EXPECT_EQ(VLNetAsyncQueryRecordFileStopV1(h, search), 1);

    // 10:00 to 10:59:59 of the first day: the hourly file and the two
    // identical motion records (the file before ends where the range
    // begins and does not count).
    const VLNET_TIME from = timeOf(5, 1, 10, 0, 0);
    const VLNET_TIME to = timeOf(5, 1, 10, 59, 59);
    Found basic;
    auto d = dayRequest(basic, 0, VLNET_RECORD_FORM_INFO, from, to);
    d.stream_type = VLNET_STREAM_SUB;
    search = VLNetAsyncQueryRecordFileByDayV1(h, &d);
    ASSERT_NE(search, 0);
    ASSERT_TRUE(basic.waitCalls(1));
    // Three records: the hourly file and the two motion records.
    const auto infos = basic.records<VLNET_RECORD_INFO>();
    ASSERT_EQ(infos.size(), 3u);
    for (const auto& r : infos)
        EXPECT_EQ(r.size, sizeof(VLNET_RECORD_INFO));
    int identical = 0;
    for (size_t i = 0; i < infos.size(); ++i) {
        EXPECT_EQ(infos[i].begin.hour, 10);
        EXPECT_GT(infos[i].file_size, 0u);
        // The record of type 1, the hourly file, ends at hour 11 although the range ends at
        // 10:59:59.
        if (infos[i].record_type == 1) {
            EXPECT_EQ(infos[i].end.hour, 11) << "the hourly file";
        }
        for (size_t j = i + 1; j < infos.size(); ++j)
            identical += std::memcmp(&infos[i], &infos[j], sizeof(VLNET_RECORD_INFO)) == 0;
    }
    EXPECT_EQ(identical, 1) << "the two identical motion records";
    EXPECT_EQ(VLNetAsyncQueryRecordFileStopV1(h, search), 1);
    auto days = takeReceived(0, "RECORD_DAY");
    ASSERT_EQ(days.size(), 1u);
    EXPECT_EQ(days[0]["channel"].asUInt(), 0u);
    // The form reaches the device as a number; 3 is also what the refused-start checks below put
    // back as a valid form.
    EXPECT_EQ(days[0]["form"].asInt(), 3);
    EXPECT_EQ(days[0]["stream"].asInt(), VLNET_STREAM_SUB);
    EXPECT_EQ(days[0]["from"].asString(), "2024-05-01 10:00:00");

    Found ex;
    d = dayRequest(ex, 0, VLNET_RECORD_FORM_INFO_EX, from, to);
    // record_type 2 keeps the motion records only, so two of the three remain.
    d.record_type = 2; // motion only
    search = VLNetAsyncQueryRecordFileByDayV1(h, &d);
    ASSERT_TRUE(ex.waitCalls(1));
    const auto exes = ex.records<VLNET_RECORD_INFO_EX>();
    ASSERT_EQ(exes.size(), 2u);
    for (const auto& r : exes) {
        EXPECT_EQ(r.size, sizeof(VLNET_RECORD_INFO_EX));
        EXPECT_EQ(r.record_type, 2u);
        EXPECT_EQ(text(r.type_text, sizeof r.type_text), "motion");
    }
    EXPECT_EQ(VLNetAsyncQueryRecordFileStopV1(h, search), 1);

    Found arr;
    d = dayRequest(arr, 0, VLNET_RECORD_FORM_INFO_ARR, from, to);
    d.record_type_arr = "[\"motion\"]";
    d.pos_search_detail = "{\"x\": 1}";
    // count 2 limits how many records come back.
    d.count = 2;
    search = VLNetAsyncQueryRecordFileByDayV1(h, &d);
    ASSERT_TRUE(arr.waitCalls(1));
    const auto arrs = arr.records<VLNET_RECORD_INFO_ARR>();
    ASSERT_EQ(arrs.size(), 2u) << "the count bounds the answer";
    EXPECT_EQ(arrs[0].size, sizeof(VLNET_RECORD_INFO_ARR));
    {
        std::lock_guard<std::mutex> hold(arr.lock);
        for (size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(arr.typeTexts[i],
                R"({"record_type_arr":[")" + text(arrs[i].type_text, sizeof arrs[i].type_text) + R"("]})");
            EXPECT_EQ(
                arr.eventTexts[i], R"({"new_event_id_arr":[)" + std::to_string(arrs[i].disk_event_id) + "]}");
            EXPECT_EQ(arr.seqTexts[i], "seq-" + std::to_string(arrs[i].record_id));
        }
    }
    EXPECT_EQ(VLNetAsyncQueryRecordFileStopV1(h, search), 1);
    days = takeReceived(0, "RECORD_DAY");
    ASSERT_EQ(days.size(), 2u);
    EXPECT_EQ(days[1]["record_types"].asString(), "[\"motion\"]");
    EXPECT_EQ(days[1]["position"].asString(), "{\"x\": 1}");
    EXPECT_EQ(days[1]["count"].asUInt(), 2u);

    // A channel the device does not have: one call without records.
    Found none;
    // Channel 200 is beyond what the device has; the answer is one call with count 0 and null
    // records.
    d = dayRequest(none, 200, VLNET_RECORD_FORM_INFO, from, to);
    search = VLNetAsyncQueryRecordFileByDayV1(h, &d);
    ASSERT_TRUE(none.waitCalls(1));
    {
        std::lock_guard<std::mutex> hold(none.lock);
        EXPECT_EQ(none.count, 0);
        EXPECT_TRUE(none.nullRecords);
    }
    EXPECT_EQ(VLNetAsyncQueryRecordFileStopV1(h, search), 1);

    // Refused starts.
    d.form = 6;
    EXPECT_EQ(VLNetAsyncQueryRecordFileByDayV1(h, &d), 0);
    d.form = 3;
    d.callback = nullptr;
    EXPECT_EQ(VLNetAsyncQueryRecordFileByDayV1(h, &d), 0);
    EXPECT_EQ(VLNetAsyncQueryRecordFileByDayV1(h, nullptr), 0);
    EXPECT_EQ(VLNetAsyncQueryRecordFileByMonthV1(987654, &m), 0);
    VLNetConnectionStop(&h);
}

TEST_F(RecordSearchLab, ARefusedSearchReachesOnlyTheNoAuthorityHandler)
{
    Events ev;
    int h = login(ev, 1);
    // Switched on after the login, so only the searches are refused.
    noAuthority(1, true);
    Found day;
    auto d = dayRequest(day, 0, VLNET_RECORD_FORM_INFO_EX, timeOf(5, 1, 0, 0, 0), timeOf(5, 1, 23, 59, 59));
    int search = VLNetAsyncQueryRecordFileByDayV1(h, &d);
    ASSERT_NE(search, 0);
    ASSERT_TRUE(day.waitRefusals(1));
    Found month;
    auto m = monthRequest(month, 5);
    int second = VLNetAsyncQueryRecordFileByMonthV1(h, &m);
    ASSERT_TRUE(month.waitRefusals(1));
    {
        std::lock_guard<std::mutex> hold(day.lock);
        // The no-authority handler gets this text.
        EXPECT_EQ(day.refusals[0], "no authority");
        // A refused search never reaches the result handler.
        EXPECT_EQ(day.calls, 0);
    }
    {
        std::lock_guard<std::mutex> hold(month.lock);
        EXPECT_EQ(month.calls, 0);
    }
    EXPECT_EQ(VLNetAsyncQueryRecordFileStopV1(h, search), 1);
    EXPECT_EQ(VLNetAsyncQueryRecordFileStopV1(h, second), 1);
    VLNetConnectionStop(&h);
}

TEST_F(RecordSearchLab, NoHandlerRunsAfterTheSearchsOrTheLoginsStop)
{
    Events ev;
    int h = login(ev, 0);
    const VLNET_TIME from = timeOf(5, 1, 0, 0, 0);
    const VLNET_TIME to = timeOf(5, 2, 23, 59, 59);
    // Twenty rounds give a late handler many chances to run after its stop.
    for (int round = 0; round < 20; ++round) {
        Found stopped;
        auto d = dayRequest(stopped, 0, VLNET_RECORD_FORM_INFO_ARR, from, to);
        const int search = VLNetAsyncQueryRecordFileByDayV1(h, &d);
        ASSERT_NE(search, 0);
        // Stopped right after the start, most likely before the device has answered.
        ASSERT_EQ(VLNetAsyncQueryRecordFileStopV1(h, search), 1);
        // Marked after the stop returns; any handler that runs from here on sets afterStop.
        stopped.markStopped();
        // A later search on the same login is answered after the first
        // (one session, one dispatch thread, in order).
        Found later;
        d = dayRequest(later, 0, VLNET_RECORD_FORM_INFO, from, to);
        const int next = VLNetAsyncQueryRecordFileByDayV1(h, &d);
        // Once the later search's handler has run, the stopped search's answer has already been
        // dispatched or dropped, so checking afterStop now is meaningful.
        ASSERT_TRUE(later.waitCalls(1));
        EXPECT_EQ(VLNetAsyncQueryRecordFileStopV1(h, next), 1);
        std::lock_guard<std::mutex> hold(stopped.lock);
        EXPECT_FALSE(stopped.afterStop) << "round " << round;
    }

    // The login's stop ends its searches; their handles stay until their
    // own stop.
    Found cut;
    auto d = dayRequest(cut, 0, VLNET_RECORD_FORM_INFO_EX, from, to);
    const int login = h;
    const int search = VLNetAsyncQueryRecordFileByDayV1(h, &d);
    ASSERT_NE(search, 0);
    // The login is stopped while the search may still be waiting for its answer.
    VLNetConnectionStop(&h);
    cut.markStopped();
    // A search handle belongs to its login; given another login's number, the stop returns 0.
    EXPECT_EQ(VLNetAsyncQueryRecordFileStopV1(login + 1, search), 0) << "another login's handle";
    // The handle is still there after the login's stop and needs its own stop, which returns 1.
    EXPECT_EQ(VLNetAsyncQueryRecordFileStopV1(login, search), 1);
    std::lock_guard<std::mutex> hold(cut.lock);
    EXPECT_FALSE(cut.afterStop);
}

namespace
{

// What a thumbnail fetch's handler received, copied during each call.
struct Pictures {
    // One handler call, copied; the record is compared byte for byte with the one the test sent.
    struct Report {
        int32_t status = -1;
        int32_t position = -1;
        std::string path; // "(null)" without one
        uint32_t size = 0;
        VLNET_RECORD_INFO_EX record {};
    };
    std::mutex lock;
    std::condition_variable changed;
    std::vector<Report> reports;
    int ends = 0;
    bool stopped = false;
    bool afterStop = false;

    // A null report marks the end of the fetch; any other report is copied during the call.
    static void VLNET_CALL onReport(const VLNET_THUMBNAIL_REPORT* report, void* context)
    {
        auto* p = static_cast<Pictures*>(context);
        std::lock_guard<std::mutex> hold(p->lock);
        p->afterStop = p->afterStop || p->stopped;
        if (!report) {
            ++p->ends;
        } else {
            Report r;
            r.status = report->status;
            r.position = report->item->position;
            r.path = report->path ? report->path : "(null)";
            r.size = report->item->picture_size;
            r.record = report->item->record;
            p->reports.push_back(r);
        }
        p->changed.notify_all();
    }
    bool waitReports(size_t n)
    {
        std::unique_lock<std::mutex> hold(lock);
        return changed.wait_for(hold, kPatient, [&] { return reports.size() >= n; });
    }
    bool waitEnd()
    {
        std::unique_lock<std::mutex> hold(lock);
        return changed.wait_for(hold, kPatient, [&] { return ends > 0; });
    }
};

} // namespace

TEST_F(RecordSearchLab, ThumbnailsArriveAsFilesOfTheStandInsOwnAndAResetCutsAFetchShort)
{
    Events ev;
    const int h = login(ev, 1);
    // The day search the thumbnails use (without V1): the hourly file and
    // the two identical motion records of 10:00.
    Found day;
    // The same hour as in the first test, asked for with the calls without V1.
    auto d = dayRequest(day, 0, VLNET_RECORD_FORM_INFO_EX, timeOf(5, 1, 10, 0, 0), timeOf(5, 1, 10, 59, 59));
    const int search = VLNetAsyncQueryRecordFileByDay(h, &d);
    ASSERT_NE(search, 0);
    ASSERT_TRUE(day.waitCalls(1));
    std::vector<VLNET_RECORD_INFO_EX> records = day.records<VLNET_RECORD_INFO_EX>();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(VLNetAsyncQueryRecordFileStop(h, search), 1);
    // And one the device does not have.
    records.push_back(records[0]);
    records.back().begin.minute = 7;

    vltest::TempDir dir;
    Pictures refused;
    VLNET_THUMBNAIL_REQUEST r;
    std::memset(&r, 0, sizeof r);
    r.records = records.data();
    r.count = int32_t(records.size());
    r.callback = &Pictures::onReport;
    r.context = &refused;
    r.picture_type = VLNET_THUMBNAIL_JPEG;
    // A path inside the temporary directory that is never created.
    const std::string missing = dir.file("missing");
    struct Refusal {
        const char* what;
        std::function<void(VLNET_THUMBNAIL_REQUEST&)> change;
    };
    const Refusal refusals[] = {
        { "no such directory", [&](auto& x) { x.directory = missing.c_str(); } },
        { "no directory", [](auto& x) { x.directory = nullptr; } },
        { "picture type 7", [](auto& x) { x.picture_type = 7; } },
        { "no records", [](auto& x) { x.count = 0; } },
        { "too many records", [](auto& x) { x.count = VLNET_THUMBNAIL_MAX_RECORDS + 1; } },
        { "no handler", [](auto& x) { x.callback = nullptr; } },
    };
    // Each change is applied to a copy that already has a valid directory, so exactly one thing is
    // wrong in each refused start.
    for (const auto& refusal : refusals) {
        VLNET_THUMBNAIL_REQUEST x = r;
        x.directory = dir.path().c_str();
        refusal.change(x);
        EXPECT_EQ(VLNetStartGetPlaybackThumbnails(h, &x), 0) << refusal.what;
    }
    r.directory = dir.path().c_str();
    // h + 1000 is no login, so even a valid request is refused.
    EXPECT_EQ(VLNetStartGetPlaybackThumbnails(h + 1000, &r), 0) << "no such login";
    // None of the refused starts reached device 1 as THUMBNAIL_OPEN.
    EXPECT_TRUE(takeReceived(1, "THUMBNAIL_OPEN").empty());

    // One report per record, in order, then the end; the pictures are files
    // inside the directory, the record the device lacks has none.
    Pictures all;
    r.context = &all;
    int fetch = VLNetStartGetPlaybackThumbnails(h, &r);
    ASSERT_NE(fetch, 0);
    ASSERT_TRUE(all.waitEnd());
    {
        std::lock_guard<std::mutex> hold(all.lock);
        ASSERT_EQ(all.reports.size(), 4u);
        for (size_t i = 0; i < 4; ++i) {
            const auto& got = all.reports[i];
            // position is the record's index in the request.
            EXPECT_EQ(got.position, int32_t(i));
            EXPECT_EQ(std::memcmp(&got.record, &records[i], sizeof got.record), 0);
            if (i == 3) {
                EXPECT_EQ(got.status, VLNET_THUMBNAIL_NONE);
                EXPECT_EQ(got.path, "(null)");
                continue;
            }
            EXPECT_EQ(got.status, VLNET_THUMBNAIL_WRITTEN);
            // Each picture is a file directly in the given directory, and its size on disk equals
            // picture_size.
            EXPECT_EQ(std::filesystem::path(got.path).parent_path(), std::filesystem::path(dir.path()));
            EXPECT_EQ(std::filesystem::file_size(got.path), got.size);
        }
        // The end is reported exactly once.
        EXPECT_EQ(all.ends, 1);
    }
    EXPECT_EQ(VLNetStopGetPlaybackThumbnails(&fetch), 1);
    // The stop zeroes the handle, so a second stop finds nothing and returns 0.
    EXPECT_EQ(fetch, 0);
    EXPECT_EQ(VLNetStopGetPlaybackThumbnails(&fetch), 0);

    // A fetch the device holds after one picture: a reset of the session
    // reports the rest as lost, then the end.
    Json::Value hold(Json::objectValue);
    hold["cmd"] = "thumbnails";
    hold["device"] = 1;
    // With hold_after 1 the device sends one picture and then holds the fetch.
    hold["hold_after"] = 1;
    sim->must(hold);
    Pictures cut;
    r.context = &cut;
    // Only the first three records are fetched.
    r.count = 3;
    fetch = VLNetStartGetPlaybackThumbnails(h, &r);
    ASSERT_NE(fetch, 0);
    ASSERT_TRUE(cut.waitReports(1));
    // Resetting while the fetch is held: the two remaining records come back as LOST, then the
    // end.
    VLNetResetConnection(h);
    ASSERT_TRUE(cut.waitEnd());
    {
        std::lock_guard<std::mutex> hold(cut.lock);
        ASSERT_EQ(cut.reports.size(), 3u);
        EXPECT_EQ(cut.reports[0].status, VLNET_THUMBNAIL_WRITTEN);
        EXPECT_EQ(cut.reports[1].status, VLNET_THUMBNAIL_LOST);
        EXPECT_EQ(cut.reports[2].status, VLNET_THUMBNAIL_LOST);
        EXPECT_EQ(cut.reports[2].path, "(null)");
    }
    // The handle survives the reset and still needs its own stop.
    EXPECT_EQ(VLNetStopGetPlaybackThumbnails(&fetch), 1) << "the handle stays until its stop";
    // Waits up to 30000 ms for a second 101, the new login, which the next fetch needs.
    ASSERT_TRUE(
        ev.waitFor([&] { return std::count(ev.statuses.begin(), ev.statuses.end(), 101) >= 2; }, 30000))
        << "logged in again";

    // A stop of a held fetch: nothing more comes.
    Pictures stopped;
    // hold_after is still 1, so this fetch also stops after one picture.
    r.context = &stopped;
    fetch = VLNetStartGetPlaybackThumbnails(h, &r);
    ASSERT_NE(fetch, 0);
    ASSERT_TRUE(stopped.waitReports(1));
    EXPECT_EQ(VLNetStopGetPlaybackThumbnails(&fetch), 1);
    {
        std::lock_guard<std::mutex> hold(stopped.lock);
        stopped.stopped = true;
        // After the stop no end is reported.
        EXPECT_EQ(stopped.ends, 0);
    }
    // Sends hold_after as JSON null, the form this test uses to lift the hold set above.
    hold["hold_after"] = Json::Value();
    sim->must(hold);
}

} // namespace record_search_lab_test
