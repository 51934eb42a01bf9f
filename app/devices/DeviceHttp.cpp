// The web-interface requests of a device record on the GUI thread and the
// secrets they carry (DeviceHttp.h, WebSecrets.h).
#include "devices/DeviceHttp.h"

#include "devices/DeviceInfo.h"
#include "devices/HttpClient.h"
#include "devices/RequestThreads.h"
#include "devices/WebSecrets.h"
#include "shell/Clock.h"
#include "shell/GKAppSetting.h"
#include "shell/Utilities.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QThread>
#include <QTimer>
#include <QtDebug>
#include <algorithm>
#include <limits>
#include <utility>

namespace
{

// How long a request may take to reach the device, as long as a worker's.
constexpr int kHttpConnectTimeoutMs = 10000;

// A body as the debug output shows it: the secrets in its "data" replaced.
QByteArray forDebug(const QByteArray& body)
{
    QJsonObject object = jsonFromBytes(body);
    if (object.isEmpty())
        return body.size() > 2 ? QByteArray::number(body.size()) + " bytes, no JSON object" : body;
    QJsonObject data = object.value(QStringLiteral("data")).toObject();
    bool masked = false;
    for (const QString& key : { QStringLiteral("base_secondary_authentication"),
             QStringLiteral("base_enc_password"), QStringLiteral("upgrade_token") }) {
        if (data.contains(key)) {
            data.insert(key, QStringLiteral("***"));
            masked = true;
        }
    }
    if (masked)
        object.insert(QStringLiteral("data"), data);
    return jsonToBytes(object);
}

// What the request thread needs of a request: copies of the record's
// values, taken on the GUI thread.
struct WebRequest {
    DeviceWeb::Setup setup;
    QByteArray path;
    QByteArray body;
    std::optional<HttpClient::WriteKey> write;
    QString user; // for a Digest challenge
    QString password;
    int connectMs = kHttpConnectTimeoutMs;
    QDeadlineTimer deadline;
};

// Sends `request` by the web road and reads its answer; on a request
// thread.
DeviceWeb::Reply sendWebRequest(const WebRequest& request)
{
    // One that waited its whole time for a thread is not sent late.
    const qint64 leftMs = request.deadline.remainingTime();
    if (leftMs == 0)
        return DeviceWeb::Reply {};
    DeviceWeb::Run run(request.setup, request.password);
    run.setCredentials(request.user, request.password);
    const int totalMs = int(std::min<qint64>(leftMs, std::numeric_limits<int>::max()));
    run.setTimeouts(std::min(request.connectMs, totalMs), totalMs);
    return request.write ? run.write(*request.write, request.body) : run.read(request.path, request.body);
}

// A request under way, a child of its record: the outcome comes back to
// it, and goes nowhere once the record (and with it this) has gone.
class PendingRequest : public QObject
{
public:
    PendingRequest(DeviceInfo* device, HttpRequestParam param, QString url, QDeadlineTimer deadline)
        : QObject(device)
        , param(std::move(param))
        , url(std::move(url))
        , deadline(deadline)
    {
    }
    const HttpRequestParam param;
    const QString url;
    const QDeadlineTimer deadline;
};

// A proof under way for a key reply, a child of its record: its time limit
// runs on the GUI thread while it is derived on a request thread.
class PendingProof : public QTimer
{
public:
    PendingProof(DeviceInfo* device, QJsonObject reply, HttpRequestParam param, ReadyProof ready)
        : QTimer(device)
        , reply(std::move(reply))
        , param(std::move(param))
        , ready(std::move(ready))
    {
        setSingleShot(true);
    }
    const QJsonObject reply;
    const HttpRequestParam param;
    ReadyProof ready;
};

} // namespace

void DeviceInfo::sendHttpRequest(const HttpRequestParam& param)
{
    const DeviceWeb::Setup setup = DeviceWeb::setupOf(this);
    const QString url = QString::fromLatin1(setup.origin() + param.path);
    GKAppSetting::instance()->log(QStringLiteral("DeviceInfo::sendHttpRequest"), __LINE__,
        QStringLiteral("\n%1 sending to %2").arg(mac(), url));
    qDebug() << "sending" << url;
    qDebug() << "data:" << forDebug(param.body);

    const QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) {
        qWarning() << "DeviceInfo::sendHttpRequest: not on the application's thread:" << url;
        if (param.onFailure)
            param.onFailure(this, param);
        return;
    }
    const Clock* clock = Clock::instance();
    const QDeadlineTimer deadline(clock->networkDuration(kHttpRequestTimeoutMs));
    WebRequest request;
    request.setup = setup;
    request.path = param.path;
    request.body = param.body;
    request.write = param.write;
    request.user = user;
    request.password = password;
    request.connectMs = clock->networkDuration(kHttpConnectTimeoutMs);
    request.deadline = deadline;

    auto* pending = new PendingRequest(this, param, url, deadline);
    m_httpPending.append(pending);
    const QPointer<QObject> to(pending);
    const bool started = RequestThreads::instance()->start([request, to] {
        const DeviceWeb::Reply reply = sendWebRequest(request);
        RequestThreads::handBack(
            to, [to, reply] { static_cast<DeviceInfo*>(to->parent())->onHttpAnswer(to, reply); });
    });
    if (!started) {
        // Shut-down: nothing is sent any more.
        m_httpPending.removeAll(pending);
        delete pending;
        if (param.onFailure)
            param.onFailure(this, param);
    }
}

