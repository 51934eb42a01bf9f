// Operations 23 to 25: the device's new name and type, the developer
// switches' query, and the developer page's Set (which sends nothing).
#include "operations/naming/DeviceNameWorkers.h"

#include "devices/DeviceInfo.h"
#include "devices/DeviceStatuses.h"
#include "devices/DeviceTexts.h"
#include "devices/params/TextLimits.h"
#include "operations/SettingReadBack.h"
#include "operations/WorkerFrame.h"
#include "operations/WriteSender.h"
#include "shell/GKAppSetting.h"
#include "shell/Utilities.h"

#include <QJsonValue>
#include <cstring>

namespace
{

// The 8-bit texts of the change-device page as the web interface takes
// them (the page stored them in the edition's encoding).
QString deviceText(const QByteArray& bytes)
{
    return GKAppSetting::instance()->profile().devices.latin1DeviceTexts ? QString::fromLatin1(bytes)
                                                                         : QString::fromLocal8Bit(bytes);
}

} // namespace

namespace DeviceNameRequests
{

QString nameAndTypeRefusal(bool overWeb, const QByteArray& name, const QByteArray& type)
{
    using TextLimits::Field;
    const TextLimits::Transport transport
        = overWeb ? TextLimits::Transport::Web : TextLimits::Transport::Vlnet;
    const std::pair<Field, const QByteArray*> texts[]
        = { { Field::NewDeviceName, &name }, { Field::NewDeviceType, &type } };
    for (const auto& t : texts) {
        const TextLimits::Row* row = TextLimits::row(t.first, transport);
        const bool fits = overWeb ? TextLimits::fits(*row, deviceText(*t.second))
                                  : TextLimits::fitsBytes(*row, *t.second);
        if (!fits)
            return TextLimits::refusal(*row);
    }
    return QString();
}

QByteArray deviceInfoRecord(const QByteArray& name, const QByteArray& type)
{
    QByteArray record(VLNET_PARAM_DEVICE_INFO_SIZE, '\0');
    char* bytes = record.data();
    const quint32 size = VLNET_PARAM_DEVICE_INFO_SIZE;
    quint32 changes = 0;
    std::memcpy(bytes, &size, sizeof size);
    if (!type.isEmpty()) {
        const QByteArray text = cutUtf8(type, kRecordTextMax);
        std::memcpy(bytes + VLNET_DEVICE_INFO_TYPE, text.constData(), size_t(text.size()));
        changes |= VLNET_DEVICE_INFO_TYPE_CHANGED;
    }
    if (!name.isEmpty()) {
        const QByteArray text = cutUtf8(name, kRecordTextMax);
        std::memcpy(bytes + VLNET_DEVICE_INFO_NAME, text.constData(), size_t(text.size()));
        changes |= VLNET_DEVICE_INFO_NAME_CHANGED;
    }
    std::memcpy(bytes + VLNET_DEVICE_INFO_CHANGES, &changes, sizeof changes);
    return record;
}

namespace
{

// The text of a zero-padded field: up to its first zero byte.
QByteArray fieldText(const QByteArray& bytes, int offset, int width)
{
    const QByteArray field = bytes.mid(offset, width);
    const int end = field.indexOf('\0');
    return end < 0 ? field : field.left(end);
}

} // namespace

bool infoHoldsNameAndType(const QByteArray& written, const QByteArray& read)
{
    if (written.size() < VLNET_PARAM_DEVICE_INFO_SIZE || read.size() < VLNET_PARAM_VERSION_SIZE)
        return false;
    quint32 changes = 0;
    std::memcpy(&changes, written.constData() + VLNET_DEVICE_INFO_CHANGES, sizeof changes);
    const struct {
        quint32 flag;
        int writtenAt;
        int readAt;
    } texts[] = { { VLNET_DEVICE_INFO_NAME_CHANGED, VLNET_DEVICE_INFO_NAME, kInfoName },
        { VLNET_DEVICE_INFO_TYPE_CHANGED, VLNET_DEVICE_INFO_TYPE, kInfoType } };
    for (const auto& t : texts) {
        if ((changes & t.flag) != 0
            && fieldText(written, t.writtenAt, VLNET_DEVICE_INFO_TEXT_SIZE)
                != fieldText(read, t.readAt, kInfoTextSize))
            return false;
    }
    return true;
}

bool webHoldsNameAndType(const QString& name, const QString& type, const QJsonObject& data)
{
    return (name.isEmpty() || textMember(data, QStringLiteral("device_name")) == name)
        && (type.isEmpty() || textMember(data, QStringLiteral("device_type")) == type);
}

QByteArray nameAndTypeBody(const QString& name, const QString& type)
{
    QJsonObject data;
    if (!name.isEmpty())
        data.insert(QStringLiteral("device_name"), name);
    if (!type.isEmpty())
        data.insert(QStringLiteral("device_type"), type);
    if (!data.isEmpty())
        return WorkerFrame::envelope(data);
    return jsonToBytes(QJsonObject { { QStringLiteral("version"), QStringLiteral("1.0") } });
}

bool nameAndTypeOverWeb(bool editionOverWeb, int protocol)
{
    return editionOverWeb || protocol == 0;
}

bool nameAndTypeOverWeb()
{
    GKAppSetting* settings = GKAppSetting::instance();
    return nameAndTypeOverWeb(settings->profile().devices.nameAndTypeOverWeb, settings->protocol());
}

QByteArray developerModeBody(const QString& telnetSwitch)
{
    QJsonObject object { { QStringLiteral("version"), QStringLiteral("1.0") } };
    if (telnetSwitch == QLatin1String("true"))
        object.insert(QStringLiteral("data"), QString(""));
    return jsonToBytes(object);
}

QString textMember(const QJsonObject& data, const QString& name)
{
    const QJsonValue value = data.value(name);
    return value.isString() ? value.toString() : QString();
}

} // namespace DeviceNameRequests

