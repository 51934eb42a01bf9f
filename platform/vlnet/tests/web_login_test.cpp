// The web login's Digest rounds against a device of the test's own that
// answers from a script, without sockets: a nonce a login answered is
// answered again by the next login to the same device with the next nonce
// count, in its first request; a device that no longer takes it challenges
// afresh and that challenge is answered; a refusal of a reused nonce stands
// (the password is not tried twice); another device, port or scheme starts
// with a request without credentials.
#include "vlnet.h"
#include "web/web_login.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace vlnet;

namespace
{

// A device that answers every login request with what the test lines up
// (the range and the texts as a device would), and notes the Authorization
// of each login request ("-" for none).
class ScriptedDevice
{
public:
    // The answer to the next login request.
    void challenge(const std::string& nonce, const std::string& result = "unauthorized")
    {
        WebReply r = answer(401, result);
        r.headers.emplace_back("WWW-Authenticate",
            R"(Digest realm="device", qop="auth", algorithm=MD5, nonce=")" + nonce + "\"");
        m_logins.push_back(r);
    }
    void refuse(const std::string& result) { m_logins.push_back(answer(401, result)); }
    void accept()
    {
        WebReply r = answer(200, "success");
        r.headers.emplace_back("Set-Cookie", "session=1; Path=/");
        r.headers.emplace_back("X-csrftoken", "token");
        m_logins.push_back(r);
    }

    WebLoginPeer peer(DigestNonces* nonces)
    {
        WebLoginPeer p;
        p.post = [this](const WebTarget& target, const char* path, const WebClient::Headers& headers) {
            const std::string at = std::string(path);
            if (at == "/API/Login/Range")
                return answer(200, "success",
                    R"({"http_port":)" + std::to_string(target.port)
                        + R"(,"https_port":0,"activated":true})");
            if (at != "/API/Web/Login")
                return answer(200, "success", "{}");
            std::string authorization = "-";
            for (const auto& [name, value] : headers)
                if (name == "Authorization")
                    authorization = value;
            sent.push_back(authorization);
            if (m_logins.empty())
                return answer(500, "no answer lined up");
            WebReply r = m_logins.front();
            m_logins.erase(m_logins.begin());
            return r;
        };
        p.stopped = [] { return false; };
        p.note = [](const std::string&) {};
        p.clientNonce = [] { return std::string("c0ffee00"); };
        p.nonces = nonces;
        return p;
    }

    std::vector<std::string> sent; // the login requests' Authorization headers
    bool allAnswered() const { return m_logins.empty(); }

private:
    static WebReply answer(int status, const std::string& result, const std::string& data = "{}")
    {
        WebReply r;
        r.delivered = true;
        r.status = status;
        r.body = R"({"result":")" + result + R"(","data":)" + data + "}";
        return r;
    }
    std::vector<WebReply> m_logins;
};

WebLoginSetup setupFor(std::uint16_t port)
{
    WebLoginSetup s;
    s.address = "192.0.2.20";
    s.port = port;
    s.protocolFlags = VLNET_PROTOCOL_HTTP;
    s.user = "admin";
    s.password = "Admin_123";
    return s;
}

// The nonce and nonce count an Authorization header answers; "-" when none.
std::string answered(const std::string& authorization)
{
    if (authorization == "-")
        return "-";
    const auto field = [&](const std::string& name, bool quoted) {
        const std::size_t at = authorization.find(name + "=");
        if (at == std::string::npos)
            return std::string("?");
        const std::size_t from = at + name.size() + 1 + (quoted ? 1 : 0);
        return authorization.substr(from, authorization.find(quoted ? '"' : ',', from) - from);
    };
    return field("nonce", true) + "/" + field("nc", false);
}

std::vector<std::string> answeredAll(const std::vector<std::string>& sent)
{
    std::vector<std::string> out;
    for (const auto& a : sent)
        out.push_back(answered(a));
    return out;
}

} // namespace

TEST(WebLoginNonces, ALaterLoginAnswersTheNonceOfTheLastOneAgainInItsFirstRequest)
{
    DigestNonces nonces;
    ScriptedDevice device;
    device.challenge("n1");
    device.accept();
    device.accept(); // the second login
    device.accept(); // the third
    for (int login = 0; login < 3; ++login)
        EXPECT_EQ(attemptWebLogin(setupFor(80), device.peer(&nonces)).kind, WebLoginOutcome::Success)
            << login;
    EXPECT_EQ(answeredAll(device.sent),
        (std::vector<std::string> { "-", "n1/00000001", "n1/00000002", "n1/00000003" }));
    EXPECT_TRUE(device.allAnswered());

    // Another port of the same address is another device's, or another
    // server's: it is asked afresh. So is every login without a store.
    ScriptedDevice other;
    other.challenge("m1");
    other.accept();
    other.challenge("m2");
    other.accept();
    EXPECT_EQ(attemptWebLogin(setupFor(8080), other.peer(&nonces)).kind, WebLoginOutcome::Success);
    EXPECT_EQ(attemptWebLogin(setupFor(8081), other.peer(nullptr)).kind, WebLoginOutcome::Success);
    EXPECT_EQ(answeredAll(other.sent), (std::vector<std::string> { "-", "m1/00000001", "-", "m2/00000001" }));
}

TEST(WebLoginNonces, ANonceTheDeviceNoLongerTakesGivesWayToItsFreshChallenge)
{
    const struct {
        const char* what;
        void (*answers)(ScriptedDevice&); // to the second login
        WebLoginOutcome::Kind kind;
        int status;
        std::vector<std::string> sent; // by the second login
        std::vector<std::string> third; // by a third login, accepted at once or challenged
    } cases[] = {
        { "stale: a fresh challenge, answered",
            [](ScriptedDevice& d) {
                d.challenge("n2");
                d.accept();
            },
            WebLoginOutcome::Success, 151, { "n1/00000002", "n2/00000001" }, { "n2/00000002" } },
        { "stale without a challenge: the login starts over",
            [](ScriptedDevice& d) {
                d.refuse("unauthorized");
                d.challenge("n3");
                d.accept();
            },
            WebLoginOutcome::Success, 151, { "n1/00000002", "-", "n3/00000001" }, { "n3/00000002" } },
        { "a wrong password is refused once, not tried again",
            [](ScriptedDevice& d) { d.challenge("n4", "password_error"); }, WebLoginOutcome::Refused,
            VLNET_STATUS_WRONG_PASSWORD, { "n1/00000002" }, { "-", "n5/00000001" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DigestNonces nonces;
        ScriptedDevice device;
        device.challenge("n1");
        device.accept();
        ASSERT_EQ(attemptWebLogin(setupFor(80), device.peer(&nonces)).kind, WebLoginOutcome::Success);
        device.sent.clear();
        c.answers(device);
        const WebLoginOutcome o = attemptWebLogin(setupFor(80), device.peer(&nonces));
        EXPECT_EQ(o.kind, c.kind);
        EXPECT_EQ(o.status, c.status);
        EXPECT_EQ(answeredAll(device.sent), c.sent);
        EXPECT_TRUE(device.allAnswered());

        device.sent.clear();
        if (c.third.front() == "-")
            device.challenge("n5");
        device.accept();
        EXPECT_EQ(attemptWebLogin(setupFor(80), device.peer(&nonces)).kind, WebLoginOutcome::Success);
        EXPECT_EQ(answeredAll(device.sent), c.third);
    }
}
