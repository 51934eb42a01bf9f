// An ONVIF write.
#include "vlonvifs.h"

int moveWithoutRow(int handle, const VLONVIF_SET_PARAM& request)
{
    return VLOnvifSetParam(handle, &request);
}
