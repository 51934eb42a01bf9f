#include "WorkerFrame.h"

#include "devices/DeviceInfo.h"
#include "devices/DeviceWatcher.h"
#include "devices/GKDevice.h"
#include "devices/WebSecrets.h"
#include "devices/WorkPool.h"
#include "shell/GKAppSetting.h"
#include "shell/Utilities.h"
#include "vlnet.h"
#include "vlonvifs.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <cstring>

namespace WorkerFrame
{

Transport transportFor(bool webInterfaceOnly, int protocol)
{
    return !webInterfaceOnly && protocol != 0 ? Transport::VLNet : Transport::Web;
}

Transport transport()
{
    GKAppSetting* settings = GKAppSetting::instance();
    return transportFor(settings->profile().devices.webInterfaceOnly, settings->protocol());
}

Reply readReply(bool httpOk, const QByteArray& body)
{
    Reply reply;
    reply.httpOk = httpOk;
    reply.httpStatus = httpOk ? 200 : 0;
    reply.delivery = HttpClient::Delivery::Answered;
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return reply;
    reply.object = document.object();
    const QJsonValue result = reply.object.value(QStringLiteral("result"));
    reply.outcome
        = result.isString() && result.toString() == QLatin1String("success") ? Outcome::Ok : Outcome::Fail;
    return reply;
}

QByteArray envelope(const QJsonObject& data)
{
    QJsonObject object;
    object.insert(QStringLiteral("version"), QStringLiteral("1.0"));
    object.insert(QStringLiteral("data"), data);
    return jsonToBytes(object);
}

QByteArray ClientSetup::origin() const
{
    return (https ? QByteArrayLiteral("https://") : QByteArrayLiteral("http://")) + host.toLatin1() + ':'
        + QByteArray::number(port);
}

QByteArray ClientSetup::requestText(const QByteArray& path, const QByteArray& body) const
{
    return origin() + path + body;
}

void ClientSetup::apply(HttpClient& client) const
{
    client.setCookie(cookie);
    client.setCsrfToken(csrfToken);
    client.setHttps(https ? 1 : 0);
    client.setHost(host);
    client.setTimeouts(kConnectMs, kTotalMs);
}

ClientSetup clientSetup(const DeviceInfo* device)
{
    ClientSetup setup;
    setup.cookie = device->cookie;
    setup.csrfToken = device->csrfToken;
    setup.https = device->isHttps.load();
    setup.host = device->ip();
    setup.port = unsigned(device->webPort());
    return setup;
}

ClientSetup clientSetup(const GKDevice& session)
{
    ClientSetup setup;
    setup.cookie = session.cookie();
    setup.csrfToken = session.csrfToken();
    setup.https = session.isHttps();
    setup.host = session.ip();
    setup.port = unsigned(session.port());
    return setup;
}

WebRun::WebRun(const DeviceInfo* device)
    : WebRun(clientSetup(device), QString())
{
    m_device = device;
}

WebRun::WebRun(const ClientSetup& setup, const QString& password)
    : m_setup(setup)
    , m_password(password)
    , m_client(std::make_unique<HttpClient>())
{
    m_setup.apply(*m_client);
}

Reply WebRun::post(const QByteArray& path, const QByteArray& body)
{
    WorkPool* pool = WorkPool::instance();
    if (pool && pool->isStopping())
        return Reply {};
    const QByteArray text = m_setup.requestText(path, body);
    m_sent << text;
    const bool ok = m_client->postJson(text);
    Reply reply = readReply(ok, m_client->responseBody());
    reply.httpStatus = m_client->lastStatus();
    reply.delivery = m_client->lastDelivery();
    return reply;
}

std::optional<QJsonObject> WebRun::transKey(const QStringList& types, bool needHttpOk)
{
    const Reply reply
        = post(QByteArrayLiteral("/API/Maintenance/TransKey/Get"), WebSecrets::transKeyRequestBody(types));
    if (reply.outcome == Outcome::Error || (needHttpOk && !reply.httpOk))
        return std::nullopt;
    return reply.object;
}

std::optional<QJsonObject> WebRun::secondaryAuth(bool needHttpOk)
{
    const auto reply = transKey({ QStringLiteral("base_salt") }, needHttpOk);
    if (!reply)
        return std::nullopt;
    return secondaryAuthFrom(*reply, m_device ? m_device->password : m_password);
}

std::optional<QJsonObject> secondaryAuthFrom(const QJsonObject& keyReply, const QString& password)
{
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

namespace
{

void finishRun(
    DeviceInfo* device, int status, const QString& reason, DeviceWatcher* page, bool logout, bool remove)
{
    if (!device)
        return;
    // A run that logs out ends its login with the result, so that what the
    // session still reports before the logout cannot overwrite it.
    if (logout)
        device->setFinalStatus(status);
    else
        device->setStatus(status);
    if (!reason.isEmpty())
        device->setStatusReason(reason);
    if (page)
        page->removeWorkDevice(device, remove);
    if (logout)
        device->logoutDevice(__LINE__);
}

} // namespace

void finish(DeviceInfo* device, int status, DeviceWatcher* page, bool logout, bool remove)
{
    finishRun(device, status, QString(), page, logout, remove);
}

void finish(DeviceInfo* device, int status, const QString& reason, DeviceWatcher* page)
{
    finishRun(device, status, reason, page, true, false);
}

bool queryVersionRecord(int handle, QByteArray& record)
{
    record = QByteArray(VLNET_PARAM_VERSION_SIZE, '\0');
    const qint32 size = VLNET_PARAM_VERSION_SIZE;
    std::memcpy(record.data(), &size, sizeof size);
    VLNET_QUERY_PARAM_EX query;
    std::memset(&query, 0, sizeof query);
    query.command = VLNET_PARAM_VERSION;
    query.buffer = record.data();
    query.buffer_size = VLNET_PARAM_VERSION_SIZE;
    return VLNetQueryParamEx(handle, &query) != 0;
}

bool queryOnvifNetwork(int handle, VLONVIF_NETWORK_PARAM& record)
{
    std::memset(&record, 0, sizeof record);
    record.size = sizeof record;
    VLONVIF_QUERY_PARAM_EX query;
    std::memset(&query, 0, sizeof query);
    query.command = VLONVIF_CMD_NETWORK;
    query.buffer = &record;
    query.buffer_size = sizeof record;
    return VLOnvifQueryParamEx(handle, &query) == 1;
}

} // namespace WorkerFrame
