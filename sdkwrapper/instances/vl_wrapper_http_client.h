#pragma once
// Sends one HTTP request through the network SDK and hands the answer to
// the caller; belongs to no device.
//
// The request: "url" (a text, required), "post_data" (a text, when present
// and not null: the body), "http_method" (exactly "get" selects GET, any
// other text POST). A "url" or "post_data" of another type is refused as a
// request that does not parse. The answer's text goes to the caller
// unchanged, once; a request that gets no answer reports nothing.
//
// Threads (base_instance.h for what every class shares): start and stop on
// the caller's thread; the answer handler on the SDK's request thread,
// without a lock.
#include "core/base_instance.h"
#include "core/connection.h"
#include "core/instance_records.h"
#include "vlnet.h"

#include <atomic>
#include <cstdint>
#include <string>

// What a request asks.
struct http_client_request {
    std::string url;
    bool has_body = false;
    std::string body;
    std::uint8_t method = 1; // 0 GET, 1 the other method
};

// The request as a pure function: vl_success, or vl_parse_json_error for a
// text that does not parse, a "url" or "post_data" that is not a text, or
// an "http_method" that does not convert to one.
int read_http_client_request(const char* json, http_client_request& out);

class vl_wrapper_http_client : public base_instance
{
public:
    explicit vl_wrapper_http_client(const vlsdk::vlnet_calls& calls = vlsdk::sdk_vlnet_calls());
    ~vl_wrapper_http_client() override;

    // 0 when the SDK sends the request; vl_fail for a null record or when
    // the SDK refused; vl_parse_json_error.
    int start(const vl_http_client_param* param);
    int stop() override;

    int request_handle() const { return m_request.load(); }

private:
    static void VLNET_CALL on_answer(const VLNET_HTTP_ANSWER* answer);

    const vlsdk::vlnet_calls& m_calls;
    std::atomic<int> m_request { 0 };
    vl_json_callback m_callback = nullptr;
    void* m_user = nullptr;
};
