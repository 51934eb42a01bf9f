/*
 * Turns the reset dialog's inputs into what a device is sent. It sorts a type string into a Kind
 * and its text number, reads the device class and kind from the info block, and fills a zeroed
 * reset record from the dialog's checks. It also builds the JSON body of a reset-set request,
 * which carries either a factory type or one flag per offered item.
 */
#include "operations/restore/DialogReset.h"

#include "common/json.h"

#include <cstring>

namespace DialogReset
{

std::optional<Kind> kindOfType(const QByteArray& type)
{
    // The order of these tests decides the result: "restore factory defaults" gives
    // RestoreDefaults, not FactoryDefaults, and any type that contains "inactive" is Inactive
    // whatever else it holds.
    if (type.contains("inactive"))
        return Kind::Inactive;
    if (type.contains("restore") && type.contains("defaults"))
        return Kind::RestoreDefaults;
    if (type.contains("factory"))
        return Kind::FactoryDefaults;
    return std::nullopt;
}

int kindText(Kind kind)
{
    switch (kind) {
    case Kind::Inactive:
        return 303;
    case Kind::RestoreDefaults:
        return 302;
    case Kind::FactoryDefaults:
        return 301;
    }
    // This is reached only when kind holds a value outside the three cases, and it falls back to
    // Inactive's text.
    return 303;
}

QByteArray factoryType(Kind kind, const QList<QByteArray>& types)
{
    return RestoreDefaults::chooseFactoryType(int(kind), types);
}

int deviceClass(bool web, const VLNET_DEVICE_INFO& block)
{
    if (web)
        return kWebClass;
    // Without the web flag, a ui_type of '2' or '4' still counts as the web class.
    return block.ui_type == '2' || block.ui_type == '4' ? kWebClass : kVlnetClass;
}

int deviceKind(bool web, const VLNET_DEVICE_INFO& block)
{
    quint64 first = 0;
    // The first 8 bytes of the block are read as one integer. The web kind is its low 32 bits read
    // as signed, so 0xFFFFFFFF gives -1; otherwise it is the 4 bits at the shift.
    std::memcpy(&first, &block, sizeof first);
    if (web)
        return int(qint32(quint32(first & 0xFFFFFFFFu)));
    return int((first >> VLNET_DEVICE_TYPE_SHIFT) & 0xFu);
}

bool aiAbility(const VLNET_DEVICE_INFO& block)
{
    return (block.page_control & 0x8u) != 0;
}

SdkResetRecord record(const Checks& checks, int deviceClass)
{
    SdkResetRecord r;
    // Zeroing the record leaves every field not set below at 0.
    std::memset(&r, 0, sizeof r);
    r.size = int32_t(sizeof r);
    r.display = checks.display;
    r.record = checks.record;
    // When the except option is shown, a checked except wins over the other check, and if neither
    // is checked the network settings are kept.
    if (checks.exceptShown)
        r.network = checks.exceptChecked ? VLNET_RESET_NETWORK_EXCEPT_PARAMS
            : checks.otherChecked        ? VLNET_RESET_NETWORK_ALL
                                         : VLNET_RESET_NETWORK_KEEP;
    else
        r.network = checks.network;
    // For the web class, a checked advanced item forces alarm to 1.
    r.alarm = deviceClass == kWebClass && checks.advanced ? 1 : checks.alarm;
    r.device = checks.device;
    r.system = checks.system;
    r.advanced = checks.advanced;
    r.intelligent = checks.intel;
    return r;
}

QByteArray resetSetBody(const QString& cipher, const QJsonValue& seq,
    const std::optional<QByteArray>& factoryType, const Checks& checks,
    const RestoreDefaults::Offered& offered)
{
    using RestoreDefaults::Item;
    vljson::ordered auth;
    auth.add("cipher", cipher.toStdString());
    // The sequence number goes through double, so any fraction is dropped before it becomes Int64.
    auth.add("seq", Json::Value(Json::Int64(seq.toDouble())));
    vljson::ordered data;
    data.add("base_secondary_authentication", std::move(auth));
    // A factory type replaces the whole item list.
    if (factoryType) {
        data.add("factory_type", factoryType->toStdString());
    } else {
        const struct {
            Item item;
            bool checked;
        } items[] = {
            { RestoreDefaults::ItemChannel, checks.display },
            { RestoreDefaults::ItemRecord, checks.record },
            { RestoreDefaults::ItemEvent, checks.advanced },
            { RestoreDefaults::ItemAlarm, checks.alarm },
            { RestoreDefaults::ItemAi, checks.intel },
            { RestoreDefaults::ItemNetwork, checks.network },
            { RestoreDefaults::ItemExceptNetwork, checks.network && checks.exceptChecked },
            { RestoreDefaults::ItemDevice, checks.device },
            { RestoreDefaults::ItemSystem, checks.system },
        };
        for (const auto& i : items) {
            // Items the device does not offer are left out of the body rather than sent as false.
            if (offered[i.item])
                data.add(RestoreDefaults::itemName(i.item), i.checked);
        }
    }
    vljson::ordered body;
    body.add("version", "1.0");
    body.add("data", std::move(data));
    return QByteArray::fromStdString(vljson::write_compact(body));
}

} // namespace DialogReset
