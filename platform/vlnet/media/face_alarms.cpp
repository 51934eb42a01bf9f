// Face subscriptions (VLNetStartAlarmRequestInfo, VLNetStartAlarmParamInfo,
// VLNetSendAlarmParamJson and the stops) over a media session
// (PROTOCOL.md, "Face reports"): the device is asked for each subscription
// once the login is up, and its statuses, reports and parameter answers are
// handed to the subscription's handlers on the connection's callback thread.
#include "media/face_alarms.h"

#include "session/commands.h"
#include "session/netlog.h"
#include "session/runtime.h"
#include "session/session.h"
#include "session/subscription.h"
#include "vlnet.h"
#include "wire.h"

#include <boost/asio/post.hpp>
#include <cstring>
#include <utility>

namespace asio = boost::asio;

namespace vlnet
{

namespace
{

// What an empty answer points at: never null.
const std::uint8_t kNoAlarmBytes[1] = { 0 };

// Keeps the connection only if it is a media Session: an unknown handle or a web login yields
// null. Unsubscribing then sends nothing to the device, and sending parameter text is refused.
std::shared_ptr<Session> mediaSessionOf(int connection)
{
    return std::dynamic_pointer_cast<Session>(Runtime::instance().find(connection));
}

} // namespace

// Runs one handler call unless the subscription has ended, and counts it as in flight under m_lock
// so that end() can wait for it. The call itself runs outside the lock, so a handler that stops
// its own subscription does not block on this mutex.
void Subscription::deliver(const std::function<void()>& call)
{
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_ended)
            return;
        ++m_delivering;
    }
    call();
    std::lock_guard<std::mutex> hold(m_lock);
    // The decrement and the notification happen under the lock, so a waiting end() cannot miss the
    // count reaching zero.
    --m_delivering;
    m_idle.notify_all();
}

// After m_ended is set, no new delivery starts; off the callback thread this also waits until
// every delivery already running has returned. On the callback thread it must not wait, because
// the delivery that called it is still counted and the count would never reach zero.
void Subscription::end(bool onCallbackThread)
{
    std::unique_lock<std::mutex> hold(m_lock);
    m_ended = true;
    if (!onCallbackThread)
        m_idle.wait(hold, [this] { return m_delivering == 0; });
}

std::uint32_t wireKind(Subscription::Kind kind)
{
    // Kind::reports goes on the wire as kFaceReports; any other kind goes as kFaceParams.
    return kind == Subscription::Kind::reports ? vlwire::kFaceReports : vlwire::kFaceParams;
}

// ---- The session's side (Session members) --------------------------------

void Session::askFace(const std::shared_ptr<Subscription>& subscription)
{
    // Posted so that askFaceNow runs on the session's I/O thread, which owns m_phase and m_logins;
    // the captured self keeps the session alive until the posted call has run.
    asio::post(m_io, [this, self = shared(), subscription] { askFaceNow(subscription); });
}

void Session::askAllFaces()
{
    // Goes through every subscription registered to this connection handle; askFaceNow itself
    // skips those already asked in the current login.
    for (const auto& s : Runtime::instance().subscriptionsOf(m_handle))
        askFaceNow(s);
}

void Session::askFaceNow(const std::shared_ptr<Subscription>& s)
{
    // Each subscription is asked at most once per login, and only while the phase is Up. Example:
    // a subscription asked while m_logins was 3 returns here on a second call in that login, but
    // once m_logins moves to 4 it is asked again.
    if (m_phase != Phase::Up || s->askedInLogin == m_logins)
        return;
    s->askedInLogin = m_logins;
    vlwire::FaceSubscribe request;
    request.subscription = std::uint32_t(s->number);
    request.kind = wireKind(s->kind);
    // Only weak pointers wait on the exchange, so it keeps neither an ended subscription nor a
    // stopped session alive; if either has gone when the answer comes, nothing is reported.
    std::weak_ptr<Subscription> weak = s;
    std::weak_ptr<Session> session = shared();
    const int handle = m_handle;
    exchangeAsync(vlwire::kFaceSubscribe, vlwire::encodeFaceSubscribe(request),
        [weak, session, handle](std::optional<Reply> reply) {
            // Accepted: the device's own status follows.
            if (reply && reply->result == vlwire::kOk)
                return;
            auto sub = weak.lock();
            auto self = session.lock();
            if (!sub || !self)
                return;
            logLine("connection %d: face subscription %d: %s", handle, sub->number,
                reply ? resultText(reply->result) : "no answer");
            // A refusal or a missing answer reaches the status handler as state 2, through
            // deliver, so a subscription ended in the meantime gets nothing.
            self->runCallback([sub] {
                sub->deliver([&] {
                    if (sub->status)
                        sub->status(2, sub->context);
                });
            });
        });
}

void Session::forgetFace(int number)
{
    // The unsubscribe payload is only the subscription number, written by putU32 into 4 bytes.
    std::vector<std::uint8_t> payload(4);
    vlwire::putU32(payload.data(), std::uint32_t(number));
    // The device's answer changes nothing: the subscription has ended here.
    exchangeAsync(vlwire::kFaceUnsubscribe, std::move(payload), [](std::optional<Reply>) {});
}

