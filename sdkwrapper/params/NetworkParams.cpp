#include "params/NetworkParams.h"

#include "common/json.h"
#include "params/CParamRecords.h"
#include "params/param_structs.h"
#include "params/param_values.h"
#include "vlnet.h"

#include <utility>

using namespace vlparam;

namespace
{

constexpr uint32_t kNetSize = VLNET_PARAM_NETWORK_SIZE;
constexpr uint32_t kIpv6Size = VLNET_PARAM_IPV6_SIZE;
constexpr uint32_t kRtspSize = VLNET_PARAM_RTSP_SIZE;
constexpr int kNetCommand = VLNET_PARAM_NETWORK;
constexpr int kIpv6Command = VLNET_PARAM_IPV6;
constexpr int kRtspCommand = VLNET_PARAM_RTSP;
// The byte of the 511 structure that says the device uses IPv6: the IPv6
// structure is sent only when the device's last query set it.
constexpr uint32_t kUseIpv6 = 265;
constexpr uint32_t kCredentialWidth = 36;

// An address of four bytes, first byte first, as four {"item"} objects.
constexpr field address(const char* key, uint32_t offset)
{
    return array(key, offset, kind::u8, 4, array_form::item);
}

const field kBaseRows[] = {
    address("IPAddr", 4),
    address("NetMask", 8),
    address("GateWay", 12),
    num("Port", 16, kind::u32),
    num("WebPort", 20, kind::u32),
    num("NetworkMode", 24, kind::u8),
    num("UseUPNP", 25, kind::u8),
    num("MobilePort", 26, kind::u16),
    address("dns1", 28),
    address("dns2", 32),
    // The credential pages: answered always, written by the page the set
    // chooses (kNetPppoeFields ...).
    answered(text("PPPOEuser", 36, kCredentialWidth)),
    answered(text("Password", 72, kCredentialWidth)),
    answered(text("APN", 108, kCredentialWidth)),
    answered(text("DialCode", 144, kCredentialWidth)),
    answered(text("WirelessUser", 180, kCredentialWidth)),
    answered(text("WirelessPwd", 216, kCredentialWidth)),
    num("EncodeFlag", 252, kind::u8),
    answered(num("PPPoEState", 254, kind::u8)),
    answered(address("PPPoEIPaddr", 255)),
    num("BandWidth", 259, kind::u8),
    num("IpKBPort", 262, kind::u16),
    answered(num("UseIPV6", kUseIpv6, kind::u8)),
    num("EnablePPPOE", 266, kind::u8),
    num("Enable3G", 267, kind::u8),
    num("EnableDHCP", 268, kind::u8),
    num("DownloadSpeed", 269, kind::u8),
    num("P2Pswitch", 270, kind::u8, set_rule::if_set),
    num("Connect_Procotol", 271, kind::u8),
    answered(num("WifiStation", 272, kind::u8)),
    num("EnableWifi", 273, kind::u8),
    address("WifiIPAdrr", 274),
    num("DnsType", 278, kind::u8, set_rule::if_set),
    answered(text("User3G", 280, kCredentialWidth)),
    answered(text("Pwd3G", 316, kCredentialWidth)),
    // The switch network: written only when the data names "switchIPAddr"
    // (kNetSwitchFields).
    answered(array("switchIPAddr", 352, kind::u8, 4)),
    answered(array("switchNetMask", 356, kind::u8, 4)),
    answered(array("switchGateWay", 360, kind::u8, 4)),
    num("ClientAutoExtPort", 364, kind::u16),
    num("WebAutoExtPort", 366, kind::u16),
    answered(array("TransmissionMode", 368, kind::u8, 16)),
    num("SwitchMode", 384, kind::u8),
    num("TOEFlag", 385, kind::u8, set_rule::if_set),
    answered(text("ExternIP", 400, 16)),
    answered(num("ExternPortStatus", 416, kind::u8)),
    answered(num("ExternWebPortStatus", 417, kind::u8)),
    answered(num("ExternMobilePortStatus", 418, kind::u8)),
    answered(num("ExternRtspPortStatus", 419, kind::u8)),
    answered(num("ExternHttpsPortStatus", 420, kind::u8)),
    answered(num("useUPnPStrategy", 422, kind::u8)),
    num("UPnPAutoSwitch", 423, kind::u8),
    num("ClientExtPort", 424, kind::u32),
    num("WebExtPort", 428, kind::u32),
    num("MobileExtPort", 432, kind::u32),
    array("UseUPNPsingle", 436, kind::u8, 16),
    num("HttpsIntPort", 452, kind::u32),
    num("HttpsExtPort", 456, kind::u32),
};

const field kPppoeRows[] = {
    text("PPPOEuser", 36, kCredentialWidth),
    text("Password", 72, kCredentialWidth),
};
const field k3gRows[] = {
    text("APN", 108, kCredentialWidth),
    text("DialCode", 144, kCredentialWidth),
    text("WirelessUser", 180, kCredentialWidth),
    text("WirelessPwd", 216, kCredentialWidth),
    text("User3G", 280, kCredentialWidth),
    text("Pwd3G", 316, kCredentialWidth),
};
const field kWifiRows[] = {
    text("WirelessUser", 180, kCredentialWidth),
    text("WirelessPwd", 216, kCredentialWidth),
};
const field kSwitchRows[] = {
    array("switchIPAddr", 352, kind::u8, 4),
    array("switchNetMask", 356, kind::u8, 4),
    array("switchGateWay", 360, kind::u8, 4),
};

const field kIpv6Rows[] = {
    num("prefixlen", 4, kind::u32),
    text("Local_ipv6_addr", 8, 40),
    text("Global_ipv6_addr", 48, 40),
    text("ipv6_dns_addr", 88, 40),
};

const field kRtspRows[] = {
    num("RtspPort", 4, kind::u32),
    num("IpEyeEnable", 82, kind::u8),
    num("RtspExtPort", 84, kind::u32),
};

// The credential page a set writes: PPPoE, 3G, Wi-Fi or none, by
// "NetworkMode" first, then by the page the caller had open ("curPage").
const field_table* credential_page(uint32_t mode, uint32_t page)
{
    if (mode == 1 || page == 1)
        return &kNetPppoeFields;
    if (mode == 3 || page == 2)
        return &kNet3gFields;
    if (mode == 4 || page == 3)
        return &kNetWifiFields;
    return nullptr;
}

} // namespace

