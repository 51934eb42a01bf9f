/*
 * Serves a device's face subscriptions on its sessions and lets control commands inspect them and
 * push reports. Sessions subscribe, unsubscribe and send parameter texts; each device keeps its
 * subscriptions, which live() prunes of closed sinks before every use, a refuse switch that
 * answers subscriptions with state 2 without recording them, and its latest parameter texts. The
 * "face" command reads or changes that state, and "face_report" packs a description with
 * packFaceReport and sends it to each report subscription of the device. Status and answer frames
 * the device sends on its own are posted to the I/O context, so they leave after the reply to the
 * request that caused them.
 */
#include "media/face_reports.h"

#include "common/json.h"
#include "control/control_table.h"
#include "media/face_report_pack.h"
#include "session/session_server.h"
#include "wire.h"

#include <algorithm>
#include <boost/asio/post.hpp>

namespace devsim
{

namespace
{

// At most this many parameter texts are kept a device; older ones drop from the front.
constexpr std::size_t kKeptParams = 64;
// Bytes of a parameter text copied into its note; the note's length still gives the full size.
constexpr std::size_t kNotedText = 4096;

const char* kindName(std::uint32_t kind)
{
    // Any kind other than reports is named parameters.
    return kind == vlwire::kFaceReports ? "reports" : "parameters";
}

// Frames of the device's own follow the reply that caused them.
void sendLater(boost::asio::io_context& io, const std::shared_ptr<StreamSink>& sink, std::uint16_t command,
    std::vector<std::uint8_t> payload)
{
    // The lambda holds the sink's shared pointer so it outlives the request; a sink closed before
    // the post runs gets nothing.
    boost::asio::post(io, [sink, command, payload = std::move(payload)] {
        if (sink->open())
            sink->send(command, payload);
    });
}

} // namespace

FaceReportModule::FaceReportModule(const ModuleContext& context)
    : m_io(context.io)
{
}

// Echoes the client's text: parsed JSON goes back as the request object, anything else as the raw
// string with result invalid_json.
std::string FaceReportModule::answerOf(const std::vector<std::uint8_t>& text)
{
    const std::string s(text.begin(), text.end());
    Json::Value answer(Json::objectValue);
    Json::Value request;
    if (vljson::parse(s, request, vljson::syntax::strict)) {
        answer["result"] = "success";
        answer["request"] = std::move(request);
    } else {
        answer["result"] = "invalid_json";
        answer["request"] = s;
    }
    return vljson::write_compact(answer);
}

std::vector<FaceReportModule::Subscription>& FaceReportModule::live(int device)
{
    // operator[] creates the device's entry on first use.
    auto& subs = m_devices[device].subscriptions;
    // Pruning here keeps every caller from sending to, or counting, a session that has closed.
    subs.erase(
        std::remove_if(subs.begin(), subs.end(), [](const Subscription& s) { return !s.sink->open(); }),
        subs.end());
    return subs;
}

void FaceReportModule::attach(Servers& servers)
{
    servers.sessions.addCommand(vlwire::kFaceSubscribe, true, [this](SessionRequest& r) {
        const auto request = vlwire::decodeFaceSubscribe(r.payload.data(), r.payload.size());
        if (!request) {
            r.note["error"] = "not a subscription";
            r.log = "face subscription unreadable";
            return std::int32_t(vlwire::kBadRequest);
        }
        auto& subs = live(r.device);
        const int session = r.sink->session();
        // The same number again (a client asking anew) replaces the first.
        subs.erase(std::remove_if(subs.begin(), subs.end(),
                       [&](const Subscription& s) {
                           return s.session == session && s.number == request->subscription;
                       }),
            subs.end());
        // When refusing, an old subscription of this number is still removed but no new one is
        // kept; the client gets status 2 while the request itself answers OK.
        const std::int32_t state = m_devices[r.device].refuse ? 2 : 1;
        if (state == 1)
            subs.push_back({ r.sink, session, request->subscription, request->kind });
        r.note["subscription"] = request->subscription;
        r.note["kind"] = kindName(request->kind);
        r.note["state"] = state;
        r.log = std::string("face ") + kindName(request->kind) + " subscription "
            + std::to_string(request->subscription) + ": state " + std::to_string(state);
        sendLater(
            m_io, r.sink, vlwire::kFaceStatus, vlwire::encodeFaceStatus({ request->subscription, state }));
        return std::int32_t(vlwire::kOk);
    });
    servers.sessions.addCommand(vlwire::kFaceUnsubscribe, true, [this](SessionRequest& r) {
        // The payload must be exactly one 32-bit subscription number.
        if (r.payload.size() != 4) {
            r.note["error"] = "not a subscription number";
            return std::int32_t(vlwire::kBadRequest);
        }
        const std::uint32_t number = vlwire::getU32(r.payload.data());
        auto& subs = live(r.device);
        const int session = r.sink->session();
        const auto before = subs.size();
        subs.erase(std::remove_if(subs.begin(), subs.end(),
                       [&](const Subscription& s) { return s.session == session && s.number == number; }),
            subs.end());
        r.note["subscription"] = number;
        // known tells whether anything was removed; an unknown number still answers OK.
        r.note["known"] = subs.size() != before;
        r.log = "face subscription " + std::to_string(number) + " ended";
        return std::int32_t(vlwire::kOk);
    });
    servers.sessions.addCommand(vlwire::kFaceParam, true, [this](SessionRequest& r) {
        const auto text = vlwire::decodeFaceText(r.payload.data(), r.payload.size());
        if (!text || text->text.empty()) {
            r.note["error"] = "not a parameter text";
            return std::int32_t(vlwire::kBadRequest);
        }
        r.note["subscription"] = text->subscription;
        r.note["length"] = Json::UInt64(text->text.size());
        // At most kNotedText bytes of the text, passed through valid_utf8 before they enter the
        // JSON note.
        r.note["text"] = vljson::valid_utf8(std::string_view(
            reinterpret_cast<const char*>(text->text.data()), std::min(text->text.size(), kNotedText)));
        const int session = r.sink->session();
        const auto& subs = live(r.device);
        // Texts are accepted only on a parameters subscription of this session with this number.
        const bool known = std::any_of(subs.begin(), subs.end(), [&](const Subscription& s) {
            return s.session == session && s.number == text->subscription && s.kind == vlwire::kFaceParams;
        });
        if (!known) {
            r.note["error"] = "no such parameter channel";
            return std::int32_t(vlwire::kBadRequest);
        }
        auto& kept = m_devices[r.device].params;
        // The kept entry is the whole note, text and length included, and only for a known
        // channel.
        kept.push_back(r.note);
        while (kept.size() > kKeptParams)
            kept.pop_front();
        const std::string answer = answerOf(text->text);
        r.log = "face parameter text of " + std::to_string(text->text.size()) + " bytes answered";
        sendLater(m_io, r.sink, vlwire::kFaceAnswer,
            vlwire::encodeFaceText(
                { text->subscription, std::vector<std::uint8_t>(answer.begin(), answer.end()) }));
        return std::int32_t(vlwire::kOk);
    });
}

void FaceReportModule::addCommands(ControlTable& commands)
{
    commands.addForDevice("face", [this](int device, const Json::Value& request, Json::Value answer) {
        return control(device, request, std::move(answer));
    });
    commands.addForDevice("face_report", [this](int device, const Json::Value& request, Json::Value answer) {
        return sendReport(device, request, std::move(answer));
    });
}

Json::Value FaceReportModule::control(int device, const Json::Value& request, Json::Value answer)
{
    vljson::reader r(request, vljson::policy::exact);
    bool clear = false;
    // refuse starts from the current switch so a request without it keeps it; clear resets it, but
    // a "refuse" in the same request wins because it is read afterwards.
    bool refuse = m_devices[device].refuse;
    r.read("clear", clear);
    if (clear)
        refuse = false;
    r.read("refuse", refuse);
    // On a read error nothing changes.
    if (!r.ok())
        return ControlTable::fail(answer, r.error());
    DeviceFaces& d = m_devices[device];
    // clear drops the kept texts but leaves the subscriptions.
    if (clear)
        d.params.clear();
    d.refuse = refuse;
    Json::Value face(Json::objectValue);
    face["refuse"] = d.refuse;
    Json::Value subs(Json::arrayValue);
    for (const Subscription& s : live(device)) {
        Json::Value o(Json::objectValue);
        o["session"] = s.session;
        o["subscription"] = s.number;
        o["kind"] = kindName(s.kind);
        subs.append(std::move(o));
    }
    face["subscriptions"] = std::move(subs);
    Json::Value params(Json::arrayValue);
    for (const Json::Value& p : d.params)
        params.append(p);
    face["params"] = std::move(params);
    answer["face"] = std::move(face);
    return answer;
}

Json::Value FaceReportModule::sendReport(int device, const Json::Value& request, Json::Value answer)
{
    std::string error;
    // The bound leaves room for the report frame's own head within the largest payload.
    const auto report = packFaceReport(request, vlwire::kMaxPayload - vlwire::kFaceReportHead, error);
    if (!report)
        return ControlTable::fail(answer, error);
    int sent = 0;
    for (const Subscription& s : live(device)) {
        // Parameter subscriptions are skipped; sent counts report subscriptions only.
        if (s.kind != vlwire::kFaceReports)
            continue;
        vlwire::FaceReport frame;
        frame.subscription = s.number;
        frame.kind = report->kind;
        frame.version = report->version;
        frame.data = report->bytes;
        // Sent at once, not through sendLater, since no session reply is pending here.
        s.sink->send(vlwire::kFaceReport, vlwire::encodeFaceReport(frame));
        ++sent;
    }
    answer["sent"] = sent;
    answer["report"] = report->contents;
    return answer;
}

} // namespace devsim
