// Login and logout of a device record over its three transports: VLOnvifs
// for devices of the ONVIF search, the device's web interface through
// VLSDKWrapper, and the VLNet SDK. Every outcome reaches the record as a
// QConnectEvent; the state machine acts on it on the GUI thread.
#include "devices/DeviceEvents.h"
#include "devices/DeviceInfo.h"
#include "devices/DeviceStatuses.h"
#include "devices/LoginReplies.h"
#include "devices/PasswordEncoding.h"
#include "shell/GKAppSetting.h"
#include "shell/Utilities.h"
#include "vlonvifs.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstring>

namespace
{

// Codes of the transports that the state machine handles (ConnectCode; 106
// to 109 pass through unnamed).
constexpr int kConnectionCodes[]
    = { ConnectCode::StartRefused, ConnectCode::Closed, ConnectCode::Lost, ConnectCode::LoggedIn,
          ConnectCode::InvalidParameters, ConnectCode::WrongUserOrPassword, ConnectCode::FailedOrBlocked, 106,
          107, 108, 109, ConnectCode::PasswordRejected, ConnectCode::RefusedByDevice };
constexpr const char* kMasked = "******";

void postLogin(DeviceInfo* device, int code, quint64 login)
{
    QCoreApplication::postEvent(device, new QConnectEvent(code, ConnectEvent, login));
}

void logLogin(int line, const QString& message)
{
    GKAppSetting::instance()->log(QStringLiteral("DeviceInfo::loginDevice"), line, message);
}

void logReply(int line, const QString& message)
{
    GKAppSetting::instance()->log(QStringLiteral("DeviceInfo::onLoginReply"), line, message);
}

// VLSDKWrapper's named device messages: the pages read none.
void VL_CALL emptyMessageCallback(const char*, const char*, void*)
{
}

// A JSON object as the log may show it: secrets replaced by "******".
QJsonObject masked(QJsonObject object, std::initializer_list<const char*> keys)
{
    for (const char* key : keys) {
        const QString k = QLatin1String(key);
        if (object.contains(k))
            object.insert(k, QLatin1String(kMasked));
    }
    return object;
}

QString text(const QJsonObject& object)
{
    return QString::fromUtf8(jsonToBytes(object));
}

} // namespace

DeviceInfo::Transport DeviceInfo::loginTransport() const
{
    GKAppSetting* settings = GKAppSetting::instance();
    const EditionProfile::Devices& edition = settings->profile().devices;
    if (isOnvif)
        return Transport::Onvif;
    if (edition.webInterfaceForMulticastFinds && settings->onSearchPage())
        return searchSource.load() != 0 ? Transport::Web : Transport::VLNet;
    if (edition.webInterfaceOnly || settings->protocol() == 0)
        return Transport::Web;
    return Transport::VLNet;
}

QByteArray DeviceInfo::webLoginJson() const
{
    return webLoginJson(ip(), user, password, webPort(), true);
}

QByteArray DeviceInfo::webLoginJson(
    const QString& ip, const QString& user, const QString& password, int port, bool newCgiCheck)
{
    QJsonObject o;
    o.insert(QStringLiteral("ip or id"), ip);
    o.insert(QStringLiteral("user"), user);
    // JSON text is UTF-8: the password's bytes on the wire (PasswordEncoding.h).
    o.insert(QStringLiteral("password"), password);
    o.insert(QStringLiteral("ddns id server addr"), QString());
    o.insert(QStringLiteral("p2p type"), QStringLiteral("ip"));
    o.insert(QStringLiteral("oem type"), GKAppSetting::instance()->profile().devices.loginOemType);
    o.insert(QStringLiteral("protocol"), QStringLiteral("auto"));
    o.insert(QStringLiteral("port"), port);
    if (newCgiCheck)
        o.insert(QStringLiteral("enable_new_cgi_check"), true);
    return jsonToBytes(o);
}

