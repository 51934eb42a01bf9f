// The IP-range search without widgets: the answers of VLSDKWrapper's search
// read into search records, the order of found devices, the transport and
// request chosen by edition and protocol, VLNet's start record, and the list
// that callback threads fill.
#include "ShellTestEnv.h"
#include "devices/DeviceInfo.h"
#include "devices/DeviceTexts.h"
#include "search/IpOrder.h"
#include "search/RangeSearch.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace
{

// Options for a ShellTestEnv with the given edition and protocol (curpro).
ShellTestEnv::Options edition(int e, int protocol)
{
    ShellTestEnv::Options o;
    o.edition = e;
    o.curpro = protocol;
    return o;
}

// A search callback that does nothing; the start-record test only compares its address.
int VLNET_CALL ignore(const VLNET_SEARCH_DEV_RSP*, void*)
{
    return 1;
}

// The record is filled with 0xAB first, so a field the answer leaves out reads as zero only if
// recordFromJson clears the whole record on success; the serialnum and devId checks rely on that.
SearchDevRsp read(const char* json)
{
    SearchDevRsp r;
    std::memset(&r, 0xAB, sizeof r);
    EXPECT_TRUE(RangeSearch::recordFromJson(json, r)) << json;
    return r;
}

} // namespace

// Range answers use their own key names (device name, mac addr, network mode), unlike the
// multicast ones; keys outside the parser's table, such as serialnum and system time, leave their
// fields zero.
TEST(RangeSearchAnswer, EveryKeyFillsItsField)
{
    const SearchDevRsp r = read(R"({
        "ip": "192.168.1.20", "host name": "host", "netmask": "255.255.255.0", "gateway": "192.168.1.1",
        "dns1": "8.8.8.8", "dns2": "8.8.4.4", "media port": 9000, "web port": 8080, "network mode": "dhcp",
        "device type": "IPC-200", "device type ull": 18446744073709551615, "device version": "V2.4.1",
        "device id": 77, "device name": "Gate", "mac addr": "00:12:34:56:78:9A", "channel number": 16,
        "version": 258, "net interface": 3, "p2p id": "P2P0001", "manufacture": "Maker",
        "rtsp port": 70000, "is first login": 1, "input pin count": 4, "output pin count": 2,
        "support two way talk": 1, "sys_channel_num": 64, "analogy channel number": 8,
        "serialnum": "ignored", "system time": "2024-01-01 00:00:00"
    })");
    const VLNET_SEARCH_DEV_RSP& s = r.sdk;
    EXPECT_EQ(recordText(s.ip), "192.168.1.20");
    EXPECT_EQ(recordText(s.host_name), "host");
    EXPECT_EQ(recordText(s.netmask), "255.255.255.0");
    EXPECT_EQ(recordText(s.gateway), "192.168.1.1");
    EXPECT_EQ(recordText(s.dns1), "8.8.8.8");
    EXPECT_EQ(recordText(s.dns2), "8.8.4.4");
    EXPECT_EQ(s.media_port, 9000u);
    EXPECT_EQ(s.web_port, 8080u);
    // The text dhcp maps to 0, as in the multicast answer.
    EXPECT_EQ(s.network_mode, 0);
    EXPECT_EQ(recordText(s.device_type), "IPC-200");
    // 18446744073709551615 is 2^64 - 1, so both 32-bit halves are all ones.
    EXPECT_EQ(s.dev_type_l, 0xFFFFFFFFu) << "all 64 bits";
    EXPECT_EQ(s.dev_type_h, 0xFFFFFFFFu);
    EXPECT_EQ(recordText(s.device_version), "V2.4.1");
    EXPECT_EQ(s.device_id, 77u);
    EXPECT_EQ(recordText(s.device_name), "Gate");
    EXPECT_EQ(recordText(s.mac_addr), "00:12:34:56:78:9A");
    EXPECT_EQ(s.channel_number, 16u);
    EXPECT_EQ(s.version, 2) << "the low byte of 258";
    EXPECT_EQ(s.net_interface, 3);
    EXPECT_EQ(recordText(s.p2p_id), "P2P0001");
    EXPECT_EQ(recordText(s.manufacture), "Maker");
    EXPECT_EQ(s.rtsp_port, 4464) << "the low 16 bits of 70000";
    EXPECT_EQ(s.is_first_login, 1);
    EXPECT_EQ(s.input_pin_count, 4);
    EXPECT_EQ(s.output_pin_count, 2);
    EXPECT_EQ(s.support_two_way_talk, 1);
    EXPECT_EQ(s.sys_channel_num, 64u);
    // The analogue count goes to the search record's own field, not to the sdk part.
    EXPECT_EQ(r.analogChannelCount, 8);
    EXPECT_EQ(recordText(s.serialnum), "") << "keys outside the table are ignored";
    EXPECT_EQ(s.system_time.year, 0);
    EXPECT_EQ(recordText(r.devId), "");
}

