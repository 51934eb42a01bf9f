/*
 * Builds and parses the framed messages both ends exchange, the fixed-layout payloads of several
 * commands, and the small digest, random and sealing helpers. A frame starts with a header of four
 * magic bytes, uint16 command and flags, and uint32 sequence and payload length, all
 * little-endian, and the payload follows it. A length above kMaxPayload makes encodeHeader throw
 * and decodeHeader return nothing. Replies carry the kReply flag and begin their payload with an
 * int32 result. Each payload codec writes into a fresh buffer with putU32 and putTime, and its
 * decoder returns an empty optional for a payload that breaks its layout.
 */
#include "wire.h"

#include "common/crypto/envelope.h"
#include "common/hex.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <stdexcept>

namespace vlwire
{

namespace
{
// decodeHeader rejects any frame whose first four bytes differ from these.
const std::uint8_t kMagic[4] = { 'V', 'L', 'N', '1' };

// Low byte first, the same little-endian order as every multi-byte field in this file.
void putU16(std::uint8_t* at, std::uint16_t v)
{
    at[0] = std::uint8_t(v);
    at[1] = std::uint8_t(v >> 8);
}

std::uint16_t getU16(const std::uint8_t* at)
{
    return std::uint16_t(at[0] | (at[1] << 8));
}
} // namespace

// Writes little-endian, so 0x01020304 becomes the bytes 04 03 02 01.
void putU32(std::uint8_t* at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        at[i] = std::uint8_t(v >> (8 * i));
}

std::uint32_t getU32(const std::uint8_t* at)
{
    return std::uint32_t(at[0]) | (std::uint32_t(at[1]) << 8) | (std::uint32_t(at[2]) << 16)
        | (std::uint32_t(at[3]) << 24);
}

// Refuses a payload above kMaxPayload with std::length_error rather than writing a cut-down 32-bit
// length; both encode and encodeReply build their headers here.
HeaderBytes encodeHeader(
    std::uint16_t command, std::uint16_t flags, std::uint32_t sequence, std::size_t length)
{
    if (length > kMaxPayload)
        throw std::length_error("vlwire: payload too large");
    HeaderBytes out;
    std::memcpy(out.data(), kMagic, 4);
    putU16(out.data() + 4, command);
    putU16(out.data() + 6, flags);
    putU32(out.data() + 8, sequence);
    putU32(out.data() + 12, std::uint32_t(length));
    return out;
}

std::vector<std::uint8_t> encode(std::uint16_t command, std::uint16_t flags, std::uint32_t sequence,
    const void* payload, std::size_t length)
{
    const HeaderBytes head = encodeHeader(command, flags, sequence, length);
    // Filled as it grows: a frame of megabytes is not zeroed first.
    std::vector<std::uint8_t> out;
    out.reserve(kHeaderSize + length);
    out.insert(out.end(), head.begin(), head.end());
    const auto* bytes = static_cast<const std::uint8_t*>(payload);
    // When length is 0 the payload pointer is never read, so the frame is the header alone.
    if (length)
        out.insert(out.end(), bytes, bytes + length);
    return out;
}

std::vector<std::uint8_t> encode(
    std::uint16_t command, std::uint16_t flags, std::uint32_t sequence, const std::string& payload)
{
    return encode(command, flags, sequence, payload.data(), payload.size());
}

std::vector<std::uint8_t> encodeReply(
    std::uint16_t command, std::uint32_t sequence, std::int32_t result, const void* data, std::size_t length)
{
    // The header length includes the 4-byte result word, so a reply with no data still has a
    // 4-byte payload.
    const HeaderBytes head = encodeHeader(command, kReply, sequence, 4 + length);
    std::uint8_t word[4];
    putU32(word, std::uint32_t(result));
    std::vector<std::uint8_t> out;
    out.reserve(kHeaderSize + 4 + length);
    out.insert(out.end(), head.begin(), head.end());
    out.insert(out.end(), word, word + 4);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    if (length)
        out.insert(out.end(), bytes, bytes + length);
    return out;
}

std::vector<std::uint8_t> encodeReply(
    std::uint16_t command, std::uint32_t sequence, std::int32_t result, const std::string& data)
{
    return encodeReply(command, sequence, result, data.data(), data.size());
}

// Reads 16 bytes and takes no length, so the caller must already hold a whole header. A wrong
// magic or a length above kMaxPayload gives nothing; the command and flags are not checked.
std::optional<Header> decodeHeader(const std::uint8_t* bytes)
{
    if (std::memcmp(bytes, kMagic, 4) != 0)
        return std::nullopt;
    Header h;
    h.command = getU16(bytes + 4);
    h.flags = getU16(bytes + 6);
    h.sequence = getU32(bytes + 8);
    h.length = getU32(bytes + 12);
    if (h.length > kMaxPayload)
        return std::nullopt;
    return h;
}

// Hex SHA-256 of nonce, user and password joined by colons in that order; both ends must build the
// same text for the digests to match.
std::string loginDigest(const std::string& nonce, const std::string& user, const std::string& password)
{
    std::string text = nonce + ":" + user + ":" + password;
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_Digest(text.data(), text.size(), md, &len, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("vlwire: SHA-256 failed");
    return vlhex::to_hex(md, len);
}

namespace
{
std::string md5Hex(const std::string& text)
{
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_Digest(text.data(), text.size(), md, &len, EVP_md5(), nullptr) != 1)
        throw std::runtime_error("vlwire: MD5 failed");
    return vlhex::to_hex(md, len);
}
} // namespace

// HA1 is the MD5 of user:realm:password and HA2 the MD5 of method:uri. Without qop the answer is
// MD5(HA1:nonce:HA2); with qop, nc, cnonce and qop are placed between the nonce and HA2.
std::string httpDigestResponse(const DigestInput& in)
{
    const std::string ha1 = md5Hex(in.user + ":" + in.realm + ":" + in.password);
    const std::string ha2 = md5Hex(in.method + ":" + in.uri);
    if (in.qop.empty())
        return md5Hex(ha1 + ":" + in.nonce + ":" + ha2);
    return md5Hex(ha1 + ":" + in.nonce + ":" + in.nc + ":" + in.cnonce + ":" + in.qop + ":" + ha2);
}

// Gives 2n hex characters from n random bytes; n = 0 gives an empty string without calling
// RAND_bytes.
std::string randomHex(std::size_t n)
{
    std::vector<unsigned char> bytes(n);
    if (n && RAND_bytes(bytes.data(), int(n)) != 1)
        throw std::runtime_error("vlwire: no random bytes");
    return vlhex::to_hex(bytes.data(), n);
}

// A fixed name for each known command; any other value returns "UNKNOWN".
const char* commandName(std::uint16_t command)
{
    switch (command) {
    case kHello:
        return "HELLO";
    case kLogin:
        return "LOGIN";
    case kLogout:
        return "LOGOUT";
    case kPing:
        return "PING";
    case kGetDevInfo:
        return "GET_DEV_INFO";
    case kSimpleCmd:
        return "SIMPLE_CMD";
    case kSetEvenCheck:
        return "SET_EVEN_CHECK";
    case kMessage:
        return "MESSAGE";
    case kSetNewDevInfo:
        return "SET_NEW_DEV_INFO";
    case kPtzControl:
        return "PTZ_CONTROL";
    case kCapture:
        return "CAPTURE";
    case kSetParam:
        return "SET_PARAM";
    case kQueryParam:
        return "QUERY_PARAM";
    case kQueryDefaultParam:
        return "QUERY_DEFAULT_PARAM";
    case kQueryTemporaryParam:
        return "QUERY_TEMPORARY_PARAM";
    case kRemoteTest:
        return "REMOTE_TEST";
    case kRemoteTestReply:
        return "REMOTE_TEST_REPLY";
    case kRemoteTestStop:
        return "REMOTE_TEST_STOP";
    case kUpgradeStart:
        return "UPGRADE_START";
    case kUpgradeData:
        return "UPGRADE_DATA";
    case kUpgradeStop:
        return "UPGRADE_STOP";
    case kUpgradeStatus:
        return "UPGRADE_STATUS";
    case kSavePassword:
        return "SAVE_PASSWORD";
    case kRecordMonth:
        return "RECORD_MONTH";
    case kRecordDay:
        return "RECORD_DAY";
    case kThumbnailOpen:
        return "THUMBNAIL_OPEN";
    case kThumbnailPicture:
        return "THUMBNAIL_PICTURE";
    case kThumbnailStop:
        return "THUMBNAIL_STOP";
    case kFaceSubscribe:
        return "FACE_SUBSCRIBE";
    case kFaceUnsubscribe:
        return "FACE_UNSUBSCRIBE";
    case kFaceStatus:
        return "FACE_STATUS";
    case kFaceReport:
        return "FACE_REPORT";
    case kFaceParam:
        return "FACE_PARAM";
    case kFaceAnswer:
        return "FACE_ANSWER";
    case kDownloadOpen:
        return "DOWNLOAD_OPEN";
    case kDownloadData:
        return "DOWNLOAD_DATA";
    case kDownloadState:
        return "DOWNLOAD_STATE";
    case kDownloadText:
        return "DOWNLOAD_TEXT";
    case kDownloadPause:
        return "DOWNLOAD_PAUSE";
    case kDownloadResume:
        return "DOWNLOAD_RESUME";
    case kStreamOpen:
        return "STREAM_OPEN";
    case kStreamFrame:
        return "STREAM_FRAME";
    case kStreamState:
        return "STREAM_STATE";
    case kStreamText:
        return "STREAM_TEXT";
    case kTalkOpen:
        return "TALK_OPEN";
    case kTalkAudio:
        return "TALK_AUDIO";
    case kTalkState:
        return "TALK_STATE";
    case kTalkText:
        return "TALK_TEXT";
    case kPlayOpen:
        return "PLAY_OPEN";
    case kPlayFrame:
        return "PLAY_FRAME";
    case kPlayState:
        return "PLAY_STATE";
    case kPlayText:
        return "PLAY_TEXT";
    case kJsonQuery:
        return "JSON_QUERY";
    case kJsonSet:
        return "JSON_SET";
    case kJsonSetAsync:
        return "JSON_SET_ASYNC";
    case kJsonSetDone:
        return "JSON_SET_DONE";
    case kJsonSetStop:
        return "JSON_SET_STOP";
    case kQueryLog:
        return "QUERY_LOG";
    case kParamImport:
        return "PARAM_IMPORT";
    case kExportBackup:
        return "EXPORT_BACKUP";
    case kProbe:
        return "PROBE";
    default:
        return "UNKNOWN";
    }
}

// Message at 0, eight mask words at 4-35, record size at 36 and header size at 40; the vector
// starts zero-filled.
std::vector<std::uint8_t> encodeQueryParam(const QueryParam& q)
{
    std::vector<std::uint8_t> out(kQueryParamSize);
    putU32(out.data(), std::uint32_t(q.message));
    for (int i = 0; i < 8; ++i)
        putU32(out.data() + 4 + 4 * i, q.mask[i]);
    putU32(out.data() + 36, q.recordSize);
    putU32(out.data() + 40, q.headerSize);
    return out;
}

std::optional<QueryParam> decodeQueryParam(const std::uint8_t* payload, std::size_t length)
{
    // Only the size is checked here; the values are not compared with the parameter table.
    if (!payload || length != kQueryParamSize)
        return std::nullopt;
    QueryParam q;
    q.message = std::int32_t(getU32(payload));
    for (int i = 0; i < 8; ++i)
        q.mask[i] = getU32(payload + 4 + 4 * i);
    q.recordSize = getU32(payload + 36);
    q.headerSize = getU32(payload + 40);
    return q;
}

std::vector<std::uint8_t> encodeTemporaryParam(const TemporaryParam& t)
{
    std::vector<std::uint8_t> out(kTemporaryParamSize);
    putU32(out.data(), std::uint32_t(t.command));
    putU32(out.data() + 4, t.userKey);
    putU32(out.data() + 8, t.recordSize);
    return out;
}

std::optional<TemporaryParam> decodeTemporaryParam(const std::uint8_t* payload, std::size_t length)
{
    if (!payload || length != kTemporaryParamSize)
        return std::nullopt;
    TemporaryParam t;
    t.command = std::int32_t(getU32(payload));
    t.userKey = getU32(payload + 4);
    t.recordSize = getU32(payload + 8);
    return t;
}

namespace
{
// Keys of sealed records are for nothing else.
constexpr std::string_view kRecordKeyInfo = "vlnet sealed record";

// Runs `step` (seal or open) under the record key of nonce and password;
// nothing without a password, which HKDF does not take as a secret (a
// device without a password has no key, and no record for it is sealed).
template <class Step>
std::optional<std::string> underRecordKey(std::string_view nonce, std::string_view password, Step step)
{
    if (password.empty())
        return std::nullopt;
    // The key depends on both the password and the nonce, so the same password with another nonce
    // gives a different key.
    auto key = vlsdk::derive_shared_key(password, nonce, kRecordKeyInfo);
    if (!key)
        return std::nullopt;
    auto out = step(*key);
    // The key is wiped after step has run, whether step produced a result or not.
    OPENSSL_cleanse(key->data(), key->size());
    return out;
}
} // namespace

// Empty when there is no password or the key cannot be derived; otherwise it is whatever
// seal_with_key returns.
std::optional<std::string> sealRecord(
    std::string_view nonce, std::string_view password, std::string_view record)
{
    return underRecordKey(
        nonce, password, [&](const std::string& key) { return vlsdk::seal_with_key(key, record); });
}

std::optional<std::string> openRecord(
    std::string_view nonce, std::string_view password, std::string_view sealed)
{
    return underRecordKey(
        nonce, password, [&](const std::string& key) { return vlsdk::open_with_key(key, sealed); });
}

std::string ipv4Text(const std::uint8_t (&octets)[4])
{
    return std::to_string(octets[0]) + "." + std::to_string(octets[1]) + "." + std::to_string(octets[2]) + "."
        + std::to_string(octets[3]);
}

// True for message 505 alone.
bool sealedParam(std::int32_t message)
{
    constexpr std::int32_t kUsers = 505;
    return message == kUsers;
}

// File type, length and sleep time at 0, 4 and 8, the masks from 12, then the name's bytes after
// kUpgradeStartHead with no terminator.
std::vector<std::uint8_t> encodeUpgradeStart(const UpgradeStart& s)
{
    std::vector<std::uint8_t> out(kUpgradeStartHead + s.name.size(), 0);
    putU32(out.data(), std::uint32_t(s.fileType));
    putU32(out.data() + 4, s.length);
    putU32(out.data() + 8, std::uint32_t(s.sleepTime));
    for (std::size_t k = 0; k < std::size(s.masks); ++k)
        putU32(out.data() + 12 + 4 * k, s.masks[k]);
    if (!s.name.empty())
        std::memcpy(out.data() + kUpgradeStartHead, s.name.data(), s.name.size());
    return out;
}

std::optional<UpgradeStart> decodeUpgradeStart(const std::uint8_t* payload, std::size_t length)
{
    // The short case is refused first so the subtraction cannot wrap; the name is everything after
    // the head, at most 255 bytes.
    if (length < kUpgradeStartHead || length - kUpgradeStartHead > 255)
        return std::nullopt;
    UpgradeStart s;
    s.fileType = std::int32_t(getU32(payload));
    s.length = getU32(payload + 4);
    s.sleepTime = std::int32_t(getU32(payload + 8));
    for (std::size_t k = 0; k < std::size(s.masks); ++k)
        s.masks[k] = getU32(payload + 12 + 4 * k);
    s.name.assign(reinterpret_cast<const char*>(payload) + kUpgradeStartHead, length - kUpgradeStartHead);
    return s;
}

std::vector<std::uint8_t> encodeUpgradeStatus(const UpgradeStatus& s)
{
    // A camera status adds kUpgradeCameraReport bytes, with channel at 12, state at 16 and percent
    // at 17; bytes 8-11 stay zero.
    std::vector<std::uint8_t> out(kUpgradeStatusSize + (s.camera ? kUpgradeCameraReport : 0), 0);
    putU32(out.data(), std::uint32_t(s.code));
    putU32(out.data() + 4, std::uint32_t(s.value));
    if (s.camera) {
        putU32(out.data() + 12, std::uint32_t(s.channel));
        out[16] = s.state;
        out[17] = std::uint8_t(s.percent);
    }
    return out;
}

std::optional<UpgradeStatus> decodeUpgradeStatus(const std::uint8_t* payload, std::size_t length)
{
    constexpr std::int32_t kCamera = 402;
    if (length < kUpgradeStatusSize)
        return std::nullopt;
    UpgradeStatus s { std::int32_t(getU32(payload)), std::int32_t(getU32(payload + 4)) };
    // Any code other than kCamera must be exactly kUpgradeStatusSize bytes long.
    if (s.code != kCamera)
        return length == kUpgradeStatusSize ? std::optional<UpgradeStatus>(s) : std::nullopt;
    // A camera's status is read through its report: a short one would be
    // read past its end.
    const std::size_t report = length - kUpgradeStatusSize;
    // A report longer than kUpgradeCameraReport is refused, just as a short one is.
    if (report < 10 || report > kUpgradeCameraReport)
        return std::nullopt;
    s.camera = true;
    s.channel = std::int32_t(getU32(payload + 12));
    s.state = payload[16];
    s.percent = std::int8_t(payload[17]);
    return s;
}

std::vector<std::uint8_t> encodeRemoteTest(const RemoteTest& request)
{
    std::vector<std::uint8_t> out(kRemoteTestHead + request.data.size(), 0);
    putU32(out.data(), std::uint32_t(request.command));
    putU32(out.data() + 4, std::uint32_t(request.timeoutMs));
    putU32(out.data() + 8, request.test);
    std::copy(request.data.begin(), request.data.end(), out.begin() + kRemoteTestHead);
    return out;
}

std::optional<RemoteTest> decodeRemoteTest(const std::uint8_t* payload, std::size_t length)
{
    if (length < kRemoteTestHead)
        return std::nullopt;
    RemoteTest r;
    r.command = std::int32_t(getU32(payload));
    r.timeoutMs = std::int32_t(getU32(payload + 4));
    r.test = getU32(payload + 8);
    // Test number 0 is refused; the data after the head is taken whole.
    if (r.test == 0)
        return std::nullopt;
    r.data.assign(payload + kRemoteTestHead, payload + length);
    return r;
}

std::vector<std::uint8_t> encodeRemoteTestReply(const RemoteTestReply& reply)
{
    std::vector<std::uint8_t> out(kRemoteTestReplyHead + reply.data.size(), 0);
    putU32(out.data(), reply.test);
    putU32(out.data() + 4, std::uint32_t(reply.command));
    // last is the only flag written, and decodeRemoteTestReply ignores every other bit of this
    // word.
    putU32(out.data() + 8, reply.last ? kRemoteTestLastReply : 0);
    std::copy(reply.data.begin(), reply.data.end(), out.begin() + kRemoteTestReplyHead);
    return out;
}

std::optional<RemoteTestReply> decodeRemoteTestReply(const std::uint8_t* payload, std::size_t length)
{
    if (length < kRemoteTestReplyHead)
        return std::nullopt;
    RemoteTestReply r;
    r.test = getU32(payload);
    r.command = std::int32_t(getU32(payload + 4));
    r.last = (getU32(payload + 8) & kRemoteTestLastReply) != 0;
    r.data.assign(payload + kRemoteTestReplyHead, payload + length);
    return r;
}

std::vector<std::uint8_t> encodeStreamOpen(const StreamOpen& request)
{
    std::vector<std::uint8_t> out(kStreamOpenSize, 0);
    putU32(out.data(), request.channel);
    out[4] = request.stream;
    return out;
}

std::optional<StreamOpen> decodeStreamOpen(const std::uint8_t* payload, std::size_t length)
{
    // Must be exactly kStreamOpenSize bytes, with bytes 5-7 after the stream byte zero.
    if (!payload || length != kStreamOpenSize || payload[5] || payload[6] || payload[7])
        return std::nullopt;
    StreamOpen r;
    r.channel = getU32(payload);
    r.stream = payload[4];
    return r;
}

std::vector<std::uint8_t> encodeTalkOpen(const TalkOpen& request)
{
    std::vector<std::uint8_t> out(kTalkOpenHead + request.request.size(), 0);
    putU32(out.data(), request.channel);
    // The four flag bytes are copied as they are, not converted as a word.
    std::memcpy(out.data() + 4, request.flags, 4);
    putU32(out.data() + 8, std::uint32_t(request.request.size()));
    if (!request.request.empty())
        std::memcpy(out.data() + kTalkOpenHead, request.request.data(), request.request.size());
    return out;
}

std::optional<TalkOpen> decodeTalkOpen(const std::uint8_t* payload, std::size_t length)
{
    if (!payload || length < kTalkOpenHead)
        return std::nullopt;
    const std::uint32_t text = getU32(payload + 8);
    // The text length must be within kMaxTalkText and account for every byte after the head.
    if (text > kMaxTalkText || std::size_t(text) != length - kTalkOpenHead)
        return std::nullopt;
    TalkOpen r;
    r.channel = getU32(payload);
    std::memcpy(r.flags, payload + 4, 4);
    r.request.assign(reinterpret_cast<const char*>(payload + kTalkOpenHead), text);
    return r;
}

// Eight bytes: the year low byte first, then month, day, hour, minute and second, then a pad byte
// that several decoders require to be zero.
void putTime(std::uint8_t* at, const PlayTime& t)
{
    at[0] = std::uint8_t(t.year);
    at[1] = std::uint8_t(t.year >> 8);
    at[2] = t.month;
    at[3] = t.day;
    at[4] = t.hour;
    at[5] = t.minute;
    at[6] = t.second;
    at[7] = 0;
}

// The fields are taken as stored; month, day and the time of day are not range-checked.
PlayTime getTime(const std::uint8_t* at)
{
    PlayTime t;
    t.year = std::uint16_t(at[0] | (at[1] << 8));
    t.month = at[2];
    t.day = at[3];
    t.hour = at[4];
    t.minute = at[5];
    t.second = at[6];
    return t;
}

// Even year 65535 with 255 in every other field prints 25 characters, which fits the 32-byte
// buffer.
std::string timeText(const PlayTime& t)
{
    char text[32];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", t.year, t.month, t.day, t.hour,
        t.minute, t.second);
    return text;
}