// Returns false only for a stopped session. True means the text was queued, not that the device
// took it: a refusal or no answer is only logged.
bool Session::sendFaceParam(int number, std::vector<std::uint8_t> text)
{
    if (stopped())
        return false;
    vlwire::FaceText t;
    t.subscription = std::uint32_t(number);
    t.text = std::move(text);
    const int handle = m_handle;
    exchangeAsync(
        vlwire::kFaceParam, vlwire::encodeFaceText(t), [handle, number](std::optional<Reply> reply) {
            if (!reply || reply->result != vlwire::kOk)
                logLine("connection %d: face parameter text on channel %d: %s", handle, number,
                    reply ? resultText(reply->result) : "no answer");
        });
    return true;
}

void Session::onFaceFrame(std::uint16_t command, const std::vector<std::uint8_t>& payload)
{
    // What names a subscription of another connection, of the other kind
    // or one already stopped is dropped.
    auto subscriptionOf = [this](std::uint32_t number, Subscription::Kind kind) {
        auto s = Runtime::instance().findSubscription(int(number));
        return s && s->connection == m_handle && s->kind == kind ? s : nullptr;
    };
    switch (command) {
    case vlwire::kFaceStatus: {
        const auto status = vlwire::decodeFaceStatus(payload.data(), payload.size());
        if (!status)
            return;
        // Statuses are matched by number and connection only, not by kind, so they reach
        // subscriptions of either kind.
        auto s = Runtime::instance().findSubscription(int(status->subscription));
        if (!s || s->connection != m_handle)
            return;
        runCallback([s, state = status->state] {
            s->deliver([&] {
                if (s->status)
                    s->status(state, s->context);
            });
        });
        return;
    }
    case vlwire::kFaceReport: {
        auto report = vlwire::decodeFaceReport(payload.data(), payload.size());
        if (!report) {
            logLine("connection %d: a face report whose lengths disagree (%zu bytes): dropped", m_handle,
                payload.size());
            return;
        }
        auto s = subscriptionOf(report->subscription, Subscription::Kind::reports);
        if (!s || !s->report)
            return;
        // The decoded report is moved into the callback, so its data stays alive until the handler
        // returns; info passes the report's kind and version as two bytes.
        runCallback([s, r = std::move(*report)] {
            const std::uint8_t info[2] = { r.kind, r.version };
            s->deliver([&] { s->report(r.data.data(), std::int32_t(r.data.size()), info, s->context); });
        });
        return;
    }
    case vlwire::kFaceAnswer: {
        auto answer = vlwire::decodeFaceText(payload.data(), payload.size());
        if (!answer) {
            logLine("connection %d: a face parameter answer whose length disagrees: dropped", m_handle);
            return;
        }
        auto s = subscriptionOf(answer->subscription, Subscription::Kind::params);
        if (!s || !s->param)
            return;
        runCallback([s, a = std::move(*answer)] {
            // An empty text is passed as kNoAlarmBytes with length 0, so the handler never
            // receives a null pointer.
            const std::uint8_t* bytes = a.text.empty() ? kNoAlarmBytes : a.text.data();
            s->deliver([&] { s->param(bytes, std::int32_t(a.text.size()), s->context); });
        });
        return;
    }
    default:
        return;
    }
}

} // namespace vlnet

namespace vlnet
{

// connection is set before the subscription is added, so lookups of the stored entry match it to
// this connection. When the target is not a media Session, the subscription still gets and keeps
// its handle, but the device is never asked.
int subscribeFaces(int connection, const std::shared_ptr<Subscription>& subscription)
{
    Runtime& rt = Runtime::instance();
    if (!rt.running()) {
        logLine("face subscription refused: VLNetInit was not called");
        return 0;
    }
    auto target = rt.find(connection);
    if (!target) {
        logLine("face subscription refused: no connection %d", connection);
        return 0;
    }
    subscription->connection = connection;
    const int handle = rt.addSubscription(subscription);
    if (!handle)
        return 0;
    if (auto session = std::dynamic_pointer_cast<Session>(target))
        session->askFace(subscription);
    else
        logLine(
            "face subscription %d on connection %d: a web login carries no face reports", handle, connection);
    return handle;
}

int unsubscribeFaces(int* handle, Subscription::Kind kind)
{
    if (!handle || !*handle)
        return 0;
    // A handle of the other kind is left subscribed (and untouched).
    Runtime& rt = Runtime::instance();
    // takeSubscription is given the kind, so a handle of the other kind yields null and stays
    // registered.
    auto subscription = rt.takeSubscription(*handle, int(kind));
    if (!subscription)
        return 0;
    *handle = 0;
    // Ending comes first: off the callback thread no handler of this subscription runs after this
    // line, before the device is told to stop.
    subscription->end(rt.onCallbackThread(subscription->connection));
    if (auto session = mediaSessionOf(subscription->connection))
        session->forgetFace(subscription->number);
    return 1;
}

int sendFaceParamJson(int handle, const VLNET_ALARM_PARAM_JSON& param)
{
    auto s = Runtime::instance().findSubscription(handle);
    if (!s || s->kind != Subscription::Kind::params)
        return 0;
    auto session = mediaSessionOf(s->connection);
    if (!session)
        return 0;
    // Copied here: the caller may free its text once the call returns.
    const auto* text = reinterpret_cast<const std::uint8_t*>(param.json);
    // Exactly param.length bytes are copied from param.json; the text needs no terminator.
    return session->sendFaceParam(handle, std::vector<std::uint8_t>(text, text + param.length)) ? 1 : 0;
}

} // namespace vlnet
