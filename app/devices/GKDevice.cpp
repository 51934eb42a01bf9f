#include "devices/GKDevice.h"

#include "devices/DeviceEvents.h"
#include "devices/DeviceInfo.h"
#include "devices/LoginReplies.h"
#include "devices/PasswordEncoding.h"
#include "shell/GKAppSetting.h"

#include <QCoreApplication>
#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>
#include <atomic>
#include <cstring>
#include <exception>

namespace
{

// The VLNet statuses the session takes as its state.
constexpr int kDeviceConnectionCodes[] = { 2, 101, 103, 104, 105, 106, 107, 108, 109, 112, 156 };
// VLNet's word that a login never got through: no connection, a peer that
// closed or did not answer within the connect limit (it tries no more). The
// same word after a login is a drop, which VLNet mends by itself.
constexpr int kLoginFailed = VLNET_STATUS_CONNECTION_LOST;
constexpr const char* kDeviceMasked = "******";

void deviceLog(int line, const QString& message)
{
    GKAppSetting::instance()->log(QStringLiteral("GKDevice"), line, message);
}

// VLSDKWrapper's named device messages: the login page reads none.
void VL_CALL deviceMessageCallback(const char*, const char*, void*)
{
}

} // namespace

GKDevice::GKDevice(QObject* parent)
    : QObject(parent)
{
}

GKDevice::~GKDevice()
{
    logout();
}

void GKDevice::login(const QString& ip, int port, const QString& user, const QString& password)
{
    logout();
    GKAppSetting* settings = GKAppSetting::instance();
    const int protocol = settings->protocol();
    {
        QMutexLocker hold(&m_lock);
        m_ip = ip;
        m_port = port;
        m_user = user;
        m_password = password;
        m_protocol = protocol;
        // Nothing of an earlier device may be read as this one's.
        std::memset(&m_deviceInfo, 0, sizeof m_deviceInfo);
    }

    const auto name = UserNameEncoding::bytes(user);
    const auto secret = PasswordEncoding::bytes(password);
    if (!name || !secret) {
        // Nothing goes out: the page hears the session closed.
        deviceLog(__LINE__,
            QStringLiteral("%1: login not started: the user name or password cannot be sent").arg(ip));
        quint64 login = 0;
        {
            QMutexLocker hold(&m_lock);
            login = m_login;
        }
        postToSelf(kClosed, login);
        return;
    }
    if (!settings->profile().devices.webInterfaceOnly && protocol != 0) {
        const QByteArray address = ip.toUtf8();
        VLNET_CONNECTION_START_EX start;
        std::memset(&start, 0, sizeof start);
        start.address = address.constData();
        start.port = port;
        start.user = name->constData();
        start.password = secret->constData();
        start.user_data = this;
        start.status_callback = &GKDevice::connectionCallback;
        start.device_class = settings->profile().devices.loginDeviceClass;
        int handle = 0;
        quint64 login = 0;
        {
            // Held across the start, which reports on other threads only: a
            // status that comes at once waits here and then finds the handle.
            QMutexLocker hold(&m_lock);
            handle = VLNetConnectionStartEx(&start);
            m_connectionHandle = handle;
            login = m_login;
        }
        if (!handle) {
            // Nothing will report: the page hears the session closed.
            deviceLog(__LINE__, QStringLiteral("%1: VLNet login not started").arg(ip));
            postToSelf(kClosed, login);
        }
        return;
    }

    device* wrapper = nullptr;
    {
        QMutexLocker hold(&m_lock);
        wrapper = m_wrapperDevice;
    }
    if (!wrapper) {
        wrapper = vl_create_device();
        QMutexLocker hold(&m_lock);
        m_wrapperDevice = wrapper;
    }
    {
        QMutexLocker hold(&m_lock);
        m_state = kWebLoggingIn;
    }
    const QByteArray json = DeviceInfo::webLoginJson(ip, user, password, port, false);
    QJsonObject shown = QJsonDocument::fromJson(json).object();
    shown.insert(QStringLiteral("password"), QLatin1String(kDeviceMasked));
    qDebug().noquote() << "Login param "
            + QString::fromUtf8(QJsonDocument(shown).toJson(QJsonDocument::Compact));
    vl_login_param param;
    std::memset(&param, 0, sizeof param);
    param.dev = wrapper;
    param.json = json.constData();
    param.status_callback = &GKDevice::loginStatusCallback;
    param.message_callback = &deviceMessageCallback;
    param.user = this;
    const int result = vl_device_login_ex(&param);
    if (result != vl_success) {
        // Nothing will report: the page hears the session closed.
        deviceLog(__LINE__, QStringLiteral("%1: web login not started (%2)").arg(ip).arg(result));
        quint64 login = 0;
        {
            QMutexLocker hold(&m_lock);
            m_state = kClosed;
            login = m_login;
        }
        postToSelf(kClosed, login);
    }
}

