#pragma once
// A single HTTP request of the stand-in (VLNetStartHttpClient): the URL and
// body are copied at the start, the request goes out on a thread of its
// own through the stand-ins' bounded exchange (common/bounded_http.h), and
// the answer's body reaches the handler once. Only loopback and the allowed
// networks are reached (allowed_networks.h).
//
// stop() cancels the exchange under way and waits for the thread: no
// handler runs once it has returned, except when called from the handler
// itself, which is then the last.
#include "session/runtime.h"
#include "vlnet.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace vlnet
{

// A URL as the stand-in takes it: "http://" or "https://", an IPv4 address,
// an IPv6 address in brackets or "localhost", an optional port, a path.
struct HttpUrl {
    bool https = false;
    std::string host; // the address, without brackets
    std::uint16_t port = 0;
    std::string path; // "/" when none
};
// False for a URL of another form (a host name among them: the stand-in
// looks up no names).
bool parseHttpUrl(const std::string& url, HttpUrl& out);

// VLNetStartHttpClient: the request's handle, or 0 for a request refused
// (logged). VLNetStopHttpClient: the request stopped, 1 (and *handle
// zeroed), or 0 for an unknown request.
int startHttpRequest(const VLNET_HTTP_CLIENT_REQUEST& request);
int stopHttpRequest(int* handle);

// Every request ends at the last VLNetRelease (StopPlace::HttpRequests).

} // namespace vlnet
