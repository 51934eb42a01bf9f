// vl_query_param through a parameter object that answers 4 KiB at once: the
// cost of the export itself (request parsing, the registry lookup, the
// device's turn, the copy-out), in calls per second, from one thread and
// from several threads asking the same device (whose turns make them take
// turns).
//
//   build/tests/bin/param_bench [seconds per run, default 2] [threads, default 4]
//
// Devices mode: calls a second on 1, 4 and 16 devices from 4 threads, of
// the 4 KiB object (the bare call: what the calls of several devices cost
// each other in the library alone) and of the simulator's 524 page (a
// device's round trip), and the calls a second of 4 answering devices
// while another thread queries a silent device beside them (the silent
// device's effect on the others: none is the rule). Each program that
// --baseline names (this source built on another commit, LABEL the
// commit) is measured in the same run, round by round in turn with this
// one, and each row prints this build's calls a second, each baseline's,
// the ratio of this build's to each, and the client's CPU time per device
// (this process's CPU time, the simulator's left out, a second per
// device). It runs unattended and exits 1 when a device does not end as
// expected: a call of an answering device that fails, a call of the
// silent device that does not fail, a program of the run that fails.
//
//   tests/lab/lab run -- build/tests/bin/param_bench --devices [--rounds 3] [--seconds 2]
//       [--baseline LABEL=PATH]...
//
// Lab mode: one logged-in 16-channel recorder of the simulator (48 alarm
// inputs); per message,
// the network SDK's own query and set round trip with the class's request
// against vl_query_param and vl_set_param of the same message (a list or a
// structure), each timed per call, and the wrapper's share (wrapper - raw) /
// raw; beside it the CPU time (getrusage) the wrapper spends beyond the raw
// call, per call and per 100 KB of the answer, which holds on a busy machine.
//
//   tests/lab/lab run -- build/tests/bin/param_bench --lab [--calls 200] [--only MESSAGE] [--raw-first]
#include "common/json.h"
#include "core/device.h"
#include "params/CParamRecords.h"
#include "params/ParamRegistry.h"
#include "support/bench_args.h"
#include "support/devsim.h"
#include "support/lab.h"
#include "vl_sdk_wrapper.h"
#include "vlnet.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <json/value.h>
#include <memory>
#include <mutex>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

class FourKiB : public CParamBase
{
public:
    std::string QueryParam(device*, bool) override { return m_answer; }

private:
    const std::string m_answer = "{\"page\":\"" + std::string(4096 - 12, 'x') + "\"}";
};

double run(device* dev, int threads, double seconds)
{
    std::atomic<bool> stop { false };
    std::atomic<long> calls { 0 };
    std::vector<std::thread> workers;
    const char* request = R"({"message": 429, "type": 1000})";
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&] {
            std::vector<char> out(8192);
            long n = 0;
            while (!stop.load(std::memory_order_relaxed)) {
                if (vl_query_param(dev, request, out.data(), int(out.size())) != vl_success)
                    std::abort();
                ++n;
            }
            calls += n;
        });
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    stop = true;
    for (auto& w : workers)
        w.join();
    return double(calls.load()) / seconds;
}

// ---- Lab mode ---------------------------------------------------------------

struct LoginWait {
    std::mutex lock;
    std::condition_variable changed;
    bool success = false;
    static void VL_CALL on_status(const char* json, void* user)
    {
        auto* w = static_cast<LoginWait*>(user);
        if (std::strstr(json, "\"success\"")) {
            std::lock_guard<std::mutex> hold(w->lock);
            w->success = true;
            w->changed.notify_all();
        }
    }
};

// One row: a message whose class the library registers, with its record
// and header sizes for the raw request, and whether its answer is what a
// set takes back (the IP channels' set takes a variant of its own).
struct Row {
    int message;
    int record_size; // of the structure, for a structure
    int header_size;
    bool structure = false;
    bool set = true;
};

// A moment by the wall clock and by this process's CPU time (getrusage):
// on a busy machine the wall time of a call grows with the load, the CPU
// time it costs does not. The wrapper's CPU beyond the raw call's is what
// its own work (the JSON) costs.
// Beside them the page faults (memory first touched, the process's whole):
// a large buffer freed and taken again from the system costs a fault per
// page on whichever call comes next, raw or wrapper.
struct Span {
    std::chrono::steady_clock::duration wall {};
    double cpu = 0; // seconds
    long faults = 0;
    Span& operator+=(const Span& other)
    {
        wall += other.wall;
        cpu += other.cpu;
        faults += other.faults;
        return *this;
    }
};
struct Mark {
    std::chrono::steady_clock::time_point wall;
    double cpu;
    long faults;
    Span operator-(const Mark& since) const
    {
        return { wall - since.wall, cpu - since.cpu, faults - since.faults };
    }
};
struct Clock {
    using duration = Span;
    using time_point = Mark;
    static Mark now()
    {
        rusage u {};
        getrusage(RUSAGE_SELF, &u);
        const double cpu = double(u.ru_utime.tv_sec + u.ru_stime.tv_sec)
            + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
        return { std::chrono::steady_clock::now(), cpu, u.ru_minflt + u.ru_majflt };
    }
};

