#pragma once
// One multicast search through VLSDKWrapper, for lab tests that check what
// the next search shows: the answers, parsed (unreadable ones left out).
// Header only: include it from a test that links VLSDKWrapper.
//
// A test that looks for one device's answer passes `enough`: the search
// ends as soon as the answers heard so far hold it, instead of listening
// out the request's whole window; when a window ends without it (a loaded
// machine's simulator may answer after the window has closed) the search is
// made again, until `patienceMs` have passed. A search that checks what
// does not answer passes nothing: one window.
#include "common/json.h"
#include "support/poll.h"
#include "vl_sdk_wrapper.h"

#include <atomic>
#include <functional>
#include <json/value.h>
#include <mutex>
#include <string>
#include <vector>

namespace vltest
{

using EnoughAnswers = std::function<bool(const std::vector<Json::Value>&)>;

// One search: the answers of one window (until `enough` holds).
inline std::vector<Json::Value> multicastSearchOnce(const char* request, const EnoughAnswers& enough)
{
    struct Answers {
        std::mutex mutex;
        std::vector<std::string> texts;
        std::atomic<bool> done { false };
    } answers;
    const auto callback = [](const char* json, void* user) {
        auto* a = static_cast<Answers*>(user);
        if (!json) {
            a->done = true;
            return;
        }
        std::lock_guard<std::mutex> lock(a->mutex);
        a->texts.emplace_back(json);
    };
    std::vector<Json::Value> found;
    std::size_t parsed = 0;
    // The answers not parsed yet go into `found`.
    const auto take = [&] {
        std::lock_guard<std::mutex> lock(answers.mutex);
        for (; parsed < answers.texts.size(); ++parsed) {
            Json::Value v;
            if (vljson::parse_object(answers.texts[parsed], v))
                found.push_back(std::move(v));
        }
    };
    multicast_handle* h = vl_start_multi_search(request, callback, &answers);
    if (!h)
        return found;
    pollUntil(
        [&] {
            if (answers.done.load())
                return true;
            if (!enough)
                return false;
            take();
            return enough(found);
        },
        10000);
    vl_stop_multi_search(h);
    take();
    return found;
}

inline std::vector<Json::Value> multicastSearch(
    const char* request = R"({"timeout":3000})", const EnoughAnswers& enough = {}, int patienceMs = 30000)
{
    std::vector<Json::Value> found;
    pollUntil(
        [&] {
            found = multicastSearchOnce(request, enough);
            return !enough || enough(found);
        },
        patienceMs);
    return found;
}

} // namespace vltest
