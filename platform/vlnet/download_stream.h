#pragma once
// A download of the stand-in (VLNetStartDownloadByFile,
// VLNetStartDownloadByTime): a TCP connection of its own to the device of a
// media login, logged in as kind "stream", that asks with DOWNLOAD_OPEN for
// one recorded file or the recordings of a time range and receives them as
// a recording file (PROTOCOL.md, "Record download").
//
// Threads:
// - the network work runs on the runtime's I/O thread;
// - the handlers run on the login connection's callback thread, one at a
//   time and in order, through the download's own queue: shut until the
//   start call opens it (openGate), emptied for good by stop(), which waits
//   for a handler still running unless it runs on that thread. Each block
//   goes to the data handler, then into the file (DownloadFile), then the
//   percent, on that thread.
// - flow control: a data handler that answers 0 holds the download: the
//   same block is offered again VLNET_DOWNLOAD_HOLD_MS later, and nothing
//   more is read from the socket meanwhile. A paused download hands over
//   no block, reads nothing, and asks the device to wait. At most
//   kMaxPendingBlocks blocks wait for the handlers; at that bound nothing
//   more is read until they have caught up halfway. The socket is not read
//   ahead: the device waits through TCP.
#include "download_file.h"
#include "runtime.h"
#include "stream_link.h"
#include "vlnet.h"
#include "wire.h"

#include <array>
#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vlnet
{

class DownloadStream : public std::enable_shared_from_this<DownloadStream>
{
public:
    static constexpr int kMaxPendingBlocks = 16;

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
    ~DownloadStream();
    DownloadStream(const DownloadStream&) = delete;
    DownloadStream& operator=(const DownloadStream&) = delete;

    int handle() const { return m_handle; }
    int loginHandle() const { return m_target.loginHandle; }

    void begin();
    void openGate();
    // Ends the download and closes its file: no handler runs once it has
    // returned (inside one of its own handlers: once that handler returns).
    void stop();
    // VLNetPauseDownloadFile, VLNetResumeDownloadFile: false when the
    // download has ended.
    bool pause();
    bool resume();

private:
    enum class Phase { Connecting, AwaitHello, AwaitLogin, AwaitOpen, Streaming, Closed };
    enum class Kind { Block, State, Text, End, Lost };
    struct Task {
        Kind kind;
        std::vector<std::uint8_t> bytes; // a block, or a text
        std::int32_t code = 0;
    };

    // I/O thread.
    void connect();
    void readHeader(unsigned generation);
    void onFrame(std::uint16_t command, std::uint16_t flags, std::uint32_t sequence,
        std::vector<std::uint8_t> payload);
    void onHello(const std::vector<std::uint8_t>& payload);
    void onLoginReply(const std::vector<std::uint8_t>& payload);
    void onOpenReply(const std::vector<std::uint8_t>& payload);
    // The connection ended: reports 290 unless the download ended or the
    // device said why.
    void ended(const std::string& why);
    void keepalive(unsigned generation);
    void write(std::vector<std::uint8_t> frame);
    void sendCommand(std::uint16_t command);
    void pumpWrites();
    void closeSocket();
    void resumeReading();
    bool readingPaused() const;

    // Any thread.
    void deliver(Task task);
    void drain();
    void startDrainLocked();
    bool blockedLocked() const;
    bool stopped();
    // Callback thread, inside drain: runs one task; false when a block is
    // held (it stays first in the queue).
    bool run(Task& task);
    void status(std::int32_t code, std::uint32_t value);
    bool closeFile();

    const int m_handle;
    const StreamTarget m_target;
    const Request m_request;
    const Settings m_settings;
    boost::asio::io_context& m_io;
    CallbackThread& m_callbacks;

    // I/O thread only.
    boost::asio::ip::tcp::socket m_socket;
    boost::asio::steady_timer m_timer;
    boost::asio::steady_timer m_keepalive;
    boost::asio::steady_timer m_holdTimer;
    Phase m_phase = Phase::Connecting;
    unsigned m_generation = 0;
    bool m_readPaused = false;
    bool m_deviceSaidWhy = false; // the last thing the device sent was a status
    std::uint32_t m_sequence = 0;
    std::uint32_t m_loginSequence = 0;
    std::uint32_t m_openSequence = 0;
    std::array<std::uint8_t, 16> m_header {};
    std::deque<std::vector<std::uint8_t>> m_writes;
    bool m_writing = false;

    std::atomic<int> m_pendingBlocks { 0 };
    std::atomic<std::uint64_t> m_pendingBytes { 0 };
    std::atomic<bool> m_blockedFlag { false }; // held or paused, for the I/O thread
    std::atomic<std::uint64_t> m_total { 0 }; // the bytes the device announced

    // Callback thread only (and stop, once no handler runs).
    std::uint64_t m_done = 0;
    std::uint32_t m_percent = 0;
    bool m_anyPercent = false;

    // Guarded by m_fileLock: stop may close the file while a handler runs.
    std::mutex m_fileLock;
    std::unique_ptr<DownloadFile> m_file;

    // Guarded by m_lock.
    std::mutex m_lock;
    std::condition_variable m_idle;
    bool m_stopped = false;
    bool m_finished = false; // 291, or the end was reported
    bool m_gateOpen = false;
    bool m_draining = false;
    bool m_inCallback = false;
    bool m_held = false;
    bool m_paused = false;
    std::deque<Task> m_queue;
};

// The table of downloads, by handle. Refused (0) while not running, for a
// login that is not a media login that is up, or a file that cannot be
// made.
int startDownload(int loginHandle, DownloadStream::Request request);
// 1, or 0 for an unknown download.
int stopDownload(int* handle);
int pauseDownload(const int* handle, bool pause);
// Ends every download of a login, or every one.
void stopDownloadsOf(int loginHandle);
void stopAllDownloads();
// VLNetStandInDownloadPeak.
std::uint64_t downloadPeak(bool reset);

} // namespace vlnet
