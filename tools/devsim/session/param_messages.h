#pragma once
// The parameter messages a simulated device reads (QUERY_PARAM, VLNetQueryParam
// and VLNetQueryParamEx) and writes (SET_PARAM, VLNetSetParam and
// VLNetSetParamEx): one table row per message.
//
// A row is {message, restore category, read, write}; the message's sizes
// and form come from the table both ends share (param_table.h in the wire
// library), so a row names no size of its own. The restore category says
// which restore of defaults (message 521, the web's reset) returns the
// message's records to their factory copy (RestoreCategory below); a row
// without one names RestoreCategory::None. The central code (queryParam and writeParam below) checks the
// request's sizes against the row, the rights (a read needs a logged-in user, a write the settings right),
// selects the channels, notes the request for `received` and calls the row's function with the device under
// the store's lock; the function only builds or applies records.
//
// Adding a message takes minutes:
//   1. In the file of its module (settings/ holds those of the device's
//      settings) write its functions and a group function that returns its
//      rows:
//        std::int32_t readOsd(const Device& d, ParamRead& r)
//        {
//            for (int channel : r.channels) {
//                std::uint8_t* rec = r.addRecord(); // zero-filled, size word set
//                ... fill rec from d.channels[channel] ...
//            }
//            return vlwire::kOk;
//        }
//        std::int32_t writeOsd(Device& d, ParamWrite& w) { ... w.record(i) ...; return vlwire::kOk; }
//        ParamRows osdParamRows()
//        {
//            return { { VLNET_PARAM_OSD, RestoreCategory::Channel, readOsd, writeOsd } };
//        }
//   2. Declare the group function under "Groups of rows" below and add it to
//      the list of groups in findParamMessage (param_messages.cpp), one line
//      each. A message missing from the shared table is a simulator fault:
//      findParamMessage stops the program at its first call.
// A write of a Structure row is one record for channel 0 (checked
// centrally); a PerChannel or List write gets `count` >= 1 records and the
// frame's channel word, and checks them itself.
// A null read makes the message write-only (a query answers kUnsupported),
// a null write read-only. Return kBadRequest for records the device does
// not take (note["error"] says why), kUnsupported for what it cannot do;
// kNoRight only for a check beyond the settings right (an admin-only
// change). What a write needs done outside the lock (a reboot, a move)
// goes into ParamWrite::then.
#include "model/store.h"
#include "param_table.h"

#include <cstdint>
#include <functional>
#include <json/value.h>
#include <string>
#include <vector>

namespace devsim
{

// The shapes are the shared table's forms: Structure (one record for the
// whole device; a write is one record for channel 0), PerChannel (one
// record per selected channel the device has, in channel order), List (as
// many records as the read function gives: users, ...), HeaderOnly (the
// header alone; a write is one structure of the header's size) and
// SelectedStructure (one structure of the one channel the request's
// selector names, answered with that channel's mask word; a write is one
// structure, stored by the channel its mask word names).
using ParamShape = vlwire::ParamForm;

// What the records of a PerChannel or List row count: the device's
// channels, alarm inputs, groups of three alarm inputs, disks, users or IP
// channels. A PerChannel query selects among them by the request's mask.
enum class ParamCount { Channels, AlarmInputs, AlarmInputGroups, Disks, Users, IpChannels };
int paramCountOf(const Device& d, ParamCount source);

struct ParamMessage;

// The categories of a restore of defaults whose rows return to their
// factory copy: the VLNet reset record's bytes (display, record, network,
// alarm, device, system, advanced, intelligent, pairing) and the web's
// reset items, by the names a ResetOrder gives them (settings/device_reset.h).
// Network is byte 6: 1 and 2 both restore its rows (2 keeps the address
// and ports, which the rows read from the device's network).
enum class RestoreCategory { None, Channel, Record, Network, Alarm, Device, System, Event, Ai, Pairing };
// "channel", "record", "network", "alarm", "device", "system", "event",
// "ai", "pairing"; "" for None.
const char* restoreCategoryName(RestoreCategory category);

// What a read function fills. `header` comes zero-filled in the row's
// header size; records are added one by one.
struct ParamRead {
    explicit ParamRead(Json::Value& n)
        : note(n)
    {
    }
    int message = 0;
    const ParamMessage* row = nullptr;
    bool defaults = false; // the factory copy is asked, not the current values
    std::string user; // the logged-in user
    // PerChannel: the selected channels (alarm inputs ...) the device has,
    // in order; List: every item of the row's count.
    std::vector<int> channels;
    std::uint32_t recordSize = 0;
    std::vector<std::uint8_t> header;
    std::vector<std::uint8_t> records; // back to back
    Json::Value& note; // what the device read, for `received`

