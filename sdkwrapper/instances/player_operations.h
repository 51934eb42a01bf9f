#pragma once
// The requests of the player operations that take JSON
// (base_instance::start_record and the rest, player_operations.cpp), read
// as pure functions so that the operations and the fuzz target read them
// alike: vl_success, or vl_parse_json_error for a text that does not parse,
// a value of a type that does not convert, or (fisheye) a "mouse flag" or
// "operation" not in its table. Missing keys read as empty, 0 or 0.0.
#include "core/base_instance.h"
#include "vlplay.h"

#include <string>

struct player_record_request {
    std::string file; // "file name"
    std::string picture; // "picture name" (start only)
    std::string password; // empty: none
    int max_size = 0; // "max single file size" (start only)
};

// start: the local recording's request; else its switch to a new file.
int read_record_request(const char* json, bool start, player_record_request& out);
int read_capture_request(const char* json, std::string& picture);
// "proportion": 0 full window (also any text not in the table), 1 the
// picture's own, 2 four by three, 3 sixteen by nine.
int read_proportion_request(const char* json, int& code);
// The fisheye control records, zero-filled and filled.
int read_fisheye_mouse_request(const char* json, VLPLAY_FISH_CONTROL& out);
int read_fisheye_ptz_request(const char* json, VLPLAY_FISH_CONTROL& out);
