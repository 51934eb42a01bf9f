#pragma once
// Every write the program sends to a device, one row each: the requests
// that may change a device, over VLNet, the web interface (HttpClient: a
// worker's, the single-device dialog's, or the GUI thread's requests on
// RequestThreads),
// multicast and ONVIF, of every operation, page and dialog. Each row says
// who sends it, how, from where in the program, and how an answer that was
// not read whole is settled (SettingReadBack.h: the one rule): read back by
// which query or login, the device looked for at its new address, or,
// where nothing the device answers can tell, status 96
// (DeviceStatus::AnswerLost).
//
// The table is held to the program twice. At build time every operation of
// the operation catalogue (devices/OperationCatalog.h) has a row or is
// named among those that write nothing, and the rows stay in the order of
// Write. Its test (operations/tests/test_write_table.cpp) reads the
// program's sources: every write call (the VLNet, VLOnvifs and library
// calls that change a device, an upload) and every web path that is no
// read (HttpClient::mayRepeat) in a file is a site of a row, and every
// row's site is in its file. A new write thus comes with its row, or the
// build or that test fails; and its row gets a case in the lab test of the
// rule (test_write_rule_lab.cpp), which runs each row against a device
// whose answer is lost.
//
// Adding one: a Write value, its row in WriteTable.cpp in the same place,
// and its case in the lab test.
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
    Web, // HttpClient on a worker's thread or the dialog's job
    // The GUI thread's requests (DeviceInfo::sendHttpRequest): HttpClient
    // on a thread of RequestThreads, the answer handed back to the GUI
    // thread.
    WebGui,
    Multicast, // the library's multicast operations
    Onvif,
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
    // Nothing the device answers tells whether it took the write (a
    // reboot, a restore): status 96 (DeviceStatus::AnswerLost).
    AnswerLost,
};

// Where a write is sent from: a file under app/ and the call or web path
// that sends it there (as the file spells it, a web path with its leading
// "/" where the file has one).
struct Site {
    const char* file = nullptr;
    const char* request = nullptr;
};

struct Row {
    Write write;
    // The operation (DeviceInfo::Operation) that sends it; NoOperation for
    // a page's.
    int operation;
    Page page;
    Transport transport;
    Site site;
    // A second site where the write's request is named apart from its
    // call (an upload's path); none for most.
    Site alsoAt;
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
const char* nameOf(Settle settle);

// The operations that send nothing that may change a device (reads, a
// comparison, a search); every other operation has rows.
bool writesNothing(int operation);

} // namespace WriteTable
