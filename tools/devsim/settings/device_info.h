#pragma once
// What a device tells of itself through parameter messages: the device
// information (502), its second part (803) and the disks with the storage
// settings (503), and the network settings (511, with the IPv6 structure
// 600 and the RTSP ports 548, settings/network_params.cpp). The rows are
// in session/param_messages.h; this module keeps the device's "info"
// state (InfoState: the DDNS status, the P2P switch, the disk sizes).
#include "module.h"

#include <json/value.h>
#include <string>

namespace devsim
{

Json::Value infoStateToJson(const InfoState& info);
// Applies a partial "info" object; false with `error` for a key of the
// wrong type or range.
bool applyInfoStateJson(InfoState& info, const Json::Value& v, std::string* error);

// The firmware text as the device's Latin-1 version slots hold it: code
// points above 255 (and broken UTF-8) become '?'.
std::string latin1Of(const std::string& utf8);

class DeviceInfoModule : public Module
{
public:
    explicit DeviceInfoModule(const ModuleContext&) { }
    static const StatePart* statePart();
};

} // namespace devsim
