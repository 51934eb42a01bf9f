#pragma once
// The base of every parameter class: one device parameter page, read and
// written as JSON. The registry holds one object per class, shared by every
// device and every thread; the device of a call is passed with the call and
// never kept between calls.
//
// Cache: what a class keeps between calls (ParamDeviceState: the records of
// a device's last query, for a later set or GetCachedParam) is keyed by
// device, inside the object, under the object's own mutex: two devices never
// share records, and a set for one device never writes another's. A call
// works on a copy (CopyState) outside that mutex and keeps it (Commit) only
// when it succeeded as a whole, so a network call never holds the mutex and
// vl_destroy_device never waits for another device's call.
//
// Sets: a set writes a page's whole record over what the object keeps of
// the device (its last query or set of the page), never over zeros the
// device did not send. Where it keeps nothing (no query or set of the page
// on this handle yet, or the last query failed), the set queries the page
// first (StateToSet); a query that fails or is refused fails the set as it
// failed, and nothing is sent. Pages only set, and those a set writes from
// zeros whole, keep nothing to write over.
//
// Pages of several device requests: see "Parts" below. A page whose query
// or set is more than one device request declares its parts, and the base
// alone asks and sends them, under one rule for every such page.
//
// A query or set that a class does not override fails: queries answer
// "err", sets kParamSetFailed. The base never claims a success it did not
// have.
//
// Set data: a value a class reads and cannot take (of another JSON type
// than its field, a number beyond it, a text holding a NUL or longer than
// its field holds: text_capacity in param_fields.h) refuses the whole set
// before anything is sent. No class skips such a value, or cuts a text to
// fit, and answers success for a change the device never got. A text the
// field answered, passed back, is the device's own and stays as the device
// has it (text_write in param_fields.h).
//
// Calls: the calls of one device run one at a time, whatever message and
// thread they come from: the parameter exports hold the device's call lock
// (device.h, vlsdk::param_call) from before they hand an object the device
// to the end of the slot call, the copy-out of the answer included. Calls of different devices run at once,
// on one object too: a slot keeps nothing of a call in the object's members (what it builds lives on its
// stack, what it keeps in the device's state), and a page's value of the running call (its device, what it
// read of the device before asking) is one per thread, for a thread runs one call at a time. A device that
// answers slowly or not at all holds only its own calls.
//
// Locks, in the order they are taken: the device's call lock (which no
// slot takes), then the object's cache lock (m_cacheLock), held only to copy or
// commit a device's state, never across a network call, and nothing is
// taken inside it. The network SDK answers a slot's request through
// callbacks that may run on the calling thread, inside the slot call, or on
// its own: they take no call lock; they may take the cache lock.
#include "vl_sdk_wrapper.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <json/value.h>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace vljson
{
class fast_value;
}

// Query answers: a JSON text, or one of these two words.
extern const char* const kParamAnswerErr; // "err": the query failed
extern const char* const kParamAnswerNoRight; // "no_right": the device refuses it to this user

// A large answer's text is written into a string the calling thread keeps
// between its queries: TakeAnswerBuffer gives it empty, with the room the
// thread's largest answer so far needed; RunParamQuery hands the answer
// back after its copy-out (KeepAnswerBuffer). An answer of a hundred
// kilobytes and more, freed on every call, had the heap handed back to the
// system and its pages taken again, one fault each, on the next call. A
// thread keeps one string, of 4 MB at most; it is freed when the thread
// ends.
std::string TakeAnswerBuffer();
void KeepAnswerBuffer(std::string answer);

// The shape of the data a set reads, by the set "type" that selects it. The
// shared set path (RunParamSet) checks it once, before any class runs: data
// of another shape is refused there, and nothing is sent. A class states the
// shape of each set it overrides; the base checks nothing (text).
enum class SetDataShape {
    text, // a text of the class's own (a password), not JSON
    json, // any JSON value but null (a page passed through as it is)
    object, // a JSON object
    list, // a JSON array whose every element is an object
};

// One device request of a page of several (CParamBase's "Parts"): one
// structure, or one list of records (a record per channel), of a command
// of its own.
struct PagePart {
    int command;
    // A list of records rather than one structure.
    bool records;
    // The structure's size, or one record's; its first int32 holds it.
    uint32_t size;
    // A set sends it only when every part the set sent before it was taken
    // (a part whose meaning rests on the ones before it).
    bool after_taken;
};

// Set results.
enum ParamSetResult {
    kParamSetFailed = 0,
    kParamSetDone = 1,
    kParamSetNoRight = 2,
};

