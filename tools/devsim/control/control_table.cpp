/*
 * Dispatches one control command by its "cmd". Simulator-wide handlers are tried first; any other
 * name is treated as a device command, whose "device" selector is resolved through the DeviceStore
 * before the device handler is looked up. Handlers get a prefilled answer by value and return the
 * answer to send.
 */
#include "control/control_table.h"

namespace devsim
{

ControlTable::ControlTable(const DeviceStore& store)
    : m_store(store)
{
}

void ControlTable::add(const std::string& name, Handler handler)
{
    // operator[] replaces an earlier handler of the same name, so the last one added wins.
    m_commands[name] = std::move(handler);
}

void ControlTable::addForDevice(const std::string& name, DeviceHandler handler)
{
    m_deviceCommands[name] = std::move(handler);
}

Json::Value ControlTable::fail(Json::Value answer, const std::string& why)
{
    answer["ok"] = false;
    answer["error"] = why;
    return answer;
}

Json::Value ControlTable::run(const Json::Value& request) const
{
    Json::Value answer(Json::objectValue);
    answer["ok"] = true;
    const std::string name = request.get("cmd", "").asString();
    // A simulator command shadows a device command of the same name.
    if (const auto command = m_commands.find(name); command != m_commands.end())
        return command->second(request, answer);

    // Every other command names a device, an unknown one too.
    const Json::Value& selector = request["device"];
    // An integer selector becomes its decimal text (3 -> "3"), so the store sees a single form;
    // any other type is passed as empty text.
    const std::string text = selector.isIntegral() ? std::to_string(selector.asLargestInt())
        : selector.isString()                      ? selector.asString()
                                                   : "";
    const auto id = m_store.find(text);
    if (!id)
        return fail(Json::Value(Json::objectValue),
            "no such device: " + (text.empty() ? std::string("(none given)") : text));
    answer["device"] = *id;
    if (const auto command = m_deviceCommands.find(name); command != m_deviceCommands.end())
        return command->second(*id, request, answer);
    // An unknown name reaches this point only with a device that matched, so its refusal still
    // carries "device".
    return fail(answer, "unknown command: " + name);
}

} // namespace devsim
