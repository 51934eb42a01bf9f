// What the integrator's page says a set does with each key its data leaves
// out, held to the pages themselves, so that neither can drift from the
// other: the table "What a set writes of each key" of docs/INTEGRATING.md
// gives, for every set of every page, the keys written as 0 or "" when left
// out, those written only when given (the rest kept as the device's last
// query left it), those never written and those the set cannot do without.
// Every key of a page's field tables has its row with the rule its table
// gives it; every key whose rule a class's own code decides (a credential
// page, a region form, a first user) has its row with the rule a set
// through the fake network SDK shows; no row names another key.
#include "integrating_tables.h"
#include "param_test_fixture.h"
#include "params/AlarmParams.h"
#include "params/ChannelOsdParams.h"
#include "params/CloudPushParams.h"
#include "params/DeviceInfoParams.h"
#include "params/EncodeParams.h"
#include "params/ImageParams.h"
#include "params/IpChannelParams.h"
#include "params/LiveViewParams.h"
#include "params/NetworkParams.h"
#include "params/PirFloodParams.h"
#include "params/RecPlanParams.h"
#include "params/RecordingParams.h"
#include "params/UserParams.h"
#include "params/param_fields.h"
#include "vlplay_test.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace key_rule_contract_test
{

using namespace param_test;

// The rules, as the table's "left out" column writes them.
const std::string kZero = "0 or \"\"";
// These four strings are compared verbatim with the "left out" cell of the integrator's table.
// rows_of lists them first, in this order. Every conditioned rule further down is one of them
// followed by a parenthesised condition, so their spelling and the document's must change
// together.
const std::string kKept = "kept";
const std::string kNotWritten = "not written";
const std::string kRefused = "refused";

// A set of a page: its message and the set column ("2000", "0..254",
// "801", "2000, type 0", ...).
using SetName = std::pair<int, std::string>;

// Key -> rule, of one set, in the order the keys first came.
struct Rules {
    // Keys in the order they were first added. put on a key that is already present changes only
    // its rule, so a set's keys keep the order in which the tables, the probes or the document
    // first named them.
    std::vector<std::string> order;
    // The rule of each key in order. Only add inserts into either member, so the two always hold
    // the same keys.
    std::map<std::string, std::string> rule;

    // False when the key had a rule already (which it keeps).
    bool add(const std::string& key, const std::string& r)
    {
        // A repeated key is refused here and keeps its first rule. documented_rules reports every
        // such repeat, while add_rules reports one only when the second rule differs.
        if (rule.count(key))
            return false;
        order.push_back(key);
        rule[key] = r;
        return true;
    }
    // Lets a later source win: the probes' rules go in through put and replace the rule
    // table_rules gave the same key, without moving the key.
    void put(const std::string& key, const std::string& r)
    {
        if (!add(key, r))
            rule[key] = r;
    }
    bool empty() const { return rule.empty(); }
};

// A set of message 12 with the set column "0..254" prints as "12 (0..254)". Every failure message
// about a set begins with this text.
std::string name_of(const SetName& s)
{
    return std::to_string(s.first) + " (" + s.second + ")";
}

// The members of an object ("object.member") that share one rule as the
// object's key alone, deepest first, in the place of its first member.
Rules collapsed(const Rules& in)
{
    // Works on a copy, and each pass folds at most one parent before starting over, so nested
    // objects fold level by level. Example with every rule "kept": a, b.c.d, b.c.e, b.f. The first
    // pass folds b.c.d and b.c.e into b.c, giving a, b.c, b.f. The next pass folds b.c and b.f
    // into b, giving a, b. The third pass finds no parent and stops.
    Rules out = in;
    // The loop actually ends through the break below once no parent can fold. changed is reset and
    // set again only to keep the loop running after each fold.
    for (bool changed = true; changed;) {
        changed = false;
        // The deepest parent of a member key.
        std::string parent;
        for (const std::string& key : out.order) {
            // A key without a dot is a top-level key and has no parent to fold into.
            const size_t dot = key.rfind('.');
            if (dot == std::string::npos)
                continue;
            const std::string p = key.substr(0, dot);
            // A key that is itself the prefix of other keys is skipped. Only a deepest member
            // proposes its parent, so folding always starts at the deepest level.
            bool deeper = false;
            for (const std::string& other : out.order)
                deeper = deeper || (other.rfind(key + ".", 0) == 0);
            if (!deeper) {
                // Collects the rules of every key under p at any depth. Exactly one distinct rule
                // means the whole object can stand as p alone. If b.c.d is kept and b.c.e is 0 or
                // "", b.c never folds, and neither does b.
                std::set<std::string> rules;
                for (const std::string& other : out.order) {
                    if (other.rfind(p + ".", 0) == 0)
                        rules.insert(out.rule.at(other));
                }
                if (rules.size() == 1) {
                    parent = p;
                    break;
                }
            }
        }
        // No parent with a single rule is left, so the set is as folded as it can be.
        if (parent.empty())
            break;
        Rules next;
        // Each member of the parent is replaced by the parent in the place of its first member.
        // The later members' add calls are refused and dropped, which loses nothing because they
        // all share that rule.
        for (const std::string& key : out.order) {
            if (key.rfind(parent + ".", 0) == 0)
                next.add(parent, out.rule.at(key));
            else
                next.add(key, out.rule.at(key));
        }
        out = next;
        changed = true;
    }
    return out;
}

// The rules the integrator's page documents, by set; a row that does not
// read, or a key written twice, is a failure of its own.
std::map<SetName, Rules> documented_rules()
{
    std::map<SetName, Rules> out;
    // Each row gives its message, its set column, one rule and the keys listed under that rule.
    for (const integrating_tables::Row& row : integrating_tables::key_rules(VL_INTEGRATING_DOC)) {
        // Rows with the same message and set column merge into one Rules, so one set may be
        // documented in several rows, one per rule.
        Rules& rules = out[{ row.message, row.set }];
        for (const std::string& key : row.keys) {
            // A key named twice for one set fails here, whether both names are in one row or in
            // two rows with different rules. The first rule stays.
            if (!rules.add(key, row.rule))
                ADD_FAILURE() << row.message << " (" << row.set << ") \"" << key << "\": documented twice";
        }
    }
    return out;
}

// The rows of one set as the integrator's page writes them: one per rule,
// the usual rules first.
std::string rows_of(const SetName& set, const Rules& rules)
{
    // The four usual rules come first in this fixed order. Any other rule follows in the order its
    // first key appears. Example: a kept, b "0 or "" (mode 1)", c kept gives two rows: kept with
    // "a", "c", then the mode 1 rule with "b".
    std::vector<std::string> order = { kZero, kKept, kNotWritten, kRefused };
    for (const std::string& key : rules.order) {
        const std::string& r = rules.rule.at(key);
        if (std::find(order.begin(), order.end(), r) == order.end())
            order.push_back(r);
    }
    std::ostringstream out;
    // One line per rule that has keys, in the form | message | set | rule | "key", "key" |. A rule
    // without keys prints nothing, so the result can be pasted into the document as it stands when
    // the comparison fails.
    for (const std::string& r : order) {
        std::string keys;
        for (const std::string& key : rules.order) {
            if (rules.rule.at(key) == r)
                keys += (keys.empty() ? "\"" : ", \"") + key + "\"";
        }
        if (!keys.empty())
            out << "| " << set.first << " | " << set.second << " | " << r << " | " << keys << " |\n";
    }
    return out.str();
}

// ---- The rules the field tables give ------------------------------------------

// How a set uses a table: the rule of each field by its set rule, or one
// rule for every field the table writes (a one-channel set writes each key
// only when given; a page that writes none of an answer's keys).
struct TableUse {
    // The table whose fields the set reads. add_rules walks it and the member tables of its object
    // fields.
    const vlparam::field_table* table;
    // When given, this replaces the rule rule_of would derive from each field's own set rule.
    const char* every = nullptr; // the rule of every field but those only answered
    const char* answered = nullptr; // the rule of those only answered (default: not written)
    // Appended only to the rules of fields the set writes, never to the rule of a query-only
    // field.
    const char* condition = nullptr; // after the rule of every field the set writes
};

// One set of a page and the tables it writes.
struct SetTables {
    // The page's message, and the set column text exactly as the document writes it (for example
    // "2000, type 3").
    int message;
    const char* set;
    std::vector<TableUse> tables;
    // The set writes into zeros, not into what the device's last query
    // delivered: a key given only when present is 0 when left out.
    bool zero_base = false;
};

// The rule a field's set rule gives it.
std::string rule_of(const vlparam::field& f, const TableUse& use, bool zero_base)
{
    // A query-only field is not written by the set. It gets the answered rule, or kNotWritten by
    // default, and never the condition.
    if (f.set == vlparam::set_rule::query_only)
        return use.answered ? use.answered : kNotWritten;
    // An every rule overrides the field's own set rule. With kLiveParamFields and every kKept,
    // each written field is "kept", whatever its set rule says.
    const std::string condition = use.condition ? use.condition : "";
    if (use.every)
        return use.every + condition;
    // A field written only when given is 0 or "" when left out if the set starts from zeros, and
    // otherwise keeps what the last query delivered. Example: an if_set field of
    // kRecConfigHeaderFields, not zero-based, with the condition kOfCurrentElement, yields "kept
    // (element "curCh")".
    if (f.set == vlparam::set_rule::if_set || f.set == vlparam::set_rule::if_present)
        return (zero_base ? kZero : kKept) + condition;
    // Any other set rule writes the field whether or not it is given, so a missing key becomes 0
    // or "".
    return kZero + condition;
}

// The keys of the whole device that 519 and 805 write from one element.
const char* const kOfCurrentElement = " (element \"curCh\")";

// The keys of `table` a set reads, nested members as "object.member".
void add_rules(const vlparam::field_table& table, const TableUse& use, bool zero_base,
    const std::string& prefix, const SetName& set, Rules& out)
{
    // Two tables giving one key the same rule is accepted silently. A different rule is a failure,
    // and the first rule stays.
    auto add = [&](const std::string& key, const std::string& rule) {
        if (!out.add(key, rule) && out.rule.at(key) != rule)
            ADD_FAILURE() << name_of(set) << " \"" << key << "\": two tables give it two rules";
    };
    for (size_t i = 0; i < table.count; ++i) {
        const vlparam::field& f = table.fields[i];
        const std::string key = prefix + f.key;
        // An object with a member table contributes its members as "object.member", recursively,
        // which is how keys such as "DSTSet.StartDate" arise. A query-only object falls through
        // and gets one rule under its own key.
        if (f.type == vlparam::kind::object && f.members && f.set != vlparam::set_rule::query_only) {
            add_rules(*f.members, use, zero_base, key + ".", set, out);
            continue;
        }
        // A flat day pattern is read from its two per-day keys, lo_key and hi_key, each with the
        // field's rule, and never from its answer key.
        if (f.type == vlparam::kind::day_pattern && f.form == vlparam::array_form::flat) {
            // The set reads a number per day under each of two keys of its
            // own; the answer's key is not read.
            add(prefix + f.lo_key, rule_of(f, use, zero_base));
            add(prefix + f.hi_key, rule_of(f, use, zero_base));
            continue;
        }
        // other_key with a set_key means the set reads the value under set_key, so the row names
        // that key instead of the answer's. Without a set_key, the field's own key is used.
        const bool other = f.set == vlparam::set_rule::other_key && f.set_key;
        add(other ? prefix + f.set_key : key, rule_of(f, use, zero_base));
    }
}

// The sets whose tables the library's own object does not give through its
// layout (those of a page not built on the list or structure pattern, or
// written from further tables), and the tables of the sets whose every
// field one rule governs.
const std::vector<SetTables>& further_set_tables()
{
    // Built once, on the first call. The rules taken with c_str() point into namespace-scope
    // constants defined earlier in this file, so they stay valid for the whole run. Each entry is
    // {message, set column, tables, zero_base}, and each TableUse is {table, every, answered,
    // condition}. The push, Dropbox and IP-channel type 3 sets write into zeros.
    static const std::vector<SetTables> tables = {
        { VLNET_PARAM_PUSH, "2000", { { &kPushFields } }, true },
        { VLNET_PARAM_DROPBOX, "2000", { { &kDropBoxFields } }, true },
        { VLNET_PARAM_NETWORK, "2000", { { &kNetBaseFields }, { &kNetRtspFields } } },
        { VLNET_PARAM_ALARM_STREAM, "2000", { { &kMainEncodeFields } } },
        { VLNET_PARAM_MOBILE_STREAM, "2000", { { &kAreaEncodeFields } } },
        { VLNET_PARAM_RECORD_PLAN, "2000", { { &kRecPlanSmartFields } } },
        { VLNET_PARAM_RECORD_CONFIG, "2000",
            { { &kRecConfigHeaderFields, nullptr, nullptr, kOfCurrentElement } } },
        { VLNET_PARAM_CLOUD_STORAGE, "2000",
            { { &kCloudStorageHeaderFields, nullptr, nullptr, kOfCurrentElement } } },
        { VLNET_PARAM_ALARM_IN_GROUPS, "2000", { { &kAlarmNewIOFields[1] }, { &kAlarmNewIOFields[2] } } },
        // The device information and the disks: the set writes a few keys
        // (their rows below); every other key of the answer goes back.
        { VLNET_PARAM_VERSION, "2000",
            { { &kSysInfFields, kNotWritten.c_str() }, { &kSysInfSecondFields, kNotWritten.c_str() } } },
        { VLNET_PARAM_STORAGE, "2000",
            { { &kHddHeaderFields, kNotWritten.c_str() }, { &kHddDiskFields, kNotWritten.c_str() } } },
        // The one-channel sets write each value only when given.
        { VLNET_PARAM_LIVE, "0..254", { { &kLiveParamFields, kKept.c_str() } } },
        { VLNET_PARAM_LIVE_CHANNEL, "0..254", { { &kLiveChannelFields, kKept.c_str(), kKept.c_str() } } },
        { VLNET_PARAM_IMAGE, "0..254", { { &kVideoSetChannelFields, kNotWritten.c_str() } } },
        // The IP channels' variants, each with its data's own keys; the
        // camera network (type 3) is written from zeros.
        { VLNET_PARAM_IP_CHANNELS, "2000, type 0", { { &kIpChannelAddFields } } },
        { VLNET_PARAM_IP_CHANNELS, "2000, type 1", { { &kIpChannelAliasFields } } },
        { VLNET_PARAM_IP_CHANNELS, "2000, type 3", { { &kCameraNetworkFields } }, true },
    };
    return tables;
}

// The pages whose set of the page (2000) writes into zeros.
const std::set<int> kZeroBase = { VLNET_PARAM_WIZARD, VLNET_PARAM_PUSH_SUBSCRIPTION };
// The pages no set of the page writes (read only).
const std::set<int> kReadOnly = { VLNET_PARAM_RECORD_STATUS };

// Every set's rules as the tables give them, members of objects apart.
std::map<SetName, Rules> table_rules()
{
    std::map<SetName, Rules> out;
    // Each registered page is created once so its layout can be read. Only list and structure
    // pages yield tables here. Pages of other kinds contribute only through further_set_tables and
    // the probes.
    for (const ParamRegistryEntry& entry : DefaultParamTable()) {
        // A read-only page gets no expected rules, so any documented row for it fails as a key no
        // set reads.
        if (kReadOnly.count(entry.message))
            continue;
        // The page is owned here and destroyed at the end of each iteration, so nothing outlives
        // the reading of its layout.
        std::unique_ptr<CParamBase> page(entry.create());
        const bool zero = kZeroBase.count(entry.message) != 0;
        const SetName set { entry.message, "2000" };
        // The empty TableUse has no every, answered or condition, so each field's rule comes from
        // its own set rule. out[set] is created only inside these branches, so a page of another
        // kind has no entry unless a further table or a probe adds one.
        if (const auto* list = dynamic_cast<const CParamList*>(page.get()))
            add_rules(list->layout().fields, {}, zero, "", set, out[set]);
        else if (const auto* structure = dynamic_cast<const CParamStruct*>(page.get()))
            add_rules(structure->layout().fields, {}, zero, "", set, out[set]);
    }
    // Further tables merge into the set's entry if one exists. add_rules then reports any key
    // whose rule differs between the layout and a further table.
    for (const SetTables& s : further_set_tables()) {
        const SetName set { s.message, s.set };
        for (const TableUse& use : s.tables)
            add_rules(*use.table, use, s.zero_base, "", set, out[set]);
    }
    return out;
}

} // namespace key_rule_contract_test

