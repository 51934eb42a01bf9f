// The automatic upgrade's upload of the firmware file to one device
// (operation 26, a pool worker after the login). The state machine
// (UpgradeEvents.cpp) drives the sequence from the events it posts; the
// search for the device after its reboot is there too.
//
// Unlike the upgrade page's upload, the worker reads the file itself, talks
// to the web interface synchronously on its pool thread and takes no upload
// slot. Every way it can end posts one final AutoUpgradeEvent, also when the
// SDK refuses the start: a worker that posted nothing would leave the
// device's sequence (and its page) waiting for good.
#include "devices/DeviceEvents.h"
#include "devices/DeviceInfo.h"
#include "devices/UploadThread.h"
#include "operations/WorkerFrame.h"
#include "operations/WriteSender.h"
#include "shell/GKAppSetting.h"
#include "upgrade/UpgradeRequests.h"
#include "vlnet.h"

#include <QCoreApplication>
#include <QFile>
#include <QPointer>
#include <QThread>
#include <cstring>
#include <optional>

namespace
{

void logStep(const char* function, int line, const QString& message)
{
    GKAppSetting::instance()->log(QLatin1String(function), line, message);
}

// The automatic upgrade's codes for its two refusals of the file (the
// upgrade page reads 392 and 393 as other faults of the firmware).
constexpr int kPathWithoutSlash = UpgradeCode::FirmwareUnreadable; // 392
constexpr int kFileNotReadable = UpgradeCode::FirmwareInvalid; // 393

void post(DeviceInfo* device, int code)
{
    QCoreApplication::postEvent(device, new QUpgradeEvent(AutoUpgradeEvent, code));
}

bool overVlnet()
{
    // The protocol setting alone: the edition takes no part here.
    return GKAppSetting::instance()->protocol() != 0;
}

// What the token request tells of the file: its size and its first bytes.
struct FileHead {
    qint64 size = 0;
    QByteArray head; // up to UpgradeRequests::kHeadBytes
};

// Nothing for a file that cannot be read (missing, a folder, no rights).
std::optional<FileHead> readFileHead(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    FileHead h;
    h.size = file.size();
    h.head = file.read(UpgradeRequests::kHeadBytes);
    return h;
}

void uploadOverVlnet(DeviceInfo* device)
{
    device->autoUpgradePercent = 0;
    const QByteArray path = device->upgradeFilePath.toUtf8(); // alive until the start has returned
    VLNET_DEVICE_INFO info;
    std::memset(&info, 0, sizeof info);
    const bool known = VLNetGetDevInfo(device->connectionHandle, &info, int(sizeof info)) != 0;
    VLNET_UPGRADE_PARAM record;
    std::memset(&record, 0, sizeof record);
    record.file_path = path.constData();
    record.callback = &DeviceInfo::autoUpgradeCallback;
    record.user = device;
    record.file_type = UpgradeRequests::fileTypeOf(known ? &info : nullptr);
    device->upgradeHandle
        = WriteSender::startUpgrade(WriteTable::Write::AutoUpgradeByVlnet, device->connectionHandle, record);
    if (device->upgradeHandle == 0) {
        // Refused: no progress and no result will come from the SDK.
        logStep("DeviceInfo::autoUpgradeDevice", __LINE__,
            QStringLiteral("%1 the SDK refused the upgrade; the upload failed").arg(device->mac()));
        post(device, UpgradeCode::UploadFailed);
    }
}

void uploadOverWeb(DeviceInfo* device)
{
    const char* const self = "DeviceInfo::autoUpgradeDevice";
    if (!device->wrapperDevice) {
        logStep(self, __LINE__, QStringLiteral("%1 no web session; nothing sent").arg(device->mac()));
        post(device, UpgradeCode::UploadFailed);
        return;
    }
    device->autoUpgradePercent = 0;
    const QString path = device->upgradeFilePath;
    const std::optional<FileHead> file = readFileHead(path);
    if (!file) {
        logStep(self, __LINE__, QStringLiteral("%1 cannot read %2; nothing sent").arg(device->mac(), path));
        post(device, kFileNotReadable);
        return;
    }

    WorkerFrame::WebRun run(device);
    // Not answered with HTTP 200, no JSON, or no usable first "base_salt"
    // entry: the token request would carry no second authentication.
    const std::optional<QJsonObject> auth = run.secondaryAuth(true);
    if (!auth) {
        logStep(self, __LINE__, QStringLiteral("%1 the key exchange failed").arg(device->mac()));
        post(device, UpgradeCode::UploadFailed);
        return;
    }
    if (!path.contains(QLatin1Char('/'))) {
        logStep(self, __LINE__, QStringLiteral("%1 no \"/\" in the file path %2").arg(device->mac(), path));
        post(device, kPathWithoutSlash);
        return;
    }
    const WorkerFrame::Reply token = WriteSender::post(WriteTable::Write::AutoUpgradeToken, run,
        UpgradeRequests::tokenRequestBody(
            *auth, UpgradeRequests::autoTokenFileName(path), file->size, file->head));
    if (!token.httpOk) {
        // A token request that went out and whose answer was not read
        // whole may have made a token on the device: never sent again, and
        // never read as a refusal (the row says the device may have taken
        // it). The upload cannot go without the token.
        const bool lost = token.delivery == HttpClient::Delivery::AnswerLost;
        if (lost)
            logStep(self, __LINE__,
                QStringLiteral("%1 the upgrade token's answer was lost; nothing uploaded")
                    .arg(device->mac()));
        post(device, lost ? UpgradeCode::TokenAnswerLost : UpgradeCode::UploadFailed);
        return;
    }
    post(device, UpgradeCode::UploadStarted);
    if (token.outcome == WorkerFrame::Outcome::Error) {
        post(device, UpgradeCode::UploadFailed);
        return;
    }
    // Its "result" is not looked at: a device that refused the token refuses
    // the upload, and the sequence goes on to the restore.
    const QString upgradeToken = token.data().value(QStringLiteral("upgrade_token")).toString();
    // The thread is made and started on the GUI thread, after the 764 just
    // posted: a thread object made here would belong to a pool thread
    // without an event loop.
    const qint64 size = file->size;
    QMetaObject::invokeMethod(
        device, [device, upgradeToken, size] { device->startAutoUpgradeUpload(upgradeToken, size); },
        Qt::QueuedConnection);
}

} // namespace

