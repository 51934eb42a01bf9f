/*
 * Implements the two common page forms: one record per channel (CParamList) and one structure per
 * device (CParamStruct), plus helpers they share. A query copies the device's state, asks the
 * network SDK, and commits the copy holding the new bytes. On a refusal or failure it commits the
 * copy with those bytes cleared, so a later set asks the device first. A set gets its state from
 * StateToSet, writes the request's values over the kept bytes, sends them, and commits only on
 * kParamSetDone. Requests read by the JSON library and those read in place (fast_value) reach the
 * same templated SetFrom, so both write the same bytes.
 */
#include "params/CParamRecords.h"

#include "common/json.h"
#include "common/json_fast.h"
#include "core/device.h"
#include "params/channel_record.h"
#include "params/param_bytes.h"
#include "params/param_structs.h"

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <utility>

namespace
{

// The state a refresh works on: the device's records (a copy) and their
// size.
struct RefreshScratch {
    // The size of one held record, so that record i starts at i times it.
    size_t record_size;
    // The call's copy of the device's records, written in place by RefreshParamRecord.
    std::vector<uint8_t>* records;
};

} // namespace

// Record callback of a one-channel query. It copies the delivered record over the held record of
// each channel its word at offset 4 names. Channels that are not held, and held channels the word
// does not name, are left as they were. It answers the count of held records.
int VLNET_CALL RefreshParamRecord(const void* record, void* user)
{
    auto* s = static_cast<RefreshScratch*>(user);
    // A missing scratch or record, or a record size too small to hold the size and the word,
    // changes nothing and answers 0.
    if (!s || !record || s->record_size < 8)
        return 0;
    const auto* b = static_cast<const uint8_t*>(record);
    std::vector<uint8_t>& held = *s->records;
    const size_t count = held.size() / s->record_size;
    const uint32_t word = vlparam::u32_at(b + 4);
    // The held record of each channel the word names, wherever it stands
    // among them.
    auto replace = [&](int channel) {
        const size_t at = RecordOfChannel(held, uint32_t(s->record_size), channel);
        if (at != kNoRecord)
            std::memcpy(held.data() + at * s->record_size, b, s->record_size);
    };
    // High half all ones: the low half is one channel number, so 0xFFFF0005 replaces channel 5.
    // Otherwise the word is a mask with bit c for channel c, so 0x00000005 replaces channels 0 and
    // 2.
    if ((word & 0xFFFF0000u) == 0xFFFF0000u) {
        replace(int(word & 0xFFFFu));
    } else {
        for (int c = 0; c < 32; ++c) {
            if (word >> c & 1u)
                replace(c);
        }
    }
    return int(count);
}

// 2 (refused) maps to kParamSetNoRight and 0 to kParamSetFailed; any other value counts as done.
int ParamSetResultOf(int vlnet_result)
{
    if (vlnet_result == 2)
        return kParamSetNoRight;
    return vlnet_result == 0 ? kParamSetFailed : kParamSetDone;
}

// A text that parses to JSON null is refused like one that does not parse.
bool ReadSetData(const std::string& data, Json::Value& root)
{
    return vljson::parse_fast(data, root) && !root.isNull();
}

namespace
{

// Writes each array element into the record it pairs with. An element with no record (at is
// kNoRecord) is passed over without failing. The first element that pairing or the writer refuses
// fails the call and leaves the records partly written, so the caller must send nothing.
template <class V, class Write>
bool write_elements(const V& root, std::vector<uint8_t>& records, uint32_t record_size, RecordPairing pairing,
    const Write& write)
{
    // A zero record size gives no records, which avoids dividing by zero; no element then writes
    // anything.
    const size_t count = record_size ? records.size() / record_size : 0;
    // Pairing reads the channels of the records as they came: an element
    // may change the mask word of the record it writes.
    const std::vector<uint8_t> named = pairing == RecordPairing::channels ? records : std::vector<uint8_t>();
    const size_t n = root.isArray() ? root.size() : 0;
    for (size_t k = 0; k < n; ++k) {
        const V& element = root[Json::ArrayIndex(k)];
        // Element k writes record k by default. With channel pairing, ElementRecord may set `at`
        // from the element and the channels in `named`.
        size_t at = k < count ? k : kNoRecord;
        if (pairing == RecordPairing::channels && !ElementRecord(element, k, named, record_size, at))
            return false;
        if (at != kNoRecord && !write(element, at, records.data() + at * record_size))
            return false;
    }
    // Every record goes out with its own size first, whatever the device
    // delivered there.
    for (size_t i = 0; i < count && record_size >= 4; ++i)
        vlparam::put_u32(records.data() + i * record_size, record_size);
    return true;
}

} // namespace

