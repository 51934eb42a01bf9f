// The web-interface requests of a device record on the GUI thread and the
// secrets they carry (DeviceHttp.h, WebSecrets.h).
#include "devices/DeviceHttp.h"

#include "devices/DeviceInfo.h"
#include "devices/HttpClient.h"
#include "devices/PasswordEncoding.h"
#include "devices/WebSecrets.h"
#include "shell/Clock.h"
#include "shell/GKAppSetting.h"
#include "shell/Utilities.h"

#include <QAuthenticator>
#include <QCoreApplication>
#include <QFutureWatcher>
#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QSslError>
#include <QSslSocket>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>
#include <QtDebug>
#include <algorithm>
#include <utility>

namespace
{

// The most Qt keeps unread of an answer: the bound and some room (see
// sendHttpRequest).
constexpr qint64 kReadBufferBytes = HttpClient::kMaxAnswerBytes + 1024 * 1024;

const QByteArray kUserAgent = "Mozilla/5.0 (Windows NT 10.0; WOW64; Trident/7.0; rv:11.0) like Gecko";

// A header value from a device or a search answer cannot add header lines
// of its own. Never null: Qt leaves out a header whose value is null, and
// the session's two headers go out even when they are empty.
QByteArray oneLine(QByteArray value)
{
    value.replace('\r', "").replace('\n', "");
    return value.isNull() ? QByteArray("") : value;
}

// A body as the debug output shows it: the secret objects replaced.
QByteArray forDebug(const QByteArray& body)
{
    QJsonObject object = jsonFromBytes(body);
    if (object.isEmpty())
        return body.size() > 2 ? QByteArray::number(body.size()) + " bytes, no JSON object" : body;
    QJsonObject data = object.value(QStringLiteral("data")).toObject();
    bool masked = false;
    for (const QString& key :
        { QStringLiteral("base_secondary_authentication"), QStringLiteral("base_enc_password") }) {
        if (data.contains(key)) {
            data.insert(key, QStringLiteral("***"));
            masked = true;
        }
    }
    if (masked)
        object.insert(QStringLiteral("data"), data);
    return jsonToBytes(object);
}

} // namespace

QNetworkAccessManager* deviceNetworkManager()
{
    static QPointer<QNetworkAccessManager> manager;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread())
        return nullptr;
    if (!manager)
        manager = new QNetworkAccessManager(app);
    return manager;
}

