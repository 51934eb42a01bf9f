#pragma once
// The network page of a device: NetBase (message 511) reads the basic
// network structure (addresses, ports, DHCP, PPPoE, 3G and Wi-Fi
// credentials, UPnP and port mapping, a recorder's switch network), the
// IPv6 structure (600) and the RTSP structure (548) into one JSON object,
// and writes them back in the order 548, 511, 600.
//
// What it keeps per device: the three structures of the device's last
// query (`structure`: 511; `command_records`: 600 and 548). A set writes
// into them, so every byte the page does not write goes back as that query
// delivered it; a set for a device with none queries the page first (a
// failed query fails the set, and nothing is sent).
#include "params/CParamBase.h"
#include "params/param_fields.h"

#include <string>

// The field tables, for tests that prove them against their structures.
// 511: the keys written on every set (or if present) and the answered
// ones; the credential pages; the switch network (written only with
// "switchIPAddr").
extern const vlparam::field_table kNetBaseFields;
extern const vlparam::field_table kNetPppoeFields;
extern const vlparam::field_table kNet3gFields;
extern const vlparam::field_table kNetWifiFields;
extern const vlparam::field_table kNetSwitchFields;
extern const vlparam::field_table kNetIpv6Fields;
extern const vlparam::field_table kNetRtspFields;

class NetBase : public CParamBase
{
public:
    // The 511 structure (current values or factory defaults), then the
    // current 600 and 548 structures; a 600 or 548 query that fails only
    // leaves out its keys.
    std::string QueryParam(device* dev, bool defaults) override;
    // 548 first (refused: 2 at once, nothing else sent), then 511, then
    // 600 when the device's last query reported IPv6 in use and the data's
    // "IsSetWifi" reads 0. 1 when every structure sent succeeded; 2 when
    // 511 or 600 was refused; else 0.
    int SetParam(device* dev, std::string data) override;
    // A plain request is read in place.
    bool SetReadsInPlace() const override { return true; }
    int SetReadParam(device* dev, const vljson::fast_value& root) override;
    SetDataShape SetShape(int type) const override { return PageShape(type, SetDataShape::object); }

protected:
    // The three structures of a query (511 with them).
    bool PageKept(const ParamDeviceState& state) const override;

private:
    // SetParam of the request read as `root`.
    template <class V> int SetFrom(device* dev, const V& root);
};
