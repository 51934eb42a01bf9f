// Pictures taken at positions of an open file (vlplay.h, "Pictures at
// positions and file conversion"): a seek by VLPlaySetCurPlayedTime
// (play_files.cpp) queues the key frame it lands on; the render thread
// (player.cpp) decodes it here, off the player's lock, and hands the
// encoded picture to the handler.
#include "image_file.h"
#include "player.h"

namespace vlplay
{

bool take_capture(const capture_request& request, int32_t type, captured_picture* out)
{
    // The file is opened again for each picture: a thumbnail player holds
    // no reader between positions, which may lie in any file of its list.
    const std::shared_ptr<record_file_reader> reader = record_file_reader::open(request.path);
    record_frame frame;
    uint64_t next = 0;
    if (!reader || !reader->read(request.offset, &frame, &next) || frame.type != frame_type::key)
        return false;
    vlmedia::frame_header h;
    if (vlmedia::check_frame(frame.payload.data(), frame.payload.size(), &h) != vlmedia::frame_check::ok
        || h.kind != vlmedia::frame_kind::key)
        return false;
    vlmedia::renderer().render(h, out->picture);
    out->time_us = h.timestamp_us;
    return type == VLPLAY_PICTURE_PNG ? vlmedia::encode_png(out->picture, &out->bytes)
                                      : vlmedia::encode_jpeg(out->picture, &out->bytes);
}

} // namespace vlplay

extern "C" {

int VLPLAY_CALL VLPlaySetCapturePictureCallback(
    int32_t handle, int32_t type, VLPLAY_CAPTURE_PICTURE_CALLBACK handler, void* context)
{
    vlplay::player_ptr p = vlplay::lookup("VLPlaySetCapturePictureCallback", handle, { handle, type });
    if (!p || (handler && type != VLPLAY_PICTURE_PNG && type != VLPLAY_PICTURE_JPEG))
        return -1;
    std::lock_guard<std::mutex> hold(p->m);
    p->on_capture = handler;
    p->capture_context = context;
    p->capture_type = type;
    if (!handler)
        p->captures.clear();
    return 0;
}

} // extern "C"
