// Synchronised groups (vlplay.h, "Synchronised groups"): a player of kind 4
// holds a clock, its members' render threads pace their frames by it.
//
// Locks: a member's lock may be held while the group's clock lock
// (sync_group::m, a leaf) or the group player's lock is taken; the group
// player's lock is never held while a member's is taken.
#include "player.h"

#include <algorithm>

namespace
{

using vlplay::Player;
using vlplay::player_ptr;
using vlplay::sync_group;

std::shared_ptr<sync_group> clock_of(const player_ptr& group)
{
    std::lock_guard<std::mutex> hold(group->m);
    return group->group;
}

// The members still alive.
std::vector<player_ptr> members_of(sync_group& g)
{
    std::vector<player_ptr> out;
    std::lock_guard<std::mutex> hold(g.m);
    for (const auto& w : g.members)
        if (player_ptr m = w.lock())
            out.push_back(std::move(m));
    return out;
}

void poke_all(const std::vector<player_ptr>& members)
{
    for (const player_ptr& m : members) {
        std::lock_guard<std::mutex> hold(m->m);
        vlplay::poke(*m);
    }
}

// Takes the member out of the group's list (under g.m).
void unlist(sync_group& g, const Player* member)
{
    g.members.erase(std::remove_if(g.members.begin(), g.members.end(),
                        [&](const std::weak_ptr<Player>& w) {
                            const player_ptr m = w.lock();
                            return !m || m.get() == member;
                        }),
        g.members.end());
    g.ended.erase(std::remove(g.ended.begin(), g.ended.end(), member->handle), g.ended.end());
}

// The member leaves its group and plays on at its own pace from the
// picture shown.
void detach(const player_ptr& member)
{
    std::lock_guard<std::mutex> hold(member->m);
    member->group.reset();
    member->anchored = false;
    vlplay::poke(*member);
}

} // namespace

namespace vlplay
{

uint64_t sync_group::media(uint64_t now) const
{
    if (!anchored)
        return 0;
    if (paused || !running || now <= anchor_now)
        return anchor_ts;
    return anchor_ts + (now - anchor_now) * uint64_t(speed_num) / uint64_t(speed_den);
}

void sync_group::reanchor(uint64_t now)
{
    if (!anchored)
        return;
    anchor_ts = media(now);
    anchor_now = now;
}

void member_ended(Player& member)
{
    const std::shared_ptr<sync_group> g = member.group;
    player_ptr owner;
    {
        std::lock_guard<std::mutex> hold(g->m);
        if (std::find(g->ended.begin(), g->ended.end(), member.handle) == g->ended.end())
            g->ended.push_back(member.handle);
        std::size_t alive = 0;
        for (const auto& w : g->members)
            alive += w.expired() ? 0 : 1;
        if (g->ended.size() >= alive)
            owner = g->owner.lock();
    }
    if (!owner)
        return;
    // Every member played its file to the end: the group tells its own
    // handler, on its own render thread.
    std::lock_guard<std::mutex> hold(owner->m);
    if (!owner->playing)
        return;
    player_event e;
    e.code = VLPLAY_MSG_FILE_END;
    owner->events.push_back(e);
    poke(*owner);
}

void member_seeked(Player& member)
{
    std::lock_guard<std::mutex> hold(member.group->m);
    member.group->anchored = false;
    member.group->ended.erase(
        std::remove(member.group->ended.begin(), member.group->ended.end(), member.handle),
        member.group->ended.end());
}

uint64_t group_played(Player& group)
{
    if (!group.group)
        return 0;
    std::lock_guard<std::mutex> hold(group.group->m);
    return group.group->media(now_us());
}

int group_set_mode(const player_ptr& group, int32_t mode)
{
    const std::shared_ptr<sync_group> g = clock_of(group);
    if (!g)
        return -1;
    const uint64_t now = now_us();
    bool step = false;
    {
        std::lock_guard<std::mutex> hold(g->m);
        switch (mode) {
        case VLPLAY_MODE_NORMAL:
            g->reanchor(now);
            g->speed_num = g->speed_den = 1;
            // Leaving a pause: the clock goes on from where it stood.
            g->anchor_now = now;
            g->paused = false;
            break;
        case VLPLAY_MODE_PAUSE:
            g->reanchor(now);
            g->paused = true;
            break;
        case VLPLAY_MODE_SINGLE_FRAME:
            g->reanchor(now);
            g->paused = true;
            step = true;
            break;
        default:
            if (mode >= VLPLAY_MODE_SLOW2 && mode <= VLPLAY_MODE_SLOW16) {
                g->reanchor(now);
                g->anchor_now = now;
                g->speed_num = 1;
                g->speed_den = 1 << (mode - VLPLAY_MODE_SLOW2 + 1);
            } else if (mode >= VLPLAY_MODE_FAST2 && mode <= VLPLAY_MODE_FAST16) {
                g->reanchor(now);
                g->anchor_now = now;
                g->speed_num = 1 << (mode - VLPLAY_MODE_FAST2 + 1);
                g->speed_den = 1;
            } else {
                // A group plays forwards only.
                return -1;
            }
            g->paused = false;
            break;
        }
    }
    const std::vector<player_ptr> members = members_of(*g);
    for (const player_ptr& m : members) {
        std::lock_guard<std::mutex> hold(m->m);
        if (step)
            ++m->steps;
        else
            m->steps = 0;
        poke(*m);
    }
    return 0;
}

void group_started(const player_ptr& group)
{
    const std::shared_ptr<sync_group> g = clock_of(group);
    if (!g)
        return;
    {
        std::lock_guard<std::mutex> hold(g->m);
        g->running = true;
        g->anchored = false;
        g->ended.clear();
    }
    // Members made to play in step were made but not started.
    for (const player_ptr& m : members_of(*g))
        start_player(m);
    poke_all(members_of(*g));
}

void group_stopped(const player_ptr& group)
{
    const std::shared_ptr<sync_group> g = clock_of(group);
    if (!g)
        return;
    {
        std::lock_guard<std::mutex> hold(g->m);
        g->running = false;
        g->anchored = false;
    }
    poke_all(members_of(*g));
}

void leave_groups(const player_ptr& p)
{
    std::shared_ptr<sync_group> g;
    {
        std::lock_guard<std::mutex> hold(p->m);
        g = p->group;
    }
    if (!g)
        return;
    if (p->kind == VLPLAY_KIND_GROUP) {
        // The group goes: its members play on by themselves.
        const std::vector<player_ptr> members = members_of(*g);
        {
            std::lock_guard<std::mutex> hold(g->m);
            g->members.clear();
            g->ended.clear();
        }
        for (const player_ptr& m : members)
            detach(m);
        std::lock_guard<std::mutex> hold(p->m);
        p->group.reset();
        return;
    }
    {
        std::lock_guard<std::mutex> hold(g->m);
        unlist(*g, p.get());
    }
    detach(p);
}

} // namespace vlplay

