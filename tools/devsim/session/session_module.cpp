/*
 * Registers the "push", "alarm" and "remote_test" control commands for a device, and supplies the
 * state part that saves a device's parameter store, even_check flag and time settings to JSON and
 * loads them back. The commands read or change the device through the store, then hand the
 * resulting message to the session server, which attach provides. Before attach, send reports zero
 * sessions and remote_test fails. Loading the time settings validates into a copy, so a bad "time"
 * object leaves them unchanged.
 */
#include "session/session_module.h"

#include "common/hex.h"
#include "common/json.h"
#include "control/control_table.h"
#include "model/records.h"
#include "session/param_messages.h"
#include "session/session_server.h"
#include "vlnet.h"

#include <optional>

namespace devsim
{

namespace
{

Json::Value timeToJson(const TimeSettings& t)
{
    Json::Value o(Json::objectValue);
    o["zone"] = t.zone;
    o["ntp"] = t.ntp;
    o["time_mode"] = t.timeMode;
    o["date_mode"] = t.dateMode;
    // offset_ms may reach 2^50 in magnitude (see applyTimeJson), so it is written as a 64-bit
    // integer.
    o["offset_ms"] = Json::Int64(t.offsetMs);
    return o;
}

bool applyTimeJson(TimeSettings& t, const Json::Value& v, std::string* error)
{
    // Fields are read into a copy and assigned only after stateReport succeeds, so one bad field
    // leaves every time setting as it was. zone must lie in 0..kTimeZoneCount-1, both modes in
    // 0..255, and offset_ms within ±2^50.
    TimeSettings copy = t;
    vljson::reader r = stateReader(v, "time.");
    r.read("zone", copy.zone, 0, kTimeZoneCount - 1);
    r.read("ntp", copy.ntp);
    r.read("time_mode", copy.timeMode, 0, 255);
    r.read("date_mode", copy.dateMode, 0, 255);
    r.read("offset_ms", copy.offsetMs, -(1ll << 50), 1ll << 50);
    if (!stateReport(r, error))
        return false;
    t = copy;
    return true;
}

void saveState(const Device& d, Json::Value& state)
{
    state["params"] = paramStoreToJson(d);
    state["even_check"] = d.evenCheck;
    state["time"] = timeToJson(d.time);
}

bool loadState(Device& d, const Json::Value& state, std::string* error)
{
    // The parts are applied in turn: even_check, then "params", then "time". A state without the
    // "params" or "time" key leaves that part as it is.
    vljson::reader r = stateReader(state, "");
    r.read("even_check", d.evenCheck);
    if (!stateReport(r, error))
        return false;
    if (state.isMember("params") && !applyParamStoreJson(d, state["params"], error))
        return false;
    return !state.isMember("time") || applyTimeJson(d.time, state["time"], error);
}

const StatePart kSessionState { saveState, loadState, nullptr, nullptr };

} // namespace

SessionModule::SessionModule(const ModuleContext& context)
    : m_store(context.store)
{
}

const StatePart* SessionModule::statePart()
{
    return &kSessionState;
}

void SessionModule::addCommands(ControlTable& commands)
{
    // Each handler is bound to this module; remote_test fails until attach has set m_sessions.
    commands.addForDevice("push", [this](int device, const Json::Value& request, Json::Value answer) {
        return push(device, request, std::move(answer));
    });
    commands.addForDevice("alarm", [this](int device, const Json::Value& request, Json::Value answer) {
        return alarm(device, request, std::move(answer));
    });
    commands.addForDevice("remote_test", [this](int device, const Json::Value& request, Json::Value answer) {
        if (!m_sessions)
            return ControlTable::fail(answer, "the sessions do not run");
        return remoteTestControl(m_sessions->remoteTests(), device, request, std::move(answer));
    });
}

void SessionModule::attach(Servers& servers)
{
    m_sessions = &servers.sessions;
}

int SessionModule::send(int device, std::int32_t id, const std::vector<std::uint8_t>& data)
{
    // Gives 0 while m_sessions is unset, so a control command issued before the sessions run
    // succeeds but reaches nobody.
    return m_sessions ? m_sessions->push(device, id, data) : 0;
}

Json::Value SessionModule::push(int device, const Json::Value& request, Json::Value answer)
{
    if (!request["id"].isIntegral())
        return ControlTable::fail(answer, "\"id\" must be a message number");
    int msg = request["id"].asInt();
    std::vector<std::uint8_t> data;
    // The payload is chosen in order: "hex" wins over "text". Without either, the two status
    // messages are built from the device's current state under the store's read. Any other id is
    // sent with an empty body.
    if (request.isMember("hex")) {
        auto bytes = request["hex"].isString() ? vlhex::from_hex(request["hex"].asString()) : std::nullopt;
        if (!bytes)
            return ControlTable::fail(answer, "\"hex\" must be hex digits");
        data = *bytes;
    } else if (request.isMember("text")) {
        std::string t = request["text"].asString();
        data.assign(t.begin(), t.end());
    } else if (msg == VLNET_MSG_DEV_ALL_STATUS || msg == VLNET_MSG_REMOTE_CH_STATUS) {
        m_store.read(device, [&](const Device& d) {
            data = msg == VLNET_MSG_DEV_ALL_STATUS ? allStatusMessage(d) : channelStatusMessage(d);
        });
    }
    // The count of logged-in device sessions the message was queued on, not of clients that read
    // it.
    answer["sessions"] = send(device, msg, data);
    return answer;
}

Json::Value SessionModule::alarm(int device, const Json::Value& request, Json::Value answer)
{
    // The channel's alarm goes on or off, and the device reports it.
    vljson::reader r(request, vljson::policy::exact);
    long long channel = -1;
    std::string type;
    bool on = true;
    std::uint32_t smartType = 0;
    r.read("channel", channel);
    r.read("type", type);
    r.read("on", on);
    r.read("smart_type", smartType);
    // found() is taken right after the smart_type read, so smartType is replaced only when the
    // request carries it.
    const bool withSmartType = r.found();
    if (!r.ok())
        return ControlTable::fail(answer, r.error());
    // Stays empty when the channel is out of range or the type names no alarm flag; both cases
    // give the same error. For example, channel 4 on a device with 4 channels fails, since the
    // valid indices are 0..3.
    std::optional<DeviceMessage> message;
    m_store.modify(device, [&](Device& d) {
        const long long c = channel;
        if (c < 0 || c >= static_cast<long long>(d.channels.size()))
            return;
        ChannelAlarms& alarms = d.channels[std::size_t(c)].alarms;
        bool* flag = alarmFlag(alarms, type);
        if (!flag)
            return;
        *flag = on;
        if (withSmartType)
            alarms.smartType = smartType;
        message = alarmMessage(d, int(c), type);
    });
    if (!message)
        return ControlTable::fail(answer,
            "no such channel, or \"type\" is none of motion, io, pir, smart, cover, video_loss, sound");
    answer["id"] = message->id;
    answer["sessions"] = send(device, message->id, message->data);
    return answer;
}

} // namespace devsim
