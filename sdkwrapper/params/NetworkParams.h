#pragma once
// The network page of a device: NetBase (message 511) reads the basic
// network structure (addresses, ports, DHCP, PPPoE, 3G and Wi-Fi
// credentials, UPnP and port mapping, a recorder's switch network), the
// IPv6 structure (600) and the RTSP structure (548) into one JSON object,
// and writes them back in the order 548, 511, 600.
//
// Three device requests each way, the page's parts (CParamBase "Parts"):
// a query asks 511 (its factory copy for the defaults), 600 and 548, and
// answers only when all three came; a set writes into the three structures
// as the handle's last whole query delivered them or its last set left
// them (the page asked first where it holds them not), so every byte the
// page does not write goes back as the device had it.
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
    NetBase();
    // The 511 structure (current values or factory defaults), then the
    // current 600 and 548 structures, in one object; "err" or "no_right"
    // of the first that fails or is refused.
    std::string QueryParam(device* dev, bool defaults) override;
    // 548 (refused: 2 at once, nothing else sent), then 511 (refused: 600
    // is not sent), then 600 when the device's last query reported IPv6 in
    // use and the data's "IsSetWifi" reads 0. 1 when every structure sent
    // succeeded; 2 when one was refused; else 0.
    int SetParam(device* dev, std::string data) override;
    // A plain request is read in place.
    bool SetReadsInPlace() const override { return true; }
    int SetReadParam(device* dev, const vljson::fast_value& root) override;
    SetDataShape SetShape(int type) const override { return PageShape(type, SetDataShape::object); }

private:
    // SetParam of the request read as `root`.
    template <class V> int SetFrom(device* dev, const V& root);
};
