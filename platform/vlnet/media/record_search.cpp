/*
 * Runs one-shot record searches, by month or by day, over a media login. A start checks and
 * encodes the request, adds a RecordSearch to a locked handle table and sends the exchange. Only
 * then does it open the search's gate, so no handler can run before the caller holds the handle.
 * The answer goes through answered, which reads it and posts the request's handler to the
 * session's callback thread through the search's gate. A stop takes the search out of the table
 * and ends its gate. A login's stop only ends delivery and leaves the handles. An exception thrown
 * in a start is logged and becomes 0.
 */
#include "media/record_search.h"

#include "session/decode.h"
#include "session/handler_gate.h"
#include "session/netlog.h"
#include "session/record_time.h"
#include "session/runtime.h"
#include "session/session.h"
#include "session/texts.h"
#include "wire.h"

#include <cstring>
#include <memory>
#include <string>

namespace vlnet
{

namespace
{

// One search: its copied request and the gate of its handler calls.
class RecordSearch
{
public:
    RecordSearch(int handle, int login, bool month)
        : m_handle(handle)
        , m_login(login)
        , m_month(month)
    {
    }

    int handle() const { return m_handle; }
    int login() const { return m_login; }
    bool month() const { return m_month; }

    // Only the request that matches m_month is filled in; the other stays zeroed.
    VLNET_RECORD_MONTH_REQUEST monthRequest {};
    VLNET_RECORD_DAY_REQUEST dayRequest {};

