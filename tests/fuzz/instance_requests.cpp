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
// Later instance classes add theirs.
#include "core/time_text.h"
#include "fuzz.h"
#include "instances/play_modes.h"
#include "instances/player_operations.h"
#include "instances/preview.h"
#include "instances/remote_playback.h"
#include "instances/talk.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    vlfuzz::Input in(data, size);
    const int kind = in.byte() % 8;
    const std::string text = in.rest();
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
