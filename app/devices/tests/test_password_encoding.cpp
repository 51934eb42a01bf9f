// The one encoding of passwords and user names on the wire: what goes, what
// is refused and why, and the forms the fixed fields take.
#include "ShellTestEnv.h"
#include "devices/PasswordEncoding.h"
#include "shell/TextTable.h"

#include <gtest/gtest.h>
#include <optional>

namespace test_password_encoding
{

// Every case runs through both the password's and the user name's encoding, so the two cannot
// drift apart; a text is either sent whole as UTF-8 or refused, never cut or altered.
TEST(PasswordEncoding, EveryCharacterButAZeroOrALoneSurrogateGoesAsItsUtf8)
{
    const struct {
        const char* what;
        QString password;
        // nullopt marks a text with no wire form: bytes gives nothing, carried is false, and
        // jsonText falls back to an empty string.
        std::optional<QByteArray> wire;
    } cases[] = {
        { "ASCII", QStringLiteral("Kelp74Rx"), QByteArray("Kelp74Rx") },
        { "a Latin-1 letter", QStringLiteral("Kelp74Rx\u00e9"), QByteArray("Kelp74Rx\xc3\xa9") },
        { "outside Latin-1", QStringLiteral("Kelp74Rx\u20ac"), QByteArray("Kelp74Rx\xe2\x82\xac") },
        { "outside the BMP", QStringLiteral("Kelp\U0001F600"), QByteArray("Kelp\xf0\x9f\x98\x80") },
        { "empty", QString(), QByteArray() },
        { "a zero", QStringLiteral("Kelp") + QChar(0) + QStringLiteral("74Rx"), std::nullopt },
        { "a lone high surrogate", QStringLiteral("Kelp") + QChar(0xD83D), std::nullopt },
        { "a lone low surrogate", QChar(0xDE00) + QStringLiteral("Kelp"), std::nullopt },
    };
    for (const auto& c : cases) {
        // The loop checks every case in one test, so the trace names the case behind each failure.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(PasswordEncoding::bytes(c.password), c.wire);
        EXPECT_EQ(PasswordEncoding::carried(c.password), c.wire.has_value());
        // A refused text and an empty one give the same JSON text here, so jsonText alone cannot
        // tell them apart.
        EXPECT_EQ(PasswordEncoding::jsonText(c.password), c.wire.value_or(QByteArray()).toStdString());
        // A user name goes the same way.
        EXPECT_EQ(UserNameEncoding::bytes(c.password), c.wire);
        EXPECT_EQ(UserNameEncoding::carried(c.password), c.wire.has_value());
        // A refused text has no bytes to read back, so only carried ones take the round trip
        // below.
        if (!c.wire)
            continue;
        // A field holding the bytes gives the text back, with or without a
        // zero after them.
        QByteArray field = *c.wire + QByteArray(4, '\0');
        // Four zero bytes follow the text, and fromField stops at the first of them: "Kelp74Rx"
        // plus four zeros gives "Kelp74Rx" back.
        EXPECT_EQ(PasswordEncoding::fromField(field.constData(), field.size()), c.password);
        // Without a trailing zero, the given size alone ends the text.
        EXPECT_EQ(PasswordEncoding::fromField(c.wire->constData(), c.wire->size()), c.password);
        EXPECT_EQ(UserNameEncoding::fromField(field.constData(), field.size()), c.password);
    }
}

// The limits of the passwords' and the user names' fields count the same
// bytes.
TEST(PasswordEncoding, TheCredentialFieldsCountItsBytes)
{
    using F = TextLimits::Field;
    // Both encodings are the same value, so one check of each row below covers the password rows
    // and the user-name rows alike.
    EXPECT_EQ(UserNameEncoding::kEncoding, PasswordEncoding::kEncoding);
    int rows = 0;
    for (int i = 0; i < TextLimits::rowCount(); ++i) {
        const TextLimits::Row& r = TextLimits::rowAt(i);
        if (r.field == F::ModifyPassword || r.field == F::NewPassword || r.field == F::EightBytePassword
            || r.field == F::ModifyUser || r.field == F::AccountUser) {
            EXPECT_EQ(r.encoding, PasswordEncoding::kEncoding) << r.deviceField;
            ++rows;
        }
    }
    // Six rows from five fields: the count is of rows, and a field may have a row for each
    // transport.
    EXPECT_EQ(rows, 6);
}

// A user name is refused alike, with a line that names the user name.
TEST(PasswordEncoding, ARefusalSaysWhyBeforeAnythingGoes)
{
    ShellTestEnv env;
    using TextLimits::Field;
    const TextLimits::Row& slot = *TextLimits::row(Field::NewPassword, TextLimits::Transport::Vlnet);
    const TextLimits::Row& userField = *TextLimits::row(Field::ModifyUser, TextLimits::Transport::Vlnet);
    // These pin the limits the cases assume, 32 bytes for a password and 63 for a user name; a
    // changed limit needs new byte counts below.
    ASSERT_EQ(slot.bytes, 32);
    ASSERT_EQ(userField.bytes, 63);
    const QString over = TextLimits::refusal(slot);
    const QString overUser = TextLimits::refusal(userField);
    const QString character = TextTable::text(257);
    const QString nameCharacter = TextTable::text(354);
    EXPECT_EQ(PasswordEncoding::uncarriedCharacter(), character);
    EXPECT_EQ(UserNameEncoding::uncarriedCharacter(), nameCharacter);
    // The two character refusals must differ so that a user name's refusal names the user name.
    EXPECT_NE(nameCharacter, character);
    const struct {
        const char* what;
        bool userName; // else a password
        QString text;
        QString refusal; // empty: it goes
    } cases[] = {
        { "32 ASCII bytes", false, QString(32, QLatin1Char('a')), QString() },
        { "32 bytes in 16 letters", false, QString(16, QChar(0xE9)), QString() },
        { "34 bytes in 17 letters", false, QString(17, QChar(0xE9)), over },
        { "33 bytes in 11 ideographs", false, QString(11, QChar(0x4E2D)), over },
        { "a zero", false, QStringLiteral("a") + QChar(0), character },
        { "a lone surrogate past the limit too", false, QString(40, QLatin1Char('a')) + QChar(0xD800),
            character },
        { "a name of 63 ASCII bytes", true, QString(63, QLatin1Char('u')), QString() },
        { "a name of 64 ASCII bytes", true, QString(64, QLatin1Char('u')), overUser },
        { "a name of 63 bytes in 21 ideographs", true, QString(21, QChar(0x7BA1)), QString() },
        { "a name of 64 bytes in 32 letters", true, QString(32, QChar(0xF6)), overUser },
        { "a name with a zero", true, QStringLiteral("ad") + QChar(0) + QStringLiteral("min"),
            nameCharacter },
        { "a name with a lone surrogate", true, QStringLiteral("admin") + QChar(0xDC00), nameCharacter },
    };
    // Bytes are counted in UTF-8: 17 letters of U+00E9 at 2 bytes each make 34, over 32, while 21
    // ideographs at 3 bytes each make 63 and go. A lone surrogate after 40 letters gets the
    // character refusal, so that check comes before the length.
    for (const auto& c : cases) {
        const QString refused = c.userName ? UserNameEncoding::refusal(c.text, userField)
                                           : PasswordEncoding::refusal(c.text, slot);
        EXPECT_EQ(refused, c.refusal) << c.what;
    }
}

} // namespace test_password_encoding
