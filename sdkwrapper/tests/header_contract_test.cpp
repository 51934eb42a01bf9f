// The public header tells the truth about what the starts read and report:
// for each start, its paragraph's "Request" list names every key its
// request readers look up (run under vljson::key_log on an empty request
// and on one that gives every listed key), every listed key is one they
// read, and every status text the instance can report stands quoted in
// the paragraph. A key added to a reader, or a text to a table, without a
// line in the header fails here.
#include "common/json.h"
#include "core/connection.h"
#include "core/login_request.h"
#include "instances/convert_file_type.h"
#include "instances/download_record.h"
#include "instances/local_playback.h"
#include "instances/local_playback_thumbnails.h"
#include "instances/p2p_tunnel.h"
#include "instances/preview.h"
#include "instances/remote_playback.h"
#include "instances/remote_playback_thumbnails.h"
#include "instances/search_record.h"
#include "instances/starters.h"
#include "instances/sync_playback.h"
#include "instances/talk.h"
#include "instances/upgrade.h"
#include "instances/vl_wrapper_http_client.h"

#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace
{

std::vector<std::string> header_lines()
{
    std::ifstream in(VL_SDK_HEADER);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The comment block that documents `name`: the one right above its
// declaration, past the declarations it shares the block with.
std::vector<std::string> paragraph_of(const std::vector<std::string>& lines, const std::string& name)
{
    // `at` starts at lines.size() to mean "not found", and the loop keeps the last match. A line
    // counts only if it begins with "VL_API" and holds " name(", so "vl_start_preview" does not
    // match "vl_start_preview_v1(" or a longer name that ends the same way.
    size_t at = lines.size();
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].rfind("VL_API", 0) == 0 && lines[i].find(" " + name + "(") != std::string::npos)
            at = i;
    }
    if (at == lines.size())
        return {};
    size_t end = at;
    while (end > 0 && lines[end - 1].find("*/") == std::string::npos)
        --end;
    if (end == 0)
        return {};
    size_t begin = end - 1;
    while (begin > 0 && lines[begin].find("/*") == std::string::npos)
        --begin;
    return std::vector<std::string>(lines.begin() + long(begin), lines.begin() + long(end));
}

// Counts leading spaces only, so a tab counts as text. An empty or all-space line returns its full
// length, which callers then use as the start of an empty remainder.
size_t indent_of(const std::string& line)
{
    const size_t first = line.find_first_not_of(' ');
    return first == std::string::npos ? line.size() : first;
}

// The quoted texts at the start of `text`: "a", "b" rest -> a, b.
std::vector<std::string> leading_quoted(const std::string& text, std::string* rest)
{
    // Only quotes at the very start count. An unterminated quote ends the loop, and the remainder
    // starts at that quote.
    std::vector<std::string> out;
    size_t p = 0;
    while (p < text.size() && text[p] == '"') {
        const size_t close = text.find('"', p + 1);
        if (close == std::string::npos)
            break;
        out.push_back(text.substr(p + 1, close - p - 1));
        p = close + 1;
        // ", " is consumed only when another quote follows it. Traced on `"a", "b"    integer`:
        // "a" is read with p=3, the separator moves p to 5, "b" is read with p=8, and a space
        // stops the loop, leaving rest "    integer".
        if (text.compare(p, 2, ", ") == 0 && p + 2 < text.size() && text[p + 2] == '"')
            p += 2;
    }
    // The caller may pass null when it needs only the keys.
    if (rest)
        *rest = text.substr(p);
    return out;
}

// A documented key and the type word its line gives ("integer", "text",
// "flag", "array", "any", ...).
struct Documented {
    // The key exactly as written between the quotes.
    std::string key;
    // The first word after the keys, punctuation included, e.g. "integer," when a comma follows
    // it.
    std::string type;
};

// The "Request" list of a paragraph: the lines under its "Request" line
// that begin, five places in, with the quoted keys.
std::vector<Documented> request_keys(const std::vector<std::string>& paragraph)
{
    std::vector<Documented> out;
    bool inside = false;
    for (const std::string& line : paragraph) {
        const size_t indent = indent_of(line);
        if (!inside) {
            // Lines before the one whose text starts with "Request" are skipped, and that line
            // itself is only the marker.
            inside = line.compare(indent, 7, "Request") == 0;
            continue;
        }
        // The list ends at the first line indented less than five spaces. That includes an empty
        // line, whose indent is 0.
        if (indent < 5)
            break;
        // Deeper lines, such as a description wrapped under its key, and five-space lines not
        // starting with a quote are skipped, so wrapped text never adds keys.
        if (indent != 5 || line[indent] != '"')
            continue;
        std::string rest;
        const std::vector<std::string> keys = leading_quoted(line.substr(indent), &rest);
        // The type is the first whitespace-separated word of the remainder. It is empty if nothing
        // follows the keys.
        std::istringstream words(rest);
        std::string type;
        words >> type;
        // Every key on one line shares that line's type.
        for (const std::string& key : keys)
            out.push_back({ key, type });
    }
    return out;
}

