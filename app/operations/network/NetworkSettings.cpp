#include "operations/network/NetworkSettings.h"

#include "common/json.h"
#include "devices/DeviceEvents.h"
#include "devices/DeviceInfo.h"
#include "devices/DeviceIo.h"
#include "devices/DeviceStatuses.h"
#include "devices/DeviceTexts.h"
#include "devices/PasswordEncoding.h"
#include "devices/WorkPool.h"
#include "devices/params/TextLimits.h"
#include "operations/DeviceStateMachine.h"
#include "operations/SettingReadBack.h"
#include "operations/UpdateCheck.h"
#include "operations/WorkerFrame.h"
#include "operations/WriteSender.h"
#include "search/SearchTransport.h"
#include "shell/Clock.h"
#include "shell/GKAppSetting.h"
#include "vl_sdk_wrapper.h"

#include <QCoreApplication>
#include <QDebug>
#include <QStringList>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <json/value.h>
#include <mutex>
#include <vector>

namespace
{

// The address-mode byte of VLNet's and VLOnvifs' records.
constexpr uint8_t kStaticMode = 2;
constexpr uint8_t kDhcpMode = 0;

uint8_t modeByte(const DeviceInfo* device)
{
    return device->addressMode != 0 ? kStaticMode : kDhcpMode;
}

// The four bytes of a dotted IPv4 text; zero when it does not parse.
void ipv4Bytes(const QString& text, uint8_t out[4])
{
    unsigned char bytes[4] = {};
    parseIPv4(text.toLatin1().constData(), bytes);
    std::memcpy(out, bytes, 4);
}

// The addresses and ports are ASCII; the credentials go out as UTF-8, which
// the request's JSON must be.
std::string text(const QString& s)
{
    return s.toUtf8().toStdString();
}

// A search-record text field of 16 bytes from a dotted text.
template <std::size_t N> void storeAddress(char (&field)[N], const QString& value)
{
    copyLatin1(value, field, int(N));
}

// Tells the two pages that can start operation 0 that it has ended for the
// device.
void releaseFromPages(DeviceInfo* device, bool ok)
{
    if (device->searchPage)
        device->searchPage->removeWorkDevice(device, ok, true);
    if (device->deviceInfoPage)
        device->deviceInfoPage->removeWorkDevice(device, true);
}

// The search record's fields of the settings a VLNet change gave the
// device.
void storeNewSettings(DeviceInfo* device)
{
    SearchDevRsp& found = device->searchRecord;
    storeAddress(found.sdk.ip, device->newIp);
    storeAddress(found.sdk.gateway, device->newGateway);
    storeAddress(found.sdk.netmask, device->newMask);
    storeAddress(found.sdk.dns1, device->newDns1);
    storeAddress(found.sdk.dns2, device->newDns2);
    found.sdk.media_port = device->newMediaPort;
    found.sdk.web_port = device->newWebPort;
    found.sdk.network_mode = modeByte(device);
}

void changeLog(int line, const QString& text)
{
    GKAppSetting::instance()->log(QStringLiteral("DeviceInfo::modifyDevice"), line, text);
}

// A look's length (the VLNet search's, the pause between ONVIF looks), in
// the program's milliseconds: a test's clock may stretch it.
int lookMs()
{
    return std::min(Clock::instance()->duration(NetworkSettings::kLookMs), 65535);
}

// One look: VLNet's range searches of `addresses` (one address each), run
// side by side; the answers from the device with `mac`. The searches' end
// calls may come after the wait has given up (a guard against an end that
// never comes): the last of them frees the look then.
class ChangeLook
{
public:
    static std::vector<VLNET_SEARCH_DEV_RSP> run(const QStringList& addresses, const QString& mac)
    {
        auto* look = new ChangeLook;
        look->m_mac = mac;
        for (const QString& address : addresses) {
            VLNET_SEARCH_DEV_POINT2POINT search;
            std::memset(&search, 0, sizeof search);
            search.callback = &ChangeLook::onRecord;
            search.context = look;
            copyLatin1(address, search.start_ip, int(sizeof search.start_ip));
            copyLatin1(address, search.stop_ip, int(sizeof search.stop_ip));
            search.recv_timeout_ms = std::uint32_t(lookMs());
            {
                std::lock_guard<std::mutex> hold(look->m_lock);
                ++look->m_open; // its end may come before the start returns
            }
            if (!SearchTransport::current()->startRangeSearch(search)) {
                std::lock_guard<std::mutex> hold(look->m_lock);
                --look->m_open;
            }
        }
        std::unique_lock<std::mutex> hold(look->m_lock);
        // The program's close ends the wait as the guard does.
        const bool ended = DeviceIo::waitFor(
            look->m_ended, hold, lookMs() + kGuardMs, [look] { return look->m_open == 0; });
        std::vector<VLNET_SEARCH_DEV_RSP> found = look->m_found;
        if (!ended) {
            look->m_abandoned = true;
            return found;
        }
        hold.unlock();
        delete look;
        return found;
    }

private:
    static constexpr int kGuardMs = 15000;

