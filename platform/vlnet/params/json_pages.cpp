// VLNetQueryParamJson, VLNetSetParamJson, the asynchronous JSON set, its
// stop and VLNetQueryLog over a media session (json_pages.h).
#include "params/json_pages.h"

#include "session/commands.h"
#include "session/netlog.h"
#include "session/runtime.h"
#include "session/session.h"

#include <atomic>
#include <string>
#include <utility>

namespace vlnet
{

namespace
{

// Set numbers start here, so stopJsonSet can refuse anything lower, 0 and negatives included,
// without a lookup.
constexpr std::uint32_t kFirstSetNumber = 1u << 30;

std::uint32_t nextSetNumber()
{
    static std::atomic<std::uint32_t> counter { 0 };
    // The counter is taken modulo 0x7FFFFFFF - 2^30 = 1073741823, so numbers run from 1073741824
    // to 2147483646 and always fit a positive int. After 1073741823 sets they start again at
    // 1073741824.
    const std::uint32_t n = counter.fetch_add(1) % (0x7FFFFFFFu - kFirstSetNumber);
    return kFirstSetNumber + n;
}

// What a reply of no bytes points at: never null.
const char kNoPageBytes[1] = { 0 };

// The page request's text, or nothing for a request the calls refuse.
template <class Request> std::optional<std::string> pageText(const Request& request)
{
    // Refused: any command but VLNET_PARAM_JSON_PAGE, a negative length, a length over
    // kMaxJsonPage, or a nonzero length with no text. A zero length with a null pointer gives an
    // empty page.
    if (request.command != VLNET_PARAM_JSON_PAGE || request.length < 0
        || std::size_t(request.length) > vlwire::kMaxJsonPage || (request.length > 0 && !request.json))
        return std::nullopt;
    // Exactly length bytes are copied rather than up to a terminator, so the text may contain zero
    // bytes and need not end in one.
    return std::string(request.json ? request.json : "", std::size_t(request.length));
}

// Each media session gets one JsonSets for its kJsonSetDone frames; the login number is not used.
const SessionPartAdded jsonSetParts { SessionPartKind { SessionPartPlace::JsonSets, { vlwire::kJsonSetDone },
    [](int) { return std::make_unique<JsonSets>(); } } };

} // namespace

// The state is held in a shared_ptr, so a delivery queued for the callback thread keeps the table
// and its lock alive even if the part goes first.
JsonSets::JsonSets()
    : m_state(std::make_shared<State>())
{
}

std::uint32_t JsonSets::add(VLNET_JSON_SET_CALLBACK callback, void* user)
{
    auto set = std::make_shared<Set>();
    set->callback = callback;
    set->user = user;
    // The number is drawn outside the lock. Assigning into the map replaces any set still held
    // under the same number, which needs a full turn of the counter.
    const std::uint32_t number = nextSetNumber();
    std::lock_guard<std::mutex> hold(m_state->lock);
    m_state->sets[number] = std::move(set);
    return number;
}

void JsonSets::forget(std::uint32_t set)
{
    std::lock_guard<std::mutex> hold(m_state->lock);
    auto it = m_state->sets.find(set);
    if (it == m_state->sets.end())
        return;
    // The set is marked ended as well as erased, so a delivery that onAnswer already made for it
    // returns without calling.
    it->second->ended = true;
    m_state->sets.erase(it);
}

std::function<void()> JsonSets::onAnswer(vlwire::JsonSetDone done)
{
    std::shared_ptr<Set> set;
    {
        std::lock_guard<std::mutex> hold(m_state->lock);
        auto it = m_state->sets.find(done.set);
        // A set that is unknown or already ended gets no delivery, and the frame is dropped.
        if (it == m_state->sets.end() || it->second->ended)
            return nullptr;
        set = it->second;
    }
    // The delivery holds the set itself, so it still sees the ended flag after a stop or cancelAll
    // has erased the number.
    return [state = m_state, number = done.set, set, reply = std::move(done.reply)] {
        deliver(state, number, set, reply);
    };
}

void JsonSets::deliver(const std::shared_ptr<State>& state, std::uint32_t number,
    const std::shared_ptr<Set>& set, const std::string& reply)
{
    {
        std::lock_guard<std::mutex> hold(state->lock);
        // Once: a second completion frame for the set finds it ended. It
        // stays in the table while it runs, so that a stop finds it and
        // waits.
        if (set->ended)
            return;
        set->ended = true;
        // A stop waits on delivering. The callback runs outside the lock, so it may call the stop
        // itself.
        set->delivering = true;
    }
    const char* text = reply.empty() ? kNoPageBytes : reply.data();
    set->callback(std::int32_t(number), text, std::int32_t(reply.size()), set->user);
    std::lock_guard<std::mutex> hold(state->lock);
    set->delivering = false;
    auto it = state->sets.find(number);
    // Erased only if the table still holds this very set, since a stop or cancelAll may have
    // removed it while the callback ran.
    if (it != state->sets.end() && it->second == set)
        state->sets.erase(it);
    // Wakes every stop that waits, whichever set it waits for, so each one checks its own set
    // again.
    state->idle.notify_all();
}

bool JsonSets::stop(std::uint32_t set, bool onCallbackThread)
{
    std::unique_lock<std::mutex> hold(m_state->lock);
    auto it = m_state->sets.find(set);
    std::shared_ptr<Set> s;
    // The set is taken out of the table first, whether it is running, completed or being
    // delivered.
    if (it != m_state->sets.end()) {
        s = it->second;
        m_state->sets.erase(it);
    }
    // False only when the number is not in the table: never made, forgotten, already stopped, or
    // completed and erased.
    if (!s)
        return false;
    // A set whose completion runs now counts as running until it returns.
    const bool wasRunning = !s->ended || s->delivering;
    // Ending it here makes a delivery that has not started yet return without calling.
    s->ended = true;
    // Completions run one at a time on the callback thread: from there, the
    // one running is the caller itself.
    if (!onCallbackThread)
        m_state->idle.wait(hold, [&] { return !s->delivering; });
    return wasRunning;
}

void JsonSets::cancelAll()
{
    std::lock_guard<std::mutex> hold(m_state->lock);
    // Every set is ended, so a delivery already queued does nothing when it runs.
    for (auto it = m_state->sets.begin(); it != m_state->sets.end();) {
        it->second->ended = true;
        // One whose completion runs stays until it returns: a stop waits.
        if (it->second->delivering)
            ++it;
        else
            it = m_state->sets.erase(it);
    }
}

std::size_t JsonSets::running()
{
    std::lock_guard<std::mutex> hold(m_state->lock);
    // The count includes sets whose completion is still running, even after cancelAll ended them.
    return m_state->sets.size();
}

int stopJsonSet(int handle, int set)
{
    // Numbers below kFirstSetNumber, 0 included, never came from startJsonSet.
    if (set < int(kFirstSetNumber))
        return 0;
    auto session = mediaSession(handle);
    // The local stop comes first and may wait for a running completion; only a set it knew goes on
    // to tell the device.
    if (!session
        || !session->part<vlnet::JsonSets>(vlnet::SessionPartPlace::JsonSets)
                .stop(std::uint32_t(set), session->onCallbackThread()))
        return 0;
    // The device drops the completion it still had to send; its answer
    // changes nothing here.
    std::vector<std::uint8_t> payload(4);
    vlwire::putU32(payload.data(), std::uint32_t(set));
    // This exchange waits for the device, but its outcome only changes the log line; the call
    // returns 1 either way.
    const auto reply = session->exchange(vlwire::kJsonSetStop, std::move(payload));
    logLine("connection %d: JSON set %d stopped%s", handle, set,
        reply && reply->result == vlwire::kOk ? "" : " (the device did not confirm)");
    return 1;
}

int queryJsonPage(int handle, const VLNET_JSON_QUERY_REQUEST* request)
{
    if (!request || !request->callback)
        return 0;
    const auto text = pageText(*request);
    auto session = mediaSession(handle);
    if (!text || !session)
        return 0;
    vlwire::JsonPageRequest wire;
    wire.page = request->command;
    wire.json = *text;
    const auto reply = session->exchange(vlwire::kJsonQuery, vlwire::encodeJsonPage(wire, false));
    // A reply longer than kMaxJsonPage is refused like a failed one, and the callback is not
    // called.
    if (!reply || reply->result != vlwire::kOk || reply->data.size() > vlwire::kMaxJsonPage) {
        logLine(
            "connection %d: JSON page query: %s", handle, reply ? resultText(reply->result) : "no answer");
        return 0;
    }
    const char* bytes
        = reply->data.empty() ? kNoPageBytes : reinterpret_cast<const char*>(reply->data.data());
    // The callback runs on the caller's thread before the call returns, and its bytes live only as
    // long as the reply.
    request->callback(bytes, std::int32_t(reply->data.size()), request->user);
    return 1;
}

int setJsonPage(int handle, const VLNET_JSON_SET_REQUEST* request)
{
    if (!request)
        return 0;
    const auto text = pageText(*request);
    auto session = mediaSession(handle);
    if (!text || !session)
        return 0;
    vlwire::JsonPageRequest wire;
    wire.page = request->command;
    wire.json = *text;
    // Success rests on the device's result code alone; any reply data is ignored.
    const auto reply = session->exchange(vlwire::kJsonSet, vlwire::encodeJsonPage(wire, false));
    if (!reply || reply->result != vlwire::kOk) {
        logLine("connection %d: JSON page set: %s", handle, reply ? resultText(reply->result) : "no answer");
        return 0;
    }
    return 1;
}

int startJsonSet(int handle, const VLNET_JSON_SET_REQUEST* request)
{
    if (!request || !request->callback)
        return 0;
    const auto text = pageText(*request);
    auto session = mediaSession(handle);
    if (!text || !session)
        return 0;
    JsonSets& sets = session->part<JsonSets>(SessionPartPlace::JsonSets);
    vlwire::JsonPageRequest wire;
    // The set is added before the request leaves, so a completion frame that arrives right behind
    // the answer finds it; it is forgotten again on failure.
    wire.set = sets.add(request->callback, request->user);
    wire.page = request->command;
    wire.json = *text;
    const auto reply = session->exchange(vlwire::kJsonSetAsync, vlwire::encodeJsonPage(wire, true));
    if (!reply || reply->result != vlwire::kOk) {
        sets.forget(wire.set);
        logLine("connection %d: asynchronous JSON set: %s", handle,
            reply ? resultText(reply->result) : "no answer");
        return 0;
    }
    logLine("connection %d: asynchronous JSON set %u under way", handle, unsigned(wire.set));
    // The set's number, positive by nextSetNumber's range, is both the returned handle and what
    // stopJsonSet expects.
    return int(wire.set);
}

int queryDeviceLog(int handle, const VLNET_LOG_QUERY* request)
{
    if (!request || !request->condition || !request->callback)
        return 0;
    auto session = mediaSession(handle);
    if (!session)
        return 0;
    const auto* c = reinterpret_cast<const std::uint8_t*>(request->condition);
    // The condition is sent as its raw bytes, sizeof(VLNET_LOG_CONDITION) of them, without
    // conversion.
    std::vector<std::uint8_t> payload(c, c + sizeof(VLNET_LOG_CONDITION));
    const auto reply = session->exchange(vlwire::kQueryLog, std::move(payload));
    if (!reply || reply->result != vlwire::kOk) {
        logLine("connection %d: log search: %s", handle, reply ? resultText(reply->result) : "no answer");
        return 0;
    }
    if (reply->data.empty())
        return 1; // the device sent no reply
    // Handed over only when its sizes hold, so the callback can trust them.
    if (!vlwire::decodeLogReply(reply->data.data(), reply->data.size())) {
        // A reply that does not decode is logged, and the call still returns 1 without calling the
        // callback.
        logLine("connection %d: log search: a malformed reply of %zu bytes", handle, reply->data.size());
        return 1;
    }
    // The callback gets the reply bytes as received, once decodeLogReply has accepted them; the
    // decoded form is not kept.
    request->callback(reply->data.data(), std::int32_t(reply->data.size()), request->user);
    return 1;
}

} // namespace vlnet
