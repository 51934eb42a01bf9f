#pragma once
// A device logged in to the fake network SDK, with the test classes in the
// process-wide parameter registry (the library's own table comes back after
// each test), or with the library's own table from the start
// (LibraryParamTest); and the byte and JSON helpers the parameter tests
// share.
#include "common/json.h"
#include "core/device.h"
#include "params/ParamRegistry.h"
#include "test_descriptor.h"
#include "tests/connection_fixture.h"

#include <algorithm>
#include <cstring>
#include <json/json.h>
#include <memory>
#include <string>
#include <vector>

namespace param_test
{

using Bytes = std::vector<uint8_t>;

class ParamTest : public ConnectionTest
{
protected:
    void SetUp() override
    {
        ConnectionTest::SetUp();
        param_registry().SetTable(test_table());
        dev = make_device();
    }
    void TearDown() override
    {
        for (device* d : devices)
            vl_destroy_device(d);
        devices.clear();
        param_registry().SetTable(DefaultParamTable());
        ConnectionTest::TearDown();
    }

    device* make_device()
    {
        device* d = new device(fake::kCalls);
        devices.push_back(d);
        EXPECT_EQ(d->login(param(R"({"ip or id": "d"})")), vl_success);
        return d;
    }
    void destroy(device* d)
    {
        devices.erase(std::remove(devices.begin(), devices.end(), d), devices.end());
        vl_destroy_device(d);
    }

    // vl_query_param's result and answer.
    std::pair<int, std::string> query(device* d, int message, int type = 1000)
    {
        const std::string json
            = R"({"message": )" + std::to_string(message) + R"(, "type": )" + std::to_string(type) + "}";
        // One buffer per thread (808 answers some 13 KiB a record), filled
        // again only as far as the last answer reached, or wholly after a
        // failure: a fresh megabyte for each of the thousands of queries
        // (mapped, faulted in, filled, given back) took the sanitizer build
        // most of this program's time. An answer without its end still
        // reads on to the buffer's end.
        struct Answer {
            std::vector<char> bytes = std::vector<char>(1 << 20, '\x7f');
            size_t used = 0;
        };
        thread_local Answer out;
        std::fill_n(out.bytes.begin(), out.used, '\x7f');
        const int r = vl_query_param(d, json.c_str(), out.bytes.data(), int(out.bytes.size()));
        std::string text = r == vl_success ? std::string(out.bytes.data()) : std::string();
        out.used = r == vl_success ? text.size() + 1 : out.bytes.size();
        return { r, std::move(text) };
    }
    // A query's answer as JSON, the query expected to succeed.
    Json::Value answer_of(device* d, int message, int type = 1000)
    {
        const auto [result, text] = query(d, message, type);
        EXPECT_EQ(result, vl_success) << message;
        return json(text);
    }
    int set(device* d, int message, const char* data, int type = 2000)
    {
        const std::string json
            = R"({"message": )" + std::to_string(message) + R"(, "type": )" + std::to_string(type) + "}";
        return vl_set_param(d, json.c_str(), data);
    }

    // The parameter requests of one kind since the last clear.
    std::vector<fake::Sdk::ParamCall> calls(const std::string& kind) const
    {
        std::vector<fake::Sdk::ParamCall> out;
        for (const auto& c : sdk.param_calls) {
            if (c.call == kind)
                out.push_back(c);
        }
        return out;
    }
    // The records of the only set since the last clear.
    std::vector<Bytes> sent()
    {
        auto s = calls("set");
        EXPECT_EQ(s.size(), 1u);
        return s.empty() ? std::vector<Bytes>() : s.back().records;
    }
    // The commands of the sets since the last clear, in order.
    std::vector<int> set_commands() const
    {
        std::vector<int> out;
        for (const auto& c : calls("set"))
            out.push_back(c.command);
        return out;
    }

    device* dev = nullptr;
    std::vector<device*> devices;
};

// The pages of the library's own table, as a program sees them.
class LibraryParamTest : public ParamTest
{
protected:
    void SetUp() override
    {
        ParamTest::SetUp();
        param_registry().SetTable(DefaultParamTable());
    }
};

// A 64-byte test record: its size, channel mask word and a marker in U8;
// every other byte a pattern of the marker.
inline Bytes test_record(uint32_t mask, uint8_t marker)
{
    Bytes r(kTestRecordSize);
    for (size_t i = 8; i < r.size(); ++i)
        r[i] = uint8_t(marker * 7 + i);
    const int32_t size = int32_t(kTestRecordSize);
    std::memcpy(r.data(), &size, 4);
    std::memcpy(r.data() + 4, &mask, 4);
    r[8] = marker;
    return r;
}

inline uint32_t u32_at(const Bytes& b, size_t offset)
{
    uint32_t v = 0;
    std::memcpy(&v, b.data() + offset, 4);
    return v;
}

inline void put_u32(Bytes& b, size_t at, uint32_t v)
{
    std::memcpy(b.data() + at, &v, 4);
}

inline unsigned u16_of(const Bytes& b, size_t at)
{
    return unsigned(b[at]) | unsigned(b[at + 1]) << 8;
}

inline void put_u16(Bytes& b, size_t at, unsigned v)
{
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}

// The text's bytes at `at`, without a NUL.
inline void put_text(Bytes& b, size_t at, const std::string& text)
{
    std::memcpy(b.data() + at, text.data(), text.size());
}

// The text of a field `width` bytes wide: up to its first NUL, or all of it.
inline std::string text_at(const Bytes& b, size_t at, size_t width)
{
    const char* p = reinterpret_cast<const char*>(b.data() + at);
    return std::string(p, strnlen(p, width));
}

// A zeroed structure of `size` bytes with its size in its first word.
inline Bytes sized(size_t size)
{
    Bytes b(size, 0);
    put_u32(b, 0, uint32_t(size));
    return b;
}

// A record's own size into its first int32 and `mask` (the mask word of
// the channel it is of) into the second, as a device sends them.
inline void put_size_and_mask(Bytes& r, uint32_t mask)
{
    put_u32(r, 0, uint32_t(r.size()));
    put_u32(r, 4, mask);
}

// A record of `size` bytes as a device sends it: its size, the mask word
// of `channel`, every other byte i the pattern marker + i * step.
inline Bytes record_of(size_t size, int channel, uint8_t marker, unsigned step = 7)
{
    Bytes r(size);
    for (size_t i = 8; i < size; ++i)
        r[i] = uint8_t(marker + i * step);
    put_size_and_mask(r, ChannelMaskWord(channel));
    return r;
}

// `n` such records of channels 0 to n - 1, record i on marker + 16 i.
inline std::vector<Bytes> records_of(size_t size, size_t n, uint8_t marker = 1)
{
    std::vector<Bytes> out;
    for (size_t i = 0; i < n; ++i)
        out.push_back(record_of(size, int(i), uint8_t(marker + 16 * i)));
    return out;
}

// JSON texts read (the text expected to be JSON) and written compact.
inline Json::Value parse(const std::string& text)
{
    Json::Value v;
    EXPECT_TRUE(vljson::parse(text, v)) << text;
    return v;
}

inline std::string write(const Json::Value& v)
{
    return vljson::write_compact(v);
}

} // namespace param_test
