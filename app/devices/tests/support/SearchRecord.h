#pragma once
// A device record filled from the simulator's state of a device as a
// multicast search fills it: its address, MAC and ports, whether it waits
// for its first password, and the identity and public key that an
// activation or a re-address encrypts for.
//
//   fillSearchRecord(device, sim->state(3));
#include "devices/DeviceInfo.h"
#include "devices/DeviceTexts.h"

#include <QByteArray>
#include <json/value.h>

inline void fillSearchRecord(DeviceInfo& d, const Json::Value& s)
{
    const Json::Value& net = s["network"];
    copyRecordText(d.searchRecord.sdk.ip, net["ip"].asCString());
    copyRecordText(d.searchRecord.sdk.mac_addr, s["mac"].asCString());
    d.searchRecord.sdk.web_port = net["web_port"].asUInt();
    d.searchRecord.sdk.media_port = net["media_port"].asUInt();
    d.searchRecord.sdk.is_first_login = s["activated"].asBool() ? 0 : 1;
    const QByteArray id = QByteArray::fromHex(QByteArray::fromStdString(s["dev_id"].asString()));
    const QByteArray key = QByteArray(1, char(0xB0))
        + QByteArray::fromHex(QByteArray::fromStdString(s["keys"]["public"].asString()));
    copyRecordText(d.searchRecord.devId, id.toBase64().constData());
    copyRecordText(d.searchRecord.devEnc, key.toBase64().constData());
}
