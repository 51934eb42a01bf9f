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
using C = Call;
using S = Settle;
constexpr int kNoOperation = DeviceInfo::NoOperation;
constexpr int kNone = DeviceStatus::None;
constexpr int kOk = DeviceStatus::Succeeded;
constexpr int kFailed = DeviceStatus::Failed;
constexpr const char* kNoPath = nullptr;

// The files that name the rows.
constexpr const char* kNetwork = "operations/network/NetworkSettings.cpp";
constexpr const char* kMachine = "operations/DeviceStateMachine.cpp";
constexpr const char* kActivation = "operations/maintenance/ActivationWorkers.cpp";
constexpr const char* kDateTime = "operations/maintenance/DateTimeWorker.cpp";
constexpr const char* kReboot = "operations/maintenance/RebootWorkers.cpp";
constexpr const char* kDialogReboot = "operations/maintenance/DialogReboot.cpp";
constexpr const char* kStreamOsd = "operations/stream_osd/StreamOsdSettings.cpp";
constexpr const char* kRestore = "operations/restore/RestoreDefaultsWorkers.cpp";
constexpr const char* kDialogRestore = "operations/restore/DialogRestore.cpp";
constexpr const char* kTransfer = "operations/transfer/ConfigTransfer.cpp";
constexpr const char* kPassword = "operations/transfer/PasswordChange.cpp";
constexpr const char* kDialogPassword = "operations/transfer/DialogPassword.cpp";
constexpr const char* kNaming = "operations/naming/DeviceNameWorkers.cpp";
constexpr const char* kVideoFormat = "operations/video_format/VideoFormatFlow.cpp";
constexpr const char* kUpgrade = "upgrade/UpgradeUpload.cpp";
constexpr const char* kAutoUpgrade = "upgrade/AutoUpgradeDevice.cpp";
constexpr const char* kFirstPassword = "pages/FirstPassword.cpp";

// The paths.
constexpr const char* kResetSet = "/API/Maintenance/Reset/Set";
constexpr const char* kRebootSet = "/API/Maintenance/DeviceReboot/Set";
constexpr const char* kUserSet = "/API/SystemConfig/User/Set";
constexpr const char* kTokenPath = "/API/Maintenance/SystemUpgrade/Token";
constexpr const char* kUploadPath = "/API/Maintenance/SystemUpgrade/Upgrade";
constexpr const char* kCustomfactorySet = "/API/Maintenance/Customfactory/Set";
constexpr const char* kFirstPasswordSet = "/API/FirstLogin/Password/Set";

// The read-backs.
constexpr const char* kByAddress = "the device found, or logged in to, at its new address";
constexpr const char* kByVersion
    = "the upgrade's search for the device once it restarted: a new version taken, "
      "the old one not, none found 96";
constexpr const char* kByActivation
    = "a multicast search for the device: activated with the password, or not";
constexpr const char* kVlnetPassword
    = "a VLNet login of its own with the new password, then (refused) with the old";
constexpr const char* kWebPassword = "a web login of its own with the new password";