namespace key_rule_contract_test
{

// A record or structure of `size` bytes as a device sends it: its size,
// then every byte a pattern of `marker` that is never 0, so that a field a
// set writes as 0 shows.
Bytes filled(size_t size, uint8_t marker)
{
    Bytes b(size);
    // Byte i is marker + 7*i modulo 256, and a 0 is stored as 1. With marker 3, byte 219 gives 3 +
    // 1533 = 1536, which is 0 modulo 256, so it is stored as 1. Bytes 0 to 3 are skipped here
    // because they take the size word.
    for (size_t i = 4; i < size; ++i) {
        const uint8_t v = uint8_t(marker + i * 7);
        b[i] = v ? v : 1;
    }
    // A buffer of fewer than four bytes gets no size word and stays all zeros.
    if (size >= 4)
        put_u32(b, 0, uint32_t(size));
    return b;
}

// The same, of channel `channel`: its mask word at offset 4.
Bytes filled_of(size_t size, int channel, uint8_t marker)
{
    // Bytes 4 to 7 of filled's pattern are replaced by ChannelMaskWord(channel). The size word and
    // every later byte stay as filled made them.
    Bytes b = filled(size, marker);
    put_u32(b, 4, ChannelMaskWord(channel));
    return b;
}

Bytes span(const Bytes& b, size_t at, size_t n)
{
    // A range past the end gives an empty vector instead of a read beyond the buffer, so a short
    // record shows as a failed comparison. For example, 4 bytes at offset 8 of a 10-byte record is
    // empty.
    return b.size() >= at + n ? Bytes(b.begin() + long(at), b.begin() + long(at + n)) : Bytes();
}

Bytes zeros(size_t n)
{
    return Bytes(n, 0);
}

// The bytes a plain field of a table covers (no object), with the bits
// outside a bit field cleared.
Bytes field_bytes(const vlparam::field& f, const Bytes& record)
{
    using vlparam::kind;
    // The size of one element in bytes; an array field covers count elements of this size.
    size_t element = 0;
    switch (f.type) {
    case kind::u8:
        element = 1;
        break;
    case kind::u16:
    case kind::s16:
        element = 2;
        break;
    case kind::u32:
    case kind::i32:
    case kind::mask32:
    case kind::ip4:
        element = 4;
        break;
    case kind::u64:
        element = 8;
        break;
    // A text field covers width bytes.
    case kind::text:
        element = f.width;
        break;
    // Enough whole bytes to hold bits shift to shift+width-1. For shift 6 and width 4, (6 + 4 + 7)
    // / 8 gives 2 bytes.
    case kind::bits:
        element = (f.shift + f.width + 7) / 8;
        break;
    // Objects and the other kinds with no fixed plain size cannot be compared byte for byte. They
    // fail here and give an empty vector.
    default:
        ADD_FAILURE() << f.key << ": no plain field";
        return Bytes();
    }
    // A count of 0 means a single element. Otherwise the span covers element*count bytes from the
    // field's offset.
    Bytes out = span(record, f.offset, f.count ? element * f.count : element);
    // Bits are counted from the low bit of the first byte. For shift 6 and width 4, bits 6 and 7
    // of byte 0 and bits 0 and 1 of byte 1 stay, and every other bit is cleared, so fields sharing
    // those bytes do not affect the comparison.
    if (f.type == kind::bits) {
        for (size_t bit = 0; bit < 8 * out.size(); ++bit) {
            if (bit < f.shift || bit >= size_t(f.shift) + f.width)
                out[bit / 8] &= uint8_t(~(1u << (bit % 8)));
        }
    }
    return out;
}

// `v` without the keys.
Json::Value without(Json::Value v, std::initializer_list<const char*> keys)
{
    // v is taken by value, so the caller's tree is unchanged. A key that is not present is simply
    // not removed.
    for (const char* key : keys)
        v.removeMember(key);
    return v;
}

// The helpers work on the fixture's fake SDK (sdk) and device handle (dev). Every put clears the
// recorded calls first, so sent_call and its wrappers see only what the latest set sent.
class KeyRuleContractTest : public LibraryParamTest
{
public:
    // A set whose keys' rule its class's own code decides, shown through
    // the fake network SDK.
    struct Probe {
        // The set whose rows the probe's rules are held against.
        SetName set;
        // Merged into the expected rules with put, so these rules replace whatever the tables give
        // the same keys.
        Rules rules;
        // Run by the second test against a fresh device. Each check fills sdk.params itself before
        // asking or setting.
        std::function<void()> check;
    };
    // Built anew on each call. The checks capture this, so they must run on the fixture that built
    // them.
    std::vector<Probe> probes();

protected:
    // type defaults to 1000, the query type every probe uses unless it passes its own.
    Json::Value ask(int message, int type = 1000) { return answer_of(dev, message, type); }
    // A query with data.
    Json::Value ask_with(int message, int type, const std::string& data)
    {
        // data travels as a string holding JSON text, for example {"nClient": 165}, and not as a
        // nested object.
        Json::Value request(Json::objectValue);
        request["message"] = message;
        request["type"] = type;
        request["data"] = data;
        std::vector<char> out(1 << 20);
        const int r = vl_query_param(dev, write(request).c_str(), out.data(), int(out.size()));
        // EXPECT rather than ASSERT, so the helper can still return. A failed query gives a null
        // Json::Value.
        EXPECT_EQ(r, vl_success) << message;
        return r == vl_success ? parse(out.data()) : Json::Value();
    }
    // A set of `data` after the requests so far are forgotten.
    int put(int message, const Json::Value& data, int type = 2000)
    {
        // Clears the recorded calls so that only the calls this set makes are inspected. The
        // queries it makes first are forgotten too.
        sdk.param_calls.clear();
        return set(dev, message, write(data).c_str(), type);
    }
    // The last set of `command` since the last put: its structure (or
    // header) and its records.
    const fake::Sdk::ParamCall* sent_call(int command)
    {
        // Later matches overwrite earlier ones, so the last set of command wins when one set sends
        // several. The pointer refers into sdk.param_calls and is valid only until the next put
        // clears it.
        const fake::Sdk::ParamCall* found = nullptr;
        for (const auto& c : sdk.param_calls) {
            if (c.call == "set" && c.command == command)
                found = &c;
        }
        return found;
    }
    Bytes sent_structure(int command)
    {
        // Both a structure page and a list page's header come back from the call's header field.
        // Without a set of command, the result is an empty vector and a failure.
        const auto* c = sent_call(command);
        EXPECT_NE(c, nullptr) << "no set of " << command;
        return c ? c->header : Bytes();
    }
    Bytes sent_record(int command, size_t index)
    {
        // index must be below the number of records sent. Otherwise this records a failure and
        // gives an empty vector, so the caller's comparison fails instead of reading out of range.
        const auto* c = sent_call(command);
        EXPECT_TRUE(c && c->records.size() > index) << "no record " << index << " in a set of " << command;
        return c && c->records.size() > index ? c->records[index] : Bytes();
    }
    // A device of `type` whose login says `outputs` alarm outputs, in place
    // of the fixture's.
    void use_device(int type, int outputs, int channels = 4)
    {
        // The fake device is replaced before make_device, so the new handle is made against it.
        // outputs is stored as a single byte.
        sdk.dev = fake::device_of_type(type, channels);
        sdk.dev.alarm_out_num = uint8_t(outputs);
        dev = make_device();
        sdk.status(101);
    }
    // The channel status message of `words.size()` channels, channel c's
    // region abilities word set to words[c].
    void channel_status(const std::vector<uint32_t>& words)
    {
        // One VLNET_CHANNEL_STATUS per entry of words, each changed in place. The motion probe,
        // for example, passes {1 << 8, 1 << 30, 0} for three channels.
        auto payload = connection_test::channel_payload(int(words.size()));
        for (size_t c = 0; c < words.size(); ++c) {
            auto* r
                = reinterpret_cast<VLNET_CHANNEL_STATUS*>(payload.data() + c * sizeof(VLNET_CHANNEL_STATUS));
            r->abilities_arr[2] = words[c];
        }
        // Delivered through the fake SDK as message 611, with the payload's full size.
        sdk.message(611, payload.data(), int(payload.size()));
    }
};

} // namespace key_rule_contract_test

