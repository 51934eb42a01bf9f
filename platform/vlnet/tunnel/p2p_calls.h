#pragma once
// The P2P, network-state and asynchronous JSON calls that the stand-in does
// not carry out: what they are given is recorded (VLNetStandInCalls) and
// logged, so tests can see what a caller handed over; the P2P online check
// asks the local networks for a device with the id (a probe, as the
// searches send).
#include "vlnet.h"

#include <string>

namespace vlnet
{

// Adds a line to the record of calls (bounded: a long run starts it anew)
// and to the log.
void recordCall(const char* format, ...) __attribute__((format(printf, 1, 2)));
// VLNetStandInCalls: the record copied into `out` when it fits (its length,
// else -1), then cleared when `clear`.
int copyRecordedCalls(char* out, int size, bool clear);

// A probe for a device with the P2P id, for at most timeoutMs:
// VLNET_P2P_ONLINE or VLNET_P2P_NO_ANSWER; -1 when no probe could start.
int probeP2P(const std::string& id, int timeoutMs);

// An asynchronous JSON request of a logged-in connection, recorded under
// `name`: its number (never 0), or 0 when refused.
int startAsyncJson(const char* name, int handle, const VLNET_ASYNC_JSON_REQUEST* request);
// Ends such a request: 1 when it was under way, else 0 (recorded either way).
int stopAsyncJson(int handle, int request);

} // namespace vlnet
