/*
 * Moves a device's configuration out to a file and back in, over either the VLNet SDK or the
 * device's web interface. A web export fetches a transfer key, builds an authentication member
 * from it, asks the device for its configuration, turns the reply into file bytes, asks the GUI
 * thread where to save them, and writes the file through QSaveFile. An import reads the chosen
 * file and sends it either as one fixed-size SDK record or as JSON text alongside the same kind of
 * authentication member. The save dialog goes through a process-wide chooser that must be set
 * first: without one, every export ends in kExportFailed.
 */
#include "operations/transfer/ConfigTransfer.h"

#include "devices/DeviceInfo.h"
#include "devices/DeviceIo.h"
#include "devices/HttpClient.h"
#include "devices/WebSecrets.h"
#include "operations/SettingReadBack.h"
#include "operations/WriteSender.h"
#include "shell/GKAppSetting.h"
#include "shell/TextTable.h"
#include "shell/Utilities.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>
#include <cstring>
#include <memory>

namespace ConfigTransfer
{

namespace
{

// Index into TextTable for the save dialog's caption.
constexpr int kCaptionText = 115;
// Fetched before every web export and import; its reply feeds authMember.
const QByteArray kKeyPath = QByteArrayLiteral("/API/Maintenance/TransKey/Get");
const QByteArray kGetPath = QByteArrayLiteral("/API/Maintenance/ParamManagement/Get");
// The web import's path: its row's.
QByteArray webImportPath()
{
    // Taken from the write table, so the path posted and the row the write is checked against come
    // from one place.
    return QByteArray(WriteTable::row(WriteTable::Write::ImportByWeb).path);
}

// A function-local static, built on first use; chooseSaveFile's question reads it on the GUI
// thread.
SaveFileChooser& chooser()
{
    static SaveFileChooser instance;
    return instance;
}

// Read per run, not cached: it chooses the key type requested, the authentication member, the web
// import body's shape and which import steps are logged.
bool encPasswordEdition()
{
    return GKAppSetting::instance()->profile().devices.configTransferByEncPassword;
}

} // namespace

void setSaveFileChooser(SaveFileChooser c)
{
    chooser() = std::move(c);
}

// The device must be non-null, since its name is read here; a device named cam1 is offered
// cam1.txt. An unset chooser leaves the path empty, which callers treat as a failed export.
QString chooseSaveFile(const DeviceInfo* device)
{
    const QString caption = TextTable::text(kCaptionText);
    const QString name = device->devName() + QStringLiteral(".txt");
    const QString filter = DeviceInfo::tr("Export File (*.txt)");
    // The dialog is the GUI thread's; the export waits for the answer. The
    // question owns what it needs: a close leaves it to the GUI thread.
    auto path = std::make_shared<QString>();
    // A false answer means the question never ran; the empty string then stands for no path.
    if (!DeviceIo::askGuiThread([path, caption, name, filter] {
            if (chooser())
                *path = chooser()(caption, name, filter);
        }))
        return QString();
    return *path;
}

bool writeExportFile(const QString& path, const QByteArray& bytes, QString* error)
{
    QSaveFile file(path);
    // QSaveFile normally writes a temporary file and renames it on commit; the fallback writes in
    // place where no temporary file can be made, so a failure part way can leave the target half
    // written.
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        *error = file.errorString();
        qDebug() << "File open error:" << *error;
        return false;
    }
    // A short write fails without commit, thanks to the short-circuit, and the uncommitted
    // QSaveFile discards what it wrote.
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        *error = file.errorString();
        qDebug() << "Write error:" << *error;
        return false;
    }
    return true;
}

QByteArray importRecordName(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    // The last four characters are dropped as the extension: cfg.txt gives cfg, abcd gives an
    // empty stem, and a name shorter than four, such as a.b, is kept whole.
    const QString stem = name.size() < 4 ? name : name.left(name.size() - 4);
    // Cut to the record's name field; a name that fills it has no room left for a terminating
    // zero.
    return stem.toLatin1().left(int(sizeof(SdkParamImportRecord::name)));
}

