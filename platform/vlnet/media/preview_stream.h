#pragma once
// A live stream of the stand-in (VLNetStartPreviewV1): a stream connection
// (stream_connection.h) that opens one channel's stream and carries its
// frames, states and texts (PROTOCOL.md, "Live streams"). One connection
// per stream, so that TCP carries the flow control of each. With auto
// connect a stream the device dropped connects again, as often as it takes.
#include "media/stream_connection.h"
#include "session/runtime.h"
#include "vlnet.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vlnet
{

class PreviewStream : public StreamConnection
{
public:
    static constexpr int kMaxPendingFrames = kMaxPending;

    // Copies the request and its text.
    PreviewStream(int handle, StreamTarget target, const VLNET_PREVIEW_REQUEST& request, Runtime& runtime);

private:
    std::uint16_t openCommand() const override;
    std::vector<std::uint8_t> openPayload() const override;
    bool comesBeforeOpen(std::uint16_t command) const override;
    void onMessage(std::uint16_t command, std::vector<std::uint8_t> payload) override;
    std::string describe() const override;
    void onOpened() override;
    bool reconnects(bool wasOpen) override;
    void finished(End how, bool wasOpen) override;
    void notePending(int pending, bool held) override;
    void emitState(std::uint32_t code);

    const std::string m_text; // the request text, which m_request points into
    VLNET_PREVIEW_REQUEST m_request;
    // I/O thread only.
    bool m_reconnecting = false; // auto connect after a drop: failed attempts retry
};

// The table of live streams, by handle (numbered apart from connections).
// Refused (0) while not running or for a login that is not a media login
// that is up.
int startPreview(int loginHandle, const VLNET_PREVIEW_REQUEST& request);
// 1, or 0 for an unknown stream.
int stopPreview(int* stream);
// VLNetStandInStreamPeak: the most frames that waited; reset starts anew.
int previewPeak(bool reset);
// Every stream of a login ends when its connection stops, every stream at
// the last VLNetRelease (the runtime's StopPlace::Previews).

} // namespace vlnet
