/*
 * Records each parameter call, decoded, into g_sdk and answers it from the pages the test set per
 * command (params for current values, defaults for factory defaults); a command with no page
 * answers 0. Record queries hand the header and each record to the caller's callbacks at the
 * caller's sizes, and remember those sizes per command so a later set_param can cut the caller's
 * header and records to them. Structure queries copy the page's structure into the caller's
 * buffer. Parameter calls hold a recursive lock but let it go while the test's hook runs. JSON
 * calls record under json_lock and call back after releasing it; remote tests record under
 * test_lock.
 */
#pragma once
// The fake network SDK (fake_vlnet.h), parameters: records by message and structure, writes and temporary
// lists answered from the pages the test sets (every request kept, decoded); the asynchronous JSON requests,
// the JSON pages and the log; the remote tests.
#include "sdk.h"

namespace fake
{

// The raw bytes of the record, sizeof the record, are kept without a lock; `set` tells a set from
// a query.
template <class Record> int async_start(int handle, const Record* record, bool set)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(record);
    g_sdk->async_starts.push_back({ handle, set, std::vector<uint8_t>(bytes, bytes + sizeof *record) });
    return g_sdk->async_result;
}

inline int VLNET_CALL async_start_query_json(int handle, const VLNET_ASYNC_JSON_QUERY* query)
{
    return async_start(handle, query, false);
}

inline int VLNET_CALL async_start_set_json(int handle, const VLNET_ASYNC_JSON_SET* set)
{
    return async_start(handle, set, true);
}

inline int VLNET_CALL async_stop_json(int handle, int request)
{
    std::unique_lock<std::mutex> hold(g_sdk->json_lock);
    g_sdk->async_stops.push_back({ handle, request });
    // The request stops counting as running, then the call waits on json_idle and does not return
    // while json_delivering is above zero.
    g_sdk->json_running.erase(request);
    g_sdk->json_idle.wait(hold, [] { return g_sdk->json_delivering == 0; });
    return 1;
}

template <class Request> Sdk::JsonCall note_json(const char* call, int handle, const Request* request)
{
    Sdk::JsonCall c;
    c.call = call;
    c.handle = handle;
    c.command = request->command;
    c.length = request->length;
    // The text is copied by length only when a text is given and the length is positive.
    if (request->json && request->length > 0)
        c.text.assign(request->json, size_t(request->length));
    c.user = request->user;
    return c;
}

inline int VLNET_CALL query_param_json(int handle, const VLNET_JSON_QUERY_REQUEST* request)
{
    Sdk::JsonCall c = note_json("query", handle, request);
    std::optional<std::string> reply;
    int result = 0;
    {
        std::lock_guard<std::mutex> hold(g_sdk->json_lock);
        g_sdk->json_calls.push_back(c);
        // The reply and result are read under the lock and the callback runs after it is let go,
        // so the callback may call the fake again; it runs only when a reply is set, and the
        // result is returned either way.
        reply = g_sdk->json_reply;
        result = g_sdk->json_query_result;
    }
    if (reply)
        request->callback(reply->data(), int32_t(reply->size()), request->user);
    return result;
}

inline int VLNET_CALL set_param_json(int handle, const VLNET_JSON_SET_REQUEST* request)
{
    Sdk::JsonCall c = note_json("set", handle, request);
    c.async_flag = request->async;
    c.callback = request->callback;
    std::lock_guard<std::mutex> hold(g_sdk->json_lock);
    g_sdk->json_calls.push_back(c);
    return g_sdk->json_set_result;
}

inline int VLNET_CALL async_start_set_param_json(int handle, const VLNET_JSON_SET_REQUEST* request)
{
    Sdk::JsonCall c = note_json("async", handle, request);
    c.async_flag = request->async;
    c.callback = request->callback;
    std::lock_guard<std::mutex> hold(g_sdk->json_lock);
    // A next_json_set of 0 refuses with 0 and is not counted up; otherwise the number is handed
    // out and stays in json_running until async_stop_json.
    c.request = g_sdk->next_json_set ? g_sdk->next_json_set++ : 0;
    if (c.request)
        g_sdk->json_running.insert(c.request);
    g_sdk->json_calls.push_back(c);
    return c.request;
}

inline int VLNET_CALL query_log(int handle, const VLNET_LOG_QUERY* request)
{
    (void)handle;
    std::optional<std::vector<uint8_t>> reply;
    int result = 0;
    {
        std::lock_guard<std::mutex> hold(g_sdk->json_lock);
        // The condition is kept by value; the callback runs only when the result is nonzero and a
        // reply is set.
        g_sdk->log_conditions.push_back(*request->condition);
        reply = g_sdk->log_reply;
        result = g_sdk->log_result;
    }
    if (result && reply)
        request->callback(reply->data(), int32_t(reply->size()), request->user);
    return result;
}