void DeviceInfo::loginDevice()
{
    const Transport transport = loginTransport();
    // From here on the codes of earlier logins are stale.
    LoginContext* context = newLoginContext();
    const quint64 login = context->login;
    if (transport == Transport::Web) {
        // Everything a web login needs, before anything is started.
        const int port = webPort();
        if (user.isEmpty() || password.isEmpty() || ip().isEmpty() || port < 1 || port > 65535) {
            logLogin(__LINE__,
                QStringLiteral("%1: web login refused: user, password, address or port missing").arg(ip()));
            postLogin(this, ConnectCode::InvalidParameters, login);
            return;
        }
        if (!UserNameEncoding::carried(user) || !PasswordEncoding::carried(password)) {
            logLogin(__LINE__,
                QStringLiteral("%1: web login refused: the user name or password cannot be sent").arg(ip()));
            postLogin(this, ConnectCode::InvalidParameters, login);
            return;
        }
        if (!wrapperDevice)
            wrapperDevice = vl_create_device();
        setStatus(DeviceStatus::Pending);
        const QByteArray json = webLoginJson();
        logLogin(__LINE__,
            QStringLiteral("login json is %1").arg(text(masked(jsonFromBytes(json), { "password" }))));
        vl_login_param param;
        std::memset(&param, 0, sizeof param);
        param.dev = wrapperDevice;
        param.json = json.constData();
        param.status_callback = &DeviceInfo::loginStatusCallback;
        param.message_callback = &emptyMessageCallback;
        param.user = context;
        // Set before the start: a reply may arrive (and clear it) before
        // the call returns.
        loggedIn = true;
        const int result = vl_device_login_ex(&param);
        if (result != vl_success) {
            loggedIn = false;
            logLogin(__LINE__, QStringLiteral("%1: web login not started (%2)").arg(ip()).arg(result));
            postLogin(this, ConnectCode::StartRefused, login);
        }
        return;
    }

    // VLNet and VLOnvifs: one connection at a time; an earlier one would
    // keep reporting to the record.
    stopConnection();
    const auto name = UserNameEncoding::bytes(user);
    const auto secret = PasswordEncoding::bytes(password);
    if (!name || !secret) {
        logLogin(__LINE__,
            QStringLiteral("%1: login not started: the user name or password cannot be sent").arg(ip()));
        postLogin(this, ConnectCode::StartRefused, login);
        return;
    }
    const QByteArray address = ip().toUtf8();
    int handle = 0;
    context->holdCodes();
    if (transport == Transport::Onvif) {
        VLONVIF_CONNECTION_START start;
        std::memset(&start, 0, sizeof start);
        start.ip = address.constData();
        start.port = webPort();
        start.user = name->constData();
        start.password = secret->constData();
        start.user_data = context;
        start.status_callback = &DeviceInfo::connectionCallback;
        handle = VLOnvifConnectionStart(&start);
    } else {
        VLNET_CONNECTION_START_EX start;
        std::memset(&start, 0, sizeof start);
        start.address = address.constData();
        start.port = mediaPort();
        start.user = name->constData();
        start.password = secret->constData();
        start.user_data = context;
        start.message_callback = &DeviceInfo::messageCallback;
        start.status_callback = &DeviceInfo::connectionCallback;
        start.device_class = GKAppSetting::instance()->profile().devices.loginDeviceClass;
        handle = VLNetConnectionStartEx(&start);
    }
    connectionHandle = handle;
    if (handle != 0) {
        loggedIn = true;
        context->releaseCodes();
        return;
    }
    context->releaseCodes();
    logLogin(__LINE__,
        QStringLiteral("%1: %2 login not started")
            .arg(ip(), transport == Transport::Onvif ? QStringLiteral("ONVIF") : QStringLiteral("VLNet")));
    postLogin(this, ConnectCode::StartRefused, login);
}

void DeviceInfo::logoutDevice(int line)
{
    GKAppSetting::instance()->log(QStringLiteral("DeviceInfo::logoutDevice"), line, ip());
    // What the closed session still reports is stale from here on.
    endLogin();
    // Every connection goes, whatever the mode: a login of another
    // transport may have opened it (ONVIF devices, multicast finds on the
    // search page), and the next login would lose it.
    stopConnection();
    // In VLNet mode the wrapper device is kept for the next web login.
    if (webInterfaceProtocol() && wrapperDevice) {
        vl_device_logout(wrapperDevice);
        vl_destroy_device(wrapperDevice);
        wrapperDevice = nullptr;
    }
    loggedIn = false;
    emit logout();
}

// ---- Callbacks (threads of VLNet, VLOnvifs and VLSDKWrapper) ----------------

void DeviceInfo::LoginContext::holdCodes()
{
    QMutexLocker hold(&m_gate);
    m_held = true;
}

void DeviceInfo::LoginContext::releaseCodes()
{
    QMutexLocker hold(&m_gate);
    m_held = false;
    for (int code : m_early)
        postLogin(device, code, login);
    m_early.clear();
}

