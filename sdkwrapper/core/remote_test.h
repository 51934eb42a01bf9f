#pragma once
// The remote-test runner of one device (each device owns one; it is not a
// parameter page and not in the registry). It turns a test command and its
// JSON into the command's data block (remote_test_blocks.h), sends it to the
// device through the network SDK, and hands each reply of the device, as
// JSON, to device::notify_param_report (type 7), which passes it to the
// caller's remote-test callback.
//
// Threads: RemoteTest runs on the caller's thread; replies arrive on the
// network SDK's callback thread, possibly after RemoteTest has returned, and
// read only the device pointer, which never changes. The handle of the last
// asynchronous test (e-mail tests 301, 413, 427) is kept to stop it (412);
// a second one replaces it. The destructor stops that test while the login
// lasts, so that none of its replies reaches a deleted runner; the network
// SDK cancels every other reply when the device logs out, which the device
// does before it deletes the runner. Tests derive from it to stand in for
// it (device::replace_remote_test_runner).
#include "vlnet.h"

#include <atomic>
#include <json/value.h>

struct device;

class CParamRemoteTest
{
public:
    explicit CParamRemoteTest(device* dev);
    virtual ~CParamRemoteTest();
    CParamRemoteTest(const CParamRemoteTest&) = delete;
    CParamRemoteTest& operator=(const CParamRemoteTest&) = delete;

    // Builds and sends the test: 1 once an asynchronous test has started or
    // been stopped, the network SDK's result for the other commands (an
    // unknown command goes as the all-zero request), -1 without a device,
    // for a JSON value of a wrong type (nothing is sent) and when an
    // asynchronous test could not start.
    virtual int RemoteTest(int command, const Json::Value& request);
    // One reply of the device: 1 after reporting it, 0 when there was
    // nothing to report (remote_test_report).
    int OnRemoteTestReply(int command, const char* bytes, int length);
    // The reply callback handed to the network SDK; `user` is the runner
    // (a null one is ignored).
    static void VLNET_CALL OnReply(uint16_t command, const char* reply, int32_t length, void* user);

    device* Device() const { return m_device; }

protected:
    device* const m_device;
    std::atomic<int> m_asyncHandle { 0 }; // of the last asynchronous test, to stop it
};
