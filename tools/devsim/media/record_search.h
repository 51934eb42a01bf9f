#pragma once
// The devices' record search (platform/vlnet/PROTOCOL.md, "Record search"):
// RECORD_MONTH answers the days of a month that hold recordings on the
// masked channels, RECORD_DAY the records of one channel that overlap a
// time range, in the form the client asks (3, 4 or 5, the last with its
// three JSON texts). Both read the device's recordings catalogue
// (model/recordings.h), filtered by record type and stream.
//
// A user without the playback right, or a device whose "record_search"
// control switch `no_authority` is on, is refused with kNoRight and the
// text "no authority".
//
// Runs on the simulator's I/O thread.
#include "model/store.h"
#include "module.h"
#include "wire.h"

#include <cstdint>
#include <json/value.h>
#include <map>
#include <string>
#include <vector>

namespace devsim
{

struct SearchLimits {
    bool noAuthority = false;
};

// The answers, pure over a Device (the caller holds the store's lock), so
// that the session and the fuzz target answer alike: the reply's result
// word; `data` gets the reply's data, `note` what the device read. `now`
// is the current time in seconds (what "today" means for the catalogue).
std::int32_t monthAnswer(const Device& d, const std::string& user, const vlwire::RecordMonthQuery& q,
    const SearchLimits& limits, std::int64_t now, std::vector<std::uint8_t>& data, Json::Value& note);
std::int32_t dayAnswer(const Device& d, const std::string& user, const vlwire::RecordDayQuery& q,
    const SearchLimits& limits, std::int64_t now, std::vector<std::uint8_t>& data, Json::Value& note);
// The most records one day answer holds (the frame's bound leaves room for
// form 5 texts).
constexpr std::size_t kMaxAnswerRecords = 16000;

class RecordSearchModule : public Module
{
public:
    // The searches read the store their session hands them.
    explicit RecordSearchModule(const ModuleContext& /*context*/) { }

    void addCommands(ControlTable& commands) override;
    void attach(Servers& servers) override;

private:
    std::map<int, SearchLimits> m_limits;
};

} // namespace devsim