void DeviceInfo::onHttpAnswer(QObject* pending, const DeviceWeb::Reply& answer)
{
    if (!m_httpPending.removeAll(pending))
        return;
    // The request outlives its stand-in: a continuation may send the next.
    const auto* request = static_cast<PendingRequest*>(pending);
    const HttpRequestParam param = request->param;
    const QString url = request->url;
    const int leftMs = int(std::max<qint64>(request->deadline.remainingTime(), 0));
    delete pending;

    GKAppSetting::instance()->log(QStringLiteral("DeviceInfo::sendHttpRequest"), __LINE__,
        QStringLiteral("%1 revieced response from %2").arg(mac(), url));
    // The status does not decide; the body whatever it is.
    const QJsonObject reply = answer.object;
    if (answer.outcome == DeviceWeb::Outcome::Ok) {
        if (!param.onSuccess)
            return;
        qDebug() << "recieved success, data:" << forDebug(jsonToBytes(reply));
        // The rounds of a salt are the device's choice: they are not spent
        // on this thread. An entry that is no usable salt costs nothing.
        const auto entry = WebSecrets::transKeyEntry(reply, 0);
        if (entry && entry->type == QLatin1String("base_salt")) {
            proveThenAnswer(reply, param, url, entry->key, entry->iterations, leftMs);
            return;
        }
        answerHttpSuccess(reply, param);
    } else if (param.onFailure) {
        qDebug() << "recieved fail from" << url << "resp:" << forDebug(jsonToBytes(reply))
                 << "delivery:" << int(answer.delivery);
        if (answer.lost())
            GKAppSetting::instance()->log(QStringLiteral("DeviceInfo::sendHttpRequest"), __LINE__,
                QStringLiteral("%1: no whole answer of %2; the request is not sent again").arg(ip(), url));
        HttpRequestParam failed = param;
        failed.answer = answer;
        param.onFailure(this, failed);
    }
}

void DeviceInfo::answerHttpSuccess(const QJsonObject& reply, const HttpRequestParam& param)
{
    const HttpRequestParam* outer = std::exchange(m_answering, &param);
    param.onSuccess(this, reply);
    m_answering = outer;
}

void DeviceInfo::proveThenAnswer(const QJsonObject& reply, const HttpRequestParam& param, const QString& url,
    const QString& salt, int iterations, int leftMs)
{
    auto* pending
        = new PendingProof(this, reply, param, ReadyProof { salt, iterations, password, std::nullopt });
    m_httpPending.append(pending);
    connect(pending, &QTimer::timeout, this, [this, pending, url, iterations] {
        if (!m_httpPending.removeAll(pending))
            return;
        // The derivation runs to its end on its thread; its result finds
        // nobody.
        const HttpRequestParam param = pending->param;
        pending->deleteLater();
        GKAppSetting::instance()->log(QStringLiteral("DeviceInfo::sendHttpRequest"), __LINE__,
            QStringLiteral("%1: the proof for the key of %2 (%3 iterations) was not ready within the "
                           "request's time-out; the request failed")
                .arg(ip(), url)
                .arg(iterations));
        if (param.onFailure)
            param.onFailure(this, param);
    });
    pending->start(leftMs);
    const QString secret = password;
    const QPointer<QObject> to(pending);
    const bool started = RequestThreads::instance()->start([to, secret, salt, iterations] {
        const std::optional<QString> cipher = WebSecrets::secondaryAuthCipher(secret, salt, iterations);
        RequestThreads::handBack(
            to, [to, cipher] { static_cast<DeviceInfo*>(to->parent())->onProofReady(to, cipher); });
    });
    if (!started) {
        // Shut-down: no proof comes; the limit fails the request, as a
        // proof that came too late would.
        pending->start(0);
    }
}

void DeviceInfo::onProofReady(QObject* pending, const std::optional<QString>& cipher)
{
    if (!m_httpPending.removeAll(pending))
        return;
    auto* proof = static_cast<PendingProof*>(pending);
    proof->stop();
    const QJsonObject reply = proof->reply;
    const HttpRequestParam param = proof->param;
    ReadyProof ready = proof->ready;
    ready.cipher = cipher;
    delete pending;
    // The continuation may send the next request, whose own key reply
    // brings its own proof.
    std::optional<ReadyProof> outer = std::exchange(m_readyProof, std::move(ready));
    answerHttpSuccess(reply, param);
    m_readyProof = std::move(outer);
}