// What a parameter object keeps for one device between calls. Everything a
// later call of that device relies on lives here, so that no device ever
// reads or sends another's records.
struct ParamDeviceState {
    // The records of the device's last all-channel (or defaults) query, in
    // the order the network SDK delivered them, back to back; record i is
    // channel i.
    std::vector<uint8_t> records;
    // The header that query delivered, when the message has one.
    std::vector<uint8_t> header;
    // The structure of the device's last successful structure query.
    std::vector<uint8_t> structure;
    bool has_structure = false;
    // Records kept per channel by classes that query one channel at a time.
    std::map<int, std::vector<uint8_t>> channel_records;
    // The records of a class's further commands (a second stream, another
    // record form), by command, kept as `records` is.
    std::map<int, std::vector<uint8_t>> command_records;
    // The flags some classes take from a query for their later sets.
    int alarm_out_count = 0;
    bool area_flag = false;
    bool smart_flag = false;
    // The parts of a page of several device requests (CParamBase's
    // "Parts"), by command: each as the device's last whole query of the
    // page delivered it, or as the device took it from the library's last
    // set. Only the base writes them.
    std::map<int, std::vector<uint8_t>> parts;
    Json::Value search_cache;
    std::set<std::string> added_addresses;
    // The client kind the device's last query with data stated (-1 before
    // one); the user page masks passwords for a masking kind.
    int64_t client_kind = -1;
    // A class's own JSON of the device (CachedDocument).
    Json::Value document;
};

class CParamBase
{
public:
    CParamBase();
    virtual ~CParamBase();
    CParamBase(const CParamBase&) = delete;
    CParamBase& operator=(const CParamBase&) = delete;

    // Queries answer a JSON text, "err" or "no_right"; the base answers "err".
    virtual std::string QueryParamWithData(device* dev, std::string data);
    // defaults: false for the current values, true for the factory defaults.
    virtual std::string QueryParam(device* dev, bool defaults);
    virtual std::string GetCachedParam(device* dev);
    virtual std::string QueryChannelParam(device* dev, int channel);
    virtual std::string QueryParamByIndex(device* dev, int index);
    virtual std::string QueryTemporaryParam(device* dev);

    // Sets return a ParamSetResult; the base answers kParamSetFailed.
    virtual int SetParam(device* dev, std::string data);
    virtual int SetChannelParam(device* dev, int channel, std::string data);
    virtual int SetPassword(device* dev, std::string data);
    virtual int SetUserAndPassword(device* dev, std::string data);
    // Whether the set of the page (2000) reads a plain request in place
    // (json_fast.h). The set path then reads the request once, for its
    // shape check and for SetReadParam; a text the in-place reader leaves
    // to the JSON library goes to SetParam as before. A class that says so
    // makes SetParam and SetReadParam agree, whatever reads the text.
    virtual bool SetReadsInPlace() const { return false; }
    // SetParam of a request already read in place (`root`, of a text the
    // in-place reader took): what SetParam does with that text. The base
    // refuses it.
    virtual int SetReadParam(device* dev, const vljson::fast_value& root);

    // The shape of the data the set of `type` reads (2000 the page, 800 the
    // password, 801 user and password, 0 to 254 one channel).
    virtual SetDataShape SetShape(int type) const;
    // `page` for the set of the page (2000), no check for the other types.
    static SetDataShape PageShape(int type, SetDataShape page);
    // An object for a one-channel set (0 to 254), no check for the others.
    static SetDataShape ChannelShape(int type);

    // Drops what the object keeps for a device (the device is going away; a
    // later device at the same address must not inherit it).
    void ForgetDevice(device* dev);
    // Ends what the object still runs for a device (an asynchronous set
    // whose outcome has not come): the device logs out, logs in again or
    // goes away. Returns once nothing of it runs any more, so the device
    // may go. The base runs nothing.
    virtual void EndDeviceCalls(device*) { }

    // ---- Parts ----
    // A page whose query or set is more than one device request (the
    // network page 511: 548, 511, 600; the device information 502 with its
    // second part 803; the alarm stream 815 with 570) declares each request
    // as a part (DeclareParts, in the order a set sends them), keeps them
    // where the base alone writes them (ParamDeviceState::parts), and asks
    // and sends them through the base only, so that every such page follows
    // one rule:
    // - A query answers only what it read whole (QueryParts). It asks its
    //   parts in order; the first the device refuses or fails ends it (no
    //   later part is asked), the query answers that part's "no_right" or
    //   "err", no partial answer, and every part of the page kept for the
    //   device is forgotten, so that a later set asks the device first. A
    //   whole query keeps exactly the parts it read.
    // - A set sends only parts its handle read from the device
    //   (PartsToSet): where a part it needs is not kept, it asks the page
    //   first, and where that query fails or is refused, nothing is sent
    //   and the set answers as the query did. SendParts refuses, before
    //   anything is sent, a part that is not kept, and sends the others in
    //   the declared order: a part the device refuses ends the set there
    //   (kParamSetNoRight; nothing after it is sent); a part that fails
    //   makes the set answer kParamSetFailed, and the later parts go on
    //   unless they are `after_taken`. Each part the device took is kept.
    // The parts of the page, in the order a set sends them; empty for a
    // page of one request.
    const std::vector<PagePart>& Parts() const { return m_parts; }

protected:
    // A copy of what the object keeps for a device, to work on outside the
    // cache lock (a network call never runs under it), and the mark that
    // Commit checks.
    struct StateCopy {
        ParamDeviceState state;
        uint64_t forgets = 0;
    };
    StateCopy CopyState(device* dev) const;
    // Keeps a worked copy as the device's state. A copy taken before the
    // device was forgotten (its destroy ran meanwhile) is dropped, so a
    // later device at the same address starts empty.
    void Commit(device* dev, StateCopy copy);

