#pragma once
// Every write the program sends to a device, one row each: the requests
// that may change a device, over VLNet, the web interface (HttpClient, on
// whichever thread asks), multicast and ONVIF, of every operation, page and
// dialog. Each row says who sends it, by which call or path, where in the
// program it is named, and how an answer that was not read whole is settled
// (SettingReadBack.h: the one rule): read back by which query or login, the
// device looked for at its new address or its version after a restart, or,
// where nothing the device answers can tell, status 96
// (DeviceStatus::AnswerLost).
//
// The row is the road: a write goes out only through the write sender
// (WriteSender.h), which takes the row's Write, checks that the call fits
// the row, sends the row's request and settles its lost answer by the row.
// The transports' write entries are closed to every other file of the
// program (WriteEntries.h: they do not compile there), and a web write goes
// only with a key the sender makes for its row (HttpClient::WriteKey), so a
// write without a row cannot be written.
//
// Each row is named once in the program: by the sender call, or the choice
// handed to it, in the row's file (Row::file). At build time every operation
// of the catalogue (devices/OperationCatalog.h) has a row or is named among
// those that write nothing, and the rows stay in the order of Write. Its test
// (operations/tests/test_write_table.cpp) reads the program's sources as a
// second line: a write entry named outside the sender, a web path that is no
// read outside this table, a row named twice or not in its file fails it;
// and its row gets a case in the lab test of the rule
// (test_write_rule_lab.cpp), which runs each row against a device whose
// answer is lost.
//
// Adding one: a Write value, its row in WriteTable.cpp in the same place,
// the sender call that names it, and its case in the lab test.
//
// Threads: any; the rows are constant.
#include "devices/DeviceInfo.h"
#include "devices/DeviceStatuses.h"

#include <cstddef>

namespace WriteTable
{

enum class Write {
    // The network settings (0, 8).
    ModifyByMulticast,
    ModifyByVlnet,
    ModifyByOnvif,
    // The firmware upgrade (1, 26).
    UpgradeByVlnet,
    UpgradeToken,
    UpgradeUpload,
    AutoUpgradeByVlnet,
    AutoUpgradeToken,
    AutoUpgradeUpload,
    // Device and product information (2).
    DeviceInfoRecord,
    ProductInfoRecord,
    // Defaults (3, 4).
    SdkDefaults,
    PtzDefaults,
    // Configuration import (6).
    ImportByVlnet,
    ImportByWeb,
    // The NTP switch (7).
    NtpByVlnet,
    // The password (13).
    PasswordByVlnet,
    PasswordByWeb,
    // Stream and OSD settings (15, 17), date and time (16).
    StreamByVlnet,
    MainStreamByWeb,
    SubStreamByWeb,
    MobileStreamByWeb,
    DateTimeByVlnet,
    DateTimeByWeb,
    OsdByVlnet,
    OsdByWeb,
    // The recovery page's restore (19).
    RestoreByVlnet,
    RestoreItemsByWeb,
    RestoreFactoryTypeByWeb,
    // Activation (20, 30).
    ActivateByMulticast,
    AutoActivateByMulticast,
    // Reboot (21, 22).
    RebootByVlnet,
    RebootByWeb,
    RecoveryRebootByVlnet,
    RecoveryRebootByWeb,
    // Name and type (23).
    NameTypeByVlnet,
    NameTypeByWeb,
    // The automatic upgrade's restore (29).
    AutoRestoreByVlnet,
    AutoRestoreByWeb,
    // The video-format flow (31, 33).
    VideoFormatFirstPassword,
    VideoFormatSet,
    VideoFormatReset,
    // The single-device dialog.
    DialogPasswordByVlnet,
    DialogPasswordByWeb,
    DialogRestoreByVlnet,
    DialogRestoreByWeb,
    DialogRebootByVlnet,
    DialogRebootByWeb,
    // The login page's first password.
    FirstPasswordByVlnet,
    FirstPasswordByWeb,
    Count
};

// Who sends a write outside the operations.
enum class Page {
    None, // an operation's write
    DialogUser, // the single-device dialog's password page
    DialogDefault, // its restore page
    DialogReboot, // its reboot page
    LoginPage, // the login page's first password
};

enum class Transport {
    VLNet,
    // HttpClient through the devices' one web road (devices/DeviceWeb.h), on
    // a worker's thread, a job's, or a request thread for the GUI thread.
    Web,
    Multicast, // the library's multicast operations
    Onvif,
};

// The transport's entry that sends the write (WriteSender.h has one each).
enum class Call {
    VlnetSetParam, // VLNetSetParam
    VlnetSetParamEx, // VLNetSetParamEx
    VlnetRemoteTest, // VLNetRemoteTest
    VlnetPtzControl, // VLNetPTZControl
    VlnetParamImport, // VLNetRemoteParamImportNew
    VlnetSetNewDevInfo, // VLNetSetNewDevInfoEx
    VlnetStartUpgrade, // VLNetStartRemoteUpgrade
    VlnetStartUpgradeEx, // VLNetStartRemoteUpgradeEx
    VlnetSavePassword, // VLNetStartSavePasword
    OnvifSetParam, // VLOnvifSetParam
    MulticastUpdate, // vl_start_multi_update
    MulticastActivate, // vl_start_multi_activate
    WebPost, // a JSON POST of the row's path (HttpClient::postWrite)
    WebUpload, // the firmware upload to the row's path (HttpClient::upload)
};

// How a write whose answer was not read whole is settled.
enum class Settle {
    // The value read back by a query on a session of the worker's own: the
    // row says what the device holds.
    Query,
    // A password read back by a login with it (over VLNet then with the
    // old one).
    Login,
    // A network change: the device found, or logged in to, at its new
    // address.
    NewAddress,
    // The firmware: the version the search finds once the device
    // restarted (a new one: taken; the old one: not; none found: 96).
    Version,
    // Nothing the device answers tells whether it took the write (a
    // reboot, a restore): status 96 (DeviceStatus::AnswerLost).
    AnswerLost,
};

struct Row {
    Write write;
    // The operation (DeviceInfo::Operation) that sends it; NoOperation for
    // a page's.
    int operation;
    Page page;
    Transport transport;
    Call call;
    // The file under app/ that names the row: its sender call, or the
    // choice of row handed to a road that calls the sender.
    const char* file;
    // The web path it sends (with its leading "/"); null for the other
    // transports.
    const char* path;
    int message; // the VLNet or ONVIF parameter message, 0 for none
    Settle settle;
    // How it is read back: the query, the login or the search; empty for
    // AnswerLost.
    const char* readBack;
    // The status where the device holds the write (the operation's
    // success), and where it does not (refused, never sent, the old value
    // read back); None for a page's, whose line says it.
    int taken;
    int failed;
};

const Row* begin();
const Row* end();
std::size_t size();
const Row& row(Write write);
// The rows of an operation (DeviceInfo::Operation), in table order.
std::size_t countOf(int operation);

const char* nameOf(Write write);
const char* nameOf(Transport transport);
const char* nameOf(Call call);
// The transport a call belongs to.
Transport transportOf(Call call);
const char* nameOf(Settle settle);

// The operations that send nothing that may change a device (reads, a
// comparison, a search); every other operation has rows.
bool writesNothing(int operation);

} // namespace WriteTable
