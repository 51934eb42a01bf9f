/*
 * Turns the payloads of device frames into checked values. JSON answers are HELLO and login,
 * replies and messages carry a leading 32-bit word, and parameter, stream, talk and download
 * payloads pass size checks. Month and day record lists become the library's records. Malformed
 * input gives nullopt or false rather than a partial result. A DayAnswer owns both its packed
 * record bytes and the strings that the pointers of its _ARR records refer to.
 */
#include "session/decode.h"

#include "common/hex.h"
#include "common/json.h"
#include "frame.h"
#include "session/record_time.h"
#include "wire.h"

#include <algorithm>
#include <cstring>

namespace vlnet
{

namespace
{

// The offset must not exceed the size; the one caller with an offset, readLoginAnswer, checks for
// at least 4 bytes first.
std::string_view textOf(const Bytes& bytes, std::size_t offset)
{
    return std::string_view(reinterpret_cast<const char*>(bytes.data()) + offset, bytes.size() - offset);
}

// The slot is zeroed before copying, so a shorter text is zero-terminated. A text as long as the
// slot or longer fills it with no terminator: a 20-byte text in a 16-byte slot keeps 16 bytes.
void putText(char* slot, std::size_t size, const std::string& text)
{
    std::memset(slot, 0, size);
    std::memcpy(slot, text.data(), std::min(size, text.size()));
}

} // namespace

std::optional<std::string> helloNonce(const Bytes& payload)
{
    Json::Value hello;
    if (!vljson::parse_object(textOf(payload, 0), hello, vljson::syntax::strict))
        return std::nullopt;
    // Under the exact policy a nonce member that is not a string refuses the whole greeting rather
    // than being converted.
    const Json::Value* nonce = vljson::reader(hello, vljson::policy::exact).get("nonce");
    if (!nonce || !nonce->isString())
        return std::nullopt;
    return nonce->asString();
}

std::optional<std::string> helloKey(const Bytes& payload)
{
    Json::Value hello;
    if (!vljson::parse_object(textOf(payload, 0), hello, vljson::syntax::strict))
        return std::nullopt;
    const Json::Value* key = vljson::reader(hello, vljson::policy::exact).get("key");
    // The key must be exactly 64 characters and decode to 32 bytes; the raw bytes are returned,
    // not the hex text.
    if (!key || !key->isString() || key->asString().size() != 64)
        return std::nullopt;
    const auto raw = vlhex::from_hex(key->asString());
    if (!raw || raw->size() != 32)
        return std::nullopt;
    return std::string(raw->begin(), raw->end());
}

std::optional<LoginAnswer> readLoginAnswer(const Bytes& payload)
{
    Json::Value reply;
    // The first 4 bytes are the result word, and only kOk is read further; the JSON object follows
    // at offset 4.
    if (payload.size() < 4 || std::int32_t(vlwire::getU32(payload.data())) != vlwire::kOk
        || !vljson::parse_object(textOf(payload, 4), reply, vljson::syntax::strict))
        return std::nullopt;
    // The status alone is required, as an integer under the exact policy; everything after it is
    // optional.
    const Json::Value* status = vljson::reader(reply, vljson::policy::exact).get("status");
    if (!status || !status->isInt())
        return std::nullopt;
    LoginAnswer a;
    a.status = status->asInt();
    // Whatever else the device sends is taken where it converts and left
    // out where it does not: one odd member must not cost the login.
    vljson::reader r(reply, vljson::policy::convert_or_absent);
    r.read("http_port", a.httpPort);
    // Whether http_port was read decides if the answer is an HTTP one; only then are the other
    // HTTP members read, so they keep their defaults otherwise.
    a.http = r.found();
    if (a.http) {
        r.read("https", a.https);
        r.read("password_enc", a.passwordEncryption);
        r.read("support_recover_password", a.supportRecoverPassword);
        r.read("use_recover_password", a.useRecoverPassword);
        r.read("token", a.token);
        r.read("cookie", a.cookie);
        r.read("protocol", a.protocol);
        r.read("activation_pwd", a.activationPassword);
        r.read("syn_activation_pwd", a.syncActivationPassword);
    }
    // Both infos are kept as compact JSON text whatever their JSON type.
    if (const Json::Value* info = r.get("device_info"))
        a.deviceInfo = vljson::write_compact(*info);
    if (const Json::Value* info = r.get("channel_info"))
        a.channelInfo = vljson::write_compact(*info);
    return a;
}

bool isLoginSuccess(int status)
{
    return status == VLNET_STATUS_LOGIN_SUCCESS || status == VLNET_STATUS_HTTP_LOGIN
        || status == VLNET_STATUS_HTTPS_LOGIN;
}

void fillHttpRecord(const LoginAnswer& a, const SessionPlace& place, VLNET_HTTP_DEVICE_INFO& out)
{
    // The whole record is zeroed first, so any member not set below reads as zero.
    std::memset(&out, 0, sizeof(out));
    putText(out.real_address, sizeof(out.real_address), place.realAddress);
    putText(out.address, sizeof(out.address), place.address);
    out.real_port = place.port;
    if (a.http) {
        out.port = a.httpPort;
        out.https = a.https;
        out.password_encryption = a.passwordEncryption;
        out.support_recover_password = a.supportRecoverPassword;
        out.use_recover_password = a.useRecoverPassword;
        putText(out.token, sizeof(out.token), a.token);
        putText(out.cookie, sizeof(out.cookie), a.cookie);
        putText(out.protocol, sizeof(out.protocol), a.protocol);
        out.activation_password = a.activationPassword;
        out.sync_activation_password = a.syncActivationPassword;
    } else {
        // Without an HTTP answer the record reports the session's own port and the protocol
        // "media".
        out.port = place.port;
        putText(out.protocol, sizeof(out.protocol), "media");
    }
    // The user name is filled only for the three login-success statuses.
    if (isLoginSuccess(a.status))
        putText(out.user_name, sizeof(out.user_name), place.user);
}

std::optional<DeviceMessage> readMessage(const Bytes& payload)
{
    if (payload.size() < 4)
        return std::nullopt;
    // Exactly 4 bytes give an empty data part; fewer refuse the message.
    DeviceMessage m;
    m.id = std::int32_t(vlwire::getU32(payload.data()));
    m.data.assign(payload.begin() + 4, payload.end());
    return m;
}

std::optional<Reply> readReply(const Bytes& payload)
{
    if (payload.size() < 4)
        return std::nullopt;
    Reply r;
    r.result = std::int32_t(vlwire::getU32(payload.data()));
    r.data.assign(payload.begin() + 4, payload.end());
    return r;
}

std::optional<ParamRecords> readParamRecords(
    const Bytes& data, std::size_t headerSize, std::size_t recordSize)
{
    // A message of a header alone (record size 0) answers exactly the header.
    if (recordSize == 0 ? data.size() != headerSize || headerSize == 0
                        : data.size() < headerSize || (data.size() - headerSize) % recordSize != 0)
        return std::nullopt;
    // Example: header 8, record 12, data 32 gives 24 bytes left and a count of 2; data 30 leaves
    // 22, not a multiple of 12, and is refused. The pointers point into `data`, which must outlive
    // the result.
    ParamRecords out;
    // A header size of 0 gives a null header pointer, not one pointing at the records.
    out.header = headerSize ? data.data() : nullptr;
    out.records = data.data() + headerSize;
    out.count = recordSize ? (data.size() - headerSize) / recordSize : 0;
    out.recordSize = recordSize;
    return out;
}

std::optional<std::uint32_t> readStreamState(const Bytes& payload)
{
    if (payload.size() != 4)
        return std::nullopt;
    return vlwire::getU32(payload.data());
}

std::optional<std::string> readStreamText(const Bytes& payload)
{
    constexpr std::size_t kMaxText = 64 * 1024;
    // A payload that is empty or over 64 KiB is refused. The text ends at the first zero byte, or
    // at the end when there is none.
    if (payload.empty() || payload.size() > kMaxText)
        return std::nullopt;
    std::size_t n = 0;
    while (n < payload.size() && payload[n])
        ++n;
    return std::string(reinterpret_cast<const char*>(payload.data()), n);
}

std::optional<std::int32_t> readPlaybackMessage(const Bytes& payload)
{
    if (payload.size() != 4)
        return std::nullopt;
    return std::int32_t(vlwire::getU32(payload.data()));
}

// The same check as a playback message: exactly four bytes read as a signed word.
std::optional<std::int32_t> readDownloadState(const Bytes& payload)
{
    return readPlaybackMessage(payload);
}

bool isDownloadBlock(const Bytes& payload)
{
    // A block holds 1 to kMaxDownloadBlock bytes.
    return !payload.empty() && payload.size() <= vlwire::kMaxDownloadBlock;
}

std::optional<std::uint64_t> readDownloadSize(const Bytes& data)
{
    if (data.size() != 8)
        return std::nullopt;
    // The low word comes first: words 5 and 1 give 1 << 32 | 5 = 4294967301.
    return std::uint64_t(vlwire::getU32(data.data()))
        | (std::uint64_t(vlwire::getU32(data.data() + 4)) << 32);
}

bool isStreamFrame(const Bytes& payload)
{
    vlmedia::frame_header header;
    // Only whether the frame parses is returned; the header read is thrown away.
    return vlmedia::peek_frame(payload.data(), payload.size(), &header);
}

std::optional<std::uint32_t> readTalkState(const Bytes& payload)
{
    return readStreamState(payload);
}

std::optional<std::string> readTalkText(const Bytes& payload)
{
    return readStreamText(payload);
}

bool isTalkAudio(const Bytes& payload)
{
    return !payload.empty() && payload.size() <= vlwire::kMaxTalkBlock;
}

std::optional<MonthAnswer> readMonthAnswer(const Bytes& data)
{
    const auto days = vlwire::decodeMonthDays(data.data(), data.size());
    if (!days)
        return std::nullopt;
    MonthAnswer answer;
    answer.days.reserve(days->size());
    for (const auto& d : *days) {
        VLNET_RECORD_MONTH_DAY r;
        std::memset(&r, 0, sizeof r);
        // Each record carries its own size, and everything but the date stays zero.
        r.size = sizeof r;
        r.day.year = d.year;
        r.day.month = d.month;
        r.day.day = d.day;
        answer.days.push_back(r);
    }
    return answer;
}

std::size_t DayAnswer::recordSize() const
{
    switch (form) {
    case VLNET_RECORD_FORM_INFO:
        return sizeof(VLNET_RECORD_INFO);
    case VLNET_RECORD_FORM_INFO_EX:
        return sizeof(VLNET_RECORD_INFO_EX);
    case VLNET_RECORD_FORM_INFO_ARR:
        return sizeof(VLNET_RECORD_INFO_ARR);
    default:
        // An unknown form has no record size here.
        return 0;
    }
}

namespace
{

// The fields the _EX and _ARR records share.
template <class R> void fillEx(R& n, const vlwire::DayRecord& d)
{
    n.record_id = d.recordId;
    n.disk_event_id = d.diskEventId;
    n.dst_flag = d.dst;
    std::memcpy(n.type_words, d.typeWords, sizeof n.type_words);
    // The type text is cut to the slot; a shorter one keeps its zero terminator from the caller's
    // memset.
    std::memcpy(n.type_text, d.typeText.data(), std::min(d.typeText.size(), sizeof n.type_text));
    n.lock = d.lock;
}

template <class R> void fillCommon(R& n, const vlwire::DayRecord& d)
{
    n.size = sizeof(R);
    // Begin and end are converted by nativeTime rather than copied raw.
    n.begin = nativeTime(d.begin);
    n.end = nativeTime(d.end);
    n.record_type = d.recordType;
    n.file_size = d.fileSize;
}

} // namespace

std::optional<DayAnswer> readDayAnswer(const Bytes& data, int form)
{
    auto records = vlwire::decodeDayRecords(form, data.data(), data.size());
    if (!records)
        return std::nullopt;
    DayAnswer answer;
    answer.form = form;
    answer.count = records->size();
    const std::size_t size = answer.recordSize();
    // One flat zeroed buffer holds every record, record i starting at size * i.
    answer.m_records.assign(size * records->size(), 0);
    if (form == VLNET_RECORD_FORM_INFO_ARR)
        answer.m_texts.resize(3 * records->size());
    for (std::size_t i = 0; i < records->size(); ++i) {
        const vlwire::DayRecord& d = (*records)[i];
        std::uint8_t* at = answer.m_records.data() + size * i;
        if (form == VLNET_RECORD_FORM_INFO) {
            VLNET_RECORD_INFO n;
            std::memset(&n, 0, sizeof n);
            fillCommon(n, d);
            std::memcpy(n.type_words, d.typeWords, sizeof n.type_words);
            std::memcpy(at, &n, sizeof n);
        } else if (form == VLNET_RECORD_FORM_INFO_EX) {
            VLNET_RECORD_INFO_EX n;
            std::memset(&n, 0, sizeof n);
            fillCommon(n, d);
            fillEx(n, d);
            std::memcpy(at, &n, sizeof n);
        } else {
            VLNET_RECORD_INFO_ARR n;
            std::memset(&n, 0, sizeof n);
            fillCommon(n, d);
            fillEx(n, d);
            const std::optional<std::string>* three[] = { &d.recordTypeJson, &d.eventIdJson, &d.eventSeq };
            const char** fields[] = { &n.record_type_json, &n.event_id_json, &n.event_seq };
            for (int t = 0; t < 3; ++t) {
                // An absent text leaves its field null from the memset.
                if (!*three[t])
                    continue;
                std::string& kept = answer.m_texts[3 * i + size_t(t)];
                kept = **three[t];
                *fields[t] = kept.c_str();
            }
            // The record is copied with its pointers, which still point into answer.m_texts.
            std::memcpy(at, &n, sizeof n);
        }
    }
    return answer;
}

} // namespace vlnet
