// The limits of the typed texts: each row against the field of the record
// it fills, as VLNet's records and the web secrets lay them out, or the
// page's own rule it stands for; the bytes a text takes in each encoding
// and its width on the devices' on-screen display; every row at its limit
// and one byte (or one unit of width) past it; and the refusal's line.
#include "ShellTestEnv.h"
#include "devices/WebSecrets.h"
#include "devices/params/TextLimits.h"
#include "shell/TextTable.h"
#include "vlnet.h"

#include <gtest/gtest.h>

namespace test_text_limits
{

using namespace TextLimits;

namespace
{

using T = Transport;
using E = Encoding;

// A field's width less the zero the device reads up to.
template <typename Record, std::size_t N> constexpr int beforeZero(char (Record::*)[N])
{
    return int(N) - 1;
}
template <typename Record, std::size_t N> constexpr int whole(char (Record::*)[N])
{
    return int(N);
}

// `bytes` bytes of the encoding: letters alone, or as many characters of
// `wide` (that many bytes each) as fit after the letters that make up the
// rest.
QString sized(int bytes, QChar wide = QChar(), int wideBytes = 1)
{
    const int count = wide.isNull() ? 0 : bytes / wideBytes;
    return QString(bytes - count * wideBytes, QLatin1Char('a')) + QString(count, wide);
}

} // namespace

TEST(TextLimits, EachRowIsTheFieldItFills)
{
    using DI = VLNET_DEVICE_INFO_RECORD;
    using M = Measure;
    const struct {
        Field field;
        Transport transport;
        Encoding encoding;
        int bytes;
        int label;
        Measure measure = M::Bytes;
    } expected[] = {
        { Field::MainBoardName, T::Vlnet, E::Utf8, beforeZero(&DI::main_board_name), 98 },
        { Field::ProductType, T::Vlnet, E::Utf8, beforeZero(&DI::product_type), 99 },
        { Field::DeviceType, T::Vlnet, E::Utf8, beforeZero(&DI::device_type), 100 },
        { Field::DeviceName, T::Vlnet, E::Utf8, beforeZero(&DI::device_name), 101 },
        { Field::CustomType, T::Vlnet, E::Utf8, beforeZero(&DI::custom_type), 103 },
        // The board ID's 16 bytes of the product record (582), read to the zero.
        { Field::BoardId, T::Vlnet, E::Utf8, 15, 97 },
        // User names and passwords in the bytes every login sends
        // (PasswordEncoding.h).
        { Field::ModifyUser, T::Vlnet, E::Utf8, beforeZero(&VLNET_NEW_DEV_INFO::user), 12 },
        { Field::ModifyPassword, T::Vlnet, E::Utf8, beforeZero(&VLNET_NEW_DEV_INFO::password), 13 },
        { Field::NewDeviceName, T::Vlnet, E::Local8Bit, beforeZero(&DI::device_name), 60 },
        { Field::NewDeviceName, T::Web, E::Utf8, beforeZero(&VLNET_DEVICE_INFO::device_name2), 60 },
        { Field::NewDeviceType, T::Vlnet, E::Local8Bit, beforeZero(&DI::device_type), 35 },
        { Field::NewDeviceType, T::Web, E::Utf8, beforeZero(&VLNET_DEVICE_INFO::device_type), 35 },
        { Field::ChannelName, T::Vlnet, E::Utf8, whole(&VLNET_OSD_PARAM::name), 182 },
        { Field::ChannelName, T::Web, E::Utf8, whole(&VLNET_OSD_PARAM::name), 182 },
        // What the devices show of a name: 31 wide, an ideograph 3.
        { Field::ChannelNameWidth, T::Vlnet, E::Utf8, 31, 182, M::OsdWidth },
        { Field::ChannelNameWidth, T::Web, E::Utf8, 31, 182, M::OsdWidth },
        { Field::NewPassword, T::Vlnet, E::Utf8, whole(&VLNET_USER_RECORD::c32_password), 73 },
        { Field::NewPassword, T::Web, E::Utf8, WebSecrets::kMaxPasswordBytes, 73 },
        { Field::EightBytePassword, T::Vlnet, E::Utf8, whole(&VLNET_USER_RECORD::password), 73 },
        { Field::AccountUser, T::Vlnet, E::Utf8, whole(&VLNET_USER_RECORD::user_name2), 12 },
        // The password page's own 16 bytes, over either transport, as
        // every login sends them.
        { Field::PasswordPageNewPassword, T::Vlnet, E::Utf8, 16, 73 },
        { Field::PasswordPageNewPassword, T::Web, E::Utf8, 16, 73 },
        // The first password: VLNet's block less its zero, the sealed
        // password the web interface reads.
        { Field::FirstPassword, T::Vlnet, E::Utf8, beforeZero(&VLNET_PASSWORD_BLOCK::password), 13 },
        { Field::FirstPassword, T::Web, E::Utf8, WebSecrets::kMaxPasswordBytes, 13 },
        // The activation's passwords, sent by multicast under the web
        // protocol alone: the page's own length.
        { Field::ActivationPassword, T::Web, E::Utf8, 1000, 73 },
        // A login's password: as long as the longest a row above sets.
        { Field::LoginPassword, T::Vlnet, E::Utf8, 1000, 13 },
        { Field::LoginPassword, T::Web, E::Utf8, 1000, 13 },
    };
    ASSERT_EQ(rowCount(), int(std::size(expected)));
    for (int i = 0; i < rowCount(); ++i) {
        SCOPED_TRACE(rowAt(i).deviceField);
        const Row& r = rowAt(i);
        EXPECT_EQ(r.field, expected[i].field);
        EXPECT_EQ(r.transport, expected[i].transport);
        EXPECT_EQ(r.encoding, expected[i].encoding);
        EXPECT_EQ(r.bytes, expected[i].bytes);
        EXPECT_EQ(r.label, expected[i].label);
        EXPECT_EQ(r.measure, expected[i].measure);
        EXPECT_EQ(row(r.field, r.transport), &r);
    }
    // A field its transport does not send has no row.
    for (const Field f : { Field::DeviceName, Field::BoardId, Field::ModifyPassword, Field::EightBytePassword,
             Field::AccountUser })
        EXPECT_EQ(row(f, T::Web), nullptr) << int(f);
    EXPECT_EQ(row(Field::ActivationPassword, T::Vlnet), nullptr) << "refused under the VLNet protocol";
}

// What any row lets the program set as a password, every login takes: the
// login's row is as long as the longest of them, in the same bytes.
TEST(TextLimits, ALoginTakesEveryPasswordTheProgramSets)
{
    const Field sets[] = { Field::NewPassword, Field::EightBytePassword, Field::PasswordPageNewPassword,
        Field::FirstPassword, Field::ActivationPassword };
    for (const T login : { T::Vlnet, T::Web }) {
        const Row* logs = row(Field::LoginPassword, login);
        ASSERT_NE(logs, nullptr);
        for (const Field f : sets) {
            for (const T by : { T::Vlnet, T::Web }) {
                const Row* set = row(f, by);
                if (!set)
                    continue;
                SCOPED_TRACE(set->deviceField);
                EXPECT_EQ(set->encoding, logs->encoding);
                EXPECT_LE(set->bytes, logs->bytes);
                const QString longest = sized(set->bytes, QChar(0x4E2D), 3);
                EXPECT_TRUE(fits(*set, longest));
                EXPECT_TRUE(fits(*logs, longest));
            }
        }
    }
}

TEST(TextLimits, BytesAreCountedInTheEncodingSent)
{
    const QString lone = QString(QChar(0xD800));
    const struct {
        const char* what;
        QString text;
        int utf8, latin1, local8Bit;
    } cases[] = {
        { "empty", QString(), 0, 0, 0 },
        { "letters", QStringLiteral("Gate 7"), 6, 6, 6 },
        { "accented", QStringLiteral("Caf") + QChar(0xE9), 5, 4, 5 },
        { "ideographs", QString(10, QChar(0x4E2D)), 30, -1, 30 },
        { "kana", QString(2, QChar(0x30AB)), 6, -1, 6 },
        { "outside the BMP", QStringLiteral("\U0001F600"), 4, -1, 4 },
        { "a lone surrogate", QStringLiteral("a") + lone, -1, -1, -1 },
        { "a zero", QStringLiteral("ab") + QChar(0) + QStringLiteral("c"), -1, -1, -1 },
    };
    // The program's 8-bit encoding is UTF-8 here (Linux).
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(bytesOf(E::Utf8, c.text), c.utf8);
        EXPECT_EQ(bytesOf(E::Latin1, c.text), c.latin1);
        EXPECT_EQ(bytesOf(E::Local8Bit, c.text), c.local8Bit);
    }
}

