// What callers hand the feature instances as request JSON, read as each
// class reads it (pure functions, no device): the first byte selects the
// class's reader, the rest is the text.
//   0: the preview's start request, 1: the preview's stream switch,
//   2: the remote playback's start request (its times converted as the
//   start converts them), 3: its seek ({"time"}, then the time text as a
//   seek reads it), 4: its stream switch
//   5: the talk's start request (and the player's record made of it)
//   6: the remote playback's play mode ({"operation type"}, and the code)
//   7: the six player operations' requests, all of them on the one text
//   0xF0: the record search's month request (its range and channel mask),
//   0xF1: its day request (times and form), 0xF2 to 0xF4: a day result
//   of form 3, 4 or 5 turned into its texts: whole records of the form's
//   size from the input, a form-5 record's three texts each led by a
//   length byte (0xFF: no text), as the device sends them
//   0xF5, 0xF6: the download's request by file and by time (the download's
//   keys and the start's: its record and overrides), 0xF7: a form-2
//   record's record-type text as a download passes it on, and the status
//   text of the code in the first four bytes
//   0xE0: the local playback's start request (its file list as the
//   player's entries, its play mode), 0xE1: its seek ({"time", "index"},
//   then the time text as its seeks convert it, and the whole text as one)
//   0xF8: the upgrade's request (its file type and channel masks), 0xF9:
//   an upgrade status: the code in the first four bytes, then for 402 the
//   camera's report (whole: 12 bytes), else the data value in four bytes
//   0xE2, 0xE3: the playback thumbnails' start request by day and by
//   index, 0xE4: their delete request
//   0xE5: the local thumbnails' start request (its file entry and picture
//   type), after eight bytes: a position's low and high words as the
//   player's milliseconds, and the first four a player's open result;
//   0xE6: the conversion's request, after four bytes: a progress report
// Every other text below 0xF0 is also read as a tunnel request (its protocol
// mask and record numbers, and a status report whose texts come from the
// request) and as an HTTP request.
// Later instance classes add theirs.
#include "core/time_text.h"
#include "fuzz.h"
#include "instances/convert_file_type.h"
#include "instances/download_record.h"
#include "instances/local_playback.h"
#include "instances/local_playback_thumbnails.h"
#include "instances/p2p_tunnel.h"
#include "instances/play_modes.h"
#include "instances/player_operations.h"
#include "instances/preview.h"
#include "instances/remote_playback.h"
#include "instances/remote_playback_thumbnails.h"
#include "instances/search_record.h"
#include "instances/starters.h"
#include "instances/talk.h"
#include "instances/upgrade.h"
#include "instances/vl_wrapper_http_client.h"

#include <cstring>
#include <type_traits>
#include <vector>

