/*
 * Hands out per-device transfer keys (random salts and X25519 key pairs) and checks what clients
 * send with them. issue makes the keys before taking m_lock; then, under the lock, it prunes the
 * device's expired keys, numbers the new ones from m_lastSeq and trims the table to kMaxKeys. take
 * removes a key from the table once it finds it, so each seq serves at most one check.
 * checkSecondaryAuth compares a PBKDF2-SHA256 proof made with a salt key, and openPassword opens a
 * sealed password with an X25519 key and checks it against the device's rules. inspect, installed
 * as the web server's inspector, runs both for every JSON request, and a store subscription
 * forgets a device's keys when it goes offline.
 */
#include "web/web_secrets.h"

#include "common/crypto/base64.h"
#include "common/hex.h"
#include "common/json.h"
#include "model/password_rules.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <vector>

namespace devsim
{

namespace
{

// Each key path answers with the same handler.
constexpr const char* kMaintenanceKeyPath = "/API/Maintenance/TransKey/Get";
constexpr const char* kLoginKeyPath = "/API/Login/TransKey/Get";
constexpr const char* kAccountRulesPath = "/API/AccountRules/Get";
// The two "type" names a client may ask for; any other name makes the whole request invalid.
constexpr const char* kSalt = "base_salt";
constexpr const char* kPublicKey = "base_x_public";
// Salt lengths: a camera (Kind::Ipc) gets 16 bytes, and every other kind gets 32. The proof must
// have the same length.
constexpr std::size_t kCameraSaltBytes = 16;
constexpr std::size_t kRecorderSaltBytes = 32;

// A secret compared in constant time.
bool sameSecret(const std::string& a, const std::string& b)
{
    // The lengths are compared first because CRYPTO_memcmp reads a.size() bytes from both buffers.
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// The text after the "0" that every text of "base_enc_password" begins with.
bool afterZero(const Json::Value& v, std::string* out)
{
    if (!v.isString())
        return false;
    const std::string text = v.asString();
    // The "0" must be followed by at least one character: "0" alone is refused, and "0abc" yields
    // "abc".
    if (text.size() < 2 || text[0] != '0')
        return false;
    *out = text.substr(1);
    return true;
}

} // namespace

// The store callback holds only a weak_ptr to m_alive. Once this object and its m_alive are
// destroyed, lock() fails and the callback returns without touching this.
WebSecrets::WebSecrets(DeviceStore& store, EventLog& log, int keyLifeMs)
    : m_store(store)
    , m_log(log)
    , m_keyLifeMs(keyLifeMs)
    , m_alive(std::make_shared<bool>(true))
{
    std::weak_ptr<bool> alive = m_alive;
    m_store.subscribe([this, alive](const StoreEvent& e) {
        if (e.kind != StoreEvent::WentOffline || !alive.lock())
            return;
        // Keys live in the device's memory.
        std::lock_guard<std::mutex> hold(m_lock);
        // m_lastSeq is kept, so a device's seq numbers keep rising across reboots and an old seq
        // never names a new key.
        m_keys.erase(e.id);
    });
}

WebSecrets::~WebSecrets()
{
    *m_alive = false;
}

void WebSecrets::addTo(WebServer& web)
{
    // This handler serves both key paths. Any failure, invalid_param or internal_error, is
    // answered with status 400.
    auto keys = [this](WebCall& c) {
        Json::Value lists;
        std::string error;
        // A "salt_iterations" switch of 0 (the default) means kSaltIterations. A missing "data" or
        // "type" reaches issue as a non-array and is refused there.
        if (!issue(c.device, vljson::member(vljson::member(c.json, "data"), "type"), &lists, &error,
                c.saltIterations ? c.saltIterations : kSaltIterations))
            return WebAnswer::failure(error, 400);
        Json::Value data(Json::objectValue);
        data["Key_lists"] = lists;
        return WebAnswer::success(data);
    };
    WebPath maintenance;
    // The maintenance path keeps WebPath's default session requirement; only the login path drops
    // it.
    maintenance.handle = keys;
    web.addPath(kMaintenanceKeyPath, std::move(maintenance));
    WebPath login;
    login.needsSession = false;
    login.handle = keys;
    web.addPath(kLoginKeyPath, std::move(login));

    // Told without a session too: a device that waits for its first password
    // shows its rules to whoever is to choose one.
    WebPath rules;
    rules.needsSession = false;
    rules.handle = [](WebCall& c) {
        PasswordRules held;
        // For an unknown device the read does nothing, so the default PasswordRules are told.
        c.store.read(c.device, [&](const Device& d) { held = d.passwordRules; });
        Json::Value data(Json::objectValue);
        data["password"] = accountRulesJson(held);
        return WebAnswer::success(data);
    };
    web.addPath(kAccountRulesPath, std::move(rules));

    // The inspector is run by the server before any handler or canned answer of a JSON request.
    web.setInspector([this](WebCall& c) { inspect(c); });
}

bool WebSecrets::issue(
    int device, const Json::Value& types, Json::Value* keyLists, std::string* error, int iterations)
{
    // The whole "type" array is checked before any key is made. One bad entry refuses the request,
    // and nothing is issued.
    if (!types.isArray() || types.empty() || types.size() > kMaxTypes) {
        *error = "invalid_param";
        return false;
    }
    for (const auto& t : types)
        if (!t.isString() || (t.asString() != kSalt && t.asString() != kPublicKey)) {
            *error = "invalid_param";
            return false;
        }
    bool recorder = false;
    std::string ip;
    if (!m_store.read(device, [&](const Device& d) {
            // The device must exist. Every kind other than Ipc counts as a recorder, for the salt
            // length.
            recorder = d.kind != Kind::Ipc;
            ip = d.net.ip;
        })) {
        *error = "invalid_param";
        return false;
    }

    // The keys are made before the lock: an X25519 key pair takes longer
    // than everything the lock guards, and every device's requests take it.
    const Clock::time_point now = Clock::now();
    std::vector<Key> made;
    std::vector<Json::Value> entries;
    for (const auto& t : types) {
        Key key;
        key.issued = now;
        Json::Value entry(Json::objectValue);
        entry["type"] = t.asString();
        if (t.asString() == kSalt) {
            key.salt = true;
            // A camera salt of 16 bytes shows as 24 Base64 characters, and a recorder salt of 32
            // bytes as 44.
            key.saltBytes.assign(recorder ? kRecorderSaltBytes : kCameraSaltBytes, '\0');
            if (RAND_bytes(reinterpret_cast<unsigned char*>(key.saltBytes.data()), int(key.saltBytes.size()))
                != 1) {
                // The client sees only "internal_error": the log says which.
                m_log.device(device, ip, "web transfer key: no random salt");
                *error = "internal_error";
                return false;
            }
            key.iterations = iterations;
            entry["key"] = vlsdk::base64_encode(key.saltBytes);
            entry["iter"] = key.iterations;
        } else {
            key.pair = std::make_shared<vlsdk::x25519_key_pair>();
            if (!key.pair->make()) {
                m_log.device(device, ip, "web transfer key: no X25519 key pair");
                *error = "internal_error";
                return false;
            }
            // One character that clients skip, then the key.
            entry["key"] = "0" + vlsdk::base64_encode(key.pair->public_key());
        }
        made.push_back(std::move(key));
        entries.push_back(std::move(entry));
    }

    *keyLists = Json::Value(Json::arrayValue);
    // Keys that leave the table are freed after the lock.
    std::vector<Key> dropped;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        auto& keys = m_keys[device];
        for (auto it = keys.begin(); it != keys.end();) {
            // Only this device's expired keys are pruned here. Other devices' keys are pruned on
            // their own next issue, or dropped when they go offline.
            if (now - it->second.issued > std::chrono::milliseconds(m_keyLifeMs)) {
                dropped.push_back(std::move(it->second));
                it = keys.erase(it);
            } else {
                ++it;
            }
        }
        for (size_t i = 0; i < made.size(); ++i) {
            // Seq numbers start at 1 for each device, since the map entry starts at 0. A first
            // request for both types gets seq 1 for the salt and 2 for the X25519 key.
            const std::int64_t seq = ++m_lastSeq[device];
            entries[i]["seq"] = Json::Int64(seq);
            keys[seq] = std::move(made[i]);
            // The map is ordered by seq, so begin() is the oldest key. The 65th live key evicts
            // the lowest seq, never a key just made, because new keys have the highest numbers.
            while (keys.size() > kMaxKeys) {
                dropped.push_back(std::move(keys.begin()->second));
                keys.erase(keys.begin());
            }
        }
    }
    // Entries go out in the order the types were asked for.
    for (auto& entry : entries)
        keyLists->append(std::move(entry));
    return true;
}

bool WebSecrets::take(int device, const Json::Value& seq, bool salt, Key* key, std::string* why)
{
    // Only a JSON integer is accepted: a seq sent as the string "5" is malformed and spends
    // nothing.
    if (!seq.isInt64()) {
        *why = "malformed";
        return false;
    }
    std::lock_guard<std::mutex> hold(m_lock);
    auto d = m_keys.find(device);
    if (d == m_keys.end()) {
        *why = "unknown_seq";
        return false;
    }
    auto it = d->second.find(seq.asInt64());
    if (it == d->second.end()) {
        *why = "unknown_seq";
        return false;
    }
    *key = std::move(it->second);
    d->second.erase(it);
    // A salt seq used where an X25519 key is wanted, or the reverse, reads as an unknown seq.
    if (key->salt != salt) {
        *why = "unknown_seq";
        return false;
    }
    if (Clock::now() - key->issued > std::chrono::milliseconds(m_keyLifeMs)) {
        *why = "expired";
        return false;
    }
    return true;
}

std::string WebSecrets::checkSecondaryAuth(int device, const std::string& user, const Json::Value& object)
{
    // A missing or non-string cipher is refused before take, so it leaves the key in place.
    if (!object.isObject() || !object["cipher"].isString())
        return "malformed";
    Key key;
    std::string why;
    if (!take(device, object["seq"], true, &key, &why))
        return why;
    // The key is already spent. A cipher whose decode comes back empty is refused as malformed and
    // still uses up the seq.
    const std::string proof = vlsdk::base64_decode(object["cipher"].asString());
    if (proof.empty())
        return "malformed";
    std::optional<std::string> password;
    m_store.read(device, [&](const Device& d) {
        if (const User* u = d.findUser(user))
            password = u->password;
    });
    if (!password)
        return "no_user";
    // The proof is as long as the salt.
    auto expected = vlsdk::pbkdf2_sha256(*password, key.saltBytes, key.iterations, key.saltBytes.size());
    // The copies of the password and of the expected proof are wiped before returning.
    OPENSSL_cleanse(password->data(), password->size());
    const bool ok = expected && sameSecret(*expected, proof);
    if (expected)
        OPENSSL_cleanse(expected->data(), expected->size());
    return ok ? "ok" : "wrong";
}

std::string WebSecrets::openPassword(
    int device, const std::string& user, const Json::Value& object, std::string* password)
{
    std::string cipher, peer;
    // The "0" prefix of both members is checked before take, so a badly formed object does not
    // spend its key. The size checks below come after take and do spend it.
    if (!object.isObject() || !afterZero(object["cipher"], &cipher) || !afterZero(object["peer_key"], &peer))
        return "malformed";
    Key key;
    std::string why;
    if (!take(device, object["seq"], false, &key, &why))
        return why;
    const std::string peerKey = vlsdk::base64_decode(peer);
    const std::string sealed = vlsdk::base64_decode(cipher);
    // The peer key must have the X25519 public key size, and the sealed text must be at least the
    // envelope's overhead.
    if (peerKey.size() != vlsdk::kPublicKeySize || sealed.size() < vlsdk::kWebSealedOverhead)
        return "malformed";
    auto opened = vlsdk::open_web_secret(*key.pair, peerKey, sealed);
    if (!opened)
        return "not_opened";
    *password = std::move(*opened);
    PasswordRules rules;
    m_store.read(device, [&](const Device& d) { rules = d.passwordRules; });
    // An unknown device leaves the default rules in `rules`.
    return passwordCheckName(checkPassword(*password, user, rules));
}

void WebSecrets::inspect(WebCall& c)
{
    const Json::Value& data = vljson::member(c.json, "data");
    if (!data.isObject())
        return;
    // A call without a session is checked as "admin".
    const std::string user = c.session ? c.session->user : std::string("admin");
    if (data.isMember("base_secondary_authentication")) {
        c.secrets.secondaryAuth = checkSecondaryAuth(c.device, user, data["base_secondary_authentication"]);
        c.note["secondary_auth"] = c.secrets.secondaryAuth;
    }
    if (data.isMember("base_enc_password")) {
        c.secrets.encPassword = openPassword(c.device, user, data["base_enc_password"], &c.secrets.password);
        c.note["enc_password"] = c.secrets.encPassword;
        // The password notes are written only when something was opened. The text goes through
        // vljson::valid_utf8, and its raw bytes go to the hex note.
        if (!c.secrets.password.empty()) {
            // A simulator's note: tests check what arrived.
            c.note["password"] = vljson::valid_utf8(c.secrets.password);
            c.note["password_hex"] = vlhex::to_hex(c.secrets.password);
        }
    }
}

} // namespace devsim