void GKDevice::logout()
{
    {
        QMutexLocker hold(&m_lock);
        // Whatever the session ran is another session's from here on.
        ++m_number;
    }
    closeSession(false);
}

void GKDevice::closeSession(bool keepOutcome)
{
    int handle = 0;
    device* wrapper = nullptr;
    {
        QMutexLocker hold(&m_lock);
        handle = m_connectionHandle;
        m_connectionHandle = 0;
        wrapper = m_wrapperDevice;
        m_wrapperDevice = nullptr;
        // What the closing session has posted is stale from here on.
        ++m_login;
    }
    // Both wait for the callbacks still running, which take the lock.
    if (handle)
        VLNetConnectionStop(&handle);
    if (wrapper) {
        vl_device_logout(wrapper);
        vl_destroy_device(wrapper);
    }
    QMutexLocker hold(&m_lock);
    m_state = kClosed;
    if (!keepOutcome)
        m_passedLogin = false;
    m_failureReason.clear();
    m_ip.clear();
    m_user.clear();
    m_password.clear();
    m_port = 0;
    m_cookie.clear();
    m_csrfToken.clear();
    std::memset(&m_deviceInfo, 0, sizeof m_deviceInfo);
}

void GKDevice::setFirstPasswordSent()
{
    quint64 login = 0;
    {
        QMutexLocker hold(&m_lock);
        m_state = kFirstPasswordSent;
        login = m_login;
    }
    postToSelf(kFirstPasswordSent, login);
}

void GKDevice::postToSelf(int code, quint64 login)
{
    QCoreApplication::postEvent(this, new QConnectEvent(code, ConnectEvent, login));
}

// ---- Callbacks --------------------------------------------------------------

void VLNET_CALL GKDevice::connectionCallback(int32_t code, void* user)
{
    auto* session = static_cast<GKDevice*>(user);
    if (!session)
        return;
    bool known = false;
    for (int c : kDeviceConnectionCodes)
        known = known || c == code;
    int handle = 0;
    bool firstWord = false;
    {
        QMutexLocker hold(&session->m_lock);
        handle = session->m_connectionHandle;
        // No status yet since the login started: it is still under way.
        firstWord = session->m_state == kClosed;
    }
    // A login that failed ends the session (closed, state 3), so that the
    // page has its outcome and the connection its stop.
    if (!known && !(code == kLoginFailed && firstWord))
        return;
    // A connection being stopped reports no more.
    if (!handle)
        return;
    const GKAppSetting* settings = GKAppSetting::instance();
    const bool readInfo
        = code == kLoggedIn && !(settings->profile().devices.webInterfaceOnly && settings->protocol() == 0);
    VLNET_DEVICE_INFO info;
    std::memset(&info, 0, sizeof info);
    if (readInfo)
        VLNetGetDevInfo(handle, &info, int(sizeof info));
    quint64 login = 0;
    {
        QMutexLocker hold(&session->m_lock);
        if (session->m_connectionHandle != handle)
            return;
        if (readInfo)
            session->m_deviceInfo = info;
        session->m_state = code;
        if (code == kLoggedIn)
            session->m_passedLogin = true;
        login = session->m_login;
    }
    session->postToSelf(code, login);
}

void VL_CALL GKDevice::loginStatusCallback(const char* json, void* user)
{
    auto* session = static_cast<GKDevice*>(user);
    if (!json || !session || !session->hasWrapperDevice())
        return;
    try {
        session->onLoginReply(json);
    } catch (const std::exception&) {
        // Nothing may leave a callback of the wrapper.
    }
}