// ---- Parameters ----------------------------------------------------------

inline std::vector<uint8_t> sized_bytes(const void* p)
{
    // A parameter record begins with its own size; a test hands the fake
    // nothing larger than a few pages.
    if (!p)
        return {};
    // The size is read from the record's first four bytes: under 4 or over 1 MiB gives nothing,
    // and a first word of 12 keeps 12 bytes.
    int32_t size = 0;
    std::memcpy(&size, p, sizeof size);
    if (size < 4 || size > (1 << 20))
        return {};
    const auto* b = static_cast<const uint8_t*>(p);
    return std::vector<uint8_t>(b, b + size);
}

inline Sdk::ParamCall param_call(const char* call, int handle, const VLNET_QUERY_PARAM* q, int kind)
{
    Sdk::ParamCall c;
    c.call = call;
    c.handle = handle;
    c.kind = kind;
    if (!q)
        return c;
    c.command = q->command;
    c.header_size = q->header_size;
    c.record_size = q->record_size;
    // With no record size and a positive header size the pointer is a structure, kept as
    // header_size bytes; otherwise it is a mask whose size and eight words are kept.
    if (q->channels && q->record_size == 0 && q->header_size > 0) {
        // Not a selector: never read past the structure it is.
        const auto* b = reinterpret_cast<const uint8_t*>(q->channels);
        c.slot.assign(b, b + q->header_size);
    } else if (q->channels) {
        c.has_selector = true;
        c.selector_size = uint32_t(q->channels->size);
        c.selector.assign(q->channels->mask, q->channels->mask + 8);
    }
    return c;
}

inline bool selected(const VLNET_CHANNEL_MASK* channels, size_t index)
{
    // A null mask selects every index; otherwise index 40 reads bit 8 of word 1, and an index of
    // 256 or more is never selected.
    return !channels || (index < 256 && (channels->mask[index / 32] >> (index % 32) & 1u));
}

inline bool one_channel(const VLNET_CHANNEL_MASK* channels)
{
    // True only when exactly one bit is set across all the words; a null mask is never one
    // channel.
    if (!channels)
        return false;
    int bits = 0;
    for (uint32_t w : channels->mask)
        bits += __builtin_popcount(w);
    return bits == 1;
}

inline int deliver(const Sdk::ParamPage& page, const VLNET_QUERY_PARAM* q)
{
    // The sizes are remembered before the result is checked, so even a refused query sets what
    // set_param cuts by.
    g_sdk->header_sizes[q->command] = q->header_size;
    if (q->record_size > 0)
        g_sdk->record_sizes[q->command] = q->record_size;
    if (page.result != 1)
        return page.result;
    if (q->header_callback && q->header_size > 0 && !page.header.empty()) {
        // The header is padded with zeros or cut to the caller's header size.
        std::vector<uint8_t> h(page.header);
        h.resize(size_t(q->header_size));
        q->header_callback(h.data(), q->user);
    }
    if (!q->record_callback || q->record_size <= 0)
        return 1;
    // With a per-channel reply and exactly one channel asked, all of that reply is delivered;
    // otherwise the records go through the mask, so bits 0 and 2 over three records deliver
    // records 0 and 2.
    const bool reply = page.channel_reply && one_channel(q->channels);
    const auto& list = reply ? *page.channel_reply : page.records;
    for (size_t i = 0; i < list.size(); ++i) {
        if (!reply && !selected(q->channels, i))
            continue;
        std::vector<uint8_t> r(list[i]);
        // Each record is padded with zeros or cut to the caller's record size.
        r.resize(size_t(q->record_size));
        q->record_callback(r.data(), q->user);
    }
    return 1;
}

// A test's hook runs with the fake's lock let go: it may destroy or log
// out a device, which waits for that device's calls, and a call holding
// the fake's lock meanwhile would order the two locks both ways.
inline void run_param_hook(std::unique_lock<std::recursive_mutex>& hold)
{
    if (!g_sdk->on_param_call)
        return;
    // The hook is copied first, so the test may replace on_param_call while it runs.
    const std::function<void()> hook = g_sdk->on_param_call;
    hold.unlock();
    hook();
    hold.lock();
}

inline const Sdk::ParamPage& page_of(std::map<int, Sdk::ParamPage>& pages, int command)
{
    // A command with no page answers 0 and delivers nothing.
    static const Sdk::ParamPage missing { 0, {}, {}, std::nullopt, {}, 0 };
    auto it = pages.find(command);
    return it == pages.end() ? missing : it->second;
}

