// The text helpers of the device records: the dotted IPv4 conversions, the
// one MAC key, and reading and writing fixed-width text fields without ever
// crossing a field's end.
#include "devices/DeviceTexts.h"

#include <QString>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace test_device_texts
{

TEST(Ipv4Text, ParseAcceptsDottedAddressesOnly)
{
    struct Case {
        const char* text;
        bool ok;
        unsigned char bytes[4];
    };
    const Case cases[] = {
        { "192.168.1.10", true, { 192, 168, 1, 10 } },
        { "0.0.0.0", true, { 0, 0, 0, 0 } },
        { "255.255.255.255", true, { 255, 255, 255, 255 } },
        { "10.0.20.3", true, { 10, 0, 20, 3 } },
        { "1.2.3", false, {} },
        { "1.2.3.4.5", false, {} },
        { "1.2.3.256", false, {} },
        { "01.2.3.4", false, {} },
        { "1.2.3.00", false, {} },
        { "1..2.3", false, {} },
        { "", false, {} },
        { ".1.2.3", false, {} },
        { "1.2.3.", false, {} },
        { " 1.2.3.4", false, {} },
        { "1.2.3.4 ", false, {} },
        { "1.2.3.-4", false, {} },
        { "1.2.3.4a", false, {} },
        { "1.2.3.99999999999", false, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        unsigned char out[4] = { 0xAA, 0xAA, 0xAA, 0xAA };
        EXPECT_EQ(parseIPv4(c.text, out), c.ok ? 1 : 0);
        const unsigned char untouched[4] = { 0xAA, 0xAA, 0xAA, 0xAA };
        EXPECT_EQ(std::memcmp(out, c.ok ? c.bytes : untouched, 4), 0);
    }
    unsigned char out[4] = {};
    EXPECT_EQ(parseIPv4(nullptr, out), 0);
}

TEST(Ipv4Text, ToTextFitsItsTerminatorOrWritesNothing)
{
    const unsigned char broadcast[4] = { 255, 255, 255, 255 };
    char out[16];
    EXPECT_EQ(ipv4ToText(broadcast, out, 16), out);
    EXPECT_STREQ(out, "255.255.255.255");

    std::memset(out, 'x', sizeof out);
    EXPECT_EQ(ipv4ToText(broadcast, out, 15), nullptr);
    EXPECT_EQ(std::string(out, sizeof out), std::string(16, 'x'));

    const unsigned char zero[4] = {};
    EXPECT_EQ(ipv4ToText(zero, out, 8), out);
    EXPECT_STREQ(out, "0.0.0.0");
    EXPECT_EQ(ipv4ToText(zero, out, 7), nullptr);
}

TEST(MacKey, OneMacInAnyCaseAndWithAnySeparatorsIsOneKey)
{
    const QString key = QStringLiteral("AABBCC0D0E0F");
    for (const char* text : { "aa:bb:cc:0d:0e:0f", "AA-BB-CC-0D-0E-0F", "AaBb.Cc0d.0E0f", "aabbcc0d0e0f",
             " AA:BB:CC:0D:0E:0F ", "aa bb cc 0d 0e 0f" }) {
        SCOPED_TRACE(text);
        EXPECT_EQ(macKey(QLatin1String(text)), key);
    }
    EXPECT_NE(macKey(QStringLiteral("aa:bb:cc:0d:0e:10")), key);
    // Texts that are no MAC compare whole, upper-cased.
    EXPECT_EQ(macKey(QStringLiteral(" cam-01 ")), QStringLiteral("CAM-01"));
    EXPECT_EQ(macKey(QStringLiteral("aa:bb:cc:0d:0e")), QStringLiteral("AA:BB:CC:0D:0E"));
    EXPECT_TRUE(macKey(QString()).isEmpty());
}

TEST(RecordText, WritingStopsAtTheFieldsEndAndReadingNeverCrossesIt)
{
    struct Field {
        char text[36];
        char after[4];
    };
    struct Case {
        std::string text;
        std::size_t written; // bytes of the text in the field
        bool terminated;
    };
    const std::string accent = "\xc3\xa9"; // one character, two bytes
    const Case cases[] = {
        { "camera", 6, true },
        { std::string(36, 'n'), 36, false },
        { std::string(40, 'n'), 36, false },
        { std::string(35, 'n') + accent, 35, true }, // the accent would not fit whole
        { std::string(34, 'n') + accent, 36, false },
        { "", 0, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.size());
        Field f {};
        std::memset(f.after, 'Z', sizeof f.after);
        copyRecordText(f.text, QByteArray::fromStdString(c.text));
        EXPECT_EQ(std::string(f.text, c.written), c.text.substr(0, c.written));
        if (c.terminated) {
            EXPECT_EQ(f.text[c.written], '\0');
        }
        EXPECT_EQ(std::string(f.after, 4), "ZZZZ") << "written past the field";
        EXPECT_EQ(recordText(f.text), QString::fromStdString(c.text.substr(0, c.written)));
    }
}

TEST(RecordText, BytesThatAreNoUtf8ReadAsLatin1)
{
    char field[8] = "\xe9t\xe9";
    EXPECT_EQ(recordText(field), QString::fromLatin1("\xe9t\xe9"));
    char utf8[8] = "\xc3\xa9t\xc3\xa9";
    EXPECT_EQ(recordText(utf8), QString::fromUtf8("\xc3\xa9t\xc3\xa9"));
}

TEST(RecordText, AFullFieldCutInsideACharacterIsUtf8UpToItsLastWholeCharacter)
{
    // An 8-byte field, as VLNet's search fills one: a longer text cut byte
    // by byte, no terminator. A field with room left, or one that is no
    // UTF-8 before its end, is a device's own bytes (a code page).
    struct Case {
        const char* what;
        std::string bytes; // the field's content; 8 bytes fill it
        QString shown;
    };
    const auto latin1 = [](const std::string& b) { return QString::fromLatin1(b.data(), int(b.size())); };
    const std::string gbkName = "\xb2\xd6\xbf\xe2\xb6\xab\xc3\xc5"; // 仓库东门 in GBK
    const Case cases[] = {
        { "whole", "Gate", QStringLiteral("Gate") },
        { "filled to its last byte", "Gate-001", QStringLiteral("Gate-001") },
        { "whole characters filling it", "ab\xe9\x97\xa8\xe9\x97\xa8", QString::fromUtf8(u8"ab门门") },
        { "cut inside a 2-byte character", "abcdefg\xc3", QStringLiteral("abcdefg") },
        { "cut inside a 3-byte character, 1 of 3", "abcdefg\xe9", QStringLiteral("abcdefg") },
        { "cut inside a 3-byte character, 2 of 3", "abc\xc3\xa9\x66\xe9\x97", QString::fromUtf8(u8"abcéf") },
        { "cut inside a 4-byte character", "abcde\xf0\x9f\x93", QStringLiteral("abcde") },
        { "code-page bytes", "\xe9t\xe9", latin1("\xe9t\xe9") },
        { "code-page bytes filling it", gbkName, latin1(gbkName) },
        { "code-page bytes, then a cut", "\xe9tabcde\xc3", latin1("\xe9tabcde\xc3") },
        { "a cut sequence with room left", "ab\xe2\x82", latin1("ab\xe2\x82") },
        { "an end that begins no character", "abcdefg\xc0", latin1("abcdefg\xc0") },
        { "an overlong beginning", "abcdef\xe0\x80", latin1("abcdef\xe0\x80") },
        { "a surrogate's beginning", "abcdef\xed\xa0", latin1("abcdef\xed\xa0") },
        { "beyond U+10FFFF", "abcde\xf4\x90\x80", latin1("abcde\xf4\x90\x80") },
        { "a lead byte before ASCII", "abcdef\xe9\x41", latin1("abcdef\xe9\x41") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_LE(c.bytes.size(), 8u);
        char field[8] = {};
        std::memcpy(field, c.bytes.data(), c.bytes.size());
        EXPECT_EQ(recordText(field), c.shown);
    }
}

TEST(CopyLatin1, KeepsTheTerminatorInsideTheBuffer)
{
    char buffer[8];
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(copyLatin1(QStringLiteral("192.168.100.200"), buffer, 6), buffer);
    EXPECT_EQ(std::string(buffer, 8), std::string("192.1\0xx", 8));
    EXPECT_STREQ(copyLatin1(QStringLiteral("ab"), buffer, 8), "ab");
    EXPECT_STREQ(copyLatin1(QStringLiteral("ab"), buffer, 1), "");
}

TEST(RecordText, MalformedUtf8ReadsAsLatin1)
{
    // A stray continuation byte, an overlong form, a surrogate, a cut
    // sequence, a code point beyond U+10FFFF.
    for (const char* bytes : { "a\x80", "\xc0\xaf", "\xed\xa0\x80", "ab\xe2\x82", "\xf4\x90\x80\x80" }) {
        char field[8] = {};
        std::memcpy(field, bytes, std::strlen(bytes));
        EXPECT_EQ(recordText(field), QString::fromLatin1(bytes)) << bytes;
    }
    char fourBytes[8] = "\xf0\x9f\x93\xb7"; // a camera
    EXPECT_EQ(recordText(fourBytes).size(), 2); // one surrogate pair
}

TEST(WholeRecordText, TheWholeTextWhileTheFieldHoldsItsCutElseTheField)
{
    // 15 Chinese characters and four more bytes: 49 bytes, of which a
    // 36-byte field holds the first 12 characters.
    const QString chinese = QString::fromUtf8(u8"东门停车场入口北侧枪机摄像头一") + QStringLiteral("-B12");
    const QByteArray name = chinese.toUtf8();
    ASSERT_EQ(name.size(), 49);
    const QByteArray ascii37 = QByteArray(36, 'n') + 'Z';

    struct Case {
        const char* what;
        QByteArray written; // what the field holds
        QByteArray whole; // the text kept beside it
        QString shown;
    };
    const Case cases[] = {
        { "a name the field cuts", name, name, chinese },
        { "one byte over", ascii37, ascii37, QString::fromLatin1(ascii37) },
        { "a field rewritten since", QByteArrayLiteral("Gate"), name, QStringLiteral("Gate") },
        { "a field replaced by another cut", ascii37.left(35) + 'Y', ascii37,
            QString::fromLatin1(ascii37.left(35) + 'Y') },
        { "nothing kept", name, QByteArray(), chinese.left(12) },
        { "a text the field holds whole is not taken from beside it", QByteArrayLiteral("Gate"),
            QByteArrayLiteral("Yard"), QStringLiteral("Gate") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        char field[36] = {};
        copyRecordText(field, c.written);
        EXPECT_EQ(wholeRecordText(field, c.whole), c.shown);
    }

    // Bytes behind the terminator (a record VLNet filled) do not count.
    const QByteArray cutBefore = QByteArray(34, 'n') + QString::fromUtf8(u8"门").toUtf8() + 'x';
    char field[36];
    std::memset(field, 'x', sizeof field);
    copyRecordText(field, cutBefore);
    EXPECT_EQ(field[34], '\0') << "the character goes whole or not at all";
    EXPECT_EQ(field[35], 'x');
    EXPECT_EQ(wholeRecordText(field, cutBefore), QString::fromUtf8(cutBefore));
}

TEST(WholeRecordText, AFullFieldWithoutItsWholeTextMayBeCut)
{
    // A 36-byte name field as each search leaves it. VLNet's search cuts a
    // longer name byte by byte and keeps nothing beside it; the multicast
    // search cuts before a character and keeps beside it every name that
    // fills the field.
    const QByteArray ascii36 = QByteArrayLiteral("Loading dock north, camera 3 of 12,A");
    ASSERT_EQ(ascii36.size(), 36);
    const QByteArray ascii37 = ascii36 + 'B';
    // "7" and 15 Chinese characters (46 bytes): byte 36 is the second of
    // the 12th character.
    const QByteArray chinese46 = "7" + QString::fromUtf8(u8"仓库东门停车场入口北侧枪机摄像").toUtf8();
    ASSERT_EQ(chinese46.size(), 46);
    const QString chineseShown = QString::fromUtf8(chinese46.left(34));
    const auto lan = [](const QByteArray& text) { return text.left(36); };
    const auto multicast = [](const QByteArray& text) {
        char field[36] = {};
        copyRecordText(field, text);
        return QByteArray(field, int(qstrnlen(field, 36)));
    };
    struct Case {
        const char* what;
        QByteArray field;
        QByteArray whole;
        QString shown;
        bool mayBeCut;
    };
    const Case cases[] = {
        { "VLNet, 36 bytes", lan(ascii36), {}, QString::fromLatin1(ascii36), true },
        { "VLNet, 37 bytes", lan(ascii37), {}, QString::fromLatin1(ascii36), true },
        { "VLNet, cut inside a character", lan(chinese46), {}, chineseShown, true },
        { "VLNet, 35 bytes", ascii36.left(35), {}, QString::fromLatin1(ascii36.left(35)), false },
        { "multicast, 36 bytes", multicast(ascii36), ascii36, QString::fromLatin1(ascii36), false },
        { "multicast, cut before a character", multicast(chinese46), chinese46, QString::fromUtf8(chinese46),
            false },
        { "VLNet's cut of a name a multicast answer gave whole", lan(chinese46), chinese46,
            QString::fromUtf8(chinese46), false },
        { "another full name than the one beside", lan(ascii37), chinese46, QString::fromLatin1(ascii36),
            true },
        { "empty", {}, {}, QString(), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        char field[36] = {};
        std::memcpy(field, c.field.constData(), std::size_t(c.field.size()));
        EXPECT_EQ(wholeRecordText(field, c.whole), c.shown);
        EXPECT_EQ(recordTextMayBeCut(field, c.whole), c.mayBeCut);
    }
}

} // namespace test_device_texts