    static int VLNET_CALL onRecord(const VLNET_SEARCH_DEV_RSP* record, void* context)
    {
        auto* look = static_cast<ChangeLook*>(context);
        bool last = false;
        {
            std::lock_guard<std::mutex> hold(look->m_lock);
            if (record) {
                if (macKey(recordText(record->mac_addr)) == look->m_mac)
                    look->m_found.push_back(*record);
                return 0;
            }
            last = --look->m_open == 0 && look->m_abandoned;
            look->m_ended.notify_all();
        }
        if (last)
            delete look;
        return 0;
    }

    std::mutex m_lock;
    std::condition_variable m_ended;
    QString m_mac;
    std::vector<VLNET_SEARCH_DEV_RSP> m_found; // guarded by m_lock
    int m_open = 0; // searches whose end has not come; guarded by m_lock
    bool m_abandoned = false; // the wait gave up; guarded by m_lock
};

std::atomic<NetworkSettings::UpdateStopper> g_updateStopper { nullptr };

void stopUpdate(multicast_handle* handle)
{
    const NetworkSettings::UpdateStopper stopper = g_updateStopper.load();
    if (stopper)
        stopper(handle);
    else
        vl_stop_multi_update(handle);
}

} // namespace

namespace NetworkSettings
{

void setUpdateStarter(UpdateStarter starter, UpdateStopper stopper)
{
    WriteSender::substituteStartUpdate(starter);
    g_updateStopper.store(stopper);
}

ModifyTransport modifyTransport(
    bool webInterfaceOnly, bool multicastFindsRule, int protocol, bool multicastFind)
{
    if (multicastFindsRule)
        return multicastFind ? ModifyTransport::Multicast : ModifyTransport::VLNet;
    return webInterfaceOnly || protocol == 0 ? ModifyTransport::Multicast : ModifyTransport::VLNet;
}

ModifyTransport modifyTransport(const DeviceInfo* device)
{
    const GKAppSetting* settings = GKAppSetting::instance();
    const EditionProfile::Devices& edition = settings->profile().devices;
    return modifyTransport(edition.webInterfaceOnly,
        edition.webInterfaceForMulticastFinds && settings->onSearchPage(), settings->protocol(),
        device->searchSource.load() != 0);
}

bool refusesMulticastUpdate(const DeviceInfo* device)
{
    const GKAppSetting* settings = GKAppSetting::instance();
    return device->devId().isEmpty() || device->devEnc().isEmpty()
        || (settings->profile().devices.webInterfaceOnly && settings->protocol() == 1);
}

QByteArray multicastUpdateRequest(const DeviceInfo* device, const QString& password)
{
    Json::Value info(Json::objectValue);
    info["wired ip"] = text(device->newIp);
    info["media port"] = Json::UInt(device->newMediaPort);
    info["web port"] = Json::UInt(unsigned(device->httpPort));
    info["wired gateway"] = text(device->newGateway);
    info["wired mask"] = text(device->newMask);
    info["dhcp"] = device->addressMode != 0 ? "static" : "dhcp";
    info["wired dns1"] = text(device->newDns1);
    info["wired dns2"] = text(device->newDns2);

    Json::Value entry(Json::objectValue);
    entry["id"] = text(device->devId());
    entry["key"] = text(device->devEnc());
    entry["username"] = text(device->user);
    entry["password"] = PasswordEncoding::jsonText(password);
    entry["info"] = vljson::write_styled(info);
    Json::Value data(Json::objectValue);
    data["device"].append(entry);

    Json::Value request(Json::objectValue);
    request["delay"] = kUpdateDelayMs;
    request["timeout"] = kUpdateTimeoutMs;
    request["data"] = vljson::write_styled(data);
    return QByteArray::fromStdString(vljson::write_styled(request));
}

QByteArray multicastUpdateLogText(const DeviceInfo* device)
{
    return multicastUpdateRequest(device, QLatin1String(kMaskedPassword));
}

VLNET_NEW_DEV_INFO newDevInfoRecord(const DeviceInfo* device)
{
    VLNET_NEW_DEV_INFO record;
    std::memset(&record, 0, sizeof record);
    std::memcpy(record.version, "12", 3);
    // The device looks the user up by name and opens the record with the
    // password it keeps: the bytes every login sends (newDevInfoRefusal
    // has refused what the fields cannot hold).
    const QByteArray name
        = UserNameEncoding::bytes(device->user).value_or(QByteArray()).left(int(sizeof record.user) - 1);
    std::memcpy(record.user, name.constData(), std::size_t(name.size()));
    const QByteArray secret = PasswordEncoding::bytes(device->password)
                                  .value_or(QByteArray())
                                  .left(int(sizeof record.password) - 1);
    std::memcpy(record.password, secret.constData(), std::size_t(secret.size()));
    ipv4Bytes(device->ip(), record.original_ip);
    ipv4Bytes(device->newIp, record.new_ip);
    ipv4Bytes(device->newMask, record.netmask);
    ipv4Bytes(device->newGateway, record.gateway);
    ipv4Bytes(device->newDns1, record.dns1);
    ipv4Bytes(device->newDns2, record.dns2);
    // The search's 36-byte MAC field; the 4 bytes after it stay zero.
    const SearchDevRsp& found = device->searchRecord;
    std::memcpy(record.mac_addr, found.sdk.mac_addr, sizeof found.sdk.mac_addr);
    // The 64-bit device-type word as VLNet's search delivered it.
    std::memcpy(&record.device_type, &found.sdk.dev_type_l, sizeof record.device_type);
    record.media_port = device->newMediaPort;
    record.web_port = device->newWebPort;
    record.network_mode = modeByte(device);
    record.byte225 = 1;
    return record;
}

QString credentialsRefusal(const DeviceInfo* device, ModifyTransport transport)
{
    using TextLimits::Field;
    if (transport == ModifyTransport::Multicast) {
        // JSON texts: no limit but the characters.
        if (!UserNameEncoding::carried(device->user))
            return UserNameEncoding::uncarriedCharacter();
        return PasswordEncoding::carried(device->password) ? QString()
                                                           : PasswordEncoding::uncarriedCharacter();
    }
    const QString user = UserNameEncoding::refusal(
        device->user, *TextLimits::row(Field::ModifyUser, TextLimits::Transport::Vlnet));
    if (!user.isEmpty())
        return user;
    return PasswordEncoding::refusal(
        device->password, *TextLimits::row(Field::ModifyPassword, TextLimits::Transport::Vlnet));
}

bool holdsNewSettings(const DeviceInfo* device, const VLNET_SEARCH_DEV_RSP& found)
{
    if (found.network_mode != modeByte(device))
        return false;
    if (device->newMediaPort != 0 && found.media_port != device->newMediaPort)
        return false;
    if (device->newWebPort != 0 && found.web_port != device->newWebPort)
        return false;
    if (device->addressMode == 0)
        return true;
    return sameAddress(device->newIp, recordText(found.ip))
        && sameAddress(device->newMask, recordText(found.netmask))
        && sameAddress(device->newGateway, recordText(found.gateway));
}

// What one look saw of a device whose network change lost its answer:
// where (for the log), and whether it holds the settings asked for.
struct Sighting {
    QString at;
    bool holds = false;
};

// The log's lines of the looks: %1 the device, then where it was seen (and
// for the first the look and the most looks); the last, %2 the looks and
// %3 where it was asked to go.
struct LookLines {
    QString verified;
    QString kept;
    QString missed;
};

// Up to kLooks looks (`look(n)` does the n-th, pause included): the first
// sighting that holds the settings asked for verifies the change; a device
// seen only otherwise kept its settings; one never seen may have taken it.
// Stops looking once the work pool stops or the program closes.
SettingReadBack::Holds settleByLooks(const QString& who, const QString& asked, const LookLines& lines,
    const std::function<std::vector<Sighting>(int look)>& look)
{
    using SettingReadBack::Holds;
    QString seenAt;
    for (int n = 1; n <= kLooks; ++n) {
        const WorkPool* pool = WorkPool::instance();
        if ((pool && pool->isStopping()) || DeviceIo::closing())
            break;
        for (const Sighting& seen : look(n)) {
            if (seen.holds) {
                changeLog(__LINE__, lines.verified.arg(who, seen.at).arg(n).arg(kLooks));
                return Holds::New;
            }
            seenAt = seen.at;
        }
    }
    if (!seenAt.isEmpty()) {
        changeLog(__LINE__, lines.kept.arg(who, seenAt));
        return Holds::Other;
    }
    changeLog(__LINE__, lines.missed.arg(who).arg(kLooks).arg(asked));
    return Holds::Unknown;
}

SettingReadBack::Holds lookForChangedDevice(const DeviceInfo* device)
{
    const QString who = QStringLiteral("%1 (%2)").arg(device->ip(), device->mac());
    const QString mac = device->macKey();
    if (mac.isEmpty()) {
        changeLog(__LINE__,
            QStringLiteral("%1: the network change went out and its answer was lost; without a MAC the "
                           "device cannot be looked for")
                .arg(who));
        return SettingReadBack::Holds::Unknown;
    }
    QStringList addresses;
    if (!device->newIp.isEmpty())
        addresses << device->newIp;
    if (!addresses.contains(device->ip()))
        addresses << device->ip();
    const QString asked = device->newIp.isEmpty() ? device->ip() : device->newIp;
    const LookLines lines {
        QStringLiteral("%1: the network change's answer was lost, but a search found the device at %2 as "
                       "asked: verified (look %3 of at most %4)"),
        QStringLiteral("%1: the network change's answer was lost and searches found the device at %2, not "
                       "as asked: it kept its settings"),
        QStringLiteral("%1: the network change's answer was lost and %2 searches did not find the device "
                       "at %3 or where it was: it may have taken the change"),
    };
    // Each look is a search of its own length (kLookMs): no pause between.
    return settleByLooks(who, asked, lines, [&](int) {
        std::vector<Sighting> seen;
        for (const VLNET_SEARCH_DEV_RSP& found : ChangeLook::run(addresses, mac)) {
            const QString at
                = QStringLiteral("%1, mask %2, gateway %3, mode %4, ports %5/%6")
                      .arg(recordText(found.ip), recordText(found.netmask), recordText(found.gateway))
                      .arg(found.network_mode)
                      .arg(found.media_port)
                      .arg(found.web_port);
            seen.push_back({ at, holdsNewSettings(device, found) });
        }
        return seen;
    });
}

bool holdsOnvifSettings(const DeviceInfo* device, const VLONVIF_NETWORK_PARAM& found, int port)
{
    if (found.address_mode != modeByte(device) || (port != 0 && found.web_port != port))
        return false;
    char gateway[16] = {};
    ipv4ToText(found.gateway, gateway, sizeof gateway);
    if (!sameAddress(device->newGateway, QLatin1String(gateway)))
        return false;
    if (device->addressMode == 0)
        return true;
    char ip[16] = {};
    char mask[16] = {};
    ipv4ToText(found.ipv4, ip, sizeof ip);
    ipv4ToText(found.netmask, mask, sizeof mask);
    return sameAddress(device->newIp, QLatin1String(ip)) && sameAddress(device->newMask, QLatin1String(mask));
}

SettingReadBack::Holds lookForOnvifDevice(const DeviceInfo* device, int port)
{
    struct Place {
        QString ip;
        int port;
    };
    const Place was { device->ip(), device->webPort() };
    const Place asked { device->newIp.isEmpty() ? was.ip : device->newIp, port != 0 ? port : was.port };
    QList<Place> places { asked };
    if (!sameAddress(asked.ip, was.ip) || asked.port != was.port)
        places << was;
    const QString who = QStringLiteral("%1 (%2)").arg(device->ip(), device->mac());
    const LookLines lines {
        QStringLiteral("%1: the ONVIF change's answer was lost, but the device at %2 holds the settings "
                       "asked for: verified (look %3 of at most %4)"),
        QStringLiteral("%1: the ONVIF change's answer was lost and the device at %2 does not hold the "
                       "settings asked for: it kept its settings"),
        QStringLiteral("%1: the ONVIF change's answer was lost and %2 looks found the device neither at %3 "
                       "nor where it was: it may have taken the change"),
    };
    return settleByLooks(who, QStringLiteral("%1:%2").arg(asked.ip).arg(asked.port), lines, [&](int look) {
        if (look > 1 && !DeviceIo::sleepFor(lookMs()))
            return std::vector<Sighting>();
        std::vector<Sighting> seen;
        for (const Place& place : places) {
            SettingReadBack::Target target;
            target.ip = place.ip;
            target.port = place.port;
            target.user = device->user;
            target.password = device->password;
            const SettingReadBack::OnvifLogin login(target);
            VLONVIF_NETWORK_PARAM found;
            if (!login.handle() || !WorkerFrame::queryOnvifNetwork(login.handle(), found))
                continue;
            char ip[16] = {};
            ipv4ToText(found.ipv4, ip, sizeof ip);
            const QString at = QStringLiteral("%1:%2 (asked there: %3, mode %4)")
                                   .arg(place.ip)
                                   .arg(place.port)
                                   .arg(QLatin1String(ip))
                                   .arg(found.address_mode);
            seen.push_back({ at, holdsOnvifSettings(device, found, port) });
        }
        return seen;
    });
}

int onvifPort(const DeviceInfo* device)
{
    const GKAppSetting* settings = GKAppSetting::instance();
    const EditionProfile::Devices& edition = settings->profile().devices;
    if (edition.webInterfaceForMulticastFinds && settings->onSearchPage())
        return device->searchSource.load() != 0 ? device->httpPort : device->newWebPort;
    return settings->protocol() != 0 ? device->newWebPort : device->httpPort;
}

void fillOnvifNetwork(const DeviceInfo* device, VLONVIF_NETWORK_PARAM& record)
{
    if (!device->newIp.isEmpty())
        ipv4Bytes(device->newIp, record.ipv4);
    if (!device->newMask.isEmpty())
        ipv4Bytes(device->newMask, record.netmask);
    if (!device->newGateway.isEmpty())
        ipv4Bytes(device->newGateway, record.gateway);
    if (const int port = onvifPort(device))
        record.web_port = port;
    record.address_mode = modeByte(device);
}

} // namespace NetworkSettings

