/*
 * Library start-up and logging. A reference count kept under one mutex makes only the first init
 * and the last deinit write a log line. Each line gets a local-time stamp and goes to the file
 * opened by VLPlayInitLog and, when enabled, to standard error. logLine relies on its callers
 * holding g_log_lock, which every caller here takes first.
 */
#include "vlplay.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

namespace
{
std::mutex g_log_lock;
int g_refs = 0;
std::FILE* g_log = nullptr;
bool g_console = false;

void logLine(const char* text)
{
    std::time_t t = std::time(nullptr);
    std::tm tm {};
    localtime_r(&t, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof(stamp), "[%Y-%m-%d %H:%M:%S] ", &tm);
    if (g_log) {
        std::fprintf(g_log, "%s%s\n", stamp, text);
        std::fflush(g_log);
    }
    if (g_console)
        std::fprintf(stderr, "VLPlay %s%s\n", stamp, text);
}
} // namespace

extern "C" {

int VLPLAY_CALL VLPlayInitPlayLib(int, int, const char*)
{
    std::lock_guard<std::mutex> hold(g_log_lock);
    // Only the call that moves the count from 0 to 1 logs; nested inits just count.
    if (g_refs++ == 0)
        logLine("player library started");
    return 1;
}

int VLPLAY_CALL VLPlayDeinitPlayLib(void)
{
    std::lock_guard<std::mutex> hold(g_log_lock);
    // The g_refs > 0 guard keeps a deinit without an init from taking the count below 0 and from
    // logging a stop.
    if (g_refs > 0 && --g_refs == 0)
        logLine("player library stopped");
    return 1;
}

int VLPLAY_CALL VLPlaySetMaxHardwareDecodeNumber(int)
{
    return 1;
}
int VLPLAY_CALL VLPlayRegisterPlayInfo(VLPLAY_PLAY_INFO* info)
{
    return info ? 1 : 0;
}
int VLPLAY_CALL VLPlayInitMoreInfo(VLPLAY_MORE_INFO* info)
{
    return info ? 1 : 0;
}

int VLPLAY_CALL VLPlayInitLog(VLPLAY_LOG_INFO* info)
{
    if (!info)
        return 0;
    // One byte larger and always terminated, so a file_path that fills all 256 bytes with no NUL
    // still reads as a string.
    char path[sizeof(info->file_path) + 1];
    std::memcpy(path, info->file_path, sizeof(info->file_path));
    path[sizeof(info->file_path)] = 0;
    std::lock_guard<std::mutex> hold(g_log_lock);
    if (g_log)
        std::fclose(g_log);
    // An empty path closes any log and opens none; a failed fopen also leaves g_log null, and
    // lines then go only to the console, if it is on.
    g_log = path[0] ? std::fopen(path, "a") : nullptr;
    logLine("log opened");
    return 1;
}

int VLPLAY_CALL VLPlayEnableConsoleLog(int enable)
{
    std::lock_guard<std::mutex> hold(g_log_lock);
    g_console = enable != 0;
    return 1;
}

} // extern "C"
