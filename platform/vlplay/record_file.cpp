/*
 * Reads, checks and writes the recording format: a 64-byte header (magic, version, flags, optional
 * salt and password check, checksum at byte 60), then frames. Each frame is a 16-byte head (type,
 * three zero bytes, time at 4, length at 12), the payload, and a CRC over head and payload.
 * check_header and check_frames serve both whole-file checks, one over a FILE and one over memory.
 * record_file_reader re-checks each frame as playback asks for it, and record_stream_reader does
 * the same over bytes arriving in pieces. record_file_writer leaves the header checksum zero until
 * close rewrites the header, and record_file_output writes under a temporary name that is renamed
 * onto the target only at the end.
 */
#include "record_file.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>

#if defined(_WIN32)
#include <process.h>
// The process id goes into record_file_output's temporary names, so two processes writing beside
// the same target get different temporary files.
#define VLPLAY_PID _getpid()
#else
#include <unistd.h>
#define VLPLAY_PID getpid()
#endif

namespace vlplay
{

namespace
{

// The header begins with these four bytes; the version follows at offset 4 and the flags at 6.
constexpr std::uint8_t kMagic[4] = { 'V', 'L', 'R', 'F' };
constexpr std::uint16_t kVersion = 1;
// When set, header bytes 8 to 23 hold the salt and 24 to 39 the password check;
// kRecordFlagConverted is the value 2, so the two bits never overlap.
constexpr std::uint16_t kFlagPassword = 1;
// Every flag a file may carry.
constexpr std::uint16_t kKnownFlags = kFlagPassword | kRecordFlagConverted;

// Every integer in the format is little-endian: the bytes 0x34 0x12 read as 0x1234.
std::uint16_t get16(const std::uint8_t* p)
{
    return std::uint16_t(p[0] | (p[1] << 8));
}

std::uint32_t get32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16)
        | (std::uint32_t(p[3]) << 24);
}

std::uint64_t get64(const std::uint8_t* p)
{
    // The low word comes first, so the bytes 01 00 00 00 02 00 00 00 read as 0x0000000200000001.
    return std::uint64_t(get32(p)) | (std::uint64_t(get32(p + 4)) << 32);
}

void put16(std::uint8_t* p, std::uint16_t v)
{
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
}

void put32(std::uint8_t* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = std::uint8_t(v >> (8 * i));
}

void put64(std::uint8_t* p, std::uint64_t v)
{
    put32(p, std::uint32_t(v));
    put32(p + 4, std::uint32_t(v >> 32));
}

// A frame's head and checksum, as the file holds them around the payload.
void frame_head_and_tail(frame_type type, std::uint64_t time_us, const void* payload, std::size_t size,
    std::uint8_t* head, std::uint8_t* tail)
{
    // Bytes 1 to 3 stay zero, and every reader refuses a frame whose reserved bytes are not zero.
    std::memset(head, 0, kRecordFrameHead);
    head[0] = std::uint8_t(type);
    put64(head + 4, time_us);
    put32(head + 12, std::uint32_t(size));
    // The checksum covers the 16 head bytes and then continues over the payload, so a 100-byte
    // payload is summed over 116 bytes; every reader sums in the same order.
    std::uint32_t crc = crc32(0, head, kRecordFrameHead);
    crc = crc32(crc, payload, size);
    put32(tail, crc);
}

// The check is the first 16 bytes of SHA-256 over the 16 salt bytes followed by the password; a
// password is accepted only when it reproduces the 16 bytes stored at offset 24.
void password_check(const std::uint8_t* salt, const char* password, std::uint8_t* out16)
{
    std::string input(reinterpret_cast<const char*>(salt), 16);
    input += password;
    std::uint8_t digest[EVP_MAX_MD_SIZE] {};
    unsigned int length = 0;
    EVP_Digest(input.data(), input.size(), digest, &length, EVP_sha256(), nullptr);
    std::memcpy(out16, digest, 16);
}

// MP4 containers: an "ftyp" box at offset 4; its major brand follows.
int container_result(const std::uint8_t* data, std::size_t size)
{
    // Twelve bytes are needed: box size at 0, box type at 4, major brand at 8. Answering 0 tells
    // check_header that the bytes are not MP4, so its own checks go on.
    if (size < 12 || std::memcmp(data + 4, "ftyp", 4) != 0)
        return 0;
    static const char* const standard[] = { "isom", "iso2", "mp41", "mp42" };
    for (const char* brand : standard)
        if (std::memcmp(data + 8, brand, 4) == 0)
            return open_standard_mp4;
    return open_unknown_mp4;
}