double micros_per_call(Clock::duration d, int calls)
{
    return std::chrono::duration<double, std::micro>(d.wall).count() / calls;
}

// One line of the report: the mean raw and wrapper times of `calls` calls
// of `message` and the wrapper's share; the wrapper's CPU time beyond the
// raw call's, per call and per 100 KB of an answer of `bytes`; `detail` in
// brackets when there is one.
void print_line(int message, const char* label, Clock::duration raw, Clock::duration wrapper, int calls,
    size_t bytes, const std::string& detail = std::string())
{
    const double r = micros_per_call(raw, calls);
    const double w = micros_per_call(wrapper, calls);
    const double cpu_us = (wrapper.cpu - raw.cpu) * 1e6 / calls;
    const std::string brackets = detail.empty() ? std::string() : "  (" + detail + ")";
    std::printf(
        "%7d  %-5s  raw %8.1f us  wrapper %8.1f us  (wrapper - raw) / raw %+.3f  wrapper CPU over raw "
        "%7.1f us, %6.3f ms per 100 KB  faults raw %.1f wrapper %.1f%s\n",
        message, label, r, w, (w - r) / r, cpu_us, bytes ? cpu_us / 1000.0 * 100000.0 / double(bytes) : 0.0,
        double(raw.faults) / calls, double(wrapper.faults) / calls, brackets.c_str());
}

// The times of a message's raw and wrapper queries and sets, which
// alternate: raw query from t0, wrapper query from t1, raw set from t2,
// wrapper set from t3, done at t4.
struct QuerySetTimes {
    Clock::duration raw_query {}, query {}, raw_set {}, set {};

    void add_query(Clock::time_point t0, Clock::time_point t1, Clock::time_point t2)
    {
        raw_query += t1 - t0;
        query += t2 - t1;
    }
    void add_set(Clock::time_point t2, Clock::time_point t3, Clock::time_point t4)
    {
        raw_set += t3 - t2;
        set += t4 - t3;
    }
    // The query's line with `detail`; the set's (of the same data) when sets
    // were timed.
    void print(int message, size_t bytes, const std::string& detail, bool with_set, int calls) const
    {
        print_line(message, "query", raw_query, query, calls, bytes, detail);
        if (with_set)
            print_line(message, "set", raw_set, set, calls, bytes);
    }
};

std::string answered(size_t bytes)
{
    return std::to_string(bytes) + " bytes answered";
}

// The order of a message's raw and wrapper calls in bench_row: alternating
// (the default), or raw first every time (--raw-first), as measured before.
enum class call_order { alternate, raw_first };

int number_arg(int argc, char** argv, const char* name, int fallback)
{
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0)
            return std::atoi(argv[i + 1]);
    return fallback;
}

// The seconds of a run of the devices mode ("--seconds 0.5"), 2 by default.
double seconds_arg(int argc, char** argv)
{
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--seconds") == 0)
            return std::atof(argv[i + 1]);
    return 2;
}

void bench_row(device* dev, const Row& row, int calls, call_order order)
{
    const int handle = dev->login_handle();
    ParamRecordScratch scratch;
    scratch.record_size = size_t(row.record_size);
    scratch.header_size = size_t(row.header_size);
    VLNET_CHANNEL_MASK all;
    MakeAllChannelMask(all);
    VLNET_QUERY_PARAM q;
    std::memset(&q, 0, sizeof q);
    q.command = row.message;
    q.channels = &all;
    q.record_size = row.record_size;
    q.record_callback = &AppendParamRecord;
    q.header_size = row.header_size;
    q.header_callback = row.header_size ? &CopyParamHeader : nullptr;
    q.user = &scratch;

    const std::string request = R"({"message": )" + std::to_string(row.message) + R"(, "type": 1000})";
    const std::string set_request = R"({"message": )" + std::to_string(row.message) + R"(, "type": 2000})";
    std::vector<char> out(1 << 20);

    // Raw and wrapper calls alternate, so that a load change on the host
    // weighs on both alike.
    QuerySetTimes times;
    std::string answer;
    VLNET_SET_PARAM s;
    std::memset(&s, 0, sizeof s);
    s.command = row.message;
    std::vector<uint8_t> structure(size_t(row.record_size), 0);
    VLNET_QUERY_PARAM_EX qx;
    std::memset(&qx, 0, sizeof qx);
    qx.command = row.message;
    qx.buffer = structure.data();
    qx.buffer_size = row.record_size;
    const auto raw_query = [&] {
        const Clock::time_point t0 = Clock::now();
        scratch.records.clear();
        if (row.structure) {
            std::memcpy(structure.data(), &row.record_size, 4);
            if (VLNetQueryParamEx(handle, &qx) != 1)
                std::abort();
            scratch.records = structure;
        } else if (VLNetQueryParam(handle, &q) != 1) {
            std::abort();
        }
        times.raw_query += Clock::now() - t0;
    };
    const auto wrapper_query = [&] {
        const Clock::time_point t0 = Clock::now();
        if (vl_query_param(dev, request.c_str(), out.data(), int(out.size())) != vl_success)
            std::abort();
        times.query += Clock::now() - t0;
        answer.assign(out.data());
    };
    const auto raw_set = [&] {
        const Clock::time_point t0 = Clock::now();
        if (row.structure) {
            s.record = structure.data();
        } else {
            s.record = row.header_size ? scratch.header.data() : nullptr;
            s.records = scratch.records.data();
            s.record_count = int32_t(scratch.records.size() / scratch.record_size);
        }
        if (VLNetSetParam(handle, &s) != 1)
            std::abort();
        times.raw_set += Clock::now() - t0;
    };
    const auto wrapper_set = [&] {
        const Clock::time_point t0 = Clock::now();
        if (vl_set_param(dev, set_request.c_str(), answer.c_str()) != vl_success)
            std::abort();
        times.set += Clock::now() - t0;
    };
    for (int i = 0; i < calls; ++i) {
        // Which of the two comes first changes every call: a device busy
        // for a while after a set (the simulator, in a whole run, after a
        // 808 set) slows the call that follows the set, and with one order
        // always that was the raw query and the wrapper's set.
        const bool raw_first
            = order == call_order::raw_first || (order == call_order::alternate && i % 2 == 0);
        if (raw_first) {
            raw_query();
            wrapper_query();
        } else {
            wrapper_query();
            raw_query();
        }
        if (!row.set)
            continue;
        if (raw_first) {
            raw_set();
            wrapper_set();
        } else {
            wrapper_set();
            raw_set();
        }
    }
    times.print(row.message, answer.size(),
        std::to_string(scratch.records.size() / scratch.record_size) + " records, " + answered(answer.size()),
        row.set, calls);
}