// Unlike the multicast answer, a missing or non-text network mode gives 0 here, while an unknown
// text gives 5.
TEST(RangeSearchAnswer, ConversionsMissingKeysAndWrongTypes)
{
    struct Case {
        const char* json;
        int networkMode;
        unsigned mediaPort;
        std::uint64_t typeWord;
        const char* name;
    } cases[] = {
        { R"({"network mode": "static"})", 2, 0, 0, "" },
        { R"({"network mode": "pppoe"})", 1, 0, 0, "" },
        { R"({"network mode": "3g"})", 3, 0, 0, "" },
        { R"({"network mode": "wifi"})", 4, 0, 0, "" },
        { R"({"network mode": "unknown"})", 5, 0, 0, "" },
        { R"({"network mode": ""})", 5, 0, 0, "" },
        // Members of a wrong type read as absent: 0 or the empty text.
        { R"({"network mode": 2, "media port": "9000", "device name": 12})", 0, 0, 0, "" },
        { R"({"media port": [1], "device name": {"a": 1}, "device type ull": "5"})", 0, 0, 0, "" },
        { R"({"media port": 1.5, "device name": null, "device type ull": -1})", 0, 0, ~std::uint64_t(0), "" },
        { R"({"media port": 4294967297, "device type ull": 4294967296})", 0, 1, std::uint64_t(1) << 32, "" },
        { R"({})", 0, 0, 0, "" },
        // Texts are cut to their field (36 bytes for a name), at a whole
        // UTF-8 sequence.
        { R"({"device name": "abcdefghijklmnopqrstuvwxyz0123456789TOO LONG"})", 0, 0, 0,
            "abcdefghijklmnopqrstuvwxyz0123456789" },
    };
    // Worked: media port 4294967297 = 2^32 + 1 keeps its low 32 bits, 1; device type ull
    // 4294967296 sets only dev_type_h, to 1; -1 gives all 64 bits; 1.5 gives 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        const SearchDevRsp r = read(c.json);
        EXPECT_EQ(r.sdk.network_mode, c.networkMode);
        EXPECT_EQ(r.sdk.media_port, c.mediaPort);
        // The two halves are joined back into one 64-bit word to compare with the table.
        EXPECT_EQ((std::uint64_t(r.sdk.dev_type_h) << 32) | r.sdk.dev_type_l, c.typeWord);
        EXPECT_EQ(recordText(r.sdk.device_name), QString::fromUtf8(c.name));
        // No case sets rtsp port or the analogue count, so these checks prove the record is
        // cleared before each read.
        EXPECT_EQ(r.sdk.rtsp_port, 0);
        EXPECT_EQ(r.analogChannelCount, 0);
    }

    // A failing read must leave the record as it was; the 0x5A fill makes a stray write visible,
    // though only the first byte is checked.
    SearchDevRsp untouched;
    std::memset(&untouched, 0x5A, sizeof untouched);
    // Empty, unterminated, array, string, number, null and a member without a value are all
    // rejected.
    for (const char* bad : { "", "{", "[1,2]", "\"text\"", "12", "null", "{\"ip\": }" }) {
        EXPECT_FALSE(RangeSearch::recordFromJson(bad, untouched)) << bad;
    }
    EXPECT_FALSE(RangeSearch::recordFromJson(nullptr, untouched));
    EXPECT_EQ(reinterpret_cast<const unsigned char*>(&untouched)[0], 0x5A);
}

