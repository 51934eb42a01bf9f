// The parameter classes between the network SDK's records and the caller's
// JSON: every registered class (and the record engine's test classes) is
// handed records of any content by a stand-in SDK and queried or set with
// any data, on two devices.
//   repeated: a 32-bit message number picks the class (one no class has
//   picks one by its remainder, so that any input reaches a class), one
//   byte the operation, one the SDK's result, one the device; then a
//   16-bit count of records, the records' bytes (a piece, repeated to fill
//   them), and the data (a piece). The records answer every command the
//   class asks (the alarm stream's page asks two, the mobile stream's one of
//   two, the alarm inputs' one of two). Device 1 announces the area form of
//   the mobile stream and is a camera with one alarm output; device 0 claims
//   17 alarm outputs and its first channels report every motion-region form.
//   operation % 9: 0 query, 1 defaults query, 2 one channel (the next
//   byte; for the device information, 502, the query with the data, 900),
//   3 set, 4 one-channel set, 5 the device's last query (1300), or with an
//   odd next byte the temporary list (1100), 6 query with the data (900),
//   7 password (800), 8 user and password (801). The network page asks 600
//   and 548 beside 511, the device information 803 beside 502, the IP
//   channels' page its LAN list (310) and a camera's network (848). The
//   JSON page's query reply and asynchronous completion, and the device
//   log's reply, are pieces of the records' bytes.
// Every answer must be JSON or one of the two words; nothing may throw.
#include "common/json.h"
#include "core/device.h"
#include "fake_vlnet.h"
#include "fuzz.h"
#include "params/ParamRegistry.h"
#include "params/tests/test_descriptor.h"
#include "vlnet.h"

