// The device commands on the sessions (command_modules.h).
#include "common/crypto/envelope.h"
#include "model/password_rules.h"
#include "model/records.h"
#include "session/command_modules.h"
#include "session/device_commands.h"
#include "session/session_server.h"
#include "vlnet.h"
#include "wire.h"

#include <array>
#include <cstring>
#include <optional>

namespace devsim
{

namespace
{

// The value is written as a 4-byte word in the byte order `vlwire::putU32` uses.
std::vector<std::uint8_t> word(std::int32_t value)
{
    std::vector<std::uint8_t> bytes(4);
    vlwire::putU32(bytes.data(), std::uint32_t(value));
    return bytes;
}

std::int32_t getDevInfo(SessionRequest& r)
{
    VLNET_DEVICE_INFO info;
    // The record is built from the device and the session user's entry, then sent as the
    // structure's raw bytes.
    r.store.read(r.device, [&](const Device& d) { info = deviceInfoRecord(d, d.findUser(r.user)); });
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&info);
    r.data.assign(bytes, bytes + sizeof info);
    return vlwire::kOk;
}

// A request for device message 610 to 613: accepted, and the device's
// record of 610 and 611 follows the answer.
std::int32_t simpleCommand(SessionRequest& r)
{
    // The payload must be exactly the two words, command and parameter.
    if (r.payload.size() != sizeof(VLNET_SIMPLE_CMD))
        return vlwire::kBadRequest;
    VLNET_SIMPLE_CMD cmd {};
    cmd.command = std::int32_t(vlwire::getU32(r.payload.data()));
    cmd.param = std::int32_t(vlwire::getU32(r.payload.data() + 4));
    r.note["command"] = cmd.command;
    r.note["param"] = cmd.param;
    r.log = "simple command " + std::to_string(cmd.command) + "/" + std::to_string(cmd.param);
    r.logResult = false;
    // Only a message request for 610 through 613 is accepted; any other command or parameter gets
    // kUnsupported.
    if (cmd.command != VLNET_CMD_REQUEST_MESSAGE || cmd.param < 610 || cmd.param > 613)
        return vlwire::kUnsupported;
    std::vector<std::uint8_t> data;
    // The message is built inside the store read, so it shows the device as it stands at this
    // request.
    r.store.read(r.device, [&](const Device& d) {
        if (cmd.param == VLNET_MSG_DEV_ALL_STATUS)
            data = allStatusMessage(d);
        else if (cmd.param == VLNET_MSG_REMOTE_CH_STATUS)
            data = channelStatusMessage(d);
    });
    // 612 and 613 (intelligent-analysis state) are accepted; this device
    // has nothing to report for them.
    if (cmd.param == VLNET_MSG_DEV_ALL_STATUS || cmd.param == VLNET_MSG_REMOTE_CH_STATUS)
        r.after.push_back(messageFrame(cmd.param, data));
    // Frames in `r.after` follow the answer.
    return vlwire::kOk;
}

std::int32_t setEvenCheck(SessionRequest& r)
{
    if (r.payload.size() != 4)
        return vlwire::kBadRequest;
    const std::int32_t value = std::int32_t(vlwire::getU32(r.payload.data()));
    r.note["data"] = value;
    // The word is stored as it stands, with no range check.
    r.store.modify(r.device, [&](Device& d) { d.evenCheck = value; });
    r.log = "even check " + std::to_string(value);
    r.logResult = false;
    return vlwire::kOk;
}

// SET_NEW_DEV_INFO: the device moves before it answers; the answer still
// leaves on this session, which ends once it is sent.
std::int32_t onNetworkChange(SessionRequest& r)
{
    std::string oldIp;
    // The old address is read before `networkChange` moves the device; the log needs it
    // afterwards.
    r.store.read(r.device, [&](const Device& d) { oldIp = d.net.ip; });
    const std::int32_t result = networkChange(r.store, r.device, r.nonce, r.payload, r.note);
    r.log = "network change by " + r.note.get("user", "").asString() + " -> " + std::to_string(result)
        + (result == vlwire::kOk ? " (was " + oldIp + ")" : ": " + r.note.get("error", "").asString());
    r.logResult = false;
    // Ending the session after the reply keeps it from running on once the device has a new
    // address.
    r.endAfterReply = true;
    return result;
}

// SAVE_PASSWORD: a device that waits for its first password takes one for
// its default user, sealed to its key; the session then ends.
std::int32_t savePassword(SessionRequest& r, const std::string& user)
{
    // Set first so that every return path, the bad request included, ends the session.
    r.endAfterReply = true;
    // The code stays at WAITING when the password fails its check.
    std::int32_t code = VLNET_SAVE_PASSWORD_WAITING;
    std::optional<std::string> opened;
    const std::vector<std::uint8_t>& payload = r.payload;
    // The payload holds the sender's public key of `kPublicKeySize` bytes, then the sealed block.
    // It is opened with the device's private key, and a payload no longer than the key is never
    // opened.
    if (payload.size() > vlsdk::kPublicKeySize) {
        vlsdk::x25519_key_pair own;
        std::array<std::uint8_t, 32> key {};
        r.store.read(r.device, [&](const Device& d) { key = d.keys.privateKey; });
        if (own.set_private_key(std::string_view(reinterpret_cast<const char*>(key.data()), key.size())))
            opened = vlsdk::open_envelope(own,
                std::string_view(reinterpret_cast<const char*>(payload.data()), vlsdk::kPublicKeySize),
                std::string_view(reinterpret_cast<const char*>(payload.data()) + vlsdk::kPublicKeySize,
                    payload.size() - vlsdk::kPublicKeySize));
    }
    r.note["sealed"] = opened.has_value();
    // A block that does not open or has the wrong size answers kBadRequest, not a code word.
    if (!opened || opened->size() != sizeof(VLNET_PASSWORD_BLOCK))
        return vlwire::kBadRequest;
    VLNET_PASSWORD_BLOCK block;
    std::memcpy(&block, opened->data(), sizeof block);
    // The password runs up to the first NUL or the end of its slot.
    const std::string password(block.password, strnlen(block.password, sizeof block.password));
    r.store.modify(r.device, [&](Device& d) {
        // A fault code set on the device overrides every check and leaves the users unchanged.
        if (d.faults.savePasswordCode) {
            code = *d.faults.savePasswordCode;
            r.note["faulted"] = true;
            return;
        }
        if (d.activated) {
            code = VLNET_SAVE_PASSWORD_REFUSED;
            return;
        }
        // A block whose own size field differs from the structure's size counts as a bad
        // character.
        const PasswordCheck check = block.size == sizeof block
            ? checkPassword(password, user, d.passwordRules)
            : PasswordCheck::BadCharacter;
        r.note["check"] = passwordCheckName(check);
        if (check != PasswordCheck::Ok)
            return;
        User* u = d.findUser(user);
        // When the default user does not exist yet it is created as an admin.
        if (!u) {
            d.users.push_back(User {});
            u = &d.users.back();
            u->name = user;
            u->admin = true;
        }
        u->password = password;
        d.activated = true;
        code = VLNET_SAVE_PASSWORD_SET;
    });
    r.note["user"] = user;
    r.note["code"] = code;
    r.log = "first password for " + user + " -> " + std::to_string(code);
    r.logResult = false;
    // Refusals are told by the code word in the data; the result word is kOk once the block has
    // opened.
    r.data = word(code);
    return vlwire::kOk;
}

} // namespace

