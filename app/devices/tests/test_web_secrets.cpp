// The web secrets on the program's side without a network: Base64, the
// second-authentication proof against PBKDF2 answers computed apart
// (Python's hashlib), the sealed new password opened as a device opens it,
// the read of transfer-key replies (what a device sends never sizes
// anything), and the account-rules table.
#include "ShellTestEnv.h"
#include "common/crypto/envelope.h"
#include "devices/DeviceInfo.h"
#include "devices/DeviceTexts.h"
#include "devices/HttpClient.h"
#include "devices/WebSecrets.h"
#include "shell/Utilities.h"
#include "support/worker_thread.h"

#include <QJsonArray>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace
{

// Each salt is standard padded Base64 of the bytes named beside it; the four lengths (16, 32, 64
// and 65 bytes) are the sizes the tests below accept or refuse, with 65 one byte past the largest
// accepted salt.
const QString kSalt16 = QStringLiteral("AAECAwQFBgcICQoLDA0ODw=="); // bytes 0..15
const QString kSalt32 = QStringLiteral("ICEiIyQlJicoKSorLC0uLzAxMjM0NTY3ODk6Ozw9Pj8="); // bytes 32..63
const QString kSalt64 = QStringLiteral(
    "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4vMDEyMzQ1Njc4OTo7PD0+Pw==");
const QString kSalt65 = QStringLiteral(
    "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4vMDEyMzQ1Njc4OTo7PD0+P0A=");

// Encodes the raw bytes of a std::string, so test data with any byte value, a zero included, can
// be turned into the Base64 text the program's functions take.
QString base64Of(const std::string& bytes)
{
    // The int cast narrows the size to the length type base64Encode takes; the test strings here
    // are at most a few hundred bytes.
    return base64Encode(reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()));
}

// Decodes Base64 text back into raw bytes for comparing sizes and contents; text that does not
// decode gives an empty string.
std::string bytesOf(const QString& base64)
{
    // Base64 text is plain ASCII, so Latin-1 conversion keeps every character as one byte.
    const QByteArray text = base64.toLatin1();
    return base64Decode(text.constData(), text.size()).toStdString();
}

// A transfer-key reply holding `entries`.
QJsonObject keyReply(const QJsonArray& entries)
{
    // The shape the program reads: a success result whose data holds a Key_lists array; the tests
    // build malformed replies by hand when they need another shape.
    return { { QStringLiteral("result"), QStringLiteral("success") },
        { QStringLiteral("data"), QJsonObject { { QStringLiteral("Key_lists"), entries } } } };
}

// iter and seq are QJsonValue so cases can pass text, fractions or numbers past 32 bits in place
// of a well-formed count.
QJsonObject saltEntry(const QString& key, const QJsonValue& iter, const QJsonValue& seq)
{
    return { { QStringLiteral("type"), QStringLiteral("base_salt") }, { QStringLiteral("key"), key },
        { QStringLiteral("iter"), iter }, { QStringLiteral("seq"), seq } };
}

QJsonObject publicKeyEntry(const QString& key, const QJsonValue& seq)
{
    return { { QStringLiteral("type"), QStringLiteral("base_x_public") }, { QStringLiteral("key"), key },
        { QStringLiteral("seq"), seq } };
}

// The fixture's device record starts fresh for each test, and its key pair plays the device's side
// of the password exchange.
class WebSecretsTest : public ::testing::Test
{
protected:
    // A fresh X25519 pair for each test; the public key is sent prefixed with "0", which every
    // consumer below strips with mid(1) or expects to find.
    void SetUp() override
    {
        ASSERT_TRUE(devicePair.make());
        deviceKeyText = QLatin1Char('0') + base64Of(devicePair.public_key());
    }

    // What the device opens from an encrypted-password object.
    std::string open(const QJsonObject& object)
    {
        const QString cipher = object.value(QStringLiteral("cipher")).toString();
        const QString peer = object.value(QStringLiteral("peer_key")).toString();
        EXPECT_TRUE(cipher.startsWith(QLatin1Char('0')));
        EXPECT_TRUE(peer.startsWith(QLatin1Char('0')));
        // A failed open yields "?", which never equals an expected password, so a failure shows up
        // as a mismatch and not as a crash.
        return vlsdk::open_web_secret(devicePair, bytesOf(peer.mid(1)), bytesOf(cipher.mid(1))).value_or("?");
    }