// Both overloads run the same template, so a request read by the JSON library and one read in
// place write the same bytes.
bool WriteElements(const Json::Value& root, std::vector<uint8_t>& records, uint32_t record_size,
    RecordPairing pairing, const ParamElementWriter& write)
{
    return write_elements(root, records, record_size, pairing, write);
}

bool WriteElements(const vljson::fast_value& root, std::vector<uint8_t>& records, uint32_t record_size,
    RecordPairing pairing, const ParamFastElementWriter& write)
{
    return write_elements(root, records, record_size, pairing, write);
}

// ---- One record per channel -------------------------------------------------

CParamList::CParamList(const Layout& layout)
    : m_layout(layout)
{
}

// Counts whole records only, so trailing bytes short of a record are not counted. A zero record
// size counts none.
size_t CParamList::RecordCount(const ParamDeviceState& state, const Layout& layout)
{
    return layout.record_size ? state.records.size() / layout.record_size : 0;
}

// With channel pairing the channel is read from the record itself; otherwise the index is the
// channel.
int CParamList::RecordChannelOf(const ParamDeviceState& state, size_t index) const
{
    return m_layout.pairing == RecordPairing::channels
        ? RecordChannel(state.records, m_layout.record_size, index)
        : int(index);
}

// The answer object holds "ch" first, then the layout's fields of that record.
void CParamList::RecordToJson(const ParamDeviceState& state, size_t index, Json::Value& doc) const
{
    doc = Json::Value(Json::objectValue);
    doc["ch"] = Json::UInt(RecordChannelOf(state, index));
    vlparam::record_to_json(
        state.records.data() + index * m_layout.record_size, m_layout.record_size, m_layout.fields, doc);
}

void CParamList::RecordToText(const ParamDeviceState& state, size_t index, std::string& out) const
{
    Json::Value doc;
    RecordToJson(state, index, doc);
    vljson::append_value(out, doc);
}

// Builds the same members as RecordToText, "ch" and then the fields, but writes the text directly
// with no Json::Value in between.
void CParamList::PlainRecordText(const ParamDeviceState& state, size_t index, std::string& out) const
{
    vljson::object_text doc;
    FieldsToText(state, index, doc);
    doc.write_to(out);
}

void CParamList::FieldsToText(const ParamDeviceState& state, size_t index, vljson::object_text& doc) const
{
    vljson::append_unsigned(doc.member("ch"), unsigned(RecordChannelOf(state, index)));
    vlparam::record_to_text(
        state.records.data() + index * m_layout.record_size, m_layout.record_size, m_layout.fields, doc);
}

// State and index go unused here; they are passed so a class overriding the hook can use them.
bool CParamList::JsonToRecord(
    const ParamDeviceState&, const Json::Value& element, size_t, uint8_t* record) const
{
    return vlparam::json_to_record(element, record, m_layout.record_size, m_layout.fields);
}

bool CParamList::FastToRecord(
    const ParamDeviceState&, const vljson::fast_value& element, size_t, uint8_t* record) const
{
    return vlparam::json_to_record(element, record, m_layout.record_size, m_layout.fields);
}