// One row per write, in the order of Write.
constexpr Row kRows[] = {
    // write, operation, page, transport, call, file, path, message, settle, read back, taken, failed
    { W::ModifyByMulticast, D::Modify, P::None, T::Multicast, C::MulticastUpdate, kNetwork, kNoPath, 0,
        S::NewAddress,
        "a multicast search by MAC once no other update runs (UpdateCheck): found at the address, mask and "
        "gateway asked for",
        DeviceStatus::MulticastSucceeded, DeviceStatus::MulticastNoResponse },
    { W::ModifyByVlnet, D::Modify, P::None, T::VLNet, C::VlnetSetNewDevInfo, kNetwork, kNoPath, 0,
        S::NewAddress, kByAddress, kOk, kFailed },
    { W::ModifyByOnvif, D::OnvifModify, P::None, T::Onvif, C::OnvifSetParam, kNetwork, kNoPath, 511,
        S::NewAddress, kByAddress, kOk, kFailed },
    { W::UpgradeByVlnet, D::Upgrade, P::None, T::VLNet, C::VlnetStartUpgradeEx, kUpgrade, kNoPath, 0,
        S::Version, kByVersion, DeviceStatus::UpgradeCompleted, DeviceStatus::UpgradeFailed },
    { W::UpgradeToken, D::Upgrade, P::None, T::Web, C::WebPost, kUpgrade, kTokenPath, 0, S::AnswerLost, "",
        DeviceStatus::Uploading, DeviceStatus::UploadInterrupted },
    { W::UpgradeUpload, D::Upgrade, P::None, T::Web, C::WebUpload, kUpgrade, kUploadPath, 0, S::Version,
        kByVersion, DeviceStatus::UpgradeCompleted, DeviceStatus::UpgradeFailed },
    { W::AutoUpgradeByVlnet, D::AutoUpgrade, P::None, T::VLNet, C::VlnetStartUpgrade, kAutoUpgrade, kNoPath,
        0, S::Version, kByVersion, DeviceStatus::FoundAgain, DeviceStatus::UpgradeFailed },
    { W::AutoUpgradeToken, D::AutoUpgrade, P::None, T::Web, C::WebPost, kAutoUpgrade, kTokenPath, 0,
        S::AnswerLost, "", DeviceStatus::AutoUploading, DeviceStatus::UploadInterrupted },
    { W::AutoUpgradeUpload, D::AutoUpgrade, P::None, T::Web, C::WebUpload, kAutoUpgrade, kUploadPath, 0,
        S::Version, kByVersion, DeviceStatus::FoundAgain, DeviceStatus::UpgradeFailed },
    { W::DeviceInfoRecord, D::SetSdkDevInfo, P::None, T::VLNet, C::VlnetSetParamEx, kMachine, kNoPath,
        VLNET_PARAM_DEVICE_INFO, S::Query,
        "VLNetGetDevInfo on a login of its own: the device name and type written", kOk, kFailed },
    { W::ProductInfoRecord, D::SetSdkDevInfo, P::None, T::VLNet, C::VlnetSetParamEx, kMachine, kNoPath,
        VLNET_PARAM_PRODUCT_INFO, S::Query,
        "VLNetQueryParam 582 on a login of its own: the function code and type written", kOk, kFailed },
    { W::SdkDefaults, D::SdkDefault, P::None, T::VLNet, C::VlnetSetParam, kRestore, kNoPath,
        VLNET_PARAM_RESET, S::AnswerLost, "", kOk, kFailed },
    { W::PtzDefaults, D::PtzDefault, P::None, T::VLNet, C::VlnetPtzControl, kMachine, kNoPath, 0,
        S::AnswerLost, "", kOk, kFailed },
    { W::ImportByVlnet, D::ImportConfig, P::None, T::VLNet, C::VlnetParamImport, kTransfer, kNoPath, 0,
        S::AnswerLost, "", DeviceStatus::Imported, DeviceStatus::ImportFailed },
    { W::ImportByWeb, D::ImportConfig, P::None, T::Web, C::WebPost, kTransfer,
        "/API/Maintenance/ParamManagement/Set", 0, S::AnswerLost, "", DeviceStatus::Imported,
        DeviceStatus::ImportFailed },
    { W::NtpByVlnet, D::EnableNtp, P::None, T::VLNet, C::VlnetSetParam, kNetwork, kNoPath, VLNET_PARAM_TIME,
        S::Query, "VLNetQueryParamEx 524 on a login of its own: NTP on", kOk, kFailed },
    { W::PasswordByVlnet, D::ChangePassword, P::None, T::VLNet, C::VlnetSetParam, kPassword, kNoPath,
        VLNET_PARAM_USERS, S::Login, kVlnetPassword, kOk, kFailed },
    { W::PasswordByWeb, D::ChangePassword, P::None, T::Web, C::WebPost, kPassword, kUserSet, 0, S::Login,
        kWebPassword, kOk, kFailed },
    { W::StreamByVlnet, D::SetStream, P::None, T::VLNet, C::VlnetSetParam, kStreamOsd, kNoPath, 0, S::Query,
        "VLNetQueryParam 570, 571 or 572 on a login of its own: the stream's first record", kOk, kFailed },
    { W::MainStreamByWeb, D::SetStream, P::None, T::Web, C::WebPost, kStreamOsd,
        "/API/StreamConfig/MainStream/Set", 0, S::Query,
        "/API/StreamConfig/MainStream/Get on a client of its own: CH1", kOk, kFailed },
    { W::SubStreamByWeb, D::SetStream, P::None, T::Web, C::WebPost, kStreamOsd,
        "/API/StreamConfig/SubStream/Set", 0, S::Query,
        "/API/StreamConfig/SubStream/Get on a client of its own: CH1", kOk, kFailed },
    { W::MobileStreamByWeb, D::SetStream, P::None, T::Web, C::WebPost, kStreamOsd,
        "/API/StreamConfig/MobileStream/Set", 0, S::Query,
        "/API/StreamConfig/MobileStream/Get on a client of its own: CH1", kOk, kFailed },
    { W::DateTimeByVlnet, D::DateTime, P::None, T::VLNet, C::VlnetSetParam, kDateTime, kNoPath,
        VLNET_PARAM_TIME, S::Query,
        "VLNetQueryParamEx 524 on a login of its own: the clock run on from the time written, the zone", kOk,
        kFailed },
    { W::DateTimeByWeb, D::DateTime, P::None, T::Web, C::WebPost, kDateTime, "/API/SystemConfig/DateTime/Set",
        0, S::Query,
        "/API/SystemConfig/DateTime/Get on a client of its own: the clock run on from the time written, "
        "the zone",
        kOk, kFailed },
    { W::OsdByVlnet, D::SetOsd, P::None, T::VLNet, C::VlnetSetParam, kStreamOsd, kNoPath, VLNET_PARAM_OSD,
        S::Query, "VLNetQueryParam 573 on a login of its own: positions and name of the first record", kOk,
        kFailed },
    { W::OsdByWeb, D::SetOsd, P::None, T::Web, C::WebPost, kStreamOsd, "/API/ChannelConfig/OSD/Set", 0,
        S::Query, "/API/ChannelConfig/OSD/Get on a client of its own: CH1's name and positions", kOk,
        kFailed },
    { W::RestoreByVlnet, D::RestoreDefaults, P::None, T::VLNet, C::VlnetSetParam, kRestore, kNoPath,
        VLNET_PARAM_RESET, S::AnswerLost, "", kOk, kFailed },
    { W::RestoreItemsByWeb, D::RestoreDefaults, P::None, T::Web, C::WebPost, kRestore, kResetSet, 0,
        S::AnswerLost, "", kOk, kFailed },
    { W::RestoreFactoryTypeByWeb, D::RestoreDefaults, P::None, T::Web, C::WebPost, kRestore, kResetSet, 0,
        S::AnswerLost, "", kOk, kFailed },
    { W::ActivateByMulticast, D::Activate, P::None, T::Multicast, C::MulticastActivate, kActivation, kNoPath,
        0, S::Query, kByActivation, DeviceStatus::MulticastSucceeded, DeviceStatus::MulticastNoResponse },
    { W::AutoActivateByMulticast, D::AutoActivate, P::None, T::Multicast, C::MulticastActivate, kActivation,
        kNoPath, 0, S::Query, kByActivation, DeviceStatus::MulticastSucceeded,
        DeviceStatus::MulticastNoResponse },
    { W::RebootByVlnet, D::Reboot, P::None, T::VLNet, C::VlnetRemoteTest, kReboot, kNoPath, VLNET_TEST_REBOOT,
        S::AnswerLost, "", DeviceStatus::RebootAccepted, DeviceStatus::RebootFailed },
    { W::RebootByWeb, D::Reboot, P::None, T::Web, C::WebPost, kReboot, kRebootSet, 0, S::AnswerLost, "",
        DeviceStatus::RebootAccepted, DeviceStatus::RebootFailed },
    { W::RecoveryRebootByVlnet, D::RecoveryReboot, P::None, T::VLNet, C::VlnetRemoteTest, kReboot, kNoPath,
        VLNET_TEST_REBOOT, S::AnswerLost, "", DeviceStatus::RebootAccepted, DeviceStatus::RebootFailed },
    { W::RecoveryRebootByWeb, D::RecoveryReboot, P::None, T::Web, C::WebPost, kReboot, kRebootSet, 0,
        S::AnswerLost, "", DeviceStatus::RebootAccepted, DeviceStatus::RebootFailed },
    { W::NameTypeByVlnet, D::ChangeDevice, P::None, T::VLNet, C::VlnetSetParamEx, kNaming, kNoPath,
        VLNET_PARAM_DEVICE_INFO, S::Query, "VLNetGetDevInfo on a login of its own: the name and type written",
        DeviceStatus::Changed, DeviceStatus::ChangeRefused },
    { W::NameTypeByWeb, D::ChangeDevice, P::None, T::Web, C::WebPost, kNaming, kCustomfactorySet, 0, S::Query,
        "/API/Maintenance/Customfactory/Get on a client of its own: the name and type written",
        DeviceStatus::Changed, DeviceStatus::ChangeRefused },
    { W::AutoRestoreByVlnet, D::AutoRestore, P::None, T::VLNet, C::VlnetSetParam, kRestore, kNoPath,
        VLNET_PARAM_RESET, S::AnswerLost, "", kOk, kFailed },
    { W::AutoRestoreByWeb, D::AutoRestore, P::None, T::Web, C::WebPost, kRestore, kResetSet, 0, S::AnswerLost,
        "", kOk, kFailed },
    { W::VideoFormatFirstPassword, D::VideoFormat, P::None, T::Web, C::WebPost, kVideoFormat,
        kFirstPasswordSet, 0, S::Login, "the flow's login with the first-login password",
        DeviceStatus::VideoFormatStarting, DeviceStatus::VideoFormatFailed },
    { W::VideoFormatSet, D::VideoFormat, P::None, T::Web, C::WebPost, kVideoFormat, kCustomfactorySet, 0,
        S::Query, "the flow's search once the device restarted: the format it names",
        DeviceStatus::VideoFormatTaken, DeviceStatus::VideoFormatRequestFailed },
    { W::VideoFormatReset, D::VfReset, P::None, T::Web, C::WebPost, kVideoFormat, kResetSet, 0, S::NewAddress,
        "the flow's search: the device reset, at its factory address",
        DeviceStatus::RestoredToFactoryDefaults, DeviceStatus::VideoFormatFailed },
    { W::DialogPasswordByVlnet, kNoOperation, P::DialogUser, T::VLNet, C::VlnetSetParam, kDialogPassword,
        kNoPath, VLNET_PARAM_USERS, S::Login, kVlnetPassword, kNone, kNone },
    { W::DialogPasswordByWeb, kNoOperation, P::DialogUser, T::Web, C::WebPost, kDialogPassword, kUserSet, 0,
        S::Login, kWebPassword, kNone, kNone },
    { W::DialogRestoreByVlnet, kNoOperation, P::DialogDefault, T::VLNet, C::VlnetSetParam, kDialogRestore,
        kNoPath, VLNET_PARAM_RESET, S::AnswerLost, "", kNone, kNone },
    { W::DialogRestoreByWeb, kNoOperation, P::DialogDefault, T::Web, C::WebPost, kDialogRestore, kResetSet, 0,
        S::AnswerLost, "", kNone, kNone },
    { W::DialogRebootByVlnet, kNoOperation, P::DialogReboot, T::VLNet, C::VlnetRemoteTest, kDialogReboot,
        kNoPath, VLNET_TEST_REBOOT, S::AnswerLost, "", kNone, kNone },
    { W::DialogRebootByWeb, kNoOperation, P::DialogReboot, T::Web, C::WebPost, kDialogReboot, kRebootSet, 0,
        S::AnswerLost, "", kNone, kNone },
    { W::FirstPasswordByVlnet, kNoOperation, P::LoginPage, T::VLNet, C::VlnetSavePassword, kFirstPassword,
        kNoPath, 0, S::Login, "a login with the typed password", kNone, kNone },
    { W::FirstPasswordByWeb, kNoOperation, P::LoginPage, T::Web, C::WebPost, kFirstPassword,
        kFirstPasswordSet, 0, S::Login, "a login with the typed password", kNone, kNone },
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

constexpr Transport transportOfCall(Call call)
{
    switch (call) {
    case Call::OnvifSetParam:
        return Transport::Onvif;
    case Call::MulticastUpdate:
    case Call::MulticastActivate:
        return Transport::Multicast;
    case Call::WebPost:
    case Call::WebUpload:
        return Transport::Web;
    default:
        return Transport::VLNet;
    }
}

constexpr bool startsWithApi(const char* path)
{
    return path[0] == '/' && path[1] == 'A' && path[2] == 'P' && path[3] == 'I' && path[4] == '/';
}

// An operation's row names no page, a page's row no operation; its call is
// of its transport, a web row has its path (with its "/") and no other row
// one; a row read back says how, one settled as lost says nothing.
constexpr bool rowsWellFormed()
{
    for (const Row& row : kRows) {
        if ((row.page == Page::None) == (row.operation == kNoOperation))
            return false;
        if (!row.file || !row.readBack || transportOfCall(row.call) != row.transport)
            return false;
        if ((row.transport == Transport::Web) != (row.path != nullptr))
            return false;
        if (row.path && !startsWithApi(row.path))
            return false;
        if ((row.settle == Settle::AnswerLost) != (row.readBack[0] == '\0'))
            return false;
    }
    return true;
}
static_assert(rowsWellFormed(), "each row names one sender, its call, its file, and how it is read back");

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
        "AutoUpgradeUpload", "DeviceInfoRecord", "ProductInfoRecord", "SdkDefaults", "PtzDefaults",
        "ImportByVlnet", "ImportByWeb", "NtpByVlnet", "PasswordByVlnet", "PasswordByWeb", "StreamByVlnet",
        "MainStreamByWeb", "SubStreamByWeb", "MobileStreamByWeb", "DateTimeByVlnet", "DateTimeByWeb",
        "OsdByVlnet", "OsdByWeb", "RestoreByVlnet", "RestoreItemsByWeb", "RestoreFactoryTypeByWeb",
        "ActivateByMulticast", "AutoActivateByMulticast", "RebootByVlnet", "RebootByWeb",
        "RecoveryRebootByVlnet", "RecoveryRebootByWeb", "NameTypeByVlnet", "NameTypeByWeb",
        "AutoRestoreByVlnet", "AutoRestoreByWeb", "VideoFormatFirstPassword", "VideoFormatSet",
        "VideoFormatReset", "DialogPasswordByVlnet", "DialogPasswordByWeb", "DialogRestoreByVlnet",
        "DialogRestoreByWeb", "DialogRebootByVlnet", "DialogRebootByWeb", "FirstPasswordByVlnet",
        "FirstPasswordByWeb" };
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
    case Transport::Multicast:
        return "multicast";
    case Transport::Onvif:
        return "ONVIF";
    }
    return "";
}

