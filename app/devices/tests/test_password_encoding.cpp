// The one encoding of passwords and user names on the wire: what goes, what
// is refused and why, and the forms the fixed fields take.
#include "ShellTestEnv.h"
#include "devices/PasswordEncoding.h"
#include "shell/TextTable.h"

#include <gtest/gtest.h>
#include <optional>

namespace test_password_encoding
{

TEST(PasswordEncoding, EveryCharacterButAZeroOrALoneSurrogateGoesAsItsUtf8)
{
    const struct {
        const char* what;
        QString password;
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
        SCOPED_TRACE(c.what);
        EXPECT_EQ(PasswordEncoding::bytes(c.password), c.wire);
        EXPECT_EQ(PasswordEncoding::carried(c.password), c.wire.has_value());
        EXPECT_EQ(PasswordEncoding::jsonText(c.password), c.wire.value_or(QByteArray()).toStdString());
        // A user name goes the same way.
        EXPECT_EQ(UserNameEncoding::bytes(c.password), c.wire);
        EXPECT_EQ(UserNameEncoding::carried(c.password), c.wire.has_value());
        if (!c.wire)
            continue;
        // A field holding the bytes gives the text back, with or without a
        // zero after them.
        QByteArray field = *c.wire + QByteArray(4, '\0');
        EXPECT_EQ(PasswordEncoding::fromField(field.constData(), field.size()), c.password);
        EXPECT_EQ(PasswordEncoding::fromField(c.wire->constData(), c.wire->size()), c.password);
        EXPECT_EQ(UserNameEncoding::fromField(field.constData(), field.size()), c.password);
    }
}

// The limits of the passwords' and the user names' fields count the same
// bytes.
TEST(PasswordEncoding, TheCredentialFieldsCountItsBytes)
{
    using F = TextLimits::Field;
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
    EXPECT_EQ(rows, 6);
}

TEST(PasswordEncoding, ARefusalSaysWhyBeforeAnythingGoes)
{
    ShellTestEnv env;
    const TextLimits::Row& slot
        = *TextLimits::row(TextLimits::Field::NewPassword, TextLimits::Transport::Vlnet);
    ASSERT_EQ(slot.bytes, 32);
    const QString over = TextLimits::refusal(slot);
    const QString character = TextTable::text(257);
    EXPECT_EQ(PasswordEncoding::uncarriedCharacter(), character);
    const struct {
        const char* what;
        QString password;
        QString refusal; // empty: it goes
    } cases[] = {
        { "32 ASCII bytes", QString(32, QLatin1Char('a')), QString() },
        { "32 bytes in 16 letters", QString(16, QChar(0xE9)), QString() },
        { "34 bytes in 17 letters", QString(17, QChar(0xE9)), over },
        { "33 bytes in 11 ideographs", QString(11, QChar(0x4E2D)), over },
        { "a zero", QStringLiteral("a") + QChar(0), character },
        { "a lone surrogate past the limit too", QString(40, QLatin1Char('a')) + QChar(0xD800), character },
    };
    for (const auto& c : cases)
        EXPECT_EQ(PasswordEncoding::refusal(c.password, slot), c.refusal) << c.what;
}

// A user name is refused alike, with a line that names the user name.
TEST(PasswordEncoding, AUserNameIsRefusedWithItsOwnLine)
{
    ShellTestEnv env;
    const TextLimits::Row& field
        = *TextLimits::row(TextLimits::Field::ModifyUser, TextLimits::Transport::Vlnet);
    ASSERT_EQ(field.bytes, 63);
    const QString over = TextLimits::refusal(field);
    const QString character = TextTable::text(354);
    EXPECT_EQ(UserNameEncoding::uncarriedCharacter(), character);
    EXPECT_NE(character, PasswordEncoding::uncarriedCharacter());
    const struct {
        const char* what;
        QString name;
        QString refusal; // empty: it goes
    } cases[] = {
        { "63 ASCII bytes", QString(63, QLatin1Char('u')), QString() },
        { "64 ASCII bytes", QString(64, QLatin1Char('u')), over },
        { "63 bytes in 21 ideographs", QString(21, QChar(0x7BA1)), QString() },
        { "64 bytes in 32 letters", QString(32, QChar(0xF6)), over },
        { "a zero", QStringLiteral("ad") + QChar(0) + QStringLiteral("min"), character },
        { "a lone surrogate", QStringLiteral("admin") + QChar(0xDC00), character },
    };
    for (const auto& c : cases)
        EXPECT_EQ(UserNameEncoding::refusal(c.name, field), c.refusal) << c.what;
}

} // namespace test_password_encoding