using namespace NetworkSettings;

void DeviceInfo::modifyDevice()
{
    const ModifyTransport transport = modifyTransport(this);
    if (transport == ModifyTransport::Multicast && refusesMulticastUpdate(this)) {
        setStatus(DeviceStatus::MulticastNotSent);
        releaseFromPages(this, false);
        return;
    }
    // The search page does not hold its edits to what the transport takes.
    const QString refused = credentialsRefusal(this, transport);
    if (!refused.isEmpty()) {
        setStatus(DeviceStatus::Failed);
        setStatusReason(refused);
        releaseFromPages(this, false);
        return;
    }
    if (transport == ModifyTransport::Multicast) {
        const QByteArray request = multicastUpdateRequest(this, password);
        // The request carries the password in clear.
        qDebug().noquote() << "DeviceInfo::modifyDevice" << QString::fromUtf8(multicastUpdateLogText(this));
        // A handle of an update that never reported would be lost.
        if (multicast_handle* old = updateHandle.exchange(nullptr))
            stopUpdate(old);
        updateAnswersLost = false;
        // Counted before it starts: its last call may come at any moment.
        UpdateCheck::updateStarted();
        multicast_handle* handle = WriteSender::startUpdate(
            WriteTable::Write::ModifyByMulticast, request.constData(), &multiUpdateCallback, this);
        if (!handle) {
            UpdateCheck::updateEnded();
            // No reply will ever come: the pages would wait for the device
            // (and stay disabled) for good.
            setStatus(DeviceStatus::Failed);
            releaseFromPages(this, false);
            return;
        }
        updateHandle.store(handle);
        return;
    }

    const VLNET_NEW_DEV_INFO record = newDevInfoRecord(this);
    const int status
        = WriteSender::settle(WriteSender::setNewDevInfo(WriteTable::Write::ModifyByVlnet, record),
            DeviceStatus::Succeeded, DeviceStatus::Failed, [this] { return lookForChangedDevice(this); });
    const bool ok = status == DeviceStatus::Succeeded;
    if (ok)
        storeNewSettings(this);
    setStatus(status);
    releaseFromPages(this, ok);
}