namespace
{

int statusOf(const WorkerFrame::Reply& reply, int ok, int fail, int error)
{
    switch (reply.outcome) {
    case WorkerFrame::Outcome::Ok:
        return ok;
    case WorkerFrame::Outcome::Fail:
        return fail;
    case WorkerFrame::Outcome::Error:
        break;
    }
    return error;
}

} // namespace

namespace
{

using SettingReadBack::Holds;

// The name and type read back over the web interface on a client of its
// own, with the run's credentials (the device may want Digest there too).
Holds nameAndTypeReadBackOverWeb(const DeviceInfo* device, const QString& name, const QString& type)
{
    WorkerFrame::WebRun run(device);
    run.setCredentials(device->user, device->password);
    const WorkerFrame::Reply read = run.read(QByteArrayLiteral("/API/Maintenance/Customfactory/Get"));
    if (read.outcome != WorkerFrame::Outcome::Ok)
        return Holds::Unknown;
    return DeviceNameRequests::webHoldsNameAndType(name, type, read.data()) ? Holds::New : Holds::Other;
}

int nameAndTypeWebStatus(DeviceInfo* device)
{
    const QString name = deviceText(device->newDeviceName);
    const QString type = deviceText(device->newDeviceType);
    WorkerFrame::WebRun run(device);
    run.setCredentials(device->user, device->password);
    const WorkerFrame::Reply reply = WriteSender::post(
        WriteTable::Write::NameTypeByWeb, run, DeviceNameRequests::nameAndTypeBody(name, type));
    const int judged
        = statusOf(reply, DeviceStatus::Changed, DeviceStatus::ChangeRefused, DeviceStatus::ChangeNoReply);
    if (!reply.answered() && !reply.lost())
        return judged; // nothing reached the device
    // Where it went out and no answer was read whole, the device may have
    // taken it: never sent again, read back.
    return WriteSender::settle(reply, judged, DeviceStatus::Changed, DeviceStatus::ChangeRefused,
        [&] { return nameAndTypeReadBackOverWeb(device, name, type); });
}

// The name and type read back over VLNet on a login of the worker's own.
Holds nameAndTypeReadBackOverVlnet(const DeviceInfo* device, const QByteArray& written)
{
    const SettingReadBack::VlnetLogin login(SettingReadBack::vlnetTarget(device));
    QByteArray info;
    if (!login.handle() || !WorkerFrame::queryVersionRecord(login.handle(), info))
        return Holds::Unknown;
    return DeviceNameRequests::infoHoldsNameAndType(written, info) ? Holds::New : Holds::Other;
}

int nameAndTypeVlnetStatus(DeviceInfo* device)
{
    const QByteArray record
        = DeviceNameRequests::deviceInfoRecord(device->newDeviceName, device->newDeviceType);
    VLNET_SET_PARAM_EX request {};
    request.kind = VLNET_SET_PARAM_KIND;
    request.command = VLNET_PARAM_DEVICE_INFO;
    request.record = record.constData();
    request.record_size = record.size();
    request.record_count = 1;
    WriteSender::Answer answer
        = WriteSender::setParamEx(WriteTable::Write::NameTypeByVlnet, device->connectionHandle, request);
    // Any result but 0 is success.
    if (answer.fits && answer.result != 0)
        answer.result = 1;
    return WriteSender::settle(answer, DeviceStatus::Changed, DeviceStatus::ChangeRefused, [device, &record] {
        // Never sent again: read back once the session that carried it
        // ended.
        SettingReadBack::endWriteSession(device);
        return nameAndTypeReadBackOverVlnet(device, record);
    });
}

} // namespace

