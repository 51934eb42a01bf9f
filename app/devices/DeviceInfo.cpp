/*
 * Sets up, tears down and reads one device record. The constructor clears every status to
 * kNoStatus and takes its credentials from the settings. The destructor first abandons the
 * record's web requests, then closeEverything stops each SDK, multicast and wrapper handle and the
 * upload thread. The accessors read searchRecord, preferring searchLongTexts wherever a fixed
 * field may hold only a cut of the answer. Login numbers only grow through beginLogin and
 * endLogin, and every LoginContext made for them stays in m_loginContexts until the record is
 * deleted.
 */
#include "devices/DeviceInfo.h"

#include "devices/DeviceTexts.h"
#include "devices/UploadThread.h"
#include "devices/WorkPool.h"
#include "shell/GKAppSetting.h"
#include "shell/TextTable.h"
#include "vl_sdk_wrapper.h"
#include "vlnet.h"
#include "vlonvifs.h"

#include <QCoreApplication>
#include <QTimer>
#include <memory>

namespace
{
// The language-text number videoFormat shows until a query reads the device's own format.
constexpr int kUnknownVideoFormatText = 318;
} // namespace

// Ordered by rising offset from -12 to +13 hours, fractional zones such as -4.5 and 5.75 included,
// so a nearest-offset search can walk the array in order.
const std::array<DeviceInfo::TimeZone, 34> DeviceInfo::timeZones = { {
    { -12.0f, 0 },
    { -11.0f, 1 },
    { -10.0f, 2 },
    { -9.0f, 3 },
    { -8.0f, 4 },
    { -7.0f, 5 },
    { -6.0f, 6 },
    { -5.0f, 7 },
    { -4.5f, 8 },
    { -4.0f, 9 },
    { -3.5f, 10 },
    { -3.0f, 11 },
    { -2.0f, 12 },
    { -1.0f, 13 },
    { 0.0f, 14 },
    { 1.0f, 15 },
    { 2.0f, 16 },
    { 3.0f, 17 },
    { 3.5f, 18 },
    { 4.0f, 19 },
    { 4.5f, 20 },
    { 5.0f, 21 },
    { 5.5f, 22 },
    { 5.75f, 23 },
    { 6.0f, 24 },
    { 6.5f, 25 },
    { 7.0f, 26 },
    { 8.0f, 27 },
    { 9.0f, 28 },
    { 9.5f, 29 },
    { 10.0f, 30 },
    { 11.0f, 31 },
    { 12.0f, 32 },
    { 13.0f, 33 },
} };

DeviceInfo::DeviceInfo(QObject* parent)
    : QObject(parent)
{
    // Until the first operation stores one, status() reads none for every family.
    for (std::atomic<int>& s : m_statuses)
        s.store(kNoStatus);
    GKAppSetting* settings = GKAppSetting::instance();
    user = settings->defaultUser();
    password = settings->defaultPassword();
    // Until setWorkParams sets it, any step that sends newPassword sends the default password.
    newPassword = password;
    videoFormat = TextTable::text(kUnknownVideoFormatText);
}

DeviceInfo::~DeviceInfo()
{
    // The web requests are dropped before the sessions they rely on are closed, so no continuation
    // runs against a half-closed record.
    abortHttpReplies();
    closeEverything();
}

