#pragma once
// What a device sends the stand-in, decoded without a socket: the greeting,
// the login answer, device messages and replies. Every function takes the
// bytes as they came off the wire and never throws for any content; a
// device (or whatever answers on the address a user typed) controls them.
#include "vlnet.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vlnet
{

using Bytes = std::vector<std::uint8_t>;

// The nonce of a HELLO; empty when the greeting is no JSON object with a
// text "nonce".
std::optional<std::string> helloNonce(const Bytes& payload);
// The device's X25519 public key of a HELLO ("key", 64 hex digits), raw.
std::optional<std::string> helloKey(const Bytes& payload);

// A LOGIN reply: the result word, then a JSON object with at least an
// integer "status". Members of another type or out of range count as
// missing.
struct LoginAnswer {
    int status = 0;
    bool http = false; // the answer describes a web login ("http_port" readable)
    std::int32_t httpPort = 0;
    bool https = false;
    std::int8_t passwordEncryption = 0;
    std::int8_t supportRecoverPassword = 0;
    std::int8_t useRecoverPassword = 0;
    std::string token;
    std::string cookie;
    std::string protocol = "http";
    bool activationPassword = false;
    bool syncActivationPassword = false;
    std::string deviceInfo; // compact JSON of "device_info", empty when absent
    std::string channelInfo; // compact JSON of "channel_info", empty when absent
};
std::optional<LoginAnswer> readLoginAnswer(const Bytes& payload);

bool isLoginSuccess(int status);

// Where the session went and who logged in, for the web-login record.
struct SessionPlace {
    std::string realAddress; // as the caller gave it
    std::string address; // the address the session reached
    std::uint16_t port = 0; // the port it reached
    std::string user;
};
// The record the caller reads after a login; zero-filled first.
void fillHttpRecord(const LoginAnswer& answer, const SessionPlace& place, VLNET_HTTP_DEVICE_INFO& out);

// A MESSAGE frame's payload: the message id word, then its record.
struct DeviceMessage {
    std::int32_t id = 0;
    Bytes data;
};
std::optional<DeviceMessage> readMessage(const Bytes& payload);

// A reply's payload: the result word, then its data.
struct Reply {
    std::int32_t result = 0;
    Bytes data;
};
std::optional<Reply> readReply(const Bytes& payload);

// The data of a QUERY_PARAM reply: `headerSize` header bytes, then whole
// records of `recordSize` bytes. Empty when the data has another size (a
// record cut short, a missing header) or `recordSize` is 0; the caller then
// calls none of its callbacks.
struct ParamRecords {
    const std::uint8_t* header = nullptr; // null when headerSize is 0
    const std::uint8_t* records = nullptr; // `count` records back to back
    std::size_t count = 0;
    std::size_t recordSize = 0;
    const std::uint8_t* record(std::size_t i) const { return records + i * recordSize; }
};
std::optional<ParamRecords> readParamRecords(
    const Bytes& data, std::size_t headerSize, std::size_t recordSize);

// What a live stream's connection carries (STREAM_STATE, STREAM_TEXT,
// STREAM_FRAME payloads). A state is one 32-bit word; a text is cut at its
// first NUL and at 64 KiB; a frame must be one whole media frame by its
// header (platform/media/FRAMES.md: magic, and a payload length that
// agrees with the bytes), its checksum is the player's to test.
std::optional<std::uint32_t> readStreamState(const Bytes& payload);
std::optional<std::string> readStreamText(const Bytes& payload);
bool isStreamFrame(const Bytes& payload);
// A record-play stream's playback message (PLAY_STATE): one signed 32-bit
// word. Its frames and texts read as a live stream's.
std::optional<std::int32_t> readPlaybackMessage(const Bytes& payload);
// A download's status (DOWNLOAD_STATE): one signed 32-bit word; its texts
// read as a live stream's; a block of data (DOWNLOAD_DATA) is 1 to
// vlwire::kMaxDownloadBlock bytes. The open reply's data: the unsigned
// 64-bit count of the bytes to come.
std::optional<std::int32_t> readDownloadState(const Bytes& payload);
bool isDownloadBlock(const Bytes& payload);
std::optional<std::uint64_t> readDownloadSize(const Bytes& data);

// What a talk's connection carries (TALK_STATE, TALK_TEXT, TALK_AUDIO
// payloads): a status is one 32-bit word, a text as a stream's, and a block
// of audio 1 to vlwire::kMaxTalkBlock bytes, handed on as it is (the
// player reads it).
std::optional<std::uint32_t> readTalkState(const Bytes& payload);
std::optional<std::string> readTalkText(const Bytes& payload);
bool isTalkAudio(const Bytes& payload);

// A record search's answers (RECORD_MONTH, RECORD_DAY replies' data), read
// bounded (the device's count must fit the bytes, or the whole answer is
// refused) and turned into the caller's native records: size words of
// their own, texts in storage the answer owns. Never the device's bytes as
// they came. Not copyable: the records point into the answer's texts.
struct MonthAnswer {
    std::vector<VLNET_RECORD_MONTH_DAY> days;
};
std::optional<MonthAnswer> readMonthAnswer(const Bytes& data);
class DayAnswer
{
public:
    DayAnswer() = default;
    DayAnswer(const DayAnswer&) = delete;
    DayAnswer& operator=(const DayAnswer&) = delete;
    DayAnswer(DayAnswer&&) = default;
    DayAnswer& operator=(DayAnswer&&) = default;

    int form = 0;
    std::size_t count = 0;
    // count records of the form's native size, back to back; null when none.
    const void* records() const { return count ? m_records.data() : nullptr; }
    std::size_t recordSize() const;

private:
    friend std::optional<DayAnswer> readDayAnswer(const Bytes& data, int form);
    std::vector<std::uint8_t> m_records;
    std::vector<std::string> m_texts; // sized once, never grown: records point into it
};
// Form 3, 4 or 5 (VLNET_RECORD_FORM_...); empty for another form or an
// answer that does not read whole.
std::optional<DayAnswer> readDayAnswer(const Bytes& data, int form);

} // namespace vlnet
