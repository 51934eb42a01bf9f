// Pages whose records name their channel, judged from the simulator's side
// on recorders that send no record of an offline channel: channel 0
// offline (every record after it one place early), and a gap in the
// middle; each once for every per-channel message, and once for the alarm
// stream alone (its main stream whole), as most recorders do.
//
// The walk: every page of the registry is queried as a caller queries it,
// and the simulator's `received` tells which calls asked per-channel
// records (a selector of every channel) and of which channels the device
// sent them. Such a page must answer each element as the channel its
// record names ("ch", or "chn"), in the order the device sent them, and a
// member of another request's record (815's "AlarmStream") only under
// the element of its own channel. Its answer set back must write each
// element into the record of that element's channel: with one value of
// the last element changed, and then that element set alone, only that
// channel's records change in the device. A page planted in a test table
// that pairs by place fails the walk.
#include "param_lab.h"
#include "params/CParamRecords.h"
#include "params/EncodeParams.h"
#include "params/ParamRegistry.h"
#include "tests/lab_session.h"
#include "vl_sdk_wrapper.h"
#include "vlnet.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <json/json.h>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace channel_records_lab_test
{

namespace
{

struct Recorder {
    int n;
    const char* name;
    int channels;
    int offline;
    bool offline_records; // devsim's `offline_records`
};
const Recorder kRecorders[] = {
    { 0, "channel 0 offline, no record of it", 4, 0, false },
    { 1, "channel 2 of 5 offline, no record of it", 5, 2, false },
    { 2, "channel 0 offline, no alarm stream of it", 4, 0, true },
    { 3, "channel 2 of 5 offline, no alarm stream of it", 5, 2, true },
};

// The recorder's state: its channels, four alarm inputs (518, 808).
Json::Value recorder_of(const Recorder& r)
{
    Json::Value s = recorder_state(r.channels);
    s["alarm_in"] = 4;
    s["offline_records"] = r.offline_records;
    for (int c = 0; c < r.channels; ++c) {
        s["channels"][c]["online"] = c != r.offline;
        s["channels"][c]["alarms"]["video_loss"] = false;
    }
    return s;
}

// One request of every channel's records a call made: its message, the size
// of one record and the channels the device sent records of, in order.
struct ChannelRequest {
    int msg = 0;
    int size = 0;
    int header_size = 0;
    std::vector<int> channels;
};

// The key of a message's header among its records (records_of below).
constexpr int kHeaderKey = -100;

// The channel a record names by its mask word at offset 4 (one bit below
// 32, 0xFFFF0000 | c above), else its place.
int named_channel(const std::vector<uint8_t>& record, int place)
{
    uint32_t word = 0;
    std::memcpy(&word, record.data() + 4, 4);
    if ((word & 0xFFFF0000u) == 0xFFFF0000u)
        return int(word & 0xFFFFu);
    if (word == 0 || (word & (word - 1)) != 0)
        return place;
    int c = 0;
    while (!(word & 1u))
        word >>= 1, ++c;
    return c;
}

std::string list_text(const std::vector<int>& v)
{
    std::string out = "[";
    for (size_t i = 0; i < v.size(); ++i)
        out += (i ? "," : "") + std::to_string(v[i]);
    return out + "]";
}

// A change a probe makes to an element: the member at `path` set to a
// number the device takes.
struct Probe {
    enum Form {
        list, // the page's answer set back (2000), then its last element alone
        list_whole, // the answer set back only: its elements name no channel
        one_channel, // the last element set to its own channel (type = channel)
        unbind, // 530: the last listed channel unbound (type 2)
        read_only, // no set
    };
    Form form;
    std::vector<std::string> path;
    int first = 0;
    int second = 0;
    // Where the answer shows the value, when not at `path`.
    std::vector<std::string> answered = {};
};

// How the walk changes each page whose records name a channel. A page the
// walk finds that is missing here fails it: each needs a key its set
// writes and the device keeps.
const std::map<int, Probe>& probes()
{
    static const std::map<int, Probe> table = {
        { VLNET_PARAM_MAIN_STREAM, { Probe::list, { "Fps" }, 12, 10 } },
        { VLNET_PARAM_SUB_STREAM, { Probe::list, { "Fps" }, 12, 10 } },
        { VLNET_PARAM_MOBILE_STREAM, { Probe::list, { "Fps" }, 12, 10 } },
        { VLNET_PARAM_ALARM_STREAM, { Probe::list, { "AlarmStream", "Fps" }, 8, 9 } },
        { VLNET_PARAM_OSD, { Probe::list, { "ChnNamePos_X" }, 100, 120 } },
        { VLNET_PARAM_MOTION, { Probe::list, { "Sensitivity" }, 3, 5 } },
        { VLNET_PARAM_ALARM_IN, { Probe::list, { "IoAlarmSet" }, 1, 0 } },
        { VLNET_PARAM_PIR, { Probe::list, { "AlarmDurationTime" }, 20, 30 } },
        { VLNET_PARAM_FLOOD_LIGHT, { Probe::list, { "BrightTime" }, 20, 30 } },
        { VLNET_PARAM_RECORD_CONFIG, { Probe::list, { "RecordAudioEnable" }, 0, 1 } },
        { VLNET_PARAM_RECORD_PLAN, { Probe::list, { "Normal", "0", "NormalLo" }, 7, 3 } },
        // Its set reads a number per day, "NormalLo", ..., not the answer's
        // "Normal".
        { 160825, { Probe::list, { "NormalLo", "0" }, 7, 3, { "Normal", "0", "NormalLo" } } },
        { VLNET_PARAM_CLOUD_STORAGE, { Probe::list, { "MotionEnable" }, 1, 0 } },
        { VLNET_PARAM_ALARM_IN_GROUPS, { Probe::list_whole, { "IoAlarmSet" }, 1, 0 } },
        { VLNET_PARAM_IMAGE, { Probe::list_whole, { "Brightness" }, 40, 50 } },
        { VLNET_PARAM_LIVE, { Probe::one_channel, { "LineOutVolume" }, 3, 5 } },
        { VLNET_PARAM_IP_CHANNELS, { Probe::unbind, {}, 0, 0 } },
        { VLNET_PARAM_RECORD_STATUS, { Probe::read_only, {}, 0, 0 } },
    };
    return table;
}

// The probe's first value, or its second where `now` is the first: a
// change, whatever the device held.
int other_than(const Json::Value& now, const Probe& probe)
{
    return now.isInt() && now.asInt() == probe.first ? probe.second : probe.first;
}

Json::Value& at_path(Json::Value& element, const std::vector<std::string>& path)
{
    // A key of digits is an array's index (a missing array is made).
    Json::Value* v = &element;
    for (const std::string& key : path) {
        if (!key.empty() && std::all_of(key.begin(), key.end(), [](char c) { return c >= '0' && c <= '9'; }))
            v = &(*v)[Json::ArrayIndex(std::stoi(key))];
        else
            v = &(*v)[key];
    }
    return *v;
}

// The key an answer's elements carry their channel under ("ch", "chn"),
// empty when they carry none.
std::string channel_key(const Json::Value& answer)
{
    for (const Json::Value& e : answer) {
        for (const char* key : { "ch", "chn" })
            if (e.isObject() && e.isMember(key))
                return key;
    }
    return std::string();
}

// A page planted to pair by place: the main stream answered with "ch" its
// record's place, and each element written onto the record at its place.
class PlacePairedMainStream : public CParamList
{
public:
    PlacePairedMainStream()
        : CParamList({ VLNET_PARAM_MAIN_STREAM, VLNET_PARAM_STREAM_SIZE, 0, kMainEncodeFields, false, 0,
            false, RecordPairing::items })
    {
    }
};

class ChannelRecordsLab : public ParamLab
{
protected:
    static void SetUpTestSuite()
    {
        startParamLab(4, 61);
        for (const Recorder& r : kRecorders)
            set(r.n, recorder_of(r));
    }
    void TearDown() override
    {
        param_registry().SetTable(DefaultParamTable());
        ParamLab::TearDown();
    }

    // The requests of every channel's records device n received since its
    // list was last emptied; the list is emptied.
    static std::vector<ChannelRequest> take_channel_requests(int n)
    {
        const Json::Value got = take_all_received(n);
        std::vector<ChannelRequest> out;
        for (const Json::Value& e : got) {
            const std::string what = e["what"].asString();
            if ((what != "QUERY_PARAM" && what != "QUERY_DEFAULT_PARAM") || !e.isMember("channels"))
                continue;
            bool every = e["mask"].size() == 8;
            for (const Json::Value& word : e["mask"])
                every = every && word.asUInt() == 0xFFFFFFFFu;
            if (!every)
                continue;
            ChannelRequest q;
            q.msg = e["msg"].asInt();
            q.size = e["size"].asInt();
            q.header_size = e["header_size"].asInt();
            for (const Json::Value& c : e["channels"])
                q.channels.push_back(c.asInt());
            out.push_back(q);
        }
        return out;
    }

    // The device's records of each request's message, by the channel each
    // names, and its header (kHeaderKey), as the device answers them now.
    static std::map<std::pair<int, int>, Bytes> records_of(
        device* d, const std::vector<ChannelRequest>& asked)
    {
        std::map<std::pair<int, int>, Bytes> out;
        for (const ChannelRequest& q : asked) {
            std::vector<Bytes> records;
            Bytes header;
            EXPECT_TRUE(raw_read(d, q.msg, q.size, q.header_size, records, header)) << q.msg;
            for (size_t i = 0; i < records.size(); ++i)
                out[{ q.msg, named_channel(records[i], int(i)) }] = records[i];
            if (!header.empty())
                out[{ q.msg, kHeaderKey }] = header;
        }
        return out;
    }

    // The channels whose records differ between two reads, by message.
    static std::set<int> changed_channels(
        const std::map<std::pair<int, int>, Bytes>& before, const std::map<std::pair<int, int>, Bytes>& after)
    {
        std::set<int> out;
        for (const auto& [key, bytes] : after) {
            auto it = before.find(key);
            if (it == before.end() || it->second != bytes)
                out.insert(key.second);
        }
        for (const auto& [key, bytes] : before)
            if (!after.count(key))
                out.insert(key.second);
        return out;
    }

    static int set_typed(device* d, int message, int type, const Json::Value& data)
    {
        return set_page(d, message, data, type);
    }

    // A page of the walk: its message, the query that asked per-channel
    // records, and what the device sent.
    struct Found {
        int message;
        int type;
        std::string data;
        Json::Value answer;
        std::vector<ChannelRequest> asked;
    };

    // The pages of `messages` whose query asks every channel's records of
    // recorder n: the query 1000, or 900 with "{}" for a page read so.
    static std::vector<Found> find_pages(device* d, int n, const std::vector<int>& messages)
    {
        std::vector<Found> out;
        for (int message : messages) {
            for (const auto& [type, data] : { std::pair<int, std::string> { 1000, "" }, { 900, "{}" } }) {
                take_channel_requests(n);
                const auto [result, answer] = query(d, message, type, data);
                const std::vector<ChannelRequest> asked = take_channel_requests(n);
                if (asked.empty())
                    continue;
                out.push_back({ message, type, data, answer, asked });
                if (result != vl_success)
                    out.back().answer = Json::Value(Json::nullValue);
                break;
            }
        }
        return out;
    }

    // What the query of a found page answers against the channels the
    // device sent, one line each.
    static void check_query(const Found& page, std::vector<std::string>& found)
    {
        const std::string name = std::to_string(page.message) + " query " + std::to_string(page.type);
        if (!page.answer.isArray()) {
            found.push_back(name + ": no answer");
            return;
        }
        const std::string key = channel_key(page.answer);
        if (key.empty())
            return; // its elements name no channel: paired by place, each its record's
        std::vector<int> answered;
        for (const Json::Value& e : page.answer)
            answered.push_back(e[key].asInt());
        const ChannelRequest* own = nullptr;
        for (const ChannelRequest& q : page.asked)
            if (q.channels == answered)
                own = &q;
        if (!own) {
            std::string sent;
            for (const ChannelRequest& q : page.asked)
                sent += " " + std::to_string(q.msg) + ":" + list_text(q.channels);
            found.push_back(name + ": answers channels " + list_text(answered) + ", the device sent" + sent);
            return;
        }
        // A member of another request's record stands under the element of
        // its own channel, and only where the device sent one.
        for (const Json::Value& e : page.answer) {
            const int channel = e[key].asInt();
            bool in_others = true;
            for (const ChannelRequest& q : page.asked)
                if (&q != own)
                    in_others = in_others
                        && std::find(q.channels.begin(), q.channels.end(), channel) != q.channels.end();
            for (const std::string& member : e.getMemberNames()) {
                const Json::Value& inner = e[member];
                if (!inner.isObject() || !inner.isMember(key))
                    continue;
                if (inner[key].asInt() != channel)
                    found.push_back(name + ": \"" + member + "\" of channel " + inner[key].asString()
                        + " under channel " + std::to_string(channel));
                if (!in_others)
                    found.push_back(name + ": \"" + member + "\" under channel " + std::to_string(channel)
                        + ", of which the device sent no record");
            }
        }
    }

    // The sets of a found page by its probe, each judged by the channels
    // whose records changed in the device, one line each.
    static void check_sets(device* d, int n, const Found& page, std::vector<std::string>& found)
    {
        const std::string name = std::to_string(page.message);
        const auto probe_it = probes().find(page.message);
        if (probe_it == probes().end()) {
            found.push_back(name + ": names a channel, and the walk has no probe for it");
            return;
        }
        const Probe& probe = probe_it->second;
        if (probe.form == Probe::read_only || !page.answer.isArray() || page.answer.empty())
            return;
        const std::string key = channel_key(page.answer);
        const Json::Value target = page.answer[page.answer.size() - 1];
        const int channel = key.empty() ? -1 : target[key].asInt();

        // One set, and the channels it changed: `channel` alone (any one
        // channel where the elements name none).
        auto judge = [&](const std::string& what, const std::function<int()>& run) {
            const auto before = records_of(d, page.asked);
            const int result = run();
            if (result != vl_success) {
                found.push_back(name + " " + what + ": answers " + std::to_string(result));
                return;
            }
            const std::set<int> changed = changed_channels(before, records_of(d, page.asked));
            const bool alone = channel >= 0 ? changed == std::set<int> { channel } : changed.size() == 1;
            if (!alone)
                found.push_back(name + " " + what + ": changed channels "
                    + list_text(std::vector<int>(changed.begin(), changed.end())) + " for channel "
                    + std::to_string(channel));
        };
        switch (probe.form) {
        case Probe::list:
        case Probe::list_whole: {
            // Set back as it came first: keys a set writes that no answer
            // carries settle, and nothing of the device is left to change
            // but the probe.
            const int settled = set_page(d, page.message, page.answer);
            if (settled != vl_success) {
                found.push_back(name + " set back: answers " + std::to_string(settled));
                return;
            }
            Json::Value changed = page.answer;
            const int first = other_than(at_path(changed[changed.size() - 1], probe.path), probe);
            at_path(changed[changed.size() - 1], probe.path) = first;
            judge("with the last element changed", [&] { return set_page(d, page.message, changed); });
            if (probe.form == Probe::list_whole)
                return;
            Json::Value alone(Json::arrayValue);
            alone.append(changed[changed.size() - 1]);
            const int second = other_than(Json::Value(first), probe);
            at_path(alone[0], probe.path) = second;
            judge("of the last element alone", [&] { return set_page(d, page.message, alone); });
            // The page answers the change at that channel.
            const Json::Value again = query(d, page.message, page.type, page.data).second;
            bool read_back = false;
            for (Json::Value e : again)
                read_back = read_back
                    || (e[key].asInt() == channel
                        && at_path(e, probe.answered.empty() ? probe.path : probe.answered) == second);
            if (!read_back)
                found.push_back(
                    name + ": channel " + std::to_string(channel) + " does not answer its change");
            return;
        }
        case Probe::one_channel: {
            Json::Value data = target;
            at_path(data, probe.path) = other_than(at_path(data, probe.path), probe);
            judge("of its own channel", [&] { return set_typed(d, page.message, channel, data); });
            return;
        }
        case Probe::unbind: {
            Json::Value data(Json::objectValue);
            data["type"] = 2;
            data["data"][0]["deleteindex"] = channel;
            std::vector<Bytes> listed;
            Bytes header;
            ASSERT_TRUE(raw_read(d, page.asked.front().msg, page.asked.front().size, 0, listed, header));
            judge("unbinding the last channel", [&] { return set_page(d, page.message, data); });
            // Bound again as it was: an unbound channel is offline, and the
            // pages walked after it must find the recorder as it came.
            for (size_t i = 0; i < listed.size(); ++i)
                store(n, page.message, named_channel(listed[i], int(i)), listed[i]);
            return;
        }
        case Probe::read_only:
            return;
        }
    }

    // The walk of `messages` on every recorder: one line per fault, and the
    // pages found on each.
    static std::vector<std::string> walk(
        const std::vector<int>& messages, std::map<std::string, std::set<int>>* pages = nullptr)
    {
        std::vector<std::string> found;
        for (const Recorder& r : kRecorders) {
            set(r.n, recorder_of(r)); // as it came: an earlier walk's sets undone
            Login l;
            log_in(l, r.n);
            std::vector<std::string> here;
            std::vector<Found> found_here = find_pages(l.dev, r.n, messages);
            // A page whose set takes a channel offline goes last.
            std::stable_partition(found_here.begin(), found_here.end(), [](const Found& page) {
                const auto probe = probes().find(page.message);
                return probe == probes().end() || probe->second.form != Probe::unbind;
            });
            for (const Found& page : found_here) {
                if (pages)
                    (*pages)[r.name].insert(page.message);
                check_query(page, here);
                check_sets(l.dev, r.n, page, here);
            }
            for (const std::string& line : here)
                found.push_back(std::string(r.name) + ": " + line);
        }
        return found;
    }

    static std::string lines(const std::vector<std::string>& found)
    {
        std::string text;
        for (const std::string& line : found)
            text += line + "\n";
        return text;
    }
};

} // namespace

TEST_F(ChannelRecordsLab, EveryPageWhoseRecordsNameAChannelPairsThemByThatChannel)
{
    std::map<std::string, std::set<int>> pages;
    const std::vector<std::string> found = walk(registry_messages(), &pages);
    EXPECT_TRUE(found.empty()) << lines(found);
    // The pages the walk finds, on every recorder.
    const std::set<int> expected
        = { 508, 516, 518, 519, 520, 530, 570, 571, 572, 573, 702, 715, 723, 805, 808, 815, 838, 160825 };
    for (const Recorder& r : kRecorders)
        EXPECT_EQ(pages[r.name], expected) << r.name;
}

TEST_F(ChannelRecordsLab, APagePlantedToPairByPlaceFailsTheWalk)
{
    std::vector<ParamRegistryEntry> table = DefaultParamTable();
    for (ParamRegistryEntry& entry : table)
        if (entry.message == VLNET_PARAM_MAIN_STREAM)
            entry.create = MakeParam<PlacePairedMainStream>;
    param_registry().SetTable(table);
    const std::vector<std::string> found = walk({ VLNET_PARAM_MAIN_STREAM });
    auto finds = [&](const std::string& recorder, const std::string& words) {
        return std::any_of(found.begin(), found.end(), [&](const std::string& line) {
            return line.rfind(recorder + ": 570", 0) == 0 && line.find(words) != std::string::npos;
        });
    };
    // Where channel 0 sent no record, every "ch" is one short; with a gap
    // in the middle, those after it. A set of the last element alone
    // changes the first channel's record.
    for (const Recorder& r : kRecorders) {
        if (r.offline_records)
            continue; // the main stream whole: place and channel agree
        EXPECT_TRUE(finds(r.name, "answers channels")) << lines(found);
        EXPECT_TRUE(finds(r.name, "of the last element alone: changed channels")) << lines(found);
    }
}

// A recorder whose main stream answers no record while its alarm stream
// answers some: the page has no element, keeps nothing, and a set sends
// nothing until the main stream comes.
TEST_F(ChannelRecordsLab, TheAlarmStreamWithoutMainStreamRecordsAnswersNoChannelAndItsSetSendsNothing)
{
    const Recorder& r = kRecorders[2]; // channel 0 offline: alarm stream of 1 to 3
    set(r.n, recorder_of(r));
    param_faults(r.n, R"({"570": {"empty": true}})");
    Login l;
    log_in(l, r.n);
    take_channel_requests(r.n);
    const auto [result, answer] = query(l.dev, VLNET_PARAM_ALARM_STREAM);
    EXPECT_EQ(result, vl_success);
    EXPECT_EQ(answer, Json::Value(Json::arrayValue)) << "no channel of the page";
    const std::vector<ChannelRequest> asked = take_channel_requests(r.n);
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].channels, std::vector<int>({ 1, 2, 3 })) << "the alarm stream was there";
    EXPECT_TRUE(asked[1].channels.empty());

    Json::Value element(Json::objectValue);
    element["ch"] = 1;
    element["AlarmStream"]["Fps"] = 8;
    Json::Value one(Json::arrayValue);
    one.append(element);
    for (const Json::Value& data : { Json::Value(Json::arrayValue), one }) {
        SCOPED_TRACE(vljson::write_compact(data));
        EXPECT_EQ(set_page(l.dev, VLNET_PARAM_ALARM_STREAM, data), vl_fail);
        EXPECT_TRUE(received(r.n, "SET_PARAM").empty()) << "nothing sent";
        EXPECT_EQ(take_channel_requests(r.n).size(), 2u) << "the page asked again, both streams";
    }

    // Once the main stream answers, the set goes out, to channel 1 alone
    // (with its main stream as the main stream's own page answers it).
    param_faults(r.n, "{}");
    const Json::Value main = query(l.dev, VLNET_PARAM_MAIN_STREAM).second;
    ASSERT_EQ(main.size(), 4u);
    one[0] = main[1];
    one[0]["AlarmStream"]["Fps"] = 8;
    std::vector<Bytes> before;
    Bytes header;
    ASSERT_TRUE(raw_read(l.dev, VLNET_PARAM_ALARM_STREAM, VLNET_PARAM_STREAM_SIZE, 0, before, header));
    ASSERT_EQ(set_page(l.dev, VLNET_PARAM_ALARM_STREAM, one), vl_success);
    std::vector<Bytes> after;
    ASSERT_TRUE(raw_read(l.dev, VLNET_PARAM_ALARM_STREAM, VLNET_PARAM_STREAM_SIZE, 0, after, header));
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(named_channel(after[0], 0), 1);
    EXPECT_EQ(after[0][17], 8) << "channel 1's alarm stream";
    EXPECT_EQ(after[1], before[1]);
    EXPECT_EQ(after[2], before[2]);
}

} // namespace channel_records_lab_test
