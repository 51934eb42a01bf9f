#pragma once
// The parameters of a device's next operation and the scratch its worker
// fills, one plain struct per operation family. DeviceInfo derives from the
// whole, so its fields read as the record's own (device->newIp); a pure
// function of one family can take that family's struct alone. Pages write
// them through DeviceInfo's setters on the GUI thread before they submit the
// operation; its worker reads and writes them on a pool thread while the
// page waits (DeviceInfo.h, "Threads").
#include "devices/params/AccountParams.h"
#include "devices/params/NetworkParams.h"
#include "devices/params/OsdParams.h"
#include "devices/params/ProductParams.h"
#include "devices/params/ResetParams.h"
#include "devices/params/StreamParams.h"
#include "devices/params/TransferParams.h"

struct OperationParams : NetworkParams,
                         StreamParams,
                         OsdParams,
                         ResetParams,
                         TransferParams,
                         ProductParams,
                         AccountParams {
};
