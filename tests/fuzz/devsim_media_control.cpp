// The media rooms' control commands as devsim reads them (stream,
// playback, download, talk, thumbnails, face, face_report, record_search):
// whatever the request, each answers an object that says whether it took
// it, and a command it refuses changes nothing a later one reads. Beside
// them the session switches every media command shares (state, text,
// close, drop, channel), read for a kind of signed or unsigned codes and
// sent to one open session: what reaches the session is the state asked,
// then the text, then the close (with its closed code) or the drop.
//   repeated: a byte picking the command (% 8), a byte the device (% 3;
//   2 is none), a byte of flags (1: the kind's codes are signed), then the
//   request's JSON text (a piece); "cmd" and "device" are set in it
#include "control/control_table.h"
#include "devsim_fixture.h"
#include "fuzz.h"
#include "media/downloads.h"
#include "media/face_reports.h"
#include "media/live_streams.h"
#include "media/record_play.h"
#include "media/record_search.h"
#include "media/session_control.h"
#include "media/talk_sessions.h"
#include "media/thumbnails.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace devsim_media_control
{

using namespace devsim;

namespace
{

// One open session that keeps what reaches it.
class Sink : public StreamSink
{
public:
    bool open() const override { return !m_ended; }
    void send(std::uint16_t command, const std::vector<std::uint8_t>& payload) override
    {
        if (m_ended)
            std::abort();
        sent.push_back({ command, payload });
    }
    std::size_t waiting() const override { return 0; }
    void whenWaitingAtMost(std::size_t, std::function<void()>) override { }
    void end(bool graceful, const char*) override
    {
        m_ended = true;
        this->graceful = graceful;
    }
    int session() const override { return 1; }

    std::vector<std::pair<std::uint16_t, std::vector<std::uint8_t>>> sent;
    bool graceful = false;

private:
    bool m_ended = false;
};

struct Simulator {
    boost::asio::io_context io;
    DeviceStore store;
    std::FILE* quiet = std::fopen("/dev/null", "w");
    EventLog log { quiet };
    Options options;
    ModuleContext context { io, store, log, options };
    ControlTable table { store };
    std::vector<std::unique_ptr<Module>> modules;

    Simulator()
    {
        GenerateOptions g;
        g.count = 2;
        g.inactivePercent = 0;
        vlfuzz::addGeneratedDevices(store, g);
        modules.push_back(std::make_unique<LiveStreamModule>(context));
        modules.push_back(std::make_unique<RecordPlayModule>(context));
        modules.push_back(std::make_unique<DownloadModule>(context));
        modules.push_back(std::make_unique<TalkModule>(context));
        modules.push_back(std::make_unique<ThumbnailModule>(context));
        modules.push_back(std::make_unique<FaceReportModule>(context));
        modules.push_back(std::make_unique<RecordSearchModule>(context));
        for (auto& m : modules)
            m->addCommands(table);
    }
};

void checkSwitches(const Json::Value& request, bool signedCodes)
{
    const SessionKind kind { 82, 83, 204, "stream", signedCodes };
    SessionSwitches switches;
    if (!readSessionSwitches(request, kind, switches))
        return;
    Sink sink;
    const char* why = controlSession(sink, kind, switches);
    std::size_t at = 0;
    if (!switches.state.isNull()) {
        const std::uint32_t code = std::uint32_t(switches.state.asInt64());
        if (sink.sent.size() <= at || sink.sent[at].first != kind.stateCommand
            || sink.sent[at].second != codeWord(code))
            std::abort();
        ++at;
    }
    if (!switches.text.isNull()) {
        const std::string text = switches.text.asString();
        if (sink.sent.size() <= at || sink.sent[at].first != kind.textCommand
            || sink.sent[at].second != std::vector<std::uint8_t>(text.begin(), text.end()))
            std::abort();
        ++at;
    }
    if (switches.close) {
        if (sink.sent.size() != at + 1 || sink.sent[at].second != codeWord(kind.closedCode) || sink.open()
            || !sink.graceful || !why)
            std::abort();
    } else if (switches.drop) {
        if (sink.sent.size() != at || sink.open() || sink.graceful || !why)
            std::abort();
    } else if (sink.sent.size() != at || !sink.open() || why) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const char* const kCommands[]
        = { "stream", "playback", "download", "talk", "thumbnails", "face", "face_report", "record_search" };
    static Simulator* sim = new Simulator();
    vlfuzz::Input in(data, size);
    for (int steps = 0; !in.empty() && steps < 32; ++steps) {
        const char* command = kCommands[in.byte() % 8];
        const int device = in.byte() % 3;
        const int flags = in.byte();
        Json::Value request;
        if (!vljson::parse(in.piece(), request))
            continue;
        // Control requests are objects (the channel takes no other).
        if (!request.isObject())
            continue;
        checkSwitches(request, flags & 1);
        request["cmd"] = command;
        request["device"] = device == 2 ? 7 : device;
        const Json::Value answer = sim->table.run(request);
        if (!answer.isObject() || !answer["ok"].isBool())
            std::abort();
        vlfuzz::check_output_json(vljson::write_compact(answer).c_str());
    }
    return 0;
}

} // namespace devsim_media_control
