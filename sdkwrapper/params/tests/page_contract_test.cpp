// What the integrator's documents say of the parameter pages, held to the
// pages themselves, so that neither can drift from the other:
// - the byte limit of every text a set writes, as the table of
//   docs/INTEGRATING.md gives it: every text field of the tables a set
//   writes has its row, with the width the field takes and holds, and every
//   row names a field of those tables or a text whose limit a set through
//   the fake network SDK shows (a text of the row's bytes goes out, one byte
//   more is refused with nothing sent);
// - the pages that answer the plain query (1000) and those whose defaults
//   query (1200) answers the current values, as the public header names
//   them;
// - the pages answered as an array whose set of the page (2000) takes no
//   array of records, as the public header names them.
#include "integrating_tables.h"
#include "param_test_fixture.h"
#include "params/AlarmParams.h"
#include "params/ChannelOsdParams.h"
#include "params/CloudPushParams.h"
#include "params/EncodeParams.h"
#include "params/ImageParams.h"
#include "params/IpChannelParams.h"
#include "params/LiveViewParams.h"
#include "params/NetworkParams.h"
#include "params/RecPlanParams.h"
#include "params/RecordingParams.h"
#include "params/param_fields.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace page_contract_test
{

using namespace param_test;

// The heading of the integrator's page over the table of text limits.
const char* const kLimitsHeading = "## Text limits of the parameter sets";

struct TextRow {
    int message = 0;
    std::string set; // the set that writes it: "2000", "2000, type 0", "0..254", "800", ...
    std::string key;
    uint32_t bytes = 0; // the longest text the set takes
    std::string field; // the field's width in bytes (or widths, of a text put into several)

    std::string name() const { return std::to_string(message) + " (" + set + ") " + key; }
};

using RowKey = std::tuple<int, std::string, std::string>;

RowKey key_of(const TextRow& row)
{
    return { row.message, row.set, row.key };
}

bool all_digits(const std::string& s)
{
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c));
    });
}

// The rows of the table under kLimitsHeading; a row that does not read is
// a failure of its own.
std::vector<TextRow> documented_texts()
{
    std::ifstream in(VL_INTEGRATING_DOC);
    EXPECT_TRUE(in.good()) << VL_INTEGRATING_DOC;
    std::vector<TextRow> rows;
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("## ", 0) == 0) {
            inside = line == kLimitsHeading;
            continue;
        }
        if (!inside || line.rfind("|", 0) != 0)
            continue;
        // Each cell without its spaces, quotes and backticks.
        const std::vector<std::string> c = integrating_tables::cells_of(line, " `\"");
        if (c.size() == 5 && (c[0] == "message" || c[0].rfind("---", 0) == 0))
            continue;
        if (c.size() != 5 || !all_digits(c[0]) || !all_digits(c[3])) {
            ADD_FAILURE() << "a row that does not read: " << line;
            continue;
        }
        rows.push_back({ std::stoi(c[0]), c[1], c[2], uint32_t(std::stoul(c[3])), c[4] });
    }
    return rows;
}

// The tables the sets write beyond each list or structure page's own
// (which the library's table gives through its layout), by the set that
// writes them.
struct SetTable {
    int message;
    const char* set;
    const vlparam::field_table* table;
};

const std::vector<SetTable>& further_set_tables()
{
    static const std::vector<SetTable> tables = {
        { VLNET_PARAM_CLOUD_STORAGE, "2000", &kCloudStorageHeaderFields },
        { VLNET_PARAM_DROPBOX, "2000", &kDropBoxFields },
        { VLNET_PARAM_PUSH, "2000", &kPushFields },
        { VLNET_PARAM_NETWORK, "2000", &kNetBaseFields },
        { VLNET_PARAM_NETWORK, "2000", &kNetPppoeFields },
        { VLNET_PARAM_NETWORK, "2000", &kNet3gFields },
        { VLNET_PARAM_NETWORK, "2000", &kNetWifiFields },
        { VLNET_PARAM_NETWORK, "2000", &kNetSwitchFields },
        { VLNET_PARAM_NETWORK, "2000", &kNetIpv6Fields },
        { VLNET_PARAM_NETWORK, "2000", &kNetRtspFields },
        { VLNET_PARAM_IP_CHANNELS, "2000, type 0", &kIpChannelAddFields },
        { VLNET_PARAM_IP_CHANNELS, "2000, type 1", &kIpChannelAliasFields },
        { VLNET_PARAM_IP_CHANNELS, "2000, type 3", &kCameraNetworkFields },
        { VLNET_PARAM_ALARM_IN_GROUPS, "2000", &kAlarmNewIOFields[1] },
        { VLNET_PARAM_ALARM_IN_GROUPS, "2000", &kAlarmNewIOFields[2] },
        { VLNET_PARAM_ALARM_STREAM, "2000", &kAreaEncodeFields },
        { VLNET_PARAM_RECORD_PLAN, "2000", &kRecPlanSmartFields },
        { VLNET_PARAM_RECORD_CONFIG, "2000", &kRecConfigHeaderFields },
        { VLNET_PARAM_IMAGE, "0..254", &kVideoSetChannelFields },
        { VLNET_PARAM_LIVE, "0..254", &kLiveParamFields },
        { VLNET_PARAM_LIVE_CHANNEL, "0..254", &kLiveChannelFields },
    };
    return tables;
}

