// The upgrade page's upload of the firmware to one logged-in device (operation
// 1, run by the state machine on a work-pool thread after the login): over
// VLNet the SDK takes the whole image in one record; over the web interface a
// key exchange for the second authentication (its requests are the GUI
// thread's, DeviceHttp.h), an upgrade token that describes the file, and the
// upload on a thread of its own. Each way ends in one
// final UpgradeEvent posted to the record, which frees the device's upload
// slot: a step that cannot go on posts 390 rather than leave the device
// holding its slot.
#include "devices/DeviceEvents.h"
#include "devices/DeviceInfo.h"
#include "devices/UploadThread.h"
#include "operations/WorkerFrame.h"
#include "operations/WriteSender.h"
#include "shell/GKAppSetting.h"
#include "upgrade/UpgradeRequests.h"
#include "vlnet.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <algorithm>
#include <cstring>

namespace
{

void logUpgrade(int line, const QString& message)
{
    GKAppSetting::instance()->log(QStringLiteral("DeviceInfo::startUpgradeDevice"), line, message);
}

void postUploadFailed(DeviceInfo* device)
{
    QCoreApplication::postEvent(device, new QUpgradeEvent(UpgradeEvent, UpgradeCode::UploadFailed));
}

// The firmware of the batch, or null with a line in the log when the page
// has none loaded: nothing can be sent then.
const UploadDataSource* firmwareOf(DeviceInfo* device)
{
    const UploadDataSource* source = device->upgradeFirmware;
    if (source && source->uploadData() && source->uploadSize() > 0)
        return source;
    logUpgrade(__LINE__, QStringLiteral("%1 no firmware loaded; nothing sent").arg(device->mac()));
    return nullptr;
}

// The token step (its key exchange and the token request) refused: by
// `answer`, or, answered with success, by what the answer lacked. The
// device's record keeps it, so that the failure's reason says so.
void refuseToken(DeviceInfo* device, const DeviceWeb::Reply& answer)
{
    device->uploadRefusal = { DeviceInfo::UploadRefusal::TokenStep, answer };
}

DeviceWeb::Reply answeredWithSuccess()
{
    return DeviceWeb::answerOf(200);
}

// A request of the token step: a failure says what the device answered,
// then posts 390.
HttpRequestParam upgradeRequest(const char* path, const QByteArray& body, HttpSuccessContinuation onSuccess)
{
    HttpRequestParam param;
    param.path = QByteArray(path);
    param.body = body;
    param.failureEventType = UpgradeEvent;
    param.failureCode = UpgradeCode::UploadFailed;
    param.onSuccess = std::move(onSuccess);
    param.onFailure = [](DeviceInfo* device, const HttpRequestParam& failed) {
        refuseToken(device, failed.answer);
        device->postEventContinuation(failed);
    };
    return param;
}

} // namespace

void DeviceInfo::startUpgradeDevice()
{
    // An earlier upload's refusal is not this one's reason.
    uploadRefusal = UploadRefusal();
    if (WorkerFrame::transport() == WorkerFrame::Transport::VLNet) {
        logUpgrade(__LINE__, QStringLiteral("%1 sending multicast request").arg(mac()));
        upgradePercent = 0;
        const UploadDataSource* firmware = firmwareOf(this);
        if (!firmware) {
            postUploadFailed(this);
            return;
        }
        // Alive until the start call has returned.
        const QByteArray path = upgradeFilePath.toUtf8();
        VLNET_DEVICE_INFO info;
        std::memset(&info, 0, sizeof info);
        const bool known = VLNetGetDevInfo(connectionHandle, &info, int(sizeof info)) != 0;
        const int fileType = UpgradeRequests::fileTypeOf(known ? &info : nullptr);
        VLNET_UPGRADE_PARAM_EX record;
        std::memset(&record, 0, sizeof record);
        record.file_path = path.constData();
        record.callback = &DeviceInfo::upgradeCallback;
        record.user = this;
        record.file_type = fileType;
        record.length = uint32_t(firmware->uploadSize());
        record.data = reinterpret_cast<const uint8_t*>(firmware->uploadData());
        upgradeHandle
            = WriteSender::startUpgradeEx(WriteTable::Write::UpgradeByVlnet, connectionHandle, record);
        logUpgrade(__LINE__, QStringLiteral("%1 sent multicast request at SDK").arg(mac()));
        logUpgrade(__LINE__,
            QStringLiteral("VLNetRemoteUpgradeParamEx param: FileName: %1, file type: %2, buf length: %3")
                .arg(QString::fromUtf8(record.file_path))
                .arg(record.file_type)
                .arg(record.length));
        if (upgradeHandle == 0) {
            // The SDK refused the start: no progress and no result will
            // come from it, and the device would hold its slot for good.
            logUpgrade(
                __LINE__, QStringLiteral("%1 the SDK refused the upgrade; the upload failed").arg(mac()));
            postUploadFailed(this);
        }
        return;
    }

    // The record's web requests belong to the GUI thread, which sends them
    // on the request threads: handed there, before the step's end.
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(
            this, [this] { startUpgradeDevice(); }, Qt::QueuedConnection);
        return;
    }
    logUpgrade(__LINE__, QStringLiteral("%1 sending http request").arg(mac()));
    if (!wrapperDevice) {
        logUpgrade(__LINE__, QStringLiteral("%1 no web session; nothing sent").arg(mac()));
        postUploadFailed(this);
        return;
    }
    upgradePercent = 0;
    if (!firmwareOf(this)) {
        postUploadFailed(this);
        return;
    }
    sendHttpRequest(upgradeRequest(UpgradeRequests::kTransKeyPath, UpgradeRequests::transKeyRequestBody(),
        &DeviceInfo::requestUpgradeToken));
}

