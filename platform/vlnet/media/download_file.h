#pragma once
// What a download writes (VLNetStartDownloadByFile, VLNetStartDownloadByTime):
// the recording file the device sends, read as it comes (one frame at a
// time, never the whole file) and written through the player's recording
// file writer, so that every file opens in local playback. With a largest
// file size the frames go in key-frame groups: a new file, named with "_1",
// "_2", ... before the extension, begins where the next group would take
// the file past that size (a group larger than the size alone fills a file
// of its own). Only the group being read is held.
//
// One thread uses an object at a time.
#include "record_file.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vlnet
{

class DownloadFile
{
public:
    // password: protects the files (empty: none); maxFileSize 0 or less:
    // one file.
    DownloadFile(std::string path, std::string password, std::int64_t maxFileSize);
    ~DownloadFile();
    DownloadFile(const DownloadFile&) = delete;
    DownloadFile& operator=(const DownloadFile&) = delete;

    // Creates the first file; false when it cannot be made.
    bool open();
    // The next bytes as the device sent them. False when they are not a
    // recording file without a password or a file cannot be written;
    // nothing more is written then.
    bool write(const void* data, std::size_t size);
    // Writes the group still held and closes the file; a file of no frame
    // is removed. False when a write failed (the files then keep the whole
    // frames written before). Once closed, write and close do nothing.
    bool close();

    bool failed() const { return m_failed; }
    // The bytes taken so far, and whether they ended on a frame's end.
    std::uint64_t bytesRead() const { return m_reader.bytes(); }
    bool wholeFrames() const { return m_reader.at_boundary(); }
    // The files begun, in order.
    const std::vector<std::string>& files() const { return m_files; }
    std::uint32_t framesWritten() const { return m_framesWritten; }

    // The name of file n (0: the path itself).
    static std::string partName(const std::string& path, int n);

private:
    struct Frame {
        vlplay::frame_type type;
        std::uint64_t timeUs;
        std::vector<std::uint8_t> payload;
    };
    bool onFrame(const vlplay::record_stream_reader::frame& f);
    bool writeGroup();
    bool add(vlplay::frame_type type, std::uint64_t timeUs, const void* payload, std::size_t size);
    bool closeCurrent();

    const std::string m_path;
    const std::string m_password;
    const std::int64_t m_maxFileSize;
    vlplay::record_stream_reader m_reader;
    vlplay::record_file_writer m_writer;
    std::vector<Frame> m_group; // the key-frame group being read (with a size limit)
    std::uint64_t m_groupBytes = 0;
    std::vector<std::string> m_files;
    std::uint32_t m_framesWritten = 0;
    bool m_open = false;
    bool m_failed = false;
};

} // namespace vlnet
