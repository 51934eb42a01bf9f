#pragma once
// The one sender of the program's writes: every request that may change a
// device goes out here, named by its row of the write table
// (WriteTable::Write), and nowhere else.
//
// - The transports' write entries (VLNet's, VLOnvifs', VLSDKWrapper's) are
//   closed to every other file of the program (WriteEntries.h: naming one
//   does not compile), and a web write needs the key of its row
//   (HttpClient::WriteKey), which only the sender makes; the web reads send
//   no write (HttpClient::postJson). So a write without a row cannot be
//   written.
// - Each call takes the row's Write and checks that the call fits the row:
//   its transport's entry, the message it carries (a parameter message, a
//   remote test, a PTZ command: one of those the row names), the web path
//   (which the row gives). A call that does not fit sends nothing (a line
//   in the log, an answer that says so) and fails its write. Every row has one sender
//   call of its own, which names it (Write::X, as it is written there): a
//   road several rows share takes the call from its caller.
// - A write's answer is settled by the row (SettingReadBack.h): `taken`
//   where the device took it, `failed` where nothing went out or the device
//   refused it; where it went out and no answer of its own came (none,
//   late, cut, reset, a redirect), a row read back asks the read-back what
//   the device holds, a row settled as lost says 96.
//
// Threads: the VLNet, ONVIF and web writes block for their answer, on the
// caller's thread (a worker, a job: never the GUI thread); the multicast
// starts, the upgrade starts and the key of a request only start or
// prepare a write.
#include "devices/DeviceWeb.h"
#include "operations/SettingReadBack.h"
#include "operations/WriteTable.h"
#include "vl_sdk_wrapper.h"
#include "vlnet.h"
#include "vlonvifs.h"

#include <QByteArray>
#include <QJsonObject>
#include <functional>

class DeviceInfo;
class httpRequest;
struct HttpRequestParam;

class WriteSender
{
public:
    using Write = WriteTable::Write;
    using Holds = SettingReadBack::Holds;
    using ReadBack = std::function<Holds()>;

    // What a VLNet or ONVIF write's call came to.
    struct Answer {
        Write write = Write::Count; // the row it was sent by
        bool fits = false; // the call fitted its row and went to the transport
        int result = 0; // the call's result (1: taken)
        // The transport's last error, read right after the call on its
        // thread.
        int lastError = 0;
        // The request went out and no answer came: the device may have
        // taken it.
        bool lost = false;
    };

    // ---- VLNet (a session's handle) --------------------------------------
    static Answer setParam(Write write, int handle, const VLNET_SET_PARAM& request);
    static Answer setParamEx(Write write, int handle, const VLNET_SET_PARAM_EX& request);
    static Answer remoteTest(Write write, int handle, const VLNET_REMOTE_TEST& request);
    static Answer ptzControl(Write write, int handle, int command, const VLNET_PTZ_CONTROL& control);
    static Answer importConfig(Write write, int handle, const VLNET_PARAM_IMPORT& record);
    // The network change of a found device (no session).
    static Answer setNewDevInfo(Write write, const VLNET_NEW_DEV_INFO& record);
    // The firmware upgrade's start: the upgrade handle, 0 where it did not
    // start (or the call did not fit its row). Its progress and result come
    // through the record's callback.
    static int startUpgrade(Write write, int handle, const VLNET_UPGRADE_PARAM& record);
    static int startUpgradeEx(Write write, int handle, const VLNET_UPGRADE_PARAM_EX& record);
    // The first password of a new device (no session): the start's handle,
    // 0 where it did not start.
    static int startSavePassword(Write write, const VLNET_SAVE_PASSWORD& record);

    // ---- ONVIF ------------------------------------------------------------
    static Answer onvifSetParam(Write write, int handle, const VLONVIF_SET_PARAM& request);

    // ---- Multicast (VLSDKWrapper) ----------------------------------------
    // The start of the update or the activation; null where none started.
    static multicast_handle* startUpdate(
        Write write, const char* json, vl_json_callback callback, void* user);
    static multicast_handle* startActivation(
        Write write, const char* json, vl_json_callback callback, void* user);

    // ---- The web interface (the devices' web road) -----------------------
    // The row's path with `body` on `run`. Nothing is sent (a reply of
    // nothing sent) where the row is no web write.
    static DeviceWeb::Reply post(Write write, DeviceWeb::Run& run, const QByteArray& body);
    static DeviceWeb::Reply postData(Write write, DeviceWeb::Run& run, const QJsonObject& data)
    {
        return post(write, run, DeviceWeb::envelope(data));
    }
    // A request of the GUI thread's road (DeviceInfo::sendHttpRequest) made
    // the row's write: its path and key. False, the request untouched,
    // where the row is no web write.
    static bool keyRequest(Write write, HttpRequestParam& param);
    // An upload thread made to send the row's upload. False where the row is
    // no upload.
    static bool keyUpload(Write write, httpRequest& thread);

    // ---- Settling (SettingReadBack.h) -------------------------------------
    // A VLNet or ONVIF write's status: `taken` for a result of 1, `failed`
    // where it did not fit, nothing went out or the device refused it;
    // where its answer was lost, by its row: `readBack` for a row read back
    // (96 where none is given), 96 for a row settled as lost.
    static int settle(const Answer& answer, int taken, int failed, const ReadBack& readBack = {});
    // A web write's status: `judged` (what the device's whole answer said)
    // where it came, `failed` where nothing was sent; where it went out and
    // no answer of its own came, by its row (DeviceWeb::Reply::row) as above
    // (`taken` where the read-back finds the value written).
    static int settle(
        const DeviceWeb::Reply& reply, int judged, int taken, int failed, const ReadBack& readBack = {});
    // A VLNet write on the device record's session whose lost answer is
    // read back on a login of its own: the session that carried it ended
    // first (SettingReadBack::endWriteSession), `read` given the login's
    // handle.
    static int settleOnOwnLogin(DeviceInfo* device, const Answer& answer,
        const std::function<Holds(int handle)>& read, int taken, int failed);

    // ---- For tests -------------------------------------------------------
    // Calls in place of the libraries' (null: the library's own), for tests
    // that play a device's answers without one.
    using SetParamEntry = int(VLNET_CALL*)(int, const VLNET_SET_PARAM*);
    using LastErrorEntry = int(VLNET_CALL*)();
    using MulticastEntry = multicast_handle* (*)(const char*, vl_json_callback, void*);
    static void substituteSetParam(SetParamEntry set, LastErrorEntry lastError);
    static void substituteStartUpdate(MulticastEntry start);
    static void substituteStartActivation(MulticastEntry start);
    // The row's key of a web write, for a test of the road below the
    // sender (a client, a run, the GUI thread's request).
    static HttpClient::WriteKey keyForTests(Write write);
};
