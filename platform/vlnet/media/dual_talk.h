#pragma once
// A two-way talk of the stand-in (VLNetStartDualtalk): a stream connection
// (stream_connection.h) that opens a talk with one channel and carries
// audio both ways, and the device's statuses and texts (PROTOCOL.md,
// "Two-way talk").
// - the start call waits for the device's answer to TALK_OPEN (open()).
// - device audio is counted like a stream's frames.
// - caller audio (send, any thread): at most kMaxSendBlocks blocks (and
//   kMaxSendBytes) wait to be written; a block past the bound is refused
//   and dropped, never queued.
#include "media/stream_connection.h"
#include "session/runtime.h"
#include "vlnet.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vlnet
{

class DualTalk : public StreamConnection
{
public:
    static constexpr int kMaxPendingBlocks = kMaxPending;
    static constexpr int kMaxSendBlocks = 32;
    static constexpr std::size_t kMaxSendBytes = 1024 * 1024;

    // Copies the request and its text.
    DualTalk(int handle, StreamTarget target, const VLNET_DUALTALK_REQUEST& request, Runtime& runtime);

    // Connects, logs in and opens the talk; true once the device took it,
    // false when it refused, could not be reached, or the talk was stopped
    // meanwhile. Not on the I/O thread.
    bool open();
    // Queues a block of the caller's audio; false when refused.
    bool send(const char* data, std::int32_t length);

private:
    std::uint16_t openCommand() const override;
    std::vector<std::uint8_t> openPayload() const override;
    void onMessage(std::uint16_t command, std::vector<std::uint8_t> payload) override;
    std::string describe() const override;
    void onOpened() override;
    void finished(End how, bool wasOpen) override;
    void callerWriteDone(std::size_t bytes) override;
    void stopping() override;
    void settle(bool taken);
    void emitStatus(std::int32_t code);

    const std::string m_text; // the request text, which m_request points into
    VLNET_DUALTALK_REQUEST m_request;

    // I/O thread only.
    bool m_closeSeen = false; // the caller learnt VLNET_TALK_CLOSED

    // Guarded by m_lock.
    int m_openResult = 0; // 0 waiting, 1 taken, -1 not
    bool m_sendOpen = false; // caller audio is taken
    int m_sendBlocks = 0; // caller blocks queued and not written
    std::size_t m_sendBytes = 0;
};

// The table of talks, by handle (numbered apart from connections and
// streams). 0 while not running, for a login that is not a media login
// that is up, or when the device does not take the talk.
int startDualtalk(int loginHandle, const VLNET_DUALTALK_REQUEST& request);
// 1, or 0 for an unknown talk.
int stopDualtalk(int* talk);
int sendDualtalk(int talk, const char* data, std::int32_t length);
// VLNetStandInTalkPeak: the most caller blocks that waited, and the blocks
// dropped (into *dropped when given); reset starts both anew.
int talkPeak(bool reset, long long* dropped);
// Every talk of a login ends when its connection stops, every talk at the
// last VLNetRelease (the runtime's StopPlace::Talks).

} // namespace vlnet
