// The call tables, the SDK's and the fake's: every member of every family is
// filled, and no two members name the same function (a line of a filler
// copied without its name changed).
#include "core/vlnet_calls.h"
#include "fake_vlnet.h"

#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

using namespace vlsdk;

namespace
{

// A family holds call pointers alone, so its bytes read as a row of them.
template <typename Family> std::vector<uintptr_t> call_words(const Family& family)
{
    static_assert(std::is_standard_layout<Family>::value, "a family is a plain row of calls");
    static_assert(sizeof(Family) % sizeof(uintptr_t) == 0, "a family is a plain row of calls");
    std::vector<uintptr_t> words(sizeof(Family) / sizeof(uintptr_t));
    std::memcpy(words.data(), &family, sizeof(Family));
    return words;
}

struct family_words {
    const char* name;
    std::vector<uintptr_t> words;
};

std::vector<family_words> families_of(const vlnet_calls& calls)
{
    return { { "session", call_words<vlnet_session_calls>(calls) },
        { "params", call_words<vlnet_params_calls>(calls) },
        { "media", call_words<vlnet_media_calls>(calls) },
        { "maintenance", call_words<vlnet_maintenance_calls>(calls) },
        { "tunnel", call_words<vlnet_tunnel_calls>(calls) } };
}

// Nothing but the families: no member of the whole table outside them.
static_assert(sizeof(vlnet_calls)
        == sizeof(vlnet_session_calls) + sizeof(vlnet_params_calls) + sizeof(vlnet_media_calls)
            + sizeof(vlnet_maintenance_calls) + sizeof(vlnet_tunnel_calls),
    "the call table is its families");

void expect_complete(const char* table, const vlnet_calls& calls)
{
    std::set<uintptr_t> seen;
    size_t count = 0;
    for (const family_words& family : families_of(calls)) {
        for (size_t i = 0; i < family.words.size(); ++i) {
            EXPECT_NE(family.words[i], 0u)
                << table << ": member " << i << " of the " << family.name << " family is null";
            if (family.words[i] != 0) {
                EXPECT_TRUE(seen.insert(family.words[i]).second)
                    << table << ": member " << i << " of the " << family.name
                    << " family names a function another member names too";
            }
        }
        count += family.words.size();
    }
    EXPECT_EQ(count, sizeof(vlnet_calls) / sizeof(uintptr_t)) << table;
}

} // namespace

TEST(VlnetCalls, EveryMemberOfTheSdkTableIsFilledOnce)
{
    expect_complete("SDK", sdk_vlnet_calls());
}

TEST(VlnetCalls, EveryMemberOfTheFakeTableIsFilledOnce)
{
    expect_complete("fake", fake::kCalls);
}

TEST(VlnetCalls, AFamilyLeftShortIsSeen)
{
    // The check itself: a filler that forgets a line leaves a null the test
    // names.
    vlnet_calls calls = sdk_vlnet_calls();
    calls.pause_download_file = nullptr;
    std::vector<family_words> families = families_of(calls);
    size_t nulls = 0;
    for (const family_words& family : families)
        for (uintptr_t word : family.words)
            nulls += word == 0 ? 1 : 0;
    EXPECT_EQ(nulls, 1u);
}