namespace instance_requests
{

namespace
{

template <class R> void day_result(vlfuzz::Input& in, int form)
{
    std::vector<R> records;
    std::vector<std::string> texts; // reserved whole: records point into it
    texts.reserve(3 * 64);
    while (!in.empty() && records.size() < 64) {
        R r;
        std::memset(&r, 0, sizeof r);
        const std::string bytes = in.bytes(sizeof r);
        std::memcpy(static_cast<void*>(&r), bytes.data(), bytes.size());
        if constexpr (std::is_same_v<R, record_info_arr>) {
            const char** fields[] = { &r.record_type_json, &r.event_id_json, &r.event_seq };
            for (const char** f : fields) {
                const std::uint8_t n = in.byte();
                if (n == 0xFF) {
                    *f = nullptr;
                    continue;
                }
                texts.push_back(in.bytes(n));
                *f = texts.back().c_str();
            }
        }
        records.push_back(r);
    }
    std::vector<std::uint32_t> keys(records.size());
    for (std::size_t i = 0; i < keys.size(); ++i)
        keys[i] = std::uint32_t(i * 2654435761u);
    for (const auto& text : vlsdk::day_result_texts(form, records.data(), records.size(), keys.data()))
        vlfuzz::check_output_json(text.c_str());
}

void search_requests(std::uint8_t selector, vlfuzz::Input& in)
{
    if (selector == 0xF0 || selector == 0xF1) {
        const bool month = selector == 0xF0;
        const std::string text = in.rest();
        search_record_request request;
        if (read_search_record_request(text.c_str(), month, request) != vl_success)
            return;
        vlfuzz::check_output_json(base_instance::write_styled(request.root).c_str());
        if (month) {
            VLNET_TIME b, e;
            if (vlsdk::month_range(request.time, b, e) && (e.day < 28 || e.day > 31))
                __builtin_trap();
            std::uint32_t mask[8];
            vlsdk::month_channel_mask(request.channels, mask);
        } else {
            vlsdk::day_search_time(request.begin_time);
            vlsdk::day_search_time(request.end_time);
            if (request.has_type_array)
                vlfuzz::check_output_json(request.type_array.c_str());
            if (request.has_position)
                vlfuzz::check_output_json(request.position.c_str());
        }
        return;
    }
    const int form = 3 + (selector - 0xF2) % 3;
    if (form == 3)
        day_result<record_info>(in, form);
    else if (form == 4)
        day_result<record_info_ex>(in, form);
    else
        day_result<record_info_arr>(in, form);
}

void tunnel_and_http(const std::string& text)
{
    tunnel_request tunnel;
    if (read_tunnel_request(text.c_str(), tunnel) == vl_success) {
        if (tunnel.protocol_mask > 7)
            __builtin_trap();
        // Any text as a "protocol": the mask is its words' bits, "auto" all.
        const std::uint8_t mask = tunnel_protocol_mask(tunnel.ip_or_id);
        if (mask > 7 || (tunnel.ip_or_id.find("auto") != std::string::npos && mask != 7)
            || ((mask & 4) && tunnel.ip_or_id.find("https") == std::string::npos))
            __builtin_trap();
        VLNET_P2P_TUNNEL_STATUS status;
        std::memset(&status, 0, sizeof status);
        status.state = tunnel.port;
        status.real_ip_or_id = tunnel.ip_or_id.c_str();
        status.real_port = std::uint32_t(tunnel.p2p_type);
        status.protocol = tunnel.ddns_server.empty() ? nullptr : tunnel.ddns_server.c_str();
        for (int state : { int(tunnel.port), 0, 101 }) {
            status.state = state;
            vlfuzz::check_output_json(tunnel_report(status).c_str());
        }
    }
    http_client_request http;
    if (read_http_client_request(text.c_str(), http) == vl_success && http.method > 1)
        __builtin_trap();
}

void download_requests(std::uint8_t selector, vlfuzz::Input& in)
{
    if (selector == 0xF7) {
        const std::string code = in.bytes(4);
        std::int32_t value = 0;
        std::memcpy(&value, code.data(), code.size());
        const std::string status = vlsdk::download_status_text(value);
        if (status.empty())
            __builtin_trap();
        const std::string text = in.rest();
        std::string types;
        if (vlsdk::download_record_types(text.c_str(), types))
            vlfuzz::check_output_json(types.c_str());
        return;
    }
    const std::string text = in.rest();
    download_request request;
    if (read_download_request(text.c_str(), selector == 0xF5, request) == vl_success
        && request.file_name.size() > 255)
        __builtin_trap();
    // The start's own reading: the record it names and, by time, what it
    // overrides of it.
    download_lookup lookup;
    if (read_download_lookup(text.c_str(), selector == 0xF5, lookup)) {
        if (lookup.type_words.size() > kDownloadTypeWords)
            __builtin_trap();
        if (lookup.has_record_type_arr)
            vlfuzz::check_output_json(lookup.record_type_arr.c_str());
    }
}

void local_playback_requests(std::uint8_t selector, vlfuzz::Input& in)
{
    const std::string text = in.rest();
    if (selector == 0xE0) {
        local_playback_request request;
        if (read_local_playback_request(text.c_str(), request) != vl_success)
            return;
        vlfuzz::check_output_json(base_instance::write_styled(request.root).c_str());
        VLPLAY_PLAY_FILE entry;
        fill_local_play_file(request.file_name, request.password, request.comv_index, 0, 0, entry);
        for (const local_playback_file& f : request.files) {
            fill_local_play_file(f.path, request.password, f.comv_index, f.begin_time, f.end_time, entry);
            // Both texts keep their NUL, and the path never reaches the times.
            if (strnlen(entry.file_name, sizeof entry.file_name) == sizeof entry.file_name
                || strnlen(entry.password, sizeof entry.password) == sizeof entry.password
                || entry.begin_time != f.begin_time || entry.end_time != f.end_time)
                __builtin_trap();
        }
        std::string mode;
        if (read_play_mode_request(text.c_str(), mode) == vl_success) {
            const int code = local_play_mode_code(mode);
            if (code != -1 && (code < 1 || code > 48 || is_reverse_mode(code)))
                __builtin_trap();
        }
        return;
    }
    std::string time;
    std::int32_t index = 0;
    std::int64_t us = 0;
    if (read_local_seek_request(text.c_str(), time, index) == vl_success
        && local_playback_time(time.c_str(), us) && us < 0)
        __builtin_trap();
    if (local_playback_time(text.c_str(), us) && us < 0)
        __builtin_trap();
}

void upgrade_requests(std::uint8_t selector, vlfuzz::Input& in)
{
    if (selector == 0xF9) {
        const std::string code_bytes = in.bytes(4);
        std::uint32_t code = 0;
        std::memcpy(&code, code_bytes.data(), code_bytes.size());
        std::string report;
        if (code == VLNET_UPGRADE_IPC) {
            VLNET_UPGRADE_IPC_REPORT r {};
            const std::string bytes = in.bytes(sizeof r);
            std::memcpy(&r, bytes.data(), bytes.size());
            report = vlsdk::upgrade_status_report(code, &r);
        } else {
            const std::string value_bytes = in.bytes(4);
            std::int32_t value = 0;
            std::memcpy(&value, value_bytes.data(), value_bytes.size());
            report = vlsdk::upgrade_status_report(code, reinterpret_cast<const void*>(std::intptr_t(value)));
        }
        if (report.empty())
            __builtin_trap();
        vlfuzz::check_output_json(report.c_str());
        return;
    }
    const std::string text = in.rest();
    upgrade_request request;
    const int result = read_upgrade_request(text.c_str(), request);
    if (result != vl_success)
        return;
    if (request.file_type < 3 || request.file_type > 7 || request.channel_mask_ex[0] != 0)
        __builtin_trap();
    const bool cameras = request.file_type == 4 || request.file_type == 5;
    if (!cameras && request.channel_mask != 0)
        __builtin_trap();
}

void thumbnail_requests(std::uint8_t selector, vlfuzz::Input& in)
{
    const std::string text = in.rest();
    if (selector == 0xE4) {
        std::vector<std::int32_t> indexes;
        const int read = read_thumbnail_delete_request(text.c_str(), indexes);
        if (read == vl_success && indexes.empty())
            __builtin_trap(); // a delete names at least one thumbnail
        return;
    }
    thumbnails_request request;
    const bool by_index = selector == 0xE3;
    if (read_thumbnails_request(text.c_str(), by_index, request) != vl_success)
        return;
    if ((by_index && request.keys.empty())
        || (request.picture_type != VLNET_THUMBNAIL_JPEG && request.picture_type != VLNET_THUMBNAIL_PNG))
        __builtin_trap();
    vlsdk::day_search_time(request.begin_time);
    vlsdk::day_search_time(request.end_time);
    vlfuzz::check_output_json(base_instance::write_styled(request.root).c_str());
}

std::uint32_t word(const std::string& bytes, std::size_t at)
{
    std::uint32_t w = 0;
    if (bytes.size() >= at + 4)
        std::memcpy(&w, bytes.data() + at, 4);
    return w;
}

void thumbnail_and_conversion_requests(std::uint8_t selector, vlfuzz::Input& in)
{
    if (selector == 0xE6) {
        const std::string head = in.bytes(4);
        vlfuzz::check_output_json(convert_progress_report(std::int32_t(word(head, 0))).c_str());
        const std::string text = in.rest();
        convert_file_request request;
        if (read_convert_file_request(text.c_str(), request) == vl_success)
            vlfuzz::check_output_json(base_instance::write_styled(request.root).c_str());
        return;
    }
    const std::string head = in.bytes(8);
    const std::uint32_t low = word(head, 0);
    const std::uint32_t high = word(head, 4);
    const std::uint64_t seconds = (std::uint64_t(high) << 32) | low;
    std::uint64_t ms = 0;
    const bool fits = thumbnail_position_ms(int(low), int(high), ms);
    // A position is taken exactly when its milliseconds fit, and never wraps.
    if (fits != (seconds <= UINT64_MAX / 1000) || (fits && ms / 1000 != seconds))
        __builtin_trap();
    const int code = thumbnails_open_result(int(low));
    if (code != vl_success && code != vl_file_not_found && code != vl_file_access_error
        && code != vl_need_input_password && code != vl_hk_mp4_file && code != vl_unknown_mp4_file
        && code != vl_unknown_error)
        __builtin_trap();
    const std::string text = in.rest();
    local_thumbnails_request request;
    if (read_local_thumbnails_request(text.c_str(), request) != vl_success)
        return;
    vlfuzz::check_output_json(base_instance::write_styled(request.root).c_str());
    if (request.picture_type != VLPLAY_PICTURE_PNG && request.picture_type != VLPLAY_PICTURE_JPEG)
        __builtin_trap();
    VLPLAY_PLAY_FILE entry;
    fill_local_play_file(request.file_name, request.password, 0, 0, 0, entry);
    if (strnlen(entry.file_name, sizeof entry.file_name) == sizeof entry.file_name
        || strnlen(entry.password, sizeof entry.password) == sizeof entry.password)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    vlfuzz::Input in(data, size);
    const std::uint8_t selector = in.byte();
    if (selector == 0xF8 || selector == 0xF9) {
        upgrade_requests(selector, in);
        return 0;
    }
    if (selector >= 0xF5 && selector <= 0xF7) {
        download_requests(selector, in);
        return 0;
    }
    if (selector >= 0xE2 && selector <= 0xE4) {
        thumbnail_requests(selector, in);
        return 0;
    }
    if (selector >= 0xF0) {
        search_requests(selector, in);
        return 0;
    }
    if (selector == 0xE0 || selector == 0xE1) {
        local_playback_requests(selector, in);
        return 0;
    }
    if (selector == 0xE5 || selector == 0xE6) {
        thumbnail_and_conversion_requests(selector, in);
        return 0;
    }
    const int kind = selector % 8;
    const std::string text = in.rest();
    tunnel_and_http(text);
    if (kind == 6) {
        std::string mode;
        Json::Value root;
        if (read_play_mode_request(text.c_str(), mode, &root) == vl_success) {
            const int code = play_mode_code(mode);
            if (code != -1 && (code < 1 || code > 54))
                __builtin_trap();
            vlfuzz::check_output_json(base_instance::write_styled(root).c_str());
        }
    } else if (kind == 7) {
        player_record_request record;
        read_record_request(text.c_str(), true, record);
        read_record_request(text.c_str(), false, record);
        std::string picture;
        read_capture_request(text.c_str(), picture);
        int proportion = -1;
        if (read_proportion_request(text.c_str(), proportion) == vl_success
            && (proportion < 0 || proportion > 3))
            __builtin_trap();
        VLPLAY_FISH_CONTROL control;
        if (read_fisheye_mouse_request(text.c_str(), control) == vl_success
            && (control.kind != VLPLAY_FISH_MOUSE || control.code < 0 || control.code > 5))
            __builtin_trap();
        if (read_fisheye_ptz_request(text.c_str(), control) == vl_success
            && (control.kind != VLPLAY_FISH_PTZ || control.code < 0 || control.code > 10
                || control.third.start > 1))
            __builtin_trap();
    } else if (kind == 5) {
        talk_request request;
        if (read_talk_request(text.c_str(), request) == vl_success) {
            const VLPLAY_TALK_RECORD record = talk_play_record(request);
            if (record.sample_bits != 16 || record.word_z < 1 || record.word_z > 2)
                __builtin_trap();
            vlfuzz::check_output_json(base_instance::write_styled(request.root).c_str());
        }
    } else if (kind == 0) {
        preview_request request;
        if (read_preview_request(text.c_str(), request) == vl_success)
            vlfuzz::check_output_json(base_instance::write_styled(request.root).c_str());
    } else if (kind == 1) {
        std::uint8_t code = 0;
        Json::Value root;
        if (read_stream_switch(text.c_str(), code, &root) == vl_success)
            vlfuzz::check_output_json(base_instance::write_styled(root).c_str());
    } else if (kind == 2) {
        remote_playback_request request;
        if (read_remote_playback_request(text.c_str(), request) == vl_success) {
            record_time t {};
            parse_time_string(request.begin_time.c_str(), &t);
            parse_time_string(request.end_time.c_str(), &t);
            if (request.has_type_array)
                vlfuzz::check_output_json(request.type_array.c_str());
            vlfuzz::check_output_json(base_instance::write_styled(request.root).c_str());
        }
    } else if (kind == 3) {
        std::string time;
        Json::Value root;
        if (read_seek_request(text.c_str(), time, &root) == vl_success) {
            record_time t {};
            parse_time_string(time.c_str(), &t);
        }
        record_time t {};
        parse_time_string(text.c_str(), &t);
    } else {
        std::uint8_t code = 0;
        Json::Value root;
        if (read_playback_switch(text.c_str(), code, &root) == vl_success)
            vlfuzz::check_output_json(base_instance::write_styled(root).c_str());
    }
    return 0;
}

} // namespace instance_requests
