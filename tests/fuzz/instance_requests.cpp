// What callers hand the feature instances as request JSON, read as each
// class reads it (pure functions, no device): the first byte selects the
// class's reader, the rest is the text.
//   0: the preview's start request, 1: the preview's stream switch,
//   2: the talk's start request (and the player's record made of it)
// Later instance classes add theirs.
#include "fuzz.h"
#include "instances/preview.h"
#include "instances/talk.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    vlfuzz::Input in(data, size);
    const int kind = in.byte() % 3;
    const std::string text = in.rest();
    if (kind == 2) {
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
    } else {
        std::uint8_t code = 0;
        Json::Value root;
        if (read_stream_switch(text.c_str(), code, &root) == vl_success)
            vlfuzz::check_output_json(base_instance::write_styled(root).c_str());
    }
    return 0;
}