std::string joined(const std::vector<std::string>& paragraph)
{
    // Each line loses its leading spaces and gains a trailing one.
    std::string text;
    for (const std::string& line : paragraph)
        text += line.substr(indent_of(line)) + " ";
    // A quoted text may wrap: the line break reads as one space.
    return text;
}

bool quotes(const std::string& paragraph_text, const std::string& text)
{
    // A plain substring search for the text inside double quotes, so it may sit anywhere in the
    // paragraph.
    return paragraph_text.find("\"" + text + "\"") != std::string::npos;
}

// A request giving every documented key a value of its documented type.
std::string full_request(const std::vector<Documented>& keys)
{
    // Types match by prefix, so "integer," still gives 1. "text", an empty type and any unknown
    // word all get the string "1". A key listed twice keeps its last value.
    Json::Value request(Json::objectValue);
    for (const Documented& d : keys) {
        const std::string& t = d.type;
        if (t.rfind("integer", 0) == 0)
            request[d.key] = 1;
        else if (t.rfind("flag", 0) == 0)
            request[d.key] = true;
        else if (t.rfind("array", 0) == 0)
            request[d.key] = Json::Value(Json::arrayValue);
        else if (t.rfind("any", 0) == 0)
            request[d.key] = Json::Value(Json::objectValue);
        else
            request[d.key] = "1";
    }
    return vljson::write_compact(request);
}

using Reader = std::function<void(const char* json)>;

struct Start {
    const char* name; // the export whose paragraph documents it
    std::vector<Reader> readers; // every reader of its request
};

// Each reader runs the real request reader and throws its result away: only the keys it looks up
// matter. Where a reader takes a flag, both values get a reader, so keys read under only one
// branch are still seen.
std::vector<Start> starts()
{
    return {
        { "vl_start_preview", { [](const char* j) {
             preview_request r;
             read_preview_request(j, r);
         } } },
        { "vl_start_remote_playback", { [](const char* j) {
             remote_playback_request r;
             read_remote_playback_request(j, r);
         } } },
        { "vl_search_record_by_month", { [](const char* j) {
             search_record_request r;
             // true reads the month form, and the day entry below passes false.
             read_search_record_request(j, true, r);
         } } },
        { "vl_search_record_by_day", { [](const char* j) {
             search_record_request r;
             read_search_record_request(j, false, r);
         } } },
        { "vl_start_download_by_time",
            { [](const char* j) {
                 download_request r;
                 read_download_request(j, true, r);
             },
                [](const char* j) {
                    download_request r;
                    read_download_request(j, false, r);
                },
                [](const char* j) {
                    download_lookup r;
                    read_download_lookup(j, true, r);
                },
                [](const char* j) {
                    download_lookup r;
                    read_download_lookup(j, false, r);
                } } },
        { "vl_start_talk_to_device", { [](const char* j) {
             talk_request r;
             read_talk_request(j, r);
         } } },
        { "vl_start_playback_thumbnails",
            { [](const char* j) {
                 thumbnails_request r;
                 read_thumbnails_request(j, false, r);
             },
                [](const char* j) {
                    thumbnails_request r;
                    read_thumbnails_request(j, true, r);
                } } },
        { "vl_start_upgrade", { [](const char* j) {
             upgrade_request r;
             read_upgrade_request(j, r);
         } } },
        { "vl_start_local_playback", { [](const char* j) {
             local_playback_request r;
             read_local_playback_request(j, r);
         } } },
        { "vl_start_local_playback_thumbnails", { [](const char* j) {
             local_thumbnails_request r;
             read_local_thumbnails_request(j, r);
         } } },
        { "vl_start_convert_file", { [](const char* j) {
             convert_file_request r;
             read_convert_file_request(j, r);
         } } },
        { "vl_start_p2p_tunnel", { [](const char* j) {
             tunnel_request r;
             read_tunnel_request(j, r);
         } } },
        { "vl_start_http_client", { [](const char* j) {
             http_client_request r;
             read_http_client_request(j, r);
         } } },
        { "vl_device_login_ex", { [](const char* j) {
             // The login reader takes a parsed value, so the text is parsed first. A text that
             // does not parse reaches no reader and logs no key.
             Json::Value root;
             vlsdk::login_request r;
             if (vljson::parse(j, root))
                 vlsdk::read_login_request(root, r);
         } } },
    };
}

// Every text a code table gives for codes 0 to 999 (and each state byte).
std::set<std::string> texts_of(const std::function<const char*(int)>& text)
{
    // A null or empty text is skipped, and repeated texts collapse in the set. Only codes 0 to 999
    // are tried, so a text given only for a negative code or one above 999 is never checked.
    std::set<std::string> out;
    for (int code = 0; code < 1000; ++code) {
        const char* t = text(code);
        if (t && *t)
            out.insert(t);
    }
    return out;
}

} // namespace

