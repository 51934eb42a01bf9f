#include "core/session_requests.h"

#include "common/json.h"
#include "common/json_fast.h"
#include "core/login_tables.h"

#include <cstring>
#include <limits>

namespace vlsdk
{

namespace
{

// A request is one JSON object: anything else is refused as a text that
// does not parse.
bool parse_request_object(const char* json, Json::Value& root)
{
    return json && vljson::parse_object(json, root);
}

} // namespace

int read_p2p_check_request(const char* json, p2p_check_request& out)
{
    out = p2p_check_request {};
    Json::Value root;
    if (!parse_request_object(json, root))
        return vl_parse_json_error;
    vljson::reader r(root, vljson::policy::convert);
    r.read("p2p id", out.id);
    r.read("p2p type", out.type);
    r.read("time out", out.timeout);
    if (!r.ok())
        return vl_parse_json_error;
    if (out.id.empty() || out.type.empty() || out.timeout == 0)
        return vl_invalid_argument;
    // The identity fills a 64-byte slot: a longer one would reach the device
    // cut, as the identity of another.
    if (out.id.size() >= sizeof(VLNET_P2P_CHECK::p2p_id))
        return vl_invalid_argument;
    return vl_success;
}

void fill_p2p_check(const p2p_check_request& request, VLNET_P2P_CHECK& record)
{
    std::memset(&record, 0, sizeof record);
    const size_t n = std::min(request.id.size(), sizeof record.p2p_id - 1);
    std::memcpy(record.p2p_id, request.id.data(), n);
    record.timeout_ms = static_cast<int32_t>(request.timeout);
    record.kind = p2p_kind_number(request.type);
}

int read_p2p_type_request(const char* json, std::string& type)
{
    type.clear();
    Json::Value root;
    if (!parse_request_object(json, root))
        return vl_parse_json_error;
    vljson::reader r(root, vljson::policy::convert);
    r.read("p2p type", type);
    if (!r.ok())
        return vl_parse_json_error;
    return type.empty() ? vl_invalid_argument : vl_success;
}

namespace
{

// A member read as a number by policy::convert: a whole number in the
// int range, or absent.
bool int_member(const vljson::flat_member& m, int& out)
{
    if (m.type == Json::nullValue)
        return true;
    if (m.type != Json::intValue || m.number < std::numeric_limits<int>::min()
        || m.number > std::numeric_limits<int>::max())
        return false;
    out = static_cast<int>(m.number);
    return true;
}

} // namespace

int read_param_request(const char* json, param_request& out)
{
    out = param_request {};
    // Every parameter call's request, a few bytes, read without a tree
    // when it is plain: a message and a type that are whole numbers, data
    // that is a text. Any other request is read by the library's rules
    // below, which have the last word on what it holds.
    vljson::flat_member members[] = { "message", "type", "data" };
    if (json && vljson::read_flat_members(json, members, 3) && int_member(members[0], out.message)
        && int_member(members[1], out.type) && members[2].type != Json::intValue) {
        out.data = std::move(members[2].text);
        return vl_success;
    }
    out = param_request {};
    Json::Value root;
    if (!parse_request_object(json, root))
        return vl_parse_json_error;
    vljson::reader r(root, vljson::policy::convert);
    r.read("message", out.message);
    r.read("type", out.type);
    r.read("data", out.data);
    return r.ok() ? vl_success : vl_parse_json_error;
}

int read_file_time_request(const char* json, file_time_request& out)
{
    out = file_time_request {};
    Json::Value root;
    if (!parse_request_object(json, root))
        return vl_fail;
    vljson::reader r(root, vljson::policy::convert);
    for (const char* key : { "filename", "file_name", "file name" }) {
        std::string name;
        r.read(key, name);
        if (out.file.empty())
            out.file = name;
    }
    r.read("password", out.password);
    r.read("comv_index", out.comv_index);
    return r.ok() ? vl_success : vl_fail;
}

int fill_play_file(const file_time_request& request, VLPLAY_PLAY_FILE& entry)
{
    std::memset(&entry, 0, sizeof entry);
    // A cut name would open another file.
    if (request.file.size() >= sizeof entry.file_name)
        return vl_invalid_argument;
    std::memcpy(entry.file_name, request.file.data(), request.file.size());
    const size_t n = std::min(request.password.size(), sizeof entry.password - 1);
    std::memcpy(entry.password, request.password.data(), n);
    entry.comv_index = request.comv_index;
    return vl_success;
}

int play_file_open_error(int result)
{
    switch (result) {
    case VLPLAY_OPEN_OK:
        return vl_success;
    case VLPLAY_OPEN_MISSING:
        return vl_file_not_found;
    case VLPLAY_OPEN_UNREADABLE:
        return vl_file_access_error;
    case VLPLAY_OPEN_NEED_PASSWORD:
        return vl_need_input_password;
    case VLPLAY_OPEN_STANDARD_MP4:
        return vl_hk_mp4_file;
    case VLPLAY_OPEN_UNKNOWN_MP4:
        return vl_unknown_mp4_file;
    case VLPLAY_OPEN_UNDECODABLE:
        return vl_decode_failed;
    case VLPLAY_OPEN_BAD_CHECKSUM:
        return vl_frame_check_crc_failed;
    default:
        return vl_unknown_error;
    }
}

const char* play_file_open_error_name(int code)
{
    switch (code) {
    case vl_file_not_found:
        return "vl_file_not_found";
    case vl_file_access_error:
        return "vl_file_access_error";
    case vl_need_input_password:
        return "vl_need_input_password";
    case vl_hk_mp4_file:
        return "vl_hk_mp4_file";
    case vl_unknown_mp4_file:
        return "vl_unknown_mp4_file";
    case vl_decode_failed:
        return "vl_decode_failed";
    case vl_frame_check_crc_failed:
        return "vl_frame_check_crc_failed";
    default:
        return "vl_unknown_error";
    }
}

int read_play_config(const char* json, int32_t& max_decode, bool& present)
{
    present = false;
    Json::Value root;
    if (!parse_request_object(json, root))
        return vl_parse_json_error;
    vljson::reader r(root, vljson::policy::convert);
    r.read("max hardware decode num", max_decode);
    if (!r.ok())
        return vl_parse_json_error;
    present = r.found();
    return vl_success;
}

} // namespace vlsdk