#include <cstring>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace
{

std::vector<ParamRegistryEntry> classes()
{
    std::vector<ParamRegistryEntry> out;
    for (const auto& e : DefaultParamTable()) {
        if (e.create)
            out.push_back(e);
    }
    for (const auto& e : param_test::test_table())
        out.push_back(e);
    return out;
}

// The commands a class asks besides its own.
std::vector<int> further_commands(int message)
{
    switch (message) {
    case VLNET_PARAM_ALARM_STREAM:
        return { VLNET_PARAM_MAIN_STREAM };
    case VLNET_PARAM_MOBILE_STREAM:
        return { VLNET_PARAM_AREA_ENCODE };
    case VLNET_PARAM_NETWORK:
        return { VLNET_PARAM_IPV6, VLNET_PARAM_RTSP };
    case VLNET_PARAM_VERSION:
        return { VLNET_PARAM_DEVICE_INFO2 };
    case VLNET_PARAM_IP_CHANNELS:
        return { VLNET_TEMP_PARAM_LAN_CAMERAS, VLNET_PARAM_CAMERA_NETWORK };
    case VLNET_PARAM_ALARM_IN:
        return { VLNET_PARAM_CAMERA_ALARM_IN };
    default:
        return {};
    }
}

const ParamRegistryEntry& entry_of(const std::vector<ParamRegistryEntry>& table, uint32_t message)
{
    for (const auto& e : table) {
        if (uint32_t(e.message) == message)
            return e;
    }
    return table[message % table.size()];
}

fake::Sdk::ParamPage page_of(vlfuzz::Input& in, int result)
{
    fake::Sdk::ParamPage page;
    page.result = result;
    page.set_result = result;
    const unsigned count = in.u16() % 300;
    const std::string fill = in.piece();
    std::vector<uint8_t> bytes(4096);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = fill.empty() ? 0 : uint8_t(fill[i % fill.size()]);
    page.header = bytes;
    page.structure = bytes;
    for (unsigned i = 0; i < count; ++i) {
        // Records the SDK delivers begin with their size; their mask words
        // are what the input made them.
        std::vector<uint8_t> r(bytes);
        r[0] = uint8_t(i);
        page.records.push_back(r);
    }
    if (count && fill.size() > 1 && (fill[0] & 1))
        page.channel_reply = std::vector<std::vector<uint8_t>> { bytes };
    return page;
}

// The channel status (611) of six channels: areas, rectangles, blocks,
// areas and rectangles, bit 30 in another word, rectangles.
void send_channel_status(fake::Sdk& sdk)
{
    const uint32_t words[][2] = { { 2, 1u << 30 }, { 2, 1u << 8 }, { 2, 0 }, { 2, 1u << 30 | 1u << 8 },
        { 0, 1u << 30 }, { 2, 1u << 8 } };
    std::vector<uint8_t> payload(sizeof(VLNET_CHANNEL_STATUS) * std::size(words));
    for (size_t c = 0; c < std::size(words); ++c) {
        VLNET_CHANNEL_STATUS r;
        std::memset(&r, 0, sizeof r);
        r.record_length = sizeof r;
        r.cur_chn_state = 2;
        r.abilities_arr[words[c][0]] = words[c][1];
        std::memcpy(payload.data() + c * sizeof r, &r, sizeof r);
    }
    sdk.message(611, payload.data(), int(payload.size()));
}

// The bare words some pages answer instead of JSON: "err", "no_right", and
// the device log's "suc" (no reply came) and "null" (a first empty search).
void check_answer(int result, const char* out)
{
    for (const char* word : { "err", "no_right", "suc", "null" })
        if (std::strcmp(out, word) == 0)
            return;
    if (result == vl_success)
        vlfuzz::check_output_json(out);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::vector<ParamRegistryEntry> table = classes();
    static const bool registered = (param_registry().SetTable(table), true);
    (void)registered;

    fake::Sdk sdk;
    fake::g_sdk = &sdk;
    device* devices[2] = { new device(fake::kCalls), new device(fake::kCalls) };
    for (int i = 0; i < 2; ++i) {
        vl_login_param p;
        std::memset(&p, 0, sizeof p);
        p.json = R"({"ip or id":"10.0.0.2","user":"admin","password":"x"})";
        devices[i]->login(p);
        sdk.dev.page_control = i == 1 ? 1u << 4 : 0;
        sdk.dev.high_type = i == 1 ? 4u << 8 : 0;
        sdk.dev.alarm_out_num = i == 1 ? 1 : 17;
        sdk.status(101);
        if (i == 0)
            send_channel_status(sdk);
    }
    vlfuzz::Input in(data, size);
    std::vector<char> out(1 << 16);
    for (int steps = 0; !in.empty() && steps < 64; ++steps) {
        const uint32_t low = in.u16();
        const uint32_t message = low | uint32_t(in.u16()) << 16;
        const ParamRegistryEntry& entry = entry_of(table, message);
        const int op = in.byte() % 9;
        const int result = in.byte() % 3;
        device* d = devices[in.byte() % 2];
        const int channel = in.byte();
        std::unique_ptr<CParamBase> probe(entry.create());
        int command = entry.message;
        if (auto* list = dynamic_cast<CParamList*>(probe.get()))
            command = list->layout().command;
        else if (auto* structure = dynamic_cast<CParamStruct*>(probe.get()))
            command = structure->layout().command;
        sdk.params[command] = page_of(in, result);
        sdk.defaults[command] = sdk.params[command];
        for (int further : further_commands(entry.message)) {
            // None, half or all of the records, so that the two commands
            // may deliver different counts.
            fake::Sdk::ParamPage page = sdk.params[command];
            page.records.resize(page.records.size() * size_t(channel % 3) / 2);
            sdk.params[further] = page;
            sdk.defaults[further] = page;
        }
        // The JSON page's reply and the device log's reply are made of the
        // records' bytes too: the log's with the count and size the bytes
        // say, or (an odd channel byte) a count of records of 64 bytes.
        {
            const std::vector<uint8_t>& fill = sdk.params[command].header;
            sdk.json_reply = std::string(fill.begin(), fill.begin() + (channel * 13) % 512);
            std::vector<uint8_t> log(fill.begin(), fill.begin() + 8 + (channel * 61) % 4000);
            if (channel & 1) {
                const int32_t count = int32_t(sdk.params[command].records.size() % 40), entry = 64;
                log.resize(8 + size_t(count) * 64);
                for (size_t i = 8; i < log.size(); ++i)
                    log[i] = fill[i % fill.size()];
                std::memcpy(log.data(), &count, 4);
                std::memcpy(log.data() + 4, &entry, 4);
            }
            sdk.log_reply = log;
            sdk.log_result = result ? 1 : 0;
        }
        const std::string text = in.piece();
        static const int kTypes[] = { 1000, 1200, -1, 2000, -1, 1300, 900, 800, 801 };
        const bool with_data = op == 6 || (op == 2 && entry.message == VLNET_PARAM_VERSION);
        const int type = with_data     ? 900
            : op == 2 || op == 4       ? channel
            : op == 5 && (channel & 1) ? 1100
                                       : kTypes[op];
        Json::Value request_json(Json::objectValue);
        request_json["message"] = entry.message;
        request_json["type"] = type;
        if (with_data)
            request_json["data"] = text;
        const std::string request = vljson::write_compact(request_json);
        if (op == 3 || op == 4 || op == 7 || op == 8) {
            vl_set_param(d, request.c_str(), text.c_str());
        } else {
            out[0] = 0;
            check_answer(vl_query_param(d, request.c_str(), out.data(), int(out.size())), out.data());
        }
        // A JSON page's asynchronous set completes with the records' bytes.
        for (int request : std::set<int>(sdk.json_running)) {
            const std::vector<uint8_t>& fill = sdk.params[command].header;
            sdk.complete_json(request, std::string(fill.begin(), fill.begin() + (channel * 7) % 256));
        }
        sdk.param_calls.clear();
    }
    for (device* d : devices)
        vl_destroy_device(d);
    fake::g_sdk = nullptr;
    return 0;
}
