// The single-device dialog's reset steps as tables: the kinds a device's
// reset types name, the class, kind and AI ability of the session's block,
// the VLNet reset record's network and alarm bytes, and the Reset/Set body
// in the device's member order.
#include "operations/restore/DialogReset.h"

#include <QJsonValue>
#include <cstring>
#include <gtest/gtest.h>

using namespace DialogReset;
using Items = RestoreDefaults::Offered;

namespace
{

// Every field the test does not set stays 0, so the expectations rest only on the bytes each case
// writes.
VLNET_DEVICE_INFO block()
{
    VLNET_DEVICE_INFO b;
    std::memset(&b, 0, sizeof b);
    return b;
}

// Marks only the listed items as offered (1); all other items are 0.
Items offering(std::initializer_list<RestoreDefaults::Item> items)
{
    Items o {};
    for (auto i : items)
        o[i] = 1;
    return o;
}

} // namespace

// The order of checks matters: "restore_factory_defaults" contains restore and defaults, so it is
// RestoreDefaults even though it also contains factory; "defaults" alone matches no kind.
TEST(DialogReset, TheKindsOfADevicesResetTypes)
{
    const struct {
        const char* type;
        std::optional<Kind> kind;
    } cases[] = {
        { "restore_to_inactive", Kind::Inactive },
        { "restore_defaults", Kind::RestoreDefaults },
        { "factory_defaults", Kind::FactoryDefaults },
        { "restore_factory_defaults", Kind::RestoreDefaults }, // restore and defaults come first
        { "inactive_factory", Kind::Inactive },
        { "factory", Kind::FactoryDefaults },
        { "defaults", std::nullopt },
        { "", std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(kindOfType(c.type), c.kind) << c.type;
    EXPECT_EQ(kindText(Kind::Inactive), 303);
    EXPECT_EQ(kindText(Kind::RestoreDefaults), 302);
    EXPECT_EQ(kindText(Kind::FactoryDefaults), 301);

    // The last listed type of the kind, else the kind's own name.
    const QList<QByteArray> two { "factory_a", "restore_defaults", "factory_b" };
    // Both factory_a and factory_b contain "factory", and factory_b is listed last; no type
    // contains "inactive", so the Inactive kind falls back to its own name.
    EXPECT_EQ(factoryType(Kind::FactoryDefaults, two), "factory_b");
    EXPECT_EQ(factoryType(Kind::Inactive, two), "restore_to_inactive");
    EXPECT_EQ(
        factoryType(Kind::RestoreDefaults, { "factory_defaults", "restore_defaults" }), "restore_defaults");
}

TEST(DialogReset, ClassKindAndAbilityOfTheSessionsBlock)
{
    const struct {
        bool web;
        quint8 uiType;
        int cls;
    } classes[] = {
        { false, '2', 50 }, { false, '4', 50 }, { false, 0, 3 }, { false, '3', 3 }, { false, 2, 3 },
        { true, 0, 50 }, { true, '3', 50 }, // a web session: whatever byte 234 holds
    };
    for (const auto& c : classes) {
        VLNET_DEVICE_INFO b = block();
        b.ui_type = c.uiType;
        EXPECT_EQ(deviceClass(c.web, b), c.cls) << c.web << " " << int(c.uiType);
    }

    VLNET_DEVICE_INFO b = block();
    // The value is 0x400 | 0xF0FF000: bits 8 to 11 hold 4, and the set bits from 12 upward must
    // not change the kind.
    b.high_type = (4u << 8) | 0xF0FFu << 12; // only bits 8 to 11 are the kind
    EXPECT_EQ(deviceKind(false, b), 4);
    b.high_type = 0x00000300u;
    EXPECT_EQ(deviceKind(false, b), 3);
    // Over the web the low 32 bits hold the wrapper's device type.
    const qint64 type = 4 | (qint64(7) << 40);
    // The same first 8 bytes read two ways: the low 32 bits give 4 for the web, and bits 40 to 43
    // give 7 for VLNet.
    std::memcpy(&b, &type, sizeof type);
    EXPECT_EQ(deviceKind(true, b), 4);
    EXPECT_EQ(deviceKind(false, b), 7);

    b = block();
    EXPECT_FALSE(aiAbility(b));
    b.page_control = 0x8;
    EXPECT_TRUE(aiAbility(b));
    // Every bit except bit 3 is set, so the ability must still read false.
    b.page_control = 0xFFFFFFF7u;
    EXPECT_FALSE(aiAbility(b));
}

TEST(DialogReset, TheRecordsNetworkAndAlarmBytes)
{
    // In each case byte 6 is the network mode and byte 7 the alarm byte. With the options hidden,
    // the first-option check is ignored and the network box alone gives 1; class 3 ignores the
    // event box for byte 7.
    const struct {
        const char* what;
        Checks checks;
        int cls;
        int network;
        int alarm;
    } cases[] = {
        { "options shown, first", { .network = true, .exceptShown = true, .exceptChecked = true }, 3, 2, 0 },
        { "options shown, second", { .network = true, .exceptShown = true, .otherChecked = true }, 3, 1, 0 },
        { "options shown, none", { .network = true, .exceptShown = true }, 3, 0, 0 },
        { "options hidden, network", { .network = true, .exceptChecked = true }, 3, 1, 0 },
        { "options hidden, no network", { .exceptChecked = true }, 3, 0, 0 },
        { "class 50, event", { .advanced = true }, 50, 0, 1 },
        { "class 50, alarm only", { .alarm = true }, 50, 0, 1 },
        { "class 50, neither", {}, 50, 0, 0 },
        { "class 3, event", { .advanced = true }, 3, 0, 0 },
        { "class 3, alarm", { .alarm = true }, 3, 0, 1 },
    };
    // Beyond bytes 6 and 7, each record must be 24 bytes, with byte 10 following the event box and
    // bytes 12 to 23 zero.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const SdkResetRecord r = record(c.checks, c.cls);
        const auto* bytes = reinterpret_cast<const unsigned char*>(&r);
        EXPECT_EQ(r.size, 24);
        EXPECT_EQ(bytes[6], c.network);
        EXPECT_EQ(bytes[7], c.alarm);
        EXPECT_EQ(bytes[10], c.checks.advanced);
        for (int i = 12; i < 24; ++i)
            EXPECT_EQ(bytes[i], 0) << i;
    }
    // Braced in field order: display, record, advanced, intel, alarm and network true; the three
    // option fields false; device and system true. So with the options hidden, bytes 4 to 11 must
    // all be 1.
    Checks all { true, true, true, true, true, true, false, false, false, true, true };
    const SdkResetRecord r = record(all, 3);
    const auto* bytes = reinterpret_cast<const unsigned char*>(&r);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(bytes + 4), 8), QByteArray("\1\1\1\1\1\1\1\1", 8));
}

