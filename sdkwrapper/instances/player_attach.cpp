/*
 * Wires a player to an instance: the play window, the instance's message and text handlers, the
 * caller's optional draw and zoom callbacks, and the caller's four play callbacks in one record.
 * It also formats zoom reports as JSON. attach_player is set_player_window followed by
 * set_player_handlers, so kinds that open files in between call the two halves themselves.
 */
#include "instances/player_attach.h"

#include "common/json.h"

void attach_player(
    int play, const player_window& window, const player_callbacks& callbacks, const player_handlers& handlers)
{
    set_player_window(play, callbacks.window, window);
    set_player_handlers(play, callbacks, handlers);
}

void set_player_window(int play, void* window_handle, const player_window& window)
{
    // Brace initialisation zeroes every field not set below.
    VLPLAY_PLAY_WND wnd {};
    wnd.disable_hardware_decode = window.disable_hardware_decode ? 1 : 0;
    // A null or empty label reaches the player as null.
    wnd.label = window.label && !window.label->empty() ? window.label->c_str() : nullptr;
    wnd.channel = window.channel;
    wnd.request = window.request;
    VLPlaySetPlayWndEx(play, window_handle, &wnd);
}

void set_player_handlers(int play, const player_callbacks& callbacks, const player_handlers& handlers)
{
    VLPlaySetCallbackMessageEx(play, handlers.message, handlers.context);
    VLPLAY_TEXT_CALLBACK_RECORD text {};
    text.handler = handlers.text;
    text.context = handlers.context;
    VLPlaySetCallbackMessageV1(play, &text);
    // The draw callback is registered only when given, cast to the player's own callback type.
    if (callbacks.draw)
        VLPlayRegisterSdkwrapperDrawCallback(
            play, reinterpret_cast<VLPLAY_DRAW_CALLBACK>(callbacks.draw), callbacks.user);
    if (callbacks.zoom) {
        VLPLAY_ZOOM_CALLBACK_RECORD zoom {};
        // The instance's own zoom handler is registered, not the caller's callback.
        zoom.handler = handlers.zoom;
        zoom.context = handlers.context;
        VLPlaySetZoomCallback(play, &zoom);
    }
}

void register_player_callbacks(int play, const player_callbacks& callbacks, const player_handlers& handlers)
{
    VLPLAY_MANY_CALLBACKS many {};
    many.user = callbacks.user;
    // A null play array leaves all four entries null; when it is not null it must hold four.
    for (int i = 0; i < 4 && callbacks.play; ++i)
        many.callbacks[i] = reinterpret_cast<VLPLAY_CALLBACK>(callbacks.play[i]);
    many.pass_through = handlers.pass_through;
    many.context = handlers.context;
    VLPlayRegisterManyCallbacks(play, &many);
}

std::string zoom_report_json(const VLPLAY_ZOOM_REPORT& report)
{
    Json::Value zoom(Json::objectValue);
    // Each report field is copied as a number under a spaced key.
    zoom["picture width"] = report.picture_width;
    zoom["picture height"] = report.picture_height;
    zoom["zoom left"] = report.zoom_left;
    zoom["zoom top"] = report.zoom_top;
    zoom["zoom width"] = report.zoom_width;
    zoom["zoom height"] = report.zoom_height;
    return vljson::write_styled(zoom);
}
