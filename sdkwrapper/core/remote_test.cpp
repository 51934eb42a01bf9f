/*
 * Sends one device's remote tests through the network SDK and reports the device's replies.
 * RemoteTest builds the request with build_remote_test_request, fills the SDK's request record so
 * that it points into that request's data, and picks the SDK call the request names. An
 * asynchronous start keeps its handle in m_asyncHandle, and a stop or the destructor takes it out
 * with exchange. Replies reach the static OnReply, which recovers the runner from the user pointer
 * and passes the bytes to OnRemoteTestReply; that converts them with remote_test_report and
 * forwards them to the device.
 */
#include "core/remote_test.h"

#include "core/device.h"
#include "core/log.h"
#include "core/remote_test_blocks.h"

#include <cstring>

CParamRemoteTest::CParamRemoteTest(device* dev)
    : m_device(dev)
{
}

CParamRemoteTest::~CParamRemoteTest()
{
    // exchange(0) lets only one caller take the handle, so after a stop (412) has taken it the
    // destructor finds 0 and sends nothing.
    const int handle = m_asyncHandle.exchange(0);
    if (!handle || !m_device)
        return;
    const int login = m_device->login_handle();
    const auto& sdk = m_device->conn().sdk();
    if (login && sdk.remote_test_stop_ex)
        sdk.remote_test_stop_ex(login, nullptr, handle);
}

int CParamRemoteTest::RemoteTest(int command, const Json::Value& request)
{
    // The type check comes before the device check, so a badly typed request is logged even when
    // there is no device.
    const auto built = vlsdk::build_remote_test_request(command, request);
    if (!built) {
        write_log("dev:%p, this:%p, call <remote_test> command:%d error:a value of a wrong type\n",
            static_cast<void*>(m_device), static_cast<void*>(this), command);
        return -1;
    }
    if (!m_device)
        return -1;
    VLNET_REMOTE_TEST r;
    // The record is zeroed first, so the all-zero request (command 0) goes with no data, no
    // callback and no time-out.
    std::memset(&r, 0, sizeof r);
    if (built->command != 0) {
        r.command = built->command;
        // r.data points into built's vector, which lives only until RemoteTest returns.
        r.data = built->data.empty() ? nullptr : built->data.data();
        r.data_size = int32_t(built->data.size());
        r.user = this;
        r.callback = &CParamRemoteTest::OnReply;
        r.timeout_ms = built->timeout_ms;
    }
    const auto& sdk = m_device->conn().sdk();
    const int login = m_device->login_handle();
    switch (built->call) {
    case vlsdk::remote_test_call::start_async: {
        const int handle = sdk.remote_test_ex ? sdk.remote_test_ex(login, &r) : 0;
        // A test that did not start is a failure, and leaves the handle of
        // one still running.
        if (!handle)
            return -1;
        m_asyncHandle = handle;
        return 1;
    }
    case vlsdk::remote_test_call::stop_async:
        if (sdk.remote_test_stop_ex)
            sdk.remote_test_stop_ex(login, &r, m_asyncHandle.exchange(0));
        return 1;
    case vlsdk::remote_test_call::plain:
    default:
        return sdk.remote_test ? sdk.remote_test(login, &r) : -1;
    }
}

int CParamRemoteTest::OnRemoteTestReply(int command, const char* bytes, int length)
{
    const auto report = vlsdk::remote_test_report(command, bytes, length);
    if (!report)
        return 0;
    // The command is cut to 16 bits for the device; the result is 1 after a report even when there
    // is no device to receive it.
    if (m_device)
        m_device->notify_param_report(uint16_t(command), 7, *report);
    return 1;
}

void VLNET_CALL CParamRemoteTest::OnReply(uint16_t command, const char* reply, int32_t length, void* user)
{
    if (user)
        static_cast<CParamRemoteTest*>(user)->OnRemoteTestReply(command, reply, length);
}