void VL_CALL DeviceInfo::multiUpdateCallback(const char* json, void* user)
{
    if (!json) {
        // The update's last call, also when it was stopped.
        if (user)
            UpdateCheck::updateEnded();
        return;
    }
    if (user)
        static_cast<DeviceInfo*>(user)->onMultiUpdateReply(json);
}

void DeviceInfo::onMultiUpdateReply(const char* json)
{
    // A reply after the update was stopped belongs to no one.
    if (!json || !updateHandle.load())
        return;
    const MulticastCall call = readMulticastCall(json);
    if (call.kind == MulticastCall::Kind::Notice) {
        // The wrapper's word about the update, not this device's answer:
        // its own result still follows, and ends the update.
        if (call.answersLost)
            updateAnswersLost = true;
        GKAppSetting::instance()->log(QStringLiteral("DeviceInfo::onMultiUpdateReply"), __LINE__,
            QStringLiteral("%1 (%2): the multicast update says: %3").arg(ip(), mac(), call.notice));
        return;
    }
    if (call.kind != MulticastCall::Kind::Reply)
        return;
    const int code = updateReplyCode(call.object, devId(), lastStatus());
    QCoreApplication::postEvent(
        this, new QMultiEvent(MultiUpdateEvent, code, updateReplyFirstPassAnswered(call.object)));
}