// The analogue count reaches the device record, which keeps only the VLNet
// part of a search record.
TEST(RangeSearchAnswer, TheDeviceRecordKeepsTheAnswer)
{
    ShellTestEnv env;
    const SearchDevRsp r = read(R"({"ip": "10.0.0.5", "web port": 81, "analogy channel number": 4})");
    DeviceInfo d;
    // The address and web port come back through DeviceInfo's getters, the count only through
    // searchRecord.
    d.setSearchResult(&r, QByteArray(), false);
    EXPECT_EQ(d.ip(), "10.0.0.5");
    EXPECT_EQ(d.webPort(), 81);
    EXPECT_EQ(d.searchRecord.analogChannelCount, 4);
}

// VLSDKWrapper answers a name as the device's 36-byte slot held it, less
// a character the slot's end cut in two. A name that may have been cut so,
// or that fills the slot, shows as a cut name does in the search table:
// its whole characters and the cut mark; a name a whole character short of
// the slot, or shorter, is whole.
TEST(RangeSearchAnswer, ANameTheSlotMayHaveCutShowsAsCut)
{
    ShellTestEnv env;
    const QString ideograph = QString(QChar(0x4E2D));
    const QString emoji = QString::fromUcs4(U"\U0001F600");
    const struct {
        const char* what;
        QString name; // as the library answers it
        bool cut;
    } cases[] = {
        { "49 bytes cut inside the twelfth ideograph: 34 left", QStringLiteral("A") + ideograph.repeated(11),
            true },
        { "an accented letter cut after its first byte: 35 left", QString(33, QLatin1Char('a')) + QChar(0xE9),
            true },
        { "a character of four bytes cut after three: 33 left", QString(33, QLatin1Char('a')), true },
        { "the slot full, as a longer name fills it", QString(36, QLatin1Char('a')), true },
        { "ideographs to the slot's end", ideograph.repeated(12), true },
        { "a whole character short of the slot", QString(32, QLatin1Char('a')), false },
        { "ten ideographs and two letters: 32 bytes", ideograph.repeated(10) + QStringLiteral("ab"), false },
        { "four bytes short, a whole emoji's room", QString(28, QLatin1Char('a')) + emoji, false },
        { "short", QStringLiteral("Gate 7"), false },
    };
    // A character is at most 4 bytes in UTF-8, so one cut at byte 36 leaves 33 to 35 bytes; a name
    // of 33 bytes or more may have been cut and shows as cut, one of 32 or fewer is whole. Worked:
    // A plus eleven 3-byte ideographs is 34 bytes, cut; ten ideographs and ab is 32, whole.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QJsonObject answer;
        answer.insert(QStringLiteral("ip"), QStringLiteral("10.0.0.5"));
        answer.insert(QStringLiteral("device name"), c.name);
        // The name reaches the reader through real JSON text, so non-ASCII names arrive as UTF-8.
        const SearchDevRsp r = read(QJsonDocument(answer).toJson().constData());
        DeviceInfo d;
        d.setSearchResult(&r, QByteArray(), false);
        EXPECT_EQ(d.isNameCut(), c.cut);
        // A cut name gets kAnswerCutMark appended after its whole characters.
        EXPECT_EQ(d.devName(), c.cut ? c.name + kAnswerCutMark : c.name);
    }
}

