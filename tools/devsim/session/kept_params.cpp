// The parameter messages whose device logic is only to keep what was
// written (readKept, writeKept): one row each, with what its records count
// and, where a client reads values, a filler for the factory copy and the
// device's own values that differ from it.
#include "session/param_messages.h"
#include "vlnet.h"
#include "wire.h"

namespace devsim
{

// Every message that was kept this way now has a family of its own; new
// messages start here until their device logic grows.
ParamRows keptParamRows()
{
    return {};
}

} // namespace devsim