namespace key_rule_contract_test
{

namespace
{

// Rules of a probe: every key of `keys` under `rule`.
Rules rules_of(std::initializer_list<std::pair<std::vector<std::string>, std::string>> groups)
{
    Rules out;
    // Groups are taken in order through add, so a key named in two groups keeps the first group's
    // rule.
    for (const auto& [keys, rule] : groups) {
        for (const std::string& key : keys)
            out.add(key, rule);
    }
    return out;
}

// Only the table's top-level keys. Members of an object field are not expanded into
// "object.member".
std::vector<std::string> keys_of(const vlparam::field_table& table)
{
    std::vector<std::string> out;
    for (size_t i = 0; i < table.count; ++i)
        out.push_back(table.fields[i].key);
    return out;
}

// Shorthands for the network page, which the first three probes use.
constexpr int kNet = VLNET_PARAM_NETWORK;
constexpr size_t kNetSize = VLNET_PARAM_NETWORK_SIZE;

// Conditioned rules: a base rule followed by a parenthesised condition, spelled exactly as the
// integrator's table writes it. Because they are matched verbatim, these texts and the document
// must change together.
const std::string kOnItsPage = kZero + " (its page)";
const std::string kWithSwitch = kZero + " (with \"switchIPAddr\")";
const std::string kWith600 = kZero + " (with 600)";
const std::string kUsersOneOn = kZero + " (users 1 on)";
const std::string kUnmasked = kZero + " (unmasked)";
const std::string kUnlessUnchanged = kZero + " (unless \"bChangedPsw\" is 0)";
const std::string kBlocks = kKept + " (blocks)";
const std::string kRectangles = kZero + " (rectangles)";
const std::string kItsForm = kRefused + " (its form)";
const std::string kModeOne = kZero + " (mode 1)";
// Not built on a base rule. rows_of lists it after the four usual rules, as it does any other
// rule.
const std::string kTypesChannel = "the type's channel";
const std::string kChosen = kKept + " (chosen by \"key\")";
const std::string kChosenZero = kZero + " (chosen by \"key\")";
// The rule of a key whose set writes it as 1 when it is left out.
const std::string kOne = "1";
const std::string kBoth = kKept + " (both)";
const std::string kWithItsFirst = kKept + " (with its \"_0\" key)";

} // namespace

// The probes cover keys whose rule the page's code decides, not its tables. Each one fills the
// fake SDK, sets with some keys left out, and compares the sent bytes against the filled pattern,
// where a kept key shows its marker bytes and a written key shows zeros.
std::vector<KeyRuleContractTest::Probe> KeyRuleContractTest::probes()
{
    // The network page with `mode` and the IPv6 switch as the device has
    // them; its three structures filled.
    auto network = [this](uint8_t mode, uint8_t use_ipv6) {
        // The network structure is filled with marker 11. The byte at 24 takes mode and the byte
        // at 265 the IPv6 switch. A copy is returned so a check can compare the sent bytes with
        // what was delivered.
        Bytes net = filled(kNetSize, 11);
        net[24] = mode;
        net[265] = use_ipv6;
        sdk.params[kNet].structure = net;
        sdk.params[VLNET_PARAM_IPV6].structure = filled(VLNET_PARAM_IPV6_SIZE, 5);
        sdk.params[VLNET_PARAM_RTSP].structure = filled(VLNET_PARAM_RTSP_SIZE, 9);
        return net;
    };
    // Two users as the device delivers them.
    auto users = [this] {
        // Two user records, with markers 21 and 37, for channels 0 and 1. A copy is returned so
        // later comparisons use the bytes as delivered.
        sdk.params[VLNET_PARAM_USERS].header = filled(VLNET_PARAM_USERS_HEADER_SIZE, 2);
        sdk.params[VLNET_PARAM_USERS].records
            = { filled_of(VLNET_PARAM_USERS_SIZE, 0, 21), filled_of(VLNET_PARAM_USERS_SIZE, 1, 37) };
        return sdk.params[VLNET_PARAM_USERS].records;
    };
    return {
        { { kNet, "2000" },
            rules_of({ { { "PPPOEuser", "Password", "APN", "DialCode", "WirelessUser", "WirelessPwd",
                             "User3G", "Pwd3G" },
                kOnItsPage } }),
            [=] {
                const Bytes net = network(0, 0);
                // Each credential text and the offset of its 36 bytes in the network structure.
                const std::pair<const char*, size_t> texts[] = { { "PPPOEuser", 36 }, { "Password", 72 },
                    { "APN", 108 }, { "DialCode", 144 }, { "WirelessUser", 180 }, { "WirelessPwd", 216 },
                    { "User3G", 280 }, { "Pwd3G", 316 } };
                const std::set<std::string> pppoe = { "PPPOEuser", "Password" };
                const std::set<std::string> g3
                    = { "APN", "DialCode", "WirelessUser", "WirelessPwd", "User3G", "Pwd3G" };
                const std::set<std::string> wifi = { "WirelessUser", "WirelessPwd" };
                struct Case {
                    int mode;
                    int page;
                    std::set<std::string> written;
                };
                // {NetworkMode, curPage, texts written}. Mode 1 or page 1 writes the PPPoE pair,
                // mode 3 or page 2 the six 3G texts, and mode 4 or page 3 the wireless pair. {1,
                // 3} shows the mode decides when both point somewhere. Mode 2 and page 0 write
                // none.
                const Case cases[] = { { 1, 0, pppoe }, { 0, 1, pppoe }, { 1, 3, pppoe }, { 3, 0, g3 },
                    { 0, 2, g3 }, { 4, 0, wifi }, { 0, 3, wifi }, { 0, 0, {} }, { 2, 0, {} } };
                for (const Case& c : cases) {
                    SCOPED_TRACE(
                        "NetworkMode " + std::to_string(c.mode) + ", curPage " + std::to_string(c.page));
                    // A fresh answer each time, with all eight texts removed, so only the two
                    // selecting keys differ between cases.
                    Json::Value data = ask(kNet);
                    for (const auto& t : texts)
                        data.removeMember(t.first);
                    data["NetworkMode"] = c.mode;
                    data["curPage"] = c.page;
                    ASSERT_EQ(put(kNet, data), vl_success);
                    const Bytes s = sent_structure(kNet);
                    // A text the case writes must be 36 zero bytes. Every other text must keep the
                    // filled bytes at its offset.
                    for (const auto& [key, at] : texts)
                        EXPECT_EQ(span(s, at, 36), c.written.count(key) ? zeros(36) : span(net, at, 36))
                            << key;
                }
            } },
        { { kNet, "2000" },
            rules_of(
                { { { "switchIPAddr" }, kKept }, { { "switchNetMask", "switchGateWay" }, kWithSwitch } }),
            [=] {
                const Bytes net = network(0, 0);
                // Without any of the three keys, all 12 bytes from offset 352 stay as delivered:
                // the address keeps its value, and the mask and gateway are not touched.
                ASSERT_EQ(put(kNet, without(ask(kNet), { "switchIPAddr", "switchNetMask", "switchGateWay" })),
                    vl_success);
                EXPECT_EQ(span(sent_structure(kNet), 352, 12), span(net, 352, 12)) << "all three kept";
                // Given the address alone, the 8 bytes of mask and gateway at offset 356 are
                // written as zeros. This is the "with switchIPAddr" condition.
                ASSERT_EQ(put(kNet, without(ask(kNet), { "switchNetMask", "switchGateWay" })), vl_success);
                const Bytes s = sent_structure(kNet);
                EXPECT_EQ(span(s, 352, 4), span(net, 352, 4)) << "the address as answered";
                EXPECT_EQ(span(s, 356, 8), zeros(8)) << "the mask and the gateway with the address";
            } },
        { { kNet, "2000" },
            rules_of(
                { { { "prefixlen", "Local_ipv6_addr", "Global_ipv6_addr", "ipv6_dns_addr" }, kWith600 } }),
            [=] {
                // The IPv6 switch is on, so the set also sends the IPv6 structure, filled with
                // marker 5.
                network(0, 1);
                const Bytes ipv6 = sdk.params[VLNET_PARAM_IPV6].structure;
                // prefixlen (4 bytes at 4) and Global_ipv6_addr (40 bytes at 48) are left out and
                // must be zeros. The 40 bytes at 8 were given as answered and must be unchanged.
                ASSERT_EQ(put(kNet, without(ask(kNet), { "prefixlen", "Global_ipv6_addr" })), vl_success);
                const Bytes s = sent_structure(VLNET_PARAM_IPV6);
                EXPECT_EQ(span(s, 4, 4), zeros(4));
                EXPECT_EQ(span(s, 48, 40), zeros(40));
                EXPECT_EQ(span(s, 8, 40), span(ipv6, 8, 40)) << "given as answered";
                // Not sent: every IPv6 key goes back as the device has it.
                Json::Value wifi = without(ask(kNet), { "Global_ipv6_addr" });
                wifi["IsSetWifi"] = 1;
                ASSERT_EQ(put(kNet, wifi), vl_success);
                EXPECT_EQ(sent_call(VLNET_PARAM_IPV6), nullptr) << "\"IsSetWifi\": 1";
                network(0, 0);
                ASSERT_EQ(put(kNet, without(ask(kNet), { "Global_ipv6_addr" })), vl_success);
                EXPECT_EQ(sent_call(VLNET_PARAM_IPV6), nullptr) << "the device's \"UseIPV6\": 0";
            } },
        { { VLNET_PARAM_USERS, "2000" }, rules_of({ { keys_of(kUserRightsFields), kUsersOneOn } }),
            [=] {
                const std::vector<Bytes> delivered = users();
                Json::Value data = ask(VLNET_PARAM_USERS);
                // Every rights key is removed from both users, so the difference between the two
                // records comes from the user's position alone.
                for (Json::Value& element : data) {
                    for (const std::string& key : keys_of(kUserRightsFields))
                        element.removeMember(key);
                }
                ASSERT_EQ(put(VLNET_PARAM_USERS, data), vl_success);
                const Bytes first = sent_record(VLNET_PARAM_USERS, 0);
                const Bytes second = sent_record(VLNET_PARAM_USERS, 1);
                // field_bytes compares only each field's own bytes and bits. The first user must
                // keep what was delivered, and the second must be zeros: this is the "users 1 on"
                // rule.
                for (size_t i = 0; i < kUserRightsFields.count; ++i) {
                    const vlparam::field& f = kUserRightsFields.fields[i];
                    EXPECT_EQ(field_bytes(f, first), field_bytes(f, delivered[0])) << f.key << " of user 0";
                    EXPECT_EQ(field_bytes(f, second), zeros(field_bytes(f, second).size())) << f.key;
                }
            } },
        { { VLNET_PARAM_USERS, "2000" }, rules_of({ { { "Password", "Password2" }, kUnmasked } }),
            [=] {
                const std::vector<Bytes> delivered = users();
                Json::Value data = ask(VLNET_PARAM_USERS);
                // Only user 0 loses its passwords. The 16 bytes at 8 that hold Password and
                // Password2 must then be zeros.
                data[0] = without(data[0], { "Password", "Password2" });
                ASSERT_EQ(put(VLNET_PARAM_USERS, data), vl_success);
                EXPECT_EQ(span(sent_record(VLNET_PARAM_USERS, 0), 8, 16), zeros(16));
                // A masking client's passwords are never written.
                data = ask_with(VLNET_PARAM_USERS, 900, R"({"nClient": 165})");
                data[0] = without(data[0], { "Password", "Password2" });
                ASSERT_EQ(put(VLNET_PARAM_USERS, data), vl_success);
                EXPECT_EQ(span(sent_record(VLNET_PARAM_USERS, 0), 8, 16), span(delivered[0], 8, 16));
            } },
        { { VLNET_PARAM_USERS, "2000" }, rules_of({ { { "c32Password" }, kUnlessUnchanged } }),
            [=] {
                const std::vector<Bytes> delivered = users();
                Json::Value data = ask(VLNET_PARAM_USERS);
                // Left out with "bChangedPsw" as answered, the 32 bytes at 80 are zeros. Left out
                // with "bChangedPsw" 0, they stay as delivered.
                data[0] = without(data[0], { "c32Password" });
                ASSERT_EQ(put(VLNET_PARAM_USERS, data), vl_success);
                EXPECT_EQ(span(sent_record(VLNET_PARAM_USERS, 0), 80, 32), zeros(32));
                data = ask(VLNET_PARAM_USERS);
                data[0] = without(data[0], { "c32Password" });
                data[0]["bChangedPsw"] = 0;
                ASSERT_EQ(put(VLNET_PARAM_USERS, data), vl_success);
                EXPECT_EQ(span(sent_record(VLNET_PARAM_USERS, 0), 80, 32), span(delivered[0], 80, 32));
            } },
        { { VLNET_PARAM_USERS, "801" }, rules_of({ { { "UserName", "Password" }, kZero } }),
            [=] {
                users();
                // Set 801 writes a single record. A missing UserName clears 10 bytes at 24 and 32
                // at 112. A missing Password clears 16 at 8 and 32 at 80.
                ASSERT_EQ(put(VLNET_PARAM_USERS, parse(R"({"Password": "pw"})"), 801), vl_success);
                const Bytes named = sent_record(VLNET_PARAM_USERS, 0);
                EXPECT_EQ(span(named, 24, 10), zeros(10)) << "UserName";
                EXPECT_EQ(span(named, 112, 32), zeros(32)) << "UserName2";
                ASSERT_EQ(put(VLNET_PARAM_USERS, parse(R"({"UserName": "admin"})"), 801), vl_success);
                const Bytes passworded = sent_record(VLNET_PARAM_USERS, 0);
                EXPECT_EQ(span(passworded, 8, 16), zeros(16)) << "Password, Password2";
                EXPECT_EQ(span(passworded, 80, 32), zeros(32)) << "c32Password";
            } },
        { { VLNET_PARAM_VERSION, "2000" }, rules_of({ { { "DeviceName", "DeviceID", "P2PSwitch" }, kKept } }),
            [=] {
                const Bytes info = filled(VLNET_PARAM_VERSION_SIZE, 3);
                const Bytes second = filled(VLNET_PARAM_DEVICE_INFO2_SIZE, 4);
                sdk.params[VLNET_PARAM_VERSION].structure = info;
                sdk.params[VLNET_PARAM_DEVICE_INFO2].structure = second;
                // The query with the second part loaded lets the set use both structures. The
                // DeviceName set must keep DeviceID (4 bytes at 40) and must send no second
                // structure, since P2PSwitch was not given.
                ask_with(VLNET_PARAM_VERSION, 900, R"({"bQuerySecondParam": true})");
                ASSERT_EQ(put(VLNET_PARAM_VERSION, parse(R"({"DeviceName": "Yard"})")), vl_success);
                EXPECT_EQ(span(sent_structure(VLNET_PARAM_VERSION), 40, 4), span(info, 40, 4)) << "DeviceID";
                EXPECT_EQ(sent_call(VLNET_PARAM_DEVICE_INFO2), nullptr) << "P2PSwitch";
                ask_with(VLNET_PARAM_VERSION, 900, R"({"bQuerySecondParam": true})");
                ASSERT_EQ(put(VLNET_PARAM_VERSION, parse(R"({"DeviceID": 7})")), vl_success);
                EXPECT_EQ(span(sent_structure(VLNET_PARAM_VERSION), 4, 36), span(info, 4, 36))
                    << "DeviceName";
                // P2PSwitch alone sends only the second structure, with byte 56 cleared, and no
                // version structure.
                ASSERT_EQ(put(VLNET_PARAM_VERSION, parse(R"({"P2PSwitch": 0})")), vl_success);
                EXPECT_EQ(sent_call(VLNET_PARAM_VERSION), nullptr);
                Bytes switched = second;
                switched[56] = 0;
                EXPECT_EQ(sent_structure(VLNET_PARAM_DEVICE_INFO2), switched);
                // After a query without the second part, the set asks for it
                // first and writes into what the device answered.
                ask_with(VLNET_PARAM_VERSION, 900, "{}");
                ASSERT_EQ(put(VLNET_PARAM_VERSION, parse(R"({"P2PSwitch": 0})")), vl_success);
                EXPECT_EQ(sent_structure(VLNET_PARAM_DEVICE_INFO2), switched);
            } },
        { { VLNET_PARAM_STORAGE, "2000" }, rules_of({ { { "OverWrite", "ESataRecEnable" }, kZero } }),
            [=] {
                const Bytes header = filled(VLNET_PARAM_STORAGE_HEADER_SIZE, 6);
                sdk.params[VLNET_PARAM_STORAGE].header = header;
                sdk.params[VLNET_PARAM_STORAGE].records
                    = { filled(VLNET_PARAM_STORAGE_SIZE, 1), filled(VLNET_PARAM_STORAGE_SIZE, 2) };
                // The page's keys are read from element 0 only. Element 1's OverWrite of 1 must
                // change nothing.
                Json::Value data = ask(VLNET_PARAM_STORAGE);
                data[0] = without(data[0], { "OverWrite", "ESataRecEnable" });
                data[1]["OverWrite"] = 1; // only element 0 is read
                ASSERT_EQ(put(VLNET_PARAM_STORAGE, data), vl_success);
                const Bytes s = sent_structure(VLNET_PARAM_STORAGE);
                // Bytes 4 and 7 of the header carry the two left-out keys and must be 0. Byte 5 is
                // not one of them and stays as delivered.
                EXPECT_EQ(s[4], 0);
                EXPECT_EQ(s[7], 0);
                EXPECT_EQ(s[5], header[5]) << "RecordState";
            } },
        { { VLNET_PARAM_TIME, "2000" }, rules_of({ { { "DSTSet.StartDate", "DSTSet.EndDate" }, kZero } }),
            [=] {
                const Bytes time = filled(VLNET_PARAM_TIME_SIZE, 8);
                sdk.params[VLNET_PARAM_TIME].structure = time;
                Json::Value data = ask(VLNET_PARAM_TIME);
                // Only the two dates inside DSTSet are removed. Their 3 bytes at 32 and at 40 must
                // be zeros, while the StartHour bytes at 36 are kept.
                data["DSTSet"] = without(data["DSTSet"], { "StartDate", "EndDate" });
                ASSERT_EQ(put(VLNET_PARAM_TIME, data), vl_success);
                const Bytes s = sent_structure(VLNET_PARAM_TIME);
                EXPECT_EQ(span(s, 32, 3), zeros(3));
                EXPECT_EQ(span(s, 40, 3), zeros(3));
                EXPECT_EQ(span(s, 36, 3), span(time, 36, 3)) << "StartHour as answered";
            } },
        { { VLNET_PARAM_PUSH, "2000" },
            rules_of({ { { "device token", "channel id", "api key", "secret key", "deviece name",
                             "phone name", "phone type" },
                           kRefused },
                { { "time out" }, kZero } }),
            [=] {
                // Every key of the push set given. "deviece name" is the key as the set reads it.
                const Json::Value full = parse(R"({"msg type": 1, "device type": 2, "push flag": 3,
                    "push type": 4, "status": 5, "device token": "t", "channel id": "c", "api key": "a",
                    "secret key": "s", "deviece name": "d", "phone name": "p", "phone type": "y",
                    "time out": 30})");
                // The page is emptied, so the set has no delivered structure. The push set writes
                // into zeros.
                sdk.params[VLNET_PARAM_PUSH] = {};
                ASSERT_EQ(put(VLNET_PARAM_PUSH, full), vl_success);
                // The "time out" value travels as the call's extra word, not inside the structure.
                EXPECT_EQ(sent_call(VLNET_PARAM_PUSH)->extra_word, 30);
                for (const char* text : { "device token", "channel id", "api key", "secret key",
                         "deviece name", "phone name", "phone type" }) {
                    // Each text missing or null refuses the whole set, with vl_fail and no set
                    // call at all.
                    EXPECT_EQ(put(VLNET_PARAM_PUSH, without(full, { text })), vl_fail) << text;
                    Json::Value null_text = full;
                    null_text[text] = Json::Value();
                    EXPECT_EQ(put(VLNET_PARAM_PUSH, null_text), vl_fail) << text;
                    EXPECT_TRUE(calls("set").empty()) << text;
                }
                // A missing "time out" is not refused. It goes to the device as an extra word of
                // 0.
                ASSERT_EQ(put(VLNET_PARAM_PUSH, without(full, { "time out" })), vl_success);
                EXPECT_EQ(sent_call(VLNET_PARAM_PUSH)->extra_word, 0);
            } },
        { { VLNET_PARAM_OSD, "2000" }, rules_of({ { { "ColorArr" }, kZero } }),
            [=] {
                // The 16 colour bytes start at the colours member of VLNET_OSD_PARAM.
                constexpr size_t kColours = offsetof(VLNET_OSD_PARAM, colours);
                sdk.params[VLNET_PARAM_OSD].records
                    = { filled_of(VLNET_PARAM_OSD_SIZE, 0, 3), filled_of(VLNET_PARAM_OSD_SIZE, 1, 5) };
                const Bytes second = sdk.params[VLNET_PARAM_OSD].records[1];
                Json::Value data = ask(VLNET_PARAM_OSD);
                data[0] = without(data[0], { "ColorArr" });
                ASSERT_EQ(put(VLNET_PARAM_OSD, data), vl_success);
                // Element 0, which lacks ColorArr, gets zero colours. Element 1 had its colours
                // and keeps the delivered bytes.
                EXPECT_EQ(span(sent_record(VLNET_PARAM_OSD, 0), kColours, 16), zeros(16));
                EXPECT_EQ(span(sent_record(VLNET_PARAM_OSD, 1), kColours, 16), span(second, kColours, 16));
            } },
        { { VLNET_PARAM_ALARM_IN, "2000" }, rules_of({ { { "AlarmOutManager" }, kZero } }),
            [=] {
                // A device of type 3 with four alarm outputs. Only the 4 bytes at 20, which the
                // test names as those four outputs, may be cleared, and the 12 after them must
                // stay.
                use_device(3, 4);
                const Bytes input = filled_of(VLNET_PARAM_ALARM_IN_SIZE, 0, 3);
                sdk.params[VLNET_PARAM_ALARM_IN].records = { input };
                Json::Value data = ask(VLNET_PARAM_ALARM_IN);
                data[0] = without(data[0], { "AlarmOutManager" });
                ASSERT_EQ(put(VLNET_PARAM_ALARM_IN, data), vl_success);
                const Bytes r = sent_record(VLNET_PARAM_ALARM_IN, 0);
                EXPECT_EQ(span(r, 20, 4), zeros(4)) << "the device's four outputs";
                EXPECT_EQ(span(r, 24, 12), span(input, 24, 12)) << "no output's";
            } },
        { { VLNET_PARAM_ALARM_IN_GROUPS, "2000" }, rules_of({ { { "AlarmOutManager" }, kZero } }),
            [=] {
                const Bytes group = filled_of(VLNET_PARAM_ALARM_IN_GROUPS_SIZE, 0, 3);
                sdk.params[VLNET_PARAM_ALARM_IN_GROUPS].records = { group };
                Json::Value data = ask(VLNET_PARAM_ALARM_IN_GROUPS);
                data[0] = without(data[0], { "AlarmOutManager" });
                ASSERT_EQ(put(VLNET_PARAM_ALARM_IN_GROUPS, data), vl_success);
                const Bytes r = sent_record(VLNET_PARAM_ALARM_IN_GROUPS, 0);
                // Input 0 of the record loses the 96 bytes at 48. Input 1, 152 bytes further on,
                // keeps its own 96.
                EXPECT_EQ(span(r, 48, 96), zeros(96)) << "input 0";
                EXPECT_EQ(span(r, 152 + 48, 96), span(group, 152 + 48, 96)) << "input 1";
            } },
        { { VLNET_PARAM_MOTION, "2000" },
            rules_of({ { { "AlarmOutManager", "AlarmOutManagerEx" }, kZero }, { { "RegionSetting" }, kKept },
                { { "BlockRegion", "RectRegion", "DetectArea" }, kItsForm } }),
            [=] {
                constexpr uint32_t kAreaBit = 1u << 30;
                constexpr uint32_t kRectBit = 1u << 8;
                // Three channels. The status words give channel 0 the bit 1 << 8 and channel 1 the
                // bit 1 << 30, and channel 2 neither, which picks each channel's region form
                // below.
                use_device(3, 4, 3);
                channel_status({ kRectBit, kAreaBit, 0 });
                const Bytes first = filled_of(VLNET_PARAM_MOTION_SIZE, 0, 3);
                sdk.params[VLNET_PARAM_MOTION].records = { first, filled_of(VLNET_PARAM_MOTION_SIZE, 1, 5),
                    filled_of(VLNET_PARAM_MOTION_SIZE, 2, 7) };
                const Json::Value answer = ask(VLNET_PARAM_MOTION);
                Json::Value data = answer;
                data[0] = without(data[0], { "AlarmOutManager", "AlarmOutManagerEx", "RegionSetting" });
                ASSERT_EQ(put(VLNET_PARAM_MOTION, data), vl_success);
                const Bytes r = sent_record(VLNET_PARAM_MOTION, 0);
                // Both output keys left out become zeros: 4 bytes at 56 and 96 at 344.
                // RegionSetting (32 bytes at 20) is kept.
                EXPECT_EQ(span(r, 56, 4), zeros(4)) << "AlarmOutManager";
                EXPECT_EQ(span(r, 344, 96), zeros(96)) << "AlarmOutManagerEx";
                EXPECT_EQ(span(r, 20, 32), span(first, 20, 32)) << "RegionSetting";
                // The region key of each channel's form is needed; the other
                // forms' keys are not read.
                const std::pair<int, const char*> forms[]
                    = { { 0, "RectRegion" }, { 1, "DetectArea" }, { 2, "BlockRegion" } };
                // A channel lacking the key of its own form is refused, and nothing is sent. A
                // value under another form's key is ignored, so that set succeeds.
                for (const auto& [channel, key] : forms) {
                    Json::Value lacking = answer;
                    lacking[channel] = without(lacking[channel], { key });
                    EXPECT_EQ(put(VLNET_PARAM_MOTION, lacking), vl_fail) << key;
                    EXPECT_TRUE(calls("set").empty()) << key;
                    Json::Value other = answer;
                    other[channel][key == std::string("BlockRegion") ? "RectRegion" : "BlockRegion"] = 5;
                    EXPECT_EQ(put(VLNET_PARAM_MOTION, other), vl_success) << "another form's key is not read";
                }
            } },
        { { VLNET_PARAM_PIR, "2000" },
            rules_of({ { { "AlarmOutManager", "AlarmOutManagerEx" }, kZero },
                { { "RegionSetting", "DetectArea" }, kKept }, { { "BlockRegion" }, kBlocks },
                { { "RectRegion" }, kRectangles } }),
            [=] {
                use_device(3, 4, 2);
                // The two records differ at byte 52 (7 and 200), which the variable names call a
                // blocks record and a rectangles record.
                Bytes blocks = filled_of(VLNET_PARAM_PIR_SIZE, 0, 3);
                blocks[52] = 7;
                Bytes rects = filled_of(VLNET_PARAM_PIR_SIZE, 1, 5);
                rects[52] = 200;
                sdk.params[VLNET_PARAM_PIR].records = { blocks, rects };
                Json::Value data = ask(VLNET_PARAM_PIR);
                for (Json::Value& element : data) {
                    element = without(element,
                        { "AlarmOutManager", "AlarmOutManagerEx", "RegionSetting", "DetectArea",
                            "BlockRegion", "RectRegion" });
                }
                ASSERT_EQ(put(VLNET_PARAM_PIR, data), vl_success);
                const Bytes r0 = sent_record(VLNET_PARAM_PIR, 0);
                const Bytes r1 = sent_record(VLNET_PARAM_PIR, 1);
                // Blocks left out keep their 200 bytes at 72. Rectangles left out clear 40 bytes
                // at 72, and the 160 bytes after them stay as delivered.
                EXPECT_EQ(span(r0, 56, 4), zeros(4)) << "AlarmOutManager";
                EXPECT_EQ(span(r0, 344, 96), zeros(96)) << "AlarmOutManagerEx";
                EXPECT_EQ(span(r0, 20, 32), span(blocks, 20, 32)) << "RegionSetting";
                EXPECT_EQ(span(r0, 440, 32), span(blocks, 440, 32)) << "DetectArea";
                EXPECT_EQ(span(r0, 72, 200), span(blocks, 72, 200)) << "blocks";
                EXPECT_EQ(span(r1, 72, 40), zeros(40)) << "rectangles";
                EXPECT_EQ(span(r1, 112, 160), span(rects, 112, 160)) << "no rectangle's";
            } },
        { { VLNET_PARAM_FLOOD_LIGHT, "2000" },
            rules_of({ { { "BlockRegion" }, kBlocks }, { { "RectRegion" }, kRectangles } }),
            [=] {
                Bytes blocks = filled_of(VLNET_PARAM_FLOOD_LIGHT_SIZE, 0, 3);
                // As with PIR, the two records differ only at byte 13 (7 and 202), named blocks
                // and rectangles by their variables.
                blocks[13] = 7;
                Bytes rects = filled_of(VLNET_PARAM_FLOOD_LIGHT_SIZE, 1, 5);
                rects[13] = 202;
                sdk.params[VLNET_PARAM_FLOOD_LIGHT].records = { blocks, rects };
                Json::Value data = ask(VLNET_PARAM_FLOOD_LIGHT);
                for (Json::Value& element : data)
                    element = without(element, { "BlockRegion", "RectRegion" });
                ASSERT_EQ(put(VLNET_PARAM_FLOOD_LIGHT, data), vl_success);
                // Here the regions start at 400. The blocks record keeps its 200 bytes, and the
                // rectangles record gets 40 zero bytes.
                EXPECT_EQ(span(sent_record(VLNET_PARAM_FLOOD_LIGHT, 0), 400, 200), span(blocks, 400, 200));
                EXPECT_EQ(span(sent_record(VLNET_PARAM_FLOOD_LIGHT, 1), 400, 40), zeros(40));
            } },
        { { VLNET_PARAM_RECORD_PLAN, "2000" },
            rules_of(
                { { { "SmartNormalResolution", "SmartAlarmResolution", "SmartNormalHour", "SmartAlarmHour" },
                    kModeOne } }),
            [=] {
                Bytes mode_one = filled_of(VLNET_PARAM_RECORD_PLAN_SIZE, 0, 3);
                // Bytes 136 and 137 are both 1 in the first record. The second record has 137 at
                // 0, so the four smart arrays are zeroed in the first and kept in the second.
                mode_one[136] = 1;
                mode_one[137] = 1;
                Bytes mode_zero = filled_of(VLNET_PARAM_RECORD_PLAN_SIZE, 1, 5);
                mode_zero[136] = 1;
                mode_zero[137] = 0;
                sdk.params[VLNET_PARAM_RECORD_PLAN].records = { mode_one, mode_zero };
                Json::Value data = ask(VLNET_PARAM_RECORD_PLAN);
                for (Json::Value& element : data) {
                    element = without(element,
                        { "SmartNormalResolution", "SmartAlarmResolution", "SmartNormalHour",
                            "SmartAlarmHour" });
                }
                ASSERT_EQ(put(VLNET_PARAM_RECORD_PLAN, data), vl_success);
                // Seven entries each: two of bytes, two of words.
                const std::pair<size_t, size_t> arrays[]
                    = { { 140, 7 }, { 148, 7 }, { 156, 28 }, { 188, 28 } };
                for (const auto& [at, n] : arrays) {
                    EXPECT_EQ(span(sent_record(VLNET_PARAM_RECORD_PLAN, 0), at, n), zeros(n))
                        << "mode 1, " << at;
                    EXPECT_EQ(span(sent_record(VLNET_PARAM_RECORD_PLAN, 1), at, n), span(mode_zero, at, n))
                        << at;
                }
            } },
        { { VLNET_PARAM_ALARM_STREAM, "2000" }, rules_of({ { { "AlarmStream" }, kZero } }),
            [=] {
                const Bytes main = filled_of(VLNET_PARAM_STREAM_SIZE, 0, 5);
                sdk.params[VLNET_PARAM_ALARM_STREAM].records = { filled_of(VLNET_PARAM_STREAM_SIZE, 0, 3) };
                sdk.params[VLNET_PARAM_MAIN_STREAM].records = { main };
                Json::Value data = ask(VLNET_PARAM_ALARM_STREAM);
                data[0] = without(data[0], { "AlarmStream" });
                ASSERT_EQ(put(VLNET_PARAM_ALARM_STREAM, data), vl_success);
                // The alarm stream's bytes 8 (BitRateMode) and 17 (Fps) must be 0. The main stream
                // is also sent, and its Fps must stay as delivered.
                const Bytes alarm = sent_record(VLNET_PARAM_ALARM_STREAM, 0);
                EXPECT_EQ(alarm[8], 0) << "BitRateMode";
                EXPECT_EQ(alarm[17], 0) << "Fps";
                EXPECT_EQ(sent_record(VLNET_PARAM_MAIN_STREAM, 0)[17], main[17]) << "the main stream's Fps";
            } },
        { { VLNET_PARAM_LIVE_CHANNEL, "0..254" },
            rules_of({ { { "channelmask" }, kTypesChannel }, { { "solution" }, kKept } }),
            [=] {
                // The structure carries channel 3's mask word, and both the query and the set use
                // type 3.
                Bytes s = filled(VLNET_PARAM_LIVE_CHANNEL_SIZE, 7);
                put_u32(s, 4, ChannelMaskWord(3));
                sdk.params[VLNET_PARAM_LIVE_CHANNEL].structure = s;
                ask(VLNET_PARAM_LIVE_CHANNEL, 3);
                // An empty object sends back the structure as delivered. Each value is written
                // only when given.
                ASSERT_EQ(put(VLNET_PARAM_LIVE_CHANNEL, parse("{}"), 3), vl_success);
                EXPECT_EQ(sent_record(VLNET_PARAM_LIVE_CHANNEL, 0), s) << "nothing given, nothing changed";
                ask(VLNET_PARAM_LIVE_CHANNEL, 3);
                ASSERT_EQ(
                    put(VLNET_PARAM_LIVE_CHANNEL,
                        parse(R"({"enSiren": 1, "recortime": [5], "solution": [{"solutionWidth": 9}]})"), 3),
                    vl_success);
                // enSiren is the byte at 226, recortime[0] the word at 16, and
                // solution[0].solutionWidth the 16-bit value at 56. Nothing else changes.
                Bytes changed = s;
                changed[226] = 1;
                put_u32(changed, 16, 5);
                put_u16(changed, 56, 9);
                EXPECT_EQ(sent_record(VLNET_PARAM_LIVE_CHANNEL, 0), changed)
                    << "what is given, as far as given";
                // The mask word names the target: the type's channel, or the
                // given one.
                ASSERT_EQ(put(VLNET_PARAM_LIVE_CHANNEL, parse(R"({"channelmask": 16})"), 3), vl_success);
                EXPECT_EQ(u32_at(sent_record(VLNET_PARAM_LIVE_CHANNEL, 0), 4), 16u);
            } },
        { { VLNET_PARAM_LIVE, "0..254" }, rules_of({ { { "OperBtn", "SnapFlag" }, kKept } }),
            [=] {
                sdk.params[VLNET_PARAM_LIVE].records
                    = { filled_of(VLNET_PARAM_LIVE_SIZE, 0, 3), filled_of(VLNET_PARAM_LIVE_SIZE, 1, 5) };
                // Type 1 selects the second record. OperBtn is the byte at 22 of that record.
                const Bytes one = sdk.params[VLNET_PARAM_LIVE].records[1];
                ask(VLNET_PARAM_LIVE, 1);
                ASSERT_EQ(put(VLNET_PARAM_LIVE, parse("{}"), 1), vl_success);
                EXPECT_EQ(sent_record(VLNET_PARAM_LIVE, 0), one) << "nothing given, nothing changed";
                ASSERT_EQ(put(VLNET_PARAM_LIVE, parse(R"({"OperBtn": 1})"), 1), vl_success);
                Bytes changed = one;
                changed[22] = 1;
                EXPECT_EQ(sent_record(VLNET_PARAM_LIVE, 0), changed);
            } },
        { { VLNET_PARAM_IMAGE, "0..254" },
            rules_of({ { { "Brightness", "contrast", "saturation", "Chroma", "Sharpness", "LoadBalancing",
                             "Gamma", "ColorBright2", "contrast2", "saturation2", "Chroma2", "Sharpness2" },
                           kChosen },
                { { "SunRiseTime", "SunSetTime" }, kKept }, { { "sound" }, kChosenZero } }),
            [=] {
                sdk.params[VLNET_PARAM_IMAGE].records
                    = { filled_of(VLNET_PARAM_IMAGE_SIZE, 0, 3), filled_of(VLNET_PARAM_IMAGE_SIZE, 1, 5) };
                const Bytes one = sdk.params[VLNET_PARAM_IMAGE].records[1];
                // Key, its value's key, where it stands.
                const std::tuple<int, const char*, size_t> values[]
                    = { { 1, "Brightness", 9 }, { 2, "contrast", 10 }, { 3, "saturation", 11 },
                          { 4, "Chroma", 8 }, { 7, "Sharpness", 13 }, { 9, "Gamma", 16 },
                          { 10, "ColorBright2", 18 }, { 11, "contrast2", 19 }, { 12, "saturation2", 20 },
                          { 13, "Chroma2", 17 }, { 14, "Sharpness2", 21 } };
                for (const auto& [key, name, at] : values) {
                    SCOPED_TRACE(name);
                    // Each field gets three sets. With only its selecting key, the byte is
                    // unchanged. With its value but another key, still unchanged. With both, the
                    // byte is 2.
                    ask(VLNET_PARAM_IMAGE, 1);
                    Json::Value data(Json::objectValue);
                    data["key"] = key;
                    ASSERT_EQ(put(VLNET_PARAM_IMAGE, data, 1), vl_success);
                    EXPECT_EQ(sent_record(VLNET_PARAM_IMAGE, 0)[at], one[at]) << "left out";
                    data[name] = 2;
                    data["key"] = key == 1 ? 2 : 1;
                    ASSERT_EQ(put(VLNET_PARAM_IMAGE, data, 1), vl_success);
                    EXPECT_EQ(sent_record(VLNET_PARAM_IMAGE, 0)[at], one[at]) << "another key chosen";
                    data["key"] = key;
                    ASSERT_EQ(put(VLNET_PARAM_IMAGE, data, 1), vl_success);
                    EXPECT_EQ(sent_record(VLNET_PARAM_IMAGE, 0)[at], 2) << "chosen";
                }
                ask(VLNET_PARAM_IMAGE, 1);
                ASSERT_EQ(put(VLNET_PARAM_IMAGE, parse(R"({"key": 8})"), 1), vl_success);
                EXPECT_EQ(sent_record(VLNET_PARAM_IMAGE, 0)[15], one[15]) << "LoadBalancing left out";
                ASSERT_EQ(put(VLNET_PARAM_IMAGE, parse(R"({"key": 8, "LoadBalancing": 0})"), 1), vl_success);
                // "key" 8 with LoadBalancing 0 clears only the two low bits of byte 15, which is
                // one[15] & 0xFC. The other six bits keep their delivered values.
                EXPECT_EQ(sent_record(VLNET_PARAM_IMAGE, 0)[15], one[15] & 0xFC) << "LoadBalancing chosen";
                ask(VLNET_PARAM_IMAGE, 1);
                // SunSetTime.Hour alone writes byte 92. Its minute at 93 and SunRiseTime's 4 bytes
                // at 88 stay as delivered.
                ASSERT_EQ(
                    put(VLNET_PARAM_IMAGE, parse(R"({"key": 0, "SunSetTime": {"Hour": 5}})"), 1), vl_success);
                const Bytes sun = sent_record(VLNET_PARAM_IMAGE, 0);
                EXPECT_EQ(span(sun, 88, 4), span(one, 88, 4)) << "SunRiseTime left out";
                EXPECT_EQ(sun[92], 5);
                EXPECT_EQ(sun[93], one[93]) << "its minute left out";
                // "sound" is selected by "key" 5 and goes to the play volume, not to the record.
                // Under another key it leaves 40. Selected but left out, it sets 0.
                VLPlayTestSetPlayVolume(40);
                ASSERT_EQ(put(VLNET_PARAM_IMAGE, parse(R"({"key": 1, "sound": 30})"), 1), vl_success);
                EXPECT_EQ(VLPlayTestGetPlayVolume(), 40) << "another key chosen";
                ASSERT_EQ(put(VLNET_PARAM_IMAGE, parse(R"({"key": 5})"), 1), vl_success);
                EXPECT_EQ(VLPlayTestGetPlayVolume(), 0) << "chosen, left out";
            } },
        { { VLNET_PARAM_RESET, "2000" },
            rules_of({ { { "DisplaySet_flag", "RecordSet_flag", "NetworkSet_flag", "AlarmSet_flag",
                             "DeviceSet_flag", "SystemSet_flag", "AdvanceSet_flag", "IntelligentSet_flag",
                             "Pairing_flag" },
                kZero } }),
            [=] {
                sdk.params[VLNET_PARAM_RESET] = {};
                ASSERT_EQ(put(VLNET_PARAM_RESET, parse(R"({"NetworkSet_flag": 2})")), vl_success);
                // The expected structure is built by sized with only the network flag at 2. Every
                // other flag left out must be 0.
                Bytes expected = sized(sizeof(VLNET_RESET_PARAM));
                expected[offsetof(VLNET_RESET_PARAM, network)] = 2;
                EXPECT_EQ(sent_structure(VLNET_PARAM_RESET), expected) << "every other flag 0";
            } },
        { { VLNET_PARAM_IP_CHANNELS, "2000, type 0" },
            rules_of({ { { "Enable" }, kOne }, { { "DevTypeULLlo", "DevTypeULLhi" }, kBoth },
                { { "mask_0", "mask_1", "mask_2", "mask_3", "Netmask_0", "Netmask_1", "Netmask_2",
                      "Netmask_3", "GateWay_0", "GateWay_1", "GateWay_2", "GateWay_3", "Dns1_0", "Dns1_1",
                      "Dns1_2", "Dns1_3", "Dns2_0", "Dns2_1", "Dns2_2", "Dns2_3" },
                    kWithItsFirst },
                { { "MulChannel" }, kKept } }),
            [=] {
                const Bytes channel = filled_of(VLNET_PARAM_IP_CHANNELS_SIZE, 1, 5);
                sdk.params[VLNET_PARAM_IP_CHANNELS].records
                    = { filled_of(VLNET_PARAM_IP_CHANNELS_SIZE, 0, 3), channel };
                // Each call queries the page, then binds the given channel as element 0 of a type
                // 0 set, with the required connection keys plus more. It returns the record sent.
                auto bind = [&](const std::string& more) {
                    ask(VLNET_PARAM_IP_CHANNELS);
                    const Json::Value data
                        = parse(R"({"type": 0, "data": [{"boundchannel": 1, "ip": "10.0.0.9",
                        "port": 80, "username": "u", "password": "p", "protocol": 1)"
                            + more + "}]}");
                    EXPECT_EQ(put(VLNET_PARAM_IP_CHANNELS, data), vl_success) << more;
                    return sent_record(VLNET_PARAM_IP_CHANNELS, 0);
                };
                // Nothing optional given: Enable is written as 1, and the type words, mask,
                // gateway, DNS servers and MulChannel all stay as delivered.
                Bytes r = bind("");
                EXPECT_EQ(r[90], 1) << "Enable";
                EXPECT_EQ(span(r, 96, 8), span(channel, 96, 8)) << "DevTypeULLlo, DevTypeULLhi";
                EXPECT_EQ(span(r, 284, 4), span(channel, 284, 4)) << "the mask";
                EXPECT_EQ(span(r, 392, 12), span(channel, 392, 12)) << "the gateway and DNS servers";
                EXPECT_EQ(span(r, 448, 8), span(channel, 448, 8)) << "MulChannel";
                // One of the two type words changes neither of them. mask_1 without mask_0 and
                // Dns2_1 without Dns2_0 change nothing. GateWay_0 writes the whole gateway, the
                // parts not given as 0.
                r = bind(R"(, "DevTypeULLlo": 5, "mask_1": 255, "GateWay_0": 10, "Dns2_1": 1)");
                EXPECT_EQ(span(r, 96, 8), span(channel, 96, 8)) << "one of the two";
                EXPECT_EQ(span(r, 284, 4), span(channel, 284, 4)) << "without \"mask_0\"";
                EXPECT_EQ(span(r, 392, 4), Bytes({ 10, 0, 0, 0 })) << "with \"GateWay_0\"";
                EXPECT_EQ(span(r, 400, 4), span(channel, 400, 4)) << "without \"Dns2_0\"";
                // With both type words, Enable and MulChannel given, each is written as given.
                r = bind(R"(, "Enable": 0, "DevTypeULLlo": 5, "DevTypeULLhi": 6, "MulChannel": [1])");
                EXPECT_EQ(r[90], 0);
                EXPECT_EQ(u32_at(r, 96), 5u);
                EXPECT_EQ(u32_at(r, 100), 6u);
                EXPECT_EQ(span(r, 448, 8), Bytes({ 1, 0, 0, 0, 0, 0, 0, 0 }));
            } },
    };
}

