#pragma once
// The restore of defaults (operation 19): the items the recovery page set
// (DeviceInfo::setResetItems, setFactoryResetItems, setInactiveResetParams;
// which of them counts is DeviceInfo::resetKind), and what the device's
// web interface offers.
#include <QByteArray>
#include <QList>
#include <array>

struct ResetParams {
    std::array<quint8, 11> resetItems {}; // reset kind 0
    std::array<quint8, 9> factoryResetItems {}; // reset kind 1
    int factoryTypeChoice = 0; // reset kind 2
    // The reset items and the factory-reset types the device offers
    // (DeviceInfo::queryResetItems, queryResetFactoryTypes).
    std::array<quint8, 11> offeredResetItems {};
    QList<QByteArray> factoryTypes;
};
