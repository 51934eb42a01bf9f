/*
 * Settles the status of a write whose answer may have been lost. The write's own result or reply
 * decides where it can; otherwise a read-back runs, such as a login with the written password, and
 * its finding maps to taken, failed or DeviceStatus::AnswerLost. settle joins the two stages.
 * settleVlnetWrite ends the device record's session before a VlnetLogin of its own reads the value
 * back. Each login class starts a connection, blocks in LoginWait::wait until the library's
 * callback reports a first outcome or the wait ends, and stops the connection in its destructor so
 * that no callback outlives its waiter.
 */
#include "operations/SettingReadBack.h"

#include "devices/DeviceInfo.h"
#include "devices/DeviceIo.h"
#include "devices/PasswordEncoding.h"
#include "devices/WorkPool.h"
#include "shell/GKAppSetting.h"
#include "shell/Utilities.h"
#include "vlnet.h"
#include "vlonvifs.h"

#include <QJsonObject>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>

namespace SettingReadBack
{

std::optional<int> settledByWrite(int result, int lastError, int taken, int refused)
{
    // Only VLNET_ERROR_NO_ANSWER marks a lost answer, so any other error settles as refused
    // without a read-back; for example, result 0 with that error gives none and the worker reads
    // back.
    if (result == 1)
        return taken;
    if (lastError == VLNET_ERROR_NO_ANSWER)
        return std::nullopt;
    return refused;
}

std::optional<int> settledByReply(const WorkerFrame::Reply& reply, int judged, int failed)
{
    // Only AnswerLost stays unsettled: NotSent settles as failed although no answer came, because
    // the device never had the request.
    switch (reply.delivery) {
    case HttpClient::Delivery::Answered:
        return judged;
    case HttpClient::Delivery::NotSent:
        return failed;
    case HttpClient::Delivery::AnswerLost:
        break;
    }
    return std::nullopt;
}

int statusOf(Holds holds, int taken, int failed)
{
    switch (holds) {
    case Holds::New:
        return taken;
    case Holds::Other:
        return failed;
    case Holds::Unknown:
        break;
    }
    // Unknown, and any value outside the three cases, gives AnswerLost whatever `taken` and
    // `failed` are.
    return DeviceStatus::AnswerLost;
}

int settle(const std::optional<int>& settled, const std::function<Holds()>& readBack, int taken, int failed)
{
    // readBack is called only when `settled` is empty, so a write settled by its own answer never
    // opens a login.
    return settled ? *settled : statusOf(readBack(), taken, failed);
}

Holds webPasswordHeld(const LoginCheck& login, const QString& user, const QString& newPassword)
{
    // Failed, and any outcome outside the cases, gives Unknown; the old password is never tried
    // here.
    switch (login(user, newPassword)) {
    case Login::LoggedIn:
        return Holds::New;
    case Login::Refused:
        return Holds::Other;
    case Login::Failed:
        break;
    }
    return Holds::Unknown;
}

Holds passwordHeld(const LoginCheck& login, const QString& newUser, const QString& newPassword,
    const QString& oldUser, const QString& oldPassword)
{
    const Login withNew = login(newUser, newPassword);
    if (withNew == Login::LoggedIn)
        return Holds::New;
    // The old login runs only after the new one is Refused. For example, new Refused and old
    // LoggedIn gives Other; a Failed new login gives Unknown without trying the old one, as does
    // an old login that is refused or fails.
    if (withNew == Login::Refused && login(oldUser, oldPassword) == Login::LoggedIn)
        return Holds::Other;
    return Holds::Unknown;
}

Target vlnetTarget(const DeviceInfo* device)
{
    Target target;
    target.ip = device->ip();
    target.port = device->mediaPort();
    target.user = device->user;
    target.password = device->password;
    return target;
}

void endWriteSession(DeviceInfo* device)
{
    // A handle of 0 means the record holds no session, and then nothing is stopped.
    if (device->connectionHandle != 0)
        VLNetConnectionStop(&device->connectionHandle);
}

int settleVlnetWrite(DeviceInfo* device, int result, int lastError,
    const std::function<Holds(int handle)>& read, int taken, int failed)
{
    return settle(
        settledByWrite(result, lastError, taken, failed),
        [&] {
            // Never sent again: the device may have taken it.
            endWriteSession(device);
            // The login lives only inside this lambda, and its destructor stops it once `read`
            // returns. The handle given to `read` is valid only during that call, and handle() is
            // 0 unless the login succeeded, so Refused and Failed both give Unknown.
            const VlnetLogin login(vlnetTarget(device));
            return login.handle() ? read(login.handle()) : Holds::Unknown;
        },
        taken, failed);
}

namespace
{

// Nothing new starts once the work pool stops or the program closes:
// shut-down does not wait on a device.
bool stopping()
{
    WorkPool* pool = WorkPool::instance();
    // Without a pool instance, only DeviceIo::closing decides.
    return (pool && pool->isStopping()) || DeviceIo::closing();
}

} // namespace

// The first outcome a login reports, for the thread that waits for it (the
// base of both logins' waiters).
struct LoginWait {
    std::mutex lock;
    std::condition_variable reported;
    std::optional<Login> outcome;