// Asks every channel and answers a JSON array of one object per record. On success the new records
// and header replace the kept ones.
std::string CParamList::QueryParam(device* dev, bool defaults)
{
    StateCopy copy = CopyState(dev);
    ParamRecordScratch scratch;
    // The query's records replace the copy's: they go into its room, not
    // into one grown record by record.
    scratch.records = std::move(copy.state.records);
    scratch.records.clear();
    // Result 0 answers "err" and 2 answers "no_right"; any other result is taken as success.
    const int result = QueryEveryChannel(
        dev, defaults, CommandFor(dev), m_layout.record_size, m_layout.header_size, scratch);
    if (result == 0 || result == 2) {
        // Nothing of a refused or failed query is kept, and nothing of the
        // records before it: a later set must not send them half replaced.
        copy.state.records.clear();
        copy.state.header.clear();
        // The cleared copy is committed so that PageKept sees no records and a later set queries
        // first.
        Commit(dev, std::move(copy));
        return result == 2 ? kParamAnswerNoRight : kParamAnswerErr;
    }

    copy.state.records = std::move(scratch.records);
    copy.state.header = std::move(scratch.header);
    // Runs on the new state before the answer is built and the state committed, so whatever it
    // takes from the query is kept along with the records.
    TakeQuery(copy.state);
    // The thread's reused buffer, which avoids reallocating a large array answer on every call.
    std::string answer = TakeAnswerBuffer();
    vljson::array_text elements(answer);
    const size_t count = RecordCount(copy.state, m_layout);
    for (size_t i = 0; i < count; ++i)
        RecordToText(copy.state, i, elements.next());
    elements.close();
    answer += '\n';
    Commit(dev, std::move(copy));
    return answer;
}

// Refreshes one channel's record in a copy of the kept records and answers that record alone. A
// channel that is not held answers "err" without asking the device, so this needs an earlier
// all-channel query.
std::string CParamList::QueryChannelParam(device* dev, int channel)
{
    if (!m_layout.channel_query)
        return CParamBase::QueryChannelParam(dev, channel);
    StateCopy copy = CopyState(dev);
    // The device's record of that channel, wherever it stands among them.
    const size_t at = m_layout.pairing == RecordPairing::channels
        ? RecordOfChannel(copy.state.records, m_layout.record_size, channel)
        : size_t(channel) < RecordCount(copy.state, m_layout) ? size_t(channel)
                                                              : kNoRecord;
    // A negative channel is refused even where the lookup found a record.
    if (channel < 0 || at == kNoRecord)
        return kParamAnswerErr;

    RefreshScratch scratch { m_layout.record_size, &copy.state.records };
    VLNET_CHANNEL_MASK selector;
    MakeChannelMask(selector, channel);
    VLNET_QUERY_PARAM request;
    std::memset(&request, 0, sizeof request);
    request.command = CommandFor(dev);
    request.channels = &selector;
    request.record_size = int32_t(m_layout.record_size);
    request.record_callback = &RefreshParamRecord;
    request.user = &scratch;

    // A refusal or failure commits nothing: the kept records stay as the last query left them.
    const int result = dev->conn().sdk().query_param(dev->login_handle(), &request);
    if (result == 2)
        return kParamAnswerNoRight;
    if (result == 0)
        return kParamAnswerErr;
    Json::Value doc;
    RecordToJson(copy.state, at, doc);
    // The refreshed record is kept, so a later set writes over what the device just sent.
    Commit(dev, std::move(copy));
    return vljson::write_fast(doc);
}

SetDataShape CParamList::SetShape(int type) const
{
    // The page set (2000) takes a list of objects, a one-channel set takes an object, and any
    // other type is not checked.
    return type == 2000 ? SetDataShape::list : ChannelShape(type);
}

int CParamList::SendRecords(
    device* dev, const uint8_t* records, size_t count, const std::vector<uint8_t>& header) const
{
    // The header goes out only when the layout sends one and a query delivered one; otherwise the
    // SDK gets null.
    const void* sent_header = m_layout.send_header && !header.empty() ? header.data() : nullptr;
    return SendParamList(dev, CommandFor(dev), records, count, sent_header, m_layout.extra_word);
}

