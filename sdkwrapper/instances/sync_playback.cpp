#include "instances/sync_playback.h"

#include "instances/local_playback.h"
#include "instances/remote_playback.h"

#include <algorithm>
#include <json/value.h>

namespace
{

// The channel of the group's reports: every channel, all 32 bits set.
constexpr Json::UInt kEveryChannel = 4294967295u;

} // namespace

const char* sync_play_message_text(int code)
{
    switch (code) {
    case 11:
        return "file play end";
    case 21:
        return "create decoder failed";
    case 31:
        return "file create failed";
    case 32:
        return "file write failed";
    default:
        return "unknown error";
    }
}

std::string sync_play_report(int code)
{
    Json::Value report(Json::objectValue);
    report["channel"] = kEveryChannel;
    report["status"] = sync_play_message_text(code);
    return base_instance::write_styled(report);
}

sync_playback::sync_playback()
    : base_instance(nullptr, instance_type::sync_playback, "sync_playback", nullptr)
{
}

sync_playback::~sync_playback()
{
    teardown(false);
}

int sync_playback::fail_start()
{
    log_unbound_line("call <sync_playback start> result:fail\n");
    return vl_fail;
}

bool sync_playback::acceptable(base_instance* member) const
{
    // A playback without "sync play" streams already (any other class is
    // none); one a group owns would be deleted twice.
    return member->is_sync_play() && !member->owning_group();
}

bool sync_playback::acceptable_list(const vl_sync_playback_param& param) const
{
    // The whole list before any member is taken: a refused entry must find
    // every member as the caller gave it. A member given twice would be
    // taken once and then refused as a member of a group, and the failed
    // start would free what the caller still holds.
    std::set<const base_instance*> seen;
    for (int i = 0; i < param.count; ++i) {
        base_instance* const member = param.members[i];
        if (!member || !member->play_handle() || !acceptable(member) || !seen.insert(member).second)
            return false;
    }
    return true;
}

void sync_playback::give_back(int play, const std::vector<base_instance*>& taken)
{
    for (auto it = taken.rbegin(); it != taken.rend(); ++it) {
        base_instance* const member = *it;
        if (member->owner())
            member->stop_net();
        VLPlayDelSyncPlayInstance(play, member->play_handle());
        member->set_owning_group(nullptr);
        m_joined.erase(member);
        m_members.erase(std::find(m_members.begin(), m_members.end(), member));
    }
}

bool sync_playback::listed(const base_instance* member) const
{
    return std::find(m_members.begin(), m_members.end(), member) != m_members.end();
}

void sync_playback::append(base_instance* member)
{
    member->set_owning_group(this);
    m_members.push_back(member);
    m_joined.insert(member);
}

int sync_playback::start(const vl_sync_playback_param* param)
{
    // A group at rest keeps the members an earlier teardown left in its
    // list: its stop deletes them with the new ones.
    if (active() || m_play.load())
        teardown(false);
    const int play = VLPlayCreatePlayInstance(VLPLAY_KIND_GROUP);
    m_play.store(play);
    set_play_handle(play);
    if (!play || !param || !param->members || param->count <= 0 || !acceptable_list(*param))
        return fail_start();
    m_status_callback = param->status_callback;
    m_user = param->user;
    std::vector<base_instance*> taken;
    for (int i = 0; i < param->count; ++i) {
        base_instance* const member = param->members[i];
        bool joined = VLPlayAddSyncPlayInstance(play, member->play_handle()) == 0;
        if (joined && member->owner() && member->start_net() != vl_success) {
            VLPlayDelSyncPlayInstance(play, member->play_handle());
            joined = false;
        }
        if (!joined) {
            // The caller holds every member of its list still: those taken
            // go back to it as they came, their streams stopped.
            give_back(play, taken);
            return fail_start();
        }
        append(member);
        taken.push_back(member);
    }
    VLPlaySetCallbackMessageEx(play, &sync_playback::on_play_message, this);
    // Active before the player starts: a report it sends at once must
    // reach the caller.
    set_active(true);
    VLPlayStartPlay(play);
    log_unbound_line("call <sync_playback start> result:success\n");
    return vl_success;
}

int sync_playback::teardown(bool keep_members)
{
    if (!active() && !m_play.load() && m_members.empty())
        return vl_success;
    set_active(false);
    for (base_instance* member : m_members)
        if (member->owner())
            member->stop_net();
    const int play = take_handle(m_play);
    if (play)
        VLPlayStopPlay(play);
    // Members kept by an earlier teardown are stopped already: their stop
    // and detach change nothing, and the final teardown deletes them.
    for (base_instance* member : m_members) {
        member->stop();
        member->detach_from_device();
        if (!keep_members)
            delete member;
    }
    if (play) {
        VLPlayDestroyPlayInstance(play);
        set_play_handle(0);
    }
    if (!keep_members)
        m_members.clear();
    m_joined.clear();
    log_unbound_line("call <sync_playback stop> result:success\n");
    return vl_success;
}

int sync_playback::stop()
{
    return teardown(false);
}

int sync_playback::seek_by_time(const char* time)
{
    if (!m_play.load())
        return vl_fail;
    // Every member, whatever an earlier one answered.
    const std::vector<base_instance*> members = m_members;
    for (base_instance* member : members)
        member->seek_by_time(time);
    return vl_success;
}

int sync_playback::seek_by_time_v1(const char* json)
{
    std::string time;
    if (read_seek_request(json, time) != vl_success) {
        log_unbound_line("call <sync_remote_playback seek> error:vl_parse_json_error\n");
        return vl_parse_json_error;
    }
    return seek_by_time(time.c_str());
}

int sync_playback::set_play_mode(const char* json)
{
    const int play = m_play.load();
    if (!play)
        return vl_fail;
    // The group plays forwards only: the texts without reverse.
    int code = 0;
    const int read = read_forward_play_mode(json, code);
    if (read != vl_success)
        return read;
    VLPlaySetPlayMode(play, code, 0);
    return vl_success;
}

int sync_playback::sync_playback_add_session(base_instance* member)
{
    // A local playback has no device: it joins only at the start.
    if (!member || !member->owner() || !acceptable(member))
        return vl_fail;
    const int play = m_play.load();
    if (!play) {
        // The group starts anew with this member alone; the caller hears
        // nothing more of it.
        base_instance* one[1] = { member };
        vl_sync_playback_param record {};
        record.members = one;
        record.count = 1;
        return start(&record);
    }
    if (!member->play_handle() || VLPlayAddSyncPlayInstance(play, member->play_handle()) != 0)
        return vl_fail;
    member->start_net();
    append(member);
    return vl_success;
}

int sync_playback::sync_playback_del_session(base_instance* member)
{
    if (!member || !member->owner() || !listed(member))
        return vl_fail;
    const std::size_t remaining = m_joined.size() - m_joined.count(member);
    if (remaining <= 1) {
        // One member alone plays in step with nobody: the group comes to
        // rest, every member stays in the list until the group's stop
        // deletes it.
        teardown(true);
        return vl_success;
    }
    VLPlayDelSyncPlayInstance(m_play.load(), member->play_handle());
    m_joined.erase(member);
    return vl_success;
}

void VLPLAY_CALL sync_playback::on_play_message(int32_t code, void* context)
{
    if (!context)
        return;
    auto* self = static_cast<sync_playback*>(context);
    self->guard_handler("sync_play_message", [&] {
        if (!self->m_status_callback)
            return;
        const std::string json = sync_play_report(code);
        self->deliver_unlocked([&] { self->m_status_callback(json.c_str(), self->m_user); });
    });
}
