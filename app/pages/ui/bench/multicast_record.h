#pragma once
// What the multicast search adds to the record of one of devsim's devices,
// for the lab tests (PageLab.h) and the benchmarks that list devsim's devices
// as that search finds them: whether the device is new, its identifier and
// its key (an activation by multicast needs them). `state` is devsim's state
// of the device (the "state" of its "get" answer).
#include "devices/DeviceInfo.h"
#include "devices/DeviceTexts.h"

#include <QByteArray>
#include <json/value.h>

inline void addMulticastFields(DeviceInfo& d, const Json::Value& state)
{
    d.searchRecord.sdk.is_first_login = state["activated"].asBool() ? 0 : 1;
    const QByteArray id = QByteArray::fromHex(QByteArray::fromStdString(state["dev_id"].asString()));
    // The key travels as a key blob: its marker byte, then the public key.
    const QByteArray key = QByteArray(1, char(0xB0))
        + QByteArray::fromHex(QByteArray::fromStdString(state["keys"]["public"].asString()));
    copyRecordText(d.searchRecord.devId, id.toBase64().constData());
    copyRecordText(d.searchRecord.devEnc, key.toBase64().constData());
}
