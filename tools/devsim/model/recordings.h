#pragma once
// What a device has recorded: a per-device schedule from which the
// recordings of every channel and stream are made when asked, never held
// (500 devices with weeks of recordings cost nothing until a client looks).
//
// The schedule (README, "Recordings"): days of recording from a first day
// (UTC dates; by default the last `days` days up to today), continuous
// recording cut into files of `segment_minutes`, except in the daily `gaps`,
// and event recordings at the same times each day. The first day also holds
// the cases a client must cope with: two identical records, two records
// that begin in the same second, a record of no length, and an event that
// runs across midnight into the next day.
//
// Record times are UTC; frames of a recording carry the record time as
// microseconds since 1970 (platform/media/FRAMES.md), so a player's played
// position converts back to it.
//
// The interface the searches, downloads, thumbnails and playback use:
//   catalogue(...)   the records of one channel and stream over a time range
//   recordedDays(...) which days of a month hold any recording
//   RecordingFrames  the frames of a channel and stream from one time to
//                    another, made one at a time
// All pure: the caller holds the device store's lock while it copies the
// schedule out, then works on the copy.
#include "frame.h"

#include <cstdint>
#include <json/value.h>
#include <optional>
#include <string>
#include <vector>

namespace devsim
{

// Record-type bits (a record's type and a request's filter; 0 asks for all).
constexpr std::uint32_t kRecordContinuous = 1;
constexpr std::uint32_t kRecordMotion = 2;
constexpr std::uint32_t kRecordAlarm = 4;
constexpr std::uint32_t kRecordManual = 8;
constexpr std::uint32_t kRecordSmart = 16;

struct RecordingEvent {
    int at = 0; // seconds after midnight
    int seconds = 60; // length, 0 allowed
    std::uint32_t type = kRecordMotion;
    bool locked = false;
};

struct RecordingSchedule {
    bool enabled = true;
    // The first day, as days since 1970-01-01; empty: the last `days` days
    // up to the current UTC day.
    std::optional<std::int64_t> firstDay;
    int days = 7;
    int segmentMinutes = 60; // 0: no continuous recording
    std::vector<std::pair<int, int>> gaps; // [from, to) seconds of the day without continuous recording
    std::vector<RecordingEvent> events;
    bool edgeCases = true;
    bool dst = false; // the records' daylight-saving flag
};

// The default schedule of a generated device.
RecordingSchedule defaultRecordingSchedule();
Json::Value scheduleToJson(const RecordingSchedule& s);
// Applies the members present (a partial update); false with `error`
// naming the member for a value it cannot take.
bool applyScheduleJson(RecordingSchedule& s, const Json::Value& v, std::string* error);

// A record time (UTC) and its seconds since 1970.
struct RecordTime {
    int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;
};
std::int64_t secondsOf(const RecordTime& t);
RecordTime recordTimeOf(std::int64_t seconds);

// What one recording of a channel and stream looks like.
struct RecordingShape {
    std::uint16_t width = 1280;
    std::uint16_t height = 720;
    int fps = 25;
    int kbps = 2048;
};

struct Recording {
    std::int64_t begin = 0; // seconds since 1970, UTC
    std::int64_t end = 0; // may equal begin
    std::uint32_t recordType = kRecordContinuous;
    std::uint32_t typeWords[4] = {};
    std::int32_t recordId = 0;
    std::int32_t diskEventId = 0;
    bool dst = false;
    std::string typeText; // "normal", "motion", "alarm", "manual", "smart"; at most 7 bytes
    bool locked = false;
    std::uint64_t bytes = 0; // from the shape's bit rate and the length
};

const char* recordTypeText(std::uint32_t type);

// The records of `channel` and `stream` that overlap [from, to] (seconds
// since 1970; a record that ends where the range begins does not count, a
// record of no length counts when it lies in the range), whose type
// matches `typeMask` (0: every type), in order of begin (then id); at most
// `limit` of them. `now` is the current time in seconds (what "today"
// means for a schedule without a first day).
std::vector<Recording> catalogue(const RecordingSchedule& s, const RecordingShape& shape,
    std::uint32_t channel, std::uint8_t stream, std::int64_t from, std::int64_t to, std::uint32_t typeMask,
    std::int64_t now, std::size_t limit = 100000);

// The one record of `channel` and `stream` that begins and ends at these
// seconds and has this record type and these type words (a recorded file
// as a client names it), or nothing.
std::optional<Recording> findRecording(const RecordingSchedule& s, const RecordingShape& shape,
    std::uint32_t channel, std::uint8_t stream, std::int64_t begin, std::int64_t end,
    std::uint32_t recordType, const std::uint32_t (&typeWords)[4], std::int64_t now);

// Bit d - 1 set for each day d of the month that holds a recording of the
// type mask.
std::uint32_t recordedDays(
    const RecordingSchedule& s, int year, int month, std::uint32_t typeMask, std::int64_t now);

// The frames of the recordings of a channel and stream from `from` to `to`
// (seconds), one after the other along one time line: where records
// overlap, what one has played is not played again from the next. Each
// record's frames start with a key frame (the first at or before `from`),
// a key frame every second; the sequence counts every frame handed out.
class RecordingFrames
{
public:
    RecordingFrames(const RecordingSchedule& s, const RecordingShape& shape, std::uint32_t channel,
        std::uint8_t stream, std::int64_t from, std::int64_t to, std::uint32_t typeMask, std::int64_t now);

    // The frames of the given records alone (a recorded file), from `from`
    // to `to`.
    RecordingFrames(std::vector<Recording> records, const RecordingShape& shape, std::uint32_t channel,
        std::uint8_t stream, std::int64_t from, std::int64_t to);

    // False when the range holds no recording at all.
    bool any() const { return !m_records.empty(); }
    // The next frame's bytes (a whole media frame), or false at the end.
    bool next(std::vector<std::uint8_t>& frame, std::uint64_t* timestampUs = nullptr);
    std::uint64_t framesMade() const { return m_sequence; }
    // The frames still to come: their count and the bytes of their media
    // frames, without making them.
    struct Remaining {
        std::uint64_t frames = 0;
        std::uint64_t bytes = 0;
    };
    Remaining remaining() const;

private:
    bool enterNext();
    // The next frame's header, or false at the end.
    bool step(vlmedia::frame_header& h);

    RecordingShape m_shape;
    std::uint32_t m_channel;
    std::uint8_t m_stream;
    std::uint64_t m_toUs;
    std::vector<Recording> m_records;
    std::size_t m_next = 0; // the record to enter next
    std::uint64_t m_lineUs = 0; // what has been played up to
    bool m_inRecord = false;
    std::uint64_t m_recordBeginUs = 0;
    std::uint64_t m_recordEndUs = 0;
    std::uint64_t m_index = 0; // frame index within the record
    std::uint32_t m_sequence = 0;
};

} // namespace devsim
