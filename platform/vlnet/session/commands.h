#pragma once
// The stand-in's device commands without a login: the network change and
// the first password (a session of their own each). PROTOCOL.md gives their
// frames. The snapshot and PTZ are the media room's (media/capture_ptz.h),
// the parameter queries and writes the parameter room's
// (params/param_commands.h).
#include "session/runtime.h"
#include "session/session.h"
#include "vlnet.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vlnet
{

// Sends the network change to the device at info.original_ip and waits for
// its answer: 1 when the device took it, else 0 (the reason is logged).
// `error` gets what came of the request (VLNET_ERROR_*): a change whose
// answer never came, or came unreadable, may have been taken. Runs on the
// caller's thread with its own socket, bounded by the settings' connect
// and reply times.
int setNewDevInfo(const VLNET_NEW_DEV_INFO& info, const Settings& settings, int& error);
// Hands a first password (the 516-byte block) to the device at `address`
// and `port`, sealed to the key of its greeting; the device's code, or
// VLNET_SAVE_PASSWORD_UNREACHABLE when no device answered or its code is
// none of the four of the header (the log names the device's). Blocks.
// One of the four codes the save-password callback is documented to get.
bool documentedSavePasswordCode(std::int32_t code);
std::int32_t saveFirstPassword(const std::string& address, std::uint16_t port,
    const VLNET_PASSWORD_BLOCK& block, const Settings& settings);
// VLNetStartSavePasword (save_password.cpp): the record checked and copied,
// saveFirstPassword on a thread of its own, whose one callback waits until
// this call has returned. The start's number, or 0 for a record refused
// (logged) or before VLNetInit.
int startSavePassword(const VLNET_SAVE_PASSWORD* record);

// The payload of a SET_NEW_DEV_INFO frame: the record's user slot in clear
// (the device picks the password to open the record by it), then the
// record sealed under the HELLO nonce and the record's password. Nothing
// when the record has no password (nothing to seal it with).
std::optional<std::vector<std::uint8_t>> newDevInfoPayload(
    const VLNET_NEW_DEV_INFO& info, const std::string& nonce);

// What a reply's result word says, for the log ("refused it to this user").
const char* resultText(std::int32_t result);

} // namespace vlnet
