#pragma once
// The parameter queries and writes of a logged-in media session
// (VLNetQueryParam and its forms, VLNetSetParam, VLNetSetParamEx; PROTOCOL.md
// gives their frames). Each waits for the device's answer on the caller's
// thread.
#include "session/session.h"
#include "vlnet.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace vlnet
{

// The payload of a SET_PARAM frame: message, channel, record size and count,
// then the records. Nothing for a request the frame cannot carry (kind not
// 216, no record, a size or count below 1, more than a frame holds).
std::optional<std::vector<std::uint8_t>> setParamPayload(const VLNET_SET_PARAM_EX& request);
// Writes parameter records to the device: 1 when it took them, else 0.
int setParam(Session& session, const VLNET_SET_PARAM_EX& request);

// VLNetQueryParam, VLNetQueryParamEx and VLNetSetParam on a logged-in
// session: 1 done, 2 the device refuses it to this user, 0 anything else
// (the reason is logged). The queries' callbacks run on the caller's thread
// before they return.
// `defaults`: the factory copy (QUERY_DEFAULT_PARAM).
int queryParam(Session& session, const VLNET_QUERY_PARAM& request, bool defaults = false);
int queryParamEx(Session& session, const VLNET_QUERY_PARAM_EX& request, bool defaults = false);
// VLNetQueryChannelParamEx: the structure of the channel the selector names.
int queryChannelParamEx(Session& session, const VLNET_QUERY_CHANNEL_PARAM_EX& request);
// VLNetQueryTemporaryParam: the records to the callback before it returns.
int queryTemporaryParam(Session& session, const VLNET_QUERY_TEMPORARY_PARAM& request);
int setParam(Session& session, const VLNET_SET_PARAM& request);

// Why the calling thread's last parameter call (or other write: a remote
// test, a PTZ command, a configuration import) ended as it did
// (VLNET_ERROR_*, VLNetGetLastError): the exports note VLNET_ERROR_NOT_SENT
// as they start, the calls above what came of their request.
void noteParamCall(int error);
int lastParamCall();
// Notes what a write's exchange came to: the device's answer (its result
// kOk, or a refusal), or none, after its request went out (the device may
// have acted on it) or before.
void noteWriteReply(const std::optional<Reply>& reply);

} // namespace vlnet
