#pragma once
// The network settings of operation 0 (and 8, over ONVIF) that the search
// page or the device-settings page hands a device (DeviceInfo::
// setModifyParams, setNetworkParams), and what the search told of the
// device's own rules for them (DeviceInfo::setSearchResult).
#include <QByteArray>
#include <QString>
#include <atomic>

struct NetworkParams {
    QString newIp;
    quint16 newMediaPort = 0;
    quint16 newWebPort = 0;
    QString newGateway;
    QString newMask;
    int addressMode = 2; // 0 DHCP, any other value static
    QString newDns1;
    QString newDns2;
    // The device's rules for its settings ("dev_limit" of the multicast
    // search, as JSON text) and what they say of the DNS servers.
    QByteArray deviceLimits;
    bool dns1Editable = false;
    bool dns2Editable = false;
    // The device's IPv6 address as text.
    QString ipv6Text;
    // The running multicast update was told that the system dropped answers
    // to one of its sockets: a missing answer of the device may be a lost
    // one (set on VLSDKWrapper's thread, cleared when an update starts).
    std::atomic<bool> updateAnswersLost { false };
};