// Every SDK handle below carries this record as its user pointer: once the
// record is gone, a callback of any of them would post to freed memory. Each
// stop returns only when no callback of its handle runs any more.
void DeviceInfo::endUploadThread()
{
    if (!uploadThread)
        return;
    httpRequest* thread = uploadThread;
    // Cleared before the wait, so a second call through this function finds no thread and cannot
    // delete the same object twice.
    uploadThread = nullptr;
    // The transfer ends at its next progress call, and from here on it
    // posts nothing to this record.
    thread->cancel();
    // Bounded by kUploadStopWaitMs (5000 ms).
    if (thread->wait(kUploadStopWaitMs)) {
        delete thread;
        return;
    }
    // Never terminated: a thread killed inside libcurl leaves its locks and
    // sockets behind, and deleting a running QThread ends the process. It
    // is deleted on the GUI thread once it has ended (an automatic upload's
    // thread object belongs to a pool thread, whose deleteLater would never
    // run).
    GKAppSetting::instance()->log(QStringLiteral("DeviceInfo::endUploadThread"), __LINE__,
        QStringLiteral("%1: the firmware upload did not stop within %2 ms; left to end by itself")
            .arg(mac())
            .arg(kUploadStopWaitMs));
    // Detached so that the record's deletion of its children does not take a thread that is still
    // running.
    thread->setParent(nullptr);
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return; // the process is ending; the thread goes with it
    // Whoever sees the end first deletes: the finish may come before the
    // connection is made, or be queued when the check below already saw it.
    auto deleted = std::make_shared<std::atomic<bool>>(false);
    // The lambda runs on the application object's thread. The wait() covers the gap between
    // finished being emitted and run() returning.
    QObject::connect(thread, &QThread::finished, app, [thread, deleted] {
        if (!deleted->exchange(true)) {
            thread->wait();
            delete thread;
        }
    });
    // A short second wait catches a finish that came before the connection was made. The shared
    // exchange lets exactly one of the two paths delete the thread.
    if (thread->wait(100) && !deleted->exchange(true))
        delete thread;
}

void DeviceInfo::closeEverything()
{
    endUploadThread();
    delete autoSearchTimer;
    autoSearchTimer = nullptr;

    if (multiSearchHandle) {
        vl_stop_multi_search(multiSearchHandle);
        multiSearchHandle = nullptr;
    }
    // Each handle is swapped to null before its stop, so a reply that arrives during the stop sees
    // no handle and is dropped.
    for (std::atomic<multicast_handle*>* handle : { &activationHandle, &autoActivationHandle }) {
        if (multicast_handle* h = handle->exchange(nullptr))
            vl_stop_multi_activate(h);
    }
    if (multicast_handle* h = updateHandle.exchange(nullptr))
        vl_stop_multi_update(h);
    if (upgradeHandle != 0)
        VLNetStopRemoteUpgrade(&upgradeHandle);
    // Reset even when no upgrade ran, so later checks find no session.
    upgradeHandle = 0;
    // The SDK connection is stopped before the wrapper device is destroyed.
    stopConnection();
    if (wrapperDevice) {
        vl_destroy_device(wrapperDevice); // logs out first
        wrapperDevice = nullptr;
    }
    // With this cleared, isBusy no longer counts a session.
    loggedIn = false;
}

quint64 DeviceInfo::beginLogin()
{
    // Pre-increment: the first login gets 1, so 0 keeps meaning no login.
    return ++m_login;
}

void DeviceInfo::endLogin()
{
    // Moves the number on without giving it to anyone. For example, login 3 ends and m_login
    // becomes 4, so codes tagged 3 fail isCurrentLogin, and the next beginLogin returns 5.
    ++m_login;
}

DeviceInfo::LoginContext* DeviceInfo::newLoginContext()
{
    auto context = std::make_unique<LoginContext>();
    context->device = this;
    context->login = beginLogin();
    // Never removed, and held by unique_ptr, so the pointer a late callback carries stays valid
    // for the record's whole life; one context accumulates per login.
    m_loginContexts.push_back(std::move(context));
    return m_loginContexts.back().get();
}

void DeviceInfo::stopConnection()
{
    if (connectionHandle == 0)
        return;
    // The stop must match the library that started the connection, which isOnvif records.
    if (isOnvif)
        VLOnvifConnectionStop(&connectionHandle);
    else
        VLNetConnectionStop(&connectionHandle);
    connectionHandle = 0;
}

// ---- Search record ----------------------------------------------------------

QString DeviceInfo::ip() const
{
    return recordText(searchRecord.sdk.ip);
}

QString DeviceInfo::mac() const
{
    return recordText(searchRecord.sdk.mac_addr);
}

QString DeviceInfo::macKey() const
{
    return ::macKey(mac());
}

QString DeviceInfo::devName() const
{
    const QString shown = wholeRecordText(searchRecord.sdk.device_name, searchLongTexts.deviceName);
    return isNameCut() ? shown + kAnswerCutMark : shown;
}

bool DeviceInfo::isNameCut() const
{
    return recordTextMayBeCut(searchRecord.sdk.device_name, searchLongTexts.deviceName);
}

QString DeviceInfo::devType() const
{
    return wholeRecordText(searchRecord.sdk.device_type, searchLongTexts.deviceType);
}