void DeviceInfo::sendHttpRequest(const HttpRequestParam& param)
{
    const QString url = QStringLiteral("%1://%2:%3/%4")
                            .arg(isHttps ? QStringLiteral("https") : QStringLiteral("http"), ip(),
                                QString::number(webPort()), param.path);
    QNetworkRequest request { QUrl(url) };
    QSslConfiguration tls = request.sslConfiguration();
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    tls.setProtocol(QSsl::TlsV1_2OrLater);
    request.setSslConfiguration(tls);
    request.setHeader(QNetworkRequest::UserAgentHeader, kUserAgent);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setRawHeader("Accept", "application/json");
    // Plain bodies: Qt's own decompression leaks its zlib stream on every
    // reply it answers with credentials (a Digest challenge's).
    request.setRawHeader("Accept-Encoding", "identity");
    request.setRawHeader("Host", oneLine(ip().toLatin1()));
    request.setRawHeader("Content-Length", QByteArray::number(param.body.size()));
    request.setRawHeader("Connection", "Keep-Alive");
    request.setRawHeader("Cache-Control", "no-cache");
    request.setRawHeader("X-Requested-With", "XMLHttpRequest");
    request.setRawHeader("X-csrftoken", oneLine(csrfToken));
    request.setRawHeader("Cookie", oneLine(cookie));
    // The session is the record's: the shared manager neither adds cookies
    // of other devices nor keeps those it is sent. (Credentials it keeps
    // are kept per address, port and realm: one device's.)
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    // Qt's own time-out ends a transfer only after that long without a byte;
    // the deadline below bounds a device that sends slowly without end.
    const int timeoutMs = Clock::instance()->networkDuration(kHttpRequestTimeoutMs);
    request.setTransferTimeout(timeoutMs);

    GKAppSetting::instance()->log(QStringLiteral("DeviceInfo::sendHttpRequest"), __LINE__,
        QStringLiteral("\n%1 sending to %2").arg(mac(), url));
    qDebug() << "sending" << url;
    qDebug() << "data:" << forDebug(param.body);

    QNetworkAccessManager* manager = deviceNetworkManager();
    if (!manager) {
        qWarning() << "DeviceInfo::sendHttpRequest: not on the application's thread:" << url;
        if (param.onFailure)
            param.onFailure(this, param);
        return;
    }
    QNetworkReply* reply = manager->post(request, param.body);
    m_httpReplies.append(reply);
    // Qt stops reading from the device once about this much waits unread, so
    // that an endless answer is seen passing the bound before it fills
    // memory. Qt may stop a little short of the size it is given (it was
    // seen to stop at the size less one): the room above the bound keeps its
    // stop past the bound, where the check below sees it. Qt's HTTP thread
    // takes the size only once the exchange has been handed to it, which
    // the reply does from the event loop right after post(): the size is
    // set from there, after that and before any data.
    QTimer::singleShot(0, reply, [reply] { reply->setReadBufferSize(kReadBufferBytes); });
    connect(reply, &QNetworkReply::readyRead, this, [this, reply, url] {
        const qint64 size = reply->bytesAvailable();
        if (size <= HttpClient::kMaxAnswerBytes)
            return;
        GKAppSetting::instance()->log(QStringLiteral("DeviceInfo::sendHttpRequest"), __LINE__,
            QStringLiteral("%1: the answer of %2 passed %3 bytes (%4 arrived); the request failed")
                .arg(ip(), url)
                .arg(HttpClient::kMaxAnswerBytes)
                .arg(size));
        reply->abort();
    });
    auto* deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, this, [this, reply, url, timeoutMs] {
        // A reply that has finished, or that the record has let go of, is
        // no longer this request's.
        if (!m_httpReplies.contains(reply))
            return;
        GKAppSetting::instance()->log(QStringLiteral("DeviceInfo::sendHttpRequest"), __LINE__,
            QStringLiteral("%1: no whole answer of %2 within %3 ms; the request failed")
                .arg(ip(), url)
                .arg(timeoutMs));
        reply->abort();
    });
    deadline->start(timeoutMs);

    // Only this record's own reply gets its credentials: with requests of
    // several devices in flight, each challenge is another device's.
    const QMetaObject::Connection auth = connect(manager, &QNetworkAccessManager::authenticationRequired,
        this, [this, reply](QNetworkReply* asking, QAuthenticator* authenticator) {
            if (asking != reply)
                return;
            // Unanswered, the challenge fails the request: a password that
            // cannot go is not tried as another one.
            const auto secret = PasswordEncoding::forQtAuthentication(password);
            if (!secret)
                return;
            authenticator->setUser(user);
            authenticator->setPassword(*secret);
        });
    connect(reply, &QNetworkReply::finished, this, [this, reply, param, url, auth, deadline] {
        // What is left of the request's time bounds the proof of a key
        // reply (proveThenAnswer).
        const int leftMs = deadline->isActive() ? std::max(deadline->remainingTime(), 0) : 0;
        deadline->stop();
        disconnect(auth);
        onHttpReplyFinished(reply, param, url, leftMs);
    });
    connect(reply, &QNetworkReply::sslErrors, this, [reply](const QList<QSslError>& errors) {
        for (const QSslError& e : errors)
            qDebug() << "https ssl err:" << int(e.error()) << "errstr:" << e.errorString()
                     << "url:" << reply->url();
        // Qt reports the certificate's faults even when it is told not to
        // verify it, and every device's certificate has one (self-signed,
        // naming no address): aborting here would fail every HTTPS request.
        // A handshake that fails outright still ends the reply with an
        // error, and so in the failure continuation.
        reply->ignoreSslErrors(errors);
    });
    connect(reply, &QNetworkReply::errorOccurred, this,
        [reply](QNetworkReply::NetworkError code) { qDebug() << code << reply->errorString(); });
}

