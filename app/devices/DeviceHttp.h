#pragma once
// Web-interface requests of a device record on the GUI thread
// (DeviceInfo::sendHttpRequest): the request record with its continuations,
// and the one network access manager they share.
//
// A request is a JSON POST to the device's web interface with the session
// cookie and csrf token of its web login; when the reply has finished, a
// reply whose "result" is "success" goes whole to the success continuation,
// anything else (network and TLS errors, a body that is no JSON object,
// another "result") to the failure continuation with a copy of the request
// that carries what the device answered (HttpRequestParam::answer). The
// HTTP status does not decide. Device certificates are not checked
// (devices carry self-signed ones that name no address).
//
// What a device sends is bounded: a request that has not finished within
// kHttpRequestTimeoutMs (Clock::networkDuration), or whose answer passes
// HttpClient::kMaxAnswerBytes, is aborted and goes to the failure
// continuation, with a line in the log; a device that accepts and never
// answers, or answers without end, cannot hold a step of a flow for good.
//
// A successful transfer-key reply whose first entry is a salt costs as many
// PBKDF2 rounds as the device asks (up to WebSecrets::kMaxIterations): its
// proof is derived on a thread of Qt's global pool, and the success
// continuation runs once it is ready, with the proof at hand
// (DeviceInfo::onTransKeyReply takes it instead of deriving), so that no
// device makes the window wait. A proof not ready by the request's own
// deadline fails the request as a reply that never came does.
//
// Threads: GUI thread only, continuations included.
#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <functional>
#include <optional>

class DeviceInfo;

// The longest a request of the GUI thread may take, as long as a worker's
// request (its transfer key and answer included).
constexpr int kHttpRequestTimeoutMs = 30000;
class QNetworkAccessManager;
struct HttpRequestParam;

// A member of DeviceInfo taking the reply object (or any callable of that
// shape); its result, if any, is not read.
using HttpSuccessContinuation = std::function<void(DeviceInfo*, const QJsonObject&)>;
// A member of DeviceInfo taking the failed request.
using HttpFailureContinuation = std::function<void(DeviceInfo*, const HttpRequestParam&)>;

// What a device answered a request that failed: the answer's HTTP status,
// 0 when no answer came (no connection, one that dropped or was aborted, no
// whole answer in time); and the "result" of its body, empty when the body
// names none.
struct HttpAnswer {
    int status = 0;
    QString result;
};

// One request of DeviceInfo::sendHttpRequest; copied by value.
struct HttpRequestParam {
    QString path; // without the leading "/", such as "API/Login/TransKey/Get"
    QByteArray body; // the JSON body as sent
    QString extra; // copied along, not read
    int failureEventType = 0; // the event type the failure continuation posts
    int failureCode = 0; // the code it puts into that event
    HttpSuccessContinuation onSuccess; // may be empty
    HttpFailureContinuation onFailure; // may be empty
    // What the device answered, in the copy the failure continuation gets
    // for a reply that came back refused or cut short; no answer otherwise.
    HttpAnswer answer;
};

// A proof derived off the GUI thread for the key reply being answered: the
// salt and iterations it was derived for, with the password it proves.
struct ReadyProof {
    QString salt;
    int iterations = 0;
    QString password;
    std::optional<QString> cipher; // nothing: the salt or count is refused
};

// The process-wide manager of these requests, made on first use with the
// application object as its parent (so it is made after that object and
// goes with it); null without an application object or off its thread.
QNetworkAccessManager* deviceNetworkManager();
