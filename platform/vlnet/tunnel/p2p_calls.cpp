// The P2P, network-state and asynchronous JSON calls that the stand-in does
// not carry out (p2p_calls.h): what they are given is recorded and logged;
// the P2P online check asks the local networks for a device with the id (a
// probe, as the searches send).
#include "tunnel/p2p_calls.h"

#include "search/search.h"
#include "session/connection.h"
#include "session/netlog.h"
#include "session/runtime.h"
#include "vlnet.h"

#include <atomic>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>

namespace
{

// The record of calls; bounded, so a long run does not grow it without end.
constexpr std::size_t kMaxRecorded = 256 * 1024;
std::mutex g_record_lock;
std::string g_recorded; // guarded by g_record_lock

} // namespace

void vlnet::recordCall(const char* format, ...)
{
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    vlnet::logLine("%s", line);
    std::lock_guard<std::mutex> hold(g_record_lock);
    if (g_recorded.size() + std::strlen(line) + 1 > kMaxRecorded)
        g_recorded.clear();
    g_recorded += line;
    g_recorded += '\n';
}

namespace
{

// Asynchronous requests under way: (connection, request number).
std::mutex g_async_lock;
std::set<std::pair<int, int>> g_async; // guarded by g_async_lock
std::atomic<int> g_next_request { 1 };

bool logged_in(int handle)
{
    auto session = vlnet::Runtime::instance().find(handle);
    VLNET_HTTP_DEVICE_INFO http;
    return session && session->httpInfo(&http);
}

} // namespace

int vlnet::startAsyncJson(const char* name, int handle, const VLNET_ASYNC_JSON_REQUEST* request)
{
    if (!request || !logged_in(handle)) {
        vlnet::recordCall("%s %d refused", name, handle);
        return 0;
    }
    int number = g_next_request.fetch_add(1);
    if (number <= 0) {
        g_next_request.store(2);
        number = 1;
    }
    {
        std::lock_guard<std::mutex> hold(g_async_lock);
        g_async.insert({ handle, number });
    }
    const auto& w = request->words;
    vlnet::recordCall(
        "%s %d %d %d %d %d %d %d -> %d", name, handle, w[0], w[1], w[2], w[3], w[4], request->flag, number);
    return number;
}

namespace
{

// One online check: the first answer from a device with the id ends it.
struct p2p_probe {
    std::string id;
    std::mutex lock;
    std::condition_variable changed;
    bool found = false; // guarded by lock
    bool ended = false; // guarded by lock
};

int VLNET_CALL on_p2p_answer(const VLNET_SEARCH_DEV_RSP* answer, void* context)
{
    auto* probe = static_cast<p2p_probe*>(context);
    std::lock_guard<std::mutex> hold(probe->lock);
    if (!answer)
        probe->ended = true;
    else if (std::string(answer->p2p_id, strnlen(answer->p2p_id, sizeof answer->p2p_id)) == probe->id)
        probe->found = true;
    probe->changed.notify_all();
    return 0;
}

} // namespace

int vlnet::probeP2P(const std::string& id, int timeoutMs)
{
    vlnet::Runtime& rt = vlnet::Runtime::instance();
    if (!rt.running())
        return -1;
    p2p_probe probe;
    probe.id = id;
    vlnet::SearchConfig config;
    config.callback = &on_p2p_answer;
    config.context = &probe;
    config.timeoutMs = timeoutMs;
    config.p2pId = id;
    auto search = vlnet::addSearch(config);
    const int handle = search->handle();
    search->begin();
    {
        std::unique_lock<std::mutex> hold(probe.lock);
        probe.changed.wait(hold, [&] { return probe.found || probe.ended; });
    }
    // The search ends by itself after the time-out; an early find ends it
    // here. Either way its last callback has run when stop() returns, so
    // `probe` may go.
    if (auto running = vlnet::takeSearch(handle))
        running->stop();
    else
        search->stop();
    std::lock_guard<std::mutex> hold(probe.lock);
    return probe.found ? VLNET_P2P_ONLINE : VLNET_P2P_NO_ANSWER;
}

int vlnet::stopAsyncJson(int handle, int request)
{
    bool running = false;
    {
        std::lock_guard<std::mutex> hold(g_async_lock);
        running = g_async.erase({ handle, request }) > 0;
    }
    recordCall("VLNetAsyncStopQueryParamJson %d %d%s", handle, request, running ? "" : " (not running)");
    return running ? 1 : 0;
}

int vlnet::copyRecordedCalls(char* out, int size, bool clear)
{
    std::lock_guard<std::mutex> hold(g_record_lock);
    const int length = int(g_recorded.size());
    int result = -1;
    if (out && size > length) {
        std::memcpy(out, g_recorded.c_str(), g_recorded.size() + 1);
        result = length;
    }
    if (clear)
        g_recorded.clear();
    return result;
}