const field_table kNetBaseFields = table_of(kBaseRows);
const field_table kNetPppoeFields = table_of(kPppoeRows);
const field_table kNet3gFields = table_of(k3gRows);
const field_table kNetWifiFields = table_of(kWifiRows);
const field_table kNetSwitchFields = table_of(kSwitchRows);
const field_table kNetIpv6Fields = table_of(kIpv6Rows);
const field_table kNetRtspFields = table_of(kRtspRows);

NetBase::NetBase()
{
    // The order a set sends them in: the RTSP ports first, the IPv6
    // addresses after the basic network they belong to.
    DeclareParts({ { kRtspCommand, false, kRtspSize, false }, { kNetCommand, false, kNetSize, false },
        { kIpv6Command, false, kIpv6Size, false } });
}

std::string NetBase::QueryParam(device* dev, bool defaults)
{
    // The 511 structure (the factory copy when asked), then the current
    // IPv6 and RTSP structures: answered only when all three came.
    return QueryParts(dev, { { kNetCommand, defaults }, { kIpv6Command }, { kRtspCommand } },
        [](const ParamDeviceState& state) {
            // The three structures' members in one object, written without
            // a tree (a key of two of them is the later one's, as the tree
            // kept it).
            const std::pair<int, const field_table*> tables[] = { { kNetCommand, &kNetBaseFields },
                { kIpv6Command, &kNetIpv6Fields }, { kRtspCommand, &kNetRtspFields } };
            vljson::object_text doc;
            for (const auto& [command, fields] : tables) {
                const std::vector<uint8_t>& part = state.parts.at(command);
                record_to_text(part.data(), part.size(), *fields, doc);
            }
            std::string answer;
            doc.write_to(answer);
            answer += '\n';
            return answer;
        });
}

int NetBase::SetParam(device* dev, std::string data)
{
    // A plain request is read in place; any other text as the JSON library
    // reads it.
    return ReadSetRoot(data, true, [&](const auto& root) { return SetFrom(dev, root); });
}

int NetBase::SetReadParam(device* dev, const vljson::fast_value& root)
{
    return SetFrom(dev, root);
}

// `root` is read only: a lookup never adds a member (a null one would count
// as present).
template <class V> int NetBase::SetFrom(device* dev, const V& root)
{
    if (!root.isObject())
        return kParamSetFailed;
    // The set writes into the three structures as this handle read them;
    // where it holds them not, the page is asked first.
    StateCopy copy;
    const int asked = PartsToSet(
        dev, copy, { kRtspCommand, kNetCommand, kIpv6Command }, [&] { return QueryParam(dev, false); });
    if (asked != kParamSetDone)
        return asked; // nothing sent
    const ParamDeviceState& state = copy.state;
    std::vector<uint8_t> net = state.parts.at(kNetCommand);
    std::vector<uint8_t> ipv6 = state.parts.at(kIpv6Command);
    std::vector<uint8_t> rtsp = state.parts.at(kRtspCommand);

    // Every value is read before anything is sent: one the page cannot
    // take fails the whole set.
    uint32_t mode = 0;
    uint32_t page = 0;
    if (!read_u32(root["NetworkMode"], mode) || !read_u32(root["curPage"], page))
        return kParamSetFailed;
    if (!json_to_record(root, net.data(), net.size(), kNetBaseFields))
        return kParamSetFailed;
    if (const field_table* credentials = credential_page(mode, page)) {
        if (!json_to_record(root, net.data(), net.size(), *credentials))
            return kParamSetFailed;
    }
    if (!root["switchIPAddr"].isNull() && !json_to_record(root, net.data(), net.size(), kNetSwitchFields))
        return kParamSetFailed;

    // The IPv6 structure follows the device's last query: only a device
    // that uses IPv6 gets it, and not from the Wi-Fi page.
    bool send_ipv6 = false;
    if (state.parts.at(kNetCommand)[kUseIpv6] != 0) {
        uint32_t wifi = 0;
        if (!read_u32(root["IsSetWifi"], wifi))
            return kParamSetFailed;
        if (wifi == 0) {
            if (!json_to_record(root, ipv6.data(), ipv6.size(), kNetIpv6Fields))
                return kParamSetFailed;
            StampSize(ipv6);
            send_ipv6 = true;
        }
    }
    StampSize(net);
    if (!json_to_record(root, rtsp.data(), rtsp.size(), kNetRtspFields))
        return kParamSetFailed;
    StampSize(rtsp);

    std::vector<PartToSend> parts;
    parts.push_back({ kRtspCommand, std::move(rtsp) });
    parts.push_back({ kNetCommand, std::move(net) });
    if (send_ipv6)
        parts.push_back({ kIpv6Command, std::move(ipv6) });
    return SendParts(dev, std::move(copy), std::move(parts));
}