int CParamList::SetParam(device* dev, std::string data)
{
    // A page whose hooks read in place reads a plain request so; any other
    // text, and every other page's, as the JSON library reads it.
    return ReadSetRoot(data, ReadsInPlace(), [&](const auto& root) { return SetFrom(dev, root); });
}

bool CParamList::SetReadsInPlace() const
{
    return ReadsInPlace();
}

int CParamList::SetReadParam(device* dev, const vljson::fast_value& root)
{
    return SetFrom(dev, root);
}

// No kept records means StateToSet queries the page before the set writes over it.
bool CParamList::PageKept(const ParamDeviceState& state) const
{
    return RecordCount(state, m_layout) != 0;
}

// Order of steps: state (querying first where nothing is kept), records written, header read,
// send, then commit on success only.
template <class V> int CParamList::SetFrom(device* dev, const V& root)
{
    constexpr bool in_place = std::is_same_v<V, vljson::fast_value>;
    StateCopy copy;
    const int asked = StateToSet(dev, copy);
    if (asked != kParamSetDone)
        return asked; // nothing sent
    // A root that is not an array changes no record; the records go out as
    // they are.
    const bool written = write_elements(root, copy.state.records, m_layout.record_size, m_layout.pairing,
        [&](const V& element, size_t index, uint8_t* record) {
            if constexpr (in_place)
                return FastToRecord(copy.state, element, index, record);
            else
                return JsonToRecord(copy.state, element, index, record);
        });
    // The header hook works on a copy of the kept header, and the copy replaces it only when both
    // reads succeeded.
    std::vector<uint8_t> header = copy.state.header;
    bool header_read = false;
    if constexpr (in_place)
        header_read = FastHeaderToSend(copy.state, root, header);
    else
        header_read = HeaderToSend(copy.state, root, header);
    if (!written || !header_read)
        return kParamSetFailed; // nothing sent, nothing kept
    copy.state.header = std::move(header);

    const size_t count = RecordCount(copy.state, m_layout);
    const int result
        = ParamSetResultOf(SendRecords(dev, copy.state.records.data(), count, copy.state.header));
    // A refused or failed set keeps nothing, so the next set writes over what the device last
    // confirmed.
    if (result == kParamSetDone)
        Commit(dev, std::move(copy));
    return result;
}

// ---- One structure per device -----------------------------------------------

CParamStruct::CParamStruct(const Layout& layout)
    : m_layout(layout)
{
}

SetDataShape CParamStruct::SetShape(int type) const
{
    return PageShape(type, SetDataShape::object);
}

void CParamStruct::StructToJson(const ParamDeviceState&, const uint8_t* structure, Json::Value& doc) const
{
    doc = Json::Value(Json::objectValue);
    vlparam::record_to_json(structure, m_layout.size, m_layout.fields, doc);
}

void CParamStruct::StructToText(
    const ParamDeviceState& state, const uint8_t* structure, std::string& out) const
{
    Json::Value doc;
    StructToJson(state, structure, doc);
    vljson::append_value(out, doc);
}

void CParamStruct::PlainStructText(const uint8_t* structure, std::string& out) const
{
    vljson::object_text doc;
    vlparam::record_to_text(structure, m_layout.size, m_layout.fields, doc);
    doc.write_to(out);
}

// A page written from zeros always counts as kept and is never queried first. One that writes into
// kept bytes needs a structure of exactly the layout's size.
bool CParamStruct::PageKept(const ParamDeviceState& state) const
{
    return !m_layout.write_into_kept || KeptBytes(state);
}

// A kept structure of any other size than the layout's gives null, so no set writes over it.
const uint8_t* CParamStruct::KeptBytes(const ParamDeviceState& state) const
{
    return state.has_structure && state.structure.size() == m_layout.size ? state.structure.data() : nullptr;
}

bool CParamStruct::JsonToStruct(
    const ParamDeviceState& state, const Json::Value& root, uint8_t* structure) const
{
    return vlparam::json_to_record(root, structure, m_layout.size, m_layout.fields, KeptBytes(state));
}

