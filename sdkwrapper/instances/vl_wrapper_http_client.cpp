/*
 * Parses a JSON request into a URL, an optional body and a method, then hands them to the network
 * SDK with on_answer as the handler and this instance as its context. The answer's text goes to
 * the caller's callback. start first stops any earlier request, stores the callback and sets the
 * active flag before the SDK call. stop clears the flag and stops the taken handle before it
 * clears the callback.
 */
#include "instances/vl_wrapper_http_client.h"

#include <cstring>

int read_http_client_request(const char* json, http_client_request& out)
{
    Json::Value root;
    if (!base_instance::parse_request(json, root))
        return vl_parse_json_error;
    // Texts only: the reader's conversions would send a number as its
    // decimal text, which is no URL and no body the caller wrote.
    vljson::reader in(root, vljson::policy::exact);
    http_client_request r;
    std::string method;
    in.read("url", r.url);
    in.read("post_data", r.body);
    // Taken from the exact reader right after the "post_data" read; it decides whether the SDK
    // gets the body or a null body.
    r.has_body = in.found();
    // A second reader, with the request policy, lets "http_method" convert from other types, while
    // "url" and "post_data" must be texts.
    vljson::reader words(root, base_instance::kRequestPolicy);
    words.read("http_method", method);
    if (!in.ok() || !words.ok())
        return vl_parse_json_error;
    // Only the exact text "get" gives 0; "GET", an empty text or a missing key all give 1.
    r.method = method == "get" ? 0 : 1;
    out = std::move(r);
    return vl_success;
}

vl_wrapper_http_client::vl_wrapper_http_client(const vlsdk::vlnet_calls& calls)
    : base_instance(nullptr, instance_type::vl_wrapper_http_client, "vl_wrapper_http_client", nullptr)
    , m_calls(calls)
{
}

vl_wrapper_http_client::~vl_wrapper_http_client()
{
    stop();
}

int vl_wrapper_http_client::start(const vl_http_client_param* param)
{
    stop();
    if (!param)
        return vl_fail;

    http_client_request request;
    if (read_http_client_request(param->json, request) != vl_success) {
        log_parse_error("vl_wrapper_http_client start");
        return vl_parse_json_error;
    }
    // Stored before the SDK call, so an answer that comes back during start_http_client finds it.
    m_callback = param->answer_callback;
    m_user = param->user;

    // The SDK copies both texts before it returns.
    VLNET_HTTP_CLIENT_REQUEST record;
    std::memset(&record, 0, sizeof record);
    record.url = request.url.c_str();
    record.body = request.has_body ? request.body.c_str() : nullptr;
    record.method = request.method;
    record.answer_callback = &vl_wrapper_http_client::on_answer;
    record.context = this;

    // A quick answer must find the instance active.
    set_active(true);
    const int handle = m_calls.start_http_client(&record);
    m_request.store(handle);
    if (!handle)
        set_active(false);
    log_result("vl_wrapper_http_client start", handle != 0);
    return handle ? vl_success : vl_fail;
}

int vl_wrapper_http_client::stop()
{
    // A stop with nothing running returns at once, without a log line.
    if (!active() && !m_request.load())
        return vl_success;
    set_active(false);
    int handle = take_handle(m_request);
    if (handle)
        m_calls.stop_http_client(&handle);
    m_callback = nullptr;
    m_user = nullptr;
    log_line("call <vl_wrapper_http_client stop> result:success\n");
    return vl_success;
}

void VLNET_CALL vl_wrapper_http_client::on_answer(const VLNET_HTTP_ANSWER* answer)
{
    if (!answer || !answer->context)
        return;
    auto* self = static_cast<vl_wrapper_http_client*>(answer->context);
    self->guard_handler("http_client_answer", [&] {
        // An answer with a null text is dropped, so the caller hears nothing for that request.
        if (!self->m_callback || !answer->text)
            return;
        self->deliver_unlocked([&] { self->m_callback(answer->text, self->m_user); });
    });
}
