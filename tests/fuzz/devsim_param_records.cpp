// Parameter records as a client writes them to a simulated device
// (SET_PARAM): every message the device keeps, its records as the device
// last answered them with any of their bytes changed, so that each field
// of each write reaches the device's checks. A write the device refuses
// changes nothing: the next query answers what the last one did; a write
// it takes is answered again by a query that reads.
//   repeated: a byte picking the message (% the rows the device has), a
//   byte the device (% 3: two cameras, a recorder of IP channels), a byte
//   of flags (1: a user without the settings right, 2: the frame's words
//   (channel, size, count, header size) from the input, 4: the factory
//   copy is read first), a byte the channel selector, the fifth word, then
//   a count of changes (% 16), each a 16-bit offset into the header and
//   records and the byte put there
#include "common/json.h"
#include "devsim_fixture.h"
#include "fuzz.h"
#include "model/log.h"
#include "session/param_messages.h"
#include "wire.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

namespace devsim_param_records
{

using namespace devsim;

namespace
{

struct Fixture {
    DeviceStore store;
    Fixture() { vlfuzz::addCamerasAndRecorder(store); }
};

// The message's header and records as the device answers them now (or its
// factory copy), or nothing when it does not read the message.
std::optional<std::vector<std::uint8_t>> query(
    DeviceStore& store, int id, const ParamMessage& row, std::uint32_t channels, bool defaults)
{
    vlwire::QueryParam q;
    q.message = row.message;
    for (std::uint32_t& word : q.mask)
        word = channels;
    q.recordSize = row.recordSize;
    q.headerSize = row.headerSize;
    Json::Value note(Json::objectValue);
    std::vector<std::uint8_t> data;
    if (queryParam(store, id, "admin", vlwire::encodeQueryParam(q), note, data, defaults) != vlwire::kOk)
        return std::nullopt;
    vlfuzz::check_output_json(vljson::write_compact(note).c_str());
    return data;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Fixture* f = new Fixture();
    static const std::vector<const ParamMessage*> rows = [] {
        std::vector<const ParamMessage*> out;
        for (const ParamMessage& row : paramRows())
            if (row.write)
                out.push_back(&row);
        return out;
    }();
    vlfuzz::Input in(data, size);
    for (int steps = 0; !in.empty() && steps < 16; ++steps) {
        // The device's clock held at one reading for the step: the answers
        // compared around the write are of one second, wherever the wall
        // clock's second turns.
        holdUnixTime();
        const ParamMessage& row = *rows[in.byte() % rows.size()];
        const int id = in.byte() % 3;
        const int flags = in.byte();
        const std::uint8_t selector = in.byte();
        const std::uint32_t word = in.u16();
        // Every channel, or the selector's alone.
        const std::uint32_t channels = selector & 0x80 ? 1u << (selector % 32) : 0xFFFFFFFFu;
        auto records = query(f->store, id, row, channels, flags & 4);
        if (!records) {
            // A message the device does not read (the restore of
            // defaults): one zero-filled record that begins with its size,
            // as every record does.
            const std::uint32_t one = vlwire::writeRecordSize(*vlwire::paramSizes(row.message));
            records = std::vector<std::uint8_t>(row.headerSize + one);
            if (one >= 4)
                vlwire::putU32(records->data() + row.headerSize, one);
        }
        const int changes = in.byte() % 16;
        for (int i = 0; i < changes && !records->empty(); ++i) {
            const std::size_t at = in.u16() % records->size();
            (*records)[at] = in.byte();
        }
        // The frame as a client makes it of what it read: a structure of
        // the header's size for a message of a header alone, else the
        // header, then as many records as came.
        const std::uint32_t recordSize = vlwire::writeRecordSize(*vlwire::paramSizes(row.message));
        const bool headerOnly = row.shape == ParamShape::HeaderOnly;
        std::uint32_t headerSize = headerOnly ? 0 : row.headerSize;
        std::uint32_t count = headerOnly ? 1
            : records->size() > headerSize && recordSize
            ? std::uint32_t((records->size() - headerSize) / recordSize)
            : 0;
        std::uint32_t channel
            = row.shape == ParamShape::PerChannel || row.shape == ParamShape::List ? selector : 0;
        std::uint32_t sizeWord = recordSize;
        if (flags & 2) {
            channel = in.u16();
            sizeWord = in.u16();
            count = in.byte();
            headerSize = in.u16();
        }
        std::vector<std::uint8_t> payload(vlwire::kSetParamHeadSize);
        vlwire::putU32(payload.data(), std::uint32_t(row.message));
        vlwire::putU32(payload.data() + 4, channel);
        vlwire::putU32(payload.data() + 8, sizeWord);
        vlwire::putU32(payload.data() + 12, count);
        vlwire::putU32(payload.data() + 16, headerSize);
        vlwire::putU32(payload.data() + 20, word);
        payload.insert(payload.end(), records->begin(), records->end());

        // What the device answers before the write, to hold a refusal to
        // (not for a message whose answer changes by itself).
        const auto before = query(f->store, id, row, 0xFFFFFFFFu, false);
        const bool steady = before == query(f->store, id, row, 0xFFFFFFFFu, false);
        Json::Value note(Json::objectValue);
        const std::int32_t result = writeParam(f->store, id, flags & 1 ? "guest" : "admin", payload, note);
        vlfuzz::check_output_json(vljson::write_compact(note).c_str());
        const auto after = query(f->store, id, row, 0xFFFFFFFFu, false);
        if (result != vlwire::kOk && steady && before != after) {
            std::fprintf(stderr, "message %d: a refused write (%d) changed what the device answers\n",
                row.message, int(result));
            std::abort();
        }
    }
    releaseUnixTime();
    return 0;
}

} // namespace devsim_param_records
