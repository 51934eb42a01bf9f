#pragma once
// Web-interface requests of a device record for the GUI thread
// (DeviceInfo::sendHttpRequest): the request record with its continuations.
//
// A request is a JSON POST to the device's web interface with the session
// cookie and csrf token of its web login, sent by the devices' one web road
// (DeviceWeb.h: the same client set-up, path form and reply as a worker's)
// on one of the request threads (RequestThreads.h), so that the window never
// waits on a device; its answer comes back to the GUI thread, where the
// continuations run: a reply whose "result" is "success" goes whole to the
// success continuation, anything else (no answer, an answer cut short or
// unreadable, a body that is no JSON object, another "result") to the
// failure continuation with a copy of the request that carries what the
// device answered (HttpRequestParam::answer). The HTTP status does not
// decide. Device certificates are not checked (devices carry self-signed
// ones that name no address).
//
// A request is a read unless the write sender made it its row's write
// (WriteSender::keyRequest: its path and key): a read sends nothing that
// may change the device. A write goes on a connection of its own and is
// never sent twice: one whose answer was not read whole, or was a
// redirect, reaches the failure continuation with its answer lost
// (DeviceWeb::Reply::lost), and the step reads back what the device holds
// rather than send it again.
//
// What a device sends is bounded: a request has kHttpRequestTimeoutMs
// (Clock::networkDuration) from the moment it is asked for, its wait for a
// thread included (one that waited that long is not sent); an answer
// passing HttpClient::kMaxAnswerBytes fails it, with a line in the log. A
// device that accepts and never answers, or answers without end, cannot
// hold a step of a flow for good.
//
// A successful transfer-key reply whose first entry is a salt costs as many
// PBKDF2 rounds as the device asks (up to WebSecrets::kMaxIterations): its
// proof is derived on a request thread too, and the success continuation
// runs once it is ready, with the proof at hand (DeviceInfo::onTransKeyReply
// takes it instead of deriving). A proof not ready by the request's own
// deadline fails the request as a reply that never came does.
//
// A record that goes takes its requests along: no continuation runs for it
// afterwards.
//
// Threads: GUI thread only, continuations included.
#include "devices/DeviceWeb.h"
#include "devices/HttpClient.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <functional>
#include <optional>

class DeviceInfo;

// The longest a request of the GUI thread may take, as long as a worker's
// request (its transfer key and answer included).
constexpr int kHttpRequestTimeoutMs = 30000;
struct HttpRequestParam;

// A member of DeviceInfo taking the reply object (or any callable of that
// shape); its result, if any, is not read.
using HttpSuccessContinuation = std::function<void(DeviceInfo*, const QJsonObject&)>;
// A member of DeviceInfo taking the failed request.
using HttpFailureContinuation = std::function<void(DeviceInfo*, const HttpRequestParam&)>;

// One request of DeviceInfo::sendHttpRequest; copied by value.
struct HttpRequestParam {
    QByteArray path; // with its leading "/", such as "/API/Login/TransKey/Get"
    QByteArray body; // the JSON body as sent
    // The key of the write table's row where the request is a write
    // (WriteSender::keyRequest, which sets the path too); none for a read.
    std::optional<HttpClient::WriteKey> write;
    QString extra; // copied along, not read
    int failureEventType = 0; // the event type the failure continuation posts
    int failureCode = 0; // the code it puts into that event
    HttpSuccessContinuation onSuccess; // may be empty
    HttpFailureContinuation onFailure; // may be empty
    // What became of the request, in the copy the failure continuation
    // gets: what the device answered, or that no whole answer came.
    DeviceWeb::Reply answer;
};

// A proof derived off the GUI thread for the key reply being answered: the
// salt and iterations it was derived for, with the password it proves.
struct ReadyProof {
    QString salt;
    int iterations = 0;
    QString password;
    std::optional<QString> cipher; // nothing: the salt or count is refused
};
