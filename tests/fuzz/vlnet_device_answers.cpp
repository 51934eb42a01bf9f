// What a device sends the VLNet stand-in once it has been asked for
// something that answers over time: the replies of a remote test, the
// status, reports and parameter answers of a face subscription, and on a
// stream connection of its own the frames, states and texts of a live
// stream, a record play or a download. A device on a loopback port greets,
// takes the login, answers the request and then sends the input's frames,
// and ends the connection. Whatever it sends, the stand-in hands on only
// what it holds whole, never after the caller's stop; a session lets go of
// the connection once the device has ended it, and a stream (which may hold
// what it read, for a handler that holds it or a file that failed) once the
// caller has stopped it.
//   first byte: the request (% 6): 0 a remote test, 1 a face report
//   subscription, 2 a face parameter channel (a text sent), 3 a live
//   stream, 4 a record play, 5 a download by time; the second byte's
//   bits: 1 the caller stops before the device ends, 2 the record play's
//   frame handler holds the stream (answers 0; the caller asks for more),
//   4 the remote test runs with a time-out, 8 the download's files are at
//   most 3000 bytes, 16 the caller pauses and resumes the download
//   then frames: a byte picking the command (% 10: the request's own
//   messages first, 9 the next byte as the command), a flags byte (1 the
//   payload's first word becomes the request's number, 2 sent as a reply,
//   4 the payload is a whole media frame of the synthetic stream, its
//   index the payload's first byte, 8 a slice of a recording file: its
//   frames (first byte % 30 + 1), from 16 times the second byte on, as many
//   bytes as the next 16-bit word says), a 16-bit length and the payload
#include "frame.h"
#include "fuzz.h"
#include "stream_peer.h"
#include "synthetic_recording.h"
#include "vlnet.h"
#include "wire.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

enum class Ask { remoteTest, faceReports, faceParams, liveStream, recordPlay, download };

std::atomic<long> g_seen { 0 };
std::string g_folder;

// Every byte handed on is read (the sanitizers check it is there).
void touch(const void* data, long length)
{
    if (length < 0 || (length > 0 && !data))
        std::abort();
    long sum = 0;
    for (long i = 0; i < length; ++i)
        sum += static_cast<const unsigned char*>(data)[i];
    g_seen += sum & 1;
}

// A stream has told its end (or its failure).
std::atomic<bool> g_streamEnded { false };

void VLNET_CALL onStatus(int32_t, void*)
{
}
void VLNET_CALL onTestReply(uint16_t, const char* reply, int32_t length, void*)
{
    touch(reply, length);
}
void VLNET_CALL onFaceReport(const void* data, int32_t length, const uint8_t* info, void*)
{
    touch(data, length);
    touch(info, 2);
}
void VLNET_CALL onFaceParam(const void* data, int32_t length, void*)
{
    touch(data, length);
}
void VLNET_CALL onFaceStatus(int32_t, void*)
{
}
void VLNET_CALL onFrame(const void* data, int32_t length, void*)
{
    touch(data, length);
}
void VLNET_CALL onState(uint32_t code, void*)
{
    if (code != VLNET_STREAM_OPENING && code != VLNET_STREAM_OPENED)
        g_streamEnded = true;
}
void VLNET_CALL onText(const char* text, void*)
{
    touch(text, text ? long(std::strlen(text)) : 0);
}
std::atomic<bool> g_hold { false };
int32_t VLNET_CALL onPlayFrame(const void* data, int32_t length, void*)
{
    touch(data, length);
    return g_hold ? 0 : 1;
}
void VLNET_CALL onPlayMessage(int32_t code, void*)
{
    if (code != VLNET_PLAYBACK_OPENING && code != VLNET_PLAYBACK_OPENED)
        g_streamEnded = true;
}
void VLNET_CALL onDownloadStatus(int32_t code, uint32_t, void*)
{
    if (code != VLNET_DOWNLOAD_PERCENT)
        g_streamEnded = true;
}
int32_t VLNET_CALL onDownloadData(const char* data, int32_t length, void*)
{
    touch(data, length);
    return 1;
}

struct Frame {
    std::uint16_t command = 0;
    std::uint8_t flags = 0;
    std::string payload;
};