bool fillImportRecord(SdkParamImportRecord& record, const QString& path, const QByteArray& bytes)
{
    // Too large leaves the record untouched and nothing is sent.
    if (bytes.size() > VLNET_PARAM_IMPORT_DATA_MAX)
        return false;
    // Zeroing first pads the name and data past what is copied.
    std::memset(&record, 0, sizeof record);
    record.size = sizeof record;
    record.length = uint32_t(bytes.size());
    const QByteArray name = importRecordName(path);
    std::memcpy(record.name, name.constData(), std::size_t(name.size()));
    if (!bytes.isEmpty())
        std::memcpy(record.data, bytes.constData(), std::size_t(bytes.size()));
    return true;
}

QString importParamText(const QByteArray& fileBytes, bool encoded)
{
    // An encoded configuration is already text and goes as is; any other file goes as base64.
    return encoded ? QString::fromLatin1(fileBytes) : QString::fromLatin1(fileBytes.toBase64());
}

QStringList keyTypes(bool encPassword)
{
    return { encPassword ? QStringLiteral("base_x_public") : QStringLiteral("base_salt") };
}

std::optional<QJsonObject> authMember(DeviceInfo* device, const QJsonObject& keyReply, bool encPassword)
{
    QJsonObject member;
    if (!encPassword) {
        // The plain edition proves itself with a value derived from the key reply and the stored
        // password.
        const auto auth = WorkerFrame::secondaryAuthFrom(keyReply, device->password);
        if (!auth)
            return std::nullopt;
        member.insert(QStringLiteral("base_secondary_authentication"), *auth);
        return member;
    }
    // The encrypted edition needs the first key entry to be base_x_public; anything else, or a
    // failed encryption, yields nullopt and the caller reports failure.
    const auto entry = WebSecrets::transKeyEntry(keyReply, 0);
    if (!entry || entry->type != QLatin1String("base_x_public"))
        return std::nullopt;
    QString publicKey, cipher;
    // The key is passed without its first character.
    if (device->encryptPassword(entry->key.mid(1), publicKey, cipher) != 0)
        return std::nullopt;
    QJsonObject sealed;
    sealed.insert(QStringLiteral("cipher"), QStringLiteral("0") + cipher);
    sealed.insert(QStringLiteral("peer_key"), QStringLiteral("0") + publicKey);
    sealed.insert(QStringLiteral("seq"), entry->seq);
    member.insert(QStringLiteral("base_enc_password"), sealed);
    return member;
}

int exportByWeb(DeviceInfo* device, const Post& post, bool encPassword)
{
    const WorkerFrame::Reply key = post(kKeyPath, WebSecrets::transKeyRequestBody(keyTypes(encPassword)));
    qDebug() << "build_curl111:" << key.httpOk << "IP:" << device->ip() << "url: Maintenance/TransKey/Get";
    // A transport failure and an error outcome in the body both end the export before any
    // authentication is built.
    if (!key.httpOk || key.outcome == WorkerFrame::Outcome::Error)
        return kExportFailed;
    const auto auth = authMember(device, key.object, encPassword);
    if (!auth)
        return kExportFailed;

    const WorkerFrame::Reply reply = post(kGetPath, WorkerFrame::envelope(*auth));
    // The body is the device's whole configuration, account secrets
    // included: only its size unless the debug switch is on.
    const QByteArray body = jsonToBytes(reply.object);
    if (HttpClient::debugOutput())
        qDebug().noquote() << QString::fromUtf8(body);
    else
        qDebug() << "response body of" << body.size() << "bytes";
    qDebug() << "build_curl222:" << reply.httpOk << "IP:" << device->ip()
             << "url: Maintenance/ParamManagement/Get";
    if (!reply.httpOk)
        return kExportFailed;
    if (reply.outcome == WorkerFrame::Outcome::Error) {
        qDebug() << "parseFromStream ERROR";
        return kExportFailed;
    }
    // Nothing to save: no file, and no dialog asking where to put it.
    const auto bytes = exportFileBytes(reply.object, device->configEncoded);
    if (!bytes)
        return kExportFailed;
    // The dialog is shown only once there are bytes to save.
    const QString path = chooseSaveFile(device);
    if (path.isEmpty()) {
        qDebug() << "SaveFileName ERROR";
        return kExportFailed;
    }
    QString error;
    return writeExportFile(path, *bytes, &error) ? kExportDone : kExportFailed;
}