TEST(DialogReset, TheResetSetBodyInTheDevicesOrder)
{
    using R = RestoreDefaults::Item;
    const Items everything = offering({ R::ItemChannel, R::ItemRecord, R::ItemEvent, R::ItemAi,
        R::ItemNetwork, R::ItemExceptNetwork, R::ItemDevice, R::ItemSystem, R::ItemAlarm });
    Checks some;
    some.network = true;
    some.system = true;
    some.exceptChecked = true;
    some.display = true;
    // The expected body always starts with the authentication member (cipher "c2Vj", seq 3); each
    // case appends only its own members, and the test adds the closing braces.
    const QByteArray head
        = R"({"version":"1.0","data":{"base_secondary_authentication":{"cipher":"c2Vj","seq":3})";
    // Only offered members appear, so with network and system offered the checked channel box is
    // dropped. except_network_param is true only for network together with the first option.
    // Nothing offered leaves data with the authentication alone, and a factory type replaces every
    // item.
    const struct {
        const char* what;
        std::optional<QByteArray> type;
        Checks checks;
        Items offered;
        QByteArray members;
    } cases[] = {
        { "network and system offered", std::nullopt, some, offering({ R::ItemNetwork, R::ItemSystem }),
            R"(,"network":true,"system":true)" },
        { "everything offered", std::nullopt, some, everything,
            R"(,"channel":true,"record":false,"event":false,"alarm":false,"ai":false,"network":true,)"
            R"("except_network_param":true,"device":false,"system":true)" },
        { "the second option", std::nullopt, Checks { .network = true, .otherChecked = true },
            offering({ R::ItemNetwork, R::ItemExceptNetwork }),
            R"(,"network":true,"except_network_param":false)" },
        { "the first option without the network", std::nullopt, Checks { .exceptChecked = true },
            offering({ R::ItemNetwork, R::ItemExceptNetwork }),
            R"(,"network":false,"except_network_param":false)" },
        { "nothing offered", std::nullopt, some, Items {}, "" },
        { "a factory type", QByteArray("factory_b"), some, everything, R"(,"factory_type":"factory_b")" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The comparison is byte for byte on the compact text, so member order, spacing and a
        // trailing line feed all count.
        EXPECT_EQ(resetSetBody(QStringLiteral("c2Vj"), QJsonValue(3), c.type, c.checks, c.offered),
            head + c.members + "}}");
    }
}