TEST_F(KeyRuleContractTest, EveryKeyASetReadsHasTheRuleItsTableOrItsCodeGivesInTheIntegratorsPage)
{
    // A table that cannot be read, or a table with no rows, stops the test here rather than
    // reporting every key as undocumented.
    const std::map<SetName, Rules> documented = documented_rules();
    ASSERT_FALSE(documented.empty());
    std::map<SetName, Rules> expected = table_rules();
    // Probe rules override table rules key by key and add keys the tables do not name. The probes
    // are only built here, and their checks are not run.
    for (const Probe& p : probes()) {
        Rules& rules = expected[p.set];
        for (const std::string& key : p.rules.order)
            rules.put(key, p.rules.rule.at(key));
    }
    std::set<SetName> sets;
    // Only the expected side is collapsed. The document is held to list objects whose members
    // share one rule under the object's key alone.
    for (auto& [set, rules] : expected) {
        rules = collapsed(rules);
        sets.insert(set);
    }
    // Sets named only in the document are included too, so a stray documented set fails as keys no
    // set reads.
    for (const auto& [set, rules] : documented)
        sets.insert(set);
    for (const SetName& set : sets) {
        const Rules want = expected.count(set) ? expected.at(set) : Rules();
        const Rules got = documented.count(set) ? documented.at(set) : Rules();
        bool same = true;
        // Each expected key must be documented with exactly the same rule text.
        for (const std::string& key : want.order) {
            const auto it = got.rule.find(key);
            if (it == got.rule.end()) {
                ADD_FAILURE() << name_of(set) << " \"" << key << "\": not documented (" << want.rule.at(key)
                              << ")";
                same = false;
            } else if (it->second != want.rule.at(key)) {
                ADD_FAILURE() << name_of(set) << " \"" << key << "\": documented " << it->second
                              << ", its rule is " << want.rule.at(key);
                same = false;
            }
        }
        // A documented key that no table or probe names fails on its own.
        for (const std::string& key : got.order) {
            if (!want.rule.count(key)) {
                ADD_FAILURE() << name_of(set) << " \"" << key
                              << "\": documented, but no set reads such a key";
                same = false;
            }
        }
        // On any mismatch, the full expected rows of the set are printed in the document's form,
        // ready to replace the rows there.
        if (!same)
            ADD_FAILURE() << "the rows of " << name_of(set) << ":\n" << rows_of(set, want);
    }
}

