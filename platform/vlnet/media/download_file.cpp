/*
 * Turns a download's byte stream into one or more recording files. write feeds the stream reader,
 * which hands each whole frame to onFrame; with no size limit frames go straight to the file,
 * otherwise they are held as a key-frame group until the next key frame or close passes them to
 * writeGroup. writeGroup starts the next part file when the group would not fit, and close flushes
 * the last group. A failure sets m_failed, which stays set and stops all later writes.
 */
#include "media/download_file.h"

#include <filesystem>

namespace vlnet
{

namespace
{

// Counted per frame on top of its payload, so a group's size includes each frame's head.
constexpr std::uint64_t kFrameOverhead = vlplay::kRecordFrameHead + 4;

} // namespace

DownloadFile::DownloadFile(std::string path, std::string password, std::int64_t maxFileSize)
    : m_path(std::move(path))
    , m_password(std::move(password))
    , m_maxFileSize(maxFileSize)
{
}

DownloadFile::~DownloadFile()
{
    close();
}

std::string DownloadFile::partName(const std::string& path, int n)
{
    if (n == 0)
        return path;
    const std::filesystem::path p = std::filesystem::u8path(path);
    std::filesystem::path name = p.stem();
    name += "_" + std::to_string(n);
    name += p.extension();
    return (p.parent_path() / name).u8string();
}

bool DownloadFile::open()
{
    // A second open returns what the first gave, even after close.
    if (m_open || !m_files.empty())
        return m_open;
    m_files.push_back(m_path);
    m_open = m_writer.create(m_path, m_password);
    m_failed = !m_open;
    return m_open;
}

bool DownloadFile::write(const void* data, std::size_t size)
{
    if (!m_open || m_failed)
        return false;
    const auto take = [this](const vlplay::record_stream_reader::frame& f) { return onFrame(f); };
    // The reader calls onFrame once per complete frame; a false from either makes the failure
    // stick.
    if (!m_reader.feed(data, size, take))
        m_failed = true;
    return !m_failed;
}

bool DownloadFile::onFrame(const vlplay::record_stream_reader::frame& f)
{
    if (m_maxFileSize <= 0)
        return add(f.type, f.time_us, f.payload, f.size);
    // A new file must begin with a key frame: groups go whole.
    if (f.type == vlplay::frame_type::key && !m_group.empty() && !writeGroup())
        return false;
    m_group.push_back({ f.type, f.time_us, std::vector<std::uint8_t>(f.payload, f.payload + f.size) });
    m_groupBytes += kFrameOverhead + f.size;
    return true;
}

bool DownloadFile::writeGroup()
{
    // Splits only when the file already holds a frame, so an oversized group fills an empty file
    // alone. With a 1000-byte limit, 700 written and a 400-byte group, 1100 > 1000 starts part 1.
    if (m_writer.frames() > 0 && m_writer.bytes() + m_groupBytes > std::uint64_t(m_maxFileSize)) {
        if (!closeCurrent())
            return false;
        const std::string next = partName(m_path, int(m_files.size()));
        m_files.push_back(next);
        if (!m_writer.create(next, m_password))
            return false;
    }
    for (const Frame& f : m_group)
        if (!add(f.type, f.timeUs, f.payload.data(), f.payload.size()))
            return false;
    m_group.clear();
    m_groupBytes = 0;
    // What the system has taken is kept should a later write fail.
    return m_writer.flush();
}

bool DownloadFile::add(vlplay::frame_type type, std::uint64_t timeUs, const void* payload, std::size_t size)
{
    if (!m_writer.add_frame(type, timeUs, payload, size))
        return false;
    ++m_framesWritten;
    return true;
}

bool DownloadFile::closeCurrent()
{
    const bool ok = m_writer.close();
    // Checked after close so an empty part is removed.
    if (m_writer.frames() == 0) {
        // Nothing came: no file that does not open is left behind.
        std::error_code ec;
        std::filesystem::remove(std::filesystem::u8path(m_files.back()), ec);
    }
    return ok;
}

bool DownloadFile::close()
{
    if (!m_open)
        return !m_failed;
    m_open = false;
    // After a failure the held group is dropped rather than written.
    if (!m_failed && !m_group.empty() && !writeGroup())
        m_failed = true;
    m_group.clear();
    if (!closeCurrent())
        m_failed = true;
    return !m_failed;
}

} // namespace vlnet
