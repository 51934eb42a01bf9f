#pragma once
// The devices' face subscriptions (platform/vlnet/PROTOCOL.md, "Face
// reports"): FACE_SUBSCRIBE keeps a report subscription or a parameter
// channel of a logged-in session and answers it with FACE_STATUS 1 (2 while
// the device's `face` switch `refuse` is on); FACE_UNSUBSCRIBE forgets one;
// FACE_PARAM is answered with a FACE_ANSWER, a JSON text. The control
// command `face_report` sends a report (face_report_pack.h) to every report
// subscription of the device. A subscription ends with its session.
//
// Runs on the simulator's I/O thread.
#include "model/store.h"
#include "module.h"

#include <cstdint>
#include <deque>
#include <json/value.h>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace devsim
{

class StreamSink;

class FaceReportModule : public Module
{
public:
    explicit FaceReportModule(const ModuleContext& context);

    void addCommands(ControlTable& commands) override;
    void attach(Servers& servers) override;

    // The answer of a parameter text: {"result": "success", "request": the
    // text's JSON} for JSON, else {"result": "invalid_json", "request": the
    // text}. Compact.
    static std::string answerOf(const std::vector<std::uint8_t>& text);

private:
    struct Subscription {
        std::shared_ptr<StreamSink> sink;
        int session = 0;
        std::uint32_t number = 0;
        std::uint32_t kind = 0; // vlwire::kFaceReports or kFaceParams
    };
    struct DeviceFaces {
        bool refuse = false; // subscriptions get status 2
        std::vector<Subscription> subscriptions;
        std::deque<Json::Value> params; // the last parameter texts taken
    };
    // The device's subscriptions whose sessions still run.
    std::vector<Subscription>& live(int device);
    Json::Value control(int device, const Json::Value& request, Json::Value answer);
    Json::Value sendReport(int device, const Json::Value& request, Json::Value answer);

    boost::asio::io_context& m_io;
    std::map<int, DeviceFaces> m_devices;
};

} // namespace devsim