// The device's side of one connection.
class Peer
{
public:
    explicit Peer(int fd)
        : m_fd(fd)
    {
    }
    ~Peer()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool send(const std::vector<std::uint8_t>& bytes)
    {
        vlfuzz::SplitStream s(m_none);
        s.pieces = { 4096 };
        s.bytes.assign(bytes.begin(), bytes.end());
        return vlfuzz::writeInPieces(m_fd, s);
    }
    // The next frame from the stand-in, or false.
    bool read(vlwire::Header& h, std::vector<std::uint8_t>& payload)
    {
        std::uint8_t head[vlwire::kHeaderSize];
        if (!readAll(head, sizeof head))
            return false;
        const auto decoded = vlwire::decodeHeader(head);
        if (!decoded)
            return false;
        h = *decoded;
        payload.assign(h.length, 0);
        return readAll(payload.data(), payload.size());
    }
    // Greets and takes the login: false when the stand-in sends nothing.
    bool login()
    {
        if (!send(vlwire::encode(vlwire::kHello, 0, 0,
                std::string(R"({"proto":1,"nonce":"fuzz","serial":"S1","mac":"00:11:22:33:44:55"})"))))
            return false;
        vlwire::Header h;
        std::vector<std::uint8_t> payload;
        while (read(h, payload))
            if (h.command == vlwire::kLogin)
                return send(
                    vlwire::encodeReply(vlwire::kLogin, h.sequence, 0, std::string(R"({"status":101})")));
        return false;
    }
    // Answers every request until one of `command` came (its payload);
    // false when the stand-in sends nothing more, or only keep-alives for
    // long.
    bool await(std::uint16_t command, std::vector<std::uint8_t>& request, const std::string& answer = {})
    {
        vlwire::Header h;
        std::vector<std::uint8_t> payload;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < until && read(h, payload)) {
            if (h.flags & vlwire::kReply)
                continue;
            if (!send(vlwire::encodeReply(
                    h.command, h.sequence, 0, h.command == command ? answer : std::string())))
                return false;
            if (h.command == command) {
                request = std::move(payload);
                return true;
            }
        }
        return false;
    }
    // The frames, then the end of the stream; then what the stand-in sends
    // is read until it lets go of the connection (`sent` is set between).
    void finish(const std::vector<Frame>& frames, std::uint32_t number, std::atomic<bool>& sent)
    {
        std::vector<std::uint8_t> bytes;
        for (const Frame& f : frames) {
            std::string payload = f.payload;
            if ((f.flags & 1) && payload.size() >= 4)
                vlwire::putU32(reinterpret_cast<std::uint8_t*>(payload.data()), number);
            const std::vector<std::uint8_t> frame = vlwire::encode(
                f.command, f.flags & 2 ? vlwire::kReply : 0, 0, payload.data(), payload.size());
            bytes.insert(bytes.end(), frame.begin(), frame.end());
        }
        send(bytes);
        ::shutdown(m_fd, SHUT_WR);
        sent = true;
        std::string rest;
        if (!vlfuzz::readUntilClosed(m_fd, rest, 20000)) {
            std::fprintf(stderr, "the stand-in held on to a connection the device had ended\n");
            std::abort();
        }
    }

private:
    bool readAll(std::uint8_t* to, std::size_t n)
    {
        std::size_t at = 0;
        while (at < n) {
            if (!vlfuzz::waitFor(m_fd, POLLIN, 20000))
                return false;
            const ssize_t got = ::recv(m_fd, to + at, n - at, MSG_DONTWAIT);
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
                continue;
            if (got <= 0)
                return false;
            at += std::size_t(got);
        }
        return true;
    }

    int m_fd;
    vlfuzz::Input m_none { nullptr, 0 };
};

