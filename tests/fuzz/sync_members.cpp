// What a careless caller hands a synchronised playback group through the
// exports: member lists with repeats, nulls, members of other groups and
// instances that are no playback, members added and taken out, stops of
// members and groups in any order, a device's logout under them, and the
// player or a stream refusing part-way. The harness keeps what the header
// promises the caller: it frees each instance once, in the way its owner
// (the caller or a group) is meant to, and never uses a freed one; the
// sanitizers catch the library doing otherwise. A start the library
// refuses must leave every listed member as the caller gave it.
//   repeated, one step each: an operation byte, then its arguments
//   op % 8: 0 a new instance in the next free slot (kind: next byte % 5:
//   remote "sync play", remote plain, local "sync play", local plain,
//   preview); 1 a group started on a list (count: next byte % 6; each
//   entry a byte: % 10 below 8 a slot, 8 null, 9 the slot after); 2 a
//   member added to a group (group slot, member slot), 3 taken out of step;
//   4 the caller's stop of a slot; 5 a seek and a play mode of a group;
//   6 the device logs out and in again; 7 the next byte's bits: 1 the
//   player refuses members, 2 the device refuses streams
#include "core/device.h"
#include "fake_vlnet.h"
#include "fuzz.h"
#include "instances/sync_playback.h"
#include "synthetic_recording.h"
#include "vl_sdk_wrapper.h"
#include "vlplay_test.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

enum class kind { remote_sync, remote_plain, local_sync, local_plain, preview, group };

struct Slot {
    base_instance* instance = nullptr; // alive, held by the caller or a group
    kind what = kind::remote_sync;
};

constexpr int kSlots = 8;
std::string g_recording;

class Harness
{
public:
    explicit Harness(fake::Sdk& sdk)
        : m_sdk(sdk)
    {
        login();
    }
    ~Harness()
    {
        // Groups first: they free their members.
        for (Slot& s : m_slots)
            if (s.instance && s.what == kind::group)
                stop(s);
        for (Slot& s : m_slots)
            if (s.instance)
                stop(s);
        vl_destroy_device(m_dev);
    }

    void step(vlfuzz::Input& in)
    {
        const int op = in.byte() % 8;
        switch (op) {
        case 0:
            add(kind(in.byte() % 5));
            break;
        case 1:
            start_group(in);
            break;
        case 2:
        case 3: {
            const bool add_it = op == 2;
            Slot* g = slot(in.byte());
            Slot* m = slot(in.byte());
            if (!g || !g->instance || g->what != kind::group)
                break;
            base_instance* member = m ? m->instance : nullptr;
            if (add_it)
                vl_sync_playback_add_session(g->instance, member);
            else
                vl_sync_playback_del_session(g->instance, member);
            break;
        }
        case 4:
            if (Slot* s = slot(in.byte()); s && s->instance)
                caller_stop(*s);
            break;
        case 5:
            if (Slot* g = slot(in.byte()); g && g->instance && g->what == kind::group) {
                vl_seek_by_time(g->instance, "2024-05-01 12:00:03");
                vl_set_play_mode(g->instance,
                    in.byte() & 1 ? R"({"operation type": "2 times faster"})"
                                  : R"({"operation type": "1 times reverse"})");
            }
            break;
        case 6:
            relogin();
            break;
        case 7: {
            const int bits = in.byte();
            VLPlayTestFailCall("VLPlayAddSyncPlayInstance", bits & 1);
            m_sdk.refuse_play = (bits & 2) != 0;
            break;
        }
        }
    }

private:
    Slot* slot(std::uint8_t byte)
    {
        const int n = byte % 10;
        return n < kSlots ? &m_slots[std::size_t(n)] : nullptr;
    }
    Slot* free_slot()
    {
        for (Slot& s : m_slots)
            if (!s.instance)
                return &s;
        return nullptr;
    }

    void login()
    {
        m_dev = new device(fake::kCalls);
        vl_login_param p;
        std::memset(&p, 0, sizeof p);
        p.json = R"({"ip or id":"10.0.0.2","port":9000,"user":"admin","password":"x"})";
        m_dev->login(p);
        m_sdk.status(101);
    }

