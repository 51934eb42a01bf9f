#pragma once
// A record-play stream of the stand-in (VLNetStartRecordPlayV2): a stream
// connection (stream_connection.h) that opens one channel's recordings with
// PLAY_OPEN and carries their frames, playback messages and texts
// (PROTOCOL.md, "Record play"). Flow control: a frame handler that answers
// 0 holds the stream until requestData() (VLNetReqRecordData).
#include "media/stream_connection.h"
#include "session/runtime.h"
#include "vlnet.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vlnet
{

class RecordPlayStream : public StreamConnection
{
public:
    static constexpr int kMaxPendingFrames = kMaxPending;

    // Copies the request and its texts.
    RecordPlayStream(
        int handle, StreamTarget target, const VLNET_RECORD_PLAY_REQUEST& request, Runtime& runtime);

private:
    std::uint16_t openCommand() const override;
    std::vector<std::uint8_t> openPayload() const override;
    bool comesBeforeOpen(std::uint16_t command) const override;
    void onMessage(std::uint16_t command, std::vector<std::uint8_t> payload) override;
    std::string describe() const override;
    void finished(End how, bool wasOpen) override;
    void notePending(int pending, bool held) override;
    void emitMessage(std::int32_t code);

    const std::string m_text; // the request text
    const std::string m_types; // the record-type text
    VLNET_RECORD_PLAY_REQUEST m_request;
    // I/O thread only.
    bool m_closeReported = false; // the device sent 300 itself
};

// The table of record-play streams, by handle. Refused (0) while not
// running or for a login that is not a media login that is up.
int startRecordPlay(int loginHandle, const VLNET_RECORD_PLAY_REQUEST& request);
// 1, or 0 for an unknown stream.
int stopRecordPlay(int* handle);
int requestRecordData(int handle);
// VLNetStandInRecordPlayPeak: the most frames that waited, and the most
// while the caller held the stream (into *whileHeld when given); reset
// starts both anew.
int recordPlayPeak(bool reset, int* whileHeld);
// Every record-play stream of a login ends when its connection stops,
// every one at the last VLNetRelease (StopPlace::RecordPlays).

} // namespace vlnet
