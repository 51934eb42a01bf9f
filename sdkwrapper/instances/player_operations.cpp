// The player operations that take a JSON request, shared by every instance
// class with a player: local recording and its switch to a new file, a
// snapshot, the picture's proportion and the fisheye view. Each reads the
// play handle as it stands (the instance's stop, on the caller's thread,
// clears it), answers vl_fail without a player before it reads the request,
// takes no lock and writes no log line.
#include "core/base_instance.h"
#include "vlplay.h"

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

int base_instance::start_record(const char* json)
{
    const int play = play_handle();
    if (!play)
        return vl_fail;
    std::string file, picture, password;
    int max_size = 0;
    if (!read_request(json, [&](vljson::reader& in) {
            in.read("file name", file);
            in.read("picture name", picture);
            in.read("password", password);
            in.read("max single file size", max_size);
        }))
        return vl_parse_json_error;
    // The texts live during the call only: the player copies them.
    VLPLAY_LOCAL_RECORD record;
    std::memset(&record, 0, sizeof record);
    record.file_name = file.c_str();
    record.picture_name = picture.c_str();
    record.max_file_size = max_size;
    record.password = password_or_null(password);
    return VLPlayStartlocalrecordFileEx(play, &record) == 0 ? vl_success : vl_fail;
}

int base_instance::manual_switch_record(const char* json)
{
    const int play = play_handle();
    if (!play)
        return vl_fail;
    std::string file, password;
    if (!read_request(json, [&](vljson::reader& in) {
            in.read("file name", file);
            in.read("password", password);
        }))
        return vl_parse_json_error;
    VLPLAY_RECORD_SWITCH record;
    std::memset(&record, 0, sizeof record);
    record.file_name = file.c_str();
    record.password = password_or_null(password);
    return VLPlaySwitchRecordFileV1(play, &record) == 0 ? vl_success : vl_fail;
}

int base_instance::capture_picture(const char* json)
{
    const int play = play_handle();
    if (!play)
        return vl_fail;
    std::string picture;
    if (!read_request(json, [&](vljson::reader& in) { in.read("picture name", picture); }))
        return vl_parse_json_error;
    return VLPlayCapturePicture(play, picture.c_str()) == 0 ? vl_success : vl_fail;
}

int base_instance::set_video_proportion(const char* json)
{
    const int play = play_handle();
    if (!play)
        return vl_fail;
    std::string proportion;
    if (!read_request(json, [&](vljson::reader& in) { in.read("proportion", proportion); }))
        return vl_parse_json_error;
    // What the player answers is not the caller's concern.
    VLPlayRenderActualProportion(play, code_of(kProportions, proportion, 0));
    return vl_success;
}

int base_instance::fisheye_mouse_control(const char* json)
{
    const int play = play_handle();
    if (!play)
        return vl_fail;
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
    VLPLAY_FISH_CONTROL control;
    std::memset(&control, 0, sizeof control);
    control.kind = VLPLAY_FISH_MOUSE;
    control.code = event;
    control.first = float(x);
    control.second = float(y);
    control.third.delta = float(delta);
    VLPlayFishControl(play, &control);
    return vl_success;
}

int base_instance::fisheye_ptz_control(const char* json)
{
    const int play = play_handle();
    if (!play)
        return vl_fail;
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
    VLPLAY_FISH_CONTROL control;
    std::memset(&control, 0, sizeof control);
    control.kind = VLPLAY_FISH_PTZ;
    control.code = code;
    control.first = float(speed / 10.0);
    control.second = code == 8 ? 1.0f : code == 9 ? -1.0f : 0.0f;
    control.third.start = flag == "start" ? 1 : 0;
    VLPlayFishControl(play, &control);
    return vl_success;
}
