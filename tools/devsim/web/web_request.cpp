/*
 * Reads what devsim's web interface takes from requests and builds what it sends back: header
 * blocks and lookups, JSON bodies and envelopes, sessions matched by cookie and token, Digest
 * Authorization parameters, and upgrade uploads. An upload is first checked by checkUpload()
 * against the expected token and Content-Length. UploadReceipt then takes the body in pieces,
 * hashing it with SHA-256 and keeping its first 1024 bytes, and finish() compares size and head
 * with what readTokenRequest() accepted.
 */
#include "web/web_request.h"

#include "common/ascii.h"
#include "common/hex.h"
#include "common/json.h"
#include "wire.h"

#include <algorithm>
#include <cstdlib>
#include <openssl/evp.h>
#include <stdexcept>

namespace devsim
{

namespace
{

std::string_view trim(std::string_view s)
{
    // CR and LF count as blanks, so a header line split on '\n' loses its trailing '\r' here.
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && blank(s.back()))
        s.remove_suffix(1);
    return s;
}

// This table maps each Digest parameter name to the field it fills, so the parser assigns by name;
// names not listed are ignored.
const std::pair<const char*, std::string DigestCredentials::*> kDigestFields[] = {
    { "username", &DigestCredentials::username },
    { "realm", &DigestCredentials::realm },
    { "nonce", &DigestCredentials::nonce },
    { "uri", &DigestCredentials::uri },
    { "response", &DigestCredentials::response },
    { "qop", &DigestCredentials::qop },
    { "nc", &DigestCredentials::nc },
    { "cnonce", &DigestCredentials::cnonce },
    { "algorithm", &DigestCredentials::algorithm },
    { "opaque", &DigestCredentials::opaque },
};

} // namespace

HeaderList parseHeaderBlock(std::string_view head)
{
    HeaderList out;
    if (auto end = head.find("\r\n\r\n"); end != std::string_view::npos)
        head = head.substr(0, end + 2);
    bool first = true;
    while (!head.empty()) {
        size_t eol = head.find('\n');
        std::string_view line = head.substr(0, eol);
        head.remove_prefix(eol == std::string_view::npos ? head.size() : eol + 1);
        if (first) { // the request line
            first = false;
            continue;
        }
        size_t colon = line.find(':');
        // A line with no colon, or one that starts with a colon, is skipped instead of failing the
        // block.
        if (colon == std::string_view::npos || colon == 0)
            continue;
        out.emplace_back(std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1))));
    }
    return out;
}

std::optional<std::string> headerValue(const HeaderList& headers, std::string_view name)
{
    // Duplicate headers all stay in the list; the first whose name matches, ignoring case, wins.
    for (const auto& [key, value] : headers)
        if (vlascii::sameIgnoringCase(key, name))
            return value;
    return std::nullopt;
}

bool parseJsonBody(std::string_view body, Json::Value* out)
{
    // A blank body counts as an empty object, so a request without a body parses successfully.
    if (trim(body).empty()) {
        *out = Json::Value(Json::objectValue);
        return true;
    }
    return vljson::parse_object(body, *out);
}

std::string envelope(const std::string& result, const Json::Value& data)
{
    Json::Value o(Json::objectValue);
    o["result"] = result;
    o["data"] = data.isNull() ? Json::Value(Json::objectValue) : data;
    return vljson::write_compact(o);
}

std::string withResult(std::string_view body, const std::string& result)
{
    Json::Value v;
    if (!parseJsonBody(body, &v))
        v = Json::Value(Json::objectValue);
    v["result"] = result;
    return vljson::write_compact(v);
}

const WebSession* findWebSession(const std::vector<WebSession>& sessions, const HeaderList& headers)
{
    auto cookie = headerValue(headers, "Cookie");
    auto token = headerValue(headers, "X-csrftoken");
    // The whole Cookie header must equal a session's cookie, and the token must match the same
    // session. The pointer returned points into `sessions` and is valid while that vector is
    // unchanged.
    if (!cookie || !token || cookie->empty() || token->empty())
        return nullptr;
    for (const auto& s : sessions)
        if (s.cookie == *cookie && s.token == *token)
            return &s;
    return nullptr;
}

