#pragma once
// The network settings of a device: operation 0 (new address, ports and DNS
// servers by multicast or through VLNet, without a login), operation 8 (the
// same for an ONVIF device over its login) and operation 7 (NTP switched on
// over a VLNet login). The workers are members of DeviceInfo
// (modifyDevice, modifyOnvifDevice, enableNtp; DeviceInfo.h); what they
// send is built here by pure functions, so that it can be checked byte by
// byte.
//
// A network change whose answer was lost (VLNet's, the multicast update's,
// or ONVIF's) is never sent again: the device is looked for where it was
// asked to go (a search by MAC, or an ONVIF login and query there), and its
// row says what the look found (SettingReadBack.h).
//
// Threads: the functions below read the device record only; any thread.
#include "operations/SettingReadBack.h"
#include "vl_sdk_wrapper.h"
#include "vlnet.h"
#include "vlonvifs.h"

#include <QByteArray>
#include <QString>

class DeviceInfo;

namespace NetworkSettings
{

// How operation 0 reaches a device.
enum class ModifyTransport { Multicast, VLNet };
// On the search page of an edition that reaches multicast finds through
// their web interface: multicast for those, VLNet for the others.
// Elsewhere multicast where the edition or the protocol setting (0) uses the
// web interface, else VLNet.
ModifyTransport modifyTransport(
    bool webInterfaceOnly, bool multicastFindsRule, int protocol, bool multicastFind);
// The same from the program's settings.
ModifyTransport modifyTransport(const DeviceInfo* device);

// The multicast update cannot be sent: the search gave no "dev id" or no
// "dev enc" (the request is sealed with them), or the edition that uses the
// web interface only runs with the VLNet protocol setting.
bool refusesMulticastUpdate(const DeviceInfo* device);

// The multicast update's listening time and the spread of the devices'
// answers, in ms.
constexpr int kUpdateTimeoutMs = 8000;
constexpr int kUpdateDelayMs = 200;
// The request of vl_start_multi_update for the device's new settings, with
// `password` as the account's password: {"delay","timeout","data"}, "data"
// the text of {"device":[{"id","key","username","password","info"}]} and
// "info" the text of the new settings, each written in the JSON library's
// default layout.
QByteArray multicastUpdateRequest(const DeviceInfo* device, const QString& password);
// What the log shows of it: the same with the password masked.
QByteArray multicastUpdateLogText(const DeviceInfo* device);
constexpr char kMaskedPassword[] = "******";

// What starts a multicast update: vl_start_multi_update (through the write
// sender) unless a test put its own in place (null puts it back,
// WriteSender::substituteStartUpdate), and what stops one:
// vl_stop_multi_update unless the test gave its own with its starter. The
// unit tests must not send multicast outside the lab. Set while no update
// starts.
using UpdateStarter = multicast_handle* (*)(const char* request, vl_json_callback callback, void* user);
using UpdateStopper = int (*)(multicast_handle* handle);
void setUpdateStarter(UpdateStarter starter, UpdateStopper stopper = nullptr);

// VLNetSetNewDevInfoEx's record of the device's new settings.
VLNET_NEW_DEV_INFO newDevInfoRecord(const DeviceInfo* device);
// Why operation 0 over `transport` cannot carry the device's user name and
// password as a login sends them: a character that cannot go at all, or,
// in VLNet's record, more bytes than its field takes (the device would
// look up a name cut, or open the record with a password cut); empty when
// it can. The change then ends failed with this reason, nothing sent.
QString credentialsRefusal(const DeviceInfo* device, ModifyTransport transport);

// Whether a device's own answer to a search shows the settings its VLNet
// change asked for: its address mode, the ports given, and, for a static
// address, the address, mask and gateway (a device on DHCP takes those
// from its server).
bool holdsNewSettings(const DeviceInfo* device, const VLNET_SEARCH_DEV_RSP& found);

// A VLNet change whose answer was lost: the device is looked for by its MAC
// with VLNet's search of the two addresses it may answer from, the one it
// was asked to take and the one it had. The search's datagrams may be lost
// as the answer was, and a device may still answer from its old address
// for a moment after it took its settings; so up to kLooks searches of
// kLookMs look (program milliseconds, Clock::duration), and only one that
// finds the device as asked ends them early. New: found as asked; Other:
// found, never as asked; Unknown: not found (gone, or moved where no search
// asked), or the work pool stops or the program closes.
// The session log says what the looks found. A pool thread; it waits.
constexpr int kLooks = 4;
constexpr int kLookMs = 1500;
SettingReadBack::Holds lookForChangedDevice(const DeviceInfo* device);

// The port that operation 8 gives the device: on the search page of an
// edition that reaches multicast finds through their web interface the
// HTTP port for those and the web port for the others; elsewhere the web
// port with the VLNet protocol setting, else the HTTP port.
int onvifPort(const DeviceInfo* device);
// Writes the device's new settings into the record of message 511: the
// address, mask and gateway that are not empty, the port when it is not 0,
// and the address mode; every other byte stays.
void fillOnvifNetwork(const DeviceInfo* device, VLONVIF_NETWORK_PARAM& record);
// Whether a device's record of message 511, as its ONVIF query read it,
// shows the settings its change asked for: its address mode, the `port`
// given (0: none), the gateway given, and for a static address the address
// and mask given (a device on DHCP takes those from its server).
bool holdsOnvifSettings(const DeviceInfo* device, const VLONVIF_NETWORK_PARAM& found, int port);
// An ONVIF change (operation 8, given `port`) whose answer was lost: the
// device is looked for by an ONVIF login of its own and the query of
// message 511, where it was asked to go (the new address and port) and,
// where that differs, where it was. A device that took its settings may
// still be moving, or answer where it was; so up to kLooks looks, kLookMs
// apart (program milliseconds), and only one that finds it as asked ends
// them early. New: found as asked; Other: found, never as asked; Unknown:
// found nowhere, or the program closes. The
// session log says what the looks found. The thread that runs operation 8;
// it waits.
SettingReadBack::Holds lookForOnvifDevice(const DeviceInfo* device, int port);

} // namespace NetworkSettings
