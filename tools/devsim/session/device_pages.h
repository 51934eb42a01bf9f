#pragma once
// The devices' JSON parameter pages and operation log
// (platform/vlnet/PROTOCOL.md, "JSON pages and the device log").
//
// JSON pages: a page is named by the request's "page" member (a text; any
// other request is the page ""). JSON_QUERY answers {"data": the page as
// last set (an empty object before), "page", "result": 0}; JSON_SET and
// JSON_SET_ASYNC keep the request's "data" (an empty object without one)
// as the page and answer {"data": {"result": 0}, "page"}; the asynchronous
// set answers at once and sends that reply as JSON_SET_DONE after
// `complete_ms`. Switches (control command `json_page`, not saved):
// `non_json` (every reply is a text that is no JSON), `reply_fault` (every
// reply garbled: "empty" no byte, "cut" its first half, "not_utf8" a
// Latin-1 byte in its "page" text; "" as it is), `refuse_set` (every set
// is refused, -5, and nothing kept), `never_complete` (no completion
// comes), `complete_ms` (default 20).
//
// The log: one entry every 10 minutes over the 24 hours before the
// device's clock (in its time zone), their main types in turn 0 to 6 and
// 9, operations 1 to 4. A search takes the entries inside its time range
// (both ends included) of its main type (-1: every one) and operation (sub
// type 0: every one). Switches (control command `device_log`, not saved):
// `no_reply` (the device sends no reply), `zero_count` (a reply of no
// entries: count 0, size 64).
//
// Runs on the simulator's I/O thread.
#include "model/store.h"
#include "module.h"
#include "pages_log.h" // the wire payloads
#include "vlnet.h"

#include <cstdint>
#include <json/value.h>
#include <map>
#include <string>
#include <vector>

namespace devsim
{

struct JsonPageSwitches {
    bool nonJson = false;
    std::string replyFault; // "", "empty", "cut", "not_utf8"
    bool refuseSet = false;
    bool neverComplete = false;
    int completeMs = 20;
};

struct LogSwitches {
    bool noReply = false;
    bool zeroCount = false;
};

// What one device keeps of its JSON pages and log switches.
struct PagesLogState {
    JsonPageSwitches pages;
    LogSwitches log;
    std::map<std::string, Json::Value> stored;
};

// Whether `fault` is a value of the switch `reply_fault`.
bool replyFaultKnown(const std::string& fault);

// The answers, pure, so that the session and the fuzz target answer alike:
// the reply's result word; `reply` gets the reply's text, `note` what the
// device read. A set keeps the page in `state`.
std::int32_t jsonQueryAnswer(const PagesLogState& state, const vlwire::JsonPageRequest& request,
    std::string& reply, Json::Value& note);
std::int32_t jsonSetAnswer(
    PagesLogState& state, const vlwire::JsonPageRequest& request, std::string& reply, Json::Value& note);

// The device's log at local time `localNow` (seconds since 1970 read as
// the device's wall clock), oldest first.
std::vector<VLNET_LOG_ENTRY> deviceLog(const Device& d, std::int64_t localNow);
// QUERY_LOG: `data` gets the reply's data (empty: no reply).
std::int32_t logAnswer(const Device& d, const LogSwitches& switches, const std::vector<std::uint8_t>& payload,
    std::int64_t localNow, std::vector<std::uint8_t>& data, Json::Value& note);
// The device's clock in its time zone, seconds since 1970.
std::int64_t deviceLocalNow(const Device& d);

class PagesLogModule : public Module
{
public:
    explicit PagesLogModule(const ModuleContext& context);

    void addCommands(ControlTable& commands) override;
    void attach(Servers& servers) override;

private:
    DeviceStore& m_store;
    std::map<int, PagesLogState> m_states;
};

} // namespace devsim