    // The start has returned the handle: handlers may run.
    void open() { m_gate.open(); }
    // Runs `call` unless the search has ended; waits for the start to have
    // returned first.
    template <class Call> void deliver(Call&& call)
    {
        if (!m_gate.enter())
            return;
        call();
        m_gate.leave();
    }
    // No handler runs or will run once it returns (but the one it may be
    // called from).
    void end() { m_gate.end(); }

private:
    const int m_handle;
    const int m_login;
    const bool m_month;
    HandlerGate m_gate;
};

LockedHandleTable<RecordSearch>& recordSearchTable()
{
    static LockedHandleTable<RecordSearch> t;
    return t;
}

std::shared_ptr<RecordSearch> make(int login, bool month)
{
    // The table chooses the handle and passes it to the factory, so the search knows its own
    // handle from the start.
    return recordSearchTable().add(
        [&](int handle) { return std::make_shared<RecordSearch>(handle, login, month); });
}

// The refusal text of an answer, for the no-authority handler.
std::string refusalText(const Bytes& data)
{
    auto t = readStreamText(data);
    // Example: an answer whose text is missing, unreadable or empty gives the handler "no
    // authority".
    return t && !t->empty() ? *t : std::string("no authority");
}

// What became of a search's answer, on the dispatch thread.
void answered(const std::shared_ptr<RecordSearch>& search, const std::weak_ptr<Session>& weak,
    std::optional<Reply> reply)
{
    auto session = weak.lock();
    if (!session)
        return;
    const char* what = search->month() ? "month" : "day";
    // A kNoRight answer goes only to the no_authority handler, never to the result callback; when
    // that handler is null, the caller hears nothing.
    if (reply && reply->result == vlwire::kNoRight) {
        const auto t = refusalText(reply->data);
        logLine("record search %d (%s): the device refuses it to this user", search->handle(), what);
        const auto handler
            = search->month() ? search->monthRequest.no_authority : search->dayRequest.no_authority;
        void* context = search->month() ? search->monthRequest.context : search->dayRequest.context;
        if (handler)
            session->runCallback(
                [search, handler, context, t] { search->deliver([&] { handler(t.c_str(), context); }); });
        return;
    }
    if (!reply)
        logLine("record search %d (%s): no answer", search->handle(), what);
    else if (reply->result != vlwire::kOk)
        logLine("record search %d (%s): %d", search->handle(), what, int(reply->result));
    // none stands in for the data of every answer that is not kOk, so a failed search reads as
    // empty.
    const Bytes none;
    const Bytes& data = reply && reply->result == vlwire::kOk ? reply->data : none;
    if (search->month()) {
        // A month search calls its callback on every outcome other than a refusal. No answer, an
        // error or an answer that does not read whole all give a null pointer with count 0.
        auto answer = std::make_shared<MonthAnswer>();
        if (reply && reply->result == vlwire::kOk) {
            if (auto read = readMonthAnswer(data))
                *answer = std::move(*read);
            else
                logLine("record search %d (month): answer refused: it does not read whole", search->handle());
        }
        // The request is copied by value into the callback, which then does not read the search's
        // fields.
        const auto r = search->monthRequest;
        session->runCallback([search, answer, r] {
            search->deliver([&] {
                r.callback(answer->days.empty() ? nullptr : answer->days.data(),
                    std::int32_t(answer->days.size()), r.context);
            });
        });
        return;
    }
    const auto r = search->dayRequest;
    // A day answer stays null unless it reads whole in the requested form; the callback then gets
    // null and 0.
    std::shared_ptr<DayAnswer> answer;
    if (reply && reply->result == vlwire::kOk) {
        if (auto read = readDayAnswer(data, r.form))
            answer = std::make_shared<DayAnswer>(std::move(*read));
        else
            logLine("record search %d (day): answer refused: it does not read whole", search->handle());
    }
    if (answer)
        logLine("record search %d (day): %zu records", search->handle(), answer->count);
    session->runCallback([search, answer, r] {
        search->deliver([&] {
            r.callback(
                answer ? answer->records() : nullptr, answer ? std::int32_t(answer->count) : 0, r.context);
        });
    });
}

int startMonth(int login, const VLNET_RECORD_MONTH_REQUEST& request)
{
    auto session = mediaLoginOf(login);
    // A null callback is refused here, because answered calls the callback without checking it.
    if (!session || !request.callback)
        return 0;
    vlwire::RecordMonthQuery q;
    // The channel mask is copied as raw bytes, exactly sizeof q.mask of them.
    std::memcpy(q.mask, request.channel_mask, sizeof q.mask);
    q.recordType = request.record_type;
    q.stream = request.stream_type;
    q.begin = wireTime(request.begin);
    q.end = wireTime(request.end);
    auto search = make(login, true);
    search->monthRequest = request;
    // The handlers never need the request text, so no pointer into the caller's memory is kept.
    search->monthRequest.request = nullptr; // read during the call only
    logLine("record search %d of connection %d: month %04u-%02u, type %u, stream %u", search->handle(), login,
        unsigned(request.begin.year), unsigned(request.begin.month), request.record_type,
        unsigned(request.stream_type));
    std::weak_ptr<Session> weak = session;
    session->exchangeAsync(vlwire::kRecordMonth, vlwire::encodeRecordMonthQuery(q),
        [search, weak](std::optional<Reply> reply) { answered(search, weak, std::move(reply)); });
    search->open();
    return search->handle();
}

int startDay(int login, const VLNET_RECORD_DAY_REQUEST& request)
{
    auto session = mediaLoginOf(login);
    // A form outside the range from VLNET_RECORD_FORM_INFO to VLNET_RECORD_FORM_INFO_ARR is
    // refused before anything is sent.
    if (!session || !request.callback || request.form < VLNET_RECORD_FORM_INFO
        || request.form > VLNET_RECORD_FORM_INFO_ARR)
        return 0;
    vlwire::RecordDayQuery q;
    q.channel = request.channel;
    q.recordType = request.record_type;
    q.stream = request.stream_type;
    q.form = std::uint8_t(request.form);
    q.smart = request.smart_search;
    q.begin = wireTime(request.begin);
    q.end = wireTime(request.end);
    q.count = request.count;
    std::memcpy(q.typeWords, request.type_words, sizeof q.typeWords);
    std::memcpy(q.smartRegion, request.smart_region, sizeof q.smartRegion);
    q.recordTypes = text(request.record_type_arr);
    q.position = text(request.pos_search_detail);
    // An overlong text refuses the search before any handle exists, so the table stays unchanged.
    if (q.recordTypes.size() > vlwire::kMaxRecordQueryText
        || q.position.size() > vlwire::kMaxRecordQueryText) {
        logLine("record search refused: a text of the request is longer than %zu bytes",
            vlwire::kMaxRecordQueryText);
        return 0;
    }
    auto search = make(login, false);
    search->dayRequest = request;
    // The texts are read during the call only; the handlers need none.
    search->dayRequest.record_type_arr = nullptr;
    search->dayRequest.pos_search_detail = nullptr;
    search->dayRequest.request = nullptr;
    logLine("record search %d of connection %d: channel %u form %d, %04u-%02u-%02u %02u:%02u:%02u - "
            "%04u-%02u-%02u %02u:%02u:%02u",
        search->handle(), login, request.channel, int(request.form), unsigned(request.begin.year),
        unsigned(request.begin.month), unsigned(request.begin.day), unsigned(request.begin.hour),
        unsigned(request.begin.minute), unsigned(request.begin.second), unsigned(request.end.year),
        unsigned(request.end.month), unsigned(request.end.day), unsigned(request.end.hour),
        unsigned(request.end.minute), unsigned(request.end.second));
    std::weak_ptr<Session> weak = session;
    session->exchangeAsync(vlwire::kRecordDay, vlwire::encodeRecordDayQuery(q),
        [search, weak](std::optional<Reply> reply) { answered(search, weak, std::move(reply)); });
    // The gate opens only after the exchange is queued; an answer that arrives sooner waits in
    // deliver until this point.
    search->open();
    return search->handle();
}

int stopSearch(int login, int handle)
{
    // takeIf removes the search only if its login matches, so a handle from another login gives 0
    // and stays in the table.
    std::shared_ptr<RecordSearch> search
        = recordSearchTable().takeIf(handle, [login](const RecordSearch& s) { return s.login() == login; });
    if (!search)
        return 0;
    // The answer may still arrive after this; its deliver then finds the gate ended and runs
    // nothing.
    search->end();
    logLine("record search %d stopped", handle);
    return 1;
}

// Any std::exception thrown by a start is logged and turned into 0; exceptions of other types are
// not caught here.
template <class Start> int guardedSearch(Start&& start)
{
    try {
        return start();
    } catch (const std::exception& e) {
        logLine("record search refused: %s", e.what());
        return 0;
    }
}

} // namespace

int startRecordMonthSearch(int login, const VLNET_RECORD_MONTH_REQUEST& request)
{
    return guardedSearch([&] { return startMonth(login, request); });
}

int startRecordDaySearch(int login, const VLNET_RECORD_DAY_REQUEST& request)
{
    return guardedSearch([&] { return startDay(login, request); });
}

int stopRecordSearch(int login, int search)
{
    return stopSearch(login, search);
}

// Gives null while the runtime is not running, for a handle that is not a Session, or when
// httpInfo fails; the filled structure is only a check and is thrown away.
std::shared_ptr<Session> mediaLoginOf(int login)
{
    Runtime& runtime = Runtime::instance();
    if (!runtime.running())
        return nullptr;
    auto session = std::dynamic_pointer_cast<Session>(runtime.find(login));
    VLNET_HTTP_DEVICE_INFO http;
    if (!session || !session->httpInfo(&http))
        return nullptr;
    return session;
}

namespace
{
// The login's stop: its searches deliver nothing more (their handles stay
// until their own stop).
void endRecordSearchesOf(int login)
{
    // Only delivery ends here: the searches stay in the table until stopRecordSearch takes them
    // out.
    for (auto& s :
        recordSearchTable().select([login](const RecordSearch& search) { return search.login() == login; }))
        s->end();
}

// No release-all action is given, only the per-login one.
const StopperAdded recordSearchStops { Stopper {
    StopPlace::RecordSearches, [](int login) { endRecordSearchesOf(login); }, nullptr } };
} // namespace

} // namespace vlnet