TEST_F(KeyRuleContractTest, TheKeysWhoseRuleAClassDecidesBehaveAsTheirRowsSay)
{
    for (const Probe& p : probes()) {
        // Each probe has at least one key, so front() names the trace after its first key.
        SCOPED_TRACE(name_of(p.set) + " \"" + p.rules.order.front() + "\"");
        // Each probe starts from an emptied fake SDK and a new device of type 3 with four
        // channels, so no earlier probe's queries or delivered bytes reach it. A probe that needs
        // another device calls use_device itself.
        sdk.params.clear();
        sdk.defaults.clear();
        sdk.dev = fake::device_of_type(3, 4);
        dev = make_device();
        sdk.status(101);
        p.check();
    }
}

TEST_F(KeyRuleContractTest, AKeyGivenTwiceCountsOnceWithItsLaterValue)
{
    // Pages read in place and pages read as the JSON library's tree, an
    // object and a list's element.
    sdk.params[VLNET_PARAM_EMAIL].structure = filled(VLNET_PARAM_EMAIL_SIZE, 3);
    // The inserts assume the written text starts with "{" and ends with "}", with nothing after
    // it. Each key then appears first with one value and again later with another.
    std::string data = write(ask(VLNET_PARAM_EMAIL));
    data.insert(1, R"("Port": 1, "EmailSwitch": 1, )");
    data.insert(data.size() - 1, R"(, "EmailSwitch": 0, "Port": 2601)");
    sdk.param_calls.clear();
    ASSERT_EQ(set(dev, VLNET_PARAM_EMAIL, data.c_str()), vl_success);
    const Bytes mail = sent_structure(VLNET_PARAM_EMAIL);
    // The later values win: Port is the word at 220, and EmailSwitch the byte at 224.
    EXPECT_EQ(u32_at(mail, 220), 2601u) << "Port";
    EXPECT_EQ(mail[224], 0) << "EmailSwitch";

    sdk.params[VLNET_PARAM_OSD].records = { filled_of(VLNET_PARAM_OSD_SIZE, 0, 3) };
    data = write(ask(VLNET_PARAM_OSD));
    // The OSD answer is an array, so the first element's object opens at index 1 and closes before
    // the final "}]".
    data.insert(2, R"("ChnNameFlag": 0, )");
    data.insert(data.size() - 2, R"(, "ChnNameFlag": 1)");
    sdk.param_calls.clear();
    ASSERT_EQ(set(dev, VLNET_PARAM_OSD, data.c_str()), vl_success);
    EXPECT_EQ(sent_record(VLNET_PARAM_OSD, 0)[56], 1) << "ChnNameFlag";

    Bytes channel = filled(VLNET_PARAM_LIVE_CHANNEL_SIZE, 7);
    put_u32(channel, 4, ChannelMaskWord(2));
    sdk.params[VLNET_PARAM_LIVE_CHANNEL].structure = channel;
    ask(VLNET_PARAM_LIVE_CHANNEL, 2);
    sdk.param_calls.clear();
    // A duplicate key in the one-channel set's data. enSiren, the byte at 226, takes the later
    // value of 1.
    ASSERT_EQ(set(dev, VLNET_PARAM_LIVE_CHANNEL, R"({"enSiren": 0, "enSiren": 1})", 2), vl_success);
    EXPECT_EQ(sent_record(VLNET_PARAM_LIVE_CHANNEL, 0)[226], 1) << "enSiren";
}

