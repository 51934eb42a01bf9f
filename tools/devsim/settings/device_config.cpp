/*
 * Moves a device's settings out of the simulator and back in, as one compact JSON text. The text
 * travels over two routes: the VLNet session commands, which frame it in a binary head, and the
 * web paths, which carry it as Base64 lines. configData builds the text under a store read.
 * applyConfigData checks the text and writes it into a device. Both import routes run
 * applyConfigData on a copy inside one store modify, so a refused text leaves the device as it
 * was. Export needs the settings right, and the web routes need the second authentication.
 */
#include "settings/device_config.h"

#include "common/crypto/base64.h"
#include "common/json.h"
#include "model/state_json.h"
#include "session/param_messages.h"
#include "session/request_checks.h"
#include "session/session_server.h"
#include "settings/stream_osd.h"
#include "vlnet.h"
#include "wire.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>

namespace devsim
{

namespace
{

constexpr const char* kConfigGetPath = "/API/Maintenance/ParamManagement/Get";
constexpr const char* kConfigSetPath = "/API/Maintenance/ParamManagement/Set";
constexpr const char* kMarker = "devsim";
constexpr int kVersion = 1;
constexpr std::size_t kLineLength = 76;

// Needs an existing, enabled user with the settings right. It is used for export as well as
// import.
bool mayChangeSettings(const Device& d, const std::string& user)
{
    const User* u = d.findUser(user);
    return u && u->enabled && u->rights.settings;
}

// The web interface's second authentication: either proof of the current
// password of the session's user.
bool authenticated(const WebCall& c)
{
    // Either secret is enough. With only the encrypted password, the user's stored password must
    // match the one sent.
    if (c.secrets.secondaryAuth == "ok")
        return true;
    if (c.secrets.encPassword != "ok")
        return false;
    // Without a session, the password is compared against the account named "admin".
    const std::string user = c.session ? c.session->user : std::string("admin");
    bool same = false;
    c.store.read(c.device, [&](const Device& d) {
        const User* u = d.findUser(user);
        same = u && u->password == c.secrets.password;
    });
    return same;
}

} // namespace

std::string configData(const Device& d)
{
    Json::Value v(Json::objectValue);
    v["config"] = kMarker;
    v["version"] = kVersion;
    v["name"] = vljson::valid_utf8(d.name);
    v["video_format"] = d.videoFormat;
    Json::Value channels(Json::arrayValue);
    for (const auto& ch : d.channels) {
        Json::Value c(Json::objectValue);
        c["name"] = vljson::valid_utf8(ch.name);
        // The channel's streams and OSD, which the encoding and OSD pages
        // write: a backup without them would lose those changes.
        StreamOsdModule::statePart()->saveChannel(ch, c);
        channels.append(c);
    }
    v["channels"] = channels;
    // The parameter store as the state keeps it.
    v["params"] = paramStoreToJson(d);
    return vljson::write_compact(v);
}

bool applyConfigData(Device& d, const std::string& data, std::string* error)
{
    Json::Value v;
    if (!vljson::parse_object(data, v, vljson::syntax::strict)) {
        *error = "not a configuration (no JSON object)";
        return false;
    }
    // The version is tested for isIntegral before asInt is called on it.
    if (vljson::member(v, "config") != kMarker || !vljson::member(v, "version").isIntegral()
        || vljson::member(v, "version").asInt() != kVersion) {
        *error = "not a configuration of this device kind";
        return false;
    }
    const Json::Value& channels = vljson::member(v, "channels");
    // A channel count other than the device's is refused before anything is touched. Example: a
    // 4-channel text sent to an 8-channel device fails here.
    if (!channels.isArray() || channels.size() != d.channels.size()) {
        *error = "a configuration for " + std::to_string(channels.size()) + " channels, not "
            + std::to_string(d.channels.size());
        return false;
    }
    Json::Value apply(Json::objectValue);
    // All four top-level keys must be present. Only name, video_format and channels go into the
    // object for applyDeviceJson; params is applied on its own afterwards.
    for (const char* key : { "name", "video_format", "channels", "params" }) {
        if (!vljson::has(v, key)) {
            *error = std::string("the configuration lacks ") + key;
            return false;
        }
        if (std::string(key) != "params")
            apply[key] = v[key];
    }
    // Every channel entry is checked here, before the device is first changed.
    for (const auto& c : channels) {
        bool known = c.isObject() && c["name"].isString();
        for (const auto& key : known ? c.getMemberNames() : std::vector<std::string> {})
            known = key == "name" || key == "streams" || key == "osd";
        if (!known) {
            *error = "channels: objects {name, streams, osd}";
            return false;
        }
    }
    // The configuration replaces the parameter store whole.
    d.params.clear();
    return applyDeviceJson(d, apply, { StreamOsdModule::statePart() }, error)
        && applyParamStoreJson(d, v["params"], error);
}

std::int32_t exportBackup(
    DeviceStore& store, int id, const std::string& user, Json::Value& note, std::vector<std::uint8_t>& block)
{
    bool allowed = false;
    std::string data;
    std::string name;
    // The right check and the text are taken in one store read, so both describe the same device
    // state.
    store.read(id, [&](const Device& d) {
        allowed = mayChangeSettings(d, user);
        data = configData(d);
        name = d.name;
    });
    if (!allowed)
        return noted(note, vlwire::kNoRight, "the user may not read settings");
    // The data must fit the import maximum, so that paramImport on another device accepts the same
    // block.
    if (data.size() > VLNET_PARAM_IMPORT_DATA_MAX)
        return noted(note, vlwire::kUnsupported, "the configuration does not fit a block");
    // The block is laid out as: total size at 0, data length at 4, up to 32 name bytes at 8, then
    // the data after the head. Example: 1000 bytes of data with the 40-byte head give a 1040-byte
    // block. A 32-byte name is copied without a NUL, which paramImport's strnlen of 32 matches.
    block.assign(VLNET_PARAM_IMPORT_HEAD_SIZE + data.size(), 0);
    vlwire::putU32(block.data(), std::uint32_t(block.size()));
    vlwire::putU32(block.data() + 4, std::uint32_t(data.size()));
    std::memcpy(block.data() + 8, name.data(), std::min<std::size_t>(name.size(), 32));
    std::memcpy(block.data() + VLNET_PARAM_IMPORT_HEAD_SIZE, data.data(), data.size());
    note["size"] = Json::UInt(data.size());
    return noted(note, vlwire::kOk);
}

std::int32_t paramImport(DeviceStore& store, int id, const std::string& user,
    const std::vector<std::uint8_t>& payload, Json::Value& note)
{
    if (payload.size() < VLNET_PARAM_IMPORT_HEAD_SIZE)
        return noted(note, vlwire::kBadRequest, "no configuration head");
    const std::uint32_t length = vlwire::getU32(payload.data() + 4);
    const char* name = reinterpret_cast<const char*>(payload.data() + 8);
    // The name is logged only, read up to 32 bytes with no terminator needed.
    note["name"] = vljson::valid_utf8(std::string(name, strnlen(name, 32)));
    note["size"] = length;
    // The length at offset 4 must match the payload exactly. Example: a 1040-byte payload with a
    // 40-byte head must give the length 1000.
    if (length > VLNET_PARAM_IMPORT_DATA_MAX || payload.size() != VLNET_PARAM_IMPORT_HEAD_SIZE + length)
        return noted(note, vlwire::kBadRequest, "the head names another length");
    const std::string data(
        reinterpret_cast<const char*>(payload.data()) + VLNET_PARAM_IMPORT_HEAD_SIZE, std::size_t(length));
    std::int32_t result = vlwire::kOk;
    std::string error;
    store.modify(id, [&](Device& d) {
        // The right is checked inside the same modify call that makes the change.
        if (!mayChangeSettings(d, user)) {
            result = vlwire::kNoRight;
            error = "the user may not change settings";
            return;
        }
        // applyConfigData can leave partial changes, so it runs on a copy. d is replaced only when
        // the copy is fully applied.
        Device copy = d;
        if (!applyConfigData(copy, data, &error)) {
            result = vlwire::kBadRequest;
            return;
        }
        d = std::move(copy);
    });
    return noted(note, result, error);
}

std::string webConfigText(const std::string& data)
{
    // Example: 200 bytes encode to 268 characters, which become lines of 76, 76, 76 and 40. The
    // lines are joined by three CR LF, with none at the end.
    const std::string plain = vlsdk::base64_encode(data);
    std::string out;
    for (std::size_t at = 0; at < plain.size(); at += kLineLength) {
        if (at)
            out += "\r\n";
        out += plain.substr(at, kLineLength);
    }
    return out;
}

std::string webConfigData(const std::string& text)
{
    std::string plain;
    for (unsigned char c : text)
        if (!std::isspace(c))
            plain += char(c);
    // A recorder's configuration runs to many KiB: the whole of it, bounded
    // only by what the path takes as its body.
    return vlsdk::base64_decode(plain, kConfigBodyLimit);
}

void addConfigPaths(WebServer& web)
{
    WebPath get;
    // The get path needs the second authentication, not a settings right.
    get.handle = [](WebCall& c) {
        if (!authenticated(c))
            return WebAnswer::failure("auth_failed", 200);
        std::string data;
        c.store.read(c.device, [&](const Device& d) { data = configData(d); });
        Json::Value answer(Json::objectValue);
        answer["param"] = webConfigText(data);
        c.note["size"] = Json::UInt(data.size());
        return WebAnswer::success(answer);
    };
    web.addPath(kConfigGetPath, std::move(get));

    WebPath set;
    set.maxBody = kConfigBodyLimit;
    set.handle = [](WebCall& c) {
        if (!authenticated(c))
            return WebAnswer::failure("auth_failed", 200);
        // A missing or non-string data.param leads to the "no configuration in param" error.
        const Json::Value& param = vljson::member(vljson::member(c.json, "data"), "param");
        const std::string data = param.isString() ? webConfigData(param.asString()) : std::string();
        // Undecodable Base64 also yields empty data, so it takes this error too.
        std::string error = data.empty() ? "no configuration in param" : std::string();
        if (!data.empty())
            c.store.modify(c.device, [&](Device& d) {
                Device copy = d;
                if (applyConfigData(copy, data, &error))
                    d = std::move(copy);
            });
        c.note["size"] = Json::UInt(data.size());
        if (!error.empty()) {
            c.note["error"] = error;
            return WebAnswer::failure("invalid_param", 200);
        }
        return WebAnswer::success();
    };
    web.addPath(kConfigSetPath, std::move(set));
}

void addConfigCommands(SessionServer& sessions)
{
    // Both commands only adapt the session request to exportBackup and paramImport, and name them
    // in the log.
    sessions.addCommand(vlwire::kExportBackup, true, [](SessionRequest& r) {
        r.log = "configuration export";
        return exportBackup(r.store, r.device, r.user, r.note, r.data);
    });
    sessions.addCommand(vlwire::kParamImport, true, [](SessionRequest& r) {
        r.log = "configuration import";
        return paramImport(r.store, r.device, r.user, r.payload, r.note);
    });
}

} // namespace devsim
