#pragma once
// The record work shared by the parameter classes: asking the network SDK
// for a message's records (every channel, one channel, or one structure:
// the requests of param_requests.h, beneath CParamBase), keeping them per
// device, answering them as JSON and writing edited JSON
// back. A class states its command, sizes and field table (param_fields.h)
// and overrides a hook where its page departs from the pattern.
//
// Answers are the compact JSON text with one line feed, "err" or
// "no_right"; sets return kParamSetDone, kParamSetNoRight or
// kParamSetFailed. What a device keeps changes only when a call succeeded
// as a whole: a query keeps what the network SDK delivered only when it
// answered 1, a set keeps its records only when every value converted and
// the network SDK answered 1. A result of 2 always means the device refused
// the user and delivered or changed nothing: queries answer "no_right",
// sets kParamSetNoRight, and nothing is kept.
#include "common/json_fast.h"
#include "params/CParamBase.h"
#include "params/param_fields.h"
#include "params/param_requests.h"
#include "vlnet.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Refresh callback of a one-channel query: the delivered record replaces
// the held records it names by its mask word at offset 4. A word whose high
// 16 bits are all set names channel (word & 0xFFFF) alone; any other word
// names channels 0 to 31 by its bits. Returns the number of held records.
int VLNET_CALL RefreshParamRecord(const void* record, void* user);

// The set result of a network SDK result: 2 no right, 0 failed, else done.
int ParamSetResultOf(int vlnet_result);

// The data of a list set as JSON: false for "null" (whatever comments
// surround it) and for a text that is not JSON, which set nothing.
bool ReadSetData(const std::string& data, Json::Value& root);
// `set` run on a set's data as read: a plain text in place (when
// `in_place`, json_fast.h), any other as ReadSetData reads it;
// kParamSetFailed for data that reads as neither.
template <class Set> int ReadSetRoot(const std::string& data, bool in_place, const Set& set)
{
    vljson::fast_document fast;
    if (in_place && fast.parse_terminated(data.c_str(), data.size()))
        return set(fast.root());
    Json::Value root;
    if (!ReadSetData(data, root))
        return kParamSetFailed;
    return set(root);
}
// Writes each element of `root` onto a record of `records` (each
// `record_size` bytes) through `write` (with the record's index), then puts
// the record size into every record's first int32; a root that is not an
// array writes none. Records of channels (`channels`): each element onto
// the record of the channel it names (ElementRecord, channel_record.h),
// one whose channel has no record not read. Records of items that name no
// channel (the users): element i onto record i, as far as both reach.
// False as soon as an element is refused: the records may then be half
// written, so callers pass a copy.
enum class RecordPairing { channels, items };
using ParamElementWriter = std::function<bool(const Json::Value& element, size_t index, uint8_t* record)>;
bool WriteElements(const Json::Value& root, std::vector<uint8_t>& records, uint32_t record_size,
    RecordPairing pairing, const ParamElementWriter& write);
// The same of a request read in place (json_fast.h).
using ParamFastElementWriter
    = std::function<bool(const vljson::fast_value& element, size_t index, uint8_t* record)>;
bool WriteElements(const vljson::fast_value& root, std::vector<uint8_t>& records, uint32_t record_size,
    RecordPairing pairing, const ParamFastElementWriter& write);

// A class with one record per channel (or item). Records of channels are
// paired by the channel each names (channel_record.h): an answer's element
// carries it as "ch", a set writes an element onto the record of its "ch",
// a one-channel query answers the record of its channel.
class CParamList : public CParamBase
{
public:
    struct Layout {
        int command;
        uint32_t record_size;
        uint32_t header_size; // 0: the message has no header
        vlparam::field_table fields;
        bool send_header; // a set carries the kept header with the records
        int32_t extra_word; // the set request's last word
        // Whether the class answers a one-channel query (types 0 to 254);
        // a page that only reads and writes every channel leaves it false,
        // and such a query answers "err".
        bool channel_query = true;
        // Records of channels, each naming its own; items for a list
        // whose records name no channel (the users), paired by place.
        RecordPairing pairing = RecordPairing::channels;
    };
    explicit CParamList(const Layout& layout);

    // Every channel's records; the defaults flag asks for the factory copy.
    std::string QueryParam(device* dev, bool defaults) override;
    // One channel refreshed in the device's records; "err" for a channel
    // the device's records do not hold (no query of every channel came
    // first, or it delivered fewer).
    std::string QueryChannelParam(device* dev, int channel) override;
    // The device's records with the JSON array's elements written over them
    // (element i onto record i; surplus elements are ignored), all sent.
    // Without records of the device the page is queried first (StateToSet).
    int SetParam(device* dev, std::string data) override;
    // The same of a request read in place, for a page that ReadsInPlace.
    bool SetReadsInPlace() const override;
    int SetReadParam(device* dev, const vljson::fast_value& root) override;
    // 2000: a list of objects; one channel: an object.
    SetDataShape SetShape(int type) const override;

