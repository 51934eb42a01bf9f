// The video-format flow: a chain of web requests for the GUI thread that
// spans two reboots of the device (first password when it has none, the
// format, the wait for the reboot, the factory reset, the wait again). Each
// step ends in a QVideoFormatEvent for the state machine; every request
// belongs to the record (sendHttpRequest), so a record that a new search
// deletes meanwhile takes its pending request with it.
//
// Each of the flow's writes (the first password, the format, the reset) is
// sent once, by its row of the write table (WriteSender::keyRequest).
// Where its answer was lost (DeviceWeb::Reply::lost: none read whole, or a
// redirect), the device may
// have taken it, and what it holds decides: the first password by the
// login with it that comes next anyway; the format by reading it back (at
// once, or, where the device cannot be asked, once it is back from the
// reboot a taken format brings, before anything else is sent); the reset by
// the search for the device after its reboot, which the page makes anyway.
#include "operations/video_format/VideoFormatFlow.h"

#include "devices/DeviceEvents.h"
#include "devices/DeviceInfo.h"
#include "operations/WorkerFrame.h"
#include "operations/WriteSender.h"
#include "shell/GKAppSetting.h"
#include "shell/TextTable.h"
#include "shell/Utilities.h"

#include <QCoreApplication>
#include <QtDebug>

using namespace VideoFormatRequests;

namespace
{

HttpRequestParam flowRequest(
    const char* path, QByteArray body, int failureCode, HttpSuccessContinuation onSuccess)
{
    HttpRequestParam param;
    param.path = QByteArray(path);
    param.body = std::move(body);
    param.failureEventType = VideoFormatEvent;
    param.failureCode = failureCode;
    param.onSuccess = std::move(onSuccess);
    param.onFailure = &DeviceInfo::onVideoFormatOccurredError;
    return param;
}

void logFlow(DeviceInfo* device, int line, const QString& what)
{
    GKAppSetting::instance()->log(
        QStringLiteral("DeviceInfo::videoFormat"), line, QStringLiteral("%1 %2").arg(device->ip(), what));
}

void postFormat(DeviceInfo* device, int code)
{
    QCoreApplication::postEvent(device, new QVideoFormatEvent(code));
}

// A step that failed: logged, its code posted.
void postFailure(DeviceInfo* device, QEvent::Type type, int code)
{
    GKAppSetting::instance()->log(QStringLiteral("DeviceInfo::onVideoFormatOccurredError"), __LINE__,
        QStringLiteral("%1 set format failed.").arg(device->ip()));
    QCoreApplication::postEvent(device, new QVideoFormatEvent(type, code));
}

// A write's failure continuation: `lost` where the answer was lost, the
// step's failure otherwise.
HttpFailureContinuation unlessLost(std::function<void(DeviceInfo*)> lost)
{
    return [lost = std::move(lost)](DeviceInfo* device, const HttpRequestParam& failed) {
        if (failed.answer.lost())
            lost(device);
        else
            device->onVideoFormatOccurredError(failed);
    };
}

// Reads the format back after its request's answer was lost: the device
// holds the format sent, holds another (the format failed), or cannot be
// asked. `afterReboot`: the device is back from the reboot; the reset
// follows where it holds the new format, and a device that cannot be asked
// even now ends the flow with a lost answer. Otherwise a device that
// cannot be asked is waited for as a taken format's is.
void readFormatBack(DeviceInfo* device, bool afterReboot)
{
    HttpRequestParam param = flowRequest("/API/Maintenance/Customfactory/Get", QByteArray(), kSetFailed,
        [afterReboot](DeviceInfo* d, const QJsonObject& reply) {
            if (videoFormatOf(reply) != d->videoFormat) {
                logFlow(d, __LINE__, QStringLiteral("holds another format: the format was not taken"));
                postFailure(d, VideoFormatEvent, kSetFailed);
                return;
            }
            logFlow(d, __LINE__, QStringLiteral("holds the format sent"));
            d->videoFormatUnconfirmed = false;
            if (afterReboot)
                d->requestFactoryResetTransKey();
            else
                d->onSetVideoFormatReply(reply);
        });
    param.onFailure = [afterReboot](DeviceInfo* d, const HttpRequestParam&) {
        if (afterReboot) {
            logFlow(d, __LINE__, QStringLiteral("the format cannot be read back"));
            postFailure(d, VideoFormatEvent, VideoFormatCode::AnswerLost);
            return;
        }
        // A device that took the format reboots into it at once: it is
        // asked again once it is back.
        logFlow(d, __LINE__, QStringLiteral("the format cannot be read back now; asked after the reboot"));
        d->videoFormatUnconfirmed = true;
        d->onSetVideoFormatReply(QJsonObject());
    };
    device->sendHttpRequest(param);
}

} // namespace

void DeviceInfo::requestVideoFormat()
{
    sendHttpRequest(flowRequest("/API/Maintenance/Customfactory/Get", QByteArray(), kQueryFailed,
        &DeviceInfo::onGetVideoFormatReply));
}

void DeviceInfo::onGetVideoFormatReply(const QJsonObject& reply)
{
    videoFormat = videoFormatOf(reply).value_or(TextTable::text(kUnknownFormatText));
}