    // Keeps the first: a drop or a reconnect after it says nothing of it.
    void report(Login login)
    {
        std::lock_guard<std::mutex> hold(lock);
        // Only the first report is kept; later calls under the lock change nothing.
        if (!outcome) {
            outcome = login;
            reported.notify_all();
        }
    }
    // Nothing is learnt once the program closes: it does not wait on.
    Login wait()
    {
        std::unique_lock<std::mutex> hold(lock);
        DeviceIo::waitFor(reported, hold, kLoginWaitMs, [this] { return outcome.has_value(); });
        // A wait that ends without a report leaves the outcome empty, which reads as Failed.
        return outcome.value_or(Login::Failed);
    }
};

struct VlnetLogin::Waiter : LoginWait {
    static void VLNET_CALL onStatus(int32_t status, void* user)
    {
        auto* waiter = static_cast<Waiter*>(user);
        // CONNECTING is progress, not an outcome, so it is skipped rather than reported as Failed
        // and kept as the first outcome.
        if (!waiter || status == VLNET_STATUS_CONNECTING)
            return;
        if (status == VLNET_STATUS_LOGIN_SUCCESS)
            waiter->report(Login::LoggedIn);
        else if (status == VLNET_STATUS_WRONG_PASSWORD || status == VLNET_STATUS_UNKNOWN_USER)
            waiter->report(Login::Refused);
        else
            waiter->report(Login::Failed);
    }
};

VlnetLogin::VlnetLogin(const Target& target)
    : m_waiter(std::make_unique<Waiter>())
{
    // A user name or password that cannot go learns nothing (Failed).
    const auto user = UserNameEncoding::bytes(target.user);
    const auto password = PasswordEncoding::bytes(target.password);
    // Returning here leaves the handle 0 and the outcome Failed, and the destructor then stops
    // nothing.
    if (stopping() || !user || !password)
        return;
    const QByteArray address = target.ip.toUtf8();
    VLNET_CONNECTION_START_EX start;
    std::memset(&start, 0, sizeof start);
    start.address = address.constData();
    start.port = target.port;
    start.user = user->constData();
    start.password = password->constData();
    // The waiter sits on the heap, owned by this login, so the address the callback gets stays
    // fixed while the connection lives.
    start.user_data = m_waiter.get();
    start.status_callback = &Waiter::onStatus;
    start.device_class = GKAppSetting::instance()->profile().devices.loginDeviceClass;
    m_handle = VLNetConnectionStartEx(&start);
    // A handle of 0 means the start failed: there is nothing to wait for, and the outcome stays
    // Failed.
    if (m_handle != 0)
        m_outcome = m_waiter->wait();
}

VlnetLogin::~VlnetLogin()
{
    // No callback runs once the stop has returned: the waiter may go.
    if (m_handle != 0)
        VLNetConnectionStop(&m_handle);
}

struct OnvifLogin::Waiter : LoginWait {
    static void VLONVIFS_CALL onStatus(int32_t status, void* user)
    {
        auto* waiter = static_cast<Waiter*>(user);
        if (!waiter)
            return;
        // No status is skipped here: any status other than the two below is reported as Failed and
        // kept as the first outcome.
        if (status == VLONVIF_STATUS_LOGIN_SUCCESS)
            waiter->report(Login::LoggedIn);
        else if (status == VLONVIF_STATUS_WRONG_USER_OR_PASSWORD)
            waiter->report(Login::Refused);
        else
            waiter->report(Login::Failed);
    }
};

OnvifLogin::OnvifLogin(const Target& target)
    : m_waiter(std::make_unique<Waiter>())
{
    // The bytes the device record's login sends.
    const auto password = PasswordEncoding::bytes(target.password);
    if (stopping() || !password)
        return;
    const QByteArray address = target.ip.toLatin1();
    // The user name goes as plain UTF-8 bytes, without the name encoding the VLNet login applies.
    const QByteArray user = target.user.toUtf8();
    VLONVIF_CONNECTION_START start;
    std::memset(&start, 0, sizeof start);
    start.ip = address.constData();
    start.port = target.port;
    start.user = user.constData();
    start.password = password->constData();
    start.user_data = m_waiter.get();
    start.status_callback = &Waiter::onStatus;
    m_handle = VLOnvifConnectionStart(&start);
    if (m_handle != 0)
        m_outcome = m_waiter->wait();
}

OnvifLogin::~OnvifLogin()
{
    // No callback runs once the stop has returned: the waiter may go.
    if (m_handle != 0)
        VLOnvifConnectionStop(&m_handle);
}

struct WebLogin::Waiter : LoginWait {
    // The statuses of DeviceInfo::onLoginReply; any other changes nothing.
    static void VL_CALL onStatus(const char* json, void* user)
    {
        auto* waiter = static_cast<Waiter*>(user);
        if (!waiter || !json)
            return;
        // A status outside these four reports nothing, so the wait goes on until one of them
        // arrives or the limit passes.
        const QString status = jsonFromBytes(QByteArray(json)).value(QStringLiteral("status")).toString();
        if (status == QLatin1String("success"))
            waiter->report(Login::LoggedIn);
        else if (status == QLatin1String("user or password error"))
            waiter->report(Login::Refused);
        else if (status == QLatin1String("login_failed_or_block") || status == QLatin1String("close"))
            waiter->report(Login::Failed);
    }
};

WebLogin::WebLogin(const Target& target)
    : m_waiter(std::make_unique<Waiter>())
{
    // An empty field, a name or password the encodings cannot carry, or a port outside 1 to 65535
    // ends here as Failed, before any device object is made.
    if (stopping() || target.ip.isEmpty() || target.user.isEmpty() || target.password.isEmpty()
        || !UserNameEncoding::carried(target.user) || !PasswordEncoding::carried(target.password)
        || target.port < 1 || target.port > 65535)
        return;
    m_device = vl_create_device();
    if (!m_device)
        return;
    const QByteArray json
        = DeviceInfo::webLoginJson(target.ip, target.user, target.password, target.port, true);
    vl_login_param param;
    std::memset(&param, 0, sizeof param);
    param.dev = m_device;
    param.json = json.constData();
    param.status_callback = &Waiter::onStatus;
    param.user = m_waiter.get();
    // Only a login that started is waited for; otherwise the device object still exists and the
    // destructor frees it.
    if (vl_device_login_ex(&param) == vl_success)
        m_outcome = m_waiter->wait();
}

WebLogin::~WebLogin()
{
    // Neither returns while a callback of the login runs, nor lets one run
    // afterwards: the waiter may go.
    if (m_device) {
        // The logout comes before the device object is freed, which ends the session the object
        // holds.
        vl_device_logout(m_device);
        vl_destroy_device(m_device);
    }
}

} // namespace SettingReadBack