    // A new zero-filled record at the end whose first int32 holds the record
    // size; valid until the next addRecord.
    std::uint8_t* addRecord();
    std::size_t count() const { return recordSize ? records.size() / recordSize : 0; }
};

// What a write function gets: the records as the client sent them (their
// size is the row's).
struct ParamWrite {
    explicit ParamWrite(Json::Value& n)
        : note(n)
    {
    }
    int message = 0;
    const ParamMessage* row = nullptr;
    std::string user;
    int channel = 0; // the frame's channel word (VLNetSetParam sends 0)
    const std::uint8_t* records = nullptr;
    std::size_t count = 0;
    std::uint32_t recordSize = 0;
    std::vector<std::uint8_t> header; // the header sent before the records, else empty
    Json::Value& note;
    // Run once the device's lock is released, when the write answered kOk
    // (a reboot, a move: what must go through the store).
    std::function<void(DeviceStore& store, int id)> then;
    // As `then`, but only once the session that wrote has had no request
    // for a short time (kQuietMs) or has ended: a move that the rest of the
    // client's call (further structures of one set) must still reach on
    // this session. Without a session (writeParam's caller takes none) it
    // runs as `then`.
    std::function<void(DeviceStore& store, int id)> whenQuiet;

    const std::uint8_t* record(std::size_t i) const { return records + i * recordSize; }
};

using ParamReadFn = std::int32_t (*)(const Device& d, ParamRead& r);
using ParamWriteFn = std::int32_t (*)(Device& d, ParamWrite& w);
// Fills the factory copy of record `index` (a channel, an item; 0 for a
// structure), which comes zero-filled with its size word set; index -1 is
// the header. Null: the factory copy is zeros.
using ParamFillFn = void (*)(const Device& d, int index, std::uint8_t* record, std::size_t size);
// Changes the factory copy of record `index` into what a device reports
// before anything was written to it (a generated device's own values,
// which differ from the factory copy, so that a client's "restore
// defaults" shows). Null: the device reports the factory copy.
using ParamCurrentFn = ParamFillFn;

struct ParamMessage {
    int message = 0;
    // Named by every row, right after its message, so that a new message
    // cannot leave it out.
    RestoreCategory restore = RestoreCategory::None;
    ParamReadFn read = nullptr; // null: write-only
    ParamWriteFn write = nullptr; // null: read-only
    ParamCount count = ParamCount::Channels; // PerChannel and List rows
    ParamFillFn filler = nullptr; // the factory copy (readKept)
    ParamCurrentFn current = nullptr; // the values before any write (readKept)
    // The read writes each record's mask word itself (a record the device
    // has no channel for carries 0); otherwise the central code stamps the
    // channel's.
    bool ownMaskWords = false;
    // A write may carry the header alone (no record): the structure form
    // of a message with a header and records (503's storage settings).
    bool headerAlone = false;
    // From the shared table (findParamMessage fills them).
    std::uint32_t recordSize = 0;
    std::uint32_t headerSize = 0;
    ParamShape shape = ParamShape::Structure;
};
using ParamRows = std::vector<ParamMessage>;

// The generic pair, for messages whose device logic is only to keep what
// was written. readKept answers the stored record of (message, channel),
// else the row's filler changed by its `current` (always the plain filler
// when the factory copy is asked); the header is stored under channel -1.
// writeKept stores a PerChannel record under the channel its mask word
// names when it names exactly one, else under its position; a
// SelectedStructure under the channel its mask word names (else it is
// refused); structures and headers whole, List records by position.
std::int32_t readKept(const Device& d, ParamRead& r);
std::int32_t writeKept(Device& d, ParamWrite& w);
constexpr int kHeaderChannel = -1;

// Returns the records of `message` to the factory copy (a restore of
// defaults): drops what was written, and where the row reports values of
// its own before any write, stores the factory copy in their place. True
// when the device held records of the message.
bool restoreFactoryCopy(Device& d, int message);

// Groups of rows, each in a file of its own.
ParamRows coreParamRows(); // 524 time (session/param_messages.cpp)
ParamRows deviceInfoParamRows(); // 502 and 803 device information, 503 disks (settings/device_info.cpp)
ParamRows networkParamRows(); // 511 network, 600 IPv6, 548 RTSP (settings/network_params.cpp)
ParamRows factoryParamRows(); // 700 device information (settings/custom_factory.cpp)
ParamRows streamOsdParamRows(); // 570, 571, 572 streams and 573 OSD of each channel (settings/stream_osd.cpp)
ParamRows userParamRows(); // 505 users (settings/user_records.cpp)
ParamRows resetParamRows(); // 521 restore defaults (settings/device_reset.cpp)
ParamRows keptParamRows(); // the messages the device only keeps (session/kept_params.cpp)
ParamRows encodeParamRows(); // 815 alarm stream, 704 mobile stream by area (settings/encode_streams.cpp)
ParamRows recordingParamRows(); // 519 recording configuration, 702 status (settings/recording.cpp)
ParamRows ipChannelParamRows(); // 530 IP channels, 848 a LAN camera's network (settings/ip_channels.cpp)
// The records of the temporary list 310 of recorder `id` (its lock not
// held; settings/ip_channels.h).
std::vector<std::uint8_t> lanCameraRecords(const DeviceStore& store, int id, Json::Value& note);
ParamRows alarmParamRows(); // 516 motion, 518 and 531 alarm inputs, 808 (settings/alarm_params.cpp)
ParamRows
deterrenceScheduleParamRows(); // 723 PIR, 838 flood light, 520 schedules (settings/deterrence_schedules.cpp)
// 582 product information, 720 wizard, 728 push subscription, 805 cloud
// storage, 596 push and 828 cloud drive (settings/setup_cloud_params.cpp)
ParamRows setupCloudParamRows();
ParamRows viewParamRows(); // 508 image, 715 live view, 820 live channel (settings/view_params.cpp)
ParamRows emailParamRows(); // 514 and 813 e-mail (settings/email_params.cpp)

// Every row; null for a message the device does not know.
const ParamMessage* findParamMessage(int message);
// Every row of every group, in the groups' order (sizes filled in).
const ParamRows& paramRows();

// SET_PARAM (device_commands.h, setParam): the message, channel, record size
// and count words, then the records, through the message's row. A session
// passes `whenQuiet` to take the row's ParamWrite::whenQuiet and run it
// itself; without it the step runs at once.
using QuietStep = std::function<void(DeviceStore& store, int id)>;
constexpr int kQuietMs = 500;
std::int32_t writeParam(DeviceStore& store, int id, const std::string& user,
    const std::vector<std::uint8_t>& payload, Json::Value& note, QuietStep* whenQuiet = nullptr);

// QUERY_PARAM: the 44-byte request (wire.h, QueryParam) for the logged-in
// `user`; the header and records into `data` on kOk. kBadRequest for
// another shape or sizes that are not the message's, kUnsupported for a
// message the device does not know or does not read, kNoRight for a user
// the device does not have.
// QUERY_DEFAULT_PARAM is the same request followed by the word 217
// (`defaults`: the caller checked and removed it); note["defaults"] says so.
std::int32_t queryParam(DeviceStore& store, int id, const std::string& user,
    const std::vector<std::uint8_t>& payload, Json::Value& note, std::vector<std::uint8_t>& data,
    bool defaults = false);

// QUERY_TEMPORARY_PARAM (wire.h, TemporaryParam): 310, the cameras a
// recorder finds on its LAN, for the login's user key. kRefused for another
// key, kUnsupported for another command or a camera, kBadRequest for
// another record size.
std::int32_t queryTemporaryParam(DeviceStore& store, int id, const std::string& user,
    const std::vector<std::uint8_t>& payload, Json::Value& note, std::vector<std::uint8_t>& data);

// The parameter store (Device::params) as the state keeps it ("params"):
// a list of {"msg", "channel", "hex"}. A load adds the records of the list
// to the store; false, with `error`, for anything but such a list.
Json::Value paramStoreToJson(const Device& d);
bool applyParamStoreJson(Device& d, const Json::Value& params, std::string* error);

// The device's time zones: the offset from UTC in minutes of zone index
// 0..33 (14 is UTC+0).
constexpr int kTimeZoneCount = 34;
int timeZoneMinutes(int zone);

} // namespace devsim
