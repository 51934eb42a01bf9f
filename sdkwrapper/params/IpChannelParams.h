#pragma once
// The IP channels of a recorder: IPCSet (message 530). A caller lists the
// recorder's IP channels (types 1000 and 1200, both the current values;
// 1300 the device's last list again, with no device call), lists the IP
// cameras the recorder finds on its LAN (1100, the temporary list 310 for
// the login's user key) and sets (2000) with the data {"type", "data"}:
//   0 AddOrModifyChannels: an array of channel objects, each written onto
//     the IP channel its "boundchannel" names and sent in element order;
//   1 SetAliasAndPoe: one object, the alias and PoE settings of one channel;
//   2 DeleteChannels: an array of {"deleteindex"}, each channel unbound;
//   3 SetCameraNetwork: one object, the network settings of one camera on
//     the recorder's LAN (message 848), sent through the recorder.
//
// What the object keeps per device: the IP channel records of the last
// list (which the channel sets write into, so a later 1300 shows what was
// sent), the addresses "a.b.c.d:port" of its enabled channels (the LAN list
// leaves those cameras out, as it leaves out other recorders) and the
// records of the last LAN list.
//
// The channel sets (0 to 2) write into the records of the device's last
// list, asked for first where none is kept (a refused or failed list
// refuses the set as it was refused, with nothing sent).
//
// A set is refused (kParamSetFailed, nothing sent) when the data is not
// JSON, "type" is no integer from 0 to 3, "data" is of the other kind (an
// object where the variant reads an array, or the reverse), a value has a
// type its field cannot take, a text is longer than its field, an
// AddOrModifyChannels array is empty or longer than the channels listed,
// or any "boundchannel" or "deleteindex" names no listed channel.
#include "params/CParamBase.h"
#include "params/param_fields.h"

#include <string>

// The field tables, for tests that prove them against their records: the
// answer of an IP channel, what AddOrModifyChannels and SetAliasAndPoe
// write of it (their keys beside those with rules of their own), the
// answer of a camera of the LAN list, and the camera network structure.
extern const vlparam::field_table kIpChannelFields;
extern const vlparam::field_table kIpChannelAddFields;
extern const vlparam::field_table kIpChannelAliasFields;
extern const vlparam::field_table kLanCameraFields;
extern const vlparam::field_table kCameraNetworkFields;

class IPCSet : public CParamBase
{
public:
    // The defaults flag is not used: a recorder keeps no factory copy of
    // its bindings.
    std::string QueryParam(device* dev, bool defaults) override;
    std::string GetCachedParam(device* dev) override;
    std::string QueryTemporaryParam(device* dev) override;
    int SetParam(device* dev, std::string data) override;
    SetDataShape SetShape(int type) const override { return PageShape(type, SetDataShape::object); }

protected:
    // The records of a list (1000, 1200).
    bool PageKept(const ParamDeviceState& state) const override;

private:
    // The answer of the device's kept records; rebuilds the set of bound
    // addresses from them.
    static std::string Answer(ParamDeviceState& state);
    int AddOrModifyChannels(device* dev, StateCopy& copy, const Json::Value& data);
    int SetAliasAndPoe(device* dev, StateCopy& copy, const Json::Value& data);
    int DeleteChannels(device* dev, StateCopy& copy, const Json::Value& data);
    int SetCameraNetwork(device* dev, const Json::Value& data);
};
