/*
 * Turns a device's session into request texts and reads the answers back as Reply values. Setup
 * copies the session out of a DeviceInfo record or a GKDevice login, and apply hands it to the
 * single HttpClient a Run owns. Run::read and Run::write each add the request text to m_sent, send
 * it, and pass the client's result through finish, which lays the client's own status and delivery
 * over what readReply parsed. secondaryAuth builds on transKey: it hands the key reply, with the
 * record's or the run's password, to secondaryAuthFrom.
 */
#include "devices/DeviceWeb.h"

#include "devices/DeviceInfo.h"
#include "devices/GKDevice.h"
#include "devices/WebSecrets.h"
#include "devices/WorkPool.h"
#include "shell/Utilities.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace DeviceWeb
{

Reply readReply(bool httpOk, const QByteArray& body)
{
    Reply reply;
    reply.httpOk = httpOk;
    // Only a guess from httpOk: Run::finish replaces it with the client's lastStatus.
    reply.httpStatus = httpOk ? 200 : 0;
    reply.delivery = HttpClient::Delivery::Answered;
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    // An unparsable body keeps outcome Error and an empty object but keeps httpOk as given, so an
    // HTML page with status 200 reads httpOk true, outcome Error.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return reply;
    reply.object = document.object();
    const QJsonValue result = reply.object.value(QStringLiteral("result"));
    // The comparison is exact: "Success" or a missing "result" gives Fail.
    reply.outcome
        = result.isString() && result.toString() == QLatin1String("success") ? Outcome::Ok : Outcome::Fail;
    return reply;
}

Reply answerOf(int status, const QJsonObject& object)
{
    Reply reply;
    reply.httpStatus = status;
    reply.httpOk = status == 200;
    reply.delivery = HttpClient::Delivery::Answered;
    reply.object = object;
    // An empty object leaves the default outcome Error, even with status 200.
    if (!object.isEmpty()) {
        const QJsonValue result = object.value(QStringLiteral("result"));
        reply.outcome = result.isString() && result.toString() == QLatin1String("success") ? Outcome::Ok
                                                                                           : Outcome::Fail;
    }
    return reply;
}

QByteArray envelope(const QJsonObject& data)
{
    QJsonObject object;
    object.insert(QStringLiteral("version"), QStringLiteral("1.0"));
    object.insert(QStringLiteral("data"), data);
    return jsonToBytes(object);
}

QByteArray Setup::origin() const
{
    return (https ? QByteArrayLiteral("https://") : QByteArrayLiteral("http://")) + host.toLatin1() + ':'
        + QByteArray::number(port);
}

QByteArray Setup::requestText(const QByteArray& path, const QByteArray& body) const
{
    return origin() + path + body;
}

void Setup::apply(HttpClient& client) const
{
    client.setCookie(cookie);
    client.setCsrfToken(csrfToken);
    client.setHttps(https ? 1 : 0);
    client.setHost(host);
    client.setTimeouts(kConnectMs, kTotalMs);
}

Setup setupOf(const DeviceInfo* device)
{
    Setup setup;
    setup.cookie = device->cookie;
    setup.csrfToken = device->csrfToken;
    setup.https = device->isHttps.load();
    setup.host = device->ip();
    setup.port = unsigned(device->webPort());
    return setup;
}

Setup setupOf(const GKDevice& session)
{
    Setup setup;
    setup.cookie = session.cookie();
    setup.csrfToken = session.csrfToken();
    setup.https = session.isHttps();
    setup.host = session.ip();
    setup.port = unsigned(session.port());
    return setup;
}

std::optional<QJsonObject> secondaryAuthFrom(const QJsonObject& keyReply, const QString& password)
{
    // Only entry 0 is looked at, and only a "base_salt" entry is used; any other type gives
    // nothing.
    const auto entry = WebSecrets::transKeyEntry(keyReply, 0);
    if (!entry || entry->type != QLatin1String("base_salt"))
        return std::nullopt;
    const auto cipher = WebSecrets::secondaryAuthCipher(password, entry->key, entry->iterations);
    if (!cipher)
        return std::nullopt;
    QJsonObject object;
    object.insert(QStringLiteral("cipher"), *cipher);
    object.insert(QStringLiteral("seq"), entry->seq);
    return object;
}

Run::Run(const DeviceInfo* device)
    : Run(setupOf(device), QString())
{
    // Set after delegating with an empty password, so secondaryAuth reads the record's password at
    // the time of the call rather than at construction.
    m_device = device;
}

Run::Run(const Setup& setup, const QString& password)
    : m_setup(setup)
    , m_password(password)
    , m_client(std::make_unique<HttpClient>())
{
    // The client is configured once here; setCredentials and setTimeouts change it afterwards.
    m_setup.apply(*m_client);
}

Run::~Run() = default;

namespace
{

// Nothing new starts once the work pool stops: shut-down does not wait on
// a device.
bool stopping()
{
    WorkPool* pool = WorkPool::instance();
    return pool && pool->isStopping();
}

} // namespace

Reply Run::read(const QByteArray& path, const QByteArray& body)
{
    // The default Reply has outcome Error, delivery NotSent and status 0, and nothing is added to
    // m_sent.
    if (stopping())
        return Reply {};
    const QByteArray text = m_setup.requestText(path, body);
    m_sent << text;
    return finish(m_client->postJson(text), false);
}

Reply Run::write(const HttpClient::WriteKey& key, const QByteArray& body)
{
    if (stopping())
        return Reply {};
    m_sent << m_setup.requestText(key.path(), body);
    // The row is set after finish, so even a reply turned into AnswerLost still carries the row of
    // its write.
    Reply reply = finish(m_client->postWrite(key, m_setup.origin(), body), true);
    reply.row = key.row();
    return reply;
}

Reply Run::finish(bool ok, bool write)
{
    Reply reply = readReply(ok, m_client->responseBody());
    reply.httpStatus = m_client->lastStatus();
    reply.delivery = m_client->lastDelivery();
    // A redirect answers where else to send the write, not what the device
    // did with it: the device may have taken it before it answered so.
    // Following it could make the device take it twice.
    if (write && reply.answered() && reply.httpStatus >= 300 && reply.httpStatus < 400) {
        reply.delivery = HttpClient::Delivery::AnswerLost;
        reply.outcome = Outcome::Error;
        reply.object = QJsonObject();
    }
    return reply;
}

std::optional<QJsonObject> Run::transKey(const QStringList& types, bool needHttpOk)
{
    const Reply reply
        = read(QByteArrayLiteral("/API/Maintenance/TransKey/Get"), WebSecrets::transKeyRequestBody(types));
    // A Fail outcome still returns its object, since only Error and the optional status check
    // reject the reply.
    if (reply.outcome == Outcome::Error || (needHttpOk && !reply.httpOk))
        return std::nullopt;
    return reply.object;
}

std::optional<QJsonObject> Run::secondaryAuth(bool needHttpOk)
{
    const auto reply = transKey({ QStringLiteral("base_salt") }, needHttpOk);
    if (!reply)
        return std::nullopt;
    // The record's password is used whenever a record was given, even if it is empty.
    return secondaryAuthFrom(*reply, m_device ? m_device->password : m_password);
}

void Run::setCredentials(const QString& user, const QString& password)
{
    m_client->setCredentials(user, password);
}

void Run::setTimeouts(int connectMs, int totalMs)
{
    m_client->setTimeouts(connectMs, totalMs);
}

} // namespace DeviceWeb