TEST(RangeSearchOrder, DevicesSortByTheirAddressAsNumbers)
{
    ShellTestEnv env;
    std::vector<std::unique_ptr<DeviceInfo>> owned;
    // owned holds every device, so the raw pointers in the lists stay valid for the whole test.
    auto device = [&](const char* ip) {
        owned.push_back(std::make_unique<DeviceInfo>());
        copyRecordText(owned.back()->searchRecord.sdk.ip, QByteArray(ip));
        return owned.back().get();
    };
    QList<DeviceInfo*> list { device("192.168.1.20"), device("192.168.1.3"), device("10.0.0.5") };
    std::sort(list.begin(), list.end(), lessByIpAddress);
    QStringList ips;
    for (DeviceInfo* d : list)
        ips << d->ip();
    EXPECT_EQ(ips, (QStringList { "10.0.0.5", "192.168.1.3", "192.168.1.20" }));

    // Whatever devices send, the order is a strict weak order (std::sort
    // may read past the list otherwise): texts that are no address come
    // first, in the locale's order.
    std::vector<DeviceInfo*> mixed { device("9.0.0.1"), device("abc"), device(""), device("10.0.0.2"),
        device("1.2.3"), device("255.255.255.255"), device("0.0.0.0"), device("01.2.3.4"), device("zz") };
    // The loops check the rules std::sort needs: no element is less than itself, less is
    // asymmetric, and less is transitive.
    for (DeviceInfo* a : mixed) {
        EXPECT_FALSE(lessByIpAddress(a, a)) << a->ip().toStdString();
        for (DeviceInfo* b : mixed) {
            if (lessByIpAddress(a, b)) {
                EXPECT_FALSE(lessByIpAddress(b, a)) << a->ip().toStdString() << " " << b->ip().toStdString();
            }
            for (DeviceInfo* c : mixed) {
                if (lessByIpAddress(a, b) && lessByIpAddress(b, c)) {
                    EXPECT_TRUE(lessByIpAddress(a, c));
                }
                // Incomparability is transitive too.
                const bool ab = !lessByIpAddress(a, b) && !lessByIpAddress(b, a);
                const bool bc = !lessByIpAddress(b, c) && !lessByIpAddress(c, b);
                if (ab && bc) {
                    EXPECT_TRUE(!lessByIpAddress(a, c) && !lessByIpAddress(c, a));
                }
            }
        }
    }
    std::sort(mixed.begin(), mixed.end(), lessByIpAddress);
    QStringList sorted;
    for (DeviceInfo* d : mixed)
        sorted << d->ip();
    EXPECT_EQ(sorted.mid(5), (QStringList { "0.0.0.0", "9.0.0.1", "10.0.0.2", "255.255.255.255" }));
}

// In this table, editions 42, 43 and 44 on protocol 1 and every edition on protocol 0 use the
// wrapper, while 0 and 11 on protocol 1 do not; the oem type text depends on the edition alone.
TEST(RangeSearchTransport, EditionAndProtocolChooseTheSearchAndItsCode)
{
    struct Case {
        int edition;
        int protocol;
        bool wrapper;
        const char* oemType;
    } cases[] = {
        { 43, 1, true, "dorvex_nc" },
        { 44, 1, true, "dorvex_nc" },
        { 42, 1, true, "dorvex_hm" },
        { 0, 1, false, "default" },
        { 0, 0, true, "default" },
        { 8, 0, true, "dorvex_kp" },
        { 53, 0, true, "dorvex_ez" },
        { 11, 0, true, "default" },
        { 11, 1, false, "default" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "edition " << c.edition << " protocol " << c.protocol);
        ShellTestEnv env(edition(c.edition, c.protocol));
        EXPECT_EQ(RangeSearch::throughWrapper(), c.wrapper);
        const QJsonObject request
            = QJsonDocument::fromJson(RangeSearch::wrapperRequest("10.0.0.1", "10.0.0.9")).object();
        // The request has exactly three members whether or not the wrapper is used for this
        // edition.
        EXPECT_EQ(request.size(), 3);
        EXPECT_EQ(request.value("oem type").toString().toStdString(), c.oemType);
        EXPECT_EQ(request.value("start ip").toString(), "10.0.0.1");
        EXPECT_EQ(request.value("stop ip").toString(), "10.0.0.9");
    }
}