void DeviceInfo::abortHttpReplies()
{
    // Nothing of them reaches this record any more: the outcome of a
    // request, or a proof, still on its way finds its stand-in gone. A
    // request or a derivation runs to its end on its thread.
    for (const QPointer<QObject>& pending : std::exchange(m_httpPending, {}))
        delete pending.data();
}

void DeviceInfo::requestTransKey(const QString& type, int failureEventType, int failureCode,
    HttpSuccessContinuation onSuccess, HttpFailureContinuation onFailure)
{
    HttpRequestParam param;
    param.path = QByteArrayLiteral("/API/Login/TransKey/Get");
    param.body = WebSecrets::transKeyRequestBody({ type });
    param.failureEventType = failureEventType;
    param.failureCode = failureCode;
    param.onSuccess = std::move(onSuccess);
    param.onFailure = std::move(onFailure);
    sendHttpRequest(param);
}

bool DeviceInfo::onTransKeyReply(const QJsonObject& reply)
{
    return onTransKeyReplyOfType(reply, QString());
}

bool DeviceInfo::onTransKeyReplyOfType(const QJsonObject& reply, const QString& wanted)
{
    auto entry = WebSecrets::transKeyEntry(reply, 0);
    QString type;
    if (entry) {
        type = entry->type;
    } else {
        const QJsonArray lists
            = reply.value(QStringLiteral("data")).toObject().value(QStringLiteral("Key_lists")).toArray();
        if (!lists.isEmpty())
            type = lists.first().toObject().value(QStringLiteral("type")).toString();
    }
    // A key of another kind than the step asked for serves the step
    // nothing: it is read as no key, and the step's own object is emptied.
    if (!wanted.isEmpty() && type != wanted) {
        entry.reset();
        type = wanted;
    }
    const bool salt = type == QLatin1String("base_salt");
    const bool key = type == QLatin1String("base_x_public");
    // A failed exchange leaves no object of an earlier one to be sent.
    if (salt || !key)
        secondaryAuth = QJsonObject();
    if (key || !salt)
        encryptedPassword = QJsonObject();

    bool stored = false;
    if (entry && salt) {
        QString cipher;
        // The proof derived for the reply being answered, if this is it.
        const bool ready = m_readyProof && m_readyProof->salt == entry->key
            && m_readyProof->iterations == entry->iterations && m_readyProof->password == password;
        if (ready && m_readyProof->cipher)
            cipher = *m_readyProof->cipher;
        if (ready ? m_readyProof->cipher.has_value()
                  : deriveSecondaryAuth(entry->key, cipher, entry->iterations)) {
            secondaryAuth.insert(QStringLiteral("cipher"), cipher);
            secondaryAuth.insert(QStringLiteral("seq"), entry->seq);
            stored = true;
        }
    } else if (entry && key) {
        QString publicKey, cipher;
        if (encryptPassword(entry->key.mid(1), publicKey, cipher) == 0) {
            encryptedPassword.insert(QStringLiteral("seq"), entry->seq);
            encryptedPassword.insert(QStringLiteral("cipher"), QLatin1Char('0') + cipher);
            encryptedPassword.insert(QStringLiteral("peer_key"), QLatin1Char('0') + publicKey);
            stored = true;
        }
    }
    if (stored)
        return true;

    GKAppSetting::instance()->log(QStringLiteral("DeviceInfo::onTransKeyReply"), __LINE__,
        QStringLiteral("%1: the transfer-key reply holds no usable key").arg(ip()));
    if (m_answering && m_answering->onFailure)
        m_answering->onFailure(this, *m_answering);
    return false;
}

bool DeviceInfo::deriveSecondaryAuth(const QString& saltText, QString& out, int iterations)
{
    out.clear();
    const auto cipher = WebSecrets::secondaryAuthCipher(password, saltText, iterations);
    if (!cipher)
        return false;
    out = *cipher;
    return true;
}

int DeviceInfo::encryptPassword(const QString& deviceKey, QString& publicKey, QString& cipher)
{
    publicKey.clear();
    cipher.clear();
    const auto sealed = WebSecrets::sealPassword(newPassword, deviceKey);
    if (!sealed)
        return -1;
    publicKey = sealed->publicKey;
    cipher = sealed->cipher;
    return 0;
}

int DeviceInfo::checkAccountRules()
{
    if (!GKAppSetting::instance()->profile().devices.checksAccountRules)
        return WebSecrets::RulesMet;
    // "result" is not read: the rules are what the device says they are.
    DeviceWeb::Run run(this);
    const DeviceWeb::Reply reply = run.read(QByteArrayLiteral("/API/AccountRules/Get"));
    if (!reply.httpOk || reply.outcome == DeviceWeb::Outcome::Error)
        return WebSecrets::RulesUnavailable;
    return WebSecrets::accountRulesCode(WebSecrets::readAccountRules(reply.object), user, newPassword);
}
