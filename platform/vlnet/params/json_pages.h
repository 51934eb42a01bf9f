#pragma once
// The JSON pages and the device log over a media session
// (VLNetQueryParamJson, VLNetSetParamJson, the asynchronous JSON set and
// VLNetQueryLog; PROTOCOL.md, "JSON pages and the device log"), and the
// per-session table of asynchronous sets under way.
//
// A set is registered under its number before its request leaves (its
// completion may come right behind the device's answer) and ends with its
// completion, a stop, or the end of the session (a drop, a reset, the
// connection's stop): from then on its completion is not handed over, and
// a stop returns only once its completion no longer runs.
#include "pages_log.h"
#include "params/answered_part.h"
#include "session/session.h"
#include "vlnet.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace vlnet
{

// A media session's part (SessionPartPlace::JsonSets): its completion
// frames, and every set ended when the session drops, is reset or stops.
class JsonSets : public AnsweredPart<vlwire::JsonSetDone, &vlwire::decodeJsonSetDone>
{
public:
    JsonSets();

    // Registers a set with its completion callback and user; returns its
    // number: process-wide, from 2^30 up, so that it names no pass-through
    // request of VLNetAsyncStartSetParamJson's record form.
    std::uint32_t add(VLNET_JSON_SET_CALLBACK callback, void* user);
    // Forgets a set whose request failed (nothing was handed over).
    void forget(std::uint32_t set);
    // A completion frame (I/O thread): the delivery to run on the callback
    // thread, or nothing for a set that is not running.
    std::function<void()> onAnswer(vlwire::JsonSetDone done) override;
    // Ends the set; unless the caller runs on the callback thread, waits
    // until its completion no longer runs. False when it was not running.
    bool stop(std::uint32_t set, bool onCallbackThread);
    // Ends every set without waiting (the session ended; the connection's
    // stop waits for a callback still running).
    void cancelAll() override;
    std::size_t running();

private:
    struct Set {
        VLNET_JSON_SET_CALLBACK callback = nullptr;
        void* user = nullptr;
        bool ended = false;
        bool delivering = false;
    };
    struct State {
        std::mutex lock;
        std::condition_variable idle;
        std::map<std::uint32_t, std::shared_ptr<Set>> sets;
    };
    static void deliver(const std::shared_ptr<State>& state, std::uint32_t number,
        const std::shared_ptr<Set>& set, const std::string& reply);

    std::shared_ptr<State> m_state;
};

// VLNetQueryParamJson: the page's answer handed to the request's callback
// on the caller's thread; 1, or 0 for a request refused, no media session
// or no (or too long an) answer.
int queryJsonPage(int handle, const VLNET_JSON_QUERY_REQUEST* request);
// VLNetSetParamJson: 1 when the device took the page, else 0.
int setJsonPage(int handle, const VLNET_JSON_SET_REQUEST* request);
// VLNetAsyncStartSetParamJsonRequest: the set's number (its completion
// reaches the callback on the dispatch thread), or 0.
int startJsonSet(int handle, const VLNET_JSON_SET_REQUEST* request);
// VLNetQueryLog: 1 once asked (the reply handed to the callback when its
// sizes hold), or 0 for a request refused, no media session or a refusal.
int queryDeviceLog(int handle, const VLNET_LOG_QUERY* request);

// VLNetAsyncStopQueryParamJson for an asynchronous JSON set of the
// connection: 1 when it was running (its completion no longer runs), 0
// when the connection has no such set.
int stopJsonSet(int handle, int set);

} // namespace vlnet
