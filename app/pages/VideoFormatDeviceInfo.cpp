/*
 * State 0 gets its own budget, and only in state 0 does a failed login end the record.
 */
#include "pages/VideoFormatDeviceInfo.h"

qint64 VideoFormatDeviceInfo::budget(int state) const
{
    return state == 0 ? kStartBudget : SearchDeviceInfo::budget(state);
}

void VideoFormatDeviceInfo::loginFailed()
{
    if (state == 0)
        fail(0);
}
