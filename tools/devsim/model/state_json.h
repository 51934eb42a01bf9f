#pragma once
// Devices as JSON: the state file (--devices, --state) and the control
// channel use the same keys (README of devsim: tools/devsim/README.md).
//
// This is the frame: a device's own members (identity, channels, users,
// network, record fields, faults) and the file around them. Every module
// that keeps more of a device saves and loads its own members through its
// StatePart (module.h; simulator.h collects the parts of every module and
// offers these functions over all of them).
#include "common/json.h"
#include "model/device.h"

#include <cstddef>
#include <cstdint>
#include <json/value.h>
#include <string>
#include <vector>

namespace devsim
{

// One module's part of a device's state: the members it adds to the
// device's object (save, load) and to each channel's (saveChannel,
// loadChannel); any of them may be null. A load reads the members present
// (a partial update) and fails, with `error` naming the member, for one it
// cannot take; the device may then be partly changed, so callers apply to
// a copy.
struct StatePart {
    void (*save)(const Device& d, Json::Value& state) = nullptr;
    bool (*load)(Device& d, const Json::Value& state, std::string* error) = nullptr;
    void (*saveChannel)(const Channel& ch, Json::Value& channel) = nullptr;
    bool (*loadChannel)(Channel& ch, const Json::Value& channel, std::string* error, const std::string& where)
        = nullptr;
};
using StateParts = std::vector<const StatePart*>;

// The device's saved state, its own members and those of `parts`; with
// `runtime` also what is not saved (online, sessions, web sessions, boots).
Json::Value deviceToJson(const Device& d, bool runtime, const StateParts& parts);

// Applies the keys present in `v` to `d` (a partial update): users are
// merged by name ({"name": "x", "remove": true} removes one), "network" is
// merged key by key; then each part loads its own. False with `error` for
// a key of the wrong type; `d` may then be partly changed, so callers apply
// to a copy.
bool applyDeviceJson(Device& d, const Json::Value& v, const StateParts& parts, std::string* error);
// Applies the keys present in `v` to one channel (name, online, abilities,
// abilities_ex, abilities_arr, alarms, and the parts' keys); `where`
// prefixes the key of an error.
bool applyChannelJson(
    Channel& ch, const Json::Value& v, const StateParts& parts, std::string* error, const std::string& where);
// Applies a partial "network" object to `net`.
bool applyNetworkJson(Network& net, const Json::Value& v, std::string* error);
Json::Value networkToJson(const Network& net);
bool applyFaultsJson(Faults& f, const Json::Value& v, std::string* error);
Json::Value faultsToJson(const Faults& f);
bool applyUpgradePlanJson(UpgradePlan& u, const Json::Value& v, std::string* error);
Json::Value upgradePlanToJson(const UpgradePlan& u);

// The state file: {"version": 1, "devices": [...]}. Devices missing keys get
// those of generated device n (seed 1), so a file may give as little as an
// address. Throws std::runtime_error with a message naming the file and
// device on any error.
std::vector<Device> loadDevices(const std::string& path, const StateParts& parts);
// Writes atomically (a temporary file renamed over the old one).
void saveDevices(const std::string& path, const std::vector<Device>& devices, const StateParts& parts);

// ---- For the parts -------------------------------------------------------

// A reader of state members in their own type: the first member that is
// not names itself in the error ("<where><key> must be <what>").
vljson::reader stateReader(const Json::Value& v, std::string where);
// The reader's outcome: false with its error in `error`.
bool stateReport(const vljson::reader& r, std::string* error);
// Member `key`, when present, as exactly `size` bytes in hex into `out`.
bool readStateHex(const Json::Value& v, const char* key, std::uint8_t* out, std::size_t size,
    std::string* error, const std::string& where);

} // namespace devsim
