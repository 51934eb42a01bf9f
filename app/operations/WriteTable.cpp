#include "operations/WriteTable.h"

#include "vlnet.h"

#include <array>
#include <iterator>

namespace WriteTable
{
namespace
{

using D = DeviceInfo;
using W = Write;
using P = Page;
using T = Transport;
using S = Settle;
constexpr int kNoOperation = DeviceInfo::NoOperation;
constexpr Site kNoSite {};
constexpr int kNone = DeviceStatus::None;
constexpr int kOk = DeviceStatus::Succeeded;
constexpr int kFailed = DeviceStatus::Failed;

// Where the sites are.
constexpr const char* kNetwork = "operations/network/NetworkSettings.cpp";
constexpr const char* kMachine = "operations/DeviceStateMachine.cpp";
constexpr const char* kMaintenance = "operations/maintenance/MaintenanceRequests.cpp";
constexpr const char* kDateTime = "operations/maintenance/DateTimeWorker.cpp";
constexpr const char* kReboot = "operations/maintenance/RebootWorkers.cpp";
constexpr const char* kStreamOsd = "operations/stream_osd/StreamOsdSettings.cpp";
constexpr const char* kRestore = "operations/restore/RestoreDefaultsWorkers.cpp";
constexpr const char* kTransfer = "operations/transfer/ConfigTransfer.cpp";
constexpr const char* kPassword = "operations/transfer/PasswordChange.cpp";
constexpr const char* kNaming = "operations/naming/DeviceNameWorkers.cpp";
constexpr const char* kVideoFormat = "operations/video_format/VideoFormatFlow.cpp";

// The calls and paths.
constexpr const char* kSetParam = "VLNetSetParam";
constexpr const char* kSetParamEx = "VLNetSetParamEx";
constexpr const char* kRemoteTest = "VLNetRemoteTest";
constexpr const char* kResetSet = "/API/Maintenance/Reset/Set";
constexpr const char* kRebootSet = "/API/Maintenance/DeviceReboot/Set";
constexpr const char* kUserSet = "/API/SystemConfig/User/Set";
constexpr const char* kTokenPath = "/API/Maintenance/SystemUpgrade/Token";

// The read-backs.
constexpr const char* kByAddress = "the device found, or logged in to, at its new address";
constexpr const char* kByVersion
    = "the upgrade's search for the device once it restarted: its version (no answer: a failed upgrade)";
constexpr const char* kByActivation
    = "a multicast search for the device: activated with the password, or not";
constexpr const char* kVlnetPassword
    = "a VLNet login of its own with the new password, then (refused) with the old";
constexpr const char* kWebPassword = "a web login of its own with the new password";

// One row per write, in the order of Write.
constexpr Row kRows[] = {
    // write, operation, page, transport, site, second site, message, settle, read back, taken, failed
    { W::ModifyByMulticast, D::Modify, P::None, T::Multicast, { kNetwork, "vl_start_multi_update" }, kNoSite,
        0, S::NewAddress,
        "a multicast search by MAC once no other update runs (UpdateCheck): found at the address, mask and "
        "gateway asked for",
        DeviceStatus::MulticastSucceeded, DeviceStatus::MulticastNoResponse },
    { W::ModifyByVlnet, D::Modify, P::None, T::VLNet, { kNetwork, "VLNetSetNewDevInfoEx" }, kNoSite, 0,
        S::NewAddress, kByAddress, kOk, kFailed },
    { W::ModifyByOnvif, D::OnvifModify, P::None, T::Onvif, { kNetwork, "VLOnvifSetParam" }, kNoSite, 511,
        S::NewAddress, kByAddress, kOk, kFailed },
    { W::UpgradeByVlnet, D::Upgrade, P::None, T::VLNet,
        { "upgrade/UpgradeUpload.cpp", "VLNetStartRemoteUpgradeEx" }, kNoSite, 0, S::Query, kByVersion,
        DeviceStatus::UpgradeCompleted, DeviceStatus::UpgradeFailed },
    { W::UpgradeToken, D::Upgrade, P::None, T::WebGui,
        { "upgrade/UpgradeRequests.h", "API/Maintenance/SystemUpgrade/Token" }, kNoSite, 0, S::AnswerLost, "",
        DeviceStatus::Uploading, DeviceStatus::UploadInterrupted },
    { W::UpgradeUpload, D::Upgrade, P::None, T::Web, { "devices/UploadThread.cpp", "upload" },
        { "upgrade/UpgradeRequests.h", "API/Maintenance/SystemUpgrade/Upgrade" }, 0, S::Query, kByVersion,
        DeviceStatus::UpgradeCompleted, DeviceStatus::UpgradeFailed },
    { W::AutoUpgradeByVlnet, D::AutoUpgrade, P::None, T::VLNet,
        { "upgrade/AutoUpgradeDevice.cpp", "VLNetStartRemoteUpgrade" }, kNoSite, 0, S::Query, kByVersion,
        DeviceStatus::FoundAgain, DeviceStatus::SearchEnded },
    { W::AutoUpgradeToken, D::AutoUpgrade, P::None, T::Web, { "upgrade/AutoUpgradeDevice.cpp", kTokenPath },
        kNoSite, 0, S::AnswerLost, "", DeviceStatus::AutoUploading, DeviceStatus::UploadInterrupted },
    { W::DeviceInfoRecord, D::SetSdkDevInfo, P::None, T::VLNet, { kMachine, kSetParamEx }, kNoSite,
        VLNET_PARAM_DEVICE_INFO, S::Query,
        "VLNetGetDevInfo on a login of its own: the device name and type written", kOk, kFailed },
    { W::ProductInfoRecord, D::SetSdkDevInfo, P::None, T::VLNet, { kMachine, kSetParamEx }, kNoSite,
        VLNET_PARAM_PRODUCT_INFO, S::Query,
        "VLNetQueryParam 582 on a login of its own: the function code and type written", kOk, kFailed },
    { W::SdkDefaults, D::SdkDefault, P::None, T::VLNet, { kRestore, kSetParam }, kNoSite, VLNET_PARAM_RESET,
        S::AnswerLost, "", kOk, kFailed },
    { W::PtzDefaults, D::PtzDefault, P::None, T::VLNet, { kMachine, "VLNetPTZControl" }, kNoSite, 0,
        S::AnswerLost, "", kOk, kFailed },
    { W::ImportByVlnet, D::ImportConfig, P::None, T::VLNet, { kTransfer, "VLNetRemoteParamImportNew" },
        kNoSite, 0, S::AnswerLost, "", DeviceStatus::Imported, DeviceStatus::ImportFailed },
    { W::ImportByWeb, D::ImportConfig, P::None, T::Web, { kTransfer, "/API/Maintenance/ParamManagement/Set" },
        kNoSite, 0, S::AnswerLost, "", DeviceStatus::Imported, DeviceStatus::ImportFailed },
    { W::NtpByVlnet, D::EnableNtp, P::None, T::VLNet, { kNetwork, kSetParam }, kNoSite, VLNET_PARAM_TIME,
        S::Query, "VLNetQueryParamEx 524 on a login of its own: NTP on", kOk, kFailed },
    { W::PasswordByVlnet, D::ChangePassword, P::None, T::VLNet, { kPassword, kSetParam }, kNoSite,
        VLNET_PARAM_USERS, S::Login, kVlnetPassword, kOk, kFailed },
    { W::PasswordByWeb, D::ChangePassword, P::None, T::Web, { kPassword, kUserSet }, kNoSite, 0, S::Login,
        kWebPassword, kOk, kFailed },
    { W::StreamByVlnet, D::SetStream, P::None, T::VLNet, { kStreamOsd, kSetParam }, kNoSite,
        VLNET_PARAM_MAIN_STREAM, S::Query,
        "VLNetQueryParam 570, 571 or 572 on a login of its own: the stream's first record", kOk, kFailed },
    { W::MainStreamByWeb, D::SetStream, P::None, T::Web, { kStreamOsd, "/API/StreamConfig/MainStream/Set" },
        kNoSite, 0, S::Query, "/API/StreamConfig/MainStream/Get on a client of its own: CH1", kOk, kFailed },
    { W::SubStreamByWeb, D::SetStream, P::None, T::Web, { kStreamOsd, "/API/StreamConfig/SubStream/Set" },
        kNoSite, 0, S::Query, "/API/StreamConfig/SubStream/Get on a client of its own: CH1", kOk, kFailed },
    { W::MobileStreamByWeb, D::SetStream, P::None, T::Web,
        { kStreamOsd, "/API/StreamConfig/MobileStream/Set" }, kNoSite, 0, S::Query,
        "/API/StreamConfig/MobileStream/Get on a client of its own: CH1", kOk, kFailed },
    { W::DateTimeByVlnet, D::DateTime, P::None, T::VLNet, { kMaintenance, kSetParam }, kNoSite,
        VLNET_PARAM_TIME, S::Query,
        "VLNetQueryParamEx 524 on a login of its own: the clock run on from the time written, the zone", kOk,
        kFailed },
    { W::DateTimeByWeb, D::DateTime, P::None, T::Web, { kDateTime, "/API/SystemConfig/DateTime/Set" },
        kNoSite, 0, S::Query,
        "/API/SystemConfig/DateTime/Get on a client of its own: the clock run on from the time written, "
        "the zone",
        kOk, kFailed },
    { W::OsdByVlnet, D::SetOsd, P::None, T::VLNet, { kStreamOsd, kSetParam }, kNoSite, VLNET_PARAM_OSD,
        S::Query, "VLNetQueryParam 573 on a login of its own: positions and name of the first record", kOk,
        kFailed },
    { W::OsdByWeb, D::SetOsd, P::None, T::Web, { kStreamOsd, "/API/ChannelConfig/OSD/Set" }, kNoSite, 0,
        S::Query, "/API/ChannelConfig/OSD/Get on a client of its own: CH1's name and positions", kOk,
        kFailed },
    { W::RestoreByVlnet, D::RestoreDefaults, P::None, T::VLNet, { kRestore, kSetParam }, kNoSite,
        VLNET_PARAM_RESET, S::AnswerLost, "", kOk, kFailed },
    { W::RestoreItemsByWeb, D::RestoreDefaults, P::None, T::Web, { kRestore, kResetSet }, kNoSite, 0,
        S::AnswerLost, "", kOk, kFailed },
    { W::RestoreFactoryTypeByWeb, D::RestoreDefaults, P::None, T::Web, { kRestore, kResetSet }, kNoSite, 0,
        S::AnswerLost, "", kOk, kFailed },
    { W::ActivateByMulticast, D::Activate, P::None, T::Multicast, { kMaintenance, "vl_start_multi_activate" },
        kNoSite, 0, S::Query, kByActivation, DeviceStatus::MulticastSucceeded,
        DeviceStatus::MulticastNoResponse },
    { W::AutoActivateByMulticast, D::AutoActivate, P::None, T::Multicast,
        { kMaintenance, "vl_start_multi_activate" }, kNoSite, 0, S::Query, kByActivation,
        DeviceStatus::MulticastSucceeded, DeviceStatus::MulticastNoResponse },
    { W::RebootByVlnet, D::Reboot, P::None, T::VLNet, { kReboot, kRemoteTest }, kNoSite, VLNET_TEST_REBOOT,
        S::AnswerLost, "", DeviceStatus::RebootAccepted, DeviceStatus::RebootFailed },
    { W::RebootByWeb, D::Reboot, P::None, T::Web, { kReboot, kRebootSet }, kNoSite, 0, S::AnswerLost, "",
        DeviceStatus::RebootAccepted, DeviceStatus::RebootFailed },
    { W::RecoveryRebootByVlnet, D::RecoveryReboot, P::None, T::VLNet, { kReboot, kRemoteTest }, kNoSite,
        VLNET_TEST_REBOOT, S::AnswerLost, "", DeviceStatus::RebootAccepted, DeviceStatus::RebootFailed },
    { W::RecoveryRebootByWeb, D::RecoveryReboot, P::None, T::Web, { kReboot, kRebootSet }, kNoSite, 0,
        S::AnswerLost, "", DeviceStatus::RebootAccepted, DeviceStatus::RebootFailed },
    { W::NameTypeByVlnet, D::ChangeDevice, P::None, T::VLNet, { kNaming, kSetParamEx }, kNoSite,
        VLNET_PARAM_DEVICE_INFO, S::Query, "VLNetGetDevInfo on a login of its own: the name and type written",
        DeviceStatus::Changed, DeviceStatus::ChangeRefused },
    { W::NameTypeByWeb, D::ChangeDevice, P::None, T::Web, { kNaming, "/API/Maintenance/Customfactory/Set" },
        kNoSite, 0, S::Query,
        "/API/Maintenance/Customfactory/Get on a client of its own: the name and type written",
        DeviceStatus::Changed, DeviceStatus::ChangeRefused },
    { W::AutoRestoreByVlnet, D::AutoRestore, P::None, T::VLNet, { kRestore, kSetParam }, kNoSite,
        VLNET_PARAM_RESET, S::AnswerLost, "", kOk, kFailed },
    { W::AutoRestoreByWeb, D::AutoRestore, P::None, T::Web, { kRestore, kResetSet }, kNoSite, 0,
        S::AnswerLost, "", kOk, kFailed },
    { W::VideoFormatFirstPassword, D::VideoFormat, P::None, T::WebGui,
        { kVideoFormat, "API/FirstLogin/Password/Set" }, kNoSite, 0, S::Login,
        "the flow's login with the first-login password", DeviceStatus::VideoFormatStarting,
        DeviceStatus::VideoFormatFailed },
    { W::VideoFormatSet, D::VideoFormat, P::None, T::WebGui,
        { kVideoFormat, "API/Maintenance/Customfactory/Set" }, kNoSite, 0, S::Query,
        "the flow's search once the device restarted: the format it names", DeviceStatus::VideoFormatTaken,
        DeviceStatus::VideoFormatRequestFailed },
    { W::VideoFormatReset, D::VfReset, P::None, T::WebGui, { kVideoFormat, "API/Maintenance/Reset/Set" },
        kNoSite, 0, S::NewAddress, "the flow's search: the device reset, at its factory address",
        DeviceStatus::RestoredToFactoryDefaults, DeviceStatus::VideoFormatFailed },
    { W::DialogPasswordByVlnet, kNoOperation, P::DialogUser, T::VLNet, { "pages/ui/User.cpp", kSetParam },
        kNoSite, VLNET_PARAM_USERS, S::Login, kVlnetPassword, kNone, kNone },
    { W::DialogPasswordByWeb, kNoOperation, P::DialogUser, T::Web, { kPassword, kUserSet }, kNoSite, 0,
        S::Login, kWebPassword, kNone, kNone },
    { W::DialogRestoreByVlnet, kNoOperation, P::DialogDefault, T::VLNet,
        { "pages/ui/Default.cpp", kSetParam }, kNoSite, VLNET_PARAM_RESET, S::AnswerLost, "", kNone, kNone },
    { W::DialogRestoreByWeb, kNoOperation, P::DialogDefault, T::Web, { "pages/ui/Default.cpp", kResetSet },
        kNoSite, 0, S::AnswerLost, "", kNone, kNone },
    { W::DialogRebootByVlnet, kNoOperation, P::DialogReboot, T::VLNet, { "pages/ui/Reboot.cpp", kRemoteTest },
        kNoSite, VLNET_TEST_REBOOT, S::AnswerLost, "", kNone, kNone },
    { W::DialogRebootByWeb, kNoOperation, P::DialogReboot, T::Web, { kReboot, kRebootSet }, kNoSite, 0,
        S::AnswerLost, "", kNone, kNone },
    { W::FirstPasswordByVlnet, kNoOperation, P::LoginPage, T::VLNet,
        { "pages/ui/LoginFrame.cpp", "VLNetStartSavePasword" }, kNoSite, 0, S::Login,
        "a login with the typed password", kNone, kNone },
    { W::FirstPasswordByWeb, kNoOperation, P::LoginPage, T::Web,
        { "pages/FirstPassword.cpp", "/API/FirstLogin/Password/Set" }, kNoSite, 0, S::Login,
        "a login with the typed password", kNone, kNone },
};

// The operations that send nothing that may change a device: reads, the
// export, a comparison, a search, and the developer switches' write, which
// the devices do not take over this program (it only says so).
constexpr int kWritesNothing[] = { D::ExportConfig, D::OnvifQuery, D::QueryVersion, D::CompareVersion,
    D::GetStream, D::GetOsd, D::GetDevMode, D::SetDevMode, D::AutoSearch, D::VfReboot };
// The codes of DeviceInfo::Operation that name no operation.
constexpr int kUnusedCodes[] = { 12, 28 };

constexpr bool listed(const int (&list)[std::size(kWritesNothing)], int code)
{
    for (int c : list) {
        if (c == code)
            return true;
    }
    return false;
}

constexpr bool unused(int code)
{
    for (int c : kUnusedCodes) {
        if (c == code)
            return true;
    }
    return false;
}

constexpr bool rowsInOrder()
{
    int expected = 0;
    for (const Row& row : kRows) {
        if (int(row.write) != expected)
            return false;
        ++expected;
    }
    return expected == int(Write::Count);
}
static_assert(rowsInOrder(), "one row per Write, in its order");

constexpr int rowsOf(int operation)
{
    int n = 0;
    for (const Row& row : kRows) {
        if (row.operation == operation)
            ++n;
    }
    return n;
}

// Every operation of the catalogue either writes (it has rows) or is listed
// as writing nothing, never both.
constexpr bool catalogueCovered()
{
    for (int code = 0; code < DeviceInfo::OperationEnd; ++code) {
        if (unused(code))
            continue;
        if ((rowsOf(code) > 0) == listed(kWritesNothing, code))
            return false;
    }
    return true;
}
static_assert(catalogueCovered(), "every operation has its writes' rows or is listed as writing nothing");

// An operation's row names no page, a page's row no operation; a row read
// back says how, one settled as lost says nothing.
constexpr bool rowsWellFormed()
{
    for (const Row& row : kRows) {
        if ((row.page == Page::None) == (row.operation == kNoOperation))
            return false;
        if (!row.site.file || !row.site.request || !row.readBack)
            return false;
        if ((row.settle == Settle::AnswerLost) != (row.readBack[0] == '\0'))
            return false;
    }
    return true;
}
static_assert(rowsWellFormed(), "each row names one sender, its site, and how it is read back");

} // namespace

const Row* begin()
{
    return std::begin(kRows);
}

const Row* end()
{
    return std::end(kRows);
}

std::size_t size()
{
    return std::size(kRows);
}

const Row& row(Write write)
{
    return kRows[std::size_t(write)];
}

std::size_t countOf(int operation)
{
    return std::size_t(rowsOf(operation));
}

bool writesNothing(int operation)
{
    return listed(kWritesNothing, operation);
}

const char* nameOf(Write write)
{
    static constexpr const char* kNames[] = { "ModifyByMulticast", "ModifyByVlnet", "ModifyByOnvif",
        "UpgradeByVlnet", "UpgradeToken", "UpgradeUpload", "AutoUpgradeByVlnet", "AutoUpgradeToken",
        "DeviceInfoRecord", "ProductInfoRecord", "SdkDefaults", "PtzDefaults", "ImportByVlnet", "ImportByWeb",
        "NtpByVlnet", "PasswordByVlnet", "PasswordByWeb", "StreamByVlnet", "MainStreamByWeb",
        "SubStreamByWeb", "MobileStreamByWeb", "DateTimeByVlnet", "DateTimeByWeb", "OsdByVlnet", "OsdByWeb",
        "RestoreByVlnet", "RestoreItemsByWeb", "RestoreFactoryTypeByWeb", "ActivateByMulticast",
        "AutoActivateByMulticast", "RebootByVlnet", "RebootByWeb", "RecoveryRebootByVlnet",
        "RecoveryRebootByWeb", "NameTypeByVlnet", "NameTypeByWeb", "AutoRestoreByVlnet", "AutoRestoreByWeb",
        "VideoFormatFirstPassword", "VideoFormatSet", "VideoFormatReset", "DialogPasswordByVlnet",
        "DialogPasswordByWeb", "DialogRestoreByVlnet", "DialogRestoreByWeb", "DialogRebootByVlnet",
        "DialogRebootByWeb", "FirstPasswordByVlnet", "FirstPasswordByWeb" };
    static_assert(std::size(kNames) == std::size_t(Write::Count), "a name per Write");
    return kNames[std::size_t(write)];
}

const char* nameOf(Transport transport)
{
    switch (transport) {
    case Transport::VLNet:
        return "VLNet";
    case Transport::Web:
        return "web";
    case Transport::WebGui:
        return "web (the GUI thread's requests)";
    case Transport::Multicast:
        return "multicast";
    case Transport::Onvif:
        return "ONVIF";
    }
    return "";
}

const char* nameOf(Settle settle)
{
    switch (settle) {
    case Settle::Query:
        return "read back by a query";
    case Settle::Login:
        return "read back by a login";
    case Settle::NewAddress:
        return "found at its new address";
    case Settle::AnswerLost:
        return "nothing to read: 96";
    }
    return "";
}

} // namespace WriteTable