// Every row takes a text of its bytes and refuses one byte more, in
// letters and, where the encoding has them, in characters of two and three
// bytes whose last byte is the one too many. A row of the on-screen width
// counts it instead (OsdWidthCountsAnIdeographThree).
TEST(TextLimits, EveryRowTakesItsLimitAndRefusesOneByteMore)
{
    for (int i = 0; i < rowCount(); ++i) {
        const Row& r = rowAt(i);
        SCOPED_TRACE(r.deviceField);
        EXPECT_TRUE(fits(r, sized(r.bytes)));
        EXPECT_FALSE(fits(r, sized(r.bytes + 1)));
        EXPECT_TRUE(fits(r, QString()));
        if (r.measure == Measure::OsdWidth)
            continue;
        EXPECT_TRUE(fitsBytes(r, QByteArray(r.bytes, 'a')));
        EXPECT_FALSE(fitsBytes(r, QByteArray(r.bytes + 1, 'a')));
        if (r.encoding == E::Latin1) {
            EXPECT_TRUE(fits(r, sized(r.bytes, QChar(0xE9), 1))) << "one byte a character";
            EXPECT_FALSE(fits(r, QStringLiteral("a") + QChar(0x4E2D))) << "no byte for it";
            continue;
        }
        for (const auto& wide : { std::make_pair(QChar(0xE9), 2), std::make_pair(QChar(0x4E2D), 3) }) {
            const QString at = sized(r.bytes, wide.first, wide.second);
            ASSERT_EQ(at.toUtf8().size(), r.bytes);
            EXPECT_TRUE(fits(r, at));
            QString over = sized(r.bytes + 1, wide.first, wide.second);
            ASSERT_EQ(over.toUtf8().size(), r.bytes + 1);
            EXPECT_FALSE(fits(r, over));
        }
    }
}