// The recorder's LAN camera list: the network SDK's temporary query with
// the login's user key against vl_query_param type 1100 (which also leaves
// out the bound cameras), alternating.
void bench_lan(device* dev, int calls)
{
    const int handle = dev->login_handle();
    const uint32_t key = dev->conn().record().user_key;
    ParamRecordScratch scratch;
    scratch.record_size = VLNET_TEMP_PARAM_LAN_CAMERAS_SIZE;
    VLNET_QUERY_TEMPORARY_PARAM q;
    std::memset(&q, 0, sizeof q);
    q.command = VLNET_TEMP_PARAM_LAN_CAMERAS;
    q.key = &key;
    q.key_size = 4;
    q.record_size = VLNET_TEMP_PARAM_LAN_CAMERAS_SIZE;
    q.record_callback = &AppendParamRecord;
    q.user = &scratch;
    const char* request = R"({"message": 530, "type": 1100})";
    std::vector<char> out(1 << 20);
    Clock::duration raw_time {}, wrapper_time {};
    for (int i = 0; i < calls; ++i) {
        const Clock::time_point t0 = Clock::now();
        scratch.records.clear();
        if (VLNetQueryTemporaryParam(handle, &q) != 1)
            std::abort();
        const Clock::time_point t1 = Clock::now();
        if (vl_query_param(dev, request, out.data(), int(out.size())) != vl_success)
            std::abort();
        const Clock::time_point t2 = Clock::now();
        raw_time += t1 - t0;
        wrapper_time += t2 - t1;
    }
    print_line(VLNET_TEMP_PARAM_LAN_CAMERAS, "LAN", raw_time, wrapper_time, calls, std::strlen(out.data()),
        std::to_string(scratch.records.size() / scratch.record_size) + " cameras, "
            + answered(std::strlen(out.data())));
}

// The device log's search of its whole day (144 entries of 64 bytes) and
// a JSON page's query: the network SDK's own calls against vl_query_param
// type 900, alternating.
void VLNET_CALL copy_log_reply(const void* reply, int32_t length, void* user)
{
    const auto* b = static_cast<const uint8_t*>(reply);
    static_cast<std::vector<uint8_t>*>(user)->assign(b, b + length);
}

void VLNET_CALL copy_page_reply(const char* text, int32_t length, void* user)
{
    static_cast<std::string*>(user)->assign(text, size_t(length));
}

void bench_log_and_page(device* dev, int calls)
{
    const int handle = dev->login_handle();
    VLNET_LOG_CONDITION condition;
    std::memset(&condition, 0, sizeof condition);
    condition.start.year = 2000;
    condition.end.year = 2100;
    condition.main_type = VLNET_LOG_ALL_TYPES;
    std::vector<uint8_t> log;
    VLNET_LOG_QUERY lq { &condition, &log, &copy_log_reply };
    const std::string page = R"({"page": "bench"})";
    std::string reply;
    VLNET_JSON_QUERY_REQUEST pq;
    std::memset(&pq, 0, sizeof pq);
    pq.command = VLNET_PARAM_JSON_PAGE;
    pq.json = page.c_str();
    pq.length = int32_t(page.size());
    pq.callback = &copy_page_reply;
    pq.user = &reply;
    struct Case {
        const char* name;
        int message;
        std::string data;
        std::function<void()> raw;
    };
    const Case cases[] = {
        { "log search", 160608, R"({"year1": 2000, "year2": 2100, "MainType": -1})",
            [&] {
                if (VLNetQueryLog(handle, &lq) != 1)
                    std::abort();
            } },
        { "JSON page", 429, page,
            [&] {
                if (VLNetQueryParamJson(handle, &pq) != 1)
                    std::abort();
            } },
    };
    std::vector<char> out(1 << 20);
    for (const Case& c : cases) {
        Json::Value fields(Json::objectValue);
        fields["message"] = c.message;
        fields["type"] = 900;
        fields["data"] = c.data;
        const std::string request = vljson::write_compact(fields);
        Clock::duration raw_time {}, wrapper_time {};
        for (int i = 0; i < calls; ++i) {
            const Clock::time_point t0 = Clock::now();
            c.raw();
            const Clock::time_point t1 = Clock::now();
            if (vl_query_param(dev, request.c_str(), out.data(), int(out.size())) != vl_success)
                std::abort();
            raw_time += t1 - t0;
            wrapper_time += Clock::now() - t1;
        }
        print_line(c.message, "query", raw_time, wrapper_time, calls, std::strlen(out.data()),
            std::string(c.name) + ", " + answered(std::strlen(out.data())));
    }
}

