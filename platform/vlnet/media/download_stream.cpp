/*
 * Runs one recording download over its own stream connection. The open request is built from the
 * copied request, and the device's size answer sets the total. Each data block then goes through
 * the data handler, into the file and on to a percent status, on the callback thread. Device
 * statuses and texts are delivered the same way, and an OK status or the connection's end calls
 * end(), which closes the file once and reports the last status. Pause and resume flip an atomic
 * flag and post the matching wire command to the I/O thread. Downloads live in a process-wide
 * table keyed by handle: startDownload fills it, and the stop and pause calls look streams up in
 * it.
 */
#include "media/download_stream.h"

#include "session/decode.h"
#include "session/netlog.h"

#include <boost/asio/post.hpp>
#include <chrono>
#include <cstdio>

namespace vlnet
{

namespace asio = boost::asio;

namespace
{

// Built on first use. startDownload, stopDownload, pauseDownload and the stopper registered below
// all share this one table.
StreamTable<DownloadStream>& downloadTable()
{
    static StreamTable<DownloadStream> t;
    return t;
}

// VLNetStandInDownloadPeak: the most blocks that waited for the handlers.
std::atomic<int> g_downloadPeakPending { 0 };

} // namespace

DownloadStream::DownloadStream(
    int handle, StreamTarget target, Request request, std::unique_ptr<DownloadFile> file, Runtime& runtime)
    : StreamConnection(handle, std::move(target), runtime, "download", runtime.settings().connectTimeoutMs)
    , m_request(std::move(request))
    , m_holdTimer(m_io)
    , m_file(std::move(file))
{
}

void DownloadStream::notePending(int pending, bool)
{
    // The held flag is ignored. The pending count goes to raisePeak with the counter that
    // downloadPeak reads and resets.
    raisePeak(g_downloadPeakPending, pending);
}

std::uint16_t DownloadStream::openCommand() const
{
    return vlwire::kDownloadOpen;
}

std::vector<std::uint8_t> DownloadStream::openPayload() const
{
    return vlwire::encodeDownloadOpen(m_request.open);
}

bool DownloadStream::comesBeforeOpen(std::uint16_t command) const
{
    // The device's reason for a refusal (292, 310, ...) comes before the reply.
    return command == vlwire::kDownloadState;
}

std::string DownloadStream::describe() const
{
    // A file download on channel 3 reads "file ch 3". Any kind other than kDownloadFile reads
    // "range".
    return std::string(m_request.open.kind == vlwire::kDownloadFile ? "file" : "range") + " ch "
        + std::to_string(m_request.open.channel);
}

void DownloadStream::onOpenAnswer(const std::vector<std::uint8_t>& data)
{
    // A size answer that readDownloadSize cannot read leaves the total at 0. takeBlock then keeps
    // the percent at 0 until a successful end() reports 100.
    m_total = readDownloadSize(data).value_or(0);
    logLine("download %d: %llu bytes to come", m_handle, static_cast<unsigned long long>(m_total.load()));
}

void DownloadStream::onOpened()
{
    // A pause asked before the stream opened was not sent then, because pause() writes only while
    // isOpen(). It is sent here instead.
    if (m_paused)
        write(vlwire::encode(vlwire::kDownloadPause, 0, 0, nullptr, 0));
}

void DownloadStream::onMessage(std::uint16_t command, std::vector<std::uint8_t> payload)
{
    if (command == vlwire::kDownloadData) {
        // Blocks that isDownloadBlock rejects are logged, and are neither delivered nor counted.
        if (!isDownloadBlock(payload)) {
            logLine("download %d: a block of %zu bytes dropped", m_handle, payload.size());
            return;
        }
        // Data after a status clears the flag. When the connection later ends, finished() then
        // reports VLNET_DOWNLOAD_CLOSE instead of staying silent.
        m_deviceSaidWhy = false;
        // The buffer the block was read into goes to the handler as it is.
        deliverCounted([this, block = std::move(payload)] { return takeBlock(block); });
    } else if (command == vlwire::kDownloadState) {
        if (auto code = readDownloadState(payload)) {
            m_deviceSaidWhy = true;
            // An OK status ends the download: the file is closed and 100 and OK are reported. Any
            // other code is passed on with the current percent, unless the download already ended.
            deliver([this, code = *code] {
                if (code == VLNET_DOWNLOAD_OK)
                    end(code);
                else if (!ended())
                    status(code, m_percent);
            });
        }
    } else if (command == vlwire::kDownloadText) {
        if (auto text = readStreamText(payload))
            deliver([this, text = std::move(*text)] {
                // Texts are dropped when no text handler was given, and once the download ended or
                // was stopped.
                if (m_request.text && !ended() && !stopped())
                    m_request.text(text.c_str(), m_request.context);
            });
    }
}

void DownloadStream::finished(End how, bool)
{
    // The file is closed behind the blocks still waiting. The device's own
    // status, when it sent one, said why.
    const bool said = how == End::Refused || m_deviceSaidWhy;
    // With a reason already given, end(0) only closes the file and reports nothing; otherwise the
    // caller gets VLNET_DOWNLOAD_CLOSE with the last percent. After an OK status has already run
    // end(), this does nothing.
    deliver([this, said] { end(said ? 0 : VLNET_DOWNLOAD_CLOSE); });
}

bool DownloadStream::ended()
{
    // Atomic because pause() and resume() read it on the caller's thread while the callback thread
    // sets it.
    return m_ended.load();
}

// Returns 1 when the block was consumed and -1 when it was not. This is the answer the block's
// deliverCounted call receives.
int DownloadStream::takeBlock(const std::vector<std::uint8_t>& block)
{
    if (ended())
        return -1; // a file that failed: nothing more is read
    if (m_paused)
        return -1; // offered again after the resume
    const Request& r = m_request;
    // The data handler sees each block before the file does, and an answer of 0 holds the
    // download. Without a data handler, blocks go straight to the file.
    if (r.data
        && r.data(reinterpret_cast<const char*>(block.data()), std::int32_t(block.size()), r.context) == 0) {
        // Held: the same block again after a while, nothing read meanwhile.
        asio::post(m_io, [this, self = shared_from_this()] {
            m_holdTimer.expires_after(std::chrono::milliseconds(VLNET_DOWNLOAD_HOLD_MS));
            m_holdTimer.async_wait([this, self](boost::system::error_code ec) {
                if (!ec && !m_paused)
                    requestData();
            });
        });
        return -1;
    }
    if (stopped())
        return 1; // stopped from inside the handler: nothing more
    bool written = true;
    {
        // The lock keeps stop() from closing and resetting m_file mid-write. A file already closed
        // leaves written true, so the block is only counted.
        std::lock_guard<std::mutex> hold(m_fileLock);
        if (m_file)
            written = m_file->write(block.data(), block.size());
    }
    if (!written) {
        logLine("download %d: the file cannot be written, or the bytes are no recording file", m_handle);
        // m_ended is set first, so blocks still waiting are refused at the top, and a later end()
        // returns at its exchange without reporting again.
        m_ended = true;
        closeFile();
        status(VLNET_DOWNLOAD_STORAGE_ERROR, m_percent);
        return -1;
    }
    m_done += block.size();
    const std::uint64_t total = m_total.load();
    // Example: a total of 1000 and 250 bytes done give 250*100/1000 = 25. More bytes than
    // announced cap at 100, and a total of 0 keeps 0.
    const std::uint32_t percent
        = total ? std::uint32_t(std::min<std::uint64_t>(100, m_done * 100 / total)) : 0;
    // Only a rise is reported, so two blocks that both give 25 produce a single status.
    if (percent > m_percent) {
        m_percent = percent;
        status(VLNET_DOWNLOAD_PERCENT, percent);
    }
    return 1;
}

void DownloadStream::end(std::int32_t code)
{
    // The exchange lets only the first caller through, whether that is an OK status or finished().
    // A failed write that already set m_ended also stops it here.
    if (m_ended.exchange(true))
        return;
    const bool ok = closeFile();
    // For OK, a failed close turns into VLNET_DOWNLOAD_STORAGE_ERROR with no OK. Otherwise 100 is
    // reported if not yet reached, then OK with 100. Other nonzero codes go out with the percent
    // so far, and code 0 reports nothing.
    if (code == VLNET_DOWNLOAD_OK) {
        if (!ok) {
            status(VLNET_DOWNLOAD_STORAGE_ERROR, m_percent);
            return;
        }
        if (m_percent < 100)
            status(VLNET_DOWNLOAD_PERCENT, 100);
        m_percent = 100;
    }
    if (code)
        status(code, m_percent);
}

void DownloadStream::status(std::int32_t code, std::uint32_t value)
{
    // Once the download is stopped, no status reaches the caller, including a storage error from a
    // write that was under way.
    if (m_request.status && !stopped())
        m_request.status(code, value, m_request.context);
}

bool DownloadStream::closeFile()
{
    std::lock_guard<std::mutex> hold(m_fileLock);
    // With no file, because none was asked for or it is already closed, the answer is true, so a
    // second close counts as success. The reset makes later writes and closes skip it.
    if (!m_file)
        return true;
    const bool ok = m_file->close();
    logLine("download %d: %zu file(s), %u frames%s", m_handle, m_file->files().size(),
        unsigned(m_file->framesWritten()), ok ? "" : ", a write failed");
    m_file.reset();
    return ok;
}

void DownloadStream::stop()
{
    StreamConnection::stop();
    // No handler runs now (or the one this stop came from ends without
    // touching the file): what came is kept, whole frames.
    closeFile();
    // m_holdTimer belongs to the I/O thread, so its cancel is posted there. A waiting hold then
    // ends with an error and requests no data.
    asio::post(m_io, [this, self = shared_from_this()] { m_holdTimer.cancel(); });
}

bool DownloadStream::pause()
{
    if (stopped() || ended())
        return false;
    // Only the first pause posts the wire command. A repeated pause still waits for the handler
    // and returns true.
    if (!m_paused.exchange(true))
        asio::post(m_io, [this, self = shared_from_this()] {
            if (isOpen())
                write(vlwire::encode(vlwire::kDownloadPause, 0, 0, nullptr, 0));
        });
    // A block being taken is the last: once this returns the percent stands.
    waitForHandler();
    return true;
}

bool DownloadStream::resume()
{
    if (stopped() || ended())
        return false;
    // Resuming a download that is not paused does nothing and returns true. requestData after the
    // command lets a block refused while paused be offered again.
    if (m_paused.exchange(false))
        asio::post(m_io, [this, self = shared_from_this()] {
            if (isOpen())
                write(vlwire::encode(vlwire::kDownloadResume, 0, 0, nullptr, 0));
            requestData();
        });
    return true;
}

// ---- The table ------------------------------------------------------------

int startDownload(int loginHandle, DownloadStream::Request request)
{
    // A login with no stream target refuses the start before any file is made.
    std::optional<StreamTarget> target = streamTargetOf(loginHandle);
    if (!target)
        return 0;
    std::unique_ptr<DownloadFile> file;
    // The file is made and opened before the stream exists, so a path that cannot be created
    // refuses the start with no connection begun. An empty name gives a download that only feeds
    // the data handler.
    if (!request.fileName.empty()) {
        file = std::make_unique<DownloadFile>(request.fileName, request.password, request.maxFileSize);
        if (!file->open()) {
            logLine("download refused: the file %s cannot be made", request.fileName.c_str());
            return 0;
        }
    }
    Runtime& runtime = Runtime::instance();
    // open and exe are copied out now because request is moved into the stream inside the factory
    // below, and its fields are not read after that.
    const vlwire::DownloadOpen open = request.open;
    const std::string exe = request.exe;
    // The table picks the handle and passes it to this factory, which moves the target, request
    // and file into the new stream.
    std::shared_ptr<DownloadStream> stream = downloadTable().add([&](int handle) {
        return std::make_shared<DownloadStream>(
            handle, std::move(*target), std::move(request), std::move(file), runtime);
    });
    logLine("download %d of connection %d: %s channel %u stream %u, %s - %s", stream->handle(), loginHandle,
        open.kind == vlwire::kDownloadFile ? "file" : "range", open.channel, unsigned(open.stream),
        vlwire::timeText(open.begin).c_str(), vlwire::timeText(open.end).c_str());
    // The player name is only logged; nothing is done with it.
    if (!exe.empty())
        logLine("download %d: no player %s is put beside the file", stream->handle(), exe.c_str());
    // Nothing here waits for the device's answer, so the handle is returned even when the device
    // refuses the download later.
    stream->begin();
    stream->openGate();
    return stream->handle();
}

int stopDownload(int* handle)
{
    return downloadTable().stop(handle);
}

int pauseDownload(const int* handle, bool pause)
{
    const char* what = pause ? "pause" : "resume";
    // A null pointer or handle 0 is refused before the table is searched.
    if (!handle || *handle == 0) {
        logLine("download %s refused: no handle", what);
        return 0;
    }
    std::shared_ptr<DownloadStream> stream = downloadTable().find(*handle);
    // An unknown handle, or a pause or resume refused because the download stopped or ended, gives
    // 0 and a log line.
    const bool done = stream && (pause ? stream->pause() : stream->resume());
    logLine("download %d: %s%s", *handle, what, done ? "" : " asked, no such download runs");
    return done ? 1 : 0;
}

namespace
{
// A login's downloads end with its connection, every one with the last
// VLNetRelease.
const StopperAdded downloadStops { Stopper { StopPlace::Downloads,
    [](int login) { downloadTable().stopOf(login); }, [] { downloadTable().stopAll(); } } };
} // namespace

int downloadPeak(bool reset)
{
    // With reset, the peak is read and zeroed in one atomic exchange, so a raise between the read
    // and the reset is not lost.
    return reset ? g_downloadPeakPending.exchange(0) : g_downloadPeakPending.load();
}

} // namespace vlnet