void DeviceInfo::sendFirstLoginTransKeyRequest()
{
    videoFormatUnconfirmed = false;
    if (isActivated()) {
        postFormat(this, kLogIn);
        return;
    }
    requestTransKey(QStringLiteral("base_x_public"), VideoFormatEvent, kKeyOrLoginOrResetFailed,
        &DeviceInfo::sendFirstLoginPasswordRequest, &DeviceInfo::onVideoFormatOccurredError);
}

void DeviceInfo::sendFirstLoginPasswordRequest(const QJsonObject& keyReply)
{
    user = QLatin1String(GKAppSetting::kDefaultUser);
    password = QLatin1String(kFirstLoginPassword);
    newPassword = password;
    // A key of the other kind (a salt) encrypts nothing: an empty object
    // would go out as the first password.
    if (!stepKey(keyReply, QStringLiteral("base_x_public"))) {
        postFailure(this, VideoFormatEvent, kKeyOrLoginOrResetFailed);
        return;
    }
    // An unusable key has run this request's failure continuation already.
    if (!onTransKeyReply(keyReply))
        return;
    QJsonObject data;
    data.insert(QStringLiteral("base_enc_password"), encryptedPassword);
    HttpRequestParam param = flowRequest(
        "", WorkerFrame::envelope(data), kKeyOrLoginOrResetFailed, &DeviceInfo::postVideoFormatLoginEvent);
    WriteSender::keyRequest(WriteTable::Write::VideoFormatFirstPassword, param);
    // The login with the first password, next anyway, tells whether the
    // device took it.
    param.onFailure = unlessLost([](DeviceInfo* d) {
        logFlow(d, __LINE__, QStringLiteral("the first password's answer was lost; the login tells"));
        postFormat(d, kLogIn);
    });
    sendHttpRequest(param);
}

void DeviceInfo::postVideoFormatLoginEvent(const QJsonObject&)
{
    postFormat(this, kLogIn);
}

void DeviceInfo::sendSetVideoFormatRequest(const QJsonObject&)
{
    QJsonObject data;
    data.insert(QStringLiteral("video_format"), videoFormat);
    const QByteArray body = jsonToBytes(QJsonObject { { QStringLiteral("data"), data } });
    GKAppSetting::instance()->log(
        QStringLiteral("DeviceInfo::sendSetVideoFormatRequest"), __LINE__, QString::fromUtf8(body));
    HttpRequestParam param = flowRequest("", body, kSetFailed, &DeviceInfo::onSetVideoFormatReply);
    WriteSender::keyRequest(WriteTable::Write::VideoFormatSet, param);
    param.onFailure = unlessLost([](DeviceInfo* d) {
        logFlow(d, __LINE__, QStringLiteral("the format's answer was lost; reading it back"));
        readFormatBack(d, false);
    });
    sendHttpRequest(param);
}

void DeviceInfo::onSetVideoFormatReply(const QJsonObject&)
{
    postFormat(this, kFormatTaken);
    operation = VfReboot;
    emit setVideoFormatWaitingForSettingReboot();
}

void DeviceInfo::requestFactoryResetTransKey()
{
    // Nothing is reset on a device not known to hold the new format.
    if (videoFormatUnconfirmed) {
        readFormatBack(this, true);
        return;
    }
    requestTransKey(QStringLiteral("base_salt"), VideoFormatEvent, kKeyOrLoginOrResetFailed,
        &DeviceInfo::sendFactoryResetRequest, &DeviceInfo::onVideoFormatOccurredError);
}

void DeviceInfo::sendFactoryResetRequest(const QJsonObject& keyReply)
{
    // A key of the other kind proves nothing of the password.
    if (!stepKey(keyReply, QStringLiteral("base_salt"))) {
        postFailure(this, VideoFormatEvent, kKeyOrLoginOrResetFailed);
        return;
    }
    if (!onTransKeyReply(keyReply))
        return;
    operation = VfReset;
    const QJsonObject data = factoryResetData(software(), factoryTypes, secondaryAuth);
    HttpRequestParam param = flowRequest("", jsonToBytes(QJsonObject { { QStringLiteral("data"), data } }),
        kKeyOrLoginOrResetFailed, &DeviceInfo::onFactoryResetSucceeded);
    WriteSender::keyRequest(WriteTable::Write::VideoFormatReset, param);
    // A device that took the reset reboots at its factory address, not
    // activated: the page's search after the reboot finds it there, or
    // finds it as it was.
    param.onFailure = unlessLost([](DeviceInfo* d) {
        logFlow(
            d, __LINE__, QStringLiteral("the reset's answer was lost; the search after the reboot tells"));
        d->onFactoryResetSucceeded(QJsonObject());
    });
    sendHttpRequest(param);
}

void DeviceInfo::onFactoryResetSucceeded(const QJsonObject&)
{
    emit setVideoFormatRecoveryFinished();
}

void DeviceInfo::onVideoFormatOccurredError(const HttpRequestParam& param)
{
    postFailure(this, QEvent::Type(param.failureEventType), param.failureCode);
}
