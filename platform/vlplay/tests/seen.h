#pragma once
// What a player told its handlers, shared by the player tests: the messages
// and, for each picture, the time its stamp carries (0 when the stamp and
// the handler's time disagree). Plus the small things every player test
// starts from: the stream's clock and the test control's view of a player.
#include "picture.h"
#include "vlplay.h"
#include "vlplay_test.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <vector>

namespace vlplay_tests
{

// 2024-05-01 12:00:00 UTC.
constexpr uint64_t kStart = 1714564800ull * 1000000ull;
constexpr uint64_t kFrameUs = 40000; // 25 frames a second
constexpr int kIdleMs = 30000;

inline VLPLAY_TEST_PLAYER player_of(int32_t handle)
{
    VLPLAY_TEST_PLAYER t {};
    EXPECT_EQ(VLPlayTestGetPlayer(handle, &t), 0);
    return t;
}

struct Seen {
    std::mutex lock;
    std::vector<int> messages;
    std::vector<uint64_t> pictures;
    std::vector<std::string> texts;
    std::vector<std::string> passed;
    std::vector<VLPLAY_ZOOM_REPORT> zooms;
    std::vector<int> copies; // the callback record's copy of each message
    std::vector<std::array<int, 3>> streams;
    std::function<void(int)> on_message; // run inside the message handler

    int count(int code)
    {
        std::lock_guard<std::mutex> hold(lock);
        return int(std::count(messages.begin(), messages.end(), code));
    }
    std::vector<uint64_t> times()
    {
        std::lock_guard<std::mutex> hold(lock);
        return pictures;
    }
};

inline void VLPLAY_CALL on_message(int32_t code, void* context)
{
    auto* seen = static_cast<Seen*>(context);
    {
        std::lock_guard<std::mutex> hold(seen->lock);
        seen->messages.push_back(code);
    }
    if (seen->on_message)
        seen->on_message(code);
}

inline void VLPLAY_CALL on_picture(
    int32_t, const void* rgb, int32_t width, int32_t height, uint64_t time_us, void* user)
{
    auto* seen = static_cast<Seen*>(user);
    vlmedia::stamp s;
    const bool stamped = vlmedia::read_stamp(static_cast<const uint8_t*>(rgb), width, height, &s);
    std::lock_guard<std::mutex> hold(seen->lock);
    seen->pictures.push_back(stamped && s.timestamp_us == time_us ? time_us : 0);
}

} // namespace vlplay_tests
