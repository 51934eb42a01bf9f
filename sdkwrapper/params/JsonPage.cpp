#include "params/JsonPage.h"

#include "common/json.h"
#include "common/json_fast.h"
#include "core/connection.h"
#include "core/device.h"

#include <cstring>
#include <vector>

namespace
{

constexpr int kPage = VLNET_PARAM_JSON_PAGE;
// The report's message and type (the device report callback).
constexpr int kReportMessage = 35;
constexpr int kReportType = 5;

// What one query collects on the reply callback.
struct ReplyScratch {
    bool replied = false;
    std::string text;
};

void VLNET_CALL OnReply(const char* text, int32_t length, void* user)
{
    auto* scratch = static_cast<ReplyScratch*>(user);
    if (!scratch)
        return;
    scratch->replied = true;
    scratch->text.assign(text && length > 0 ? text : "", text && length > 0 ? size_t(length) : 0);
}

// Whether the set asks for the asynchronous path: "Async" true (a number
// other than 0 counts as true). False in *valid for a member of another
// type, which the set refuses rather than guess at.
bool AsyncAsked(const Json::Value& root, bool* valid)
{
    *valid = true;
    if (!root.isObject())
        return false;
    const Json::Value& async = root["Async"];
    if (async.isNull())
        return false;
    if (async.isBool())
        return async.asBool();
    if (async.isIntegral())
        return async.asLargestInt() != 0;
    if (async.isDouble())
        return async.asDouble() != 0.0;
    *valid = false;
    return false;
}

} // namespace

JsonPage::JsonPage() = default;

JsonPage::~JsonPage()
{
    std::vector<device*> devices;
    {
        std::lock_guard<std::mutex> hold(m_setLock);
        for (const auto& entry : m_sets)
            devices.push_back(entry.first);
        for (const auto& entry : m_reporting) {
            if (!m_sets.count(entry.first))
                devices.push_back(entry.first);
        }
    }
    for (device* dev : devices)
        EndDeviceCalls(dev);
}

std::string JsonPage::QueryParamWithData(device* dev, std::string data)
{
    if (data.empty())
        return kParamAnswerErr;
    Json::Value root;
    if (!vljson::parse(data, root))
        return kParamAnswerErr;
    ReplyScratch scratch;
    VLNET_JSON_QUERY_REQUEST request;
    std::memset(&request, 0, sizeof request);
    request.command = kPage;
    request.json = data.c_str();
    request.length = int32_t(data.size());
    request.callback = &OnReply;
    request.user = &scratch;
    // The result is not used: the reply callback tells whether one came.
    dev->conn().sdk().query_param_json(dev->login_handle(), &request);
    return scratch.replied && IsPageReply(scratch.text) ? scratch.text : std::string(kParamAnswerErr);
}

bool JsonPage::IsPageReply(std::string_view reply)
{
    // The reply is handed on as the device sent it, so it must be the
    // page's JSON whole: a busy device's HTML, a reply cut short, one with
    // more after its value, or bytes that are no UTF-8 (a parser the caller
    // trusts may refuse them) would reach the caller as a success.
    Json::Value parsed;
    return !reply.empty() && vljson::is_valid_utf8(reply)
        && vljson::parse(reply, parsed, vljson::syntax::strict);
}

int JsonPage::SetParam(device* dev, std::string data)
{
    std::unique_lock<std::mutex> hold(m_setLock);
    if (m_sets.count(dev))
        return kJsonSetBusy;
    Json::Value root;
    if (!vljson::parse_fast(data, root) || root.isNull())
        return kParamSetFailed; // "null" too
    bool valid = true;
    const bool async = AsyncAsked(root, &valid);
    if (!valid)
        return kParamSetFailed;

    VLNET_JSON_SET_REQUEST request;
    std::memset(&request, 0, sizeof request);
    request.command = kPage;
    request.json = data.c_str();
    request.length = int32_t(data.size());
    request.callback = &OnSetDone;
    const vlsdk::vlnet_calls& sdk = dev->conn().sdk();
    const int login = dev->login_handle();
    if (!async) {
        hold.unlock();
        // A completion of a set that waits (none should come) finds no set.
        SetCall none { this, nullptr };
        request.user = &none;
        return sdk.set_param_json(login, &request) != 0 ? kParamSetDone : kParamSetFailed;
    }
    request.async = 1;
    // The set is the device's from before its start: a completion that
    // comes before the start has returned finds it by its own context, and
    // the start, which waits for the device, holds no lock that another
    // device's set or completion takes.
    Pending& pending = m_sets[dev];
    pending.call = std::make_unique<SetCall>(SetCall { this, dev });
    pending.starting = true;
    SetCall* const call = pending.call.get();
    request.user = call;
    hold.unlock();
    const int started = sdk.async_start_set_param_json(login, &request);
    hold.lock();
    auto it = m_sets.find(dev);
    if (it == m_sets.end() || it->second.call.get() != call)
        return kJsonSetStarted; // completed already: its report went out
    if (started == 0) {
        m_sets.erase(it);
        m_reported.notify_all();
        return kJsonSetNotStarted;
    }
    it->second.starting = false;
    it->second.request = started;
    it->second.sdk = &sdk;
    it->second.login = login;
    m_reported.notify_all();
    return kJsonSetStarted;
}

