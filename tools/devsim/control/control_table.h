#pragma once
// The commands of the control channel (README, "Control channel"), by name.
// Every module adds its own (Module::addCommands); the simulator runs one
// command per line the channel reads, and the schedules run them again on a
// timer.
//
// A command of the whole simulator gets its answer as {"ok": true}; a
// device command first has "device" select one device (by index, address,
// MAC or serial; an answer {"ok": false, "error": "no such device: ..."}
// when none matches) and gets {"ok": true, "device": id}. The handler fills
// the answer and returns it (fail() turns it into a refusal), or returns an
// answer of its own. A name no module added is answered, for the device it
// selects, "unknown command: ...".
//
// Not thread-safe: commands are added before the channel opens and run on
// the simulator's I/O thread.
#include "model/store.h"

#include <functional>
#include <json/value.h>
#include <map>
#include <string>

namespace devsim
{

class ControlTable
{
public:
    using Handler = std::function<Json::Value(const Json::Value& request, Json::Value answer)>;
    using DeviceHandler
        = std::function<Json::Value(int device, const Json::Value& request, Json::Value answer)>;

    explicit ControlTable(const DeviceStore& store);
    ControlTable(const ControlTable&) = delete;
    ControlTable& operator=(const ControlTable&) = delete;

    // A command of the whole simulator, and one for a device. A name added
    // twice keeps the last handler.
    void add(const std::string& name, Handler handler);
    void addForDevice(const std::string& name, DeviceHandler handler);

    // One command (a JSON object with "cmd") -> its answer.
    Json::Value run(const Json::Value& request) const;

    // `answer` as a refusal: "ok" false and "error" `why`; what it held
    // besides stays.
    static Json::Value fail(Json::Value answer, const std::string& why);

private:
    const DeviceStore& m_store;
    std::map<std::string, Handler> m_commands;
    std::map<std::string, DeviceHandler> m_deviceCommands;
};

} // namespace devsim
