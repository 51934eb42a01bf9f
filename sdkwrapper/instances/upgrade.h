#pragma once
// Sends a firmware file to a logged-in device through the network SDK, or
// through a recorder to the IP cameras of some of its channels, and reports
// the progress to the caller.
//
// Request keys: "file name" (the path the network SDK reads the image from,
// chunk by chunk as it sends), "file type" (the words of
// upgrade_file_type_number, login_tables.h; any other fails the start),
// "channel" for the IP-camera kinds 4 and 5 (channel numbers 0 to 543
// separated by single spaces; a number is read as its decimal text) and
// "sleep time" (handed to the device unchanged).
//
// Reports, to the upgrade callback (json, 0, user) in the styled form:
// {"status": text}, with "percent" and "channel" where the status carries
// them and they are not -1 (upgrade_status_report).
//
// Threads: start and stop run on the caller's thread. The status handler
// runs on the network SDK's thread and reads the active flag and the
// callback, which are atomics. The flag is set only once
// VLNetStartRemoteUpgradeEx has returned, so reports made inside the start
// call are dropped; a report the SDK's thread makes as the call returns
// waits for the flag under the start gate (the only lock the handler
// takes), so that the outcome of an upgrade that ends at once is not lost.
// The stop clears the flag first and clears the callback only after
// VLNetStopRemoteUpgrade has returned, once no handler runs any more.
#include "core/base_instance.h"
#include "core/connection.h"
#include "core/instance_records.h"
#include "vlnet.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

// What an upgrade request asks.
struct upgrade_request {
    std::string file_name;
    int32_t file_type = 0; // the code
    int32_t sleep_time = 0;
    // The channels of the IP-camera kinds: word 0 channels 0 to 31, word k
    // of the extended words channels 32k to 32k + 31 (its word 0 unused).
    uint32_t channel_mask = 0;
    uint32_t channel_mask_ex[VLNET_UPGRADE_MASK_WORDS] = {};
};

// The start request as a pure function: vl_success; vl_parse_json_error
// for a text that does not parse or a value of a type that does not
// convert; vl_fail for an unlisted "file type"; vl_invalid_argument when
// an IP-camera kind names no channels ("" or "all") or a channel below 0 or
// above 543, which has no place in the masks.
int read_upgrade_request(const char* json, upgrade_request& out);

class upgrade : public base_instance
{
public:
    upgrade(device* owner, vlsdk::connection& connection);
    ~upgrade() override;

    // 0 when the network SDK took the upgrade; vl_fail when it refused it
    // or the file type is not listed; vl_parse_json_error; vl_invalid_argument
    // (read_upgrade_request). Only the first and the SDK's refusal are
    // logged, besides the parse error.
    int start(const char* json, vl_upgrade_callback callback, void* user);
    int stop() override;

    int login_handle() const { return m_login_handle; }
    int upgrade_handle() const { return m_upgrade_handle.load(); }

    // The network SDK's status handler (context: the instance).
    static void VLNET_CALL on_status(uint32_t code, void* data, void* context);

private:
    const vlsdk::vlnet_calls& m_sdk;
    const int m_login_handle; // the device's, when it was made
    std::atomic<int> m_upgrade_handle { 0 };
    // Held by a start across the SDK's start call and the setting of the
    // flag; the thread and whether a start is under way, for the handler.
    std::mutex m_start_gate;
    std::atomic<bool> m_starting { false };
    std::atomic<std::thread::id> m_start_thread {};
    std::atomic<vl_upgrade_callback> m_callback { nullptr };
    std::atomic<void*> m_user { nullptr };
};

namespace vlsdk
{

// The "status" text of an upgrade code; for 402 by the camera's state.
const char* upgrade_status_text(uint32_t code, uint8_t state = 0);
// The report of one status in the styled form: 394 carries its percent in
// `data` itself, 402 points `data` at the camera's report (its channel at
// byte 4, state at 8, signed percent at 9). Empty for a 402 without a
// report: there is nothing to read.
std::string upgrade_status_report(uint32_t code, const void* data);

} // namespace vlsdk