void JsonPage::EndDeviceCalls(device* dev)
{
    Pending pending;
    {
        std::unique_lock<std::mutex> hold(m_setLock);
        // A report of the device runs: the device stays until it has
        // returned, unless the report's own callback ends the device (it
        // returns next). A start of the device's set under way: its
        // request is known once it has returned.
        auto reporting = m_reporting.find(dev);
        if (reporting != m_reporting.end() && reporting->second.thread != std::this_thread::get_id())
            m_reported.wait(hold, [&] { return !m_reporting.count(dev); });
        m_reported.wait(hold, [&] {
            auto it = m_sets.find(dev);
            return it == m_sets.end() || !it->second.starting;
        });
        auto it = m_sets.find(dev);
        if (it == m_sets.end())
            return;
        pending = std::move(it->second);
        m_sets.erase(it);
    }
    // Outside the lock: the stop waits while a completion of the set runs,
    // and that completion takes the lock (finding its set gone, it reports
    // nothing). Its context goes once the stop has returned: no completion
    // of the set runs any more.
    pending.sdk->async_stop_json(pending.login, pending.request);
}

bool JsonPage::SetUnderWay(device* dev)
{
    std::lock_guard<std::mutex> hold(m_setLock);
    return m_sets.count(dev) != 0;
}

void VLNET_CALL JsonPage::OnSetDone(int32_t, const char* text, int32_t length, void* user)
{
    auto* call = static_cast<SetCall*>(user);
    if (!call)
        return;
    call->page->Complete(call, text, length);
}

void JsonPage::Complete(SetCall* call, const char* text, int32_t length)
{
    device* const dev = call->dev;
    std::unique_ptr<SetCall> owned;
    {
        std::lock_guard<std::mutex> hold(m_setLock);
        auto it = m_sets.find(dev);
        // A set that was stopped (its device logged out or went away) or one
        // completed already: nothing to report, and no device to report to.
        if (it == m_sets.end() || it->second.call.get() != call)
            return;
        owned = std::move(it->second.call);
        m_sets.erase(it);
        Reporting& r = m_reporting[dev];
        ++r.count;
        r.thread = std::this_thread::get_id();
    }
    const size_t bytes = text && length > 0 ? size_t(length) : 0;
    dev->notify_param_report(kReportMessage, kReportType, CompletionReport(text, bytes));
    std::lock_guard<std::mutex> hold(m_setLock);
    auto r = m_reporting.find(dev);
    if (r != m_reporting.end() && --r->second.count <= 0)
        m_reporting.erase(r);
    m_reported.notify_all();
}

Json::Value JsonPage::CompletionReport(const char* text, size_t length)
{
    Json::Value report(Json::objectValue);
    report["Page"] = kPage;
    Json::Value reply;
    if (!text || !vljson::parse(std::string_view(text, length), reply)) {
        report["ParamData"] = "JsonPage json parse err.";
        return report;
    }
    // The outcome the device put in "data" stands beside the reply's own
    // members; a reply that is no object has no members and passes as is.
    if (reply.isObject()) {
        const Json::Value& data = static_cast<const Json::Value&>(reply)["data"];
        const Json::Value result
            = data.isObject() ? static_cast<const Json::Value&>(data)["result"] : Json::Value();
        reply["result"] = result;
    }
    report["ParamData"] = reply;
    return report;
}