    // Declared before device, so the shell environment is built before the record and destroyed
    // after it.
    ShellTestEnv env;
    DeviceInfo device;
    vlsdk::x25519_key_pair devicePair;
    QString deviceKeyText; // as a device sends it: "0" and the Base64 key
};

} // namespace

// Covers the standard alphabet ('+' and '/'), '=' padding, null and empty input, refused text, and
// the absence of line breaks.
TEST(WebBase64, StandardAlphabetPaddedOnOneLine)
{
    const unsigned char bytes[] = { 0xfb, 0xff, 0x00, 'a' };
    // Four bytes are one full group of three plus one byte left over, so the text is 8 characters
    // ending in two '=' signs.
    EXPECT_EQ(base64Encode(bytes, 4), QStringLiteral("+/8AYQ=="));
    EXPECT_EQ(base64Encode(bytes, 0), QString());
    EXPECT_EQ(base64Encode(nullptr, 4), QString());
    // The literal is split so the 'a' is not read as part of the \x00 hex escape, and the length 4
    // keeps the embedded zero byte in the QByteArray.
    EXPECT_EQ(base64Decode("+/8AYQ==", 8),
        QByteArray("\xfb\xff\x00"
                   "a",
            4));
    EXPECT_EQ(base64Decode(nullptr, 8), QByteArray());
    // Text that is no Base64 decodes to nothing, not to part of itself.
    for (const char* bad : { "+/8AYQ=", "+/8A*Q==", "====" })
        EXPECT_TRUE(base64Decode(bad, int(std::strlen(bad))).isEmpty()) << bad;
    // No line breaks, however long.
    const std::string many(300, 'x');
    // 300 bytes encode to 400 characters, long enough that a line-wrapping encoder would insert
    // breaks.
    EXPECT_FALSE(base64Of(many).contains(QLatin1Char('\n')));
    EXPECT_EQ(bytesOf(base64Of(many)), many);
}

TEST_F(WebSecretsTest, SecondaryAuthIsPbkdf2OfTheLoginPasswordAsLongAsTheSalt)
{
    struct Case {
        QString password;
        QString salt;
        int iterations;
        QString expected;
    };
    // The expected texts are PBKDF2 results computed apart; the derived key is as long as the
    // salt, so 16 bytes give 24 Base64 characters and 32 give 44.
    const Case cases[] = {
        // 16-byte salt, 16-byte key, 24 characters.
        { QStringLiteral("Admin_123"), kSalt16, 1000, QStringLiteral("V3TaHJUeXSVJTEV6bu6lwg==") },
        // 32-byte salt, 32-byte key, 44 characters.
        { QStringLiteral("Admin_123"), kSalt32, 1000,
            QStringLiteral("p/imcPu7mLwJ5IAGbHrl+YkG6qqWOgnaMXg2n2YRYzw=") },
        // The password's bytes as every login sends them (UTF-8), a
        // Latin-1 letter and a character outside Latin-1 alike.
        { QStringLiteral("P\u00e4sswort1"), kSalt16, 1, QStringLiteral("oa5K+drtbi+YiGzGfDnzgg==") },
        { QStringLiteral("Kelp74Rx\u20ac"), kSalt16, 1, QStringLiteral("q8IGr+uMaHWiwGYHSPU/Zg==") },
    };
    for (const Case& c : cases) {
        device.password = c.password;
        // The output starts non-empty, so each case proves deriveSecondaryAuth overwrites it
        // rather than appending.
        QString out = QStringLiteral("left over");
        EXPECT_TRUE(device.deriveSecondaryAuth(c.salt, out, c.iterations));
        EXPECT_EQ(out, c.expected);
    }
    // secondaryAuthCipher returns its text behind a dereference; only lengths are checked here, so
    // the password "x" and 5 rounds are enough.
    EXPECT_EQ(WebSecrets::secondaryAuthCipher(QStringLiteral("x"), kSalt16, 5)->size(), 24);
    EXPECT_EQ(WebSecrets::secondaryAuthCipher(QStringLiteral("x"), kSalt32, 5)->size(), 44);
    // A 64-byte salt is derived in full (no fixed buffer to overrun).
    EXPECT_EQ(bytesOf(*WebSecrets::secondaryAuthCipher(QStringLiteral("x"), kSalt64, 5)).size(), 64u);
}

