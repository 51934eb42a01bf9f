#pragma once
// The device side of the remote tests (REMOTE_TEST and REMOTE_TEST_STOP,
// platform/vlnet/PROTOCOL.md "Remote tests"): the data block each test
// command carries, checked and noted for the `received` list, and the
// replies the device sends for it, as pure functions over the device and
// its switches. The session server (session_server.cpp) sends the replies
// at their delays and drops those of a stopped test.
#include "model/device.h"
#include "model/store.h"
#include "wire.h"

#include <cstdint>
#include <json/value.h>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace devsim
{

// A Wi-Fi network the device finds (test 420): one 236-byte entry.
struct WifiNetwork {
    std::string ssid;
    std::string mac;
    std::string security;
    std::int32_t rssi = 0;
    std::string psk;
};

// How one device answers its remote tests (control command `remote_test`;
// not saved with the state).
struct RemoteTestSwitches {
    // Per test command: its replies cut or padded with zeros to this many
    // bytes (0: replies of no bytes).
    std::map<int, int> lengths;
    // What the Wi-Fi scan finds.
    std::vector<WifiNetwork> wifi { { "lab-office", "02:11:22:33:44:01", "WPA2-PSK", -41, "" },
        { "lab-guest", "02:11:22:33:44:02", "OPEN", -67, "" } };
    int emailDelayMs = 1000; // e-mail tests (301, 413, 427) reply this much later
    int formatStepMs = 100; // between the progress replies of a disk format (309, 374)
    std::uint64_t totalBandwidth = 100000000; // test 425, bit/s
    std::uint64_t usedBandwidth = 12500000;
    // The record length word of each PIR record (723); unset: the record's
    // own length. 0 or negative describe no records.
    std::optional<std::int32_t> pirRecordLength;
    // The result every item of a thumbnail delete (426) is answered with;
    // 0: deleted.
    std::int32_t thumbnailDeleteResult = 0;
};

// The switches of every device, for the session server and the control
// channel (any thread).
class RemoteTestBoard
{
public:
    RemoteTestSwitches get(int device) const;
    void set(int device, RemoteTestSwitches switches);

private:
    mutable std::mutex m_lock;
    std::map<int, RemoteTestSwitches> m_switches;
};

// The control command `remote_test`: changes the device's switches from
// the request (`clear` first resets them) and answers them under
// `remote_test`; a member of a wrong type fails the command and changes
// nothing.
Json::Value remoteTestControl(
    RemoteTestBoard& board, int device, const Json::Value& request, Json::Value answer);

// One reply the device sends for a test, `delayMs` after its answer (or
// after the reply before it).
struct PlannedReply {
    int delayMs = 0;
    std::vector<std::uint8_t> bytes;
};

// What the device does with one REMOTE_TEST: the answer's result word, the
// replies to send (the last one carries the last flag), and whether it
// reboots once the answer has left.
struct RemoteTestPlan {
    std::int32_t result = vlwire::kOk;
    std::vector<PlannedReply> replies;
    bool reboot = false;
    // A thumbnail delete (426) that the device answers 0: the records whose
    // thumbnails go (session/thumbnail_deletes.h).
    std::vector<vlwire::DayRecord> deletedThumbnails;
};

// Reads a REMOTE_TEST payload for the logged-in `user` of device `id`:
// kBadRequest for a payload without its head or a data block of another
// size or form than the command's, kUnsupported for a command the device
// does not know, kNoRight without the settings right. `note` gets the
// command, time-out, test number, the block's size, its first 2048 bytes
// as hex and the fields the device read from it.
RemoteTestPlan planRemoteTest(const DeviceStore& store, int id, const std::string& user,
    const std::vector<std::uint8_t>& payload, const RemoteTestSwitches& switches, Json::Value& note);

} // namespace devsim