inline int VLNET_CALL query_param(int handle, const VLNET_QUERY_PARAM* q)
{
    std::unique_lock<std::recursive_mutex> hold(g_sdk->param_lock);
    g_sdk->param_calls.push_back(param_call("query", handle, q, 0));
    run_param_hook(hold);
    // A null request is still recorded and answers 0.
    return q ? deliver(page_of(g_sdk->params, q->command), q) : 0;
}

inline int VLNET_CALL query_default_param(int handle, const VLNET_QUERY_PARAM* q, int kind)
{
    std::unique_lock<std::recursive_mutex> hold(g_sdk->param_lock);
    g_sdk->param_calls.push_back(param_call("default", handle, q, kind));
    run_param_hook(hold);
    // Any other kind is recorded and answers 0 without delivering.
    if (!q || kind != VLNET_FACTORY_DEFAULTS)
        return 0;
    return deliver(page_of(g_sdk->defaults, q->command), q);
}

inline int fill_structure(const Sdk::ParamPage& page, void* buffer, int size)
{
    if (page.result != 1 || !buffer || size <= 0)
        return page.result;
    std::vector<uint8_t> s(page.structure);
    s.resize(size_t(size));
    std::memcpy(buffer, s.data(), s.size());
    return 1;
}

inline int structure_query(const char* call, int handle, const VLNET_QUERY_PARAM_EX* q, int kind,
    std::map<int, Sdk::ParamPage>& pages)
{
    std::unique_lock<std::recursive_mutex> hold(g_sdk->param_lock);
    Sdk::ParamCall c;
    c.call = call;
    c.handle = handle;
    c.kind = kind;
    if (q) {
        c.command = q->command;
        c.buffer_size = q->buffer_size;
    }
    g_sdk->param_calls.push_back(c);
    run_param_hook(hold);
    if (!q)
        return 0;
    return fill_structure(page_of(pages, q->command), q->buffer, q->buffer_size);
}

inline int VLNET_CALL query_param_ex(int handle, const VLNET_QUERY_PARAM_EX* q)
{
    return structure_query("ex", handle, q, 0, g_sdk->params);
}

inline int VLNET_CALL query_default_param_ex(int handle, const VLNET_QUERY_PARAM_EX* q, int kind)
{
    // Unlike query_default_param, another kind answers 0 before anything is recorded.
    if (kind != VLNET_FACTORY_DEFAULTS)
        return 0;
    return structure_query("default ex", handle, q, kind, g_sdk->defaults);
}

inline int VLNET_CALL query_channel_param_ex(int handle, const VLNET_QUERY_CHANNEL_PARAM_EX* q)
{
    std::unique_lock<std::recursive_mutex> hold(g_sdk->param_lock);
    Sdk::ParamCall c;
    c.call = "channel ex";
    c.handle = handle;
    if (q) {
        c.command = q->command;
        c.buffer_size = q->buffer_size;
        c.record_count = q->record_count;
        if (q->channels) {
            c.has_selector = true;
            c.selector_size = uint32_t(q->channels->size);
            c.selector.assign(q->channels->mask, q->channels->mask + 8);
        }
    }
    g_sdk->param_calls.push_back(c);
    run_param_hook(hold);
    // The structure is filled only when exactly one channel is asked.
    if (!q || !one_channel(q->channels))
        return 0;
    return fill_structure(page_of(g_sdk->params, q->command), q->buffer, q->buffer_size);
}

inline int VLNET_CALL set_param(int handle, const VLNET_SET_PARAM* s)
{
    std::unique_lock<std::recursive_mutex> hold(g_sdk->param_lock);
    Sdk::ParamCall c;
    c.call = "set";
    c.handle = handle;
    if (s) {
        c.command = s->command;
        c.record_count = s->record_count;
        c.extra_word = s->extra_word;
        // A header need not begin with its size, with its list or alone:
        // it is as long as the header size of the message's last query.
        auto asked = g_sdk->header_sizes.find(s->command);
        // The header is cut to the last query's header size when that is known and positive;
        // otherwise it is read as a record that begins with its own size.
        if (s->record && asked != g_sdk->header_sizes.end() && asked->second > 0) {
            const auto* h = static_cast<const uint8_t*>(s->record);
            c.header.assign(h, h + asked->second);
        } else {
            c.header = sized_bytes(s->record);
        }
        if (s->records && s->record_count > 0) {
            // Records are as long as the message's last query had them;
            // before one, as the first says.
            auto queried = g_sdk->record_sizes.find(s->command);
            // The first record's length comes from the last query, else from its own size.
            if (queried != g_sdk->record_sizes.end()) {
                const auto* r = static_cast<const uint8_t*>(s->records);
                c.records.emplace_back(r, r + queried->second);
            } else {
                c.records.push_back(sized_bytes(s->records));
            }
            const size_t size = c.records[0].size();
            c.record_size = int(size);
            const auto* b = static_cast<const uint8_t*>(s->records);
            // The rest follow at that stride, up to the count or 4096; records of 16 bytes with a
            // count of 3 keep bytes 0-15, 16-31 and 32-47, and a length of 0 keeps only the first.
            for (int i = 1; size && i < s->record_count && i < 4096; ++i)
                c.records.emplace_back(b + size * size_t(i), b + size * size_t(i + 1));
        }
    }
    g_sdk->param_calls.push_back(c);
    run_param_hook(hold);
    // As the stand-in: neither form, or a list of no record, is refused
    // before anything is sent.
    if (!s || (!s->record && (!s->records || s->record_count < 1)))
        return 0;
    // The answer is the page's set_result; a command with no page answers 0.
    return page_of(g_sdk->params, s->command).set_result;
}