TEST_F(WebSecretsTest, SecondaryAuthRefusesSaltsAndCountsADeviceShouldNotSend)
{
    device.password = QStringLiteral("Admin_123");
    struct Case {
        const char* what;
        QString salt;
        int iterations;
    } cases[] = {
        { "salt longer than 64 bytes", kSalt65, 1000 },
        { "salt that is no Base64", QStringLiteral("AAEC*wQF"), 1000 },
        { "empty salt", QString(), 1000 },
        { "no iterations", kSalt16, 0 },
        { "negative iterations", kSalt16, -1 },
        { "one round more than devices are granted", kSalt16, WebSecrets::kMaxIterations + 1 },
        { "a million rounds", kSalt16, 1000000 },
    };
    // Every refused salt or count must both return false and leave the output empty, so no earlier
    // text can be sent as a proof.
    for (const auto& c : cases) {
        QString out = QStringLiteral("left over");
        EXPECT_FALSE(device.deriveSecondaryAuth(c.salt, out, c.iterations)) << c.what;
        EXPECT_TRUE(out.isEmpty()) << c.what;
    }
    // A login password that cannot go proves nothing (another password's
    // proof would only count against the account).
    for (const QString& password : { QStringLiteral("abc") + QChar(0) + QStringLiteral("def"),
             QStringLiteral("abc") + QChar(0xD800) + QStringLiteral("def") }) {
        device.password = password;
        QString out = QStringLiteral("left over");
        EXPECT_FALSE(device.deriveSecondaryAuth(kSalt16, out, 1));
        EXPECT_TRUE(out.isEmpty());
    }
    // A key reply that asks them is no usable key; the most granted is.
    EXPECT_FALSE(WebSecrets::transKeyEntry(keyReply({ saltEntry(kSalt16, 1000000, 1) }), 0));
    EXPECT_FALSE(
        WebSecrets::transKeyEntry(keyReply({ saltEntry(kSalt16, WebSecrets::kMaxIterations + 1, 1) }), 0));
    const auto most
        = WebSecrets::transKeyEntry(keyReply({ saltEntry(kSalt16, WebSecrets::kMaxIterations, 1) }), 0);
    ASSERT_TRUE(most);
    // Passing kMaxIterations and expecting 100000 ties the limit to that value; changing the
    // constant fails this line.
    EXPECT_EQ(most->iterations, 100000);
}

TEST_F(WebSecretsTest, EncryptedPasswordOpensWithTheDeviceKey)
{
    const struct {
        QString password;
        QByteArray sent; // the bytes the device opens
    } cases[] = {
        { QStringLiteral("Admin_12"), "Admin_12" },
        // The bytes every login sends (UTF-8).
        { QStringLiteral("Caf\u00e9_1234"), "Caf\xc3\xa9_1234" },
        { QStringLiteral("Kelp74Rx\u20ac"), "Kelp74Rx\xe2\x82\xac" },
        { QString(127, QLatin1Char('x')), QByteArray(127, 'x') },
        // 126 bytes in 63 characters.
        { QString(63, QChar(0xE9)), QString(63, QChar(0xE9)).toUtf8() },
    };
    for (const auto& c : cases) {
        device.newPassword = c.password;
        QString publicKey, cipher;
        // The device key is passed without its "0" prefix; 0 means success, and both outputs are
        // then filled.
        ASSERT_EQ(device.encryptPassword(deviceKeyText.mid(1), publicKey, cipher), 0);
        // A 32-byte public key encodes to 44 Base64 characters (11 groups of 4).
        EXPECT_EQ(publicKey.size(), 44);
        // The sealed text is always the sent bytes plus 28, whatever the password's length.
        EXPECT_EQ(bytesOf(cipher).size(), std::size_t(c.sent.size()) + 28);
        const QJsonObject object { { QStringLiteral("cipher"), QLatin1Char('0') + cipher },
            { QStringLiteral("peer_key"), QLatin1Char('0') + publicKey } };
        EXPECT_EQ(open(object), c.sent.toStdString());
    }
    // An 8-character password: 36 bytes, 48 characters.
    device.newPassword = QStringLiteral("Admin_12");
    QString publicKey, cipher;
    ASSERT_EQ(device.encryptPassword(deviceKeyText.mid(1), publicKey, cipher), 0);
    // 8 bytes plus 28 is 36, and 36 bytes make 12 groups of 4, so 48 characters with no padding.
    EXPECT_EQ(cipher.size(), 48);
    // A fresh key pair for every password.
    QString secondKey, secondCipher;
    ASSERT_EQ(device.encryptPassword(deviceKeyText.mid(1), secondKey, secondCipher), 0);
    // Sealing the same password twice must use different ephemeral public keys.
    EXPECT_NE(secondKey, publicKey);
}

