#pragma once
// The device side of the multicast discovery protocol, without sockets: what
// each simulated device answers to one request datagram, and what the
// request changes on it (first password, network settings).
//
// Every device answers a search (unless its manufacturer is not asked for),
// and handles the entry of an activation or update that carries its dev id,
// as a real device does:
//   - a reply is a DecReply sealed to the request's key blob, in a Multicast
//     that carries the device's own stable key blob;
//   - activation results: 0 success, 1 not support (client type), 2 check
//     error (no SetPassword inside), 3 key error (cannot be opened),
//     4 rule not met, 5 weak password, 6 already activated, 7 save failed,
//     8 the camera password breaks the rules (checked only when the
//     cameras do not sync to the device's own password);
//   - update: a request without a nonce, or with one that is unknown, used or
//     expired, is answered "need auth" (3) with a fresh nonce; with a valid
//     nonce the digest SHA-256(password | nonce) of an enabled admin is
//     checked (2 check error when wrong), then the listed fields are applied
//     (0), 1 for a field the device cannot set, 4 when the settings are
//     refused. A nonce is used once and lives nonceValidityMs. In the legacy
//     mode the device takes SHA-256(password) with no nonce at all.
// Fault switches shape the answers (MulticastSwitches).
//
// Not thread-safe: devsim calls it on its one I/O thread.
#include "model/log.h"
#include "model/store.h"
#include "multicast/multicast.pb.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <json/value.h>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace devsim
{

// Fault switches of one device's multicast side (control command
// "multicast").
struct MulticastSwitches {
    bool noAnswer = false; // reads requests, answers nothing
    bool wrongPrefix = false; // answers start 0x11 0xAB
    bool oversize = false; // answers padded to 1500 bytes (the padding after the reply)
    bool badTag = false; // the envelope's tag is corrupted
    int lateMs = 0; // answers leave this much later (on top of the request's delay)
    int copies = 1; // each answer is sent this many times
    bool badUtf8 = false; // the search answer's device name is not UTF-8
    bool legacyUpdate = false; // updates without nonces
    bool saveFail = false; // activation 7, update 4
    // Applies an update but its success answer never leaves (a lost
    // datagram); every other answer goes out.
    bool loseUpdateSuccess = false;
    // Takes an activation's password but its success answer never leaves,
    // nor the "activated already" that copies of the request then get;
    // every other answer goes out.
    bool loseActivationSuccess = false;
    // The next that many searches go unanswered (read and noted): a search
    // is known by its request's key blob, so every copy of one (one a
    // socket of the searcher) is silent. Counts down as searches come.
    int skipSearches = 0;
    std::string skippingKey; // the key blob of the search being skipped
};

Json::Value switchesToJson(const MulticastSwitches& s);
// Reads the switches present in `v` into `s`. False with a message on a bad value.
bool applySwitchesJson(MulticastSwitches& s, const Json::Value& v, std::string* error);

// One answer to send: from the device's own address, after delayMs.
struct MulticastAnswer {
    int device = 0;
    std::string datagram;
    int delayMs = 0;
    int copies = 1;
};

// Where a request came from and went to, for the device's received log.
struct MulticastOrigin {
    std::string family; // "v4" or "v6"
    std::string peer; // "addr:port" / "[addr]:port"
    std::string to; // destination address
};

class MulticastResponder
{
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    MulticastResponder(DeviceStore& store, EventLog& log, Clock clock = &std::chrono::steady_clock::now);

    // The devices of `candidates` that one datagram (prefix included) is
    // for: every one for a search, only those an entry names by its dev id
    // for an activation or an update, none for a datagram no device reads.
    // A device that no entry names reads the request and lets it be, as
    // handle() does: leaving it out changes no answer and no note, and
    // spares reading each request once per device played.
    std::vector<int> addressees(const std::string& datagram, const std::vector<int>& candidates) const;

    // The answers of the devices `targets` to one datagram (prefix included).
    std::vector<MulticastAnswer> handle(
        const std::string& datagram, const std::vector<int>& targets, const MulticastOrigin& origin);

    const MulticastSwitches& switches(int id) const;
    void setSwitches(int id, const MulticastSwitches& s);

    void setNonceValidityMs(int ms) { m_nonceMs = ms; }
    int nonceValidityMs() const { return m_nonceMs; }

    // Numbers of the DeviceInfo fields an update may set.
    static bool settable(std::uint32_t field);

private:
    struct Nonce {
        std::string value;
        std::chrono::steady_clock::time_point expires;
    };
    // Settings of a device that the device record does not keep.
    struct Extra {
        std::string wirelessIp;
        std::string netCard = "eth0";
        bool cloudSwitch = false;
    };

    // The DecReply of a search, or false when the device stays silent.
    bool search(int id, const multicast::Multicast::SearchDeviceRequest& request, Json::Value& note,
        multicast::DecReply& reply);
    std::int32_t activate(int id, const multicast::DecRequest& request, bool opened, Json::Value& note);
    std::int32_t update(
        int id, const multicast::DecRequest& request, bool opened, Json::Value& note, std::string* nonce);
    std::int32_t applyUpdate(int id, const multicast::DecRequest::UpdateInfo& update, Json::Value& note);
    // Whether device `id` stays silent to a search with this key blob
    // (skipSearches), counting the search down when it is a new one.
    bool skipsSearch(int id, const std::string& key);
    std::string issueNonce(int id);
    bool takeNonce(int id, const std::string& nonce);
    // The answer datagram of device `id` (switches applied); empty when it
    // cannot be sealed to engineKey.
    std::string wrap(int id, const std::string& engineKey, multicast::DecReply& reply);

    DeviceStore& m_store;
    EventLog& m_log;
    Clock m_clock;
    int m_nonceMs = 30000;
    std::map<int, MulticastSwitches> m_switches;
    std::map<int, std::vector<Nonce>> m_nonces;
    std::map<int, Extra> m_extra;
    std::mt19937 m_random;
};

} // namespace devsim