// One page whose requests are whole structures (or a header alone): the
// network SDK's requests the class makes, as `raw_query` and `raw_set`
// make them, against vl_query_param (type `type`, with `data`) and
// vl_set_param with the answer passed back.
struct StructurePage {
    const char* name;
    int message;
    int type;
    const char* data;
    std::function<void(int handle)> raw_query;
    std::function<void(int handle)> raw_set;
};

void bench_page(device* dev, const StructurePage& page, int calls)
{
    const int handle = dev->login_handle();
    Json::Value fields(Json::objectValue);
    fields["message"] = page.message;
    fields["type"] = page.type;
    if (page.data)
        fields["data"] = page.data;
    const std::string request = vljson::write_compact(fields);
    const std::string set_request = R"({"message": )" + std::to_string(page.message) + R"(, "type": 2000})";
    std::vector<char> out(1 << 20);
    QuerySetTimes times;
    std::string answer;
    for (int i = 0; i < calls; ++i) {
        const Clock::time_point t0 = Clock::now();
        page.raw_query(handle);
        const Clock::time_point t1 = Clock::now();
        if (vl_query_param(dev, request.c_str(), out.data(), int(out.size())) != vl_success)
            std::abort();
        const Clock::time_point t2 = Clock::now();
        answer.assign(out.data());
        page.raw_set(handle);
        const Clock::time_point t3 = Clock::now();
        if (vl_set_param(dev, set_request.c_str(), answer.c_str()) != vl_success)
            std::abort();
        times.add_query(t0, t1, t2);
        times.add_set(t2, t3, Clock::now());
    }
    times.print(
        page.message, answer.size(), std::string(page.name) + ", " + answered(answer.size()), true, calls);
}

// The structure of `command` (`size` bytes) read into `buffer` and written
// back from it.
void query_structure(int handle, int command, std::vector<uint8_t>& buffer)
{
    const int32_t size = int32_t(buffer.size());
    std::memset(buffer.data(), 0, buffer.size());
    std::memcpy(buffer.data(), &size, 4);
    VLNET_QUERY_PARAM_EX q;
    std::memset(&q, 0, sizeof q);
    q.command = command;
    q.buffer = buffer.data();
    q.buffer_size = size;
    if (VLNetQueryParamEx(handle, &q) != 1)
        std::abort();
}
void set_structure(int handle, int command, const std::vector<uint8_t>& buffer)
{
    VLNET_SET_PARAM s;
    std::memset(&s, 0, sizeof s);
    s.command = command;
    s.record = buffer.data();
    if (VLNetSetParam(handle, &s) != 1)
        std::abort();
}

