/*
 * Answers multicast datagrams on behalf of the simulated devices. addressees narrows candidate
 * devices to those a datagram concerns; handle decodes it once, then for each online target either
 * builds a search answer or opens the sealed pack addressed to it and runs an activation or a
 * settings update, filing what it saw with the store and returning sealed answers with their delay
 * and copy count. Per-device switches, issued nonces and extra settings live in maps keyed by
 * device id inside the responder, while device data is read and changed only through DeviceStore's
 * read, modify and setNetwork. wrap seals each reply for the requester's key and alters it as the
 * switches ask.
 */
#include "multicast/multicast_responder.h"

#include "common/crypto/envelope.h"
#include "common/hex.h"
#include "common/json.h"
#include "model/password_rules.h"
#include "multicast/datagram.h"

#include <algorithm>
#include <arpa/inet.h>
#include <set>

namespace devsim
{

namespace
{

// The device's 16-byte id as a raw byte string, the form in which packs name devices and replies
// carry dev_id.
std::string answerBytesOf(const std::array<std::uint8_t, 16>& id)
{
    return std::string(reinterpret_cast<const char*>(id.data()), id.size());
}

// Category numbers of the search answer: Ipc 0, Nvr 1, any other kind 2.
int categoryOf(Kind kind)
{
    return kind == Kind::Ipc ? 0 : (kind == Kind::Nvr ? 1 : 2);
}

bool isIp4(const std::string& text)
{
    in_addr a {};
    return inet_pton(AF_INET, text.c_str(), &a) == 1;
}

// The activation's answer to a device that has its password already.
constexpr std::int32_t kActivatedAlready = 6;

// Activation results of the device's password rules for its main account:
// 4 a rule not met, 5 a well-known weak password.
int activationRefusal(const std::string& password, const std::string& user, const PasswordRules& rules)
{
    // 0 means accepted, so callers test the result as a truth value; any failure other than a weak
    // password counts as an unmet rule.
    switch (checkPassword(password, user, rules)) {
    case PasswordCheck::Ok:
        return 0;
    case PasswordCheck::Weak:
        return 5;
    default:
        return 4;
    }
}

// Wire bytes of a varint.
std::string varint(std::uint64_t v)
{
    // Base-128 as protobuf writes it: seven bits per byte, low bits first, high bit set on every
    // byte but the last. E.g. 300 gives 0xAC 0x02.
    std::string out;
    while (v >= 0x80) {
        out.push_back(char((v & 0x7F) | 0x80));
        v >>= 7;
    }
    out.push_back(char(v));
    return out;
}

constexpr std::size_t kOversize = 1500;

} // namespace

// Names match those applySwitchesJson reads; copies goes out under "duplicate" as a number.
Json::Value switchesToJson(const MulticastSwitches& s)
{
    Json::Value o(Json::objectValue);
    o["no_answer"] = s.noAnswer;
    o["wrong_prefix"] = s.wrongPrefix;
    o["oversize"] = s.oversize;
    o["bad_tag"] = s.badTag;
    o["late_ms"] = s.lateMs;
    o["duplicate"] = s.copies;
    o["bad_utf8"] = s.badUtf8;
    o["legacy_update"] = s.legacyUpdate;
    o["save_fail"] = s.saveFail;
    o["lose_update_success"] = s.loseUpdateSuccess;
    o["lose_activation_success"] = s.loseActivationSuccess;
    o["skip_searches"] = s.skipSearches;
    return o;
}

// Reads into a copy and assigns it to s only when the reader reports no error, so one bad value
// leaves every switch as it was and fills error.
bool applySwitchesJson(MulticastSwitches& s, const Json::Value& v, std::string* error)
{
    MulticastSwitches copy = s;
    vljson::reader r(v, vljson::policy::exact);
    // "duplicate": true sends every answer twice; a number, that many times.
    if (const Json::Value* duplicate = r.get("duplicate"); duplicate && duplicate->isBool())
        copy.copies = duplicate->asBool() ? 2 : 1;
    else
        r.read("duplicate", copy.copies, 1, 10);
    r.read("no_answer", copy.noAnswer);
    r.read("wrong_prefix", copy.wrongPrefix);
    r.read("oversize", copy.oversize);
    r.read("bad_tag", copy.badTag);
    r.read("late_ms", copy.lateMs, 0, 600000);
    r.read("bad_utf8", copy.badUtf8);
    r.read("legacy_update", copy.legacyUpdate);
    r.read("save_fail", copy.saveFail);
    r.read("lose_update_success", copy.loseUpdateSuccess);
    r.read("lose_activation_success", copy.loseActivationSuccess);
    // A new skip count also forgets the search being skipped, so counting starts with the next
    // search key.
    if (r.has("skip_searches")) {
        r.read("skip_searches", copy.skipSearches, 0, 1000);
        copy.skippingKey.clear();
    }
    if (!r.ok()) {
        if (error)
            *error = r.error();
        return false;
    }
    s = copy;
    return true;
}

// The generator is seeded once from std::random_device and gives nonce bytes and answer delays.
MulticastResponder::MulticastResponder(DeviceStore& store, EventLog& log, Clock clock)
    : m_store(store)
    , m_log(log)
    , m_clock(std::move(clock))
    , m_random(std::random_device {}())
{
}

// A device with no entry gets one shared default instance, so reading switches never adds to the
// map.
const MulticastSwitches& MulticastResponder::switches(int id) const
{
    static const MulticastSwitches none;
    auto it = m_switches.find(id);
    return it == m_switches.end() ? none : it->second;
}

void MulticastResponder::setSwitches(int id, const MulticastSwitches& s)
{
    m_switches[id] = s;
}

// Copies of one search carry the same engine key: the first spends one skip and remembers the key,
// later copies with that key are skipped for free. E.g. skipSearches 2 and keys A, A, B, C: A
// skipped (count 1), A skipped again, B skipped (count 0), C answered.
bool MulticastResponder::skipsSearch(int id, const std::string& key)
{
    auto it = m_switches.find(id);
    if (it == m_switches.end())
        return false;
    MulticastSwitches& s = it->second;
    if (!s.skippingKey.empty() && s.skippingKey == key)
        return true; // another copy of the search being skipped
    s.skippingKey.clear();
    if (s.skipSearches <= 0)
        return false;
    --s.skipSearches;
    s.skippingKey = key;
    return true;
}

// Update field numbers applyUpdate can apply; any other field fails the whole update with result 1
// before anything changes.
bool MulticastResponder::settable(std::uint32_t field)
{
    switch (field) {
    case 1:
    case 3:
    case 6:
    case 14:
    case 15:
    case 16:
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
    case 25:
    case 32:
    case 33:
    case 100:
        return true;
    default:
        return false;
    }
}

// An undecodable datagram concerns nobody; one that is not a pack request, such as a search,
// concerns every candidate; a pack request concerns only candidates whose 16-byte id one of its
// packs names. A bad id leaves isNamed false.
std::vector<int> MulticastResponder::addressees(
    const std::string& datagram, const std::vector<int>& candidates) const
{
    multicast::Multicast request;
    if (vlsdk::decode_datagram(datagram, request) != vlsdk::datagram_status::ok)
        return {};
    if (request.content_case() != multicast::Multicast::kRequest)
        return candidates;
    std::set<std::string> named;
    for (const auto& pack : request.request().pack_requests())
        named.insert(pack.dev_id());
    std::vector<int> out;
    for (int id : candidates) {
        bool isNamed = false;
        m_store.read(id, [&](const Device& d) { isNamed = named.count(answerBytesOf(d.devId)) != 0; });
        if (isNamed)
            out.push_back(id);
    }
    return out;
}

// Decodes once, then handles each target in turn. Offline targets, targets no pack names and
// unknown message kinds produce nothing and are not filed; every other target is filed with
// noteReceived, answered or not. A silent device still opens and files a request but applies
// nothing.
std::vector<MulticastAnswer> MulticastResponder::handle(
    const std::string& datagram, const std::vector<int>& targets, const MulticastOrigin& origin)
{
    std::vector<MulticastAnswer> out;
    multicast::Multicast request;
    // A device reads nothing from a datagram that is not whole and ours.
    if (vlsdk::decode_datagram(datagram, request) != vlsdk::datagram_status::ok)
        return out;
    const std::string& engineKey = request.pub_key();
    // One timestamp for every entry filed from this datagram.
    const auto now = std::chrono::system_clock::now().time_since_epoch();

    auto note = [&](const char* what) {
        Json::Value n(Json::objectValue);
        n["family"] = origin.family;
        n["peer"] = origin.peer;
        n["to"] = origin.to;
        n["size"] = Json::UInt64(datagram.size());
        n["key"] = vlhex::to_hex(engineKey);
        n["what"] = what;
        return n;
    };
    auto file = [&](int id, const char* what, const Json::Value& detail) {
        Received r;
        r.timeMs = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
        r.transport = "multicast";
        r.what = what;
        r.detail = detail;
        r.detail.removeMember("what");
        m_store.noteReceived(id, std::move(r));
    };
    // The answer's delay in ms: uniform in 0..delay with delay capped at 60000, plus the device's
    // late_ms. E.g. delay 500 and late_ms 1000 give 1000 to 1500.
    auto spread = [&](int id, std::uint32_t delay) {
        int ms = delay == 0
            ? 0
            : int(std::uniform_int_distribution<std::uint32_t>(0, std::min(delay, 60000u))(m_random));
        return ms + switches(id).lateMs;
    };

    for (int id : targets) {
        bool online = false, drop = false;
        std::string devId;
        m_store.read(id, [&](const Device& d) {
            online = d.online();
            drop = d.faults.dropReplies;
            devId = answerBytesOf(d.devId);
        });
        if (!online)
            continue;
        const MulticastSwitches& sw = switches(id);
        const bool silent = drop || sw.noAnswer;
        multicast::DecReply reply;
        std::uint32_t delay = 0;
        Json::Value detail;
        const char* what = "";

        if (request.content_case() == multicast::Multicast::kSearchDeviceRequest) {
            const auto& search = request.search_device_request();
            what = "SEARCH";
            detail = note(what);
            delay = search.delay();
            // search runs first so the note records the request and any filtering; a silent device
            // does not spend a skip.
            if (!this->search(id, search, detail, reply) || silent) {
                detail["answered"] = false;
                file(id, what, detail);
                continue;
            }
            // Only a search this device would answer counts against skip_searches.
            if (skipsSearch(id, engineKey)) {
                detail["answered"] = false;
                detail["skipped"] = true;
                file(id, what, detail);
                continue;
            }
        } else if (request.content_case() == multicast::Multicast::kRequest) {
            const auto& packs = request.request().pack_requests();
            // The pack whose dev_id is this device's; a request naming only other devices is
            // passed over without a filing.
            auto pack = std::find_if(
                packs.begin(), packs.end(), [&](const auto& p) { return p.dev_id() == devId; });
            if (pack == packs.end())
                continue;
            delay = request.request().delay();
            std::optional<std::string> plain;
            vlsdk::x25519_key_pair own;
            m_store.read(id, [&](const Device& d) {
                own.set_private_key(std::string(reinterpret_cast<const char*>(d.keys.privateKey.data()), 32));
            });
            // The engine's key from the datagram and the device's private key open the pack; an
            // unusable key blob or a failed open leaves plain empty, and the request counts as not
            // opened.
            if (auto peer = vlsdk::public_key_of_blob(engineKey))
                plain = vlsdk::open_envelope(own, *peer, pack->enc_data());
            multicast::DecRequest inner;
            const bool opened = plain && inner.ParseFromString(*plain);
            what = !opened                 ? "SEALED"
                : inner.has_set_password() ? "SET_PASSWORD"
                : inner.has_update_info()  ? "UPDATE_INFO"
                                           : "REQUEST";
            detail = note(what);
            detail["packs"] = packs.size();
            detail["opened"] = opened;
            if (silent) {
                detail["answered"] = false;
                file(id, what, detail);
                continue;
            }
            if (opened && inner.has_update_info()) {
                std::string nonce;
                // update may put a fresh challenge in nonce, which travels back in the reply.
                const std::int32_t result = update(id, inner, true, detail, &nonce);
                if (result == 0 && sw.loseUpdateSuccess) {
                    // Applied: the answer is lost on its way.
                    detail["answered"] = false;
                    detail["lost"] = true;
                    file(id, what, detail);
                    continue;
                }
                reply.mutable_update_info()->set_result(result);
                reply.mutable_update_info()->set_nonce(nonce);
            } else {
                // What cannot be opened is answered as a key error of an
                // activation: the device cannot tell what it was.
                const std::int32_t result = activate(id, inner, opened, detail);
                if ((result == 0 || result == kActivatedAlready) && opened && sw.loseActivationSuccess) {
                    // Activated, now or by an earlier copy of the request:
                    // the answer is lost on its way.
                    detail["answered"] = false;
                    detail["lost"] = true;
                    file(id, what, detail);
                    continue;
                }
                reply.mutable_set_password()->set_result(result);
            }
        } else {
            continue;
        }

        // Sealing depends on the request's key; when it fails the exchange is filed with an error
        // and no answer is returned.
        std::string answer = wrap(id, engineKey, reply);
        detail["answered"] = !answer.empty();
        if (answer.empty())
            detail["error"] = "the request's key blob is unusable";
        file(id, what, detail);
        if (!answer.empty())
            out.push_back({ id, std::move(answer), spread(id, delay), sw.copies });
    }
    return out;
}

// Records the request's fields in note before filtering. A non-empty manufacturer list without the
// device's manufacturer filters it out and leaves reply untouched; otherwise reply is filled from
// the device and its extra settings. Returns whether the device answers.
bool MulticastResponder::search(int id, const multicast::Multicast::SearchDeviceRequest& request,
    Json::Value& note, multicast::DecReply& reply)
{
    note["must_understand"] = request.must_understand();
    note["delay"] = request.delay();
    Json::Value manufactures(Json::arrayValue);
    for (const auto& m : request.manufactures())
        manufactures.append(m);
    note["manufactures"] = manufactures;
    Json::Value values(Json::arrayValue);
    for (auto v : request.values())
        values.append(v);
    note["values"] = values;

    // operator[] creates default extra settings for a device that has none.
    const Extra& extra = m_extra[id];
    bool wanted = true;
    m_store.read(id, [&](const Device& d) {
        if (request.manufactures_size() > 0
            && std::find(request.manufactures().begin(), request.manufactures().end(), d.manufacturer)
                == request.manufactures().end()) {
            wanted = false;
            return;
        }
        auto* found = reply.mutable_search_device();
        auto* info = found->mutable_info();
        info->set_dev_type(d.model);
        info->set_software_version(d.firmware);
        info->set_dev_name(d.name);
        info->set_mac(d.mac);
        info->set_phyname("eth0");
        info->set_manufacture(d.manufacturer);
        info->set_p2pid(d.p2pId);
        info->set_channel_num(std::uint32_t(d.channels.size()));
        info->set_analog_num(std::uint32_t(d.analogChannels));
        info->set_category(categoryOf(d.kind));
        info->set_activated(d.activated);
        info->set_wired_ip(d.net.ip);
        info->set_wired_mask(d.net.mask);
        info->set_wired_gw(d.net.gateway);
        info->set_wired_dns1(d.net.dns1);
        info->set_wired_dns2(d.net.dns2);
        info->set_web_port(d.net.webPort);
        info->set_wireless_ip(extra.wirelessIp);
        info->set_is_dhcp(d.net.dhcp);
        info->set_wired_connect(true);
        info->set_ip6_link_local(d.net.ipv6);
        info->set_sys_channel_num(std::uint32_t(d.channels.size()));
        info->set_product_code(d.productCode);
        info->set_sn(d.serial);
        info->set_net_card(extra.netCard);
        info->set_cloud_switch(extra.cloudSwitch);
        info->set_dev_data(d.hardware);
        info->set_input_pin_count(std::uint32_t(d.alarmIn));
        info->set_output_pin_count(std::uint32_t(d.alarmOut));
        info->set_support_two_way_talk(d.kind == Kind::Ipc ? 1 : 0);
        info->set_media_port(d.net.mediaPort);
        info->set_rtsp_port(d.net.rtspPort);
        found->add_ids(d.deviceId);
        // The same limits are announced for every device: names of 1 to 32 characters, editable
        // wired settings and DHCP, and a web port that is not fixed.
        auto* limit = found->mutable_dev_limit();
        limit->mutable_dev_name()->set_min_length(1);
        limit->mutable_dev_name()->set_max_length(32);
        limit->mutable_dev_name()->set_least_combine_number(1);
        limit->set_wired_ip(true);
        limit->set_wired_mask(true);
        limit->set_wired_gw(true);
        limit->set_wired_dns1(true);
        limit->set_wired_dns2(true);
        limit->set_is_dhcp(true);
        limit->mutable_web_port()->set_fixed_value(false);
    });
    if (!wanted)
        note["filtered"] = true;
    return wanted;
}

// Checks run in this order and the first failure decides: not opened 3, no set_password 2, already
// activated 6, client type other than 0 or 1 gives 1, main password refused 5 or 4, camera
// password refused 8, save_fail 7; otherwise the device is activated and 0 returned. Each code is
// also written to note.
std::int32_t MulticastResponder::activate(
    int id, const multicast::DecRequest& request, bool opened, Json::Value& note)
{
    auto result = [&](std::int32_t code) {
        note["result"] = code;
        return code;
    };
    if (!opened)
        return result(3);
    if (!request.has_set_password())
        return result(2);
    const auto& set = request.set_password();
    note["password"] = set.password();
    note["client_type"] = set.client_type();
    note["sync_onvif"] = set.sync_onvif();
    note["is_sync_pwd"] = set.is_sync_pwd();
    note["conn_ipc_pwd"] = set.conn_ipc_pwd();
    bool activated = false;
    std::string ip;
    // The account the password rules are checked against; "admin" when the device has no main
    // account.
    std::string account = "admin";
    PasswordRules rules;
    m_store.read(id, [&](const Device& d) {
        activated = d.activated;
        ip = d.net.ip;
        rules = d.passwordRules;
        if (const User* main = d.mainAccount())
            account = main->name;
    });
    if (activated)
        return result(kActivatedAlready);
    if (set.client_type() != 0 && set.client_type() != 1)
        return result(1);
    if (int refused = activationRefusal(set.password(), account, rules))
        return result(refused);
    // A recorder that syncs its cameras gives them its own password: the
    // camera password it was sent is then unused, and not checked.
    if (!set.is_sync_pwd() && !set.conn_ipc_pwd().empty()
        && activationRefusal(set.conn_ipc_pwd(), account, rules))
        return result(8);
    if (switches(id).saveFail)
        return result(7);
    m_store.modify(id, [&](Device& d) {
        d.activated = true;
        // The password is the main account's: "admin" on most devices, the
        // edition's own user on a device made for it.
        User* admin = d.mainAccount();
        if (!admin) {
            d.users.push_back(User {});
            admin = &d.users.back();
            admin->name = "admin";
            admin->admin = true;
        }
        admin->password = set.password();
    });
    m_log.device(id, ip, "activated over multicast");
    return result(0);
}

// 16 bytes, each the low byte of one draw from the generator, valid until now plus m_nonceMs by
// the injected clock.
std::string MulticastResponder::issueNonce(int id)
{
    std::string nonce(16, '\0');
    for (auto& c : nonce)
        c = char(m_random());
    auto& book = m_nonces[id];
    // A device keeps a few outstanding nonces: each copy of a request (one per
    // socket of the client) gets one, and any of them may come back.
    if (book.size() >= 16)
        book.erase(book.begin());
    // The book is oldest first, so at 16 outstanding the oldest is dropped before this one is
    // added.
    book.push_back({ nonce, m_clock() + std::chrono::milliseconds(m_nonceMs) });
    return nonce;
}

// Expired nonces are purged first, then a match is removed, so each nonce is accepted once; false
// when unknown, expired or already used.
bool MulticastResponder::takeNonce(int id, const std::string& nonce)
{
    auto& book = m_nonces[id];
    const auto now = m_clock();
    book.erase(std::remove_if(book.begin(), book.end(), [&](const Nonce& n) { return n.expires <= now; }),
        book.end());
    auto it = std::find_if(book.begin(), book.end(), [&](const Nonce& n) { return n.value == nonce; });
    if (it == book.end())
        return false;
    book.erase(it);
    return true;
}

// Returns 2 for a request not opened or without update info, or when the user check fails; 3, with
// a fresh nonce in nonceOut, when a required nonce is missing or not outstanding; otherwise
// applyUpdate's code. nonceOut must be non-null, since result reads it.
std::int32_t MulticastResponder::update(
    int id, const multicast::DecRequest& request, bool opened, Json::Value& note, std::string* nonceOut)
{
    auto result = [&](std::int32_t code) {
        note["result"] = code;
        if (!nonceOut->empty())
            note["nonce_issued"] = vlhex::to_hex(*nonceOut);
        return code;
    };
    if (!opened || !request.has_update_info())
        return result(2);
    const auto& update = request.update_info();
    note["username"] = update.username();
    note["pwd_hash"] = vlhex::to_hex(update.pwd_hash());
    note["nonce"] = vlhex::to_hex(update.nonce());
    Json::Value fields(Json::arrayValue);
    for (auto f : update.update_fields())
        fields.append(f);
    note["update_fields"] = fields;

    const bool legacy = switches(id).legacyUpdate;
    note["legacy"] = legacy;
    if (!legacy) {
        // Outside legacy mode the request must bring back a nonce this device issued; a failing
        // one is answered with a new nonce to retry with.
        if (update.nonce().empty() || !takeNonce(id, update.nonce())) {
            *nonceOut = issueNonce(id);
            return result(3);
        }
    }
    bool allowed = false;
    m_store.read(id, [&](const Device& d) {
        const User* user = d.findUser(update.username());
        if (!user || !user->admin || !user->enabled)
            return;
        // The expected hash is SHA-256 of the stored password followed by the nonce, or of the
        // password alone in legacy mode; only an enabled admin user can match.
        const auto expected = vlsdk::sha256(user->password + (legacy ? std::string() : update.nonce()));
        allowed = expected && *expected == update.pwd_hash();
    });
    if (!allowed)
        return result(2);
    return result(applyUpdate(id, update, note));
}

// Works on copies of the device's settings, so a refused update changes nothing. An unknown field
// returns 1 at once; a port outside 1..65535, a mask that is not IPv4, a gateway or DNS neither
// empty nor IPv4, or save_fail return 4, as does a refusal by setNetwork, whose reason goes into
// note. Extra settings are stored last.
std::int32_t MulticastResponder::applyUpdate(
    int id, const multicast::DecRequest::UpdateInfo& update, Json::Value& note)
{
    const auto& info = update.info();
    Network net;
    std::string name, model, manufacturer, oldIp;
    m_store.read(id, [&](const Device& d) {
        net = d.net;
        name = d.name;
        model = d.model;
        manufacturer = d.manufacturer;
        oldIp = d.net.ip;
    });
    Extra extra = m_extra[id];
    bool netChanged = false;
    bool portsOk = true;
    Json::Value set(Json::objectValue);
    for (auto field : update.update_fields()) {
        if (!settable(field))
            return 1;
        switch (field) {
        case 3:
            name = info.dev_name();
            set["dev_name"] = name;
            break;
        case 1:
            model = info.dev_type();
            set["dev_type"] = model;
            break;
        case 6:
            manufacturer = info.manufacture();
            set["manufacture"] = manufacturer;
            break;
        case 25:
            net.ipv6 = info.ip6_link_local();
            set["ip6_link_local"] = net.ipv6;
            netChanged = true;
            break;
        case 21:
            net.dhcp = info.is_dhcp();
            net.pppoe = false; // the protocol knows DHCP and static alone
            set["is_dhcp"] = net.dhcp;
            netChanged = true;
            break;
        case 100:
            // Range-checked before the cast to 16 bits; a failed check returns 4 before net is
            // used.
            portsOk = portsOk && info.media_port() > 0 && info.media_port() <= 65535;
            net.mediaPort = std::uint16_t(info.media_port());
            set["media_port"] = info.media_port();
            netChanged = true;
            break;
        case 19:
            portsOk = portsOk && info.web_port() > 0 && info.web_port() <= 65535;
            net.webPort = std::uint16_t(info.web_port());
            set["web_port"] = info.web_port();
            netChanged = true;
            break;
        case 14:
            net.ip = info.wired_ip();
            set["wired_ip"] = net.ip;
            netChanged = true;
            break;
        case 15:
            net.mask = info.wired_mask();
            set["wired_mask"] = net.mask;
            // Besides ports, portsOk gathers the address checks; the wired IP itself is left to
            // setNetwork.
            portsOk = portsOk && isIp4(net.mask);
            netChanged = true;
            break;
        case 16:
            net.gateway = info.wired_gw();
            set["wired_gw"] = net.gateway;
            portsOk = portsOk && (net.gateway.empty() || isIp4(net.gateway));
            netChanged = true;
            break;
        case 17:
            net.dns1 = info.wired_dns1();
            set["wired_dns1"] = net.dns1;
            portsOk = portsOk && (net.dns1.empty() || isIp4(net.dns1));
            netChanged = true;
            break;
        case 18:
            net.dns2 = info.wired_dns2();
            set["wired_dns2"] = net.dns2;
            portsOk = portsOk && (net.dns2.empty() || isIp4(net.dns2));
            netChanged = true;
            break;
        case 20:
            extra.wirelessIp = info.wireless_ip();
            set["wireless_ip"] = extra.wirelessIp;
            break;
        case 32:
            extra.netCard = info.net_card();
            set["net_card"] = extra.netCard;
            break;
        case 33:
            extra.cloudSwitch = info.cloud_switch();
            set["cloud_switch"] = extra.cloudSwitch;
            break;
        }
    }
    note["info"] = set;
    if (!portsOk || switches(id).saveFail)
        return 4;
    if (netChanged) {
        std::string why;
        if (!m_store.setNetwork(id, net, &why)) {
            note["error"] = why;
            return 4;
        }
    }
    m_store.modify(id, [&](Device& d) {
        d.name = name;
        d.model = model;
        d.manufacturer = manufacturer;
    });
    m_extra[id] = extra;
    m_log.device(id, net.ip,
        "settings updated over multicast" + (netChanged ? " (was " + oldIp + ")" : std::string()));
    return 0;
}

// Sets dev_id and the private key from the store, then seals the serialized reply for the
// requester's key. Returns empty when the key blob gives no public key, the device has no private
// key or sealing fails. bad_utf8 acts before sealing, bad_tag on the sealed bytes, oversize and
// wrong_prefix on the finished datagram.
std::string MulticastResponder::wrap(int id, const std::string& engineKey, multicast::DecReply& reply)
{
    const MulticastSwitches& sw = switches(id);
    vlsdk::x25519_key_pair own;
    m_store.read(id, [&](const Device& d) {
        reply.set_dev_id(answerBytesOf(d.devId));
        own.set_private_key(std::string(reinterpret_cast<const char*>(d.keys.privateKey.data()), 32));
    });
    if (sw.badUtf8 && reply.has_search_device())
        reply.mutable_search_device()->mutable_info()->mutable_dev_name()->append("\xFF\xFE");
    const auto peer = vlsdk::public_key_of_blob(engineKey);
    if (!peer || own.empty())
        return {};
    auto sealed = vlsdk::seal_envelope(own, *peer, reply.SerializeAsString());
    if (!sealed)
        return {};
    if (sw.badTag)
        sealed->back() = char(sealed->back() ^ 0x5A);
    multicast::Multicast message;
    message.set_pub_key(own.blob());
    message.mutable_reply()->set_enc_data(*sealed);
    std::string datagram = vlsdk::encode_datagram(message);
    // Pads up to kOversize with one length-delimited field: key byte for field 6 wire type 2, a
    // varint length, then filler. E.g. a 300-byte datagram: pad = 1199, whose varint takes 2
    // bytes, so pad becomes 1197 and the datagram grows to 300 + 1 + 2 + 1197 = 1500.
    if (sw.oversize && datagram.size() + 4 < kOversize) {
        // Padding in a field no reader knows, after the reply: the first
        // 1024 bytes still hold the whole reply.
        std::size_t pad = kOversize - datagram.size() - 1;
        pad -= varint(pad).size();
        datagram.push_back(char(6 << 3 | 2));
        datagram += varint(pad);
        datagram.append(pad, 'P');
    }
    // Applied last, overwriting the second byte of the finished datagram, padding included.
    if (sw.wrongPrefix)
        datagram[1] = char(0xAB);
    return datagram;
}

} // namespace devsim
