// A VLNet write taken by its address, to be called through a helper.
#include "vlnet.h"

struct Calls {
    int(VLNET_CALL* set)(int, const VLNET_SET_PARAM*);
};
const Calls kCalls { &VLNetSetParam };