std::vector<StructurePage> structure_pages()
{
    // Buffers the raw requests share, kept for the program's run.
    static std::vector<uint8_t> net(VLNET_PARAM_NETWORK_SIZE), ipv6(VLNET_PARAM_IPV6_SIZE),
        rtsp(VLNET_PARAM_RTSP_SIZE), info(VLNET_PARAM_VERSION_SIZE);
    static ParamRecordScratch disks;
    auto query_disks = [](int handle) {
        disks.record_size = VLNET_PARAM_STORAGE_SIZE;
        disks.header_size = VLNET_PARAM_STORAGE_HEADER_SIZE;
        disks.records.clear();
        VLNET_QUERY_PARAM q;
        std::memset(&q, 0, sizeof q);
        q.command = VLNET_PARAM_STORAGE;
        q.header_size = VLNET_PARAM_STORAGE_HEADER_SIZE;
        q.header_callback = &CopyParamHeader;
        q.record_size = VLNET_PARAM_STORAGE_SIZE;
        q.record_callback = &AppendParamRecord;
        q.user = &disks;
        if (VLNetQueryParam(handle, &q) != 1)
            std::abort();
    };
    // The identifiers come as the header of a query with no records, the
    // structure in the selector's place.
    static ParamRecordScratch identifiers;
    auto query_identifiers = [](int handle) {
        identifiers.header_size = VLNET_PARAM_PRODUCT_INFO_SIZE;
        identifiers.header.assign(VLNET_PARAM_PRODUCT_INFO_SIZE, 0);
        VLNET_QUERY_PARAM q;
        std::memset(&q, 0, sizeof q);
        q.command = VLNET_PARAM_PRODUCT_INFO;
        q.channels = reinterpret_cast<const VLNET_CHANNEL_MASK*>(identifiers.header.data());
        q.header_size = VLNET_PARAM_PRODUCT_INFO_SIZE;
        q.header_callback = &CopyParamHeader;
        q.user = &identifiers;
        if (VLNetQueryParam(handle, &q) != 1)
            std::abort();
    };
    return {
        { "511, 600 and 548 structures", VLNET_PARAM_NETWORK, 1000, nullptr,
            [](int handle) {
                query_structure(handle, VLNET_PARAM_NETWORK, net);
                query_structure(handle, VLNET_PARAM_IPV6, ipv6);
                query_structure(handle, VLNET_PARAM_RTSP, rtsp);
            },
            [](int handle) {
                set_structure(handle, VLNET_PARAM_RTSP, rtsp);
                set_structure(handle, VLNET_PARAM_NETWORK, net);
                set_structure(handle, VLNET_PARAM_IPV6, ipv6);
            } },
        { "the 502 structure", VLNET_PARAM_VERSION, 900, "{}",
            [](int handle) { query_structure(handle, VLNET_PARAM_VERSION, info); },
            [](int handle) { set_structure(handle, VLNET_PARAM_VERSION, info); } },
        { "a header and 4 disks", VLNET_PARAM_STORAGE, 1000, nullptr, query_disks,
            [](int handle) { set_structure(handle, VLNET_PARAM_STORAGE, disks.header); } },
        { "the 582 identifiers, a header alone", VLNET_PARAM_PRODUCT_INFO, 1000, nullptr, query_identifiers,
            [](int handle) { set_structure(handle, VLNET_PARAM_PRODUCT_INFO, identifiers.header); } },
    };
}

int run_lab(int argc, char** argv)
{
    if (!vltest::Lab::active()) {
        std::fprintf(
            stderr, "param_bench: run the lab mode inside the lab: tests/lab/lab run -- %s --lab\n", argv[0]);
        return 2;
    }
    setenv("VL_BUILD_BIN", VL_BENCH_BUILD_BIN, 0);
    const int calls = number_arg(argc, argv, "--calls", 200);
    // One message alone (its row only), for a profile of that page.
    const int only = number_arg(argc, argv, "--only", 0);
    call_order order = call_order::alternate;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--raw-first") == 0)
            order = call_order::raw_first;
    }
    // One row per page family, each through the library's own class.
    const std::vector<Row> rows = {
        { VLNET_PARAM_MAIN_STREAM, VLNET_PARAM_STREAM_SIZE, 0 },
        { VLNET_PARAM_RECORD_CONFIG, VLNET_PARAM_RECORD_CONFIG_SIZE, VLNET_PARAM_RECORD_CONFIG_HEADER_SIZE },
        { VLNET_PARAM_USERS, VLNET_PARAM_USERS_SIZE, VLNET_PARAM_USERS_HEADER_SIZE },
        { VLNET_PARAM_TIME, VLNET_PARAM_TIME_SIZE, 0, true },
        { VLNET_PARAM_OSD, VLNET_PARAM_OSD_SIZE, 0 },
        { VLNET_PARAM_IP_CHANNELS, VLNET_PARAM_IP_CHANNELS_SIZE, 0, false, false },
        // The largest answer: three elements a record, four arrays of 256.
        { VLNET_PARAM_ALARM_IN_GROUPS, VLNET_PARAM_ALARM_IN_GROUPS_SIZE, 0 },
        // The largest records a channel has: 2268 bytes, 35 day patterns each.
        { VLNET_PARAM_RECORD_PLAN, VLNET_PARAM_RECORD_PLAN_SIZE, 0 },
        // The setup and cloud pages: the wizard, the push subscription, and
        // the cloud storage's header repeated in every channel's element.
        { VLNET_PARAM_WIZARD, VLNET_PARAM_WIZARD_SIZE, 0, true },
        { VLNET_PARAM_PUSH_SUBSCRIPTION, VLNET_PARAM_PUSH_SUBSCRIPTION_SIZE, 0, true },
        { VLNET_PARAM_CLOUD_STORAGE, VLNET_PARAM_CLOUD_STORAGE_SIZE, VLNET_PARAM_CLOUD_STORAGE_HEADER_SIZE },
        // The image settings of every channel and the newer e-mail layout.
        { VLNET_PARAM_IMAGE, VLNET_PARAM_IMAGE_SIZE, 0 },
        { VLNET_PARAM_EMAIL2, VLNET_PARAM_EMAIL2_SIZE, 0, true },
    };

    // Cameras beside the recorder for its LAN list.
    vltest::Devsim sim({ "--generate", "40", "--seed", "3", "--inactive-percent", "0" });
    Json::Value change(Json::objectValue);
    change["cmd"] = "set";
    change["device"] = 0;
    change["state"]["kind"] = "nvr";
    change["state"]["analog_channels"] = 0;
    change["state"]["disks"] = 4;
    change["state"]["alarm_in"] = 48; // 16 records of 808
    for (int c = 0; c < 16; ++c)
        change["state"]["channels"][c]["name"] = "CH" + std::to_string(c + 1);
    sim.must(change);
    const std::string ip = sim.must(R"({"cmd":"get","device":0})")["state"]["network"]["ip"].asString();

    // The stand-in's patient times: a slow answer is never a failure here.
    setenv("VLNET_CONNECT_TIMEOUT_MS", "30000", 1);
    setenv("VLNET_REPLY_TIMEOUT_MS", "30000", 1);
    VLNetInit();
    device* dev = vl_create_device();
    LoginWait wait;
    const std::string login = R"({"ip or id": ")" + ip + R"(", "user": "admin", "password": "Admin_123"})";
    vl_login_param p;
    std::memset(&p, 0, sizeof p);
    p.dev = dev;
    p.json = login.c_str();
    p.status_callback = &LoginWait::on_status;
    p.user = &wait;
    if (vl_device_login_ex(&p) != vl_success)
        return 1;
    {
        std::unique_lock<std::mutex> hold(wait.lock);
        if (!wait.changed.wait_for(hold, std::chrono::seconds(30), [&] { return wait.success; })) {
            std::fprintf(stderr, "param_bench: no login to %s\n", ip.c_str());
            return 1;
        }
    }
    std::printf(
        "param_bench --lab: one 16-channel recorder with 48 alarm inputs, %d calls each, per call\n", calls);
    const auto chosen = [&](int message) { return only == 0 || only == message; };
    for (const Row& row : rows) {
        if (chosen(row.message))
            bench_row(dev, row, calls, order);
    }
    for (const StructurePage& page : structure_pages()) {
        if (chosen(page.message))
            bench_page(dev, page, calls);
    }
    if (chosen(310))
        bench_lan(dev, calls);
    if (chosen(160608) || chosen(429))
        bench_log_and_page(dev, calls);
    vl_destroy_device(dev);
    vl_sdk_wrapper_uninit();
    return sim.stopCleanly() ? 0 : 1;
}