std::optional<DigestCredentials> parseDigestAuthorization(std::string_view header)
{
    header = trim(header);
    // The scheme name is matched ignoring case and must be followed by a space or tab, so
    // "Digestx" is rejected.
    if (header.size() < 7 || !vlascii::sameIgnoringCase(header.substr(0, 6), "Digest")
        || (header[6] != ' ' && header[6] != '\t'))
        return std::nullopt;
    header.remove_prefix(7);
    DigestCredentials c;
    while (!header.empty()) {
        header = trim(header);
        if (!header.empty() && header.front() == ',') {
            header.remove_prefix(1);
            continue;
        }
        size_t eq = header.find('=');
        // A part with no '=' ends parsing, keeping what was already read.
        if (eq == std::string_view::npos)
            break;
        std::string_view key = trim(header.substr(0, eq));
        header.remove_prefix(eq + 1);
        header = trim(header);
        std::string value;
        if (!header.empty() && header.front() == '"') {
            size_t i = 1;
            bool closed = false;
            for (; i < header.size(); ++i) {
                // A backslash takes the next character literally: `"a\"b"` gives `a"b`. Without a
                // closing quote the whole header is rejected.
                if (header[i] == '\\' && i + 1 < header.size()) {
                    value += header[++i];
                } else if (header[i] == '"') {
                    closed = true;
                    break;
                } else {
                    value += header[i];
                }
            }
            if (!closed)
                return std::nullopt;
            header.remove_prefix(i + 1);
        } else {
            size_t comma = header.find(',');
            value = std::string(trim(header.substr(0, comma)));
            // The comma stays in the input; the next pass skips it.
            header.remove_prefix(comma == std::string_view::npos ? header.size() : comma);
        }
        for (const auto& [name, member] : kDigestFields)
            if (vlascii::sameIgnoringCase(key, name)) {
                // A repeated parameter overwrites the earlier value.
                c.*member = value;
                break;
            }
    }
    // Only these five fields are required; qop, nc, cnonce, algorithm and opaque may stay empty.
    if (c.username.empty() || c.realm.empty() || c.nonce.empty() || c.uri.empty() || c.response.empty())
        return std::nullopt;
    return c;
}

std::string digestResponse(const DigestCredentials& c, const std::string& password, const std::string& method)
{
    // The expected response is built from the client's own nonce, nc, cnonce and qop, with the
    // password given here and the request's method.
    return vlwire::httpDigestResponse(
        { c.username, c.realm, password, method, c.uri, c.nonce, c.nc, c.cnonce, c.qop });
}

UploadCheck checkUpload(const HeaderList& headers, const UploadExpectation& expected)
{
    auto token = headerValue(headers, "X-Upgrade-Token");
    // While no token is expected, every upload reads as NoToken, even one that carries a token.
    if (!token || token->empty() || expected.token.empty())
        return UploadCheck::NoToken;
    if (*token != expected.token)
        return UploadCheck::WrongToken;
    auto length = headerValue(headers, "Content-Length");
    // At most 19 digits keeps the value below 2^64 (about 1.8e19), so strtoull cannot overflow.
    if (!length || length->empty() || length->size() > 19
        || length->find_first_not_of("0123456789") != std::string::npos)
        return UploadCheck::NoLength;
    if (std::strtoull(length->c_str(), nullptr, 10) != expected.size)
        return UploadCheck::WrongSize;
    return UploadCheck::Ok;
}

const char* uploadCheckName(UploadCheck check)
{
    switch (check) {
    case UploadCheck::Ok:
        return "ok";
    case UploadCheck::NoToken:
        return "no_token";
    case UploadCheck::WrongToken:
        return "wrong_token";
    case UploadCheck::NoLength:
        return "no_length";
    case UploadCheck::WrongSize:
        return "wrong_size";
    }
    return "?";
}

