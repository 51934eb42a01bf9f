#pragma once
// A download of the stand-in (VLNetStartDownloadByFile,
// VLNetStartDownloadByTime): a stream connection (stream_connection.h) that
// asks with DOWNLOAD_OPEN for one recorded file or the recordings of a time
// range and receives them as a recording file (PROTOCOL.md, "Record
// download").
//
// Each block goes to the data handler, then into the file (DownloadFile),
// then the percent, on the login connection's callback thread. Flow
// control: a data handler that answers 0 holds the download: the same
// block is offered again VLNET_DOWNLOAD_HOLD_MS later, and nothing more is
// read meanwhile. A paused download hands over no block, reads no more, and
// asks the device to wait. The file is closed by the end, by the
// connection's end or by stop().
#include "media/download_file.h"
#include "media/stream_connection.h"
#include "session/runtime.h"
#include "vlnet.h"
#include "wire.h"

#include <atomic>
#include <boost/asio/steady_timer.hpp>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vlnet
{

class DownloadStream : public StreamConnection
{
public:
    static constexpr int kMaxPendingBlocks = kMaxPending;

    // What a start asks, copied out of its request (file name and texts too).
    struct Request {
        vlwire::DownloadOpen open;
        std::string fileName; // empty: no file
        std::string password;
        std::int64_t maxFileSize = 0;
        std::string request; // the caller's text, for the log
        std::string exe; // a player to put beside the file: noted only
        VLNET_DOWNLOAD_STATUS_CALLBACK status = nullptr;
        VLNET_DOWNLOAD_TEXT_CALLBACK text = nullptr;
        VLNET_DOWNLOAD_DATA_CALLBACK data = nullptr;
        void* context = nullptr;
    };

    // The file, when the request names one, is created already.
    DownloadStream(int handle, StreamTarget target, Request request, std::unique_ptr<DownloadFile> file,
        Runtime& runtime);

    // Ends the download and closes its file (what came is kept).
    void stop();
    // VLNetPauseDownloadFile, VLNetResumeDownloadFile: false when the
    // download has ended. Once pause() returns no block is taken (nor a
    // percent reported) until resume().
    bool pause();
    bool resume();

private:
    std::uint16_t openCommand() const override;
    std::vector<std::uint8_t> openPayload() const override;
    bool comesBeforeOpen(std::uint16_t command) const override;
    void onMessage(std::uint16_t command, std::vector<std::uint8_t> payload) override;
    std::string describe() const override;
    void onOpenAnswer(const std::vector<std::uint8_t>& data) override;
    void onOpened() override;
    void finished(End how, bool wasOpen) override;
    void notePending(int pending, bool held) override;

    // Callback thread: a block (its answer to the connection), the end.
    int takeBlock(const std::vector<std::uint8_t>& block);
    void end(std::int32_t code);
    void status(std::int32_t code, std::uint32_t value);
    bool closeFile();
    bool ended();

    const Request m_request;
    boost::asio::steady_timer m_holdTimer; // I/O thread

    // I/O thread only.
    bool m_deviceSaidWhy = false; // the last thing the device sent was a status

    std::atomic<std::uint64_t> m_total { 0 }; // the bytes the device announced
    std::atomic<bool> m_paused { false };
    std::atomic<bool> m_ended { false }; // 291, a file that failed, or the connection's end

    // Callback thread only.
    std::uint64_t m_done = 0;
    std::uint32_t m_percent = 0;

    // Guarded by m_fileLock: stop may close the file while a handler runs.
    std::mutex m_fileLock;
    std::unique_ptr<DownloadFile> m_file;
};

// The table of downloads, by handle. Refused (0) while not running, for a
// login that is not a media login that is up, or a file that cannot be
// made.
int startDownload(int loginHandle, DownloadStream::Request request);
// VLNetStartDownloadByFile, VLNetStartDownloadByTime: the request read
// (the record lives only during the call), then startDownload; 0 for a
// request that names no record, or one refused.
int startDownloadByFile(int loginHandle, const VLNET_DOWNLOAD_BY_FILE* request);
int startDownloadByTime(int loginHandle, const VLNET_DOWNLOAD_BY_TIME* request);
// 1, or 0 for an unknown download.
int stopDownload(int* handle);
int pauseDownload(const int* handle, bool pause);
// Every download of a login ends when its connection stops, every one at
// the last VLNetRelease (StopPlace::Downloads).
// VLNetStandInDownloadPeak: the most blocks that waited.
int downloadPeak(bool reset);

} // namespace vlnet