    void add(kind what)
    {
        Slot* s = free_slot();
        if (!s)
            return;
        base_instance* made = nullptr;
        switch (what) {
        case kind::remote_sync:
        case kind::remote_plain: {
            vl_remote_playback_param p {};
            p.dev = m_dev;
            p.json = what == kind::remote_sync
                ? R"({"channel": 1, "sync play": true,
                    "begin time": "2024-05-01 12:00:00", "end time": "2024-05-01 13:00:00"})"
                : R"({"channel": 1, "begin time": "2024-05-01 12:00:00", "end time": "2024-05-01 13:00:00"})";
            made = vl_start_remote_playback(&p);
            break;
        }
        case kind::local_sync:
        case kind::local_plain: {
            const std::string json = "{\"file name\": \"" + g_recording
                + "\", \"sync play\": " + (what == kind::local_sync ? "true" : "false") + "}";
            vl_local_playback_param p {};
            p.json = json.c_str();
            made = vl_start_local_playback(&p);
            break;
        }
        case kind::preview: {
            vl_preview_param p {};
            p.dev = m_dev;
            p.json = R"({"channel": 1, "stream type": "main stream"})";
            made = vl_start_preview(&p);
            break;
        }
        case kind::group:
            break;
        }
        if (made)
            *s = Slot { made, what };
    }

    void start_group(vlfuzz::Input& in)
    {
        Slot* g = free_slot();
        const int count = in.byte() % 6;
        std::vector<base_instance*> list;
        for (int i = 0; i < count; ++i) {
            const int n = in.byte() % 10;
            if (n < kSlots)
                list.push_back(m_slots[std::size_t(n)].instance);
            else if (n == 8)
                list.push_back(nullptr);
            else
                list.push_back(list.empty() ? nullptr : list.back());
        }
        // What the caller gave: whose each listed member was, and whether it
        // played.
        struct Given {
            base_instance* member;
            base_instance* group;
            bool active;
        };
        std::vector<Given> given;
        for (base_instance* m : list)
            if (m)
                given.push_back({ m, m->owning_group(), m->active() });
        vl_sync_playback_param r {};
        r.members = list.empty() ? nullptr : list.data();
        r.count = int(list.size());
        base_instance* group = vl_start_sync_playback(&r);
        if (!group) {
            for (const Given& m : given)
                if (m.member->owning_group() != m.group || m.member->active() != m.active)
                    std::abort();
            return;
        }
        if (!g) {
            // No slot to keep it in: the caller stops it at once.
            Slot s { group, kind::group };
            stop(s);
            return;
        }
        *g = Slot { group, kind::group };
    }

    // Which slots a group frees with itself: the members in its list.
    void forget_members_of(base_instance* group)
    {
        const auto& members = static_cast<sync_playback*>(group)->members();
        for (Slot& s : m_slots)
            for (base_instance* m : members)
                if (s.instance == m)
                    s.instance = nullptr;
    }

    // The stop the header names for each: a group's members go with it; a
    // member of a group is left to its group.
    void stop(Slot& s)
    {
        base_instance* const i = s.instance;
        if (s.what == kind::group) {
            forget_members_of(i);
            vl_stop_playback(i);
            s.instance = nullptr;
            return;
        }
        if (i->owning_group())
            return;
        s.instance = nullptr;
        if (s.what == kind::preview)
            vl_stop_preview(i);
        else
            vl_stop_playback(i);
    }

    // A stop as a careless caller makes it: on members of groups too, which
    // the library must refuse or only deactivate.
    void caller_stop(Slot& s)
    {
        if (s.what == kind::group || !s.instance->owning_group()) {
            stop(s);
            return;
        }
        if (s.what == kind::preview)
            vl_stop_preview(s.instance);
        else
            vl_stop_playback(s.instance);
    }

    // A logout frees what the device holds and no group owns.
    void relogin()
    {
        for (Slot& s : m_slots)
            if (s.instance && s.what != kind::group && s.instance->owner() == m_dev
                && !s.instance->owning_group())
                s.instance = nullptr;
        vl_device_logout(m_dev);
        vl_login_param p;
        std::memset(&p, 0, sizeof p);
        p.json = R"({"ip or id":"10.0.0.2","port":9000,"user":"admin","password":"x"})";
        m_dev->login(p);
        m_sdk.status(101);
    }

    fake::Sdk& m_sdk;
    device* m_dev = nullptr;
    std::array<Slot, kSlots> m_slots {};
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    char folder[] = "/tmp/sync_members_XXXXXX";
    if (!::mkdtemp(folder))
        std::abort();
    g_recording = std::string(folder) + "/a.vlr";
    // A short recording for the local playbacks.
    vlfuzz::writeSyntheticRecording(g_recording, 10);
    VLPlayInitPlayLib(0, 0, nullptr);
    // The players' clock moves only when told: nothing plays by itself.
    VLPlayTestUseManualClock(1);
    std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(std::filesystem::path(g_recording).parent_path(), ec);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fake::Sdk sdk;
    fake::g_sdk = &sdk;
    {
        Harness h(sdk);
        vlfuzz::Input in(data, size);
        for (int steps = 0; !in.empty() && steps < 48; ++steps)
            h.step(in);
        VLPlayTestFailCall("VLPlayAddSyncPlayInstance", 0);
        sdk.refuse_play = false;
    }
    VLPlayTestReset();
    fake::g_sdk = nullptr;
    return 0;
}
