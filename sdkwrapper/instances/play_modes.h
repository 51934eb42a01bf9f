#pragma once
// The play modes of playback instances: the "operation type" texts a caller
// sends, their codes (also the player's play-mode numbers), and the rule by
// which a remote playback decides whether a change needs the device to send
// at another pace or direction (a restart of its stream) or is the
// player's alone. Pure functions, shared by the playback classes.
#include <cstdint>
#include <string>

// The code of an "operation type" text (compared whole, case-sensitive),
// or -1 for a text not in the table.
int play_mode_code(const std::string& text);
// 50 to 54: one to sixteen times reverse.
bool is_reverse_mode(int code);
// The pace the device sends at for a play mode (0: its normal pace), for
// the capability (0: the player alone) and strategy; `current` for pause
// and single frame, which keep it.
int playback_net_speed(int mode, int capability, std::uint32_t strategy, int current);
// Whether a change from the stored code to the new one restarts the
// device's stream, for the capability (0: the player alone), the
// strategy and the current net speed.
bool play_mode_needs_restart(int code, int stored, int capability, std::uint32_t strategy, int current_speed);
// The player mode that plays a code forwards (reverse codes give the same
// speed forwards: 1, 16, 17, 18, 19); pause and single frame are their own.
int forward_player_mode(int code);
