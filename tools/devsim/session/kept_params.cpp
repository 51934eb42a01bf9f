// The parameter messages whose device logic is only to keep what was
// written (readKept, writeKept): one row each, with what its records count
// and, where a client reads values, a filler for the factory copy and the
// device's own values that differ from it.
#include "session/param_messages.h"
#include "vlnet.h"
#include "wire.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>

namespace devsim
{

ParamRows keptParamRows()
{
    constexpr auto read = readKept;
    constexpr auto write = writeKept;
    return {
        { VLNET_PARAM_RECORD_PLAN, read, write },
        { VLNET_PARAM_PUSH, nullptr, write },
        { VLNET_PARAM_WIZARD, read, write },
        { VLNET_PARAM_PIR, read, write },
        { VLNET_PARAM_PUSH_SUBSCRIPTION, read, write },
        { VLNET_PARAM_CLOUD_STORAGE, read, write },
        { VLNET_PARAM_DROPBOX, nullptr, write },
        { VLNET_PARAM_FLOOD_LIGHT, read, write },
    };
}

} // namespace devsim
