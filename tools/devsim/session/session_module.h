#pragma once
// The module of the VLNet-protocol sessions (module.h): the control
// commands that send device messages to a device's logged-in sessions
// ("push", "alarm"), and the part of a device's state that the session
// commands keep: the parameter store ("params"), the check word
// ("even_check") and the clock settings of message 524 ("time").
#include "module.h"

namespace devsim
{

class SessionModule : public Module
{
public:
    explicit SessionModule(const ModuleContext& context);

    void addCommands(ControlTable& commands) override;
    void attach(Servers& servers) override;

    static const StatePart* statePart();

private:
    Json::Value push(int device, const Json::Value& request, Json::Value answer);
    Json::Value alarm(int device, const Json::Value& request, Json::Value answer);
    // Sends to the device's sessions: how many got it (none before the
    // sessions run).
    int send(int device, std::int32_t id, const std::vector<std::uint8_t>& data);

    DeviceStore& m_store;
    SessionServer* m_sessions = nullptr;
};

} // namespace devsim