TEST(RangeSearchTransport, VlnetStartRecordTakesSixteenBytesOfEachText)
{
    const VLNET_SEARCH_CALLBACK callback = &ignore;
    int user = 0;
    VLNET_SEARCH_DEV_POINT2POINT s;
    // The 0xEE fill shows which bytes fillPoint2Point sets, since any byte it leaves alone keeps
    // the fill.
    std::memset(&s, 0xEE, sizeof s);
    // The stop text has 19 characters; only its first 16 bytes are copied, and the byte after them
    // must be zero.
    RangeSearch::fillPoint2Point(
        s, QStringLiteral("192.168.100.100"), QStringLiteral("1234567890abcdefXYZ"), callback, &user);
    EXPECT_EQ(s.callback, callback);
    EXPECT_EQ(s.context, &user);
    EXPECT_EQ(s.oem_type, 7);
    EXPECT_STREQ(s.start_ip, "192.168.100.100");
    EXPECT_EQ(std::string(s.stop_ip), "1234567890abcdef") << "the rest of the field stays zero";
    EXPECT_EQ(s.recv_timeout_ms, 0);
    const auto* bytes = reinterpret_cast<const unsigned char*>(&s);
    // Every byte from reserved9 up to start_ip, and from reserved142 to the end, must be zero, so
    // the reserved areas are cleared and not just the named fields.
    for (std::size_t i = offsetof(VLNET_SEARCH_DEV_POINT2POINT, reserved9);
         i < offsetof(VLNET_SEARCH_DEV_POINT2POINT, start_ip); ++i)
        ASSERT_EQ(bytes[i], 0) << i;
    for (std::size_t i = offsetof(VLNET_SEARCH_DEV_POINT2POINT, reserved142); i < sizeof s; ++i)
        ASSERT_EQ(bytes[i], 0) << i;
}

// Callback threads add at once; the records reach the GUI thread.
TEST(RangeSearchList, ThreadsAddWhileTheListIsRead)
{
    // Four threads add 25 records each and call count() between adds, while the test thread calls
    // sorted() 50 times at the same time.
    ShellTestEnv env;
    RangeSearchList list;
    QThread* gui = QCoreApplication::instance()->thread();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i) {
                SearchDevRsp r {};
                copyRecordText(r.sdk.ip, QStringLiteral("10.0.%1.%2").arg(t).arg(i).toLatin1());
                // The second argument is the thread each new DeviceInfo must belong to, as the
                // check at the end shows.
                list.add(r, gui);
                list.count();
            }
        });
    }
    for (int i = 0; i < 50; ++i)
        list.sorted();
    for (auto& t : threads)
        t.join();
    const QList<DeviceInfo*> sorted = list.sorted();
    ASSERT_EQ(sorted.size(), 100);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(sorted[i]->thread(), gui);
        EXPECT_EQ(sorted[i]->ip(), QStringLiteral("10.0.%1.%2").arg(i / 25).arg(i % 25));
    }
    // remove returns true only when it takes the last device; here 99 remain, and a second call
    // for the same device also returns false.
    EXPECT_FALSE(list.remove(sorted[5]));
    EXPECT_FALSE(list.remove(sorted[5])) << "gone already";
    // takeAll hands over the 99 remaining devices and leaves the list empty.
    const QList<DeviceInfo*> rest = list.takeAll();
    EXPECT_EQ(rest.size(), 99);
    EXPECT_EQ(list.count(), 0);
    // Neither remove nor takeAll deletes devices, so all 100, including the removed one, are
    // deleted here.
    qDeleteAll(sorted);
}

TEST(RangeSearchList, RemovingTheLastDeviceEmptiesIt)
{
    ShellTestEnv env;
    RangeSearchList list;
    SearchDevRsp r {};
    // A null thread argument is accepted.
    DeviceInfo* a = list.add(r, nullptr);
    DeviceInfo* b = list.add(r, nullptr);
    EXPECT_FALSE(list.remove(a));
    // Removing b leaves the list empty, which is the only case that returns true.
    EXPECT_TRUE(list.remove(b));
    EXPECT_FALSE(list.remove(b));
    // The caller still owns the removed devices.
    delete a;
    delete b;
}
