#pragma once
// What the cases of media_bench share: logins against devsim, the CPU the
// process used, finding a recorder.
#include "common/json.h"
#include "support/devsim.h"
#include "vl_sdk_wrapper.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <sys/resource.h>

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

inline double cpu_seconds()
{
    rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec)
        + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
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

} // namespace media_bench