// A recording file of `frames` frames of the synthetic stream, as a
// download's device sends it.
const std::string& recordingFile(unsigned frames)
{
    static std::map<unsigned, std::string> made;
    auto it = made.find(frames);
    if (it != made.end())
        return it->second;
    const std::string path = g_folder + "/source.vlr";
    vlfuzz::writeSyntheticRecording(path, frames);
    std::ifstream file(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::filesystem::remove(path);
    return made[frames] = bytes;
}

std::vector<Frame> readFrames(vlfuzz::Input& in, Ask ask)
{
    static const std::uint16_t kSession[] = { vlwire::kRemoteTestReply, vlwire::kFaceStatus,
        vlwire::kFaceReport, vlwire::kFaceAnswer, vlwire::kMessage, vlwire::kUpgradeStatus,
        vlwire::kJsonSetDone, vlwire::kPing, vlwire::kRemoteTestStop };
    static const std::uint16_t kStream[] = { vlwire::kStreamFrame, vlwire::kStreamState, vlwire::kStreamText,
        vlwire::kPlayFrame, vlwire::kPlayState, vlwire::kPlayText, vlwire::kDownloadData,
        vlwire::kDownloadState, vlwire::kDownloadText };
    const bool stream = ask == Ask::liveStream || ask == Ask::recordPlay || ask == Ask::download;
    std::vector<Frame> frames;
    while (!in.empty() && frames.size() < 256) {
        Frame f;
        const int pick = in.byte() % 10;
        f.command = pick == 9 ? in.byte() : (stream ? kStream : kSession)[pick];
        f.flags = in.byte();
        f.payload = in.piece();
        if (f.flags & 4) {
            vlmedia::stream_params s;
            s.width = 160;
            s.height = 90;
            s.gop = 5;
            s.start_us = 1714564800ull * 1000000ull;
            vlmedia::frame_generator gen(s);
            const std::vector<std::uint8_t> media = vlmedia::encode_frame(
                gen.video_header(f.payload.empty() ? 0 : static_cast<unsigned char>(f.payload[0])));
            f.payload.assign(media.begin(), media.end());
        } else if (f.flags & 8) {
            const auto byte = [&](std::size_t i) {
                return i < f.payload.size() ? static_cast<unsigned char>(f.payload[i]) : 0u;
            };
            const std::string& file = recordingFile(byte(0) % 30 + 1);
            const std::size_t from = std::min<std::size_t>(std::size_t(byte(1)) * 16, file.size());
            f.payload = file.substr(from, byte(2) | byte(3) << 8);
        }
        frames.push_back(std::move(f));
    }
    return frames;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Nothing reconnects, and nothing times out, within one input.
    ::setenv("VLNET_RECONNECT_MS", "600000", 1);
    ::setenv("VLNET_CONNECT_TIMEOUT_MS", "20000", 1);
    ::setenv("VLNET_REPLY_TIMEOUT_MS", "20000", 1);
    if (!VLNetInit())
        std::abort();
    char folder[] = "/tmp/vlnet_device_answers_XXXXXX";
    if (!::mkdtemp(folder))
        std::abort();
    g_folder = folder;
    std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(g_folder, ec);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    vlfuzz::Input in(data, size);
    const Ask ask = Ask(in.byte() % 6);
    const int flags = in.byte();
    const std::vector<Frame> frames = readFrames(in, ask);
    g_hold = (flags & 2) != 0;
    vlfuzz::LoopbackListener device;

    // The device: the session, then (for a stream) a connection of its own.
    std::atomic<bool> deviceDone { false };
    std::atomic<bool> deviceSent { false };
    std::atomic<bool> deviceAsked { false }; // the request reached the device
    g_streamEnded = false;
    std::thread deviceSide([&] {
        Peer session(device.accept(20000));
        if (!session.login()) {
            deviceDone = true;
            return;
        }
        std::vector<std::uint8_t> request;
        switch (ask) {
        case Ask::remoteTest:
            if (session.await(vlwire::kRemoteTest, request) && (deviceAsked = true) && request.size() >= 12)
                session.finish(frames, vlwire::getU32(request.data() + 8), deviceSent);
            break;
        case Ask::faceReports:
        case Ask::faceParams:
            if (session.await(vlwire::kFaceSubscribe, request) && (deviceAsked = true) && request.size() >= 4)
                session.finish(frames, vlwire::getU32(request.data()), deviceSent);
            break;
        case Ask::liveStream:
        case Ask::recordPlay:
        case Ask::download: {
            Peer stream(device.accept(20000));
            const std::uint16_t open = ask == Ask::liveStream ? vlwire::kStreamOpen
                : ask == Ask::recordPlay                      ? vlwire::kPlayOpen
                                                              : vlwire::kDownloadOpen;
            std::string answer;
            if (ask == Ask::download) {
                // The bytes to come: those of the data frames.
                std::uint64_t total = 0;
                for (const Frame& f : frames)
                    total += f.command == vlwire::kDownloadData ? f.payload.size() : 0;
                answer.assign(reinterpret_cast<const char*>(&total), sizeof total);
            }
            if (stream.login() && stream.await(open, request, answer) && (deviceAsked = true))
                stream.finish(frames, 0, deviceSent);
            break;
        }
        }
        deviceDone = true;
    });

    VLNET_CONNECTION_START_EX start;
    std::memset(&start, 0, sizeof start);
    start.address = "127.0.0.1";
    start.port = device.port();
    start.user = "admin";
    start.password = "Admin_123";
    start.status_callback = &onStatus;
    int login = VLNetConnectionStartEx(&start);
    if (login == 0)
        std::abort();
    // The request, once the login is up (a start before it is refused; a
    // face subscription is sent by the stand-in once it is).
    int started = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!started && !deviceDone && std::chrono::steady_clock::now() < until) {
        switch (ask) {
        case Ask::remoteTest: {
            const std::uint8_t block[8] = { 1, 2, 3, 4, 5, 6, 7, 8 };
            VLNET_REMOTE_TEST t {};
            t.command = 420;
            t.data = block;
            t.data_size = sizeof block;
            t.callback = &onTestReply;
            t.timeout_ms = flags & 4 ? 50 : 0;
            started = VLNetRemoteTestEx(login, &t);
            break;
        }
        case Ask::faceReports: {
            VLNET_ALARM_REQUEST_INFO info {};
            info.report_callback = &onFaceReport;
            info.status_callback = &onFaceStatus;
            started = VLNetStartAlarmRequestInfo(login, &info);
            break;
        }
        case Ask::faceParams: {
            VLNET_ALARM_PARAM_INFO info {};
            info.param_callback = &onFaceParam;
            info.status_callback = &onFaceStatus;
            started = VLNetStartAlarmParamInfo(login, &info);
            break;
        }
        case Ask::liveStream: {
            VLNET_PREVIEW_REQUEST r {};
            r.frame_callback = &onFrame;
            r.state_callback = &onState;
            r.text_callback = &onText;
            started = VLNetStartPreviewV1(login, &r);
            break;
        }
        case Ask::recordPlay: {
            VLNET_RECORD_PLAY_REQUEST r {};
            r.play_from = VLNET_TIME { 2024, 5, 1, 12, 0, 0, 0 };
            r.play_to = VLNET_TIME { 2024, 5, 1, 13, 0, 0, 0 };
            r.begin = r.play_from;
            r.end = r.play_to;
            r.frame_callback = &onPlayFrame;
            r.message_callback = &onPlayMessage;
            r.text_callback = &onText;
            started = VLNetStartRecordPlayV2(login, &r);
            break;
        }
        case Ask::download: {
            VLNET_DOWNLOAD_BY_TIME r {};
            r.begin = VLNET_TIME { 2024, 5, 1, 12, 0, 0, 0 };
            r.end = VLNET_TIME { 2024, 5, 1, 13, 0, 0, 0 };
            std::snprintf(r.file_name, sizeof r.file_name, "%s/d.vlr", g_folder.c_str());
            r.one = 1;
            r.max_file_size = flags & 8 ? 3000 : 0;
            r.status_callback = &onDownloadStatus;
            r.data_callback = &onDownloadData;
            started = VLNetStartDownloadByTime(login, &r);
            break;
        }
        }
        if (!started)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (ask == Ask::faceParams && started) {
        VLNET_ALARM_PARAM_JSON p {};
        p.json = "{\"x\":1}";
        p.length = 7;
        VLNetSendAlarmParamJson(started, &p);
    }
    const bool stream = ask == Ask::liveStream || ask == Ask::recordPlay || ask == Ask::download;
    if (flags & 1) {
        // The caller's stop while the device still sends: once it has the
        // request (a subscription's goes out after the start returned).
        while (started && !deviceAsked && !deviceDone)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } else if (!stream) {
        // A session takes all and lets go at the device's end: the device
        // side ends (its own bound tells a session that held on).
        while (!deviceDone)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } else {
        // A stream: what it hands on until it tells its end, or for a while
        // after the device has sent all (it may hold); then the caller
        // stops it, and it must let go.
        std::chrono::steady_clock::time_point sentAt {};
        while (!deviceDone && !g_streamEnded) {
            if (deviceSent && sentAt == std::chrono::steady_clock::time_point {})
                sentAt = std::chrono::steady_clock::now();
            if (sentAt != std::chrono::steady_clock::time_point {}
                && std::chrono::steady_clock::now() - sentAt > std::chrono::seconds(2))
                break;
            if (ask == Ask::recordPlay && started)
                VLNetReqRecordData(started);
            if (ask == Ask::download && started && (flags & 16)) {
                VLNetPauseDownloadFile(&started);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                VLNetResumeDownloadFile(&started);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    if (started) {
        switch (ask) {
        case Ask::remoteTest:
            VLNetRemoteTestStopEx(login, nullptr, started);
            break;
        case Ask::faceReports:
            VLNetStopAlarmRequestInfo(&started);
            break;
        case Ask::faceParams:
            VLNetStopAlarmParamInfo(&started);
            break;
        case Ask::liveStream:
            VLNetStopPreview(login, &started);
            break;
        case Ask::recordPlay:
            VLNetStopRecordPlay(&started);
            break;
        case Ask::download:
            VLNetStopDownloadFile(&started);
            break;
        }
    }
    deviceSide.join();
    VLNetConnectionStop(&login);
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(g_folder, ec))
        std::filesystem::remove(entry.path(), ec);
    return 0;
}
