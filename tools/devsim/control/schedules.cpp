/*
 * Repeats control commands for devices on Asio steady timers. control() checks a schedule request,
 * runs its command once at once and, if more runs remain, stores an Entry under its number and
 * arms its timer; each expiry calls tick(), which runs the command again and re-arms until the
 * count is used up. m_entries owns the entries, and a timer handler holds only a weak pointer and
 * checks the map, so erasing an entry ends its schedule even when its wait has already completed.
 * Everything runs on the one I/O thread.
 */
#include "control/schedules.h"

#include "control/control_table.h"

#include <boost/asio/steady_timer.hpp>
#include <chrono>

namespace devsim
{

struct Schedules::Entry {
    explicit Entry(boost::asio::io_context& io)
        : timer(io)
    {
    }
    // The key in m_entries and the number returned as "schedule".
    int number = 0;
    int device = 0;
    int everyMs = 0;
    long remaining = 0; // 0: until cancelled
    bool alarm = false; // an alarm that goes on and off; else a push
    bool on = true; // the alarm's state at the next tick
    Json::Value command;
    boost::asio::steady_timer timer;
};

Schedules::Schedules(boost::asio::io_context& io, Runner run)
    : m_io(io)
    , m_run(std::move(run))
{
}

Schedules::~Schedules()
{
    stop();
}

Json::Value Schedules::control(int device, const Json::Value& request)
{
    Json::Value out(Json::objectValue);
    out["ok"] = true;
    auto fail = [&](const char* why) {
        out["ok"] = false;
        out["error"] = why;
        return out;
    };

    // Only a JSON boolean true cancels; the device's entries are erased and their waits cancelled.
    if (request.get("cancel", false) == true) {
        int n = 0;
        for (auto it = m_entries.begin(); it != m_entries.end();) {
            if (it->second->device == device) {
                it->second->timer.cancel();
                // erase returns the next iterator, so the loop keeps going without invalidation.
                it = m_entries.erase(it);
                ++n;
            } else {
                ++it;
            }
        }
        out["cancelled"] = n;
        return out;
    }

    const Json::Value& every = request["every_ms"];
    // An interval from 10 ms to one hour.
    if (!every.isIntegral() || every.asLargestInt() < 10 || every.asLargestInt() > 3600000)
        return fail("\"every_ms\" must be an integer from 10 to 3600000");
    // 0 repeats until cancelled; count 3 means this first run plus two ticks.
    const Json::Value& count = request.get("count", 0);
    if (!count.isIntegral() || count.asLargestInt() < 0 || count.asLargestInt() > 1000000)
        return fail("\"count\" must be an integer from 0 to 1000000");
    const bool alarm = request.isMember("alarm");
    const Json::Value& what = alarm ? request["alarm"] : request["push"];
    // Refuses when both "alarm" and "push" are given, or neither, or the chosen one is not an
    // object.
    if (!what.isObject() || alarm == request.isMember("push"))
        return fail("give one of \"alarm\" (channel, type) or \"push\" (id, hex or text) as an object");

    auto e = std::make_shared<Entry>(m_io);
    e->number = m_next++;
    e->device = device;
    e->everyMs = int(every.asLargestInt());
    e->remaining = long(count.asLargestInt());
    e->alarm = alarm;
    e->command = what;
    e->command["cmd"] = alarm ? "alarm" : "push";
    // The command names its device by index, so each run goes through the control table like a
    // command from the channel.
    e->command["device"] = device;
    // The first run is now: a command the device does not take fails the
    // schedule at once.
    if (alarm)
        e->command["on"] = true;
    // The first run happens here; a failure returns that command's own answer and stores nothing,
    // though its number is already used.
    const Json::Value first = m_run(e->command);
    if (!first.get("ok", false).asBool())
        return first;
    // The first run raised the alarm, so the first tick clears it; a push ignores the flag.
    e->on = false;
    out["schedule"] = e->number;
    // count 1 leaves 0 after this run and returns without storing; count 0 never reaches zero
    // here.
    if (e->remaining > 0 && --e->remaining == 0)
        return out;
    m_entries[e->number] = e;
    arm(e);
    return out;
}

void Schedules::arm(const std::shared_ptr<Entry>& e)
{
    // The interval counts from arming, which happens after the previous run.
    e->timer.expires_after(std::chrono::milliseconds(e->everyMs));
    std::weak_ptr<Entry> weak = e;
    e->timer.async_wait([this, weak](boost::system::error_code ec) {
        auto entry = weak.lock();
        // The map check catches a schedule erased after its wait had already completed, when
        // cancel no longer gives an error.
        if (!ec && entry && m_entries.count(entry->number))
            tick(entry);
    });
}

void Schedules::tick(const std::shared_ptr<Entry>& e)
{
    if (e->alarm) {
        e->command["on"] = e->on;
        e->on = !e->on;
    }
    // Later runs' answers are ignored; a failing run does not end the schedule.
    m_run(e->command);
    if (e->remaining > 0 && --e->remaining == 0) {
        m_entries.erase(e->number);
        return;
    }
    arm(e);
}

void Schedules::stop()
{
    // Cancelled waits that still fire find the map empty.
    for (auto& entry : m_entries)
        entry.second->timer.cancel();
    m_entries.clear();
}

ScheduleModule::ScheduleModule(const ModuleContext& context)
    : m_io(context.io)
{
}

ScheduleModule::~ScheduleModule() = default;

void ScheduleModule::addCommands(ControlTable& commands)
{
    // Runs go through the table by reference, so the table must outlive these schedules.
    m_schedules
        = std::make_unique<Schedules>(m_io, [&commands](const Json::Value& r) { return commands.run(r); });
    // The table's prefilled answer is dropped; schedule answers come from control() and carry no
    // "device" key.
    commands.addForDevice("schedule", [this](int device, const Json::Value& request, Json::Value) {
        return m_schedules->control(device, request);
    });
}

void ScheduleModule::stop()
{
    // Does nothing when addCommands never ran.
    if (m_schedules)
        m_schedules->stop();
}

} // namespace devsim