void GKDevice::onLoginReply(const char* json)
{
    using Status = LoginReplies::PageReply::Status;
    const LoginReplies::PageReply reply = LoginReplies::readPageReply(json);
    int code = 0;
    switch (reply.status) {
    case Status::Success:
        code = kLoggedIn;
        break;
    case Status::FailedOrBlocked:
        code = kWebFailed;
        break;
    case Status::Close:
        code = kClosed;
        break;
    case Status::WrongPassword:
        code = kWrongPassword;
        break;
    case Status::Refused:
        code = kWebFailed;
        break;
    case Status::Other:
        return;
    }

    device* wrapper = nullptr;
    {
        QMutexLocker hold(&m_lock);
        wrapper = m_wrapperDevice;
    }
    // A session being logged out reports no more.
    if (!wrapper)
        return;
    const qint64 type = code == kLoggedIn ? qint64(vl_get_device_type(wrapper)) : 0;
    quint64 login = 0;
    {
        QMutexLocker hold(&m_lock);
        if (m_wrapperDevice != wrapper)
            return;
        if (code == kLoggedIn) {
            m_cookie = reply.cookie;
            m_csrfToken = reply.csrfToken;
            m_https = reply.https;
            if (reply.port)
                m_port = *reply.port;
            std::memcpy(&m_deviceInfo, &type, sizeof type);
        }
        m_failureReason = reply.status == Status::Refused ? reply.text : QString();
        m_state = code;
        if (code == kLoggedIn)
            m_passedLogin = true;
        login = m_login;
    }
    postToSelf(code, login);
}

// ---- GUI thread -------------------------------------------------------------

void GKDevice::customEvent(QEvent* event)
{
    if (event->type() != ConnectEvent)
        return;
    int state = kClosed;
    {
        QMutexLocker hold(&m_lock);
        if (static_cast<QConnectEvent*>(event)->login != m_login)
            return;
        state = m_state;
    }
    if (m_owner)
        QCoreApplication::postEvent(m_owner, new QConnectEvent(state));
    // The owner reads the state when its event comes, after this logout:
    // whether the login had passed stays for it.
    if (state == kClosed)
        closeSession(true);
}

// ---- Accessors --------------------------------------------------------------

namespace
{
std::atomic<GKDevice::SessionRule> g_sessionRule { nullptr };
} // namespace

quint64 GKDevice::sessionNumber() const
{
    QMutexLocker hold(&m_lock);
    return m_number;
}

bool GKDevice::isSession(quint64 number) const
{
    const quint64 current = sessionNumber();
    if (const SessionRule rule = g_sessionRule.load())
        return rule(current, number);
    return current == number;
}

void GKDevice::setSessionRuleForTests(SessionRule rule)
{
    g_sessionRule.store(rule);
}

QString GKDevice::failureReason() const
{
    QMutexLocker hold(&m_lock);
    return m_failureReason;
}

bool GKDevice::passedLogin() const
{
    QMutexLocker hold(&m_lock);
    return m_passedLogin;
}

int GKDevice::state() const
{
    QMutexLocker hold(&m_lock);
    return m_state;
}

QString GKDevice::ip() const
{
    QMutexLocker hold(&m_lock);
    return m_ip;
}

int GKDevice::port() const
{
    QMutexLocker hold(&m_lock);
    return m_port;
}

QString GKDevice::user() const
{
    QMutexLocker hold(&m_lock);
    return m_user;
}

QString GKDevice::password() const
{
    QMutexLocker hold(&m_lock);
    return m_password;
}

VLNET_DEVICE_INFO GKDevice::deviceInfo() const
{
    QMutexLocker hold(&m_lock);
    return m_deviceInfo;
}

qint64 GKDevice::deviceType() const
{
    qint64 type = 0;
    QMutexLocker hold(&m_lock);
    std::memcpy(&type, &m_deviceInfo, sizeof type);
    return type;
}

int GKDevice::connectionHandle() const
{
    QMutexLocker hold(&m_lock);
    return m_connectionHandle;
}

bool GKDevice::hasWrapperDevice() const
{
    QMutexLocker hold(&m_lock);
    return m_wrapperDevice != nullptr;
}

QByteArray GKDevice::cookie() const
{
    QMutexLocker hold(&m_lock);
    return m_cookie;
}

QByteArray GKDevice::csrfToken() const
{
    QMutexLocker hold(&m_lock);
    return m_csrfToken;
}

bool GKDevice::isHttps() const
{
    QMutexLocker hold(&m_lock);
    return m_https;
}

int GKDevice::protocol() const
{
    QMutexLocker hold(&m_lock);
    return m_protocol;
}
