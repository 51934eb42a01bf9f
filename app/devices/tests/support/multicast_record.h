#pragma once
// The record of one of devsim's devices as the multicast search fills it,
// for the lab tests and the benchmarks that list devsim's devices as that
// search finds them. `state` is devsim's state of the device (the "state"
// of its "get" answer).
//
//   fillMulticastRecord(device, sim->state(3));
#include "devices/DeviceInfo.h"
#include "devices/DeviceTexts.h"

#include <QByteArray>
#include <json/value.h>

// What the multicast search adds to a record: whether the device is new,
// its identifier and its key (an activation by multicast needs them).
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

// The whole record: the address, MAC and ports, and addMulticastFields.
inline void fillMulticastRecord(DeviceInfo& d, const Json::Value& state)
{
    const Json::Value& net = state["network"];
    copyRecordText(d.searchRecord.sdk.ip, net["ip"].asCString());
    copyRecordText(d.searchRecord.sdk.mac_addr, state["mac"].asCString());
    d.searchRecord.sdk.web_port = net["web_port"].asUInt();
    d.searchRecord.sdk.media_port = net["media_port"].asUInt();
    addMulticastFields(d, state);
}
