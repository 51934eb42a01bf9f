/*
 * Maps operation texts to play-mode codes and decides, for remote playback, whether moving from
 * one mode to another restarts the device's stream. group_of sorts codes into reverse modes, modes
 * the player handles alone, and faster modes the network must supply. play_mode_needs_restart
 * compares the groups of the old and new code, then the net speeds playback_net_speed gives for
 * each.
 */
#include "instances/play_modes.h"

namespace
{

struct mode_text {
    const char* text;
    int code;
};

constexpr mode_text kModes[] = {
    { "normal", 1 },
    { "pause", 3 },
    { "single frame", 48 },
    { "16 times slower", 7 },
    { "8 times slower", 6 },
    { "4 times slower", 5 },
    { "2 times slower", 4 },
    { "2 times faster", 16 },
    { "4 times faster", 17 },
    { "8 times faster", 18 },
    { "16 times faster", 19 },
    { "1 times reverse", 50 },
    { "2 times reverse", 51 },
    { "4 times reverse", 52 },
    { "8 times reverse", 53 },
    { "16 times reverse", 54 },
};

// none covers pause, single frame, unknown codes, and code 17 under strategy 2.
enum class group { none, reverse, player, network };

group group_of(int code, std::uint32_t strategy)
{
    if (is_reverse_mode(code))
        return group::reverse;
    switch (code) {
    case 7:
    case 6:
    case 5:
    case 4:
    case 1:
    case 16:
        return group::player;
    case 17:
        // With strategy 2 four times faster is the player's alone.
        return strategy == 2 ? group::none : group::network;
    case 18:
    case 19:
        return group::network;
    default:
        return group::none;
    }
}

} // namespace

int play_mode_code(const std::string& text)
{
    for (const mode_text& m : kModes)
        if (text == m.text)
            return m.code;
    return -1;
}

bool is_reverse_mode(int code)
{
    return code >= 50 && code <= 54;
}

bool play_mode_needs_restart(int code, int stored, int capability, std::uint32_t strategy, int current_speed)
{
    if (code == stored)
        return false;
    // One and two times reverse switch between each other freely.
    if ((code == 50 && stored == 51) || (code == 51 && stored == 50))
        return false;
    const group a = group_of(code, strategy);
    const group b = group_of(stored, strategy);
    // With any positive capability, crossing between two real groups restarts: normal (1, player)
    // to eight times faster (18, network) returns true.
    if (capability > 0 && a != group::none && b != group::none && a != b)
        return true;
    // With capability 2 a change inside the reverse or network group restarts too, for example 18
    // to 19.
    if (capability == 2 && a == b && (a == group::reverse || a == group::network))
        return true;
    // Otherwise only a change of pace restarts: with capability 1 and strategy 0, 18 to 19 gives 1
    // and 1, so no restart.
    return playback_net_speed(code, capability, strategy, current_speed)
        != playback_net_speed(stored, capability, strategy, current_speed);
}

int forward_player_mode(int code)
{
    switch (code) {
    case 50:
        return 1;
    case 51:
        return 16;
    case 52:
        return 17;
    case 53:
        return 18;
    case 54:
        return 19;
    default:
        return code;
    }
}

int playback_net_speed(int mode, int capability, std::uint32_t strategy, int current)
{
    // Pause and single frame keep whatever pace the device already has.
    if (mode == 3 || mode == 48)
        return current;
    if (capability != 1 && capability != 2)
        return 0;
    const bool two = strategy == 2;
    // Columns: capability 1 with strategy 2, 1 with another, 2 with
    // strategy 2, 2 with another.
    struct row {
        int mode;
        int speed[4];
    };
    static constexpr row kRows[] = {
        { 17, { 0, 1, 0, 2 } },
        { 18, { 1, 1, 1, 4 } },
        { 19, { 1, 1, 2, 5 } },
        { 50, { 0, 0, 20, 20 } },
        { 51, { 0, 0, 20, 20 } },
        { 52, { 0, 0, 20, 21 } },
        { 53, { 0, 0, 21, 22 } },
        { 54, { 0, 0, 22, 23 } },
    };
    // The column follows the comment above: mode 19 with capability 2 and strategy 0 takes column
    // 3, pace 5.
    const int column = (capability == 2 ? 2 : 0) + (two ? 0 : 1);
    for (const row& r : kRows)
        if (r.mode == mode)
            return r.speed[column];
    // Modes not in the table, such as normal, the slower ones and 16, send at the normal pace.
    return 0;
}
