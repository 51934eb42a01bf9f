#pragma once
// JsonPage (message 429): parameter pages whose content is JSON pass to and
// from the device unchanged. A query (type 900) sends the request's "data"
// text and answers the device's reply; a set (type 2000) sends the set text,
// synchronously, or, when its "Async" member is true, as an asynchronous set
// whose outcome the device reports later: {"Page": 429, "ParamData": the
// reply} goes to the device report callback (message 35, type 5).
//
// An asynchronous set belongs to the device that started it: its report
// goes to that device, whichever device the object's later calls are for.
// A device has at most one set under way; a set for it meanwhile is
// refused (kJsonSetBusy) and sends nothing. The set ends with its
// completion, or when the device logs out, logs in again or is destroyed,
// or the object is deleted (EndDeviceCalls, the destructor): the network
// SDK's set is stopped then, so no report reaches a device that has gone,
// and the device's next set goes out.
//
// Threads: calls of different devices run at once (CParamBase.h). The
// completion runs on the network SDK's callback thread, beside the calls;
// it takes only the object's set lock, never a device's call lock, and
// reports outside it. The set lock guards the sets and the reports under
// way and is never held across a network call: an asynchronous set is the
// device's from before its start (its completion carries its own context,
// SetCall), so that the start, which waits for the device, holds no other
// device's set or completion. An end of the device's sets waits while its
// report runs on another thread, or while its set is being started.
#include "params/CParamBase.h"
#include "vlnet.h"

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

// The set results of the asynchronous path (every one of them makes
// vl_set_param answer vl_fail): under way, could not start, refused while
// another set of the device is under way.
enum JsonSetResult {
    kJsonSetStarted = -1,
    kJsonSetNotStarted = -2,
    kJsonSetBusy = -3,
};

namespace vlsdk
{
struct vlnet_calls;
}

class JsonPage : public CParamBase
{
public:
    JsonPage();
    // Stops every set still under way.
    ~JsonPage() override;

    // The device's reply to the request "data" (a JSON text), or "err":
    // also for a reply that is not the page's JSON (IsPageReply).
    std::string QueryParamWithData(device* dev, std::string data) override;
    // kParamSetDone, kParamSetFailed or a JsonSetResult.
    int SetParam(device* dev, std::string data) override;
    SetDataShape SetShape(int type) const override { return PageShape(type, SetDataShape::json); }
    void EndDeviceCalls(device* dev) override;

    // Whether a device's reply is handed on as the answer: one JSON object
    // or array and nothing else, in UTF-8. An empty, cut or garbled reply
    // is none.
    static bool IsPageReply(std::string_view reply);
    // The report of a completion whose reply is `length` bytes at `text`.
    static Json::Value CompletionReport(const char* text, size_t length);
    // Whether a set of the device is under way (tests).
    bool SetUnderWay(device* dev);

private:
    // The user word of an asynchronous set: the page and the device it is
    // for. Owned by the device's entry of m_sets; it goes once no
    // completion of its set can run any more (the completion's own end, or
    // the stop's return).
    struct SetCall {
        JsonPage* page;
        device* dev;
    };
    static void VLNET_CALL OnSetDone(int32_t request, const char* text, int32_t length, void* user);
    void Complete(SetCall* call, const char* text, int32_t length);

    struct Pending {
        std::unique_ptr<SetCall> call;
        // The start has not returned yet: request, sdk and login unknown.
        bool starting = false;
        int request = 0;
        const vlsdk::vlnet_calls* sdk = nullptr;
        int login = 0;
    };
    // A completed set whose report is running on `thread`; `count` reports
    // of the device run at once (an end from another thread waits for all).
    struct Reporting {
        int count = 0;
        std::thread::id thread;
    };
    // Never held while a start, a report or a stop runs.
    std::mutex m_setLock;
    std::condition_variable m_reported;
    // Sets under way. A completed set leaves before its report runs, so
    // that a caller told of the outcome can set again at once (from the
    // report itself too).
    std::map<device*, Pending> m_sets; // guarded by m_setLock
    std::map<device*, Reporting> m_reporting; // guarded by m_setLock
};
