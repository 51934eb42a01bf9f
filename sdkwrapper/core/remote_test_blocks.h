#pragma once
// The remote tests' conversions, as pure functions: a test command and the
// caller's JSON into the command's data block, time-out and network SDK
// call; and a device's reply bytes into the JSON report the caller's
// remote-test callback gets. The runner (remote_test.h) sends and reports
// them.
#include <cstdint>
#include <json/value.h>
#include <optional>
#include <vector>

namespace vlsdk
{

// Which network SDK call a test goes through.
enum class remote_test_call {
    plain, // VLNetRemoteTest
    start_async, // VLNetRemoteTestEx: the runner keeps the test's handle
    stop_async, // VLNetRemoteTestStopEx with the kept handle
};

// One test request. A command the runner does not know (and algorithm
// control with a "subType" other than 0 and 1) is the all-zero request:
// command 0, no data, no time-out, no reply callback, sent plain.
struct remote_test_request {
    uint16_t command = 0;
    // On the heap, the 261152-byte algorithm-control block too.
    std::vector<uint8_t> data;
    int32_t timeout_ms = 0;
    remote_test_call call = remote_test_call::plain;
};

// Builds the request of `command` from the caller's JSON. Missing and null
// members read as 0 or the empty text; integers keep the low bits that fit
// their field (reals are truncated); texts are copied up to their field's
// width, with no NUL when they fill it. Nothing when a member the command
// reads holds a value of another type (a text for a number, a number for a
// text, a list that is no list), or the JSON is no object where the command
// reads members.
std::optional<remote_test_request> build_remote_test_request(int command, const Json::Value& json);

// The report of one device reply to `command` (taken as 16 bits), or
// nothing when there is none to make: no bytes, or a reply of no bytes to
// any command but 420, 425 and 333. A negative length reads as no bytes.
// Texts end at their first NUL, at their field's end and at the reply's
// end; numbers past the reply read as 0.
std::optional<Json::Value> remote_test_report(int command, const char* bytes, int length);

} // namespace vlsdk