bool CParamStruct::FastToStruct(
    const ParamDeviceState& state, const vljson::fast_value& root, uint8_t* structure) const
{
    return vlparam::json_to_record(root, structure, m_layout.size, m_layout.fields, KeptBytes(state));
}

// `defaults` chooses the factory-default query over the query of the current values.
int CParamStruct::CallQuery(device* dev, bool defaults, uint8_t* buffer) const
{
    VLNET_QUERY_PARAM_EX request;
    std::memset(&request, 0, sizeof request);
    request.command = m_layout.command;
    request.buffer = buffer;
    request.buffer_size = int32_t(m_layout.size);
    const auto& sdk = dev->conn().sdk();
    const int handle = dev->login_handle();
    return defaults ? sdk.query_default_param_ex(handle, &request, kFactoryDefaults)
                    : sdk.query_param_ex(handle, &request);
}

// The structure is zeroed and passed through StampSize before the device fills it. A refused or
// failed query drops the kept structure.
std::string CParamStruct::QueryParam(device* dev, bool defaults)
{
    StateCopy copy = CopyState(dev);
    std::vector<uint8_t> structure(m_layout.size, 0);
    StampSize(structure);

    const int result = CallQuery(dev, defaults, structure.data());
    if (result == 0 || result == 2) {
        // A later set must not send a structure this query did not fill.
        copy.state.structure.clear();
        copy.state.has_structure = false;
        Commit(dev, std::move(copy));
        return result == 2 ? kParamAnswerNoRight : kParamAnswerErr;
    }
    copy.state.structure = std::move(structure);
    copy.state.has_structure = true;
    TakeQuery(copy.state);
    std::string answer;
    StructToText(copy.state, copy.state.structure.data(), answer);
    answer += '\n';
    Commit(dev, std::move(copy));
    return answer;
}

int CParamStruct::SetParam(device* dev, std::string data)
{
    // A page that writes its table's fields alone reads a plain request in
    // place; any other text, and every other page's, as the JSON library
    // reads it (null, as any root but an object, sets nothing).
    return ReadSetRoot(data, ReadsInPlace(), [&](const auto& root) { return SetFrom(dev, root); });
}

bool CParamStruct::SetReadsInPlace() const
{
    return ReadsInPlace();
}

int CParamStruct::SetReadParam(device* dev, const vljson::fast_value& root)
{
    return SetFrom(dev, root);
}

template <class V> int CParamStruct::SetFrom(device* dev, const V& root)
{
    // A root that is not an object fails before the device is asked anything.
    if (!root.isObject())
        return kParamSetFailed;
    StateCopy copy;
    const int asked = StateToSet(dev, copy);
    if (asked != kParamSetDone)
        return asked; // nothing sent
    // Zeros unless the page writes into kept bytes, which must exist and match the layout's size.
    std::vector<uint8_t> structure(m_layout.size, 0);
    if (m_layout.write_into_kept) {
        const uint8_t* kept = KeptBytes(copy.state);
        if (!kept)
            return kParamSetFailed; // nothing of the device's to write into
        structure.assign(kept, kept + m_layout.size);
    }
    bool written = false;
    if constexpr (std::is_same_v<V, Json::Value>)
        written = JsonToStruct(copy.state, root, structure.data());
    else
        written = FastToStruct(copy.state, root, structure.data());
    if (!written)
        return kParamSetFailed;
    // Stamped again after the writes, so the structure goes out stamped whatever the fields wrote.
    StampSize(structure);

    VLNET_SET_PARAM request;
    std::memset(&request, 0, sizeof request);
    request.command = m_layout.command;
    request.record = structure.data();
    request.extra_word = m_layout.extra_word;
    const int result = ParamSetResultOf(dev->conn().sdk().set_param(dev->login_handle(), &request));
    // Only a page that writes into kept bytes keeps what the device took; a page written from
    // zeros commits nothing.
    if (result == kParamSetDone && m_layout.write_into_kept) {
        copy.state.structure = std::move(structure);
        Commit(dev, std::move(copy));
    }
    return result;
}
