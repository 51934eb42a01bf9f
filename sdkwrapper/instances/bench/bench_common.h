#pragma once
// What the cases of media_bench share: logins against devsim, the CPU the
// process used, finding a recorder, a day of recordings, the raw client's
// session.
#include "common/json.h"
#include "support/cpu_time.h"
#include "support/devsim.h"
#include "vl_sdk_wrapper.h"
#include "wire.h"

#include <arpa/inet.h>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace media_bench
{

inline const char* kPassword = "Admin_123";

struct Login {
    std::mutex lock;
    std::condition_variable changed;
    bool success = false;
    static void VL_CALL on_status(const char* json, void* user)
    {
        auto* l = static_cast<Login*>(user);
        Json::Value v;
        if (vljson::parse(json, v) && v["status"].asString() == "success") {
            std::lock_guard<std::mutex> hold(l->lock);
            l->success = true;
            l->changed.notify_all();
        }
    }
    bool wait()
    {
        std::unique_lock<std::mutex> hold(lock);
        return changed.wait_for(hold, std::chrono::seconds(30), [&] { return success; });
    }
};

inline void VL_CALL ignore_status(const char*, void*)
{
}

// A "VmRSS:"-like field of /proc/self/status, in KiB (0 when missing).
inline long status_kib(const char* field)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0)
            return std::atol(line.c_str() + std::strlen(field));
    return 0;
}

inline double cpu_seconds()
{
    return vltest::cpuSeconds();
}

// Starts the login of device `n` as admin; the caller waits on `login`.
inline device* start_login(vltest::Devsim& sim, int n, Login& login)
{
    Json::Value get(Json::objectValue);
    get["cmd"] = "get";
    get["device"] = n;
    Json::Value req(Json::objectValue);
    req["ip or id"] = sim.must(get)["state"]["network"]["ip"];
    req["user"] = "admin";
    req["password"] = kPassword;
    const std::string json = vljson::write_compact(req);
    device* d = vl_create_device();
    vl_login_param p {};
    p.dev = d;
    p.json = json.c_str();
    p.status_callback = &Login::on_status;
    p.user = &login;
    vl_device_login_ex(&p);
    return d;
}

// Device `n` logged in, or null (said so) when the login did not succeed.
inline device* log_in(vltest::Devsim& sim, int n)
{
    Login login;
    device* d = start_login(sim, n, login);
    if (login.wait())
        return d;
    std::printf("the login did not succeed\n");
    vl_destroy_device(d);
    return nullptr;
}

// The first recorder with at least `channels` channels, or -1.
inline int recorder_with(vltest::Devsim& sim, int channels)
{
    for (int n = 0; n < 64; ++n) {
        Json::Value get(Json::objectValue);
        get["cmd"] = "get";
        get["device"] = n;
        const Json::Value answer = sim.command(get);
        if (!answer["ok"].asBool())
            return -1;
        const Json::Value& state = answer["state"];
        if (state["kind"].asString() == "nvr" && int(state["channels"].size()) >= channels)
            return n;
    }
    return -1;
}

// The devsim command that gives device `n` one day of recordings,
// 2024-05-01 (the day noon_plus counts in); a case may add to it before it
// sends it.
inline Json::Value one_day_of_recordings(int n)
{
    Json::Value set(Json::objectValue);
    set["cmd"] = "set";
    set["device"] = n;
    set["state"]["recordings"]["first_day"] = "2024-05-01";
    set["state"]["recordings"]["days"] = 1;
    return set;
}

// Device `n` sends its playbacks as fast as the client reads them.
inline void pace_playback_by_client(vltest::Devsim& sim, int n)
{
    Json::Value pace(Json::objectValue);
    pace["cmd"] = "playback";
    pace["device"] = n;
    pace["pace"] = "client";
    sim.must(pace);
}

// The raw client's stream code of a "stream type": "main stream" 0,
// "mobile stream" 2, any other 1 (the sub stream).
inline uint8_t raw_stream_code(const std::string& stream)
{
    return stream == "main stream" ? 0 : stream == "mobile stream" ? 2 : 1;
}

// A raw client of the VLNet protocol, for the baselines that read a device
// straight off its socket.
inline bool read_all(int fd, void* out, size_t n)
{
    auto* p = static_cast<uint8_t*>(out);
    while (n > 0) {
        const ssize_t got = ::recv(fd, p, n, 0);
        if (got <= 0)
            return false;
        p += got;
        n -= size_t(got);
    }
    return true;
}

inline bool read_frame(int fd, vlwire::Header& h, std::vector<uint8_t>& payload)
{
    uint8_t head[vlwire::kHeaderSize];
    if (!read_all(fd, head, sizeof head))
        return false;
    const auto decoded = vlwire::decodeHeader(head);
    if (!decoded)
        return false;
    h = *decoded;
    payload.resize(h.length);
    return h.length == 0 || read_all(fd, payload.data(), h.length);
}

inline bool send_all(int fd, const std::vector<uint8_t>& bytes)
{
    return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
}

// A session of the raw client with the device at `ip`: connected, the
// device's hello read and the login as admin of the session `kind`
// ("media", "stream") sent as request 1; its answer is the caller's to
// read. The socket closes with the session.
class RawSession
{
public:
    RawSession(const std::string& ip, const char* kind)
        : m_fd(::socket(AF_INET, SOCK_STREAM, 0))
    {
        sockaddr_in to {};
        to.sin_family = AF_INET;
        to.sin_port = htons(vlwire::kDefaultSessionPort);
        inet_pton(AF_INET, ip.c_str(), &to.sin_addr);
        vlwire::Header h;
        std::vector<uint8_t> payload;
        Json::Value hello;
        if (::connect(m_fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 || !read_frame(m_fd, h, payload)
            || !vljson::parse(std::string(payload.begin(), payload.end()), hello))
            return;
        Json::Value login(Json::objectValue);
        login["user"] = "admin";
        login["digest"] = vlwire::loginDigest(hello["nonce"].asString(), "admin", kPassword);
        login["kind"] = kind;
        login["flags"] = 0;
        send_all(m_fd, vlwire::encode(vlwire::kLogin, 0, 1, vljson::write_compact(login)));
        m_ok = true;
    }
    ~RawSession()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    RawSession(const RawSession&) = delete;
    RawSession& operator=(const RawSession&) = delete;

    // False when the connection or the hello failed.
    bool ok() const { return m_ok; }
    int fd() const { return m_fd; }

private:
    int m_fd;
    bool m_ok = false;
};

// 2024-05-01 12:00 plus `minutes`: the recordings devsim makes.
inline vlwire::PlayTime noon_plus(int minutes)
{
    vlwire::PlayTime t;
    t.year = 2024;
    t.month = 5;
    t.day = 1;
    t.hour = uint8_t(12 + minutes / 60);
    t.minute = uint8_t(minutes % 60);
    return t;
}

} // namespace media_bench