void DeviceInfo::onHttpReplyFinished(
    QNetworkReply* reply, const HttpRequestParam& param, const QString& url, int leftMs)
{
    m_httpReplies.removeAll(reply);
    reply->deleteLater();
    GKAppSetting::instance()->log(QStringLiteral("DeviceInfo::sendHttpRequest"), __LINE__,
        QStringLiteral("%1 revieced response from %2").arg(mac(), url));
    const QJsonObject object = jsonFromBytes(reply->isOpen() ? reply->readAll() : QByteArray());
    if (object.value(QStringLiteral("result")).toString() == QLatin1String("success")) {
        if (!param.onSuccess)
            return;
        qDebug() << "recieved success, data:" << object;
        // The rounds of a salt are the device's choice: they are not spent
        // on this thread. An entry that is no usable salt costs nothing.
        const auto entry = WebSecrets::transKeyEntry(object, 0);
        if (entry && entry->type == QLatin1String("base_salt")) {
            proveThenAnswer(object, param, url, entry->key, entry->iterations, leftMs);
            return;
        }
        answerHttpSuccess(object, param);
    } else if (param.onFailure) {
        qDebug() << "recieved fail from" << url << "resp:" << object;
        // What the device said, for a step that tells the user why: a reply
        // that ended in a network error (refused, dropped, aborted at the
        // deadline or the size bound) brought no answer, whatever status
        // its headers had.
        HttpRequestParam failed = param;
        const QNetworkReply::NetworkError error = reply->error();
        const bool answered = error == QNetworkReply::NoError || error >= QNetworkReply::ContentAccessDenied;
        if (answered) {
            failed.answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            failed.answer.result = object.value(QStringLiteral("result")).toString();
        }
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
    using Proof = std::optional<QString>;
    auto* watcher = new QFutureWatcher<Proof>(this);
    auto* limit = new QTimer(watcher);
    limit->setSingleShot(true);
    m_pendingProofs.append(watcher);
    ReadyProof ready { salt, iterations, password, std::nullopt };
    connect(
        watcher, &QFutureWatcherBase::finished, this, [this, watcher, limit, reply, param, ready]() mutable {
            limit->stop();
            m_pendingProofs.removeAll(watcher);
            watcher->deleteLater();
            ready.cipher = watcher->result();
            // The continuation may send the next request, whose own key reply
            // brings its own proof.
            std::optional<ReadyProof> outer = std::exchange(m_readyProof, std::move(ready));
            answerHttpSuccess(reply, param);
            m_readyProof = std::move(outer);
        });
    connect(limit, &QTimer::timeout, this, [this, watcher, param, url, iterations] {
        m_pendingProofs.removeAll(watcher);
        // The derivation runs to its end on the pool; its result is dropped.
        disconnect(watcher, nullptr, this, nullptr);
        watcher->deleteLater();
        GKAppSetting::instance()->log(QStringLiteral("DeviceInfo::sendHttpRequest"), __LINE__,
            QStringLiteral("%1: the proof for the key of %2 (%3 iterations) was not ready within the "
                           "request's time-out; the request failed")
                .arg(ip(), url)
                .arg(iterations));
        if (param.onFailure)
            param.onFailure(this, param);
    });
    limit->start(leftMs);
    const QString secret = password;
    watcher->setFuture(QtConcurrent::run(
        [secret, salt, iterations] { return WebSecrets::secondaryAuthCipher(secret, salt, iterations); }));
}

void DeviceInfo::abortHttpReplies()
{
    const QList<QPointer<QNetworkReply>> replies = std::exchange(m_httpReplies, {});
    for (const QPointer<QNetworkReply>& reply : replies) {
        if (!reply)
            continue;
        // Nothing of the reply reaches this record any more, not even the
        // finished signal that abort() sends.
        disconnect(reply, nullptr, this, nullptr);
        reply->abort();
        reply->deleteLater();
    }
    // Proofs still being derived answer nobody: their watchers and time
    // limits go now (none of them is running a continuation: each leaves
    // the list before it calls one). A derivation runs to its end on the
    // pool, its result dropped.
    for (const QPointer<QObject>& watcher : std::exchange(m_pendingProofs, {}))
        delete watcher.data();
}

void DeviceInfo::requestTransKey(const QString& type, int failureEventType, int failureCode,
    HttpSuccessContinuation onSuccess, HttpFailureContinuation onFailure)
{
    HttpRequestParam param;
    param.path = QStringLiteral("API/Login/TransKey/Get");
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
    const bool https = isHttps;
    const QString url = (https ? QStringLiteral("https://") : QStringLiteral("http://")) + ip()
        + QLatin1Char(':') + QString::number(webPort()) + QStringLiteral("/API/AccountRules/Get");
    QByteArray answer;
    {
        HttpClient client;
        client.setCookie(cookie);
        client.setCsrfToken(csrfToken);
        client.setHttps(https ? 1 : 0);
        client.setHost(ip());
        if (!client.postJson(url))
            return WebSecrets::RulesUnavailable;
        answer = client.responseBody();
    }
    // "result" is not read: the rules are what the device says they are.
    const QJsonObject object = jsonFromBytes(answer);
    if (object.isEmpty())
        return WebSecrets::RulesUnavailable;
    return WebSecrets::accountRulesCode(WebSecrets::readAccountRules(object), user, newPassword);
}
