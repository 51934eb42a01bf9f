// A face parameter text sent on a parameter channel: a write of VLNet's that
// no list named once.
#include "vlnet.h"

int sendWithoutRow(int channel, const VLNET_ALARM_PARAM_JSON& param)
{
    return VLNetSendAlarmParamJson(channel, &param);
}