TEST_F(KeyRuleContractTest, TextsThatAreNoUtf8GoToTheDeviceAsTheyAreGiven)
{
    // "\xE9t\xE9" is Latin-1, no UTF-8: stored byte for byte, answered with
    // U+FFFD for each byte that is no UTF-8.
    const std::string raw = "\xE9t\xE9";
    // Each of the two invalid bytes becomes EF BF BD, the UTF-8 form of U+FFFD. The "t" between
    // them is kept.
    const std::string answered = "\xEF\xBF\xBDt\xEF\xBF\xBD";
    sdk.params[VLNET_PARAM_EMAIL].structure = sized(VLNET_PARAM_EMAIL_SIZE);
    ask(VLNET_PARAM_EMAIL);
    sdk.param_calls.clear();
    ASSERT_EQ(set(dev, VLNET_PARAM_EMAIL, (R"({"SMTP": ")" + raw + R"("})").c_str()), vl_success);
    const Bytes mail = sent_structure(VLNET_PARAM_EMAIL);
    // SMTP is the 36 bytes at offset 4 of the email structure. The raw bytes must arrive
    // unchanged.
    EXPECT_EQ(text_at(mail, 4, 36), raw);
    // The sent bytes are fed back as the delivered structure, so the next answer reads exactly
    // what was stored.
    sdk.params[VLNET_PARAM_EMAIL].structure = mail;
    EXPECT_EQ(ask(VLNET_PARAM_EMAIL)["SMTP"].asString(), answered);

    sdk.params[VLNET_PARAM_OSD].records = { filled_of(VLNET_PARAM_OSD_SIZE, 0, 3) };
    Json::Value osd = ask(VLNET_PARAM_OSD);
    osd[0]["ChnName"] = "X";
    std::string data = write(osd);
    // The raw bytes are spliced into the written text in place of "X", so the request carries them
    // unchanged. ChnName is then the 40 bytes at offset 16 of the record sent.
    data.replace(data.find("\"X\""), 3, "\"" + raw + "\"");
    sdk.param_calls.clear();
    ASSERT_EQ(set(dev, VLNET_PARAM_OSD, data.c_str()), vl_success);
    EXPECT_EQ(text_at(sent_record(VLNET_PARAM_OSD, 0), 16, 40), raw);
}

} // namespace key_rule_contract_test
