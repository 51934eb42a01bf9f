#pragma once
// Downloads one recorded file, or the recordings of a time range, into a
// file or to the caller's data callback, and reports progress and the end.
//
// The start fills the network SDK's by-file or by-time request from a
// record descriptor of the record index (record_index.h) and the request:
// "file name" (at most 255 bytes), "password" and "exe name" (null when
// empty), "max single file size", and for a download by time "begin time"
// and "end time". The descriptor and its texts live only while the starter
// runs: what the SDK must see goes into its request, which it copies.
//
// Reports (styled writer): {"percent": value, "status": text} for each
// status of the SDK ("download percent" as it rises, "download ok" at the
// end, or why it failed; "unknown error" for a code without a text); the
// SDK's texts unchanged; the data blocks to the data callback, whose
// answer goes back to the SDK (0 holds the download: the block comes again
// a moment later).
//
// Threads: the handlers run on the network SDK's thread and deliver
// without the instance lock; they test the active flag and the callbacks.
// The stop clears the flag, then ends the SDK's download, which waits for
// a running handler, so the instance outlives its handlers. The data
// callback stays set after a stop.
#include "core/base_instance.h"
#include "core/connection.h"
#include "core/instance_records.h"

#include <atomic>
#include <cstdint>
#include <string>

// The start request, read (pure, for the fuzz target and the tests).
struct download_request {
    std::string file_name; // cut to 255 bytes
    std::string password;
    std::string exe_name;
    int32_t max_file_size = 0;
    VLNET_TIME begin {}, end {}; // by time
};
// vl_success, or vl_parse_json_error for a text that does not parse or a
// value of a wrong type.
int read_download_request(const char* json, bool by_file, download_request& out);

class download_record : public base_instance
{
public:
    download_record(device* owner, vlsdk::connection& connection);
    ~download_record() override;

    // descriptor: a record_descriptor, _ex or _arr (extended for _ex; form-2
    // marker 3 for _arr, else 0); total_bytes: of the range, for a download by
    // time. 0 when the SDK took the download, vl_fail when it refused,
    // vl_parse_json_error for a request that does not read.
    int start(const void* descriptor, const char* json, vl_json_callback callback, void* user, bool by_file,
        bool extended, uint64_t total_bytes, vl_data_callback data_callback, int form2_marker);
    int stop() override;

    int login_handle() const { return m_login_handle; }
    // The network SDK's handle of the running download; 0 when none runs.
    int download_handle() const { return m_download_handle.load(); }
    // Pause and resume the running download (VLNetPauseDownloadFile,
    // VLNetResumeDownloadFile): false, and nothing asked, when none runs.
    // Caller's thread, as start and stop.
    bool pause_download();
    bool resume_download();

    // The network SDK's handlers (context: the instance).
    static void VLNET_CALL on_status(int32_t code, uint32_t value, void* context);
    static void VLNET_CALL on_text(const char* text, void* context);
    static int32_t VLNET_CALL on_data(const char* data, int32_t length, void* context);

protected:
    // The start keeps the handle of the download it started.
    void set_download_handle(int handle) { m_download_handle.store(handle); }

private:
    const vlsdk::vlnet_calls& m_sdk;
    const int m_login_handle; // the device's, when it was made
    // Written by start and stop, read by pause and resume.
    std::atomic<int> m_download_handle { 0 };
    std::atomic<vl_json_callback> m_callback { nullptr };
    std::atomic<vl_data_callback> m_data_callback { nullptr };
    std::atomic<void*> m_user { nullptr };
    std::atomic<int32_t> m_channel { 0 };
};

namespace vlsdk
{

// The "status" text of a download status code; "unknown error" for a code
// without one.
const char* download_status_text(int32_t code);
// The record-type text a form-2 record passes on: its own text when it is
// a JSON array, its "record_type_arr" member in the styled form when it is
// an object with one; else nothing (false).
bool download_record_types(const char* text, std::string& out);

} // namespace vlsdk