// The reply's event (GUI thread): the update ends, or waits for a look at
// the device when its answer may hide settings it took. A notice of lost
// answers came before the reply on the wrapper's thread, which posted the
// reply after it.
void DeviceStateMachine::multiUpdate(DeviceInfo* d, int code, bool firstPassAnswered)
{
    if (multicast_handle* h = d->updateHandle.exchange(nullptr))
        stopUpdate(h);
    if (UpdateCheck::wanted(code, firstPassAnswered, d->updateAnswersLost.load())) {
        UpdateCheck::instance()->add(d, code, firstPassAnswered);
        return;
    }
    endMulticastUpdate(d, multicastUpdateStatus(code));
}

void DeviceStateMachine::endMulticastUpdate(DeviceInfo* d, int status)
{
    d->setStatus(status);
    if (d->searchPage)
        d->searchPage->removeWorkDevice(d, true, true);
    if (d->deviceInfoPage)
        d->deviceInfoPage->removeWorkDevice(d, true);
}

void DeviceInfo::modifyOnvifDevice()
{
    VLONVIF_NETWORK_PARAM record;
    std::memset(&record, 0, sizeof record);
    record.size = sizeof record;
    bool ok = true;
    // Without the library's time-outs set a query could wait long; the set
    // then goes on the zero record, whose zero fields keep the device's
    // values.
    if (GKAppSetting::instance()->onvifTimeoutsSet())
        ok = WorkerFrame::queryOnvifNetwork(connectionHandle, record);
    int port = 0;
    int status = DeviceStatus::Failed;
    if (ok) {
        fillOnvifNetwork(this, record);
        port = onvifPort(this);
        VLONVIF_SET_PARAM set;
        std::memset(&set, 0, sizeof set);
        set.command = VLONVIF_CMD_NETWORK;
        set.record = &record;
        // A change whose answer was lost is never sent again: the device
        // is looked for where it was asked to go.
        status = WriteSender::settle(
            WriteSender::onvifSetParam(WriteTable::Write::ModifyByOnvif, connectionHandle, set),
            DeviceStatus::Succeeded, DeviceStatus::Failed,
            [this, port] { return lookForOnvifDevice(this, port); });
    }
    if (status != DeviceStatus::Succeeded) {
        setStatus(status);
        logoutDevice(__LINE__);
        return;
    }
    SearchDevRsp& found = searchRecord;
    if (!newIp.isEmpty())
        storeAddress(found.sdk.ip, newIp);
    if (!newGateway.isEmpty())
        storeAddress(found.sdk.gateway, newGateway);
    if (!newMask.isEmpty())
        storeAddress(found.sdk.netmask, newMask);
    // The port the device was given, whichever of the two it was.
    if (port != 0)
        found.sdk.web_port = std::uint32_t(port);
    found.sdk.network_mode = modeByte(this);
    setStatus(DeviceStatus::Succeeded);
}