TEST_F(WebSecretsTest, EncryptedPasswordRefusesKeysNotOf32Bytes)
{
    device.newPassword = QStringLiteral("Admin_12");
    // 44 characters ending in "==" decode to 31 bytes, while 44 without padding decode to 33; both
    // miss the 32 a key needs.
    const QString zeros31 = QStringLiteral("AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA==");
    const QString zeros33 = QStringLiteral("AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA");
    for (const QString& key : { QString(), zeros31, zeros33, deviceKeyText.left(20), QStringLiteral("@@@@"),
             // a low-order key: a secret that anyone could compute
             base64Of(std::string(32, '\0')) }) {
        // The outputs start as "x" and "y", so each refusal is also checked to clear them.
        QString publicKey = QStringLiteral("x"), cipher = QStringLiteral("y");
        EXPECT_EQ(device.encryptPassword(key, publicKey, cipher), -1) << key.toStdString();
        EXPECT_TRUE(publicKey.isEmpty() && cipher.isEmpty());
    }
    // Longer than the devices' 128-byte buffer holds (64 characters of
    // two bytes too), or holding a character that cannot go: no seal.
    for (const QString& password : { QString(128, QLatin1Char('x')), QString(64, QChar(0xE9)),
             QStringLiteral("ab") + QChar(0) + QStringLiteral("cd"),
             QStringLiteral("ab") + QChar(0xDC00) + QStringLiteral("cd") }) {
        device.newPassword = password;
        QString publicKey, cipher;
        EXPECT_EQ(device.encryptPassword(deviceKeyText.mid(1), publicKey, cipher), -1);
    }
}

TEST_F(WebSecretsTest, TransKeyReplyStoresTheObjectsWithTheirSeq)
{
    device.password = QStringLiteral("Admin_123");
    // Password, salt and count match the first derivation case, so the stored cipher is that
    // case's expected text, paired with the entry's seq 7.
    ASSERT_TRUE(device.onTransKeyReply(keyReply({ saltEntry(kSalt16, 1000, 7) })));
    EXPECT_EQ(
        jsonToBytes(device.secondaryAuth), QByteArray(R"({"cipher":"V3TaHJUeXSVJTEV6bu6lwg==","seq":7})"));

    device.newPassword = QStringLiteral("Admin_12");
    // deviceKeyText keeps its "0", the form a device sends in a reply.
    ASSERT_TRUE(device.onTransKeyReply(keyReply({ publicKeyEntry(deviceKeyText, 12) })));
    const QJsonObject& enc = device.encryptedPassword;
    EXPECT_EQ(enc.value(QStringLiteral("seq")).toInt(), 12);
    // The stored texts carry the "0" prefix: 1 + 44 for the key, and 1 + 48 for an 8-byte password
    // sealed to 36 bytes.
    EXPECT_EQ(enc.value(QStringLiteral("peer_key")).toString().size(), 45);
    EXPECT_EQ(enc.value(QStringLiteral("cipher")).toString().size(), 49);
    EXPECT_EQ(open(enc), "Admin_12");
    // Only the first entry is read.
    ASSERT_TRUE(
        device.onTransKeyReply(keyReply({ saltEntry(kSalt32, 1000, 8), publicKeyEntry(QString(), 9) })));
    EXPECT_EQ(device.secondaryAuth.value(QStringLiteral("seq")).toInt(), 8);
}