// ---- Devices mode -----------------------------------------------------------

// One row of the devices mode.
struct Scenario {
    const char* name;
    bool lab; // the simulator's 524 page; else the 4 KiB object
    int devices;
    int threads;
    bool silent_beside; // another thread queries a silent device meanwhile
};
const Scenario kScenarios[] = {
    { "bare call, 1 device, 1 thread", false, 1, 1, false },
    { "bare call, 1 device, 4 threads", false, 1, 4, false },
    { "bare call, 4 devices, 4 threads", false, 4, 4, false },
    { "bare call, 16 devices, 4 threads", false, 16, 4, false },
    { "524 query, 1 device, 4 threads", true, 1, 4, false },
    { "524 query, 4 devices, 4 threads", true, 4, 4, false },
    { "524 query, 16 devices, 4 threads", true, 16, 4, false },
    { "524 query, 4 devices, 4 threads, a silent one beside", true, 4, 4, true },
};
constexpr int kScenarioCount = int(sizeof kScenarios / sizeof kScenarios[0]);
// The lab's answering devices, and the silent one after them.
constexpr int kLabDevices = 16;
constexpr int kSilent = kLabDevices;

// What one scenario measured.
struct Measured {
    double calls_per_second = 0;
    double cpu_seconds = 0; // this process's, over the window
    long failures = 0; // calls that did not end as their device should
};

double cpu_now()
{
    return Clock::now().cpu;
}

// `threads` threads call `call(device index)` on devices taken in turn
// (thread t: t, t + threads, ... modulo `devices`) for `seconds`; a call
// that answers false counts as a failure.
Measured measure(int devices, int threads, double seconds, const std::function<bool(int)>& call)
{
    std::atomic<bool> stop { false };
    std::atomic<long> calls { 0 }, failures { 0 };
    std::vector<std::thread> workers;
    const double cpu0 = cpu_now();
    const auto t0 = std::chrono::steady_clock::now();
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            long n = 0, bad = 0;
            for (long k = 0; !stop.load(std::memory_order_relaxed); ++k, ++n) {
                if (!call(int((t + k * threads) % devices)))
                    ++bad;
            }
            calls += n;
            failures += bad;
        });
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    stop = true;
    for (auto& w : workers)
        w.join();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return { double(calls.load()) / wall, cpu_now() - cpu0, failures.load() };
}

// Whether the device got a parameter query since its `received` list was
// cleared.
bool asked(vltest::Devsim& sim, int n)
{
    const Json::Value got = sim.must(R"({"cmd":"received","device":)" + std::to_string(n) + "}")["received"];
    for (const Json::Value& r : got) {
        if (r["what"].asString() == "QUERY_PARAM")
            return true;
    }
    return false;
}

