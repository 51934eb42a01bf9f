#pragma once
// The wire protocol between the VLNet stand-in and the device simulator
// (PROTOCOL.md beside this folder): frame layout, command numbers and the
// login digest. Shared by both sides so that they cannot drift apart.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vlwire
{

// Frame header, 16 bytes, little-endian: magic "VLN1", command, flags,
// sequence, payload length.
constexpr std::size_t kHeaderSize = 16;
constexpr std::uint32_t kMaxPayload = 4u * 1024u * 1024u;
constexpr std::uint16_t kDefaultSessionPort = 9000;
constexpr std::uint16_t kProbePort = 9610;

enum Flag : std::uint16_t {
    kReply = 0x0001, // answers the request with the same sequence number
};

enum Command : std::uint16_t {
    kHello = 1, // device -> client on connect: JSON {proto, nonce, serial, mac}
    kLogin = 2, // JSON {user, digest, kind, flags} -> JSON {status, session, ...}
    kLogout = 3, // -> result; the device then closes the session
    kPing = 4, // keep-alive -> result
    kGetDevInfo = 5, // -> result + 1232-byte device record
    kSimpleCmd = 6, // 16-byte simple command -> result; asked messages follow
    kSetEvenCheck = 7, // int32 word -> result
    kMessage = 8, // device -> client: int32 message id + payload record
    kSetNewDevInfo = 9, // 64-byte user slot + sealed network-change record -> result; no login needed
    kPtzControl = 10, // int32 PTZ command + 44-byte PTZ record -> result
    kCapture = 11, // int32 channel + int32 picture format -> result + JPEG picture
    kQueryDefaultParam = 12, // QueryParam request (44 bytes) + int32 217 -> as kQueryParam, factory copy
    kQueryTemporaryParam = 13, // int32 command, uint32 user key, uint32 record size -> result + records
    kSetParam = 14, // 24-byte head (kSetParamHeadSize) + header + records -> result
    kQueryParam = 15, // QueryParam request (44 bytes) -> result + header + records
    kRemoteTest = 16, // RemoteTest (12-byte head + data block) -> result; replies follow as kRemoteTestReply
    // Firmware upgrade (PROTOCOL.md, "Firmware upgrade"), commands 17 to 29.
    kUpgradeStart = 17, // UpgradeStart (80 bytes + name) -> result + int32 upgrade code (0: go on)
    kUpgradeData = 18, // uint32 offset + bytes -> result + int32 upgrade code (0: go on)
    kUpgradeStop = 19, // empty -> result; the device forgets the partial image
    kUpgradeStatus = 20, // device -> client: int32 code + int32 value (394: percent; 402: + camera report)
    // First password (PROTOCOL.md, "First password"); no login needed.
    kSavePassword
    = 21, // 32-byte client X25519 key + the 516-byte block sealed to the device -> result + int32 code
    // Record search (PROTOCOL.md, "Record search"), commands 22 and 23.
    kRecordMonth = 22, // RecordMonthQuery (56 bytes) -> result + the days
    kRecordDay = 23, // RecordDayQuery (128 bytes + texts) -> result + the records of the form asked
    // Record download (PROTOCOL.md, "Record download"), each on a connection
    // of its own (login kind "stream").
    kDownloadOpen = 24, // DownloadOpen (68 bytes + text) -> result + uint64 bytes to come; data follows
    kDownloadData = 25, // device -> client, sequence 0: the next bytes of the recording file
    kDownloadState = 26, // device -> client, sequence 0: int32 download status (291 the end, 292 ...)
    kDownloadText = 27, // device -> client, sequence 0: a text for the caller, unchanged
    kDownloadPause = 28, // empty -> result; the device sends nothing more until DOWNLOAD_RESUME
    kDownloadResume = 29, // empty -> result; the device goes on
    // Remote tests (PROTOCOL.md, "Remote tests"), commands 30 to 37.
    kRemoteTestReply = 30, // device -> client, sequence 0: RemoteTestReply (12-byte head + reply bytes)
    kRemoteTestStop = 31, // uint32 test -> result; the device drops the test's replies still to come
    // Face subscriptions (PROTOCOL.md, "Face reports"), commands 38 to 43.
    kFaceSubscribe = 38, // FaceSubscribe (8 bytes) -> result; the device's FACE_STATUS follows
    kFaceUnsubscribe = 39, // uint32 subscription -> result
    kFaceStatus = 40, // device -> client, sequence 0: FaceStatus (8 bytes)
    kFaceReport = 41, // device -> client, sequence 0: FaceReport (12-byte head + the report)
    kFaceParam = 42, // FaceText (8-byte head + a parameter text) -> result; a FACE_ANSWER follows
    kFaceAnswer = 43, // device -> client, sequence 0: FaceText (8-byte head + the answer)
    // JSON parameter pages and the device log (PROTOCOL.md, "JSON pages
    // and the device log"), commands 54 to 61 (60 and 61 still free).
    kJsonQuery = 54, // int32 page + JSON text -> result + the device's reply text
    kJsonSet = 55, // int32 page + JSON text -> result (-5: refused) + the device's reply text
    kJsonSetAsync = 56, // uint32 set + int32 page + JSON text -> result; JSON_SET_DONE follows
    kJsonSetDone = 57, // device -> client, sequence 0: uint32 set + the device's reply text
    kJsonSetStop = 58, // uint32 set -> result; the device drops that set's completion
    kQueryLog = 59, // 24-byte log condition -> result + nothing (no reply) or the log reply
    kParamImport = 62, // 40-byte configuration head + data -> result
    kExportBackup = 63, // empty -> result + 40-byte configuration head + data
    kProbe = 64, // UDP: JSON filter -> JSON device description (one per device)
    // Live streams, each on a connection of its own (login kind "stream").
    kStreamOpen = 80, // 8-byte stream request -> result; states and frames follow
    kStreamFrame = 81, // device -> client, sequence 0: one media frame (platform/media/FRAMES.md)
    kStreamState = 82, // device -> client, sequence 0: uint32 stream state (201, 202, 203, 204, ...)
    kStreamText = 83, // device -> client, sequence 0: a text for the caller, unchanged
    // Two-way talk, each on a connection of its own (login kind "stream").
    kTalkOpen = 96, // TalkOpen (12-byte head + request text) -> result; audio flows both ways after it
    kTalkAudio = 97, // either way, sequence 0, not a reply: one block of encoded audio
    kTalkState = 98, // device -> client, sequence 0: uint32 talk status (350: the device ended the talk)
    kTalkText = 99, // device -> client, sequence 0: a text for the caller, unchanged
    // Record play, each stream on a connection of its own (login kind "stream").
    kPlayOpen = 84, // PlayOpen (68 bytes + text) -> result; playback messages and frames follow
    kPlayFrame = 85, // device -> client, sequence 0: one media frame of the recording
    kPlayState = 86, // device -> client, sequence 0: uint32 playback message (300, 301, 303, ...)
    kPlayText = 87, // device -> client, sequence 0: a text for the caller, unchanged
    // Playback thumbnails, on the login's session.
    kThumbnailOpen = 104, // ThumbnailOpen (12-byte head + records) -> result; pictures follow
    kThumbnailPicture = 105, // device -> client, sequence 0: ThumbnailPicture (20-byte head + picture)
    kThumbnailStop = 106, // uint32 fetch -> result; the device drops the fetch's pictures still to come
};

// The request of STREAM_OPEN, 8 bytes: uint32 channel (0-based), uint8
// stream type (0 main, 1 sub, 2 mobile, 4 zero channel, 6 fourth), three
// zero bytes.
struct StreamOpen {
    std::uint32_t channel = 0;
    std::uint8_t stream = 0;
};
constexpr std::size_t kStreamOpenSize = 8;
std::vector<std::uint8_t> encodeStreamOpen(const StreamOpen& request);
// Empty for a payload of another size or non-zero reserved bytes.
std::optional<StreamOpen> decodeStreamOpen(const std::uint8_t* payload, std::size_t length);

// The request of TALK_OPEN: a 12-byte head (uint32 channel, the four mode
// flag bytes A, B, C, D of the caller's dual-talk record, uint32 length of
// the request text), then the caller's request text (UTF-8, at most
// kMaxTalkText bytes, may be empty).
struct TalkOpen {
    std::uint32_t channel = 0;
    std::uint8_t flags[4] = {}; // A, B, C, D
    std::string request;
};
constexpr std::size_t kTalkOpenHead = 12;
constexpr std::size_t kMaxTalkText = 64 * 1024;
// The largest block of audio TALK_AUDIO carries, far below kMaxPayload.
constexpr std::size_t kMaxTalkBlock = 64 * 1024;
std::vector<std::uint8_t> encodeTalkOpen(const TalkOpen& request);
// Empty for a payload shorter than its head, a text length that disagrees
// with the payload, or a text above kMaxTalkText.
std::optional<TalkOpen> decodeTalkOpen(const std::uint8_t* payload, std::size_t length);
// A record time on the wire, 8 bytes as VLNET_TIME: uint16 year, then
// month, day, hour, minute, second and a zero byte.
struct PlayTime {
    std::uint16_t year = 0;
    std::uint8_t month = 0, day = 0, hour = 0, minute = 0, second = 0;
    bool operator==(const PlayTime& o) const
    {
        return year == o.year && month == o.month && day == o.day && hour == o.hour && minute == o.minute
            && second == o.second;
    }
};
// A PlayTime's 8 bytes: year (16 bits, little-endian), month, day, hour,
// minute, second, 0.
void putTime(std::uint8_t* at, const PlayTime& t);
PlayTime getTime(const std::uint8_t* at);
// "yyyy-mm-dd hh:mm:ss", for notes and logs.
std::string timeText(const PlayTime& t);

// The request of PLAY_OPEN: 68 bytes, then the record-type text.
//   0 uint32 channel (0-based)     4 uint32 record type
//   8 PlayTime play from          16 PlayTime play to
//  24 uint8 stream type, net speed, mode-change flag, reposition flag
//  28 PlayTime begin asked        36 PlayTime end asked
//  44 4 x uint32 type words       60 uint8 dst flag, three zero bytes
//  64 uint32 text length n (at most kMaxPlayText), 68 n bytes of text
struct PlayOpen {
    std::uint32_t channel = 0;
    std::uint32_t recordType = 0;
    PlayTime from, to;
    std::uint8_t stream = 0;
    std::uint8_t netSpeed = 0;
    std::uint8_t modeChange = 0;
    std::uint8_t reposition = 0;
    PlayTime begin, end;
    std::uint32_t typeWords[4] = {};
    std::uint8_t dstFlag = 0;
    std::string recordTypes; // JSON array text, or empty
};
constexpr std::size_t kPlayOpenHead = 68;
constexpr std::size_t kMaxPlayText = 64 * 1024;
std::vector<std::uint8_t> encodePlayOpen(const PlayOpen& request);
// Empty for a short payload, a length that disagrees, a text too long or
// non-zero reserved bytes.
std::optional<PlayOpen> decodePlayOpen(const std::uint8_t* payload, std::size_t length);

// The request of DOWNLOAD_OPEN: 68 bytes, then the record-type text.
//   0 uint8 kind (1 a recorded file, 2 a time range), uint8 stream type,
//     uint8 record form (1 to 3, a file only), one zero byte
//   4 uint32 channel (0-based)      8 uint32 record type
//  12 PlayTime begin               20 PlayTime end
//  28 4 x uint32 type words        44 int32 record id
//  48 int32 disk event id          52 uint32 the record's file size
//  56 uint64 the caller's byte count of the range (0: none)
//  64 uint32 text length n (at most kMaxPlayText), 68 n bytes of text
// The reply's data: uint64, the bytes of the recording file to come.
struct DownloadOpen {
    std::uint8_t kind = 1;
    std::uint8_t stream = 0;
    std::uint8_t form = 1;
    std::uint32_t channel = 0;
    std::uint32_t recordType = 0;
    PlayTime begin, end;
    std::uint32_t typeWords[4] = {};
    std::int32_t recordId = 0;
    std::int32_t diskEventId = 0;
    std::uint32_t fileSize = 0;
    std::uint64_t rangeBytes = 0;
    std::string recordTypes; // JSON text, or empty
};
constexpr std::uint8_t kDownloadFile = 1;
constexpr std::uint8_t kDownloadRange = 2;
constexpr std::size_t kDownloadOpenHead = 68;
// The most bytes one DOWNLOAD_DATA frame carries, far below kMaxPayload.
constexpr std::size_t kMaxDownloadBlock = 256 * 1024;
std::vector<std::uint8_t> encodeDownloadOpen(const DownloadOpen& request);
// Empty for a short payload, a length that disagrees, a text too long, a
// kind other than 1 or 2, a form other than 1 to 3 (0 for a range) or a
// non-zero reserved byte.
std::optional<DownloadOpen> decodeDownloadOpen(const std::uint8_t* payload, std::size_t length);

// Record search. A month query, 56 bytes:
//   0 8 x uint32 channel mask (bit c % 32 of word c / 32: channel c)
//  32 uint32 record type (0: every type)   36 uint8 stream type, 3 zero bytes
//  40 PlayTime begin                       48 PlayTime end
// Its answer: uint32 count n, then n PlayTimes, one per day that holds a
// recording (only year, month and day count).
struct RecordMonthQuery {
    std::uint32_t mask[8] = {};
    std::uint32_t recordType = 0;
    std::uint8_t stream = 0;
    PlayTime begin, end;
};
constexpr std::size_t kRecordMonthQuerySize = 56;
std::vector<std::uint8_t> encodeRecordMonthQuery(const RecordMonthQuery& q);
// Empty for another size or non-zero reserved bytes.
std::optional<RecordMonthQuery> decodeRecordMonthQuery(const std::uint8_t* payload, std::size_t length);
std::vector<std::uint8_t> encodeMonthDays(const std::vector<PlayTime>& days);
// Empty unless the count agrees with the bytes (at most 31 days).
std::optional<std::vector<PlayTime>> decodeMonthDays(const std::uint8_t* data, std::size_t length);

// A day query, 128 bytes, then the texts:
//   0 uint32 channel     4 uint32 record type     8 uint8 stream type
//   9 uint8 form (3, 4, 5)   10 uint8 smart search flag, one zero byte
//  12 PlayTime begin    20 PlayTime end    28 uint32 count (0: all)
//  32 4 x uint32 type words    48 18 x uint32 smart regions
// 120 uint32 length a of the record-type text   124 uint32 length b of the
// position text (each at most kMaxRecordQueryText); 128 a + b bytes.
struct RecordDayQuery {
    std::uint32_t channel = 0;
    std::uint32_t recordType = 0;
    std::uint8_t stream = 0;
    std::uint8_t form = 3;
    std::uint8_t smart = 0;
    PlayTime begin, end;
    std::uint32_t count = 0;
    std::uint32_t typeWords[4] = {};
    std::uint32_t smartRegion[18] = {};
    std::string recordTypes; // JSON array text, or empty
    std::string position; // JSON text, or empty
};
constexpr std::size_t kRecordDayQueryHead = 128;
constexpr std::size_t kMaxRecordQueryText = 64 * 1024;
std::vector<std::uint8_t> encodeRecordDayQuery(const RecordDayQuery& q);
// Empty for a short payload, lengths that disagree with it, a text too
// long, a form other than 3 to 5 or a non-zero reserved byte.
std::optional<RecordDayQuery> decodeRecordDayQuery(const std::uint8_t* payload, std::size_t length);

// One recorded file of a day answer.
struct DayRecord {
    PlayTime begin, end;
    std::uint32_t recordType = 0;
    std::uint32_t fileSize = 0;
    std::int32_t recordId = 0;
    std::int32_t diskEventId = 0;
    std::uint8_t dst = 0;
    std::uint32_t typeWords[4] = {};
    std::string typeText; // at most 8 bytes travel
    std::uint8_t lock = 0;
    std::optional<std::string> recordTypeJson, eventIdJson, eventSeq; // form 5 only
};
// A day answer: uint32 count n, uint32 record size s (the form's:
// kDayRecordSize), then n records of s bytes; form 3 and 4 records are
// VLNET_RECORD_INFO and VLNET_RECORD_INFO_EX byte-exact; a form 5 record is
// the 76 bytes of the latter, then three uint32 text lengths (0xFFFFFFFF:
// no text, else at most kMaxRecordQueryText); the texts follow the last
// record, in record order, three per record.
std::size_t dayRecordSize(int form); // 56, 76, 88; 0 for another form
constexpr std::uint32_t kNoText = 0xFFFFFFFFu;
constexpr std::size_t kMaxDayRecords = 100000;
std::vector<std::uint8_t> encodeDayRecords(int form, const std::vector<DayRecord>& records);
// The fields of one 76-byte VLNET_RECORD_INFO_EX (the size word is not
// read).
DayRecord decodeRecordEx(const std::uint8_t* record);
// Empty for a form other than 3 to 5, a record size other than the form's,
// a count above kMaxDayRecords or that the bytes do not hold, or texts
// whose lengths disagree with the bytes after the records.
std::optional<std::vector<DayRecord>> decodeDayRecords(
    int form, const std::uint8_t* data, std::size_t length);

// Playback thumbnails. THUMBNAIL_OPEN: a 12-byte head (uint32 fetch number
// chosen by the client, never 0; uint32 picture type, 5 JPEG or 6 PNG;
// uint32 count n, 1 to kMaxThumbnailRecords), then n records of 76 bytes,
// VLNET_RECORD_INFO_EX byte-exact (size word 76; the reserved bytes travel
// as zeros).
struct ThumbnailOpen {
    std::uint32_t fetch = 0;
    std::uint32_t pictureType = 5;
    std::vector<DayRecord> records; // the form-4 fields
};
constexpr std::size_t kThumbnailOpenHead = 12;
constexpr std::size_t kThumbnailRecordSize = 76;
constexpr std::size_t kMaxThumbnailRecords = 50000;
std::vector<std::uint8_t> encodeThumbnailOpen(const ThumbnailOpen& request);
// Empty for a short payload, a count of 0, above kMaxThumbnailRecords or
// that disagrees with the bytes, a fetch number 0, or a record whose size
// word is not 76.
std::optional<ThumbnailOpen> decodeThumbnailOpen(const std::uint8_t* payload, std::size_t length);

// THUMBNAIL_PICTURE, device -> client: a 20-byte head (uint32 fetch
// number, uint32 position: the asked record's, from 0; uint32 the
// record's channel; uint32 flags: kThumbnailLast, kThumbnailNone; uint32
// length n of the picture), then the picture's n bytes (a JPEG or PNG
// file; none with kThumbnailNone).
struct ThumbnailPicture {
    std::uint32_t fetch = 0;
    std::uint32_t position = 0;
    std::uint32_t channel = 0;
    bool last = false; // the fetch's last frame
    bool none = false; // the device has no picture of the record
    std::vector<std::uint8_t> picture;
};
constexpr std::size_t kThumbnailPictureHead = 20;
constexpr std::uint32_t kThumbnailLast = 1;
constexpr std::uint32_t kThumbnailNone = 2;
std::vector<std::uint8_t> encodeThumbnailPicture(const ThumbnailPicture& frame);
// Empty for a payload shorter than its head or whose length word
// disagrees with it.
std::optional<ThumbnailPicture> decodeThumbnailPicture(const std::uint8_t* payload, std::size_t length);

// The request of REMOTE_TEST: a 12-byte head (int32 test command, int32
// time-out in milliseconds, uint32 test number chosen by the client, never
// 0), then the command's data block (may be empty).
struct RemoteTest {
    std::int32_t command = 0;
    std::int32_t timeoutMs = 0;
    std::uint32_t test = 0;
    std::vector<std::uint8_t> data;
};
constexpr std::size_t kRemoteTestHead = 12;
std::vector<std::uint8_t> encodeRemoteTest(const RemoteTest& request);
// Empty for a payload shorter than its head or a test number 0.
std::optional<RemoteTest> decodeRemoteTest(const std::uint8_t* payload, std::size_t length);

// A REMOTE_TEST_REPLY payload: a 12-byte head (uint32 test number, int32
// test command, uint32 flags: bit 0 the test's last reply), then the reply
// bytes (may be none). A test may bring several.
struct RemoteTestReply {
    std::uint32_t test = 0;
    std::int32_t command = 0;
    bool last = false;
    std::vector<std::uint8_t> data;
};
constexpr std::size_t kRemoteTestReplyHead = 12;
constexpr std::uint32_t kRemoteTestLastReply = 1;
std::vector<std::uint8_t> encodeRemoteTestReply(const RemoteTestReply& reply);
// Empty for a payload shorter than its head.
std::optional<RemoteTestReply> decodeRemoteTestReply(const std::uint8_t* payload, std::size_t length);

// FACE_SUBSCRIBE: the client's number of the subscription (never 0) and
// its kind, 0 reports, 1 a parameter channel. Exactly 8 bytes.
struct FaceSubscribe {
    std::uint32_t subscription = 0;
    std::uint32_t kind = 0;
};
constexpr std::size_t kFaceSubscribeSize = 8;
constexpr std::uint32_t kFaceReports = 0;
constexpr std::uint32_t kFaceParams = 1;
std::vector<std::uint8_t> encodeFaceSubscribe(const FaceSubscribe& request);
// Empty for another size, subscription 0 or a kind other than 0 and 1.
std::optional<FaceSubscribe> decodeFaceSubscribe(const std::uint8_t* payload, std::size_t length);

// FACE_STATUS: uint32 subscription, int32 state (1 subscribed, 2 refused).
// Exactly 8 bytes.
struct FaceStatus {
    std::uint32_t subscription = 0;
    std::int32_t state = 0;
};
constexpr std::size_t kFaceStatusSize = 8;
std::vector<std::uint8_t> encodeFaceStatus(const FaceStatus& status);
std::optional<FaceStatus> decodeFaceStatus(const std::uint8_t* payload, std::size_t length);

// FACE_REPORT: a 12-byte head (uint32 subscription, uint8 report kind,
// uint8 version byte, two zero bytes, uint32 length n of the report), then
// the report's n bytes (at least 1), which end the payload.
struct FaceReport {
    std::uint32_t subscription = 0;
    std::uint8_t kind = 0;
    std::uint8_t version = 0;
    std::vector<std::uint8_t> data;
};
constexpr std::size_t kFaceReportHead = 12;
std::vector<std::uint8_t> encodeFaceReport(const FaceReport& report);
// Empty when the length word and the payload disagree or the report has no
// byte: the client never hands on a report cut short or padded.
std::optional<FaceReport> decodeFaceReport(const std::uint8_t* payload, std::size_t length);

// FACE_PARAM and FACE_ANSWER: an 8-byte head (uint32 subscription, uint32
// length n), then n bytes of text (a parameter text: at least 1; an answer
// may be empty), which end the payload.
struct FaceText {
    std::uint32_t subscription = 0;
    std::vector<std::uint8_t> text;
};
constexpr std::size_t kFaceTextHead = 8;
std::vector<std::uint8_t> encodeFaceText(const FaceText& text);
// Empty when the length word and the payload disagree.
std::optional<FaceText> decodeFaceText(const std::uint8_t* payload, std::size_t length);

// Result word that starts every reply payload.
enum Result : std::int32_t {
    kOk = 0,
    kNotLoggedIn = -1,
    kBadRequest = -2,
    kUnknownCommand = -3,
    kUnsupported = -4,
    kRefused = -5, // the credentials of a sealed record do not hold
    kNoRight = -6, // the logged-in user may not do this
};

struct Header {
    std::uint16_t command = 0;
    std::uint16_t flags = 0;
    std::uint32_t sequence = 0;
    std::uint32_t length = 0;
};

// A frame's header alone, for a frame whose payload goes out from a buffer
// of its own right behind it (one write of two buffers: the payload, up to
// kMaxPayload bytes, is never copied).
using HeaderBytes = std::array<std::uint8_t, kHeaderSize>;
HeaderBytes encodeHeader(
    std::uint16_t command, std::uint16_t flags, std::uint32_t sequence, std::size_t length);

// A whole frame ready to send.
std::vector<std::uint8_t> encode(std::uint16_t command, std::uint16_t flags, std::uint32_t sequence,
    const void* payload, std::size_t length);
std::vector<std::uint8_t> encode(
    std::uint16_t command, std::uint16_t flags, std::uint32_t sequence, const std::string& payload);
// A reply frame: the result word, then `data`.
std::vector<std::uint8_t> encodeReply(std::uint16_t command, std::uint32_t sequence, std::int32_t result,
    const void* data = nullptr, std::size_t length = 0);
std::vector<std::uint8_t> encodeReply(
    std::uint16_t command, std::uint32_t sequence, std::int32_t result, const std::string& data);

// Reads a header from 16 bytes. Empty when the magic is wrong or the length
// exceeds kMaxPayload: the peer does not speak this protocol and the
// connection must be dropped.
std::optional<Header> decodeHeader(const std::uint8_t* bytes);

void putU32(std::uint8_t* at, std::uint32_t v);
std::uint32_t getU32(const std::uint8_t* at);

// Proof of the password: hex SHA-256 over nonce ":" user ":" password. The
// password itself never travels.
std::string loginDigest(const std::string& nonce, const std::string& user, const std::string& password);

// The "response" of HTTP Digest (RFC 2617, MD5) with which the web login
// proves the password: with qop "auth" when `qop` is not empty (then `nc`
// and `cnonce` count), else the plain form. Both ends of the web login use
// it (platform/vlnet/web/web_login.h, devsim's web interface).
struct DigestInput {
    std::string user;
    std::string realm;
    std::string password;
    std::string method;
    std::string uri;
    std::string nonce;
    std::string nc;
    std::string cnonce;
    std::string qop;
};
std::string httpDigestResponse(const DigestInput& in);

// `n` random bytes as hex (OpenSSL's generator).
std::string randomHex(std::size_t n);

const char* commandName(std::uint16_t command);

// The request of a QUERY_PARAM frame, 44 bytes: the parameter message, the
// eight channel-mask words (channel c is bit c % 32 of word c / 32), the
// record size and the header size the client expects. The reply's data is
// the header, then one record per selected record in order.
struct QueryParam {
    std::int32_t message = 0;
    std::uint32_t mask[8] = {};
    std::uint32_t recordSize = 0;
    std::uint32_t headerSize = 0;
};
constexpr std::size_t kQueryParamSize = 44;
std::vector<std::uint8_t> encodeQueryParam(const QueryParam& q);
// Empty for a payload of another size.
std::optional<QueryParam> decodeQueryParam(const std::uint8_t* payload, std::size_t length);

// The head of a SET_PARAM frame: 32-bit words message, channel, record
// size, record count, header size (0: none) and the request's fifth word
// (a value of the message's own, 596's time-out); then the header, then
// the records.
constexpr std::size_t kSetParamHeadSize = 24;

// The word that follows a QUERY_DEFAULT_PARAM request: the factory copy.
constexpr std::uint32_t kFactoryDefaults = 217;

// The request of a QUERY_TEMPORARY_PARAM frame, 12 bytes: the temporary
// command (310: the cameras a recorder finds on its LAN), the login's user
// key and the record size. The reply's data is the records, back to back.
struct TemporaryParam {
    std::int32_t command = 0;
    std::uint32_t userKey = 0;
    std::uint32_t recordSize = 0;
};
constexpr std::size_t kTemporaryParamSize = 12;
std::vector<std::uint8_t> encodeTemporaryParam(const TemporaryParam& t);
std::optional<TemporaryParam> decodeTemporaryParam(const std::uint8_t* payload, std::size_t length);

// The request of an UPGRADE_START frame, an 80-byte head: the file type,
// the image's byte count, the sleep time, the 17 channel mask words (word 0
// channels 0 to 31, word k channels 32k to 32k + 31; only the IP-camera
// file types use them); then the file's name in UTF-8 (may be empty).
struct UpgradeStart {
    std::int32_t fileType = 0;
    std::uint32_t length = 0;
    std::string name;
    std::int32_t sleepTime = 0;
    std::uint32_t masks[17] = {};
};
constexpr std::size_t kUpgradeStartHead = 80;
// Chunks of UPGRADE_DATA carry at most this much of the image, far below
// kMaxPayload.
constexpr std::uint32_t kUpgradeChunk = 1024u * 1024u;
std::vector<std::uint8_t> encodeUpgradeStart(const UpgradeStart& s);
// Empty for a payload shorter than its head or a name above 255 bytes.
std::optional<UpgradeStart> decodeUpgradeStart(const std::uint8_t* payload, std::size_t length);
// An UPGRADE_STATUS payload and the code word of an upgrade reply: the code
// and its value; for 402 (one IP camera behind a recorder) followed by the
// camera's report as VLNET_UPGRADE_IPC_REPORT lays it out (12 bytes: a
// zero word, int32 channel, uint8 state, int8 percent, two zero bytes).
struct UpgradeStatus {
    std::int32_t code = 0;
    std::int32_t value = 0;
    bool camera = false; // code 402 with its report
    std::int32_t channel = 0;
    std::uint8_t state = 0;
    std::int8_t percent = 0;
};
constexpr std::size_t kUpgradeStatusSize = 8;
constexpr std::size_t kUpgradeCameraReport = 12;
std::vector<std::uint8_t> encodeUpgradeStatus(const UpgradeStatus& s);
// Empty for a payload of another size than 8, or for 402, for one whose
// report is not whole (the channel, state and percent: at least 10 bytes)
// or longer than 12 bytes.
std::optional<UpgradeStatus> decodeUpgradeStatus(const std::uint8_t* payload, std::size_t length);

// A record that carries a password travels sealed (PROTOCOL.md, "Sealed
// records"): AES-256-GCM under a key derived from the session's HELLO nonce
// and the password, so that only a peer that knows the password reads it.
// Nothing when a cipher step fails or, opening, when the record was sealed
// under another nonce or password.
std::optional<std::string> sealRecord(
    std::string_view nonce, std::string_view password, std::string_view record);
std::optional<std::string> openRecord(
    std::string_view nonce, std::string_view password, std::string_view sealed);
// Parameter messages whose records carry passwords (505, the users): the
// records of QUERY_PARAM's answer and of SET_PARAM travel sealed as one
// block under the session's login (its HELLO nonce and password), the
// frames' other words in clear.
bool sealedParam(std::int32_t message);

// The dotted text of an address kept as four numbers in text order (the
// records' address fields).
std::string ipv4Text(const std::uint8_t (&octets)[4]);

} // namespace vlwire
