#pragma once
// A device logged in to the fake network SDK, with the test classes in the
// process-wide parameter registry (the library's own table comes back after
// each test).
#include "core/device.h"
#include "params/ParamRegistry.h"
#include "test_descriptor.h"
#include "tests/connection_fixture.h"

#include <cstring>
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
        std::vector<char> out(1 << 20, '\x7f'); // 808 answers some 13 KiB a record
        const int r = vl_query_param(d, json.c_str(), out.data(), int(out.size()));
        return { r, r == vl_success ? std::string(out.data()) : std::string() };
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

    device* dev = nullptr;
    std::vector<device*> devices;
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

} // namespace param_test
