#pragma once
// The IP channels of a simulated recorder and the cameras it finds on its
// LAN: parameter messages 530 (one VLNET_IP_CHANNEL_PARAM per IP channel,
// read and written), 848 (VLNET_CAMERA_NETWORK_PARAM, write only: a
// camera's new network settings, sent through the recorder) and the
// temporary list 310 (VLNET_LAN_CAMERA records).
//
// A recorder's IP channels are its channels after the analogue ones. A
// channel bound (enabled byte 1) is online and its 611 record says so; one
// unbound is offline. Until a client writes it, an online channel is bound
// to a camera behind the recorder's own PoE ports (172.20.<index mod
// 256>.<10 + IP channel>, port 9000), an offline one to nothing; the factory
// copy binds nothing. A written record is kept as written, with what the
// recorder learns of the camera: when its address is a simulated camera's,
// that camera's channel count, name, MAC, model, maker, firmware and
// device-type word, and the link (status 1, channel online) only while the
// camera is online and the record's user and password log in to it;
// an address no simulated device has stays a PoE camera, linked.
//
// The LAN list (310) holds every online simulated camera in the
// recorder's subnet (by its mask), in store order, with its network
// settings, media port and first user (no password); on demand (the
// `lan_cameras` control command) also one recorder of device class "NVR",
// a copy of the camera of the first bound channel (its address and port),
// or nothing but one record of zeros (a recorder that found nothing).
//
// A write of 848 moves the camera its old address names (DeviceStore::
// setNetwork: address, mask, gateway, DNS servers; the ports when not 0)
// once the answer has been decided: the recorder takes the request (kOk)
// and its `received` entry notes `moved` or the `error` (no camera at the
// old address, a user or password it refuses, another MAC, settings
// setNetwork refuses).
#include "model/store.h"
#include "module.h"
#include "session/param_messages.h"

#include <cstdint>
#include <json/value.h>
#include <string>
#include <vector>

namespace devsim
{

// lanCameraRecords (declared with the rows in session/param_messages.h):
// the 310 records of recorder `id` (its lock not held); the note gets
// `count` and the switches that acted.

// What the `lan_cameras` command switches, per device; not saved.
struct LanSwitches {
    bool nvr = false; // one more record of device class "NVR"
    bool boundCopy = false; // one more record at the first bound channel's address and port
    bool emptyRecord = false; // nothing but one record of zeros
};
LanSwitches lanSwitches(int id);
void setLanSwitches(int id, const LanSwitches& switches);

// The module: the `lan_cameras` control command (device; `nvr`,
// `bound_copy`, `empty_record` as true or false; `clear: true` resets the
// device's switches first), answered with the device's switches.
class IpChannelModule : public Module
{
public:
    explicit IpChannelModule(const ModuleContext& context);
    void addCommands(ControlTable& commands) override;
};

} // namespace devsim