// The lab's part of the devices mode: 16 answering devices and a silent
// one of the simulator, logged in; each lab scenario on them. False when a
// device did not end as expected (a login that did not succeed, the
// simulator's end).
bool measure_lab(double seconds, std::vector<Measured>& out)
{
    // Patient with the answering devices; the silent device's calls end
    // after 2 s each, and its session is not dropped for the missed
    // keep-alives meanwhile.
    setenv("VLNET_CONNECT_TIMEOUT_MS", "30000", 1);
    setenv("VLNET_REPLY_TIMEOUT_MS", "2000", 1);
    setenv("VLNET_KEEPALIVE_MS", "60000", 1);
    setenv("VL_BUILD_BIN", VL_BENCH_BUILD_BIN, 0);
    vltest::Devsim sim(
        { "--generate", std::to_string(kLabDevices + 1), "--seed", "3", "--inactive-percent", "0" });
    VLNetInit();
    std::vector<device*> devs;
    std::vector<std::unique_ptr<LoginWait>> waits;
    bool ok = true;
    for (int n = 0; n <= kSilent && ok; ++n) {
        const std::string ip
            = sim.must(R"({"cmd":"get","device":)" + std::to_string(n) + "}")["state"]["network"]["ip"]
                  .asString();
        devs.push_back(vl_create_device());
        waits.push_back(std::make_unique<LoginWait>());
        const std::string login
            = R"({"ip or id": ")" + ip + R"(", "user": "admin", "password": "Admin_123"})";
        vl_login_param p;
        std::memset(&p, 0, sizeof p);
        p.dev = devs.back();
        p.json = login.c_str();
        p.status_callback = &LoginWait::on_status;
        p.user = waits.back().get();
        ok = vl_device_login_ex(&p) == vl_success;
    }
    for (auto& w : waits) {
        std::unique_lock<std::mutex> hold(w->lock);
        ok = ok && w->changed.wait_for(hold, std::chrono::seconds(60), [&] { return w->success; });
    }
    if (!ok) {
        std::fprintf(stderr, "param_bench: a login of the simulator's devices did not succeed\n");
        return false;
    }
    sim.must(R"({"cmd":"fault","device":)" + std::to_string(kSilent) + R"(,"drop":true})");
    const char* request = R"({"message": 524, "type": 1000})";
    auto query = [&](int n) {
        thread_local std::vector<char> answer(1 << 16);
        return vl_query_param(devs[size_t(n)], request, answer.data(), int(answer.size())) == vl_success;
    };
    for (const Scenario& sc : kScenarios) {
        if (!sc.lab)
            continue;
        std::atomic<bool> stop { false };
        std::atomic<long> silent_calls { 0 }, silent_wrong { 0 };
        std::thread silent;
        if (sc.silent_beside) {
            sim.must(R"({"cmd":"received","device":)" + std::to_string(kSilent) + R"(,"clear":true})");
            silent = std::thread([&] {
                // Every call of the silent device fails, at its reply time.
                while (!stop.load()) {
                    silent_wrong += query(kSilent) ? 1 : 0;
                    ++silent_calls;
                }
            });
            // The window opens once the silent device's request is out.
            while (!asked(sim, kSilent))
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        Measured m = measure(sc.devices, sc.threads, seconds, query);
        stop = true;
        if (silent.joinable())
            silent.join();
        if (sc.silent_beside && (silent_calls.load() == 0 || silent_wrong.load() != 0))
            ++m.failures;
        out.push_back(m);
    }
    for (device* d : devs) {
        ok = vl_device_logout(d) == vl_success && ok;
        vl_destroy_device(d);
    }
    vl_sdk_wrapper_uninit();
    return sim.stopCleanly() && ok;
}

// One run of every scenario in this process, one line each:
// "measured <row> <calls a second> <CPU seconds> <failures>". The lab rows
// need the lab. Exit 1 when a device did not end as expected.
int run_measure(double seconds)
{
    std::vector<Measured> results;
    param_registry().SetTable({ { 429, "FourKiB", &MakeParam<FourKiB> } });
    std::vector<device*> bare;
    for (int i = 0; i < 16; ++i)
        bare.push_back(vl_create_device());
    const char* request = R"({"message": 429, "type": 1000})";
    for (const Scenario& sc : kScenarios) {
        if (sc.lab)
            continue;
        results.push_back(measure(sc.devices, sc.threads, seconds, [&](int n) {
            thread_local std::vector<char> out(8192);
            return vl_query_param(bare[size_t(n)], request, out.data(), int(out.size())) == vl_success;
        }));
    }
    for (device* d : bare)
        vl_destroy_device(d);
    vl_sdk_wrapper_uninit();
    param_registry().SetTable(DefaultParamTable());
    const bool lab_ok = measure_lab(seconds, results);
    int row = 0;
    long failures = 0;
    for (const Measured& m : results) {
        std::printf("measured %d %.1f %.4f %ld\n", row++, m.calls_per_second, m.cpu_seconds, m.failures);
        failures += m.failures;
    }
    std::fflush(stdout);
    return lab_ok && failures == 0 && row == kScenarioCount ? 0 : 1;
}

// A program measured in the devices mode: this one, or a baseline.
struct Measuree {
    std::string label;
    std::string path;
    // Per row, the runs' calls a second and CPU seconds.
    std::vector<std::vector<Measured>> runs = std::vector<std::vector<Measured>>(kScenarioCount);
};

// One run of `who` (run_measure in a program of its own); false when it
// failed or a device did not end as expected.
bool run_once(Measuree& who, double seconds)
{
    char number[32];
    std::snprintf(number, sizeof number, "%g", seconds);
    const std::string command = who.path + " --measure --seconds " + number;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return false;
    char line[256];
    int rows = 0;
    while (std::fgets(line, sizeof line, pipe)) {
        int row = 0;
        Measured m;
        if (std::sscanf(
                line, "measured %d %lf %lf %ld", &row, &m.calls_per_second, &m.cpu_seconds, &m.failures)
                == 4
            && row >= 0 && row < kScenarioCount) {
            who.runs[size_t(row)].push_back(m);
            ++rows;
        }
    }
    const int status = pclose(pipe);
    if (status != 0 || rows != kScenarioCount) {
        std::fprintf(stderr, "param_bench: %s (%s) ended with status %d after %d rows\n", who.label.c_str(),
            who.path.c_str(), status, rows);
        return false;
    }
    return true;
}

Measured median(std::vector<Measured> runs)
{
    std::sort(runs.begin(), runs.end(),
        [](const Measured& a, const Measured& b) { return a.calls_per_second < b.calls_per_second; });
    return runs.empty() ? Measured() : runs[runs.size() / 2];
}

int run_devices(int argc, char** argv)
{
    if (!vltest::Lab::active()) {
        std::fprintf(stderr,
            "param_bench: run the devices mode inside the lab: tests/lab/lab run -- %s --devices\n", argv[0]);
        return 2;
    }
    const int rounds = number_arg(argc, argv, "--rounds", 3);
    const double seconds = seconds_arg(argc, argv);
    std::vector<vltest::BenchBuild> builds;
    if (!vltest::benchBuilds(argc, argv, "param_bench", &builds))
        return 2;
    std::vector<Measuree> programs;
    for (const auto& b : builds)
        programs.push_back({ b.label, b.path });
    const std::string load_before = vltest::machineLoad();
    bool ok = true;
    // Round by round, each program in turn, the first a different one each
    // round: a change of the machine's load weighs on all alike.
    for (int r = 0; r < rounds; ++r) {
        for (size_t k = 0; k < programs.size(); ++k)
            ok = run_once(programs[(k + size_t(r)) % programs.size()], seconds) && ok;
    }
    std::printf("machine load (/proc/loadavg) before: %s, after: %s\n", load_before.c_str(),
        vltest::machineLoad().c_str());
    std::printf("param_bench --devices: the median of %d runs of %g s each; calls a second, and the "
                "ratio of this build's to each baseline's; this process's CPU time a second per device (ms), "
                "and per call (us)\n",
        rounds, seconds);
    std::printf("%-52s %10s", "", "this");
    for (size_t k = 1; k < programs.size(); ++k)
        std::printf(" %10s %6s", programs[k].label.substr(0, 10).c_str(), "ratio");
    for (const char* what : { "ms/s", "us/call" }) {
        for (const Measuree& p : programs)
            std::printf(" %10s", (p.label.substr(0, 10 - std::strlen(what) - 1) + " " + what).c_str());
    }
    std::printf("\n");
    for (int row = 0; row < kScenarioCount; ++row) {
        const Scenario& sc = kScenarios[row];
        std::vector<Measured> m;
        for (const Measuree& p : programs)
            m.push_back(median(p.runs[size_t(row)]));
        std::printf("%-52s %10.0f", sc.name, m[0].calls_per_second);
        for (size_t k = 1; k < m.size(); ++k)
            std::printf(" %10.0f %6.2f", m[k].calls_per_second,
                m[k].calls_per_second > 0 ? m[0].calls_per_second / m[k].calls_per_second : 0.0);
        for (const Measured& x : m)
            std::printf(" %10.1f", x.cpu_seconds * 1000.0 / seconds / sc.devices);
        for (const Measured& x : m)
            std::printf(" %10.2f",
                x.calls_per_second > 0 ? x.cpu_seconds * 1e6 / (x.calls_per_second * seconds) : 0.0);
        std::printf("\n");
    }
    // The silent device's effect: the answering devices' calls beside it
    // against the same devices alone.
    const int alone = 5, beside = 7;
    std::printf("a silent device's effect on 4 others (calls beside it / calls without it):");
    for (const Measuree& p : programs) {
        const double a = median(p.runs[alone]).calls_per_second;
        std::printf(" %s %.2f", p.label.c_str(), a > 0 ? median(p.runs[beside]).calls_per_second / a : 0.0);
    }
    std::printf("\n");
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--lab") == 0)
        return run_lab(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "--devices") == 0)
        return run_devices(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "--measure") == 0)
        return run_measure(seconds_arg(argc, argv));
    const double seconds = argc > 1 ? std::atof(argv[1]) : 2.0;
    const int threads = argc > 2 ? std::atoi(argv[2]) : 4;
    param_registry().SetTable({ { 429, "FourKiB", &MakeParam<FourKiB> } });
    device* dev = vl_create_device();
    std::printf("vl_query_param, 4 KiB answers\n");
    std::printf("  1 thread:   %.0f calls/s\n", run(dev, 1, seconds));
    std::printf(
        "  %d threads: %.0f calls/s (one message, calls take turns)\n", threads, run(dev, threads, seconds));
    vl_destroy_device(dev);
    vl_sdk_wrapper_uninit();
    return 0;
}
