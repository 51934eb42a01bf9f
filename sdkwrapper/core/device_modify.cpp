/*
 * Turns JSON requests into the network SDK's fixed records and calls the SDK with them: new
 * network settings for a device (modify_device) and a picture capture on a logged-in device
 * (capture_from_device). Each request is parsed and read in full before any record is filled. A
 * parse or read failure is logged and returns vl_parse_json_error, and the SDK is not called. Each
 * record is zeroed before it is filled, so unset fields and short texts end as zeros. parse_ipv4
 * is the strict dotted-quad reader that every address field goes through.
 */
#include "core/device_modify.h"

#include "common/json.h"
#include "core/log.h"
#include "core/record_text.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace vlsdk
{

namespace
{

// Relies on the caller having zeroed the field, because parse_ipv4 writes the octets only on
// success.
void put_address(uint8_t (&field)[4], const std::string& text)
{
    // A text that is no address leaves the field 0.0.0.0.
    parse_ipv4(text.c_str(), field);
}

// The match is exact and case-sensitive, so "PPPoE" or "Static" falls through to 0.
uint8_t network_mode_byte(const std::string& mode)
{
    if (mode == "pppoe")
        return 1;
    if (mode == "static")
        return 2;
    return 0; // "dhcp" and any other text
}

// A 64-bit unsigned member: a whole number from 0 to 2^64 - 1 (or a
// boolean); true when absent.
bool read_u64(const Json::Value& root, const char* key, uint64_t& out)
{
    const Json::Value& v = vljson::member(root, key);
    // An absent member leaves out as the caller set it; read_new_dev_info starts it at 0.
    if (v.isNull())
        return true;
    if (v.isBool()) {
        out = v.asBool() ? 1 : 0;
        return true;
    }
    // A negative number such as -1, a fraction such as 1.5 or a text such as "5" fails here.
    if (!v.isUInt64())
        return false;
    out = v.asUInt64();
    return true;
}

} // namespace

bool parse_ipv4(const char* text, uint8_t (&octets)[4])
{
    if (!text || !*text)
        return false;
    uint8_t parsed[4] = { 0, 0, 0, 0 };
    int count = 0; // octets begun
    int value = 0;
    bool after_digit = false;
    for (const char* p = text; *p; ++p) {
        const char c = *p;
        if (c >= '0' && c <= '9') {
            if (!after_digit && ++count > 4)
                return false;
            value = value * 10 + (c - '0');
            // The check runs after each digit, so a long run of digits fails before value can
            // grow: "256" fails at its third digit.
            if (value > 255)
                return false;
            after_digit = true;
        } else if (c == '.') {
            // Rejects an empty group ("1..2" or a leading dot) and a dot after the fourth group
            // ("1.2.3.4.").
            if (!after_digit || count >= 4)
                return false;
            parsed[count - 1] = static_cast<uint8_t>(value);
            value = 0;
            after_digit = false;
        } else {
            return false;
        }
    }
    // Rejects fewer than four groups, as in "1.2.3" or "1.2.3.".
    if (count != 4 || !after_digit)
        return false;
    parsed[3] = static_cast<uint8_t>(value);
    std::memcpy(octets, parsed, sizeof parsed);
    return true;
}

// The output is zeroed first, so a false result leaves a zeroed record. Every member is read
// before the single test below, so one unreadable member fails the whole request.
bool read_new_dev_info(const Json::Value& request, VLNET_NEW_DEV_INFO& out)
{
    std::memset(&out, 0, sizeof out);
    if (!request.isObject())
        return false;
    vljson::reader r(request, vljson::policy::convert);
    std::string user, password, original, change, mask, gateway, dns1, dns2, mac, mode;
    int32_t media_port = 0;
    int32_t web_port = 0;
    bool point_to_point = false;
    uint64_t device_type = 0;
    r.read("user", user);
    r.read("password", password);
    r.read("original ip", original);
    r.read("change ip", change);
    r.read("netmask", mask);
    r.read("gateway", gateway);
    r.read("dns1", dns1);
    r.read("dns2", dns2);
    r.read("mac addr", mac);
    // The device type is read outside the reader so that it can take the full unsigned 64-bit
    // range. Its result joins the reader's at the test below.
    const bool type_ok = read_u64(request, "device type ull", device_type);
    r.read("media port", media_port);
    r.read("web port", web_port);
    r.read("network mode", mode);
    r.read("point to point", point_to_point);
    if (!r.ok() || !type_ok)
        return false;

    // The version text and the bytes at 225 and 226 are fixed values and are never taken from the
    // request.
    put_slot(out.version, "12");
    put_slot(out.user, user);
    put_slot(out.password, password);
    // An address text that does not parse leaves its field at zero and does not fail the request.
    put_address(out.original_ip, original);
    put_address(out.new_ip, change);
    put_address(out.netmask, mask);
    put_address(out.gateway, gateway);
    put_address(out.dns1, dns1);
    put_address(out.dns2, dns2);
    put_slot(out.mac_addr, mac);
    out.device_type = device_type;
    out.media_port = media_port;
    out.web_port = web_port;
    out.network_mode = network_mode_byte(mode);
    out.byte225 = 1;
    out.byte226 = 0;
    out.point_to_point = point_to_point ? 1 : 0;
    return true;
}

// The SDK is called only for a request that parses and reads in full, and a non-zero answer from
// it counts as success. The log line has no device, so both of its pointers print as null.
int modify_device(const char* json, const vlnet_calls& sdk)
{
    Json::Value root;
    VLNET_NEW_DEV_INFO record;
    if (!vljson::parse(json, root) || !read_new_dev_info(root, record)) {
        write_log("dev:%p, this:%p, [:] call <modify_device> error:vl_parse_json_error\n",
            static_cast<void*>(nullptr), static_cast<void*>(nullptr));
        return vl_parse_json_error;
    }
    const bool ok = sdk.set_new_dev_info_ex(&record) != 0;
    // The password is in the record only: nothing of it reaches the log.
    std::memset(record.password, 0, sizeof record.password);
    write_log("dev:%p, this:%p, [:] call <modify_device> result:%s\n", static_cast<void*>(nullptr),
        static_cast<void*>(nullptr), ok ? "success" : "fail");
    return ok ? vl_success : vl_fail;
}

void fill_capture(uint32_t channel, const std::string& picture_name, VLNET_CAPTURE& out)
{
    // Zeroing first means a short name is NUL-padded to the end of its slot.
    std::memset(&out, 0, sizeof out);
    out.channel = channel;
    put_slot(out.picture_name, picture_name);
    // The SDK takes a NUL-terminated name: a longer one loses its last
    // character rather than running past the slot.
    out.picture_name[sizeof out.picture_name - 1] = 0;
    // The format is always 8, whatever the request holds.
    out.picture_format = 8;
}

// The JSON is checked before the login, so a bad request on a device that is not logged in gets
// vl_parse_json_error rather than vl_need_login_first.
int capture_from_device(const void* dev, const void* context, const char* json, const connection& conn)
{
    Json::Value root;
    uint32_t channel = 0;
    std::string picture_name;
    bool ok = vljson::parse(json, root) && root.isObject();
    if (ok) {
        vljson::reader r(root, vljson::policy::convert);
        r.read("channel", channel);
        r.read("picture name", picture_name);
        ok = r.ok();
    }
    if (!ok) {
        write_log("dev:%p, this:%p, [%s] call <capture_from_device> error:vl_parse_json_error\n", dev,
            context, conn.label().c_str());
        return vl_parse_json_error;
    }
    const int handle = conn.login_handle();
    // A login handle of 0 means there is no login, and the SDK is not called.
    if (handle == 0) {
        write_log("dev:%p, this:%p, [%s ch:%d] call <capture_from_device> error:vl_need_login_first\n", dev,
            context, conn.label().c_str(), static_cast<int>(channel));
        return vl_need_login_first;
    }
    VLNET_CAPTURE record;
    fill_capture(channel, picture_name, record);
    // Only success or vl_fail is returned; the SDK's own answer is not passed on.
    return conn.sdk().capture(handle, &record) != 0 ? vl_success : vl_fail;
}

} // namespace vlsdk
