// Synchronised groups (vlplay.h, "Synchronised groups"): a player of kind 4
// holds a clock, its members' render threads pace their frames by it. Each
// member keeps the clock told of its frames (its feed), so that the clock
// starts from the earliest frame of all and waits for a network member
// whose frames have not arrived.
//
// Locks: a member's lock may be held while the group's clock lock
// (sync_group::m, a leaf) or the group player's lock is taken; the group
// player's lock is never held while a member's is taken, nor one member's
// while another's is.
#include "player.h"

#include <algorithm>
#include <limits>

namespace
{

using vlplay::member_feed;
using vlplay::Player;
using vlplay::player_ptr;
using vlplay::sync_group;

constexpr uint64_t kNever = std::numeric_limits<uint64_t>::max();
constexpr uint64_t kWaitUs = uint64_t(VLPLAY_SYNC_WAIT_MS) * 1000u;

// The clock waits for a member's frame from `now` on (unless it already
// does): false once it has waited kWaitUs, and the member is then not
// waited for until it catches up; true with *first_deadline lowered to when
// the wait ends.
bool keep_waiting(member_feed& f, uint64_t now, uint64_t* first_deadline)
{
    if (!f.waiting) {
        f.waiting = true;
        f.waiting_since = now;
    }
    if (now - f.waiting_since >= kWaitUs) {
        f.waiting = false;
        f.stalled = true;
        return false;
    }
    *first_deadline = std::min(*first_deadline, f.waiting_since + kWaitUs);
    return true;
}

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

// The time of a queued frame that is shown (a video frame at or after a
// seek's time); false for one that is not.
bool shown_time(const Player& p, const std::vector<uint8_t>& bytes, uint64_t* ts)
{
    vlmedia::frame_header h;
    if (!vlmedia::peek_frame(bytes.data(), bytes.size(), &h) || !h.video() || h.timestamp_us < p.skip_until)
        return false;
    *ts = h.timestamp_us;
    return true;
}

// What the member holds, as its feed tells it (under p.m).
void read_feed(const Player& p, member_feed& f)
{
    f.network = !p.file_open;
    f.playing = p.playing;
    f.has_next = false;
    for (const std::vector<uint8_t>& bytes : p.queue) {
        if (shown_time(p, bytes, &f.next_ts)) {
            f.has_next = true;
            break;
        }
    }
    // A frame the member could not read is still a frame: the clock does
    // not wait for it, and takes no time from it.
    if (!f.has_next && !p.queue.empty()) {
        f.has_next = true;
        f.next_ts = kNever;
    }
    uint64_t newest = p.kept.empty() ? p.played_us : p.kept[p.pos].timestamp_us;
    for (auto it = p.queue.rbegin(); it != p.queue.rend(); ++it) {
        uint64_t ts = 0;
        if (shown_time(p, *it, &ts)) {
            newest = std::max(newest, ts);
            break;
        }
    }
    f.newest_ts = newest;
}

// Takes the member out of the group's list (under g.m). True when the
// clock waited for it: the others may go on.
bool unlist(sync_group& g, const Player* member)
{
    g.members.erase(std::remove_if(g.members.begin(), g.members.end(),
                        [&](const std::weak_ptr<Player>& w) {
                            const player_ptr m = w.lock();
                            return !m || m.get() == member;
                        }),
        g.members.end());
    g.ended.erase(std::remove(g.ended.begin(), g.ended.end(), member->handle), g.ended.end());
    const auto it = g.feeds.find(member->handle);
    if (it == g.feeds.end())
        return false;
    const bool held = it->second.waiting || !it->second.has_next;
    g.feeds.erase(it);
    if (held && g.frozen) {
        // The clock stood for it until now.
        g.anchor_now = vlplay::now_us();
        g.frozen = false;
    }
    return held;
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

bool sync_group::waits_for(int32_t handle, const member_feed& f) const
{
    return f.playing && !f.stalled && std::find(ended.begin(), ended.end(), handle) == ended.end();
}

uint64_t sync_group::advance(uint64_t now, uint64_t* deadline)
{
    *deadline = 0;
    if (!anchored)
        return 0;
    if (paused || !running) {
        // A clock that stands waits for nobody.
        for (auto& entry : feeds)
            entry.second.waiting = false;
        frozen = false;
        return anchor_ts;
    }
    if (frozen) {
        // It stood at anchor_ts until now.
        anchor_now = now;
        frozen = false;
    }
    const uint64_t t = media(now);
    uint64_t cap = kNever;
    uint64_t first_deadline = kNever;
    for (auto& entry : feeds) {
        member_feed& f = entry.second;
        if (f.stalled && f.newest_ts > t)
            f.stalled = false; // caught up: waited for again
        // A member with nothing past the clock holds it: the clock cannot
        // move on without its next frame.
        if (!f.network || !waits_for(entry.first, f) || f.newest_ts > t) {
            f.waiting = false;
            continue;
        }
        if (!keep_waiting(f, now, &first_deadline))
            continue; // its stream ended, or is too slow to wait for
        cap = std::min(cap, f.newest_ts);
    }
    if (cap > t)
        return t;
    // The clock stands at what the slowest member has (never going back).
    anchor_ts = std::max(cap, anchor_ts);
    anchor_now = now;
    frozen = true;
    *deadline = first_deadline;
    return anchor_ts;
}

void sync_group::reanchor(uint64_t now)
{
    if (!anchored)
        return;
    uint64_t deadline = 0;
    anchor_ts = advance(now, &deadline);
    anchor_now = now;
    frozen = false;
}

bool sync_group::try_anchor(uint64_t now, uint64_t fallback, uint64_t* deadline)
{
    *deadline = 0;
    if (starting)
        return false; // the members started later wake the others
    uint64_t first = kNever;
    uint64_t first_deadline = kNever;
    bool missing = false;
    for (auto& entry : feeds) {
        member_feed& f = entry.second;
        if (!waits_for(entry.first, f)) {
            f.waiting = false;
            continue;
        }
        if (f.has_next) {
            f.waiting = false;
            first = std::min(first, f.next_ts);
            continue;
        }
        if (keep_waiting(f, now, &first_deadline))
            missing = true;
    }
    if (missing) {
        *deadline = first_deadline;
        return false;
    }
    anchored = true;
    anchor_now = now;
    anchor_ts = first == kNever ? fallback : first;
    frozen = false;
    return true;
}

void member_fed(Player& member)
{
    if (!member.group || member.kind == VLPLAY_KIND_GROUP)
        return;
    sync_group* const g = member.group.get();
    member_feed now_fed;
    read_feed(member, now_fed);
    std::lock_guard<std::mutex> hold(g->m);
    const auto it = g->feeds.find(member.handle);
    if (it == g->feeds.end())
        return;
    member_feed& f = it->second;
    const bool had_next = f.has_next;
    const uint64_t had_newest = f.newest_ts;
    const bool was_waited_for = f.waiting;
    const bool was_playing = f.playing;
    f.network = now_fed.network;
    f.playing = now_fed.playing;
    f.has_next = now_fed.has_next;
    f.next_ts = now_fed.next_ts;
    // What it holds goes back only with a seek or a clear (member_seeked):
    // a frame between its queue and its picture still counts.
    f.newest_ts = f.playing ? std::max(f.newest_ts, now_fed.newest_ts) : now_fed.newest_ts;
    bool wake = false;
    if (!g->anchored && !had_next && f.has_next)
        wake = true; // the clock may start now
    if (was_waited_for && (f.newest_ts > had_newest || !f.playing)) {
        // The clock stood for it until now; it may go on.
        if (g->frozen) {
            g->anchor_now = now_us();
            g->frozen = false;
        }
        f.waiting = false;
        wake = true;
    }
    if (was_playing && !f.playing)
        wake = true; // no longer waited for
    if (wake)
        member.wake_group = true;
}

void wake_other_members(const std::shared_ptr<sync_group>& group, const Player* member)
{
    if (!group)
        return;
    std::vector<player_ptr> others = members_of(*group);
    others.erase(
        std::remove_if(others.begin(), others.end(), [&](const player_ptr& m) { return m.get() == member; }),
        others.end());
    poke_all(others);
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
    // Nobody waits for it any more.
    member.wake_group = true;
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
    const std::shared_ptr<sync_group> g = member.group;
    member_feed now_fed;
    read_feed(member, now_fed);
    std::lock_guard<std::mutex> hold(g->m);
    g->anchored = false;
    g->frozen = false;
    g->ended.erase(std::remove(g->ended.begin(), g->ended.end(), member.handle), g->ended.end());
    const auto it = g->feeds.find(member.handle);
    if (it != g->feeds.end()) {
        now_fed.waiting = false;
        now_fed.stalled = false;
        it->second = now_fed;
    }
}

uint64_t group_played(Player& group)
{
    if (!group.group)
        return 0;
    std::lock_guard<std::mutex> hold(group.group->m);
    uint64_t deadline = 0;
    return group.group->advance(now_us(), &deadline);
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
        g->starting = true;
        g->anchored = false;
        g->frozen = false;
        g->ended.clear();
        for (auto& entry : g->feeds) {
            entry.second.waiting = false;
            entry.second.stalled = false;
        }
    }
    // Members made to play in step were made but not started. The first
    // ones' render threads run while the later ones are not started: with
    // frames of their own they would start the clock without waiting for
    // the later ones' first frames.
    for (const player_ptr& m : members_of(*g))
        start_player(m);
    {
        std::lock_guard<std::mutex> hold(g->m);
        g->starting = false;
    }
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
        g->frozen = false;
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
            g->feeds.clear();
            g->ended.clear();
        }
        for (const player_ptr& m : members)
            detach(m);
        std::lock_guard<std::mutex> hold(p->m);
        p->group.reset();
        return;
    }
    bool held = false;
    {
        std::lock_guard<std::mutex> hold(g->m);
        held = unlist(*g, p.get());
    }
    detach(p);
    if (held)
        wake_other_members(g, p.get());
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
        member_feed f;
        read_feed(*mp, f);
        std::lock_guard<std::mutex> hold_clock(g->m);
        g->members.push_back(mp);
        if (g->anchored && !f.has_next) {
            // Joining a clock that runs: it waits for the newcomer from
            // where it stands.
            uint64_t deadline = 0;
            f.newest_ts = std::max(f.newest_ts, g->advance(vlplay::now_us(), &deadline));
        }
        g->feeds[mp->handle] = f;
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
    bool held = false;
    {
        std::lock_guard<std::mutex> hold(g->m);
        held = unlist(*g, mp.get());
    }
    detach(mp);
    if (held)
        vlplay::wake_other_members(g, mp.get());
    return 0;
}

} // extern "C"