extern "C" {

int VLPLAY_CALL VLPlayAddSyncPlayInstance(int32_t group, int32_t member)
{
    player_ptr gp = vlplay::lookup("VLPlayAddSyncPlayInstance", group, { group, member });
    player_ptr mp = vlplay::lookup_quiet("VLPlayAddSyncPlayInstance", member);
    if (!gp || !mp || gp == mp || gp->kind != VLPLAY_KIND_GROUP || mp->kind == VLPLAY_KIND_GROUP)
        return -1;
    std::shared_ptr<sync_group> g;
    bool running = false;
    {
        std::lock_guard<std::mutex> hold(gp->m);
        if (!gp->group) {
            gp->group = std::make_shared<sync_group>();
            gp->group->owner = gp;
        }
        g = gp->group;
    }
    {
        std::lock_guard<std::mutex> hold(mp->m);
        if (mp->group)
            return mp->group == g ? 0 : -1;
        mp->group = g;
        std::lock_guard<std::mutex> hold_clock(g->m);
        g->members.push_back(mp);
        running = g->running;
        vlplay::poke(*mp);
    }
    if (running)
        vlplay::start_player(mp);
    return 0;
}

int VLPLAY_CALL VLPlayDelSyncPlayInstance(int32_t group, int32_t member)
{
    player_ptr gp = vlplay::lookup("VLPlayDelSyncPlayInstance", group, { group, member });
    player_ptr mp = vlplay::lookup_quiet("VLPlayDelSyncPlayInstance", member);
    if (!gp || !mp || gp->kind != VLPLAY_KIND_GROUP)
        return -1;
    const std::shared_ptr<sync_group> g = clock_of(gp);
    {
        std::lock_guard<std::mutex> hold(mp->m);
        if (!g || mp->group != g)
            return -1;
    }
    {
        std::lock_guard<std::mutex> hold(g->m);
        unlist(*g, mp.get());
    }
    detach(mp);
    return 0;
}

} // extern "C"
