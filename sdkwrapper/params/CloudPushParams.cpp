#include "params/CloudPushParams.h"

#include "common/json.h"
#include "common/json_fast.h"
#include "core/device.h"
#include "params/channel_record.h"
#include "params/param_structs.h"
#include "params/param_values.h"
#include "vlnet.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace vlparam;

namespace
{

// ---- 828: cloud-drive credentials ----

constexpr field kDropBoxRows[] = {
    text("token", 8, 256),
    text("clientKey", 264, 32),
    text("clientSecret", 296, 32),
    text("refreshToken", 328, 384),
};

// ---- 596: push registration ----

constexpr uint32_t kPushTextWidth = 256;

constexpr field kPushRows[] = {
    num("msg type", 4, kind::i32),
    num("device type", 8, kind::i32),
    num("push flag", 12, kind::i32),
    num("push type", 16, kind::i32),
    num("status", 20, kind::i32),
    text("device token", 32, kPushTextWidth),
    text("channel id", 288, kPushTextWidth),
    text("api key", 544, kPushTextWidth),
    text("secret key", 800, kPushTextWidth),
    // The device's own spelling.
    text("deviece name", 1056, kPushTextWidth),
    text("phone name", 1312, kPushTextWidth),
    text("phone type", 1568, kPushTextWidth),
};

// ---- 728: pushed event types ----

constexpr field words(const char* key, uint32_t offset)
{
    return array(key, offset, kind::i32, 8);
}

constexpr field kSubscriptionRows[] = {
    num("intellect", 10, kind::u8),
    num("hddPush", 11, kind::u8),
    num("hddPushSub", 12, kind::u32),
    words("motionAlarm", 76),
    words("pirAlarm", 108),
    words("videoLoss", 140),
    words("ioAlarm", 172),
    words("lowPower", 204),
    words("smartAlarm", 236),
    words("personAlarm", 268),
};

// ---- 805: cloud storage ----

constexpr uint32_t kCloudHeaderSize = VLNET_PARAM_CLOUD_STORAGE_HEADER_SIZE;

constexpr field kCloudRecordRows[] = {
    array("ChannelMask", 4, kind::mask32, 8),
    text("DriveName", 36, 64),
    num("MotionEnable", 100, kind::u8),
    num("VideoBKFormat", 101, kind::u8),
    num("StreamType", 102, kind::u8),
    num("RecordTime", 103, kind::u8),
    num("MotionRecordEnable", 104, kind::u8),
    num("IoAlamRecordEnable", 105, kind::u8),
    num("PirRecordEnable", 106, kind::u8),
    num("IntelRecordEnable", 107, kind::u8),
};

constexpr field kCloudHeaderRows[] = {
    num("CloudType", 4, kind::u8),
    text("Dropboxtoken", 5, 128),
    num("cloudEnable", 133, kind::u8),
    // What the device offers: answered, never written.
    answered(num("HttpsEnable", 134, kind::u8)),
    answered(num("SupportVideo", 135, kind::u8)),
    answered(num("MaxChnRecNum", 136, kind::u8)),
    num("CloudOverwrite", 137, kind::u8),
    num("CloudStatus", 138, kind::u8),
    num("IntervalTime", 139, kind::u8),
    num("VideoType", 140, kind::u8),
    // Fractions cut, any number to its low 32 bits.
    array("ChnRecordEnable", 164, kind::mask32, 8),
};

// The structure form of a set with the request's last word; the network
// SDK's result.
int send_structure(device* dev, int command, const std::vector<uint8_t>& structure, int32_t extra_word)
{
    VLNET_SET_PARAM request;
    std::memset(&request, 0, sizeof request);
    request.command = command;
    request.record = structure.data();
    request.extra_word = extra_word;
    return dev->conn().sdk().set_param(dev->login_handle(), &request);
}

// The element a cloud-storage set takes its header from: "curCh" of
// element 0 (0 when it has none) as an index into the array; `count` (no
// element) for an index the array does not have, a negative one or one of
// 2^31 and more. False for a "curCh" that is no number.
const Json::Value& member_of(const Json::Value& object, const char* key)
{
    return vljson::member(object, key);
}

vljson::fast_value member_of(const vljson::fast_value& object, const char* key)
{
    return object[key];
}

// The element whose header settings a set sends: the one of the channel
// "curCh" of element 0 names (element 0 when it names none); the array's
// size (no element) for a channel no element is for.
template <class V>
bool header_element(const V& root, const std::vector<uint8_t>& records, Json::ArrayIndex& index)
{
    const Json::ArrayIndex count = root.isArray() ? root.size() : 0;
    index = count;
    if (!count)
        return true;
    const auto& current = member_of(root[Json::ArrayIndex(0)], "curCh");
    double wanted = 0;
    switch (current.type()) {
    case Json::nullValue:
        index = 0;
        return true;
    case Json::booleanValue:
        wanted = current.asBool() ? 1 : 0;
        break;
    case Json::intValue:
        wanted = double(current.asInt64());
        break;
    case Json::uintValue:
        wanted = double(current.asUInt64());
        break;
    case Json::realValue:
        wanted = std::trunc(current.asDouble());
        break;
    default:
        return false;
    }
    if (wanted >= 0 && wanted < 256)
        index
            = Json::ArrayIndex(ElementOfChannel(root, records, VLNET_PARAM_CLOUD_STORAGE_SIZE, int(wanted)));
    return true;
}

} // namespace

