// A VLNet write called where its row is not named: refused by the compiler.
#include "vlnet.h"

int resetWithoutRow(int handle, const VLNET_SET_PARAM& request)
{
    return VLNetSetParam(handle, &request);
}
