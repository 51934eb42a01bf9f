#pragma once
// The one road of the program's requests to a device's web interface,
// whichever thread asks (a worker on the work pool, a job of a page, a
// request thread for the GUI thread, DeviceHttp.h): one client set-up (the
// session's cookie, csrf token, https flag and host; the request text
// "http[s]://<ip>:<web port><path><body>", every path with its leading
// "/"), one envelope ({"version":"1.0","data":{...}}) and one reply type.
//
// A run reads (read, readData: a request that may change the device is not
// sent, HttpClient::postJson) or writes with the key of its row of the
// write table (write: only the write sender, operations/WriteSender.h, makes
// keys). A write answered by a redirect has no answer of its own: it is
// never followed, and reads as an answer lost after the request went out,
// so that what the device holds settles it (SettingReadBack.h).
//
// A reply that does not parse as a JSON object (no reply, an empty body, an
// HTML page) is the request's "error"; a JSON reply whose "result" is not
// exactly "success" (case counts) is its "fail". A transfer-key reply
// without a usable Key_lists entry is an "error" as well.
//
// Requests are bounded (kConnectMs, kTotalMs, or the run's own limits) and
// are not started once the work pool is stopping, so that shut-down does
// not wait on a device.
//
// Threads: a Run belongs to the thread that uses it; the free functions are
// pure unless stated.
#include "devices/HttpClient.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

class DeviceInfo;
class GKDevice;

namespace DeviceWeb
{

constexpr int kConnectMs = 10000;
constexpr int kTotalMs = 30000;

// What a request came to.
enum class Outcome { Ok, Fail, Error };
struct Reply {
    Outcome outcome = Outcome::Error;
    bool httpOk = false; // HTTP status 200
    // The answer's HTTP status; 0 when none came (or nothing was sent). A
    // status does not make an answer: one cut after its status line has
    // one.
    int httpStatus = 0;
    // Whether the request reached the device and its answer was read whole
    // (HttpClient::lastDelivery); NotSent where nothing was sent. Only an
    // answer read whole says what the device did with a write: one that
    // went out without it may have been taken all the same
    // (SettingReadBack.h).
    HttpClient::Delivery delivery = HttpClient::Delivery::NotSent;
    QJsonObject object; // the parsed reply (empty for Error)
    // The write table's row of a write's reply (HttpClient::WriteKey::row);
    // -1 for a read's.
    int row = -1;
    // The device's answer came and was read whole, whatever it said.
    bool answered() const { return delivery == HttpClient::Delivery::Answered; }
    // The request went out and no answer of its own was read whole: the
    // device may have taken it.
    bool lost() const { return delivery == HttpClient::Delivery::AnswerLost; }
    QJsonObject data() const { return object.value(QStringLiteral("data")).toObject(); }
    // The device's word for its answer ("result" when it is a text, else
    // empty): the reason of a refusal (StatusReasons::ofResult).
    QString result() const { return object.value(QStringLiteral("result")).toString(); }
};
// Reads an answer that came whole: Error unless the body is a JSON object,
// Ok only when its "result" is the string "success", else Fail. Its HTTP
// status is 200 with `httpOk`, else 0, and its delivery Answered (Run puts
// the client's own in place).
Reply readReply(bool httpOk, const QByteArray& body);
// An answer read whole with HTTP status `status` and `object` as its body
// (none: no JSON object, the request's "error").
Reply answerOf(int status, const QJsonObject& object = QJsonObject());

// The compact envelope {"version":"1.0","data":data}.
QByteArray envelope(const QJsonObject& data);

// What a client needs of the device's session, copied so that it can be
// used on another thread than the record's.
struct Setup {
    QByteArray cookie;
    QByteArray csrfToken;
    bool https = false;
    QString host; // the IP text of the search record
    unsigned port = 0; // its web port
    // "http[s]://<ip>:<port>"
    QByteArray origin() const;
    // origin + path + body, as HttpClient::postJson takes them.
    QByteArray requestText(const QByteArray& path, const QByteArray& body = QByteArray()) const;
    // Cookie, token, https flag, host and the bounded time-outs.
    void apply(HttpClient& client) const;
};
// The device record's session (GUI thread, or the record's worker).
Setup setupOf(const DeviceInfo* device);
// The login page's session (its cookie, token, https flag, IP and the port
// it holds: after a web login the reply's HTTP port).
Setup setupOf(const GKDevice& session);

// The "base_secondary_authentication" object of a key reply for `password`;
// nothing when entry 0 of Key_lists is missing or unusable.
std::optional<QJsonObject> secondaryAuthFrom(const QJsonObject& keyReply, const QString& password);

// One run of requests against the web interface: one client for all of
// them.
class Run
{
public:
    explicit Run(const DeviceInfo* device);
    // A run on any set-up; `password` proves the second authentication.
    Run(const Setup& setup, const QString& password);
    ~Run();
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    // Reads `path` (which begins with "/API/"), POSTing `body`; Error
    // without sending anything for a path that may change the device, and
    // when the work pool is stopping.
    Reply read(const QByteArray& path, const QByteArray& body = QByteArray());
    Reply readData(const QByteArray& path, const QJsonObject& data) { return read(path, envelope(data)); }
    // The write of `key`'s row with `body` (the write sender's call). A
    // redirect is no answer of its own: delivery AnswerLost.
    Reply write(const HttpClient::WriteKey& key, const QByteArray& body);

    // The transfer key of `types` from "/API/Maintenance/TransKey/Get" (its
    // "result" is not read); nothing when the reply does not parse, or, with
    // `needHttpOk`, the status was not 200.
    std::optional<QJsonObject> transKey(const QStringList& types, bool needHttpOk = false);
    // The "base_secondary_authentication" object ({"cipher","seq"}) from a
    // "base_salt" key and the device's password; nothing (the request's
    // "error") when the reply does not parse or its first entry is missing or
    // unusable.
    std::optional<QJsonObject> secondaryAuth(bool needHttpOk = false);

    // HTTP Digest credentials for the run's requests (offered only when both
    // are non-empty).
    void setCredentials(const QString& user, const QString& password);
    // Limits of its own instead of kConnectMs and kTotalMs.
    void setTimeouts(int connectMs, int totalMs);

    const Setup& setup() const { return m_setup; }
    // The texts sent so far, for tests.
    const QList<QByteArray>& sent() const { return m_sent; }

private:
    Reply finish(bool ok, bool write);

    // The record whose password proves the second authentication (read
    // when asked, as a worker may change it during its run), else m_password.
    const DeviceInfo* m_device = nullptr;
    Setup m_setup;
    QString m_password;
    std::unique_ptr<HttpClient> m_client;
    QList<QByteArray> m_sent;
};

} // namespace DeviceWeb