QString DeviceInfo::software() const
{
    return recordText(searchRecord.sdk.device_version);
}

QString DeviceInfo::netmask() const
{
    return recordText(searchRecord.sdk.netmask);
}

QString DeviceInfo::gateway() const
{
    return recordText(searchRecord.sdk.gateway);
}

QString DeviceInfo::dns1() const
{
    return recordText(searchRecord.sdk.dns1);
}

QString DeviceInfo::dns2() const
{
    return recordText(searchRecord.sdk.dns2);
}

QString DeviceInfo::manufacturer() const
{
    return wholeRecordText(searchRecord.sdk.manufacture, searchLongTexts.manufacturer);
}

QString DeviceInfo::serialNumber() const
{
    return wholeRecordText(searchRecord.sdk.serialnum, searchLongTexts.serialNumber);
}

QString DeviceInfo::devId() const
{
    return wholeRecordText(searchRecord.devId, searchLongTexts.devId);
}

QString DeviceInfo::devEnc() const
{
    return wholeRecordText(searchRecord.devEnc, searchLongTexts.devEnc);
}

QString DeviceInfo::p2pId() const
{
    // Only the first character is tested; the rest passes as the answer gave it.
    const char first = searchRecord.sdk.p2p_id[0];
    const bool alphanumeric
        = (first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z') || (first >= '0' && first <= '9');
    return alphanumeric ? wholeRecordText(searchRecord.sdk.p2p_id, searchLongTexts.p2pId) : QString();
}

int DeviceInfo::mediaPort() const
{
    return int(searchRecord.sdk.media_port);
}

int DeviceInfo::webPort() const
{
    return int(searchRecord.sdk.web_port);
}

int DeviceInfo::listedWebPort() const
{
    // Falls back to the session's port before any search has set searchedWebPort.
    return searchedWebPort != 0 ? searchedWebPort : webPort();
}

int DeviceInfo::networkMode() const
{
    return searchRecord.sdk.network_mode;
}

bool DeviceInfo::isActivated() const
{
    return searchRecord.sdk.is_first_login == 0;
}

int DeviceInfo::channelCount() const
{
    // Example: channel_number 8 and sys_channel_num 4 give 4; sys_channel_num 0 or 8 gives 8.
    if (GKAppSetting::instance()->profile().devices.analogChannelCount
        && searchRecord.analogChannelCount != 0)
        return searchRecord.analogChannelCount;
    const int channels = int(searchRecord.sdk.channel_number);
    const int system = int(searchRecord.sdk.sys_channel_num);
    return (system > 0 && system < channels) ? system : channels;
}

QString DeviceInfo::netModeText() const
{
    switch (searchRecord.sdk.network_mode) {
    case 0:
        return TextTable::text(56);
    case 1:
        return TextTable::text(57);
    case 2:
        return TextTable::text(58);
    case 3:
        return TextTable::text(188);
    case 4:
        return TextTable::text(187);
    default:
        // Any mode outside 0 to 4 shows this text.
        return TextTable::text(55);
    }
}

QString DeviceInfo::devDataText() const
{
    const VLNET_TIME& t = searchRecord.sdk.system_time;
    // A record whose date is out of range shows as blank rather than as a bogus date.
    if (t.year == 0 || t.month < 1 || t.month > 12 || t.day < 1 || t.day > 31)
        return QString();
    return QStringLiteral("%1-%2-%3").arg(t.year).arg(t.month).arg(t.day);
}

QString DeviceInfo::upgradeMatchText() const
{
    if (queriedVersion.isEmpty() || matchVersion.isEmpty())
        return QString();
    return matchVersion == queriedVersion ? TextTable::text(146) : TextTable::text(147);
}

bool DeviceInfo::webInterfaceProtocol()
{
    GKAppSetting* settings = GKAppSetting::instance();
    return settings->profile().devices.webInterfaceOnly || settings->protocol() == 0;
}

bool DeviceInfo::isBusy() const
{
    return loggedIn.load() || uploadSlotQueued.load() || uploadSlotHeld.load() || openUpgradeTasks.load() > 0
        || videoFormatRunning.load() || autoUpgradeRunning.load() || WorkPool::deviceTaskCount(this) > 0;
}