void DeviceInfo::requestUpgradeToken(const QJsonObject& keyReply)
{
    // Without a salt there is no second authentication to prove: the token
    // request would only be refused. The reader runs the request's failure
    // continuation (390) while the reply is being answered.
    const bool answering = m_answering != nullptr;
    if (!onTransKeyReplyOfType(keyReply, QStringLiteral("base_salt"))) {
        // The device answered, with no key to prove: its refusal of the
        // token's authentication (the event, already posted by the reader,
        // is handled after this).
        refuseToken(this, answeredWithSuccess());
        if (!answering)
            postUploadFailed(this);
        return;
    }
    const UploadDataSource* firmware = firmwareOf(this);
    if (!firmware) {
        postUploadFailed(this);
        return;
    }
    const qint64 size = firmware->uploadSize();
    const QByteArray head = QByteArray::fromRawData(
        firmware->uploadData(), int(std::min<qint64>(size, UpgradeRequests::kHeadBytes)));
    const QByteArray body = UpgradeRequests::tokenRequestBody(
        secondaryAuth, UpgradeRequests::tokenFileName(upgradeFilePath), size, head);
    HttpRequestParam token = upgradeRequest("", body, &DeviceInfo::uploadUpgradeFile);
    WriteSender::keyRequest(WriteTable::Write::UpgradeToken, token);
    sendHttpRequest(token);
}

void DeviceInfo::uploadUpgradeFile(const QJsonObject& tokenReply)
{
    QCoreApplication::postEvent(this, new QUpgradeEvent(UpgradeEvent, UpgradeCode::UploadStarted));
    const auto token = UpgradeRequests::upgradeTokenOf(tokenReply);
    const UploadDataSource* firmware = firmwareOf(this);
    if (!token || !firmware) {
        // A device takes no upload without its token: the image would go
        // whole only to be refused.
        if (!token) {
            logUpgrade(__LINE__, QStringLiteral("%1 the token reply holds no upgrade token").arg(mac()));
            refuseToken(this, answeredWithSuccess());
        }
        postUploadFailed(this);
        return;
    }
    endUploadThread(); // a thread of an earlier upload, if one was left
    uploadRefusal = UploadRefusal();
    auto* thread = new httpRequest(this);
    WriteSender::keyUpload(WriteTable::Write::UpgradeUpload, *thread);
    uploadThread = thread;
    // Through the thread object: a result still queued when a final code
    // ended and deleted the thread goes with it, and one that arrives
    // after the record let go of the thread (a thread that outlived the
    // bounded wait) is not this upload's outcome any more.
    QPointer<DeviceInfo> self(this);
    connect(
        thread, &httpRequest::taskFinished, thread,
        [self, thread](bool ok) {
            if (self && self->uploadThread == thread)
                self->checkUpgradeResult(ok);
        },
        Qt::QueuedConnection);
    thread->setSession(cookie, csrfToken, QString::fromLatin1(ip().toLatin1()), isHttps ? 1 : 0, webPort());
    thread->setParams(
        token->toUtf8(), upgradeFilePath, firmware->uploadSize(), UpgradeRequests::kUploadSpeedFactor);
    thread->setDataSource(firmware);
    thread->start(QThread::InheritPriority);
}

void DeviceInfo::postEventContinuation(const HttpRequestParam& param)
{
    QCoreApplication::postEvent(
        this, new QUpgradeEvent(QEvent::Type(param.failureEventType), param.failureCode));
}