int importByWeb(DeviceInfo* device, const Post& post, bool encPassword)
{
    const WorkerFrame::Reply key = post(kKeyPath, WebSecrets::transKeyRequestBody(keyTypes(encPassword)));
    qDebug() << "Import build_curl111:" << key.httpOk << "url: Maintenance/TransKey/Get";
    if (!key.httpOk || key.outcome == WorkerFrame::Outcome::Error) {
        qDebug() << "Import parseFromStream ERROR";
        return kImportFailed;
    }
    const auto auth = authMember(device, key.object, encPassword);
    if (!auth)
        return kImportFailed;

    // Read whole with no size check, unlike the VLNet import, which caps the read.
    QFile file(device->configFilePath);
    if (!file.open(QIODevice::ReadOnly)) {
        // Which edition is running decides which of these log lines appear, not the result.
        if (!encPassword)
            qDebug() << "Failed to open file:" << device->configFilePath << "Error:" << file.errorString();
        return kImportFailed;
    }
    if (encPassword)
        qDebug() << "Import strPath:" << device->configFilePath << "pbuf:" << static_cast<const void*>(&file);
    const QByteArray bytes = file.readAll();
    file.close();
    if (encPassword)
        qDebug() << "Import delete buffer";

    QJsonObject data = *auth;
    data.insert(QStringLiteral("param"), importParamText(bytes, device->configEncoded));
    QByteArray body;
    // The encrypted edition wraps the data in a top-level data member itself; the plain one uses
    // WorkerFrame::envelope.
    if (encPassword) {
        QJsonObject top;
        top.insert(QStringLiteral("data"), data);
        body = jsonToBytes(top);
    } else {
        body = WorkerFrame::envelope(data);
    }
    const WorkerFrame::Reply reply = post(webImportPath(), body);
    qDebug() << "Import build_curl222:" << reply.httpOk << "url: Maintenance/ParamManagement/Set";
    // An import whose answer went out and did not come whole may have been
    // taken; what the device holds afterwards is its own configuration,
    // which need not read as the file does: the row says that it may have
    // taken it.
    return SettingReadBack::settledByReply(
        reply, !reply.httpOk || saysFailed(reply.object) ? kImportFailed : kImportDone, kImportFailed)
        .value_or(DeviceStatus::AnswerLost);
}

int importByVlnet(DeviceInfo* device, const std::function<VlnetImport(const SdkParamImportRecord&)>& import)
{
    QFile file(device->configFilePath);
    if (!file.open(QIODevice::ReadOnly))
        return kImportFailed;
    // One byte more than fits tells a file that is too big from one that
    // fills the record, without reading a huge file whole.
    const QByteArray bytes = file.read(qint64(VLNET_PARAM_IMPORT_DATA_MAX) + 1);
    file.close();
    // The record is zeroed and filled by fillImportRecord before use.
    auto record = std::make_unique<SdkParamImportRecord>();
    if (!fillImportRecord(*record, device->configFilePath, bytes)) {
        GKAppSetting::instance()->log(QStringLiteral("ConfigTransfer::importByVlnet"), __LINE__,
            QStringLiteral("%1: %2 is larger than a device takes; nothing sent")
                .arg(device->ip(), device->configFilePath));
        return kImportFailed;
    }
    // Only 1 is done. An import whose request went out and got no answer
    // may have been taken, and what the device holds afterwards need not
    // read as the file does: the row says that it may have taken it.
    const VlnetImport done = import(*record);
    // A result of 1 becomes 1 and every other value 0 before settling, so only that value reads as
    // done.
    return SettingReadBack::settledByWrite(
        done.result == 1 ? 1 : 0, done.lastError, kImportDone, kImportFailed)
        .value_or(DeviceStatus::AnswerLost);
}

} // namespace ConfigTransfer