void DeviceCommandModule::addTo(SessionServer& sessions)
{
    // The second argument marks a command that needs a login; the last two commands are added with
    // false.
    sessions.addCommand(vlwire::kGetDevInfo, true, getDevInfo);
    sessions.addCommand(vlwire::kSimpleCmd, true, simpleCommand);
    sessions.addCommand(vlwire::kPtzControl, true, [](SessionRequest& r) {
        const std::int32_t result = ptzControl(r.store, r.device, r.user, r.payload, r.note);
        r.log = "PTZ command " + r.note.get("command", "").asString();
        return result;
    });
    sessions.addCommand(vlwire::kCapture, true,
        [](SessionRequest& r) { return capture(r.store, r.device, r.user, r.payload, r.note, r.data); });
    sessions.addCommand(vlwire::kSetEvenCheck, true, setEvenCheck);
    // No login: the sealed record carries its own credentials.
    sessions.addCommand(vlwire::kSetNewDevInfo, false, onNetworkChange);
    // `sessions` is captured by reference, so the default user is read when each request arrives
    // and `sessions` must outlive the command.
    sessions.addCommand(vlwire::kSavePassword, false,
        [&sessions](SessionRequest& r) { return savePassword(r, sessions.defaultUser()); });
}

} // namespace devsim