void DeviceInfo::autoUpgradeDevice(DeviceInfo* device)
{
    if (!device)
        return;
    // The firmware is settled by the version the search finds after the
    // restart, against this one; nothing of an earlier sequence counts.
    device->autoUpgradeOldVersion = device->software();
    device->found = false;
    device->foundUnchanged = false;
    device->autoUploadAnswerLost = false;
    device->autoUploadRefused = false;
    device->autoUpgradeOutcome = DeviceStatus::None;
    // Nor an earlier upload's answer. Nothing of the GUI thread reads it
    // before this worker's first event.
    device->uploadRefusal = DeviceInfo::UploadRefusal();
    device->autoUpgradeWhy.clear();
    if (overVlnet())
        uploadOverVlnet(device);
    else
        uploadOverWeb(device);
}

void DeviceInfo::startAutoUpgradeUpload(const QString& token, qint64 size)
{
    if (operation.load() != AutoUpgrade) {
        // The sequence moved on meanwhile (the device's session ended).
        logStep("DeviceInfo::autoUpgradeDevice", __LINE__,
            QStringLiteral("%1 the upload is no longer awaited; not started").arg(mac()));
        return;
    }
    endUploadThread(); // a thread of an earlier upload, if one was left
    auto* thread = new httpRequest(this);
    WriteSender::keyUpload(WriteTable::Write::AutoUpgradeUpload, *thread);
    uploadThread = thread;
    // Through the thread object, as the upgrade page's upload does: a result
    // queued when a final code ended the thread goes with it.
    QPointer<DeviceInfo> self(this);
    connect(
        thread, &httpRequest::taskAutoFinished, thread,
        [self, thread](bool ok) {
            if (self && self->uploadThread == thread)
                self->checkAutoUpgradeResult(ok);
        },
        Qt::QueuedConnection);
    thread->setSession(cookie, csrfToken, QString::fromLatin1(ip().toLatin1()), isHttps ? 1 : 0, webPort());
    thread->setParams(token.toUtf8(), upgradeFilePath, size, UpgradeRequests::kUploadSpeedFactor);
    thread->setAutoMode(true);
    thread->start(QThread::InheritPriority);
}
