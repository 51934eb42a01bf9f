#pragma once
// What an instance that shows pictures does with its player at the start
// (live preview, remote and local playback): the play window, the
// instance's own handlers, and the caller's draw, zoom and player
// callbacks, in the order the player expects them.
#include "vl_sdk_wrapper.h"
#include "vlplay.h"

#include <cstdint>
#include <string>

// The instance's handlers; `context` is passed to each.
struct player_handlers {
    VLPLAY_MESSAGE_CALLBACK message = nullptr;
    VLPLAY_TEXT_CALLBACK text = nullptr;
    VLPLAY_ZOOM_CALLBACK zoom = nullptr; // registered only when the caller gave a zoom callback
    VLPLAY_TEXT_CALLBACK pass_through = nullptr;
    void* context = nullptr;
};

// What the caller gave with the start.
struct player_callbacks {
    void* window = nullptr; // null: the player shows no window (pictures go elsewhere)
    vl_draw_callback draw = nullptr;
    vl_json_callback zoom = nullptr;
    const vl_play_callback* play = nullptr; // four, or null
    void* user = nullptr;
};

// The callbacks of a start record that shows pictures: the preview and the
// remote and local playback records name these fields alike.
template <class StartRecord> player_callbacks caller_player_callbacks(const StartRecord& param)
{
    player_callbacks callbacks;
    callbacks.window = param.window;
    callbacks.draw = param.draw_callback;
    callbacks.zoom = param.zoom_callback;
    callbacks.play = param.play_callbacks;
    callbacks.user = param.user;
    return callbacks;
}

// Ends a player the instance has taken from its handle (0: none): stopped,
// then destroyed. Allowed from inside the player's own handler.
inline void end_player(int play)
{
    if (!play)
        return;
    VLPlayStopPlay(play);
    VLPlayDestroyPlayInstance(play);
}

struct player_window {
    bool disable_hardware_decode = false;
    const std::string* label = nullptr; // empty or null: none
    std::uint32_t channel = 0;
    const char* request = nullptr; // must outlive the player
};

// Sets the window and the message and text handlers, then the caller's
// draw and zoom callbacks.
void attach_player(int play, const player_window& window, const player_callbacks& callbacks,
    const player_handlers& handlers);
// The two halves of attach_player, for a kind that opens its player's files
// between them: the play window, then the handlers and callbacks.
void set_player_window(int play, void* window_handle, const player_window& window);
void set_player_handlers(int play, const player_callbacks& callbacks, const player_handlers& handlers);
// The player's callback record: the caller's four and the pass-through
// handler. A kind registers its own extras between the two calls.
void register_player_callbacks(int play, const player_callbacks& callbacks, const player_handlers& handlers);

// A zoom report as the caller receives it (styled).
std::string zoom_report_json(const VLPLAY_ZOOM_REPORT& report);