std::optional<TokenRequest> readTokenRequest(const Json::Value& body, std::uint64_t maxSize, std::string* why)
{
    // A body that is not an object, or has no "data" object, fails as invalid_file_size.
    const Json::Value& data = body.isObject() ? body["data"] : Json::Value::nullSingleton();
    TokenRequest t;
    if (!data.isObject() || !data["file_size"].isIntegral() || data["file_size"].asLargestInt() < 1
        || std::uint64_t(data["file_size"].asLargestInt()) > maxSize) {
        *why = "invalid_file_size";
        return std::nullopt;
    }
    t.size = std::uint64_t(data["file_size"].asLargestInt());
    if (data["file_name"].isString())
        t.fileName = data["file_name"].asString();
    if (data.isMember("upgrade_head")) {
        const Json::Value& head = data["upgrade_head"];
        // The head is optional, but when present it must be exactly 1024 integers from 0 to 255,
        // each stored as one byte.
        bool ok = head.isArray() && head.size() == 1024;
        for (Json::ArrayIndex k = 0; ok && k < head.size(); ++k) {
            ok = head[k].isIntegral() && head[k].asLargestInt() >= 0 && head[k].asLargestInt() <= 255;
            if (ok)
                t.head.push_back(char(head[k].asLargestInt()));
        }
        if (!ok) {
            *why = "invalid_upgrade_head";
            return std::nullopt;
        }
    }
    return t;
}

bool headMatches(const std::string& head, std::string_view first, std::uint64_t size)
{
    // An empty head puts no constraint on the image.
    if (head.empty())
        return true;
    // For a 600-byte image and a 1024-byte head, the first 600 bytes must match and the other 424
    // head bytes must all be zero.
    const std::size_t n = std::size_t(std::min<std::uint64_t>(size, head.size()));
    if (first.size() < n || head.compare(0, n, first.data(), n) != 0)
        return false;
    return head.find_first_not_of('\0', n) == std::string::npos;
}

namespace
{
// The image's first bytes an upgrade token names (TokenRequest::head).
constexpr std::size_t kUpgradeHeadBytes = 1024;
} // namespace

struct UploadReceipt::Digest {
    // The context is freed with EVP_MD_CTX_free when the receipt goes.
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> md { EVP_MD_CTX_new(), EVP_MD_CTX_free };
};

UploadReceipt::UploadReceipt(
    const HeaderList& headers, const UploadExpectation& expected, std::string head, std::uint64_t dropAfter)
    : m_check(checkUpload(headers, expected))
    , m_size(expected.size)
    , m_head(std::move(head))
    , m_dropAfter(dropAfter)
    , m_digest(std::make_unique<Digest>())
{
    // The constructor throws when no SHA-256 context can be made, so a receipt never exists
    // without one.
    if (!m_digest->md || EVP_DigestInit_ex(m_digest->md.get(), EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 unavailable");
}

UploadReceipt::~UploadReceipt() = default;

bool UploadReceipt::take(const char* data, std::size_t n)
{
    // With dropAfter 1000 and 900 bytes taken, a 200-byte piece drops the upload before it is
    // hashed; reaching dropAfter exactly also drops it. A dropAfter of 0 never drops.
    if (m_dropAfter && m_received + n >= m_dropAfter) {
        // The plan's broken link: what came is forgotten, nobody answers.
        m_dropped = true;
        return false;
    }
    if (m_first.size() < kUpgradeHeadBytes)
        m_first.append(data, std::min<std::size_t>(n, kUpgradeHeadBytes - m_first.size()));
    m_received += n;
    return EVP_DigestUpdate(m_digest->md.get(), data, n) == 1;
}

UploadReceipt::Outcome UploadReceipt::finish(bool whole)
{
    // A dropped upload returns before the hash is finished, so m_sha256 is left unset.
    if (m_dropped)
        return Outcome::Dropped;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // The hash is finished before the completeness check, so an incomplete upload still gets its
    // SHA-256.
    EVP_DigestFinal_ex(m_digest->md.get(), digest, &length);
    m_sha256 = vlhex::to_hex(digest, length);
    // `whole` comes from the caller, and the byte count must also equal the expected size.
    if (!whole || m_received != m_size)
        return Outcome::Incomplete;
    return headMatches(m_head, m_first, m_received) ? Outcome::Whole : Outcome::HeadMismatch;
}

} // namespace devsim