// ---- The workers ---------------------------------------------------------------

void DeviceInfo::exportConfig()
{
    // Read before the branch, though only the web branch uses it.
    const bool encPassword = ConfigTransfer::encPasswordEdition();
    if (WorkerFrame::transport() == WorkerFrame::Transport::VLNet) {
        // Cleared before the call and checked right after it, so only a block the handler receives
        // before VLNetExportBackupNew returns counts as delivered.
        configBlockDelivered = false;
        VLNET_EXPORT_BACKUP request;
        request.context = this;
        request.handler = &DeviceInfo::saveExportedConfig;
        VLNetExportBackupNew(connectionHandle, &request);
        // No block, no file: the same failure as the web interface's.
        if (!configBlockDelivered)
            setStatus(ConfigTransfer::kExportFailed);
        return;
    }
    WorkerFrame::WebRun run(this);
    setStatus(ConfigTransfer::exportByWeb(
        this, [&run](const QByteArray& path, const QByteArray& body) { return run.read(path, body); },
        encPassword));
}

// The SDK's callback: user is the context set in exportConfig, and a null one is ignored.
void VLNET_CALL DeviceInfo::saveExportedConfig(const char* block, int32_t length, void* user)
{
    auto* device = static_cast<DeviceInfo*>(user);
    if (!device)
        return;
    // Set before the block is checked, so a bad block keeps the failure status set below instead
    // of exportConfig setting it again.
    device->configBlockDelivered = true;
    const auto bytes = ConfigTransfer::exportBlockData(block, length);
    if (!bytes) {
        device->setStatus(ConfigTransfer::kExportFailed);
        return;
    }
    const QString path = ConfigTransfer::chooseSaveFile(device);
    if (path.isEmpty()) {
        qDebug() << "SaveFileName ERROR";
        device->setStatus(ConfigTransfer::kExportFailed);
        return;
    }
    QString error;
    device->setStatus(ConfigTransfer::writeExportFile(path, *bytes, &error) ? ConfigTransfer::kExportDone
                                                                            : ConfigTransfer::kExportFailed);
}

// A null device returns without calling WorkerFrame::finish.
void DeviceInfo::importConfig(DeviceInfo* device)
{
    if (!device)
        return;
    int status;
    if (WorkerFrame::transport() == WorkerFrame::Transport::VLNet) {
        const int handle = device->connectionHandle;
        // The handle is copied into the lambda, so the import uses the value read here.
        status = ConfigTransfer::importByVlnet(device, [handle](const SdkParamImportRecord& record) {
            const WriteSender::Answer answer
                = WriteSender::importConfig(WriteTable::Write::ImportByVlnet, handle, record);
            return ConfigTransfer::VlnetImport { answer.result, answer.lastError };
        });
    } else {
        WorkerFrame::WebRun run(device);
        // The key is a read; the import is its row's write.
        status = ConfigTransfer::importByWeb(
            device,
            [&run](const QByteArray& path, const QByteArray& body) {
                // Paths that HttpClient::mayRepeat accepts go out as reads; every other path is
                // sent as the ImportByWeb row's write.
                return HttpClient::mayRepeat(path)
                    ? run.read(path, body)
                    : WriteSender::post(WriteTable::Write::ImportByWeb, run, body);
            },
            ConfigTransfer::encPasswordEdition());
    }
    // Both transports end here with the status and the device's import/export page.
    WorkerFrame::finish(device, status, device->importExportPage);
}