void DeviceInfo::setDeviceNameAndType(DeviceInfo* device)
{
    if (!device)
        return;
    using namespace DeviceNameRequests;
    const bool overWeb = nameAndTypeOverWeb();
    // A text the device's field would keep cut goes nowhere: the page
    // refuses it first, and so does the worker, whatever stored it.
    const QString refusal = nameAndTypeRefusal(overWeb, device->newDeviceName, device->newDeviceType);
    if (!refusal.isEmpty()) {
        WorkerFrame::finish(device, DeviceStatus::ChangeRefused, refusal, device->changeDevicePage);
        return;
    }
    const int status = overWeb ? nameAndTypeWebStatus(device) : nameAndTypeVlnetStatus(device);
    WorkerFrame::finish(device, status, device->changeDevicePage);
}

void DeviceInfo::getDeveloperMode(DeviceInfo* device)
{
    if (!device)
        return;
    using namespace DeviceNameRequests;
    // The switches are read through the web interface only.
    if (WorkerFrame::transport() != WorkerFrame::Transport::Web) {
        // Nothing to send: the status the state machine stored stays.
        WorkerFrame::finish(device, DeviceStatus::ReadingSwitches, device->developerPage);
        return;
    }
    WorkerFrame::WebRun run(device);
    const WorkerFrame::Reply reply = run.read(
        QByteArrayLiteral("/API/Maintenance/DeveloperMode/Get"), developerModeBody(device->telnetSwitch));
    if (reply.outcome == WorkerFrame::Outcome::Ok) {
        const QJsonObject data = reply.data();
        device->telnetSwitch = textMember(data, QStringLiteral("telnet_switch"));
        device->exportDiskSwitch = textMember(data, QStringLiteral("export_disk_switch"));
    }
    WorkerFrame::finish(device,
        statusOf(
            reply, DeviceStatus::SwitchesRead, DeviceStatus::SwitchesReadFailed, DeviceStatus::InvalidReply),
        device->developerPage);
}

void DeviceInfo::setDeveloperMode(DeviceInfo* device)
{
    if (!device)
        return;
    // Nothing to send: the status the state machine stored stays.
    WorkerFrame::finish(device, DeviceStatus::SwitchesWriteUnsupported, device->developerPage);
}
