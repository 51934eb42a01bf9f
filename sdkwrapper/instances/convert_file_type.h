#pragma once
// Converts a recorded file into another file through a player of the file
// kind and reports the progress; belongs to no device.
//
// The request: "source file" (the recording to convert) and "target file"
// (the file to write). The target is written under a name of its own and
// takes its name only once complete: a stop before that, or a conversion
// that fails, leaves no file at the target (and a target that is the
// source is replaced only by the finished conversion).
//
// Reports, styled: {"progress": n}, from 0 to 100; 100 comes once the
// target is complete. A conversion that fails part-way sends no further
// report.
//
// Threads (base_instance.h for what every class shares): start and stop on
// the caller's thread; the progress handler on the player's conversion
// thread, without a lock: it reads the active flag and the callback, which
// are set before the conversion starts and cleared only after the player
// has stopped it, when no handler runs any more.
#include "core/base_instance.h"
#include "core/instance_records.h"
#include "vlplay.h"

#include <atomic>
#include <cstdint>
#include <json/value.h>
#include <string>

// What a conversion request asks.
struct convert_file_request {
    std::string source;
    std::string target;
    Json::Value root;
};

// The request as a pure function (the fuzz target reads with it too):
// vl_success, or vl_parse_json_error for a text that does not parse or a
// name that is not a text.
int read_convert_file_request(const char* json, convert_file_request& out);
// The report of a progress, as the caller gets it (styled).
std::string convert_progress_report(std::int32_t progress);

class convert_file_type : public base_instance
{
public:
    convert_file_type();
    ~convert_file_type() override;

    // 0 when the conversion runs; vl_fail when the player cannot be made or
    // refuses it (a source that does not open, a target that cannot be
    // written); vl_parse_json_error. A player left by a failed start goes
    // with the instance.
    int start(const char* json, vl_json_callback callback, void* user);
    int stop() override;

    int player() const { return m_play.load(); }

private:
    static int32_t VLPLAY_CALL on_progress(int32_t progress, void* context);

    std::atomic<int> m_play { 0 };
    void* m_user = nullptr;
    vl_json_callback m_callback = nullptr;
};
