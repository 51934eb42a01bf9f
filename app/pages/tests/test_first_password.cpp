// The login page's first password without a window: what each transport
// carries of a typed password (refused before sending where it would not
// arrive as typed), the block VLNet takes, and what the device's answer
// code says.
#include "ShellTestEnv.h"
#include "devices/StatusReasons.h"
#include "pages/FirstPassword.h"
#include "shell/TextTable.h"

#include <cstring>
#include <gtest/gtest.h>

namespace first_password_test
{

using T = FirstPassword::Transport;

TEST(FirstPassword, EachTransportCarriesThePasswordAsTypedOrRefusesIt)
{
    struct Case {
        const char* what;
        QString password;
        int vlnet; // check's answer over VLNet
        int web; // and over the web
    };
    // Both carry the password's UTF-8 bytes, the bytes every login sends:
    // VLNet at most 255, the web at most 127 (the device's sealed buffer).
    const Case cases[] = {
        { "plain", QStringLiteral("Abc_1234"), 0, 0 },
        { "63 Latin-1 letters, 126 bytes", QString(63, QChar(0xe9)), 0, 0 },
        { "64 Latin-1 letters, 128 bytes", QString(64, QChar(0xe9)), 0, FirstPassword::TooLong },
        { "255 UTF-8 bytes", QString(127, QChar(0xe9)) + QLatin1Char('a'), 0, FirstPassword::TooLong },
        { "256 UTF-8 bytes", QString(128, QChar(0xe9)), FirstPassword::TooLong, FirstPassword::TooLong },
        { "a character Latin-1 lacks", QStringLiteral("Abc_1234\u5bc6"), 0, 0 },
        { "a lone surrogate", QStringLiteral("Abc_1234") + QChar(0xD800), FirstPassword::CharacterLacking,
            FirstPassword::CharacterLacking },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(FirstPassword::check(c.password, T::VLNet), c.vlnet);
        EXPECT_EQ(FirstPassword::check(c.password, T::Web), c.web);
        // VLNet's block holds the password's UTF-8 bytes with their end
        // mark, the rest zero, whenever check lets it through.
        const VLNET_PASSWORD_BLOCK block = FirstPassword::passwordBlock(c.password);
        EXPECT_EQ(block.size, sizeof block);
        const QByteArray bytes = c.password.toUtf8();
        if (c.vlnet == 0) {
            EXPECT_EQ(QByteArray(block.password, int(strnlen(block.password, sizeof block.password))), bytes);
        }
        EXPECT_EQ(block.password[sizeof block.password - 1], '\0');
        for (const unsigned char b : block.reserved)
            ASSERT_EQ(b, 0);
    }
    EXPECT_EQ(FirstPassword::maxBytes(T::VLNet), 255);
    EXPECT_EQ(FirstPassword::maxBytes(T::Web), 127);
}

TEST(FirstPassword, VlnetsCodeSaysWhatTheDeviceMadeOfIt)
{
    ShellTestEnv env;
    const QString noResponse = StatusReasons::noResponse();
    struct Case {
        int code;
        bool set;
        QString reason;
    };
    const Case cases[] = {
        { VLNET_SAVE_PASSWORD_SET, true, QString() },
        { VLNET_SAVE_PASSWORD_WAITING, false, TextTable::text(267) }, // the device's rules
        { VLNET_SAVE_PASSWORD_REFUSED, false, TextTable::text(269) }, // it has a password
        { VLNET_SAVE_PASSWORD_UNREACHABLE, false, noResponse },
        { 112, false, TextTable::text(274) }, // a code VLNet does not list
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const FirstPassword::Outcome o = FirstPassword::fromSaveCode(c.code);
        EXPECT_EQ(o.set, c.set);
        EXPECT_EQ(o.reason, c.reason);
        EXPECT_EQ(o.textId, int(FirstPassword::ActivationFailed));
        // Any answer but "no usable answer" is the device's own word: the
        // device is not asked again.
        if (c.code == VLNET_SAVE_PASSWORD_UNREACHABLE)
            continue;
        const FirstPassword::Outcome settled
            = FirstPassword::settleSaveCode(c.code, QStringLiteral("127.0.0.1"), 1, QStringLiteral("x"));
        EXPECT_EQ(settled.set, o.set);
        EXPECT_EQ(settled.textId, o.textId);
        EXPECT_EQ(settled.reason, o.reason);
    }
    EXPECT_EQ(FirstPassword::notStarted().textId, int(FirstPassword::NotHandedOver));
}

} // namespace first_password_test