    // The device's state for a set to write over (`copy`): a set never
    // writes over zeros the device did not send. Where the object keeps
    // nothing of the page for the device (no query or set of it on this
    // handle yet, or its last query failed: PageKept), the page is asked for
    // first, with `query` (by default the query of the current values), and
    // the set goes over what the device answered. kParamSetDone then, with
    // `copy` taken after that query; otherwise the query's refusal as a set
    // result (kParamSetNoRight for "no_right", kParamSetFailed for "err"):
    // the set must send nothing.
    int StateToSet(device* dev, StateCopy& copy, const std::function<std::string()>& query = nullptr);
    // Whether `state` holds what a set of the page writes over. The base's
    // sets keep nothing of a device (pages only set, or written from zeros).
    virtual bool PageKept(const ParamDeviceState&) const { return true; }

    // The parts of a page of several device requests (see "Parts"); once,
    // by the class's constructor.
    void DeclareParts(std::vector<PagePart> parts) { m_parts = std::move(parts); }
    // One part a query asks: its command, and whether the factory copy.
    struct PartAsk {
        int command;
        bool defaults = false;
    };
    // The query of a page of parts: asks `asks` in order (each a declared
    // part). Every one answered: the page's kept parts become exactly those
    // read, and the query answers `answer` of the state holding them.
    // Otherwise the first refused or failed part's "no_right" or "err",
    // nothing more asked, and no part of the page kept for the device. With
    // a part the page did not declare among `asks`, nothing is asked:
    // "err".
    std::string QueryParts(device* dev, const std::vector<PartAsk>& asks,
        const std::function<std::string(const ParamDeviceState&)>& answer);
    // The device's state for a set of a page of parts (`copy`), holding
    // every part of `needed` as the device's handle read it. Where one is
    // not kept, `query` (the page's query asking those parts) runs first:
    // kParamSetDone with `copy` taken after it; otherwise the query's
    // refusal or failure as a set result, and the set must send nothing.
    // A part of `needed` the page did not declare: kParamSetFailed, nothing
    // asked.
    int PartsToSet(device* dev, StateCopy& copy, const std::vector<int>& needed,
        const std::function<std::string()>& query);
    // One part a set sends: the bytes of a kept part with the set's values
    // written into them (a list part: its records back to back).
    struct PartToSend {
        int command;
        std::vector<uint8_t> bytes;
    };
    // Sends `parts` by the rule of "Parts", keeps in `copy` each part the
    // device took and commits it; the set result. kParamSetFailed with
    // nothing sent when a part is not declared, not kept in `copy` (the
    // handle did not read it), or named twice.
    int SendParts(device* dev, StateCopy copy, std::vector<PartToSend> parts);

    // The cached document of a device; null JSON when there is none.
    Json::Value CachedDocument(device* dev) const;
    // Replaces the cached document of a device.
    void StoreDocument(device* dev, Json::Value document);
    // Runs `change` on a copy of the device's cached document and keeps the
    // copy only when it returns kParamSetDone; returns what it returned.
    // `change` runs outside the cache lock (it may call the network SDK);
    // the device's call lock keeps its other calls out meanwhile, so no call
    // sees the document half changed, and other devices' calls change
    // documents of their own.
    int UpdateCache(device* dev, const std::function<int(Json::Value& document)>& change);

private:
    // The declared part of `command`, or null.
    const PagePart* PartOf(int command) const;

    std::vector<PagePart> m_parts;
    mutable std::mutex m_cacheLock; // guards m_cache and the forgets below
    std::map<device*, ParamDeviceState> m_cache;
    // The devices forgotten lately, with the count of forgets before each:
    // a call whose copy is older than an entry of its device keeps nothing,
    // and one older than every entry (more forgets than remembered came
    // during it, while other devices' calls ran) keeps nothing either.
    uint64_t m_forgets = 0;
    std::deque<std::pair<uint64_t, device*>> m_forgotten;
};