void DeviceInfo::LoginContext::deliver(int code) const
{
    QMutexLocker hold(&m_gate);
    if (m_held)
        m_early.push_back(code);
    else
        postLogin(device, code, login);
}

void VLNET_CALL DeviceInfo::connectionCallback(int32_t code, void* user)
{
    const auto* context = static_cast<const LoginContext*>(user);
    if (!context)
        return;
    for (int known : kConnectionCodes) {
        if (code == known) {
            context->deliver(code);
            return;
        }
    }
}

void VLNET_CALL DeviceInfo::messageCallback(uint16_t code, const char*, int32_t, void* user)
{
    const auto* context = static_cast<const LoginContext*>(user);
    if (context && code == ConnectCode::ForbiddenAddress)
        context->deliver(ConnectCode::ForbiddenAddress);
}

void VL_CALL DeviceInfo::loginStatusCallback(const char* json, void* user)
{
    const auto* context = static_cast<const LoginContext*>(user);
    if (!json || !context)
        return;
    DeviceInfo* device = context->device;
    // A reply of an earlier login must not overwrite the session fields.
    if (!device->wrapperDevice || !device->isCurrentLogin(context->login))
        return;
    device->onLoginReply(json, device, context->login);
}

void DeviceInfo::onLoginReply(const char* json, DeviceInfo* target, quint64 login)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(json), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        target->loggedIn = false;
        postLogin(target, ConnectCode::Closed, login);
        return;
    }
    const QJsonObject reply = doc.object();
    const QString status = reply.value(QStringLiteral("status")).toString();
    if (status == QLatin1String("success")) {
        const QJsonObject info = reply.value(QStringLiteral("info")).toObject();
        const QJsonValue https = info.value(QStringLiteral("is_https"));
        // A success without the session's port or scheme leaves nowhere to
        // send the operation's requests (port 0): the login failed.
        const quint16 sessionPort = LoginReplies::portOf(info.value(QStringLiteral("port"))).value_or(0);
        if (sessionPort == 0 || !(https.isBool() || https.isDouble())) {
            logReply(__LINE__,
                QStringLiteral("%1: web login answered success without its session's port or scheme (%2); "
                               "taken as failed")
                    .arg(target->ip(),
                        text(QJsonObject { { QStringLiteral("status"), status },
                            { QStringLiteral("info"), masked(info, { "cookie", "token" }) } })));
            target->setFamilyStatus(LastStatus, DeviceStatus::LoginFailed);
            target->loggedIn = false;
            postLogin(target, ConnectCode::Closed, login);
            return;
        }
        target->cookie = info.value(QStringLiteral("cookie")).toString().toUtf8();
        target->csrfToken = info.value(QStringLiteral("token")).toString().toUtf8();
        target->isHttps = https.isBool() ? https.toBool() : https.toDouble() != 0;
        if (target->isHttps) {
            QJsonObject shown = reply;
            shown.insert(QStringLiteral("info"), masked(info, { "cookie", "token" }));
            logReply(__LINE__, QStringLiteral("login info is %1").arg(text(shown)));
        }
        target->httpPort = sessionPort;
        target->searchRecord.sdk.web_port = sessionPort;
        target->newWebPort = sessionPort;
        target->deviceType = vl_get_device_type(target->wrapperDevice);
        target->m_webLoginSucceeded.store(login);
        postLogin(target, ConnectCode::LoggedIn, login);
    } else if (status == QLatin1String("login_failed_or_block")) {
        target->setFamilyStatus(LastStatus, DeviceStatus::LoginFailed);
        target->loggedIn = false;
        postLogin(target, ConnectCode::FailedOrBlocked, login);
    } else if (status == QLatin1String("user or password error")) {
        target->setFamilyStatus(LastStatus, DeviceStatus::WrongUserOrPassword);
        target->loggedIn = false;
        postLogin(target, ConnectCode::WrongUserOrPassword, login);
    } else if (status == QLatin1String("close") && target->lastStatus() == DeviceStatus::Pending
        && (login == 0 || target->m_webLoginSucceeded.load() != login)) {
        // A close that follows the login's success is no failure of the
        // login, even while the state machine has not taken the success yet
        // (the status still pending): the SDK lost the session after
        // reporting it (a heartbeat unanswered on a loaded host). The
        // operation runs on the success and its requests find the session
        // gone; failing the login as well logged the record out under the
        // running worker, which then logged it out a second time.
        target->loggedIn = false;
        postLogin(target, ConnectCode::Closed, login);
    }
}