// The texts of `table` a set writes (nested objects' members as
// "object.member"), under the key the set reads.
void add_texts(int message, const std::string& set, const vlparam::field_table& table,
    const std::string& prefix, std::map<RowKey, TextRow>& out)
{
    for (size_t i = 0; i < table.count; ++i) {
        const vlparam::field& f = table.fields[i];
        if (f.type == vlparam::kind::object && f.members)
            add_texts(message, set, *f.members, prefix + f.key + ".", out);
        if (f.type != vlparam::kind::text || f.set == vlparam::set_rule::query_only)
            continue;
        const char* key = f.set == vlparam::set_rule::other_key ? f.set_key : f.key;
        const TextRow row { message, set, prefix + key, vlparam::text_capacity(f), std::to_string(f.width) };
        const auto [it, added] = out.emplace(key_of(row), row);
        if (!added && (it->second.bytes != row.bytes || it->second.field != row.field))
            ADD_FAILURE() << row.name() << ": two tables give the one key two widths";
    }
}

// Every text field the sets write by a table.
std::map<RowKey, TextRow> table_texts()
{
    std::map<RowKey, TextRow> out;
    for (const ParamRegistryEntry& entry : DefaultParamTable()) {
        std::unique_ptr<CParamBase> page(entry.create());
        if (const auto* list = dynamic_cast<const CParamList*>(page.get()))
            add_texts(entry.message, "2000", list->layout().fields, "", out);
        else if (const auto* structure = dynamic_cast<const CParamStruct*>(page.get()))
            add_texts(entry.message, "2000", structure->layout().fields, "", out);
    }
    for (const SetTable& t : further_set_tables())
        add_texts(t.message, t.set, *t.table, "", out);
    return out;
}

// A text that no table holds, shown by a set: what the fake network SDK
// must deliver first, the set's type and its data around the text.
struct Probe {
    TextRow row; // message, set and key
    int type;
    std::function<void(fake::Sdk&)> prepare;
    std::function<std::string(const std::string& text)> data;
};

// The row a probe shows: its bytes are the documented row's.
TextRow probed_row(int message, const char* set, const char* key)
{
    TextRow row;
    row.message = message;
    row.set = set;
    row.key = key;
    return row;
}

std::string quoted(const std::string& text)
{
    return "\"" + text + "\"";
}

std::vector<Probe> probes()
{
    const auto one_user = [](fake::Sdk& sdk) {
        sdk.params[VLNET_PARAM_USERS] = {};
        sdk.params[VLNET_PARAM_USERS].header = Bytes(VLNET_PARAM_USERS_HEADER_SIZE);
        sdk.params[VLNET_PARAM_USERS].records = { Bytes(VLNET_PARAM_USERS_SIZE) };
    };
    return {
        // The 502 set writes the name alone of the structure's texts.
        { probed_row(VLNET_PARAM_VERSION, "2000", "DeviceName"), 2000,
            [](fake::Sdk& sdk) {
                sdk.params[VLNET_PARAM_VERSION] = {};
                sdk.params[VLNET_PARAM_VERSION].structure = Bytes(VLNET_PARAM_VERSION_SIZE);
            },
            [](const std::string& t) { return R"({"DeviceName": )" + quoted(t) + "}"; } },
        // The 820 name is written apart from the answer's table.
        { probed_row(VLNET_PARAM_LIVE_CHANNEL, "0..254", "ChName"), 0,
            [](fake::Sdk& sdk) {
                sdk.params[VLNET_PARAM_LIVE_CHANNEL] = {};
                sdk.params[VLNET_PARAM_LIVE_CHANNEL].structure = Bytes(VLNET_PARAM_LIVE_CHANNEL_SIZE);
            },
            [](const std::string& t) { return R"({"ChName": )" + quoted(t) + "}"; } },
        // The password slots put one text into fields of several widths.
        { probed_row(VLNET_PARAM_USERS, "800", "(plain text)"), 800, one_user,
            [](const std::string& t) { return t; } },
        { probed_row(VLNET_PARAM_USERS, "801", "UserName"), 801, one_user,
            [](const std::string& t) { return R"({"UserName": )" + quoted(t) + R"(, "Password": "pw"})"; } },
        { probed_row(VLNET_PARAM_USERS, "801", "Password"), 801, one_user,
            [](const std::string& t) { return R"({"UserName": "admin", "Password": )" + quoted(t) + "}"; } },
    };
}

