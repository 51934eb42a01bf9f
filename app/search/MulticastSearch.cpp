#include "search/MulticastSearch.h"

#include "common/json.h"
#include "devices/DeviceEvents.h"
#include "devices/DeviceTexts.h"
#include "shell/edition/EditionProfile.h"

#include <cstdint>
#include <string>

namespace
{

constexpr int kAnswerSpreadMs = 200;
constexpr int kListenMs = 3000;

// A number as a 32-bit integer, wrapped as a C conversion of a 64-bit value
// would (the wrapper sends unsigned numbers). Anything that is no whole
// number a 64-bit integer holds reads as 0.
int32_t readInt32(vljson::reader& r, const char* key)
{
    const long long value = r.number<long long>(key, 0);
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<unsigned long long>(value)));
}

QByteArray readText(vljson::reader& r, const char* key)
{
    return QByteArray::fromStdString(r.text(key));
}

int32_t networkMode(const QByteArray& dhcp)
{
    if (dhcp == "static")
        return 2;
    if (dhcp == "dhcp")
        return 0;
    if (dhcp == "pppoe")
        return 1;
    if (dhcp == "3g")
        return 3;
    if (dhcp == "wifi")
        return 4;
    return 5;
}

// The text into its field, cut as the field holds it; a text that fills
// the field or passes it is kept in `whole` too, as the device sent it. A
// full field with nothing beside it is one whose answer may have cut it
// (recordTextMayBeCut): one that this answer filled exactly is whole.
template <std::size_t N> void copyKeepingWhole(char (&field)[N], QByteArray& whole, const QByteArray& text)
{
    copyRecordText(field, text);
    if (std::size_t(text.size()) >= N)
        whole = text;
}

// Reads one "%d" as sscanf does: white space, a sign, at least one digit.
// Digits beyond what an int holds keep the value's low bits.
bool readDecimal(const char*& p, int64_t& out)
{
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    if (*p < '0' || *p > '9')
        return false;
    uint64_t value = 0;
    while (*p >= '0' && *p <= '9')
        value = value * 10 + uint64_t(*p++ - '0');
    out = static_cast<int64_t>(negative ? 0 - value : value); // wraps, as the low bits are all that is kept
    return true;
}

// "2023-7-5" (as "%d-%d-%d", trailing text ignored) into the record's date;
// any other text leaves the date zero.
void readDate(const QByteArray& text, VLNET_TIME& date)
{
    if (text.isEmpty())
        return;
    const char* p = text.constData();
    int64_t year = 0;
    int64_t month = 0;
    int64_t day = 0;
    if (!readDecimal(p, year) || *p++ != '-' || !readDecimal(p, month) || *p++ != '-' || !readDecimal(p, day))
        return;
    date.year = static_cast<uint16_t>(year);
    date.month = static_cast<uint8_t>(month);
    date.day = static_cast<uint8_t>(day);
}

} // namespace

QByteArray multicastSearchRequest(const QStringList& manufacturers, bool styled)
{
    Json::Value r(Json::objectValue);
    r["delay"] = kAnswerSpreadMs;
    r["timeout"] = kListenMs;
    if (!manufacturers.isEmpty()) {
        r["must understand"] = true;
        Json::Value codes(Json::arrayValue);
        for (const QString& code : manufacturers)
            codes.append(code.toStdString());
        r["manufactures"] = codes;
    }
    return QByteArray::fromStdString(styled ? vljson::write_styled(r) : vljson::write_compact(r));
}

QVector<QByteArray> multicastSearchRequests(const EditionProfile& edition)
{
    QVector<QByteArray> requests { multicastSearchRequest(edition.devices.multicastManufacturers) };
    if (!edition.devices.multicastManufacturers.isEmpty() && edition.devices.unfilteredMulticastSearchToo)
        requests << multicastSearchRequest(QStringList());
    return requests;
}

MulticastAnswer parseMulticastAnswer(const char* text)
{
    MulticastAnswer answer;
    // Told apart as the activation's and the update's replies are. Only a
    // null text ends the search: an unreadable answer must not count as an
    // end, or the receivers would finish before the search has.
    const MulticastCall call = readMulticastCall(text);
    switch (call.kind) {
    case MulticastCall::Kind::End:
        return answer;
    case MulticastCall::Kind::Unreadable:
        answer.kind = MulticastAnswer::Kind::Unreadable;
        return answer;
    case MulticastCall::Kind::Notice:
        // The wrapper's word about the search: no device, so no row to act on.
        answer.kind = MulticastAnswer::Kind::Error;
        answer.error = call.notice;
        return answer;
    case MulticastCall::Kind::Reply:
        break;
    }
    const Json::Value& root = call.object;

    // Values of another type than the key's read as absent.
    vljson::reader r(root, vljson::policy::exact_or_absent);
    answer.kind = MulticastAnswer::Kind::Device;
    SearchDevRsp& record = answer.record;
    VLNET_SEARCH_DEV_RSP& sdk = record.sdk;
    sdk.channel_number = uint32_t(readInt32(r, "channel num"));
    sdk.sys_channel_num = uint32_t(readInt32(r, "sys channel num"));
    sdk.media_port = uint32_t(readInt32(r, "media port"));
    sdk.web_port = uint32_t(readInt32(r, "web port"));
    record.analogChannelCount = readInt32(r, "analog num");
    sdk.rtsp_port = static_cast<uint16_t>(readInt32(r, "rtsp port"));

    SearchLongTexts& whole = answer.longTexts;
    copyKeepingWhole(sdk.device_name, whole.deviceName, readText(r, "dev name"));
    copyKeepingWhole(sdk.device_type, whole.deviceType, readText(r, "dev type"));
    copyRecordText(sdk.device_version, readText(r, "software"));
    copyRecordText(sdk.dns1, readText(r, "wired dns1"));
    copyRecordText(sdk.dns2, readText(r, "wired dns2"));
    copyRecordText(sdk.gateway, readText(r, "wired gateway"));
    copyRecordText(sdk.ip, readText(r, "wired ip"));
    copyRecordText(sdk.mac_addr, readText(r, "mac"));
    copyKeepingWhole(sdk.manufacture, whole.manufacturer, readText(r, "manufacture"));
    copyRecordText(sdk.netmask, readText(r, "wired mask"));
    copyKeepingWhole(sdk.p2p_id, whole.p2pId, readText(r, "p2pid"));
    copyKeepingWhole(record.devEnc, whole.devEnc, readText(r, "dev enc"));
    copyKeepingWhole(record.devId, whole.devId, readText(r, "dev id"));
    copyKeepingWhole(sdk.serialnum, whole.serialNumber, readText(r, "serial number"));
    copyKeepingWhole(record.ipv6Text, whole.ipv6Text, readText(r, "ipv6"));

    sdk.is_first_login = r.flag("activated", false) ? 0 : 1;
    sdk.network_mode = networkMode(readText(r, "dhcp"));
    readDate(readText(r, "dev data"), sdk.system_time);

    const Json::Value& limits = vljson::member(root, "dev_limit");
    if (limits.isObject())
        answer.limits = QByteArray::fromStdString(vljson::write_compact(limits));
    return answer;
}