std::vector<std::uint8_t> encodePlayOpen(const PlayOpen& r)
{
    // recordTypes is cut to kMaxPlayText; its length goes at 64 and its bytes follow the head.
    const std::size_t text = std::min(r.recordTypes.size(), kMaxPlayText);
    std::vector<std::uint8_t> out(kPlayOpenHead + text, 0);
    std::uint8_t* p = out.data();
    putU32(p, r.channel);
    putU32(p + 4, r.recordType);
    putTime(p + 8, r.from);
    putTime(p + 16, r.to);
    p[24] = r.stream;
    p[25] = r.netSpeed;
    p[26] = r.modeChange;
    p[27] = r.reposition;
    putTime(p + 28, r.begin);
    putTime(p + 36, r.end);
    for (int i = 0; i < 4; ++i)
        putU32(p + 44 + 4 * i, r.typeWords[i]);
    p[60] = r.dstFlag;
    putU32(p + 64, std::uint32_t(text));
    if (text)
        std::memcpy(p + kPlayOpenHead, r.recordTypes.data(), text);
    return out;
}

std::optional<PlayOpen> decodePlayOpen(const std::uint8_t* p, std::size_t length)
{
    // Requires zero in bytes 61-63 after the dst flag and in the pad byte of each of the four
    // times (15, 23, 35 and 43).
    if (!p || length < kPlayOpenHead || p[61] || p[62] || p[63] || p[15] || p[23] || p[35] || p[43])
        return std::nullopt;
    const std::uint32_t text = getU32(p + 64);
    // The text length must be within kMaxPlayText and match the rest of the payload exactly.
    if (text > kMaxPlayText || length != kPlayOpenHead + text)
        return std::nullopt;
    PlayOpen r;
    r.channel = getU32(p);
    r.recordType = getU32(p + 4);
    r.from = getTime(p + 8);
    r.to = getTime(p + 16);
    r.stream = p[24];
    r.netSpeed = p[25];
    r.modeChange = p[26];
    r.reposition = p[27];
    r.begin = getTime(p + 28);
    r.end = getTime(p + 36);
    for (int i = 0; i < 4; ++i)
        r.typeWords[i] = getU32(p + 44 + 4 * i);
    r.dstFlag = p[60];
    r.recordTypes.assign(reinterpret_cast<const char*>(p + kPlayOpenHead), text);
    return r;
}

} // namespace vlwire