const field_table kDropBoxFields = table_of(kDropBoxRows);
const field_table kPushFields = table_of(kPushRows);
const field_table kPushSubscriptionFields = table_of(kSubscriptionRows);
const field_table kCloudStorageFields = table_of(kCloudRecordRows);
const field_table kCloudStorageHeaderFields = table_of(kCloudHeaderRows);

// ---- DropBoxParam ---------------------------------------------------------------

int DropBoxParam::SetParam(device* dev, std::string data)
{
    Json::Value root;
    if (!ReadSetData(data, root) || !root.isObject())
        return kParamSetFailed;
    std::vector<uint8_t> structure = SizedStructure(VLNET_PARAM_DROPBOX_SIZE);
    // A credential that is no text sends nothing.
    if (!json_to_record(root, structure.data(), structure.size(), kDropBoxFields))
        return kParamSetFailed;
    return ParamSetResultOf(send_structure(dev, VLNET_PARAM_DROPBOX, structure, 0));
}

// ---- VLPush ---------------------------------------------------------------------

int VLPush::SetParam(device* dev, std::string data)
{
    Json::Value root;
    if (!ReadSetData(data, root) || !root.isObject())
        return kParamSetFailed;
    // A registration without one of its texts would go out half empty.
    for (size_t k = 0; k < kPushFields.count; ++k) {
        const field& f = kPushFields.fields[k];
        if (f.type == kind::text && !vljson::member(root, f.key).isString())
            return kParamSetFailed;
    }
    uint32_t time_out = 0;
    std::vector<uint8_t> structure = SizedStructure(VLNET_PARAM_PUSH_SIZE);
    if (!read_u32(vljson::member(root, "time out"), time_out)
        || !json_to_record(root, structure.data(), structure.size(), kPushFields))
        return kParamSetFailed;
    return ParamSetResultOf(send_structure(dev, VLNET_PARAM_PUSH, structure, int32_t(time_out)));
}

// ---- VLPushSubscription ---------------------------------------------------------

VLPushSubscription::VLPushSubscription()
    : CParamStruct({ VLNET_PARAM_PUSH_SUBSCRIPTION, VLNET_PARAM_PUSH_SUBSCRIPTION_SIZE,
        kPushSubscriptionFields, false, 0 })
{
}

// ---- MerinCloSto ----------------------------------------------------------------

MerinCloSto::MerinCloSto()
    : CParamList({ VLNET_PARAM_CLOUD_STORAGE, VLNET_PARAM_CLOUD_STORAGE_SIZE, kCloudHeaderSize,
        kCloudStorageFields, true, 0, false })
{
}

void MerinCloSto::RecordToJson(const ParamDeviceState& state, size_t index, Json::Value& doc) const
{
    CParamList::RecordToJson(state, index, doc);
    // The device's settings in every element; a query that brought no
    // header answers them as zeros.
    uint8_t header[kCloudHeaderSize] = {};
    if (!state.header.empty())
        std::memcpy(header, state.header.data(), std::min<size_t>(state.header.size(), kCloudHeaderSize));
    record_to_json(header, kCloudHeaderSize, kCloudStorageHeaderFields, doc);
}

void MerinCloSto::RecordToText(const ParamDeviceState& state, size_t index, std::string& out) const
{
    vljson::object_text doc;
    FieldsToText(state, index, doc);
    uint8_t header[kCloudHeaderSize] = {};
    if (!state.header.empty())
        std::memcpy(header, state.header.data(), std::min<size_t>(state.header.size(), kCloudHeaderSize));
    record_to_text(header, kCloudHeaderSize, kCloudStorageHeaderFields, doc);
    doc.write_to(out);
}

namespace
{

template <class V>
bool cloud_header_of(const std::vector<uint8_t>& records, const V& root, std::vector<uint8_t>& header)
{
    // Without records (no query of the device came first) there is nothing
    // to send the header with: the set goes out empty and fails.
    if (records.empty()) {
        header.clear();
        return true;
    }
    Json::ArrayIndex index = 0;
    if (!header_element(root, records, index))
        return false;
    static const V none;
    const V& source = root.isArray() && index < root.size() ? root[index] : none;
    // What the device offers, and the bytes no key names, as it sent them.
    if (header.size() != kCloudHeaderSize)
        header.assign(kCloudHeaderSize, 0);
    StampSize(header);
    return json_to_record(source, header.data(), kCloudHeaderSize, kCloudStorageHeaderFields);
}

} // namespace

bool MerinCloSto::HeaderToSend(
    const ParamDeviceState& state, const Json::Value& root, std::vector<uint8_t>& header) const
{
    return cloud_header_of(state.records, root, header);
}

bool MerinCloSto::FastHeaderToSend(
    const ParamDeviceState& state, const vljson::fast_value& root, std::vector<uint8_t>& header) const
{
    return cloud_header_of(state.records, root, header);
}
