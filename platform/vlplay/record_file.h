#pragma once
// The stand-in player's recording file (RECORD_FILE.md): the one writer and
// reader of it. The player's file calls (vlplay.h, "Recorded files") read
// through check_record_file; tests, downloads and local recordings write
// through record_file_writer; a download reads what the device sends with
// record_stream_reader.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vlplay
{

constexpr std::size_t kRecordHeaderSize = 64;
constexpr std::size_t kRecordFrameHead = 16;
constexpr std::uint32_t kRecordMaxPayload = 16u * 1024u * 1024u;
constexpr std::size_t kRecordMaxPassword = 63;
// Header flags a writer may set besides the password's: the file was
// rewritten from another recording by the player's conversion.
constexpr std::uint16_t kRecordFlagConverted = 2;

enum class frame_type : std::uint8_t {
    key = 1,
    video = 2,
    audio = 3,
};

// The open results of the format (RECORD_FILE.md, "Opening").
enum open_result : int {
    open_ok = 0,
    open_missing = -2,
    open_unreadable = -3,
    open_need_password = -4,
    open_standard_mp4 = -5,
    open_unknown_mp4 = -6,
    open_undecodable = -7,
    open_bad_checksum = -8,
};

// A key frame of a file: where it starts and its time.
struct record_key {
    std::uint64_t offset = 0;
    std::uint64_t time_us = 0;
};

// What a successful check learnt of a file.
struct record_file_facts {
    std::uint64_t begin_us = 0;
    std::uint64_t end_us = 0;
    std::uint32_t key_frames = 0;
    std::uint32_t frames = 0;
    std::uint64_t size = 0; // bytes of the file
    bool converted = false; // the header carries kRecordFlagConverted
    std::vector<record_key> keys; // every key frame, in file order
};

// CRC-32 (IEEE, reflected, as zlib's crc32), continuing from `crc` (0 to
// begin).
std::uint32_t crc32(std::uint32_t crc, const void* data, std::size_t size);

// Reads and checks a whole file. password: null or empty when the caller
// gave none.
int check_record_file(const char* path, const char* password, record_file_facts* facts);
// The same over bytes in memory (the fuzz target's entry).
int check_record_bytes(
    const std::uint8_t* data, std::size_t size, const char* password, record_file_facts* facts);
// Only the file's header, as the open checks it (the frames are checked as
// they are read): open_ok, or the open result of the file or its header.
// *size (may be null) gets the file's size.
int check_record_header(const char* path, const char* password, std::uint64_t* size);

// One frame read back.
struct record_frame {
    frame_type type = frame_type::key;
    std::uint64_t time_us = 0;
    std::vector<std::uint8_t> payload;
};

// Reads the frames of a file one at a time from any offset, for playing:
// every length is tested against the size it was given, never trusted.
// Safe to use from several threads.
class record_file_reader
{
public:
    // Reads exactly n bytes at offset into out, or fails.
    using read_fn = std::function<bool(std::uint64_t offset, void* out, std::size_t n)>;
    record_file_reader(read_fn read, std::uint64_t size);
    // A reader of the file at path (kept open until the reader goes); null
    // when it cannot be opened.
    static std::shared_ptr<record_file_reader> open(const std::string& path);

    // The frame at offset, and the offset of the one after it. False at or
    // past the end, for a frame that runs past the end or is longer than
    // the format allows, a bad checksum, an unknown type, a read error.
    bool read(std::uint64_t offset, record_frame* out, std::uint64_t* next) const;
    std::uint64_t size() const { return m_size; }

private:
    read_fn m_read;
    std::uint64_t m_size;
    mutable std::mutex m_lock; // one read at a time through m_read
};

// Writes a file of the format, frame by frame. The header's checksum is
// written last, by close: a file cut short while it is written never opens. Nothing is kept open between
// calls of different writers; one writer is used by one thread.
class record_file_writer
{
public:
    record_file_writer() = default;
    ~record_file_writer();
    record_file_writer(const record_file_writer&) = delete;
    record_file_writer& operator=(const record_file_writer&) = delete;

    // Creates (or replaces) the file; password empty for none; flags: more
    // header flags (kRecordFlagConverted). False when the file cannot be
    // created, the password is longer than 63 bytes or a flag is unknown.
    bool create(const std::string& path, const std::string& password = {}, std::uint16_t flags = 0);
    // False when the payload is too long, a time goes backwards, or the
    // write fails.
    bool add_frame(frame_type type, std::uint64_t time_us, const void* payload, std::size_t size);
    // Hands what was written to the system; false when a write failed.
    bool flush();
    // Completes the header, flushes and closes; false when a write failed.
    // A file whose write failed is cut back to the frames the system had
    // taken at the last successful flush, and its header completed: it
    // opens with those whole frames (frames() and bytes() then count them;
    // 0 when even that failed).
    bool close();
    // Bytes written so far, and the frames.
    std::uint64_t bytes() const { return m_bytes; }
    std::uint32_t frames() const { return m_frames; }

private:
    void keep_whole_frames();

    std::FILE* m_file = nullptr;
    std::string m_path;
    std::vector<std::uint8_t> m_header;
    std::uint64_t m_whole_bytes = 0; // at the last successful flush
    std::uint32_t m_whole_frames = 0;
    std::uint64_t m_bytes = 0;
    std::uint32_t m_frames = 0;
    bool m_failed = false;
    bool m_any = false;
    std::uint64_t m_last_us = 0;
};

// A recording file written under a name of its own beside its target, and
// given the target's name only once it is complete: no half-written file is
// ever found under the target's name, and a target that is the file being
// read is replaced only at the end.
struct record_file_output {
    std::string target;
    std::string temp;
    record_file_writer writer;

    // Creates the file under its own name; false (nothing left) when it
    // cannot be made.
    bool open(const std::string& name, const std::string& password, std::uint16_t flags = 0);
    // Completes the file and gives it its name; a file without frames is
    // removed. A file whose write failed keeps the whole frames written
    // before the failure. False when a write failed.
    bool commit();
    // The write failed: the file keeps the frames it has whole, under its
    // name; false when it has none left.
    bool salvage();
    // The file goes, complete or not.
    void discard();
    // Renames the closed file to the target; false when that fails (the
    // file stays under its own name).
    bool rename_into_place();
};

// The header of a file (RECORD_FILE.md), for tests that build damaged files
// and for a device that serves a recording as a file; flags as the writer's.
std::vector<std::uint8_t> record_header(const std::string& password, std::uint16_t flags = 0);
// The bytes of one frame as a file holds it: head, payload, checksum.
std::vector<std::uint8_t> record_frame_bytes(
    frame_type type, std::uint64_t time_us, const void* payload, std::size_t size);

// Reads the bytes of a file without a password as they come, in pieces of
// any size (a download): the header, then each whole frame, checked as a
// file's are. It holds at most one frame; every length is tested before
// anything is kept.
class record_stream_reader
{
public:
    // A frame read whole; its payload lives during the call only.
    struct frame {
        frame_type type;
        std::uint64_t time_us;
        const std::uint8_t* payload;
        std::size_t size;
    };
    // Answers false to stop the reading (feed then answers false too).
    using frame_fn = std::function<bool(const frame&)>;

    // False once the bytes are not such a file (a bad header or checksum,
    // a password flag, an unknown frame type, a payload above the format's
    // bound, a time that goes backwards) or `on_frame` answered false;
    // nothing more is read then.
    bool feed(const void* data, std::size_t size, const frame_fn& on_frame);
    // Bytes taken so far, and whether they end on a frame's end (or the
    // header's, or are none).
    std::uint64_t bytes() const { return m_bytes; }
    bool at_boundary() const { return m_have == 0; }
    bool failed() const { return m_failed; }
    std::uint32_t frames() const { return m_frames; }

private:
    bool take();

    std::vector<std::uint8_t> m_pending;
    std::size_t m_have = 0; // bytes of m_pending filled
    std::size_t m_need = kRecordHeaderSize; // bytes the next piece holds
    bool m_header = false;
    bool m_in_frame = false; // m_pending holds a frame's head, its body is next
    bool m_failed = false;
    std::uint64_t m_bytes = 0;
    std::uint32_t m_frames = 0;
    std::uint64_t m_last_us = 0;
    const frame_fn* m_on_frame = nullptr;
};

} // namespace vlplay