// flags (may be null) gets the header's flags when it checks.
int check_header(const std::uint8_t* h, std::size_t size, const char* password, std::uint16_t* flags_out)
{
    // Tested before the magic, so an MP4 given to the player gets its own result rather than
    // open_undecodable.
    if (int foreign = container_result(h, size))
        return foreign;
    if (size < kRecordHeaderSize || std::memcmp(h, kMagic, 4) != 0)
        return open_undecodable;
    // The checksum covers bytes 0 to 59. A file whose writer never reached close still holds zero
    // there, so it fails here.
    if (crc32(0, h, 60) != get32(h + 60))
        return open_bad_checksum;
    const std::uint16_t flags = get16(h + 6);
    // Unknown flag bits make the file undecodable rather than being ignored.
    if (get16(h + 4) != kVersion || (flags & ~kKnownFlags) != 0)
        return open_undecodable;
    if (flags & kFlagPassword) {
        // A missing, empty or too long password gives the same result as a wrong one.
        if (!password || !*password || std::strlen(password) > kRecordMaxPassword)
            return open_need_password;
        std::uint8_t check[16];
        password_check(h + 8, password, check);
        if (std::memcmp(check, h + 24, 16) != 0)
            return open_need_password;
    }
    if (flags_out)
        *flags_out = flags;
    return open_ok;
}