namespace
{

// 0 is a failure and 2 a user without the right; only these two fail the
// NTP switch's calls.
bool ntpCallFailed(int result)
{
    return result == 0 || result == 2;
}

// The device's time record (which holds the NTP switch) on the login
// `handle`.
bool queryNtpRecord(int handle, VLNET_TIME_PARAM& time)
{
    std::memset(&time, 0, sizeof time);
    time.size = sizeof time;
    VLNET_QUERY_PARAM_EX query;
    std::memset(&query, 0, sizeof query);
    query.command = VLNET_PARAM_TIME;
    query.buffer = &time;
    query.buffer_size = sizeof time;
    return !ntpCallFailed(VLNetQueryParamEx(handle, &query));
}

} // namespace

void DeviceInfo::enableNtp()
{
    VLNET_TIME_PARAM time;
    if (!queryNtpRecord(connectionHandle, time)) {
        setStatus(DeviceStatus::Failed);
        return;
    }
    time.use_ntp = 1;
    VLNET_SET_PARAM set;
    std::memset(&set, 0, sizeof set);
    set.command = VLNET_PARAM_TIME;
    set.record = &time;
    WriteSender::Answer answer = WriteSender::setParam(WriteTable::Write::NtpByVlnet, connectionHandle, set);
    // Any answer but 0 and 2 is the device's yes.
    if (answer.fits && !ntpCallFailed(answer.result))
        answer.result = 1;
    // A set whose answer was lost is read back by the query it began with,
    // on a login of its own (SettingReadBack.h).
    setStatus(WriteSender::settleOnOwnLogin(
        this, answer,
        [](int handle) {
            VLNET_TIME_PARAM read;
            if (!queryNtpRecord(handle, read))
                return SettingReadBack::Holds::Unknown;
            return read.use_ntp == 1 ? SettingReadBack::Holds::New : SettingReadBack::Holds::Other;
        },
        DeviceStatus::Succeeded, DeviceStatus::Failed));
}
