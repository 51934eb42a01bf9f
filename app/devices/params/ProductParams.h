#pragma once
// What a device is told of itself: the product information of operation 2
// (DeviceInfo::setSdkDevInfo, setSdkDevInfoTexts) and the new name and type
// of operation 23 (DeviceInfo::setNameTypeParams).
#include <QByteArray>
#include <QString>

struct ProductParams {
    // The SDK's 1032-byte device-information record (empty until set) and
    // the two product texts.
    QByteArray sdkDevInfo;
    QString functionCodeText;
    QString customTypeText;
    // New name and type, as 8-bit texts.
    QByteArray newDeviceName;
    QByteArray newDeviceType;
};
