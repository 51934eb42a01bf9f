#pragma once
// What devsim's web interface reads from a client, as pure functions of the
// bytes it got: the header block in the order sent, the JSON body, the HTTP
// Digest credentials, the session a request carries and the checks of a
// firmware upload. No sockets, no locks, no device store: tests and fuzz
// targets call them with any input.
#include "model/device.h"

#include <cstdint>
#include <json/value.h>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace devsim
{

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// The header lines of a request head (request line, headers, optional blank
// line) in the order sent: name and value, the value without the blanks
// around it. A header sent with an empty value ("X-csrftoken:") is kept with
// an empty value; lines without a colon are left out.
HeaderList parseHeaderBlock(std::string_view head);

// The value of the first header `name` (any case); nothing when absent, an
// empty text when sent empty.
std::optional<std::string> headerValue(const HeaderList& headers, std::string_view name);

// A request body as JSON: an empty (or blank) body reads as {}. False for
// anything that does not parse, or parses to something other than an object.
bool parseJsonBody(std::string_view body, Json::Value* out);

// The answer envelope of the web interface, compact:
// {"result":"success","data":{...}}.
std::string envelope(const std::string& result, const Json::Value& data);
// `body` with its top-level "result" replaced by `result`; a body that is no
// JSON object comes back as {"result": result}.
std::string withResult(std::string_view body, const std::string& result);

// The session a request carries: its whole Cookie header equals the
// session's cookie and its X-csrftoken header the session's token. Absent
// and empty headers carry none.
const WebSession* findWebSession(const std::vector<WebSession>& sessions, const HeaderList& headers);

// The members of an "Authorization: Digest ..." header.
struct DigestCredentials {
    std::string username;
    std::string realm;
    std::string nonce;
    std::string uri;
    std::string response;
    std::string qop;
    std::string nc;
    std::string cnonce;
    std::string algorithm;
    std::string opaque;
};
// Nothing when the header is not a Digest one or lacks username, realm,
// nonce, uri or response.
std::optional<DigestCredentials> parseDigestAuthorization(std::string_view header);
// The "response" a client with `password` sends for `method` (RFC 2617,
// MD5, with or without qop "auth").
std::string digestResponse(
    const DigestCredentials& c, const std::string& password, const std::string& method);

// What a device checks before it takes a firmware upload.
struct UploadExpectation {
    std::string token; // the upgrade token it handed out; empty: none pending
    std::uint64_t size = 0; // the announced size of the image
};
enum class UploadCheck {
    Ok,
    NoToken, // no X-Upgrade-Token, or none pending
    WrongToken,
    NoLength, // no Content-Length (or not a number)
    WrongSize, // Content-Length differs from the announced size
};
UploadCheck checkUpload(const HeaderList& headers, const UploadExpectation& expected);
const char* uploadCheckName(UploadCheck check);

// The upgrade-token request ("API/Maintenance/SystemUpgrade/Token"):
// "data"."file_size" from 1 to `maxSize`, and, when it is given,
// "data"."upgrade_head", exactly 1024 numbers 0..255 (the image's first
// bytes, 0 past its end). Nothing, with `why` (the answer's "result"), for
// a request that breaks either.
struct TokenRequest {
    std::uint64_t size = 0;
    std::string fileName;
    std::string head; // 1024 bytes, or empty when not given
};
std::optional<TokenRequest> readTokenRequest(
    const Json::Value& body, std::uint64_t maxSize, std::string* why);
// Whether an image of `size` bytes whose first bytes are `first` (at
// least min(size, 1024) of them) matches `head`: its first min(size, 1024)
// bytes equal, the rest of the head 0. An empty head matches everything.
bool headMatches(const std::string& head, std::string_view first, std::uint64_t size);

// A firmware upload as it arrives: its headers checked against what the
// device waits for (`head`: the image's first bytes the token came with),
// then its body taken piece by piece, counted, hashed (SHA-256) and its
// first bytes kept for the head check; cut off at `dropAfter` bytes (0:
// never), as the upgrade plan's broken link does.
class UploadReceipt
{
public:
    UploadReceipt(const HeaderList& headers, const UploadExpectation& expected, std::string head,
        std::uint64_t dropAfter);
    ~UploadReceipt();
    UploadReceipt(const UploadReceipt&) = delete;
    UploadReceipt& operator=(const UploadReceipt&) = delete;

    // The headers' check: the body is taken only when it is Ok.
    UploadCheck check() const { return m_check; }
    // The next piece of the body; false ends the reading (cut off, or the
    // hash failed).
    bool take(const char* data, std::size_t n);
    enum class Outcome {
        Dropped, // cut off at dropAfter: nobody answers
        Incomplete, // the body ended early, or was longer or shorter than announced
        HeadMismatch, // whole, but its first bytes are not the head's
        Whole,
    };
    // After the body: `whole` when it was read to its end.
    Outcome finish(bool whole);
    std::uint64_t received() const { return m_received; }
    // The hex SHA-256 of what was taken (after finish).
    const std::string& sha256() const { return m_sha256; }

private:
    UploadCheck m_check;
    std::uint64_t m_size;
    std::string m_head;
    std::uint64_t m_dropAfter;
    std::uint64_t m_received = 0;
    bool m_dropped = false;
    std::string m_first;
    std::string m_sha256;
    struct Digest;
    std::unique_ptr<Digest> m_digest;
};

} // namespace devsim