TEST_F(WebSecretsTest, AMissingOrShortEntryFailsTheExchangeCleanly)
{
    device.password = QStringLiteral("Admin_123");
    device.newPassword = QStringLiteral("Admin_12");
    // With the "0" stripped, 44 characters with two pad signs decode to 31 bytes, one short of a
    // key.
    const QString zeros31 = QStringLiteral("0AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA==");
    struct Case {
        const char* what;
        QJsonObject reply;
    };
    const Case cases[] = {
        { "no data", QJsonObject { { QStringLiteral("result"), QStringLiteral("success") } } },
        { "no Key_lists", jsonFromBytes(R"({"result":"success","data":{}})") },
        { "Key_lists no array",
            jsonFromBytes(R"({"result":"success","data":{"Key_lists":{"type":"base_salt"}}})") },
        { "empty Key_lists", keyReply({}) },
        { "entry no object", keyReply({ QStringLiteral("base_salt") }) },
        { "salt without key",
            keyReply({ QJsonObject { { QStringLiteral("type"), QStringLiteral("base_salt") },
                { QStringLiteral("iter"), 1000 }, { QStringLiteral("seq"), 1 } } }) },
        { "salt without iter",
            keyReply({ QJsonObject { { QStringLiteral("type"), QStringLiteral("base_salt") },
                { QStringLiteral("key"), kSalt16 }, { QStringLiteral("seq"), 1 } } }) },
        { "salt without seq",
            keyReply({ QJsonObject { { QStringLiteral("type"), QStringLiteral("base_salt") },
                { QStringLiteral("key"), kSalt16 }, { QStringLiteral("iter"), 1000 } } }) },
        { "seq as text", keyReply({ saltEntry(kSalt16, 1000, QStringLiteral("1")) }) },
        { "salt of 65 bytes", keyReply({ saltEntry(kSalt65, 1000, 1) }) },
        { "iter zero", keyReply({ saltEntry(kSalt16, 0, 1) }) },
        { "iter fraction", keyReply({ saltEntry(kSalt16, 2.5, 1) }) },
        { "iter huge", keyReply({ saltEntry(kSalt16, 4294967296.0, 1) }) },
        { "public key without key",
            keyReply({ QJsonObject { { QStringLiteral("type"), QStringLiteral("base_x_public") },
                { QStringLiteral("seq"), 1 } } }) },
        { "public key of one character", keyReply({ publicKeyEntry(QStringLiteral("0"), 1) }) },
        { "public key of 31 bytes", keyReply({ publicKeyEntry(zeros31, 1) }) },
        { "public key without its skipped character", keyReply({ publicKeyEntry(deviceKeyText.mid(1), 1) }) },
        { "public key cut short", keyReply({ publicKeyEntry(deviceKeyText.left(30), 1) }) },
        { "another type",
            keyReply({ QJsonObject { { QStringLiteral("type"), QStringLiteral("base_rsa") },
                { QStringLiteral("key"), kSalt16 }, { QStringLiteral("seq"), 1 } } }) },
    };
    // Objects of an earlier exchange are planted first so each failure is seen to remove them.
    for (const Case& c : cases) {
        // Objects of an earlier exchange are not left to be sent.
        device.secondaryAuth = QJsonObject { { QStringLiteral("cipher"), QStringLiteral("old") } };
        device.encryptedPassword = QJsonObject { { QStringLiteral("cipher"), QStringLiteral("old") } };
        EXPECT_FALSE(device.onTransKeyReply(c.reply)) << c.what;
        // The first entry's type decides which stored object a failure must clear; an absent entry
        // or field gives an empty type.
        const QString type = c.reply.value(QStringLiteral("data"))
                                 .toObject()
                                 .value(QStringLiteral("Key_lists"))
                                 .toArray()
                                 .first()
                                 .toObject()
                                 .value(QStringLiteral("type"))
                                 .toString();
        // A failed salt entry or an entry of no known type must leave no secondary proof; a
        // failing public-key entry is not checked here.
        if (type != QLatin1String("base_x_public")) {
            EXPECT_TRUE(device.secondaryAuth.isEmpty()) << c.what;
        }
        // Likewise a failed public-key entry or an untyped one must leave no sealed password; salt
        // failures are not checked here.
        if (type != QLatin1String("base_salt")) {
            EXPECT_TRUE(device.encryptedPassword.isEmpty()) << c.what;
        }
    }
}