inline int VLNET_CALL query_temporary_param(int handle, const VLNET_QUERY_TEMPORARY_PARAM* q)
{
    std::unique_lock<std::recursive_mutex> hold(g_sdk->param_lock);
    Sdk::ParamCall c;
    c.call = "temporary";
    c.handle = handle;
    // A null request is recorded, with no hook run, and answers 0.
    if (!q) {
        g_sdk->param_calls.push_back(c);
        return 0;
    }
    c.command = q->command;
    c.record_size = q->record_size;
    c.key_size = q->key_size;
    // The key is kept only when it is exactly four bytes.
    if (q->key && q->key_size == 4)
        std::memcpy(&c.key, q->key, 4);
    g_sdk->param_calls.push_back(c);
    run_param_hook(hold);
    const auto& page = page_of(g_sdk->params, q->command);
    if (page.result != 1 || !q->record_callback)
        return page.result;
    for (const auto& record : page.records) {
        std::vector<uint8_t> r(record);
        // Every page record is delivered, with no mask, padded or cut to the record size, or empty
        // when that is not positive.
        r.resize(size_t(q->record_size > 0 ? q->record_size : 0));
        q->record_callback(r.data(), q->user);
    }
    return 1;
}

inline void note_remote_test(const char* call, int handle, const VLNET_REMOTE_TEST* request, int test)
{
    Sdk::RemoteTestCall c;
    c.call = call;
    c.handle = handle;
    c.test = test;
    if (request) {
        c.request = *request;
        if (request->data && request->data_size > 0) {
            const auto* p = static_cast<const uint8_t*>(request->data);
            c.data.assign(p, p + request->data_size);
        }
        // The data is kept as bytes and the copy's pointer cleared.
        c.request.data = nullptr;
    }
    std::lock_guard<std::mutex> hold(g_sdk->test_lock);
    g_sdk->remote_tests.push_back(std::move(c));
}

inline int VLNET_CALL remote_test(int handle, const VLNET_REMOTE_TEST* request)
{
    note_remote_test("test", handle, request, 0);
    return g_sdk->remote_test_result;
}

inline int VLNET_CALL remote_test_ex(int handle, const VLNET_REMOTE_TEST* request)
{
    int test = 0;
    {
        std::lock_guard<std::mutex> hold(g_sdk->test_lock);
        // A next_remote_test of 0 refuses with 0 and is not counted up; the lock is held only for
        // the counter.
        test = g_sdk->next_remote_test ? g_sdk->next_remote_test++ : 0;
    }
    note_remote_test("ex", handle, request, test);
    return test;
}

inline int VLNET_CALL remote_test_stop_ex(int handle, const VLNET_REMOTE_TEST* request, int test)
{
    note_remote_test("stop", handle, request, test);
    // Any nonzero test answers 1.
    return test ? 1 : 0;
}

// The family's calls, filled by name.
inline vlsdk::vlnet_params_calls params_calls()
{
    vlsdk::vlnet_params_calls calls {};
    calls.query_param = &query_param;
    calls.query_default_param = &query_default_param;
    calls.query_param_ex = &query_param_ex;
    calls.query_default_param_ex = &query_default_param_ex;
    calls.query_channel_param_ex = &query_channel_param_ex;
    calls.set_param = &set_param;
    calls.query_temporary_param = &query_temporary_param;
    calls.async_start_query_json = &async_start_query_json;
    calls.async_start_set_json = &async_start_set_json;
    calls.async_stop_json = &async_stop_json;
    calls.query_param_json = &query_param_json;
    calls.set_param_json = &set_param_json;
    calls.async_start_set_param_json = &async_start_set_param_json;
    calls.query_log = &query_log;
    calls.remote_test = &remote_test;
    calls.remote_test_ex = &remote_test_ex;
    calls.remote_test_stop_ex = &remote_test_stop_ex;
    return calls;
}

} // namespace fake