TEST(HeaderContract, EveryStartDocumentsTheKeysItsReadersRead)
{
    const std::vector<std::string> lines = header_lines();
    // An empty read means the file at VL_SDK_HEADER was not found, and the message names that
    // path.
    ASSERT_FALSE(lines.empty()) << VL_SDK_HEADER;
    for (const Start& start : starts()) {
        const std::vector<std::string> paragraph = paragraph_of(lines, start.name);
        ASSERT_FALSE(paragraph.empty()) << start.name;
        const std::vector<Documented> documented = request_keys(paragraph);
        std::set<std::string> listed;
        for (const Documented& d : documented)
            listed.insert(d.key);
        // Without this, a start with no list would pass only if its readers read nothing.
        ASSERT_FALSE(listed.empty()) << start.name << ": no \"Request\" list";

        std::set<std::string> read;
        // The empty request and the one filled from the list are both tried, because a reader may
        // read some keys only when others are present. The keys from both runs are pooled.
        for (const std::string& request : { std::string("{}"), full_request(documented) }) {
            for (const Reader& reader : start.readers) {
                // A fresh key_log wraps each reader call, and what it logged is merged into
                // `read`.
                vljson::key_log log;
                reader(request.c_str());
                read.insert(log.keys().begin(), log.keys().end());
            }
        }
        // The check runs both ways: every key read must be listed, and every listed key must be
        // read by some reader on some request.
        for (const std::string& key : read)
            EXPECT_TRUE(listed.count(key))
                << start.name << " reads \"" << key << "\", which its paragraph does not list";
        for (const std::string& key : listed)
            EXPECT_TRUE(read.count(key))
                << start.name << " lists \"" << key << "\", which no reader of it reads";
    }
}

TEST(HeaderContract, EveryReportedStatusTextIsDocumented)
{
    const std::vector<std::string> lines = header_lines();
    struct Reports {
        const char* name;
        std::set<std::string> texts;
    };
    // Preview reports texts from two tables, so the paragraph must quote both.
    std::set<std::string> preview = texts_of([](int c) { return preview_play_message_text(c); });
    for (const std::string& t : texts_of([](int c) { return preview_stream_state_text(std::uint32_t(c)); }))
        preview.insert(t);
    std::set<std::string> playback = texts_of([](int c) { return playback_play_message_text(c); });
    for (const std::string& t : texts_of([](int c) { return playback_net_message_text(c); }))
        playback.insert(t);
    std::set<std::string> upgrade;
    // The upgrade text depends on both the code and a state byte, so all 256 states are tried
    // across the 1000 codes.
    for (int state = 0; state < 256; ++state) {
        for (const std::string& t : texts_of([state](int c) {
                 return vlsdk::upgrade_status_text(std::uint32_t(c), std::uint8_t(state));
             }))
            upgrade.insert(t);
    }
    // Sync playback is checked here although starts() gives it no request reader.
    const Reports reports[] = {
        { "vl_start_preview", preview },
        { "vl_start_remote_playback", playback },
        { "vl_start_local_playback", texts_of([](int c) { return local_play_message_text(c); }) },
        { "vl_start_sync_playback", texts_of([](int c) { return sync_play_message_text(c); }) },
        { "vl_start_download_by_time", texts_of([](int c) { return vlsdk::download_status_text(c); }) },
        { "vl_start_upgrade", upgrade },
        { "vl_start_p2p_tunnel", texts_of([](int c) { return tunnel_state_text(c); }) },
        { "vl_device_login_ex", texts_of([](int c) { return vlsdk::connection_status_text(c); }) },
    };
    for (const Reports& r : reports) {
        // A name whose paragraph is missing gives empty text, so each of its quote checks fails.
        const std::string text = joined(paragraph_of(lines, r.name));
        // An empty table would pass every check without testing anything.
        ASSERT_FALSE(r.texts.empty()) << r.name;
        for (const std::string& t : r.texts)
            EXPECT_TRUE(quotes(text, t))
                << r.name << " reports \"" << t << "\", which its paragraph does not name";
    }
}

TEST(HeaderContract, TheParagraphsAreFoundAsTheTestReadsThem)
{
    // The reading itself: a paragraph shared by several declarations, and
    // a list whose wrapped lines are no keys.
    const std::vector<std::string> lines
        = { "/* Two starts.", "   Request:", "     \"a\", \"b\"    integer, 0: the \"c\" of it",
              "                  \"d\" wraps here", "     \"e\"         text", "   Reports \"x\". */",
              "VL_API int vl_one(", "    int);", "VL_API int vl_two(int);" };
    // vl_two shares the block with vl_one, whose two declaration lines lie between them.
    const std::vector<std::string> p = paragraph_of(lines, "vl_two");
    ASSERT_EQ(p.size(), 6u);
    std::vector<std::string> keys;
    for (const Documented& d : request_keys(p))
        keys.push_back(d.key + ":" + d.type);
    // "d" is skipped because its line is indented past five, and "integer," keeps the comma that
    // ends the word.
    EXPECT_EQ(keys, (std::vector<std::string> { "a:integer,", "b:integer,", "e:text" }));
    // "x" stands quoted on the closing line, so joining must include it.
    EXPECT_TRUE(quotes(joined(p), "x"));
}
