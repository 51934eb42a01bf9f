/*
 * Carries out the session commands declared in the header: each reads a fixed-layout payload,
 * checks the user and device through `DeviceStore`, records what it read in `note` and returns its
 * result through `noted`. The network change takes the user slot, copies the device's state in one
 * store read, and opens the sealed record with the session nonce and that user's password. It then
 * checks the record's credentials, MAC and rights, and hands the settings from `settingsOf` to
 * `store.setNetwork`. PTZ and capture check channel and rights through `accessOf`.
 */
#include "session/device_commands.h"

#include "common/hex.h"
#include "session/param_messages.h"
#include "session/request_checks.h"
#include "session/snapshot.h"
#include "vlnet.h"
#include "wire.h"

#include <cctype>
#include <cstring>
#include <optional>
#include <set>

namespace devsim
{

namespace
{

// A slot text as the device reads it: up to the first NUL or the slot's end.
std::string commandSlotText(const char* slot, std::size_t size)
{
    // A slot with no NUL yields all `size` bytes.
    return std::string(slot, strnlen(slot, size));
}

bool isZero(const std::uint8_t (&octets)[4])
{
    return (octets[0] | octets[1] | octets[2] | octets[3]) == 0;
}

// A MAC text compared by its hex digits alone: searches report it with
// colons or dashes, in either case.
std::string macDigits(const std::string& text)
{
    // Keeps only hex digits, lowercased: "AA:bb-0C" becomes "aabb0c".
    std::string out;
    for (unsigned char c : text)
        if (std::isxdigit(c))
            out += char(std::tolower(c));
    return out;
}

// A mask is the leading ones of an address, at least one of them.
bool isCommandMask(const std::uint8_t (&octets)[4])
{
    const std::uint32_t m = std::uint32_t(octets[0]) << 24 | std::uint32_t(octets[1]) << 16
        | std::uint32_t(octets[2]) << 8 | octets[3];
    return m != 0 && ((~m + 1) & ~m) == 0;
}

void noteRecord(const VLNET_NEW_DEV_INFO& r, Json::Value& note)
{
    note["version"] = commandSlotText(r.version, sizeof r.version);
    // Only the password's length goes into the note, never its text.
    note["password_length"] = Json::UInt(strnlen(r.password, sizeof r.password));
    note["original_ip"] = vlwire::ipv4Text(r.original_ip);
    note["new_ip"] = vlwire::ipv4Text(r.new_ip);
    note["netmask"] = vlwire::ipv4Text(r.netmask);
    note["gateway"] = vlwire::ipv4Text(r.gateway);
    note["dns1"] = vlwire::ipv4Text(r.dns1);
    note["dns2"] = vlwire::ipv4Text(r.dns2);
    note["mac"] = commandSlotText(r.mac_addr, sizeof r.mac_addr);
    note["device_type"] = Json::UInt64(r.device_type);
    note["media_port"] = r.media_port;
    note["web_port"] = r.web_port;
    note["network_mode"] = r.network_mode;
    note["byte225"] = r.byte225;
    note["byte226"] = r.byte226;
    note["point_to_point"] = r.point_to_point;
}

// The settings the record asks for, from the device's present ones. In
// DHCP mode the lease decides: what the record leaves at 0.0.0.0 stays as
// it is (the lab has no DHCP server; a given address stands for the lease).
bool settingsOf(const VLNET_NEW_DEV_INFO& r, Network& net, std::string& why)
{
    // Mode 0 is DHCP and mode 1 PPPoE; mode 2 leaves both flags false and is checked as a fixed
    // address.
    if (r.network_mode > 2) {
        why = "unknown address mode " + std::to_string(r.network_mode);
        return false;
    }
    const bool dhcp = r.network_mode == 0;
    // In DHCP mode the mask may be zero; a fixed address needs a valid mask.
    if (!dhcp && !isCommandMask(r.netmask)) {
        why = "not a netmask: " + vlwire::ipv4Text(r.netmask);
        return false;
    }
    if (r.media_port < 1 || r.media_port > 65535 || r.web_port < 1 || r.web_port > 65535) {
        why = "a port outside 1 to 65535";
        return false;
    }
    net.dhcp = dhcp;
    net.pppoe = r.network_mode == 1;
    if (!dhcp || !isZero(r.new_ip))
        net.ip = vlwire::ipv4Text(r.new_ip); // 0.0.0.0 of a fixed address: setNetwork refuses it
    if (!dhcp || isCommandMask(r.netmask))
        net.mask = vlwire::ipv4Text(r.netmask);
    // Two parallel arrays pair each record field with the `Network` text it sets.
    const std::uint8_t(*const optional[])[4] = { &r.gateway, &r.dns1, &r.dns2 };
    std::string* const texts[] = { &net.gateway, &net.dns1, &net.dns2 };
    for (int i = 0; i < 3; ++i)
        if (!dhcp || !isZero(*optional[i]))
            *texts[i] = isZero(*optional[i]) ? std::string() : vlwire::ipv4Text(*optional[i]);
    // The casts are safe because both ports were checked to lie within 1 to 65535.
    net.mediaPort = std::uint16_t(r.media_port);
    net.webPort = std::uint16_t(r.web_port);
    return true;
}

const std::set<int>& ptzCommands()
{
    // PTZ command numbers outside this set are answered kUnsupported.
    static const std::set<int> known = { VLNET_PTZ_UP, VLNET_PTZ_DOWN, VLNET_PTZ_LEFT, VLNET_PTZ_RIGHT,
        VLNET_PTZ_UP_LEFT, VLNET_PTZ_UP_RIGHT, VLNET_PTZ_DOWN_LEFT, VLNET_PTZ_DOWN_RIGHT, VLNET_PTZ_ZOOM_IN,
        VLNET_PTZ_ZOOM_OUT, VLNET_PTZ_FOCUS_NEAR, VLNET_PTZ_FOCUS_FAR, VLNET_PTZ_IRIS_OPEN,
        VLNET_PTZ_IRIS_CLOSE, VLNET_PTZ_AUTO_SCAN, VLNET_PTZ_CRUISE, VLNET_PTZ_SET_CRUISE,
        VLNET_PTZ_CALL_CRUISE, VLNET_PTZ_SET_PRESET, VLNET_PTZ_CLEAR_PRESET, VLNET_PTZ_CALL_PRESET,
        VLNET_PTZ_RESTORE, VLNET_PTZ_ZOOM_POSITION, VLNET_PTZ_FOCUS_POSITION, VLNET_PTZ_ZOOM_STEP,
        VLNET_PTZ_FOCUS_STEP, VLNET_PTZ_AUTO_FOCUS, VLNET_PTZ_REFRESH, VLNET_PTZ_PRIVACY_MODE };
    return known;
}

} // namespace

std::int32_t networkChange(DeviceStore& store, int id, const std::string& nonce,
    const std::vector<std::uint8_t>& payload, Json::Value& note)
{
    VLNET_NEW_DEV_INFO record;
    constexpr std::size_t kUserSlot = sizeof record.user;
    // The user slot comes first and is not sealed, so the password that opens the record can be
    // looked up.
    if (payload.size() < kUserSlot)
        return noted(note, vlwire::kBadRequest, "no user slot");
    const char* slot = reinterpret_cast<const char*>(payload.data());
    const std::string user = commandSlotText(slot, kUserSlot);
    note["user"] = user;

    bool activated = false;
    std::optional<User> found;
    std::string mac;
    Network net;
    // All the checks below work on these copies rather than on the stored device.
    store.read(id, [&](const Device& d) {
        activated = d.activated;
        if (const User* u = d.findUser(user))
            found = *u;
        mac = d.mac;
        net = d.net;
    });
    // An inactive device, or a user that is missing, disabled or has no password, is refused
    // before any decryption is tried.
    if (!activated || !found || !found->enabled || found->password.empty())
        return noted(note, vlwire::kRefused, !activated ? "not activated" : "no such user");
    const std::string_view sealed(
        reinterpret_cast<const char*>(payload.data()) + kUserSlot, payload.size() - kUserSlot);
    const auto opened = vlwire::openRecord(nonce, found->password, sealed);
    note["opened"] = opened.has_value();
    if (!opened)
        return noted(note, vlwire::kRefused, "the record does not open with the user's password");
    if (opened->size() != sizeof record)
        return noted(note, vlwire::kBadRequest, "a record of " + std::to_string(opened->size()) + " bytes");
    std::memcpy(&record, opened->data(), sizeof record);
    noteRecord(record, note);
    // The record names its account itself; it must be the one whose
    // password sealed it.
    if (std::memcmp(record.user, slot, kUserSlot) != 0
        || commandSlotText(record.password, sizeof record.password) != found->password)
        return noted(note, vlwire::kRefused, "the record's credentials differ");
    const std::string recordMac = commandSlotText(record.mac_addr, sizeof record.mac_addr);
    // A record with an empty MAC is accepted for any device.
    if (!recordMac.empty() && macDigits(recordMac) != macDigits(mac))
        return noted(note, vlwire::kRefused, "the record names another device");
    if (!found->rights.settings)
        return noted(note, vlwire::kNoRight, "the user may not change settings");
    std::string why;
    // `settingsOf` is tried first; `setNetwork` can still refuse and fill `why`.
    if (!settingsOf(record, net, why) || !store.setNetwork(id, net, &why))
        return noted(note, vlwire::kBadRequest, why);
    return noted(note, vlwire::kOk);
}

std::int32_t ptzControl(DeviceStore& store, int id, const std::string& user,
    const std::vector<std::uint8_t>& payload, Json::Value& note)
{
    VLNET_PTZ_CONTROL control;
    // The payload must be the 4-byte command word followed by exactly one PTZ record.
    if (payload.size() != 4 + sizeof control)
        return noted(note, vlwire::kBadRequest, "a request of " + std::to_string(payload.size()) + " bytes");
    const int command = std::int32_t(vlwire::getU32(payload.data()));
    std::memcpy(&control, payload.data() + 4, sizeof control);
    note["command"] = command;
    note["channel"] = control.channel;
    note["action"] = control.action;
    Json::Value words(Json::arrayValue);
    // Starting at 4, the words list only the record's words, not the command word.
    for (std::size_t at = 4; at < payload.size(); at += 4)
        words.append(std::int32_t(vlwire::getU32(payload.data() + at)));
    note["words"] = words;
    note["record"] = vlhex::to_hex(payload.data() + 4, sizeof control);
    if (!ptzCommands().count(command))
        return noted(note, vlwire::kUnsupported, "unknown PTZ command");
    const Access a = accessOf(store, id, user);
    // The channel is checked before the rights, so an unknown channel answers kBadRequest even for
    // a user without the PTZ right.
    if (control.channel < 0 || control.channel >= a.channels)
        return noted(note, vlwire::kBadRequest, "no such channel");
    if (!a.user || !a.rights.ptz)
        return noted(note, vlwire::kNoRight, "the user may not move PTZ");
    return noted(note, vlwire::kOk);
}

std::int32_t capture(DeviceStore& store, int id, const std::string& user,
    const std::vector<std::uint8_t>& payload, Json::Value& note, std::vector<std::uint8_t>& picture)
{
    if (payload.size() != 8)
        return noted(note, vlwire::kBadRequest, "a request of " + std::to_string(payload.size()) + " bytes");
    const std::uint32_t channel = vlwire::getU32(payload.data());
    note["channel"] = channel;
    note["picture_format"] = vlwire::getU32(payload.data() + 4);
    const Access a = accessOf(store, id, user);
    // The comparison is unsigned, so a channel word with the sign bit set fails as too large.
    if (channel >= std::uint32_t(a.channels))
        return noted(note, vlwire::kBadRequest, "no such channel");
    if (!a.user || !a.rights.preview)
        return noted(note, vlwire::kNoRight, "the user may not see the channel");
    picture = snapshotJpeg(int(channel));
    // A channel without a picture answers kUnsupported and leaves `picture` empty.
    if (picture.empty())
        return noted(note, vlwire::kUnsupported, "no picture");
    note["size"] = Json::UInt(picture.size());
    return noted(note, vlwire::kOk);
}

std::int32_t setParam(DeviceStore& store, int id, const std::string& user,
    const std::vector<std::uint8_t>& payload, Json::Value& note, QuietStep* whenQuiet)
{
    // Passes `whenQuiet` through unchanged; a null pointer is passed on as null.
    return writeParam(store, id, user, payload, note, whenQuiet);
}

} // namespace devsim
