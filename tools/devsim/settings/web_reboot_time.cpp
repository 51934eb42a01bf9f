/*
 * Serves the web interface's reboot and clock paths: the reboot path checks the session's second
 * authentication and hands the device to DeviceStore::reboot, and the DateTime paths turn the
 * device's TimeSettings into and out of the "DD/MM/YYYY", "hh:mm:ss" and "GMT+h:00" texts. parse
 * checks the three texts, setClock stores them as a zone index plus an offset from the host's
 * clock, and clockOf rebuilds the local time from that offset at each read. The handlers capture
 * the WebRebootTime, which RebootTimeModule creates and owns from attach on.
 */
#include "settings/web_reboot_time.h"

#include "common/json.h"
#include "model/log.h"
#include "session/param_messages.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace devsim
{

namespace
{

constexpr const char* kRebootPath = "/API/Maintenance/DeviceReboot/Set";
constexpr const char* kRebootTimeGetPath = "/API/SystemConfig/DateTime/Get";
constexpr const char* kRebootTimeSetPath = "/API/SystemConfig/DateTime/Set";
// The index zoneIndex returns only when there are no time zones to compare.
constexpr int kUtcZone = 14;

bool daysExist(int year, int month, int day)
{
    static constexpr int kDays[] = { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
    if (month < 1 || month > 12 || day < 1)
        return false;
    // The Gregorian rule: 2024 and 2000 are leap years, 2100 is not, so 29/02/2024 exists and
    // 29/02/2100 does not.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

// Exactly `count` digits at `at`, as a number.
bool digits(const std::string& text, std::size_t at, std::size_t count, int* out)
{
    // Refuses a field running past the end of the text; at most four digits are ever read, so `n`
    // cannot overflow.
    if (at + count > text.size())
        return false;
    int n = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        n = n * 10 + (text[i] - '0');
    }
    *out = n;
    return true;
}

std::string twoDigits(int n)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%02d", n);
    return buffer;
}

// A missing or non-string member reads as the empty text, which parse then refuses.
std::string rebootTextOf(const Json::Value& data, const char* key)
{
    const Json::Value& v = vljson::member(data, key);
    return v.isString() ? v.asString() : std::string();
}

} // namespace

WebRebootTime::WebRebootTime(DeviceStore& store, EventLog& log, int rebootMs)
    : m_store(store)
    , m_log(log)
    , m_rebootMs(rebootMs)
{
}

std::optional<WebRebootTime::Clock> WebRebootTime::parse(
    const std::string& date, const std::string& time, const std::string& zone)
{
    Clock c;
    // Fields are read in date order DD/MM/YYYY, and only years 2000 to 2099 pass.
    if (date.size() != 10 || date[2] != '/' || date[5] != '/' || !digits(date, 0, 2, &c.day)
        || !digits(date, 3, 2, &c.month) || !digits(date, 6, 4, &c.year) || c.year < 2000 || c.year > 2099
        || !daysExist(c.year, c.month, c.day))
        return std::nullopt;
    if (time.size() != 8 || time[2] != ':' || time[5] != ':' || !digits(time, 0, 2, &c.hour)
        || !digits(time, 3, 2, &c.minute) || !digits(time, 6, 2, &c.second) || c.hour > 23 || c.minute > 59
        || c.second > 59)
        return std::nullopt;
    // "GMT+8:00", "GMT+-5:00", "GMT-5:00".
    if (zone.compare(0, 3, "GMT") != 0)
        return std::nullopt;
    // A '+' after "GMT" is skipped and a '-' after it flips the sign, so "GMT+-5:00" and
    // "GMT-5:00" both give -5, and "GMT5:00" gives 5.
    std::size_t at = 3;
    if (at < zone.size() && zone[at] == '+')
        ++at;
    int sign = 1;
    if (at < zone.size() && zone[at] == '-') {
        sign = -1;
        ++at;
    }
    const std::size_t colon = zone.find(':', at);
    // One or two digits up to the colon, then exactly ":00" and nothing after it; "GMT+8:30" and
    // "GMT+15:00" are refused, while "GMT-14:00" passes because the sign is applied afterwards.
    if (colon == std::string::npos || colon == at || colon - at > 2 || zone.substr(colon) != ":00"
        || !digits(zone, at, colon - at, &c.zoneHours) || c.zoneHours > 14)
        return std::nullopt;
    c.zoneHours *= sign;
    return c;
}

int WebRebootTime::zoneIndex(float hours)
{
    float best = 999;
    int index = kUtcZone;
    for (int i = 0; i < kTimeZoneCount; ++i) {
        const float distance = std::fabs(hours - float(timeZoneMinutes(i)) / 60);
        // Strictly nearer only, so of two equally near zones the earlier index stays.
        if (distance < best) {
            best = distance;
            index = i;
        }
    }
    return index;
}

void WebRebootTime::setClock(TimeSettings& time, const Clock& clock)
{
    std::tm tm {};
    tm.tm_year = clock.year - 1900;
    tm.tm_mon = clock.month - 1;
    tm.tm_mday = clock.day;
    tm.tm_hour = clock.hour;
    tm.tm_min = clock.minute;
    tm.tm_sec = clock.second;
    // The time given is the device's local time in the zone given with it.
    time.zone = zoneIndex(float(clock.zoneHours));
    // timegm reads the fields as if they were UTC, so localMs is the wall-clock time given, not
    // yet shifted by the zone.
    const std::int64_t localMs = std::int64_t(timegm(&tm)) * 1000;
    // Subtracting the chosen zone's minutes gives true UTC, and the offset keeps the clock running
    // from the host's: 12:00:00 given with GMT+8 stores 04:00:00 UTC minus the host's time now.
    // The zone used is the nearest one found, not the given hours.
    time.offsetMs = localMs - std::int64_t(timeZoneMinutes(time.zone)) * 60000 - unixTimeMs();
}

WebRebootTime::Clock WebRebootTime::clockOf(const TimeSettings& time)
{
    const std::int64_t localMs
        = unixTimeMs() + time.offsetMs + std::int64_t(timeZoneMinutes(time.zone)) * 60000;
    const std::time_t seconds = std::time_t(localMs / 1000);
    std::tm tm {};
    // gmtime_r breaks the already zone-shifted milliseconds into local fields; the integer
    // division makes a zone of -210 minutes read as -3 hours.
    gmtime_r(&seconds, &tm);
    // Whole hours, as the web interface writes zones.
    return { tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
        timeZoneMinutes(time.zone) / 60 };
}

void WebRebootTime::addTo(WebServer& web)
{
    WebPath reboot;
    reboot.handle = [this](WebCall& c) {
        // Without a good second authentication the device is not rebooted and the note says so.
        if (c.secrets.secondaryAuth != "ok") {
            c.note["rebooting"] = false;
            return WebAnswer::failure("secondary_auth_failed", 403);
        }
        // The answer still leaves: the connection outlives the device's
        // address for as long as it takes to write it.
        c.note["rebooting"] = m_store.reboot(c.device, m_rebootMs);
        // Logged after the reboot is asked for, whatever DeviceStore::reboot returned.
        m_log.device(c.device, c.ip, "rebooting (web interface)");
        return WebAnswer::success();
    };
    web.addPath(kRebootPath, std::move(reboot));

    WebPath get;
    get.handle = [this](WebCall& c) {
        Clock clock;
        // If the lambda does not run, the answer carries the zero-initialised Clock.
        m_store.read(c.device, [&](const Device& d) { clock = clockOf(d.time); });
        Json::Value data(Json::objectValue);
        data["date"] = twoDigits(clock.day) + "/" + twoDigits(clock.month) + "/" + std::to_string(clock.year);
        data["time"] = twoDigits(clock.hour) + ":" + twoDigits(clock.minute) + ":" + twoDigits(clock.second);
        // A negative zone comes out as "GMT+-5:00", a text parse reads back as -5.
        data["time_zone"] = "GMT+" + std::to_string(clock.zoneHours) + ":00";
        data["date_format"] = "DD/MM/YYYY";
        data["time_format"] = 24;
        data["synchronize_computer_time"] = false;
        return WebAnswer::success(data);
    };
    web.addPath(kRebootTimeGetPath, std::move(get));

    WebPath set;
    set.handle = [this](WebCall& c) {
        const Json::Value& data = vljson::member(c.json, "data");
        const std::string date = rebootTextOf(data, "date");
        const std::string time = rebootTextOf(data, "time");
        const std::string zone = rebootTextOf(data, "time_zone");
        // The texts are noted before parsing, so a refused call still records what was sent.
        c.note["date"] = vljson::valid_utf8(date);
        c.note["time"] = vljson::valid_utf8(time);
        c.note["time_zone"] = vljson::valid_utf8(zone);
        const auto clock = parse(date, time, zone);
        if (!clock)
            return WebAnswer::failure("invalid_param", 400);
        // The same index setClock computes, taken here only for the note.
        const int index = zoneIndex(float(clock->zoneHours));
        c.note["zone_index"] = index;
        m_store.modify(c.device, [&](Device& d) { setClock(d.time, *clock); });
        m_log.device(c.device, c.ip, "clock set to " + date + " " + time + " " + zone);
        return WebAnswer::success();
    };
    web.addPath(kRebootTimeSetPath, std::move(set));
}

RebootTimeModule::RebootTimeModule(const ModuleContext& context)
    : m_context(context)
{
}

RebootTimeModule::~RebootTimeModule() = default;

void RebootTimeModule::attach(Servers& servers)
{
    // The handlers capture this object by pointer, so it must stay alive as long as the web server
    // can call them; the module holds it for that.
    m_web = std::make_unique<WebRebootTime>(m_context.store, m_context.log, m_context.options.rebootMs);
    m_web->addTo(servers.web);
}

} // namespace devsim