// The device log's message, which has no command of its own.
constexpr int kDeviceLog = 160608;
// The pages that answer neither 1000 nor 1200 (vl_fail, the device not
// asked): 429, 502 and the device log answer 900 alone, 715 900 and one
// channel, 820 one channel alone; 521, 596 and 828 are only set.
const std::set<int> kNoPlainQuery = { VLNET_PARAM_JSON_PAGE, VLNET_PARAM_VERSION, kDeviceLog,
    VLNET_PARAM_LIVE, VLNET_PARAM_LIVE_CHANNEL, VLNET_PARAM_RESET, VLNET_PARAM_PUSH, VLNET_PARAM_DROPBOX };
// The pages of type 900, the query with data.
const std::set<int> kQueryWithData
    = { VLNET_PARAM_JSON_PAGE, VLNET_PARAM_VERSION, VLNET_PARAM_USERS, VLNET_PARAM_LIVE, kDeviceLog };
// The pages whose 1200 answers the current values, as 1000 does.
const std::set<int> kNoFactoryCopy
    = { VLNET_PARAM_IP_CHANNELS, VLNET_PARAM_PRODUCT_INFO, VLNET_PARAM_RECORD_STATUS };
// The pages answered as an array whose set of the page takes no array of
// records: 530 takes one object {"type", "data"}, 715 is set one channel at
// a time, 702 is read only.
const std::set<int> kArrayNotSetAsArray
    = { VLNET_PARAM_IP_CHANNELS, VLNET_PARAM_LIVE, VLNET_PARAM_RECORD_STATUS };

class PageContractTest : public LibraryParamTest
{
protected:
    // A query with data: vl_query_param's result and answer.
    std::pair<int, std::string> query_with_data(int message, int type, const std::string& data)
    {
        Json::Value request(Json::objectValue);
        request["message"] = message;
        request["type"] = type;
        request["data"] = data;
        std::vector<char> out(1 << 20);
        const int r
            = vl_query_param(dev, vljson::write_compact(request).c_str(), out.data(), int(out.size()));
        return { r, r == vl_success ? std::string(out.data()) : std::string() };
    }
    // Every command the library's pages ask for answers, with nothing in
    // it: a list no record, a structure zeros.
    void answer_every_page()
    {
        std::vector<int> commands = { VLNET_PARAM_IPV6, VLNET_PARAM_RTSP, VLNET_PARAM_DEVICE_INFO2,
            VLNET_PARAM_AREA_ENCODE, VLNET_PARAM_CAMERA_ALARM_IN };
        for (const ParamRegistryEntry& entry : DefaultParamTable())
            commands.push_back(entry.message);
        for (int c : commands) {
            sdk.params[c] = {};
            sdk.defaults[c] = {};
        }
    }
    bool asked_for_factory_copy() const { return !calls("default").empty() || !calls("default ex").empty(); }
};

} // namespace page_contract_test

using namespace page_contract_test;

TEST_F(PageContractTest, EveryTextASetWritesByATableHasItsLimitInTheIntegratorsPage)
{
    const std::vector<TextRow> documented = documented_texts();
    ASSERT_FALSE(documented.empty()) << "no table under \"" << kLimitsHeading << "\"";
    std::map<RowKey, TextRow> by_key;
    for (const TextRow& row : documented) {
        if (!by_key.emplace(key_of(row), row).second)
            ADD_FAILURE() << row.name() << ": documented twice";
    }
    const std::map<RowKey, TextRow> tables = table_texts();
    ASSERT_FALSE(tables.empty());
    for (const auto& [key, row] : tables) {
        const auto it = by_key.find(key);
        if (it == by_key.end()) {
            ADD_FAILURE() << row.name() << ": not documented (| " << row.message << " | " << row.set
                          << " | \"" << row.key << "\" | " << row.bytes << " | " << row.field << " |)";
            continue;
        }
        EXPECT_EQ(it->second.bytes, row.bytes) << row.name();
        EXPECT_EQ(it->second.field, row.field) << row.name();
    }
    // A documented text that no table holds must be one a probe shows.
    std::set<RowKey> probed;
    for (const Probe& p : probes())
        probed.insert(key_of(p.row));
    for (const TextRow& row : documented) {
        if (!tables.count(key_of(row)) && !probed.count(key_of(row)))
            ADD_FAILURE() << row.name() << ": documented, but no set writes such a text";
    }
}

