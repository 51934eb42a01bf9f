// The player operations that take a JSON request, shared by every instance
// class with a player: local recording and its switch to a new file, a
// snapshot, the picture's proportion and the fisheye view. Each reads the
// play handle as it stands (the instance's stop, on the caller's thread,
// clears it), answers vl_fail without a player before it reads the request,
// takes no lock and writes no log line.
#include "instances/player_operations.h"

#include <cstring>
#include <string>

namespace
{

struct text_code {
    const char* text;
    int code;
};

constexpr text_code kProportions[] = {
    { "full window", 0 },
    { "picture proportion", 1 },
    { "4:3 proportion", 2 },
    { "16:9 proportion", 3 },
};

constexpr text_code kMouseFlags[] = {
    { "mouse move", 0 },
    { "mouse wheel", 1 },
    { "mouse lbutton down", 2 },
    { "mouse lbutton up", 3 },
    { "mouse lbutton dbclick", 4 },
    { "mouse rbutton dbclick", 5 },
};

constexpr text_code kPtzOperations[] = {
    { "left", 0 },
    { "right", 1 },
    { "up", 2 },
    { "down", 3 },
    { "up left", 4 },
    { "up right", 5 },
    { "down left", 6 },
    { "down right", 7 },
    { "zoom in", 8 },
    { "zoom out", 9 },
    { "auto scan", 10 },
};

template <std::size_t N> int code_of(const text_code (&table)[N], const std::string& text, int otherwise)
{
    for (const text_code& t : table)
        if (text == t.text)
            return t.code;
    return otherwise;
}

// Parses and reads the request with `read` (a vljson::reader&): false for
// a text that does not parse or a value of a type that does not convert.
template <class Read> bool read_request(const char* json, Read&& read)
{
    Json::Value root;
    if (!base_instance::parse_request(json, root))
        return false;
    vljson::reader in(root, base_instance::kRequestPolicy);
    read(in);
    return in.ok();
}

// A float member: absent or null reads as 0; a value that is no number
// fails the read as the reader's own reads do.
void read_float(vljson::reader& in, const char* key, double& out)
{
    const Json::Value* v = in.get(key);
    if (!v)
        return;
    if (!v->isNumeric() && !v->isBool()) {
        in.fail(key, "a number");
        return;
    }
    out = v->asDouble();
}

// Empty passwords go to the player as null.
const char* password_or_null(const std::string& password)
{
    return password.empty() ? nullptr : password.c_str();
}

} // namespace

int read_record_request(const char* json, bool start, player_record_request& out)
{
    player_record_request r;
    if (!read_request(json, [&](vljson::reader& in) {
            in.read("file name", r.file);
            in.read("password", r.password);
            if (start) {
                in.read("picture name", r.picture);
                in.read("max single file size", r.max_size);
            }
        }))
        return vl_parse_json_error;
    out = std::move(r);
    return vl_success;
}

int read_capture_request(const char* json, std::string& picture)
{
    std::string name;
    if (!read_request(json, [&](vljson::reader& in) { in.read("picture name", name); }))
        return vl_parse_json_error;
    picture = std::move(name);
    return vl_success;
}

int read_proportion_request(const char* json, int& code)
{
    std::string proportion;
    if (!read_request(json, [&](vljson::reader& in) { in.read("proportion", proportion); }))
        return vl_parse_json_error;
    code = code_of(kProportions, proportion, 0);
    return vl_success;
}

int read_fisheye_mouse_request(const char* json, VLPLAY_FISH_CONTROL& out)
{
    std::string flag;
    double x = 0, y = 0, delta = 0;
    if (!read_request(json, [&](vljson::reader& in) {
            in.read("mouse flag", flag);
            read_float(in, "mouse x", x);
            read_float(in, "mouse y", y);
            read_float(in, "mouse delta", delta);
        }))
        return vl_parse_json_error;
    const int event = code_of(kMouseFlags, flag, -1);
    if (event < 0)
        return vl_parse_json_error;
    std::memset(&out, 0, sizeof out);
    out.kind = VLPLAY_FISH_MOUSE;
    out.code = event;
    out.first = float(x);
    out.second = float(y);
    out.third.delta = float(delta);
    return vl_success;
}

int read_fisheye_ptz_request(const char* json, VLPLAY_FISH_CONTROL& out)
{
    std::string operation, flag;
    int speed = 0;
    if (!read_request(json, [&](vljson::reader& in) {
            in.read("operation", operation);
            in.read("speed", speed);
            in.read("flag", flag);
        }))
        return vl_parse_json_error;
    const int code = code_of(kPtzOperations, operation, -1);
    if (code < 0)
        return vl_parse_json_error;
    std::memset(&out, 0, sizeof out);
    out.kind = VLPLAY_FISH_PTZ;
    out.code = code;
    out.first = float(speed / 10.0);
    out.second = code == 8 ? 1.0f : code == 9 ? -1.0f : 0.0f;
    out.third.start = flag == "start" ? 1 : 0;
    return vl_success;
}

int base_instance::start_record(const char* json)
{
    const int play = play_handle();
    if (!play)
        return vl_fail;
    player_record_request r;
    if (read_record_request(json, true, r) != vl_success)
        return vl_parse_json_error;
    // The texts live during the call only: the player copies them.
    VLPLAY_LOCAL_RECORD record;
    std::memset(&record, 0, sizeof record);
    record.file_name = r.file.c_str();
    record.picture_name = r.picture.c_str();
    record.max_file_size = r.max_size;
    record.password = password_or_null(r.password);
    return VLPlayStartlocalrecordFileEx(play, &record) == 0 ? vl_success : vl_fail;
}

int base_instance::manual_switch_record(const char* json)
{
    const int play = play_handle();
    if (!play)
        return vl_fail;
    player_record_request r;
    if (read_record_request(json, false, r) != vl_success)
        return vl_parse_json_error;
    VLPLAY_RECORD_SWITCH record;
    std::memset(&record, 0, sizeof record);
    record.file_name = r.file.c_str();
    record.password = password_or_null(r.password);
    return VLPlaySwitchRecordFileV1(play, &record) == 0 ? vl_success : vl_fail;
}

int base_instance::capture_picture(const char* json)
{
    const int play = play_handle();
    if (!play)
        return vl_fail;
    std::string picture;
    if (read_capture_request(json, picture) != vl_success)
        return vl_parse_json_error;
    return VLPlayCapturePicture(play, picture.c_str()) == 0 ? vl_success : vl_fail;
}

int base_instance::set_video_proportion(const char* json)
{
    const int play = play_handle();
    if (!play)
        return vl_fail;
    int code = 0;
    if (read_proportion_request(json, code) != vl_success)
        return vl_parse_json_error;
    // What the player answers is not the caller's concern.
    VLPlayRenderActualProportion(play, code);
    return vl_success;
}

namespace
{

// A fisheye control read by `read`; what the player answers is not the
// caller's concern.
int fisheye_control(int play, const char* json, int (*read)(const char*, VLPLAY_FISH_CONTROL&))
{
    if (!play)
        return vl_fail;
    VLPLAY_FISH_CONTROL control;
    if (read(json, control) != vl_success)
        return vl_parse_json_error;
    VLPlayFishControl(play, &control);
    return vl_success;
}

} // namespace

int base_instance::fisheye_mouse_control(const char* json)
{
    return fisheye_control(play_handle(), json, &read_fisheye_mouse_request);
}

int base_instance::fisheye_ptz_control(const char* json)
{
    return fisheye_control(play_handle(), json, &read_fisheye_ptz_request);
}
