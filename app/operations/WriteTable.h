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
// Each row is written once, in WriteRows.h, whose line makes its Write
// value, its name and its row, and named once in the program: by the
// sender call, or the choice handed to it, in the row's file (Row::file).
// At build time every operation of the catalogue (devices/OperationCatalog.h)
// has a row or is named among those that write nothing, and every row whose
// call carries a message names its messages. Its test
// (operations/tests/test_write_table.cpp) reads the program's sources as a
// second line: a write entry named outside the sender, a web path that is no
// read outside this table, a row named twice or not in its file fails it;
// and its row gets a case in the lab test of the rule
// (test_write_rule_lab.cpp), which runs each row against a device whose
// answer is lost.
//
// Adding one: its row in WriteRows.h (which makes its Write value and its
// name), the sender call that names it, and its case in the lab test.
//
// Threads: any; the rows are constant.
#include "devices/DeviceInfo.h"
#include "devices/DeviceStatuses.h"

#include <cstddef>

namespace WriteTable
{

// One value per row, in the rows' order (WriteRows.h, where each is named).
enum class Write {
#define VL_WRITE(write, ...) write,
#include "operations/WriteRows.h"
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
// Those of VLNet and VLOnvifs carry a message, but for the network change,
// the import, the upgrade and the first password; the multicast starts and
// the web's carry none (a web row's path is its message).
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

// A row's messages: a few at most.
struct Messages {
    static constexpr int kMost = 3;
    int list[kMost] = {};
    int count = 0;

    constexpr Messages() = default;
    template <class... Message>
    constexpr explicit Messages(Message... message)
        : list { message... }
        , count(int(sizeof...(message)))
    {
        static_assert(sizeof...(message) <= kMost, "a row's messages: three at most");
    }
    constexpr bool has(int message) const
    {
        for (int i = 0; i < count; ++i) {
            if (list[i] == message)
                return true;
        }
        return false;
    }
    constexpr int front() const { return count ? list[0] : 0; }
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
    // Every message its call may carry (a VLNet or ONVIF parameter
    // message, a remote test, a PTZ command), and no other; none for the
    // calls that carry none.
    Messages messages;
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
// Whether the call carries a message that its row names (Row::messages).
bool carriesMessage(Call call);
const char* nameOf(Settle settle);

// The operations that send nothing that may change a device (reads, a
// comparison, a search); every other operation has rows.
bool writesNothing(int operation);

} // namespace WriteTable