    const Layout& layout() const { return m_layout; }
    static size_t RecordCount(const ParamDeviceState& state, const Layout& layout);
    // The channel (or item) record `index` of the device's records is
    // answered as: the one it names, for records of channels.
    int RecordChannelOf(const ParamDeviceState& state, size_t index) const;

protected:
    // Hooks. `index` is always the record's place among the device's
    // records (RecordChannelOf tells its channel). The document of one
    // record: "ch" and the table's fields.
    virtual void RecordToJson(const ParamDeviceState& state, size_t index, Json::Value& doc) const;
    // The element of record `index` appended to the answer as text: by
    // default RecordToJson's tree written out. A class whose members all
    // have a text form overrides it and builds no tree (FieldsToText).
    virtual void RecordToText(const ParamDeviceState& state, size_t index, std::string& out) const;
    // The members of CParamList::RecordToJson added to `doc`.
    void FieldsToText(const ParamDeviceState& state, size_t index, vljson::object_text& doc) const;
    // RecordToText of a class that adds nothing to CParamList::RecordToJson.
    void PlainRecordText(const ParamDeviceState& state, size_t index, std::string& out) const;
    // One element written onto a copy of record `index`; false refuses the
    // whole set.
    virtual bool JsonToRecord(
        const ParamDeviceState& state, const Json::Value& element, size_t index, uint8_t* record) const;
    // What a class takes from a successful query of every channel.
    virtual void TakeQuery(ParamDeviceState&) const { }
    // A set writes over the device's records: kept once it has some.
    bool PageKept(const ParamDeviceState& state) const override;
    // The network SDK command of a call for `dev`: the layout's, unless the
    // page goes by another command on some devices.
    virtual int CommandFor(device*) const { return m_layout.command; }
    // The header a set sends with the records (when the layout sends one),
    // from the set's root; by default the header of the device's last
    // query, as it came. False refuses the whole set.
    virtual bool HeaderToSend(
        const ParamDeviceState&, const Json::Value& /*root*/, std::vector<uint8_t>&) const
    {
        return true;
    }
    // JsonToRecord and HeaderToSend of a request read in place (json_fast.h):
    // by default the layout's fields alone and no header of the set's own,
    // as the two above.
    virtual bool FastToRecord(const ParamDeviceState& state, const vljson::fast_value& element, size_t index,
        uint8_t* record) const;
    virtual bool FastHeaderToSend(
        const ParamDeviceState&, const vljson::fast_value& /*root*/, std::vector<uint8_t>&) const
    {
        return true;
    }
    // True for a page whose FastToRecord and FastHeaderToSend read a request
    // exactly as its JsonToRecord and HeaderToSend read the library's tree
    // of it: its sets read a plain request in place. A page that overrides
    // the tree's hooks alone keeps false, and so does one that overrides
    // SetParam without SetReadParam.
    virtual bool ReadsInPlace() const { return false; }

    // A list-form set of `count` records (with `header` when the layout
    // sends one); the network SDK's result.
    int SendRecords(
        device* dev, const uint8_t* records, size_t count, const std::vector<uint8_t>& header) const;

private:
    // SetParam of the request read as `root` (a Json::Value of the library
    // or a fast_value read in place).
    template <class V> int SetFrom(device* dev, const V& root);

    const Layout m_layout;
};

// A class with one structure per device.
class CParamStruct : public CParamBase
{
public:
    struct Layout {
        int command;
        uint32_t size;
        vlparam::field_table fields;
        // A set writes into the structure of the device's last query or
        // set (the page queried first where there is none) instead of a
        // zeroed one.
        bool write_into_kept;
        int32_t extra_word;
    };
    explicit CParamStruct(const Layout& layout);

    std::string QueryParam(device* dev, bool defaults) override;
    int SetParam(device* dev, std::string data) override;
    // The same of a request read in place, for a page that ReadsInPlace.
    bool SetReadsInPlace() const override;
    int SetReadParam(device* dev, const vljson::fast_value& root) override;
    // 2000: an object.
    SetDataShape SetShape(int type) const override;

    const Layout& layout() const { return m_layout; }

protected:
    virtual void StructToJson(
        const ParamDeviceState& state, const uint8_t* structure, Json::Value& doc) const;
    // The answer's object appended to `out` as text: by default
    // StructToJson's tree written out. A class that adds nothing to
    // CParamStruct::StructToJson overrides it with PlainStructText and
    // builds no tree.
    virtual void StructToText(
        const ParamDeviceState& state, const uint8_t* structure, std::string& out) const;
    // StructToText of CParamStruct::StructToJson: the table's fields.
    void PlainStructText(const uint8_t* structure, std::string& out) const;
    // The root object written onto the structure; false refuses the set.
    virtual bool JsonToStruct(
        const ParamDeviceState& state, const Json::Value& root, uint8_t* structure) const;
    virtual void TakeQuery(ParamDeviceState&) const { }
    // A page written into the kept structure has something to write into
    // once a query or set left the structure; one written from zeros
    // always has.
    bool PageKept(const ParamDeviceState& state) const override;
    // The network SDK's structure query into `buffer` (the layout's size,
    // its first int32 set); a class with another request form overrides it.
    virtual int CallQuery(device* dev, bool defaults, uint8_t* buffer) const;
    // True for a page whose sets write the table's fields alone (it keeps
    // CParamStruct::JsonToStruct), or that writes a request read in place
    // as its JsonToStruct writes the tree (FastToStruct): its sets read a
    // plain request in place.
    virtual bool ReadsInPlace() const { return false; }
    // JsonToStruct of a request read in place: by default the table's
    // fields.
    virtual bool FastToStruct(
        const ParamDeviceState& state, const vljson::fast_value& root, uint8_t* structure) const;
    // The structure kept of the device (its last query's, or its last set's
    // where the page writes into it), null before one: a set into a zeroed
    // structure keeps the device's own texts passed back from it
    // (json_to_record).
    const uint8_t* KeptBytes(const ParamDeviceState& state) const;

private:
    // SetParam of the request read as `root`.
    template <class V> int SetFrom(device* dev, const V& root);

    const Layout m_layout;
};
