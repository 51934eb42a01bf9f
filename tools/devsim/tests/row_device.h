#pragma once
// A simulated device in a store of its own, whose parameter rows the row
// tests read and write through the central query and write, as a client's
// QUERY_PARAM and SET_PARAM would, without a network.
#include "model/store.h"
#include "param_table.h"
#include "session/param_messages.h"
#include "wire.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

namespace devsim
{

struct RowDevice {
    using Bytes = std::vector<std::uint8_t>;

    DeviceStore store;
    int id = 0;
    Json::Value note; // what the last write noted

    // The user the rows are read and written as.
    static User admin()
    {
        User u;
        u.name = "admin";
        u.password = "Admin_123";
        u.admin = true;
        return u;
    }
    // Adds `d` (with the admin when it has no users) as the device the
    // rows are of.
    int add(Device d)
    {
        if (d.users.empty())
            d.users.push_back(admin());
        id = store.add(d);
        return id;
    }
    void change(const std::function<void(Device&)>& f) { store.modify(id, f); }
    Device device() { return device(id); }
    Device device(int which)
    {
        Device out;
        store.read(which, [&](const Device& d) { out = d; });
        return out;
    }

    // The answer to a query of every record: header and records back to back.
    std::int32_t queryRaw(int message, Bytes& data, bool defaults = false)
    {
        const vlwire::ParamSizes* p = vlwire::paramSizes(message);
        vlwire::QueryParam q;
        q.message = message;
        for (auto& word : q.mask)
            word = 0xFFFFFFFFu;
        q.recordSize = p->recordSize;
        q.headerSize = p->headerSize;
        Json::Value queried;
        data.clear();
        return queryParam(store, id, "admin", vlwire::encodeQueryParam(q), queried, data, defaults);
    }
    // The same, the header (when the message has one) and the records split.
    std::int32_t query(int message, Bytes& header, std::vector<Bytes>& records, bool defaults = false)
    {
        const vlwire::ParamSizes* p = vlwire::paramSizes(message);
        Bytes data;
        const std::int32_t result = queryRaw(message, data, defaults);
        header.assign(data.begin(), data.begin() + long(std::min<std::size_t>(p->headerSize, data.size())));
        records.clear();
        for (std::size_t at = p->headerSize; p->recordSize && at + p->recordSize <= data.size();
             at += p->recordSize)
            records.emplace_back(data.begin() + long(at), data.begin() + long(at + p->recordSize));
        return result;
    }
    // The records of a query that must succeed.
    std::vector<Bytes> records(int message, bool defaults = false)
    {
        Bytes header;
        std::vector<Bytes> out;
        EXPECT_EQ(query(message, header, out, defaults), vlwire::kOk) << message;
        return out;
    }

    // A SET_PARAM of a header and records back to back.
    std::int32_t writeRaw(int message, const Bytes& header, const Bytes& records, QuietStep* quiet = nullptr)
    {
        const std::uint32_t size = vlwire::writeRecordSize(*vlwire::paramSizes(message));
        Bytes payload(vlwire::kSetParamHeadSize);
        vlwire::putU32(payload.data(), std::uint32_t(message));
        vlwire::putU32(payload.data() + 8, size);
        vlwire::putU32(payload.data() + 12, size ? std::uint32_t(records.size() / size) : 0u);
        vlwire::putU32(payload.data() + 16, std::uint32_t(header.size()));
        payload.insert(payload.end(), header.begin(), header.end());
        payload.insert(payload.end(), records.begin(), records.end());
        note = Json::Value();
        return writeParam(store, id, "admin", payload, note, quiet);
    }
    std::int32_t write(int message, const std::vector<Bytes>& records, const Bytes& header = {})
    {
        Bytes all;
        for (const Bytes& r : records)
            all.insert(all.end(), r.begin(), r.end());
        return writeRaw(message, header, all);
    }
};

// A record's bytes, and bytes as a record.
template <typename Record> std::vector<std::uint8_t> recordBytes(const Record& r)
{
    const auto* p = reinterpret_cast<const std::uint8_t*>(&r);
    return std::vector<std::uint8_t>(p, p + sizeof r);
}
template <typename Record> Record recordOf(const std::vector<std::uint8_t>& b)
{
    Record r;
    EXPECT_EQ(b.size(), sizeof r);
    std::memcpy(&r, b.data(), std::min(b.size(), sizeof r));
    return r;
}

} // namespace devsim