// The body is compact JSON with no spaces, its types listed in the order given.
TEST(WebSecretsRequest, TransKeyBodyIsCompactWithTheTypesInOrder)
{
    EXPECT_EQ(WebSecrets::transKeyRequestBody({ QStringLiteral("base_salt") }),
        QByteArray(R"({"data":{"type":["base_salt"]}})"));
    EXPECT_EQ(
        WebSecrets::transKeyRequestBody({ QStringLiteral("base_salt"), QStringLiteral("base_x_public") }),
        QByteArray(R"({"data":{"type":["base_salt","base_x_public"]}})"));
}

TEST(AccountRules, FirstBrokenRuleDecides)
{
    // Each rule table is parsed with readAccountRules, and accountRulesCode returns the code of
    // the first rule the password breaks; 79 is what every case that breaks none expects.
    const QJsonObject alphaDigit = jsonFromBytes(R"({"data":{"password":{"min_length":8,"max_length":16,
        "character_combinations_num":2,"character_combinations":["alpha","digit"]}}})");
    const QJsonObject specials = jsonFromBytes(R"({"data":{"password":{"character_combinations_num":2,
        "character_combinations":["alpha","ALPHA","digit","special"],"special":"!#"}}})");
    const QJsonObject latin1 = jsonFromBytes(QStringLiteral(R"({"data":{"password":{"max_length":32,
        "character_combinations":["alpha","ALPHA","digit","special"],"special":"!\u00e9\u00ff\u20ac"}}})")
                                                 .toUtf8());
    // As devsim lists them: "!" and every byte from 0x80 up (U+0080..U+00FF).
    QString everyHighByte = QStringLiteral("!");
    // A ushort counter reaches 0x100 and stops, so exactly 128 characters U+0080..U+00FF follow
    // the "!".
    for (ushort c = 0x80; c <= 0xFF; ++c)
        everyHighByte += QChar(c);
    const QJsonObject highBytes = jsonFromBytes(QStringLiteral(R"({"data":{"password":{"max_length":12,
        "character_combinations":["alpha","ALPHA","digit","special"],"special":"%1"}}})")
                                                    .arg(everyHighByte)
                                                    .toUtf8());
    const QJsonObject noUser = jsonFromBytes(R"({"data":{"password":{"not_same_username":true,
        "character_combinations":["alpha","digit"],"character_combinations_num":1}}})");
    const QJsonObject none = jsonFromBytes(R"({"result":"fail"})");
    struct Case {
        const char* what;
        // Inline tables bind a temporary to this reference; brace aggregate initialization keeps
        // it alive as long as cases.
        const QJsonObject& rules;
        QString user;
        QString password;
        int code;
    };
    // Order shows in the 17-character case: it has an upper-case letter and a "!" too, yet the
    // length code 252 wins.
    const Case cases[] = {
        { "eight lower-case letters", alphaDigit, QStringLiteral("admin"), QStringLiteral("abcdefgh"), 258 },
        { "with a digit", alphaDigit, QStringLiteral("admin"), QStringLiteral("abcdefg1"), 79 },
        { "with an upper-case letter", alphaDigit, QStringLiteral("admin"), QStringLiteral("abcdefG1"), 254 },
        { "with an exclamation mark", alphaDigit, QStringLiteral("admin"), QStringLiteral("abcdef!1"), 256 },
        { "digits alone", alphaDigit, QStringLiteral("admin"), QStringLiteral("12345678"), 258 },
        { "17 characters under 16", alphaDigit, QStringLiteral("admin"), QStringLiteral("abcdefgh!ABCDEF12"),
            252 },
        { "7 characters", alphaDigit, QStringLiteral("admin"), QStringLiteral("abc1234"), 251 },
        { "a sign the device does not list", specials, QStringLiteral("admin"), QStringLiteral("abcd$1234"),
            257 },
        { "a listed sign", specials, QStringLiteral("admin"), QStringLiteral("abcd#1234"), 79 },
        { "a space is a sign too", specials, QStringLiteral("admin"), QStringLiteral("abcd 1234"), 257 },
        { "the user's name", noUser, QStringLiteral("operator1"), QStringLiteral("operator1"), 250 },
        { "the user's name, short", noUser, QStringLiteral("ad1"), QStringLiteral("ad1"), 250 },
        { "not the user's name", noUser, QStringLiteral("operator1"), QStringLiteral("operator2"), 79 },
        { "lower case not allowed",
            jsonFromBytes(R"({"data":{"password":{"character_combinations":["digit"]}}})"), QString(),
            QStringLiteral("1234567a"), 253 },
        { "digits not allowed",
            jsonFromBytes(R"({"data":{"password":{"character_combinations":["alpha"]}}})"), QString(),
            QStringLiteral("abcdefg1"), 255 },
        // The bytes the device gets (UTF-8): each from 128 up counts as a
        // sign and must be listed, and the length counts bytes.
        { "a letter outside ASCII, its bytes listed", highBytes, QString(), QStringLiteral("Caf\u00e9!no1"),
            79 },
        { "a character outside Latin-1, its bytes listed", highBytes, QString(),
            QStringLiteral("Kelp74R\u20ac"), 79 },
        { "a letter whose bytes are not all listed", latin1, QString(), QStringLiteral("Caf\u00e9!no1"),
            257 },
        { "a listed character past U+00FF lists none of its bytes", latin1, QString(),
            QStringLiteral("Caf\u20ac!no1"), 257 },
        { "12 characters, 13 bytes, under 12", highBytes, QString(), QStringLiteral("Kelp74Rx!no\u00e9"),
            252 },
        { "a zero cannot go", highBytes, QString(), QStringLiteral("Kelp74Rx") + QChar(0), 257 },
        { "no rules at all: defaults, no kind allowed", none, QString(), QStringLiteral("abcdefgh"), 253 },
        { "empty password", none, QString(), QString(), 251 },
        { "empty password, no minimum",
            jsonFromBytes(R"({"data":{"password":{"min_length":0,"character_combinations_num":1}}})"),
            QString(), QString(), 258 },
    };
    // Parsing and checking run together, so a malformed table is tested through the defaults
    // readAccountRules fills in, as the none case shows.
    for (const Case& c : cases)
        EXPECT_EQ(
            WebSecrets::accountRulesCode(WebSecrets::readAccountRules(c.rules), c.user, c.password), c.code)
            << c.what;
}

TEST(AccountRules, OnlyEditionsThatCheckThemAskTheDevice)
{
    ASSERT_TRUE(HttpClient::globalInit());
    // Editions 0 and 40 return 79 without sending anything; 43 and 44 ask the device, and with
    // nothing on port 1 they get 202.
    for (const auto& [edition, code] :
        { std::pair { 0, 79 }, std::pair { 40, 79 }, std::pair { 43, 202 }, std::pair { 44, 202 } }) {
        ShellTestOptions options;
        options.edition = edition;
        ShellTestEnv env(options);
        DeviceInfo device;
        // Value-initialized, so every other search field is zero before the address and port are
        // set.
        SearchDevRsp record {};
        copyRecordText(record.sdk.ip, "127.0.0.1");
        record.sdk.web_port = 1; // nothing listens there: no answer, 202
        device.searchRecord = record;
        device.newPassword = QStringLiteral("x");
        // The password change's worker asks it, on the pool.
        EXPECT_EQ(vltest::offGuiThread([&device] { return device.checkAccountRules(); }), code) << edition;
    }
}
