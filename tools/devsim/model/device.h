#pragma once
// One simulated device: everything a client can see or change. Plain data;
// DeviceStore guards it with its lock.
#include "model/password_rules.h"
#include "model/recordings.h"

#include <array>
#include <cstdint>
#include <deque>
#include <json/value.h>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace devsim
{

enum class Kind { Ipc, Nvr, Dvr };

const char* kindName(Kind kind);
bool kindFromName(const std::string& name, Kind* out);
// The device-type number a kind reports unless told otherwise.
int defaultDeviceType(Kind kind);

struct Rights {
    bool preview = true;
    bool playback = true;
    bool backup = true;
    bool ptz = true;
    bool settings = true;
};

struct User {
    std::string name;
    std::string password;
    bool admin = false;
    bool enabled = true;
    Rights rights;
};

// The alarms a channel raises now. The alarm messages report a change, the
// status records (messages 610 and 611) the current state.
struct ChannelAlarms {
    bool motion = false;
    bool io = false;
    bool pir = false;
    bool smart = false;
    bool cover = false; // lens covered
    bool videoLoss = false;
    bool sound = false;
    std::uint32_t smartType = 0; // VLNET_SMART_* bits of the smart alarm
};

// The alarm types of the `alarm` control command, and the message each
// sends: motion 191, io 192, pir 187, smart 251, cover 207, video_loss 189,
// sound 272.
const char* const kAlarmTypes[] = { "motion", "io", "pir", "smart", "cover", "video_loss", "sound" };
bool* alarmFlag(ChannelAlarms& alarms, const std::string& type);

// The encoding of one stream of a channel (settings/stream_osd.h): the resolution as
// an index into the stream's offered list, frames per second, the codec
// (VLNET_CODEC_*) and the bitrate, a predefined level or a custom value.
struct StreamSettings {
    int resolution = 0;
    int fps = 25;
    int codec = 0;
    bool custom = false; // the custom bitrate counts, not the level
    int level = 0;
    int customBitrate = 0; // kbit/s
};

// The on-screen display of a channel: where the channel name (the channel's
// own name) and the date stand, whether they show, and the date's form.
struct OsdSettings {
    bool showName = true;
    int nameX = 40;
    int nameY = 560;
    bool showDate = true;
    int dateX = 40;
    int dateY = 40;
    int dateFormat = 0; // VLNET_OSD_DATE_*
    int timeFormat = 24; // 24 or 12 hours
};

struct Channel {
    std::string name;
    bool online = true;
    // Abilities as the channel's status record (611) reports them: by
    // default the main, sub and mobile streams. Word 2 of abilitiesArr holds
    // the motion-region form (bit 8 rectangles, bit 30 polygons).
    std::uint32_t abilities = 0x7;
    std::uint32_t abilitiesEx = 0;
    std::array<std::uint32_t, 8> abilitiesArr {};
    ChannelAlarms alarms;
    // Main, sub and mobile stream, and the OSD (message 570 + stream, 573).
    std::array<StreamSettings, 3> streams { StreamSettings { 4, 25, 0, false, 21, 2048 },
        StreamSettings { 1, 25, 0, false, 16, 512 }, StreamSettings { 2, 15, 0, false, 10, 192 } };
    OsdSettings osd;
};

struct Network {
    std::string ip;
    std::string mask = "255.255.0.0";
    std::string gateway;
    std::string dns1;
    std::string dns2;
    bool dhcp = false;
    bool pppoe = false; // the address comes over PPPoE (searches report mode 1)
    std::uint16_t mediaPort = 9000;
    std::uint16_t webPort = 80;
    std::uint16_t httpsPort = 443; // 0 = no HTTPS
    std::uint16_t rtspPort = 554;
    std::string ipv6;
};

// Long-lived X25519 key pair of the device (multicast key agreement).
struct KeyPair {
    std::array<std::uint8_t, 32> privateKey {};
    std::array<std::uint8_t, 32> publicKey {};
};

// Fault modes that tests switch through the control channel.
struct Faults {
    int refuseLogin = 0; // non-zero: every login is answered with this status
    bool dropReplies = false; // requests are read but never answered
    int delayMs = 0; // every answer leaves this much later
    bool offline = false; // off the network until cleared
    bool emptyParams = false; // parameter queries succeed with no record
    // The alarm pages' records overrun their fields (settings/alarm_params.cpp).
    bool wideAlarmRecords = false;
    // The code a first password (SAVE_PASSWORD) is answered with in place
    // of the device's own, the device left as it was; none: its own. For
    // the client's handling of codes a device makes up.
    std::optional<std::int32_t> savePasswordCode;
    // Per parameter message: the wire result a query, a defaults query or a
    // set gets instead of its answer (0: answered as usual), so that tests
    // see "no right" (-6) or a failure for one message of one device.
    struct ParamFault {
        int query = 0;
        int defaults = 0;
        int set = 0;
        // What becomes of a set's answer once the device has acted on it
        // (taken it, or refused it with `set`), so that tests see a write
        // whose answer is lost: "" sent as usual, "drop" never sent,
        // "reset" half of it sent and the connection reset, "hold" kept
        // until the `release` command (what the device does after its
        // answer waits with it); a delay above 0 sends it that much later.
        std::string setAnswer;
        int setAnswerDelayMs = 0;
        // A query or defaults query of the message that is not refused
        // succeeds with no record, as `emptyParams` for every message: a
        // recorder that answers one message of a page and not another.
        bool empty = false;
        // What becomes of a query's answer (its records), so that tests see
        // a read that goes unanswered: "" sent as usual, "drop" never sent,
        // "hold" kept until the `release` command.
        std::string queryAnswer;
    };
    std::map<int, ParamFault> params;
    // Per session command other than a parameter's (by its wire name, such
    // as "REMOTE_TEST", "PTZ_CONTROL", "SET_NEW_DEV_INFO" or
    // "SAVE_PASSWORD"): what becomes of its answer once the device has
    // acted on the request (moved, taken a first password, or refused it),
    // as setAnswer and setAnswerDelayMs do for a set. A command that ends
    // its session after its answer ends it all the same.
    struct AnswerFault {
        std::string answer; // "", "drop", "reset" or "hold"
        int delayMs = 0;
    };
    std::map<std::string, AnswerFault> commands;
    // What becomes of the answers the device owes once it has taken a
    // parameter write whose answer a `setAnswer` fault loses, so that tests
    // see a write whose read-back is itself lost: "" answered as usual,
    // "login" every later login goes unanswered, "query" every later
    // parameter query does. Armed by the first such write after it was set.
    std::string afterWrite;
    bool wroteSince = false; // a write was taken since afterWrite was set
};

// What a firmware upgrade does to the device, over the web interface and
// over VLNet alike (README, "Firmware upgrade"): an accepted image is
// flashed for `flashMs` (the device and its sessions stay), then the device
// is off the network for `rebootMs` and comes back with the new version.
struct UpgradePlan {
    std::string version; // the version it comes back with; empty: one derived from the old
    bool sameVersion = false; // comes back with the old version
    int flashMs = 2000;
    // Keeps the device flashing past flashMs until it is cleared (at most
    // kFlashHoldMs more): a test decides when the flash ends.
    bool flashHold = false;
    int rebootMs = 5000;
    bool neverBack = false; // stays off the network (until "faults.offline" is cleared)
    bool backInactive = false; // comes back without a password (not activated)
    std::int64_t dropAfter = 0; // non-zero: the connection drops after this many image bytes
    int vlnetResult = 0; // non-zero: VLNet upgrades end with this code in place of 391
    // IP-camera firmware (file types 4 and 5) on a recorder: each camera
    // named reports these percents (bytes 0 to 255), then its state
    // (`ipcStates`, by channel; 1, done, unless listed).
    std::vector<int> ipcPercents { 0, 50, 100 };
    std::map<int, int> ipcStates;
    std::int64_t maxSize = 512ll << 20; // the largest image an upgrade token is given for
    // Only images with devsim's firmware head are firmware (model/firmware.h):
    // a plain image is refused, as a real device refuses a file that is no
    // firmware; false takes it as it is.
    bool requireHead = false;
};

// A web session that a web login opened (the cookie and csrf token that the
// device's web interface will accept).
struct WebSession {
    std::string cookie;
    std::string token;
    std::string user;
    bool https = false; // opened over HTTPS
};

// The device's clock and time settings (parameter message 524). The clock
// runs as the host's UTC clock plus `offsetMs`, shown in the time zone
// `zone` (an index into the device's 34 zones, session/param_messages.h).
struct TimeSettings {
    int zone = 14; // UTC+0
    bool ntp = false; // takes its time from an NTP server
    int timeMode = 0; // 0: 24 hours
    int dateMode = 1; // 1: day, month, year
    std::int64_t offsetMs = 0; // set by a write of the date and time
};

// One thing the device received, for tests to read back, as a transport
// hands it to the store (DeviceStore::noteReceived).
struct Received {
    std::int64_t timeMs = 0;
    std::string transport; // "session", "probe", ...
    int session = 0;
    std::string what; // command name
    Json::Value detail;
};

// A received thing as the device keeps it: its detail as compact JSON text.
// The list grows with every request until it holds 256 a device: the tree
// of a web request's members and headers took five times the memory of its
// text, in many small pieces, and all of it new memory, whose first touch
// (a page fault, and the allocator's heap grown a page at a time) cost more
// than the rest of the request's work in a batch of hundreds of devices.
struct KeptReceived {
    KeptReceived() = default;
    explicit KeptReceived(Received&& r);

    // The entry of the "received" command: the detail with "t",
    // "transport", "session" and "what" added. The same tree as the
    // detail's, whatever form it is kept in.
    Json::Value entry() const;

    std::int64_t timeMs = 0;
    std::string transport;
    int session = 0;
    std::string what;
    std::string text; // the detail, unless `tree` holds it
    // The detail as it came, for one that its text would not give back as it
    // was (a real that is no finite number) or that holds a long text.
    std::optional<Json::Value> tree;
};

// What a device offers for restoring its defaults (reset_profile.h): the
// reset items of its web interface (names of kResetItems), its
// factory-reset types, and the network settings a network reset returns
// to (the address, mask, gateway, DNS and DHCP; the ports stay).
struct ResetProfile {
    std::vector<std::string> items;
    std::vector<std::string> factoryTypes; // empty: no reset by type
    Network factoryNet;
};

// What the device information (parameter messages 502 and 803) and the
// disk list (503) report beyond the identity (settings/device_info.h).
struct InfoState {
    std::string ddnsStatus = "offline"; // the DDNS host status text (502, byte 256)
    bool ddnsCodeForm = false; // 502 byte 291 0xAA: byte 256 holds ddnsCode instead
    int ddnsCode = 0;
    bool p2pSwitch = true; // 803 byte 56, 502 byte 471
    std::vector<std::uint64_t> diskBytes; // disk i's size; a disk past the list has 2 TiB
};

struct Device {
    int index = 0; // position in the store; stable for the run

    // Identity.
    Kind kind = Kind::Ipc;
    int deviceType = 4; // bits 40..43 of the device-type word
    std::string model;
    std::string manufacturer = "1";
    std::string productCode;
    std::string name;
    std::string mac;
    std::string serial;
    std::array<std::uint8_t, 16> devId {}; // the multicast "dev id"
    std::uint32_t deviceId = 0;
    std::string firmware;
    std::string hardware;
    std::string p2pId;

    // Capabilities.
    std::vector<Channel> channels;
    int analogChannels = 0;
    int alarmIn = 0;
    int alarmOut = 0;
    int disks = 1; // the storage list of message 503
    InfoState info;
    int videoFormat = 0; // 0 PAL, 1 NTSC
    // Whether the per-channel parameter records of a channel whose camera
    // is offline are sent. Some recorder firmware sends none of them, so
    // that the records after such a channel are not at their channel's
    // place; the alarm stream (815) never has one (settings/encode_streams.cpp).
    bool offlineRecords = true;
    int maxSessions = 10;
    bool onvif = false; // answers WS-Discovery and serves the ONVIF device service

    // Accounts. The main account is the first administrator (the one the
    // web interface's user path and an activation write).
    bool activated = true;
    std::vector<User> users;
    PasswordRules passwordRules; // what every new password is held to

    Network net;
    KeyPair keys;
    // Parameter records by (message number, channel).
    std::map<std::pair<int, int>, std::vector<std::uint8_t>> params;
    std::int32_t evenCheck = 0;
    TimeSettings time;
    // Fields of the device-information record set by hand, by their
    // login-response keys (record_fields.h); they win over what the record
    // would otherwise say.
    std::map<std::string, Json::Value> recordFields;
    Faults faults;
    ResetProfile reset;
    UpgradePlan upgrade;
    // What the device has recorded (model/recordings.h): the recordings of
    // every channel are made from it when asked.
    RecordingSchedule recordings = defaultRecordingSchedule();

    // Run-time state, not saved.
    bool rebooting = false;
    int boots = 0;
    int sessions = 0; // logged-in VLNet-protocol sessions
    std::vector<WebSession> webSessions;
    std::deque<KeptReceived> received;

    bool online() const { return !rebooting && !faults.offline; }
    const User* findUser(const std::string& userName) const;
    User* findUser(const std::string& userName);
    // The main account: the first administrator, else the first user; null
    // without users.
    const User* mainAccount() const;
    User* mainAccount();
    // Device type number shifted into the 64-bit device-type word.
    std::uint64_t typeWord() const { return std::uint64_t(deviceType & 0xF) << 40; }
};

} // namespace devsim