TEST(TextLimits, TheRefusalNamesTheFieldAndItsLimit)
{
    ShellTestEnv env;
    for (int i = 0; i < rowCount(); ++i) {
        const Row& r = rowAt(i);
        SCOPED_TRACE(r.deviceField);
        // Characters where each takes one byte, bytes where one may take
        // more, and the width with the ideograph's three.
        const int text = r.measure == Measure::OsdWidth ? 351 : r.encoding == E::Latin1 ? 349 : 348;
        EXPECT_EQ(refusalText(r), text);
        const QString line = refusal(r);
        EXPECT_EQ(line, TextTable::text(refusalText(r)).arg(TextTable::text(r.label)).arg(r.bytes));
        EXPECT_TRUE(line.contains(TextTable::text(r.label)));
        EXPECT_TRUE(line.contains(QString::number(r.bytes)));
    }
    EXPECT_EQ(refusal(*row(Field::DeviceName, T::Vlnet)),
        QStringLiteral(
            "Device Name: at most 31 bytes (a plain Latin letter or a digit takes 1, an accented or "
            "Cyrillic letter 2, a Chinese or Japanese character 3)."));
    EXPECT_EQ(refusal(*row(Field::ChannelNameWidth, T::Web)),
        QStringLiteral("Channel Name: at most 31 characters, a Chinese character counting as 3."));
}

// The width the devices show of a name: an ideograph of U+4E00 to U+9FA5
// takes 3, any other UTF-16 unit 1, so that a name of ten ideographs and
// one letter is as wide as 31 letters. Its row takes a name of that width
// whatever its bytes (the field's own row counts those), and refuses what
// UTF-8 cannot carry.
TEST(TextLimits, OsdWidthCountsAnIdeographThree)
{
    const QString a = QStringLiteral("a");
    const QString ideograph = QString(QChar(0x4E2D));
    const QString kana = QString(QChar(0x30AB));
    const QString emoji = QString::fromUcs4(U"\U0001F600");
    const struct {
        const char* what;
        QString text;
        int width;
    } cases[] = {
        { "empty", QString(), 0 },
        { "31 letters", a.repeated(31), 31 },
        { "32 letters", a.repeated(32), 32 },
        { "10 ideographs", ideograph.repeated(10), 30 },
        { "11 ideographs", ideograph.repeated(11), 33 },
        { "10 ideographs and a letter", ideograph.repeated(10) + a, 31 },
        { "10 ideographs and two letters", ideograph.repeated(10) + a + a, 32 },
        { "the range's first and last", QString(QChar(0x4E00)) + QChar(0x9FA5), 6 },
        { "just outside the range", QString(QChar(0x4DFF)) + QChar(0x9FA6), 2 },
        { "31 kana (93 bytes)", kana.repeated(31), 31 },
        { "an emoji is two units", a.repeated(29) + emoji, 31 },
        { "16 emoji", emoji.repeated(16), 32 },
    };
    const Row& shown = *row(Field::ChannelNameWidth, T::Vlnet);
    const Row& field = *row(Field::ChannelName, T::Vlnet);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(osdWidthOf(c.text), c.width);
        EXPECT_EQ(fits(shown, c.text), c.width <= 31);
        EXPECT_EQ(fits(field, c.text), c.text.toUtf8().size() <= 40) << "the field counts bytes";
    }
    EXPECT_FALSE(fits(shown, a + QChar(0xD800))) << "a lone surrogate would arrive as another character";
}

} // namespace test_text_limits
