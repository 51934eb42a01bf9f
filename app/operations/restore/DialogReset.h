#pragma once
// What the single-device dialog's restore-defaults page sends and reads, as
// pure functions: the reset kinds a device names, the device class, kind
// and AI ability read from the login session's device block, the 24-byte
// VLNet reset record (message 521) from the page's boxes, and the body of
// "/API/Maintenance/Reset/Set" with its members in the order the device
// reads them (version, data; in data the second authentication first, then
// the factory type or the items).
//
// Threads: everything here is pure; any thread.
#include "operations/restore/RestoreDefaults.h"
#include "vlnet.h"

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <optional>

namespace DialogReset
{

// The reset kinds of a device's list, as the combo's entries carry them.
enum class Kind { Inactive = 0, RestoreDefaults = 1, FactoryDefaults = 2 };
// The kind a listed type names: "inactive" in it; else "restore" and
// "defaults"; else "factory"; else none (no entry).
std::optional<Kind> kindOfType(const QByteArray& type);
// The language-table number of a kind's entry (303, 302, 301).
int kindText(Kind kind);
// The type Reset/Set names for `kind`: the last listed type of that kind,
// else the kind's own name (RestoreDefaults::chooseFactoryType).
QByteArray factoryType(Kind kind, const QList<QByteArray>& types);

// Device classes: 3 (the VLNet texts and categories) and 50 (the web's).
constexpr int kVlnetClass = 3;
constexpr int kWebClass = 50;
// The kind whose device offers the two network options.
constexpr int kNetworkOptionsKind = 4;

// 50 for a web session (its block holds only the device type); over VLNet
// 50 when byte 234 (ui_type) is the character "2" or "4", else 3.
int deviceClass(bool web, const VLNET_DEVICE_INFO& block);
// Over VLNet bits 40 to 43 of the block's first 8 bytes (high_type >> 8);
// over the web the low 32 bits, where the session keeps the device type.
int deviceKind(bool web, const VLNET_DEVICE_INFO& block);
// Bit 3 of bytes 416 to 419 (page_control): the device has AI analytics.
bool aiAbility(const VLNET_DEVICE_INFO& block);

// The page's boxes as the requests read them; check states count whether
// a box is shown or not.
struct Checks {
    bool display = false; // channel
    bool record = false;
    bool advanced = false; // event
    bool intel = false; // ai
    bool alarm = false;
    bool network = false;
    bool exceptShown = false; // the first network option is shown
    bool exceptChecked = false; // the first network option (keep the parameters)
    bool otherChecked = false; // the second network option
    bool device = false;
    bool system = false;
};

// The VLNet reset record: byte 6 the network (2 keep the parameters, 1
// everything, 0 none while the options are shown; else the network box);
// byte 7 the event box for class 50, the alarm box otherwise.
SdkResetRecord record(const Checks& checks, int deviceClass);

// {"version":"1.0","data":{"base_secondary_authentication":{"cipher",
// "seq"},...}} compact, no line feed: with a factory type one member
// "factory_type"; otherwise each offered item (RestoreDefaults::Item, the
// first nine) in the order channel, record, event, alarm, ai, network,
// except_network_param (network with the first option), device, system.
QByteArray resetSetBody(const QString& cipher, const QJsonValue& seq,
    const std::optional<QByteArray>& factoryType, const Checks& checks,
    const RestoreDefaults::Offered& offered);

} // namespace DialogReset