TEST_F(PageContractTest, TheTextsNoTableHoldsTakeTheDocumentedBytesAndNotOneMore)
{
    std::map<RowKey, TextRow> documented;
    for (const TextRow& row : documented_texts())
        documented.emplace(key_of(row), row);
    for (const Probe& p : probes()) {
        const auto it = documented.find(key_of(p.row));
        if (it == documented.end()) {
            ADD_FAILURE() << p.row.name() << ": not documented";
            continue;
        }
        const uint32_t bytes = it->second.bytes;
        p.prepare(sdk);
        // The 502 set writes into what the device's last query delivered.
        if (p.row.message == VLNET_PARAM_VERSION) {
            ASSERT_EQ(query_with_data(VLNET_PARAM_VERSION, 900, "{}").first, vl_success);
        }
        sdk.param_calls.clear();
        EXPECT_EQ(set(dev, p.row.message, p.data(std::string(bytes, 'w')).c_str(), p.type), vl_success)
            << p.row.name() << " of " << bytes << " bytes";
        EXPECT_EQ(calls("set").size(), 1u) << p.row.name() << " of " << bytes << " bytes";
        sdk.param_calls.clear();
        EXPECT_EQ(set(dev, p.row.message, p.data(std::string(bytes + 1, 'w')).c_str(), p.type), vl_fail)
            << p.row.name() << " of " << bytes + 1 << " bytes";
        EXPECT_TRUE(calls("set").empty()) << p.row.name() << " of " << bytes + 1 << " bytes";
    }
}

TEST_F(PageContractTest, ThePlainAndTheDefaultsQueryReachThePagesTheHeaderNames)
{
    answer_every_page();
    for (const ParamRegistryEntry& entry : DefaultParamTable()) {
        const bool plain = !kNoPlainQuery.count(entry.message);
        sdk.param_calls.clear();
        const int result = query(dev, entry.message, 1000).first;
        EXPECT_EQ(!sdk.param_calls.empty(), plain) << entry.message << " asked by 1000";
        sdk.param_calls.clear();
        const int defaults = query(dev, entry.message, 1200).first;
        if (!plain) {
            EXPECT_EQ(result, vl_fail) << entry.message;
            EXPECT_EQ(defaults, vl_fail) << entry.message;
            EXPECT_TRUE(sdk.param_calls.empty()) << entry.message << " asked by 1200";
            continue;
        }
        EXPECT_FALSE(sdk.param_calls.empty()) << entry.message << " asked by 1200";
        EXPECT_EQ(asked_for_factory_copy(), !kNoFactoryCopy.count(entry.message))
            << entry.message << " asked for its factory copy by 1200";
    }
}

TEST_F(PageContractTest, APageAnsweredAsAnArrayIsSetAsAnArrayButTheOnesTheHeaderNames)
{
    answer_every_page();
    int arrays = 0;
    for (const ParamRegistryEntry& entry : DefaultParamTable()) {
        std::pair<int, std::string> answer { vl_fail, "" };
        if (!kNoPlainQuery.count(entry.message))
            answer = query(dev, entry.message, 1000);
        else if (kQueryWithData.count(entry.message))
            answer = query_with_data(entry.message, 900, "{}");
        // (The JSON page answers the device's own text, which may be none.)
        Json::Value parsed;
        if (answer.first != vl_success || !vljson::parse(answer.second.c_str(), parsed) || !parsed.isArray())
            continue;
        ++arrays;
        const CParamBase* page = param_registry().Find(entry.message);
        ASSERT_NE(page, nullptr) << entry.message;
        if (!kArrayNotSetAsArray.count(entry.message)) {
            EXPECT_EQ(page->SetShape(2000), SetDataShape::list) << entry.message;
            continue;
        }
        // Its own answer passed back as a set of the page is refused, and
        // nothing is sent.
        sdk.param_calls.clear();
        EXPECT_EQ(set(dev, entry.message, answer.second.c_str()), vl_fail) << entry.message;
        EXPECT_TRUE(calls("set").empty()) << entry.message;
    }
    EXPECT_GE(arrays, int(kArrayNotSetAsArray.size()) + 10);
}