// Opens the file at path and checks its header; on open_ok *file is open
// at the first frame and *size holds the file's size.
int open_checked(
    const char* path, const char* password, std::FILE** file, std::uint64_t* size, std::uint16_t* flags)
{
    // A null or empty path counts as missing.
    if (!path || !*path)
        return open_missing;
    struct stat st {
    };
    // stat runs first so the results can differ: an absent file or absent parent directory is
    // open_missing, any other failure or a non-regular file is open_unreadable.
    if (::stat(path, &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? open_missing : open_unreadable;
    if (!S_ISREG(st.st_mode))
        return open_unreadable;
    std::FILE* f = std::fopen(path, "rb");
    if (!f)
        return open_unreadable;
    std::uint8_t head[kRecordHeaderSize] {};
    const std::size_t got = std::fread(head, 1, sizeof head, f);
    // A file shorter than 64 bytes leaves got below the header size, and check_header then answers
    // by size: an MP4 result from 12 bytes on, otherwise open_undecodable.
    const int result = std::ferror(f) ? open_unreadable : check_header(head, got, password, flags);
    if (result != open_ok) {
        std::fclose(f);
        return result;
    }
    *file = f;
    *size = std::uint64_t(st.st_size);
    return open_ok;
}

// Walks the frames after the header. `read` fills exactly n bytes or fails.
template <class Read> int check_frames(Read&& read, std::uint64_t remaining, record_file_facts* facts)
{
    // The facts are built in a local and copied out only on success, so a failed check leaves
    // *facts untouched.
    record_file_facts f;
    f.size = kRecordHeaderSize + remaining;
    std::uint64_t offset = kRecordHeaderSize;
    std::vector<std::uint8_t> payload;
    bool key_seen = false;
    while (remaining > 0) {
        std::uint8_t head[kRecordFrameHead];
        // Fewer bytes left than an empty frame needs (16 + 4) means stray bytes after the last
        // frame.
        if (remaining < kRecordFrameHead + 4)
            return open_undecodable;
        if (!read(head, kRecordFrameHead))
            return open_unreadable;
        const std::uint32_t length = get32(head + 12);
        // The subtraction cannot wrap, because remaining is at least 20 here. Example: with 120
        // bytes left, a length of 100 fits exactly, since 120 - 20 = 100.
        if (length > kRecordMaxPayload || remaining - kRecordFrameHead - 4 < length)
            return open_undecodable;
        // The payload and its 4-byte checksum are read together.
        payload.resize(length + 4);
        if (!read(payload.data(), payload.size()))
            return open_unreadable;
        // The frame's start offset, taken before offset advances, is what keys records.
        const std::uint64_t at = offset;
        remaining -= kRecordFrameHead + 4 + std::uint64_t(length);
        offset += kRecordFrameHead + 4 + std::uint64_t(length);
        std::uint32_t crc = crc32(0, head, sizeof head);
        crc = crc32(crc, payload.data(), length);
        if (crc != get32(payload.data() + length))
            return open_bad_checksum;
        const std::uint8_t type = head[0];
        const std::uint64_t time = get64(head + 4);
        if (type < 1 || type > 3 || head[1] || head[2] || head[3])
            return open_undecodable;
        // Times may repeat but never go back.
        if (f.frames > 0 && time < f.end_us)
            return open_undecodable;
        if (type == std::uint8_t(frame_type::key)) {
            key_seen = true;
            ++f.key_frames;
            f.keys.push_back({ at, time });
        } else if (type == std::uint8_t(frame_type::video) && !key_seen) {
            return open_undecodable;
        }
        if (f.frames == 0)
            f.begin_us = time;
        f.end_us = time;
        ++f.frames;
    }
    // A header with no frames after it is undecodable.
    if (f.frames == 0)
        return open_undecodable;
    if (facts)
        *facts = f;
    return open_ok;
}

} // namespace

std::uint32_t crc32(std::uint32_t crc, const void* data, std::size_t size)
{
    // Eight bytes a step (slicing by eight): every frame is summed when a
    // file opens, when it plays, and twice more when it is converted.
    static const auto tables = [] {
        // Table 0 is the byte-at-a-time table for the reflected polynomial 0xEDB88320; table k (k
        // from 1 to 7) gives a byte's effect after k more zero bytes, built from table k-1 by one
        // more byte step.
        std::vector<std::uint32_t> t(8 * 256);
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        for (std::size_t i = 256; i < t.size(); ++i)
            t[i] = (t[i - 256] >> 8) ^ t[t[i - 256] & 0xFF];
        return t;
    }();
    const std::uint32_t* t = tables.data();
    const auto* p = static_cast<const std::uint8_t*>(data);
    // The register is inverted on entry and on exit, so a result passed back as crc continues the
    // sum: crc32(crc32(0, a), b) equals the CRC of a followed by b. Frame checksums rely on this.
    crc = ~crc;
    for (; size >= 8; size -= 8, p += 8) {
        // The first four bytes fold into the register, and the earliest byte uses table 7 because
        // the most bytes still follow it.
        const std::uint32_t low = crc ^ get32(p);
        const std::uint32_t high = get32(p + 4);
        crc = t[7 * 256 + (low & 0xFF)] ^ t[6 * 256 + ((low >> 8) & 0xFF)] ^ t[5 * 256 + ((low >> 16) & 0xFF)]
            ^ t[4 * 256 + (low >> 24)] ^ t[3 * 256 + (high & 0xFF)] ^ t[2 * 256 + ((high >> 8) & 0xFF)]
            ^ t[256 + ((high >> 16) & 0xFF)] ^ t[high >> 24];
    }
    // The last 0 to 7 bytes go one at a time through table 0.
    for (; size > 0; --size, ++p)
        crc = t[(crc ^ *p) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

int check_record_bytes(
    const std::uint8_t* data, std::size_t size, const char* password, record_file_facts* facts)
{
    std::uint16_t flags = 0;
    const int head = check_header(data, size, password, &flags);
    if (head != open_ok)
        return head;
    std::size_t at = kRecordHeaderSize;
    // The copy checks no bounds: check_frames asks only for bytes it has already shown lie within
    // the size - 64 bytes after the header.
    auto read = [&](std::uint8_t* out, std::size_t n) {
        std::memcpy(out, data + at, n);
        at += n;
        return true;
    };
    // The subtraction cannot wrap, because check_header succeeds only when size is at least 64.
    const int result = check_frames(read, size - kRecordHeaderSize, facts);
    if (result == open_ok && facts)
        facts->converted = (flags & kRecordFlagConverted) != 0;
    return result;
}

int check_record_file(const char* path, const char* password, record_file_facts* facts)
{
    std::FILE* file = nullptr;
    std::uint64_t size = 0;
    std::uint16_t flags = 0;
    int result = open_checked(path, password, &file, &size, &flags);
    if (result != open_ok)
        return result;
    // fread goes on from just after the header, where open_checked left the file.
    auto read = [file](std::uint8_t* out, std::size_t n) { return std::fread(out, 1, n, file) == n; };
    // The size comes from stat; if the file holds fewer bytes, a read comes up short and the
    // result is open_unreadable.
    result = check_frames(read, size - kRecordHeaderSize, facts);
    std::fclose(file);
    if (result == open_ok && facts)
        facts->converted = (flags & kRecordFlagConverted) != 0;
    return result;
}

int check_record_header(const char* path, const char* password, std::uint64_t* size)
{
    std::FILE* file = nullptr;
    std::uint64_t bytes = 0;
    // Only the header is checked here; the frames are checked one by one when record_file_reader
    // reads them.
    const int result = open_checked(path, password, &file, &bytes, nullptr);
    if (result != open_ok)
        return result;
    std::fclose(file);
    if (size)
        *size = bytes;
    return open_ok;
}

record_file_reader::record_file_reader(read_fn read, std::uint64_t size)
    : m_read(std::move(read))
    , m_size(size)
{
}

std::shared_ptr<record_file_reader> record_file_reader::open(const std::string& path)
{
    std::FILE* raw = std::fopen(path.c_str(), "rb");
    if (!raw)
        return nullptr;
    // The shared_ptr is captured by the read function, so the FILE stays open as long as the
    // reader or a copy of its read_fn exists, and it is closed on every early return.
    std::shared_ptr<std::FILE> file(raw, [](std::FILE* f) { std::fclose(f); });
    if (std::fseek(raw, 0, SEEK_END) != 0)
        return nullptr;
    const long end = std::ftell(raw);
    if (end < 0)
        return nullptr;
    // Offsets beyond a long's range are refused by the size check first.
    auto read = [file](std::uint64_t offset, void* out, std::size_t n) {
        // Seek and read are a pair on one FILE; record_file_reader::read holds its mutex around
        // each call, so calls from two threads cannot interleave.
        return offset <= std::uint64_t(LONG_MAX) && std::fseek(file.get(), long(offset), SEEK_SET) == 0
            && std::fread(out, 1, n, file.get()) == n;
    };
    return std::make_shared<record_file_reader>(read, std::uint64_t(end));
}

bool record_file_reader::read(std::uint64_t offset, record_frame* out, std::uint64_t* next) const
{
    // Offsets inside the header, at or past the end, or with fewer than 20 bytes left are refused;
    // offset < m_size also keeps m_size - offset from wrapping.
    if (offset < kRecordHeaderSize || offset >= m_size || m_size - offset < kRecordFrameHead + 4)
        return false;
    std::lock_guard<std::mutex> hold(m_lock);
    std::uint8_t head[kRecordFrameHead];
    if (!m_read(offset, head, sizeof head))
        return false;
    const std::uint32_t length = get32(head + 12);
    if (length > kRecordMaxPayload || m_size - offset - kRecordFrameHead - 4 < length)
        return false;
    // Type and reserved bytes follow the same rules as check_frames. Time order and the
    // key-before-video rule are not checked, since any single offset may be read.
    if (head[0] < 1 || head[0] > 3 || head[1] || head[2] || head[3])
        return false;
    std::vector<std::uint8_t> payload(std::size_t(length) + 4);
    if (!m_read(offset + kRecordFrameHead, payload.data(), payload.size()))
        return false;
    std::uint32_t crc = crc32(0, head, sizeof head);
    crc = crc32(crc, payload.data(), length);
    if (crc != get32(payload.data() + length))
        return false;
    // The trailing checksum is dropped, leaving exactly the payload.
    payload.resize(length);
    out->type = frame_type(head[0]);
    out->time_us = get64(head + 4);
    out->payload = std::move(payload);
    *next = offset + kRecordFrameHead + 4 + length;
    return true;
}

std::vector<std::uint8_t> record_frame_bytes(
    frame_type type, std::uint64_t time_us, const void* payload, std::size_t size)
{
    std::vector<std::uint8_t> out(kRecordFrameHead + size + 4);
    frame_head_and_tail(type, time_us, payload, size, out.data(), out.data() + kRecordFrameHead + size);
    // An empty payload skips the copy, so a null payload pointer is never passed to memcpy.
    if (size)
        std::memcpy(out.data() + kRecordFrameHead, payload, size);
    return out;
}

bool record_stream_reader::feed(const void* data, std::size_t size, const frame_fn& on_frame)
{
    const auto* p = static_cast<const std::uint8_t*>(data);
    // The callback is held only during this call; take calls through it, and it is cleared before
    // returning.
    m_on_frame = &on_frame;
    while (!m_failed && size > 0) {
        // m_pending only grows here, so a frame head already at its front stays there while the
        // body is appended after it.
        if (m_pending.size() < m_need)
            m_pending.resize(m_need);
        // No more is taken than the current piece needs; the rest of data is consumed on the next
        // turn of the loop.
        const std::size_t n = std::min(size, m_need - m_have);
        std::memcpy(m_pending.data() + m_have, p, n);
        m_have += n;
        m_bytes += n;
        p += n;
        size -= n;
        if (m_have == m_need && !take())
            m_failed = true;
    }
    m_on_frame = nullptr;
    return !m_failed;
}

bool record_stream_reader::take()
{
    const std::uint8_t* b = m_pending.data();
    if (!m_header) {
        // A file without a password: the header as the writer makes it.
        if (std::memcmp(b, kMagic, 4) != 0 || get16(b + 4) != kVersion
            || (get16(b + 6) & ~kRecordFlagConverted) != 0 || crc32(0, b, 60) != get32(b + 60))
            return false;
        // The header's bytes are dropped once checked; the next piece is a frame head.
        m_header = true;
        m_have = 0;
        m_need = kRecordFrameHead;
        return true;
    }
    if (!m_in_frame) {
        const std::uint32_t length = get32(b + 12);
        if (b[0] < 1 || b[0] > 3 || b[1] || b[2] || b[3] || length > kRecordMaxPayload)
            return false;
        const std::uint64_t time = get64(b + 4);
        if (m_frames > 0 && time < m_last_us)
            return false;
        m_in_frame = true;
        // m_have stays at 16, so the body lands after the kept head. Example: a length of 10 makes
        // m_need 30, and 14 more bytes complete the frame.
        m_need = kRecordFrameHead + length + 4;
        return true;
    }
    const std::uint32_t length = get32(b + 12);
    // Head and payload sit together in m_pending, so one crc32 call covers both.
    std::uint32_t crc = crc32(0, b, kRecordFrameHead + length);
    if (crc != get32(b + kRecordFrameHead + length))
        return false;
    // The payload points into m_pending and is valid only while the callback runs.
    frame f { frame_type(b[0]), get64(b + 4), b + kRecordFrameHead, length };
    m_last_us = f.time_us;
    ++m_frames;
    m_in_frame = false;
    m_have = 0;
    // State is reset before the callback, so the reader already expects the next head whatever the
    // callback answers.
    m_need = kRecordFrameHead;
    const bool go_on = (*m_on_frame)(f);
    // A long frame's room is not kept for the short ones after it.
    if (m_pending.size() > 1024 * 1024)
        std::vector<std::uint8_t>().swap(m_pending);
    return go_on;
}

std::vector<std::uint8_t> record_header(const std::string& password, std::uint16_t flags)
{
    std::vector<std::uint8_t> h(kRecordHeaderSize, 0);
    std::memcpy(h.data(), kMagic, 4);
    put16(h.data() + 4, kVersion);
    // Only the converted bit is taken from flags; the password bit is set just when a password is
    // given.
    put16(h.data() + 6, std::uint16_t(flags & kRecordFlagConverted));
    if (!password.empty()) {
        put16(h.data() + 6, std::uint16_t(get16(h.data() + 6) | kFlagPassword));
        // The 16 random salt bytes go at offset 8.
        if (RAND_bytes(h.data() + 8, 16) != 1)
            for (int i = 0; i < 16; ++i)
                h[8 + i] = std::uint8_t(i * 37 + 11);
        password_check(h.data() + 8, password.c_str(), h.data() + 24);
    }
    // The header is returned complete, with its checksum over bytes 0 to 59.
    put32(h.data() + 60, crc32(0, h.data(), 60));
    return h;
}

record_file_writer::~record_file_writer()
{
    close();
}

bool record_file_writer::create(const std::string& path, const std::string& password, std::uint16_t flags)
{
    // A file still open from an earlier create is completed first, as close would complete it.
    close();
    if (password.size() > kRecordMaxPassword || (flags & ~kRecordFlagConverted) != 0)
        return false;
    m_file = std::fopen(path.c_str(), "wb");
    if (!m_file)
        return false;
    m_path = path;
    m_failed = false;
    m_any = false;
    m_last_us = 0;
    m_frames = 0;
    // The complete header is kept for close and keep_whole_frames, which both write it over the
    // zero-checksum copy.
    m_header = record_header(password, flags);
    // The checksum stays zero until close: a file that is never completed
    // does not open (its header's checksum does not match).
    std::vector<std::uint8_t> head = m_header;
    put32(head.data() + 60, 0);
    m_failed = std::fwrite(head.data(), 1, head.size(), m_file) != head.size();
    m_bytes = head.size();
    // The cut-back point starts at a header with no frames, so a failure before any flush leaves a
    // file of just the header.
    m_whole_bytes = m_bytes;
    m_whole_frames = 0;
    return !m_failed;
}

bool record_file_writer::add_frame(
    frame_type type, std::uint64_t time_us, const void* payload, std::size_t size)
{
    // After a failure every call answers false until create runs again.
    if (!m_file || m_failed || size > kRecordMaxPayload || (m_any && time_us < m_last_us))
        return false;
    std::uint8_t head[kRecordFrameHead];
    std::uint8_t tail[4];
    frame_head_and_tail(type, time_us, payload, size, head, tail);
    if (std::fwrite(head, 1, sizeof head, m_file) != sizeof head
        || (size && std::fwrite(payload, 1, size, m_file) != size) || std::fwrite(tail, 1, 4, m_file) != 4) {
        m_failed = true;
        return false;
    }
    m_any = true;
    m_last_us = time_us;
    m_bytes += kRecordFrameHead + size + 4;
    ++m_frames;
    return true;
}

bool record_file_writer::flush()
{
    // Only a successful fflush moves the point that keep_whole_frames cuts back to.
    if (m_file && !m_failed && std::fflush(m_file) != 0)
        m_failed = true;
    if (m_file && !m_failed) {
        m_whole_bytes = m_bytes;
        m_whole_frames = m_frames;
    }
    return !m_failed;
}

bool record_file_writer::close()
{
    // Closing twice, or before any create, answers from the last state and touches no file.
    if (!m_file)
        return !m_failed;
    if (!m_failed
        && (std::fflush(m_file) != 0 || std::fseek(m_file, 0, SEEK_SET) != 0
            || std::fwrite(m_header.data(), 1, m_header.size(), m_file) != m_header.size()))
        m_failed = true;
    // fclose runs even after a failure, so the FILE is always released.
    if (std::fclose(m_file) != 0)
        m_failed = true;
    m_file = nullptr;
    if (m_failed)
        keep_whole_frames();
    return !m_failed;
}

void record_file_writer::keep_whole_frames()
{
    // What the system took at the last flush is whole frames; what came
    // after may be cut anywhere. The file goes back to the former, and the
    // header is completed: cutting it back frees the room the header needs.
    m_frames = 0;
    // The counts are zeroed first, so any failure below leaves frames() and bytes() at 0.
    m_bytes = 0;
    std::error_code ec;
    // Truncating to m_whole_bytes drops any frame written only partly after the last flush.
    std::filesystem::resize_file(std::filesystem::u8path(m_path), m_whole_bytes, ec);
    if (ec)
        return;
    // r+b opens at offset 0 without truncating, so the header overwrites the zero-checksum copy in
    // place.
    std::FILE* f = std::fopen(m_path.c_str(), "r+b");
    if (!f)
        return;
    const bool ok = std::fwrite(m_header.data(), 1, m_header.size(), f) == m_header.size();
    if (std::fclose(f) == 0 && ok) {
        m_frames = m_whole_frames;
        m_bytes = m_whole_bytes;
    }
}

bool record_file_output::open(const std::string& name, const std::string& password, std::uint16_t flags)
{
    static std::atomic<unsigned> counter { 0 };
    target = name;
    // Beside the target: the rename stays on one file system.
    temp = name + ".part" + std::to_string(VLPLAY_PID) + "-" + std::to_string(++counter);
    if (writer.create(temp, password, flags))
        return true;
    // If create failed after fopen made a file, close releases it and remove deletes what was
    // left.
    writer.close();
    std::remove(temp.c_str());
    return false;
}

bool record_file_output::commit()
{
    // A file whose write failed keeps the whole frames written before the
    // failure (the writer cuts it back to them).
    const bool written = writer.close();
    // With at least one frame left, the file is renamed even after a failed write and the answer
    // is true; otherwise the temporary file is removed and the answer is close's.
    if (writer.frames() > 0 && rename_into_place())
        return true;
    std::remove(temp.c_str());
    return written;
}

bool record_file_output::salvage()
{
    commit();
    // The answer depends only on whether any frames survived, not on commit's result.
    return writer.frames() > 0;
}

void record_file_output::discard()
{
    writer.close();
    std::remove(temp.c_str());
}

bool record_file_output::rename_into_place()
{
#if defined(_WIN32)
    // rename does not replace an existing file on Windows.
    std::remove(target.c_str());
#endif
    // A failed rename leaves the file under its temporary name.
    return std::rename(temp.c_str(), target.c_str()) == 0;
}

} // namespace vlplay
