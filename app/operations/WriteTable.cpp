/*
 * Builds the constant table of writes by expanding each line of WriteRows.h into a Row, and fills
 * Write's names from the same lines, so rows, enum values and names share one order. Static
 * assertions check the table at build time: one row per Write, every catalogue operation either
 * has rows or is listed as writing nothing, and each row's page, call, transport, path, messages
 * and read-back agree. The functions below only read the array, by Write index or by iteration,
 * and give names for the enums used in log lines.
 */
#include "operations/WriteTable.h"

#include "vlnet.h"
#include "vlonvifs.h"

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
// These short names are in scope for the lines of WriteRows.h that are expanded inside kRows
// below.
constexpr int kNoOperation = DeviceInfo::NoOperation;
constexpr int kNone = DeviceStatus::None;
constexpr int kOk = DeviceStatus::Succeeded;
constexpr int kFailed = DeviceStatus::Failed;
// The path of every row that is not a web row; rowsWellFormed requires null exactly there.
constexpr const char* kNoPath = nullptr;

// The files that name the rows.
constexpr const char* kNetwork = "operations/network/NetworkSettings.cpp";
// Row::file values; rowsWellFormed rejects a null file.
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
// Each web path must begin "/API/", which startsWithApi checks at build time.
constexpr const char* kRebootSet = "/API/Maintenance/DeviceReboot/Set";
constexpr const char* kUserSet = "/API/SystemConfig/User/Set";
constexpr const char* kTokenPath = "/API/Maintenance/SystemUpgrade/Token";
constexpr const char* kUploadPath = "/API/Maintenance/SystemUpgrade/Upgrade";
constexpr const char* kCustomfactorySet = "/API/Maintenance/Customfactory/Set";
constexpr const char* kFirstPasswordSet = "/API/FirstLogin/Password/Set";

// The read-backs.
constexpr const char* kByAddress = "the device found, or logged in to, at its new address";
// Row::readBack values; a row not settled as lost must carry a non-empty one.
constexpr const char* kByVersion
    = "the upgrade's search for the device once it restarted: a new version taken, "
      "the old one not, none found 96";
constexpr const char* kByActivation
    = "a multicast search for the device: activated with the password, or not";
constexpr const char* kVlnetPassword
    = "a VLNet login of its own with the new password, then (refused) with the old";
constexpr const char* kWebPassword = "a web login of its own with the new password";

// One row per write, in the order of Write, made from its line in
// WriteRows.h.
constexpr Row kRows[] = {
#define VL_WRITE(                                                                                            \
    write, operation, page, transport, call, file, path, messages, settle, readBack, taken, failed)          \
    { W::write, operation, page, transport, call, file, path, Messages messages, settle, readBack, taken,    \
        failed },
#include "operations/WriteRows.h"
};

// The operations that send nothing that may change a device: reads, the
// export, a comparison, a search, and the developer switches' write, which
// the devices do not take over this program (it only says so).
constexpr int kWritesNothing[] = { D::ExportConfig, D::OnvifQuery, D::QueryVersion, D::CompareVersion,
    D::GetStream, D::GetOsd, D::GetDevMode, D::SetDevMode, D::AutoSearch, D::VfReboot };
// The codes of DeviceInfo::Operation that name no operation.
constexpr int kUnusedCodes[] = { 12, 28 };

// The parameter's size is that of kWritesNothing, so only that list can be passed; constexpr so
// the static assertions can run it.
constexpr bool listed(const int (&list)[std::size(kWritesNothing)], int code)
{
    for (int c : list) {
        if (c == code)
            return true;
    }
    return false;
}

// Codes found here are skipped by catalogueCovered, since no operation answers for them.
constexpr bool unused(int code)
{
    for (int c : kUnusedCodes) {
        if (c == code)
            return true;
    }
    return false;
}

// Since kRows and Write both come from WriteRows.h in one order, this count check is what makes
// row(write) index the right row.
static_assert(std::size(kRows) == std::size_t(Write::Count), "one row per Write");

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
    // For each used code, having rows must differ from being listed: two rows and not listed
    // passes (true vs false), rows and listed fails, no rows and not listed fails the build.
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
        // The default takes the nine VLNet calls; a new call of another transport added without a
        // case here makes its rows fail rowsWellFormed.
        return Transport::VLNet;
    }
}

constexpr bool carriesMessageOf(Call call)
{
    switch (call) {
    case Call::VlnetSetParam:
    case Call::VlnetSetParamEx:
    case Call::VlnetRemoteTest:
    case Call::VlnetPtzControl:
    case Call::OnvifSetParam:
        return true;
    default:
        return false;
    }
}

constexpr bool startsWithApi(const char* path)
{
    // The && stops at the first mismatch, so a path shorter than five characters never has its
    // terminator passed; for example "/" stops at path[1].
    return path[0] == '/' && path[1] == 'A' && path[2] == 'P' && path[3] == 'I' && path[4] == '/';
}

// An operation's row names no page, a page's row no operation; its call is
// of its transport, a web row has its path (with its "/") and no other row
// one; a row whose call carries a message names its messages, and no other
// row one; a row read back says how, one settled as lost says nothing.
constexpr bool rowsWellFormed()
{
    for (const Row& row : kRows) {
        // Exactly one of page and operation is set: both unset (None and NoOperation) or both set
        // fail alike.
        if ((row.page == Page::None) == (row.operation == kNoOperation))
            return false;
        // readBack must not be null, since the last check reads its first character.
        if (!row.file || !row.readBack || transportOfCall(row.call) != row.transport)
            return false;
        if ((row.transport == Transport::Web) != (row.path != nullptr))
            return false;
        if (row.path && !startsWithApi(row.path))
            return false;
        // A message-carrying call needs at least one message, and any other call none.
        if (carriesMessageOf(row.call) != (row.messages.count > 0))
            return false;
        for (int i = 0; i < row.messages.count; ++i) {
            if (row.messages.list[i] <= 0)
                return false;
        }
        // Empty read-back exactly for AnswerLost rows, matching the header's rule.
        if ((row.settle == Settle::AnswerLost) != (row.readBack[0] == '\0'))
            return false;
    }
    return true;
}
static_assert(
    rowsWellFormed(), "each row names one sender, its call, its file, its messages, and how it is read back");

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

// No range check here; fitting() and WriteSender::settle check the Write before calling it.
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
    // Unused codes are not in the list, so they give false here too.
    return listed(kWritesNothing, operation);
}

const char* nameOf(Write write)
{
    // Stringified from the same lines as the enum, so kNames[i] is the name of Write value i.
    static constexpr const char* kNames[] = {
#define VL_WRITE(write, ...) #write,
#include "operations/WriteRows.h"
    };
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
    // Reached only by a value outside the enum; the other nameOf switches end the same way.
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
    // Wraps the constexpr helper so the header can declare it without a constexpr definition.
    return transportOfCall(call);
}

bool carriesMessage(Call call)
{
    return carriesMessageOf(call);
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