const char* nameOf(Call call)
{
    switch (call) {
    case Call::VlnetSetParam:
        return "VLNetSetParam";
    case Call::VlnetSetParamEx:
        return "VLNetSetParamEx";
    case Call::VlnetRemoteTest:
        return "VLNetRemoteTest";
    case Call::VlnetPtzControl:
        return "VLNetPTZControl";
    case Call::VlnetParamImport:
        return "VLNetRemoteParamImportNew";
    case Call::VlnetSetNewDevInfo:
        return "VLNetSetNewDevInfoEx";
    case Call::VlnetStartUpgrade:
        return "VLNetStartRemoteUpgrade";
    case Call::VlnetStartUpgradeEx:
        return "VLNetStartRemoteUpgradeEx";
    case Call::VlnetSavePassword:
        return "VLNetStartSavePasword";
    case Call::OnvifSetParam:
        return "VLOnvifSetParam";
    case Call::MulticastUpdate:
        return "vl_start_multi_update";
    case Call::MulticastActivate:
        return "vl_start_multi_activate";
    case Call::WebPost:
        return "a web write";
    case Call::WebUpload:
        return "a web upload";
    }
    return "";
}

Transport transportOf(Call call)
{
    return transportOfCall(call);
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
    case Settle::Version:
        return "its version after the restart";
    case Settle::AnswerLost:
        return "nothing to read: 96";
    }
    return "";
}

} // namespace WriteTable
