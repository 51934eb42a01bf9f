/*
 * Implements the device-secret helpers: Base64 wrappers over the crypto library, the transfer-key
 * request and a checking reader of its answer entries, the PBKDF2 proof, the sealed new password,
 * and the reading and checking of account rules. Password bytes come from PasswordEncoding and are
 * wiped with OPENSSL_cleanse once used, as is the derived proof. Each function returns
 * std::nullopt on input outside its checked ranges rather than a partial result. A process-wide
 * atomic observer lets tests see the iteration count of each proof derivation.
 */
#include "devices/WebSecrets.h"

#include "common/crypto/base64.h"
#include "common/crypto/envelope.h"
#include "devices/PasswordEncoding.h"
#include "shell/Utilities.h"

#include <QJsonArray>
#include <QtDebug>
#include <atomic>
#include <cmath>
#include <openssl/crypto.h>
#include <string>
#include <string_view>

namespace
{

constexpr const char* kSaltType = "base_salt";
constexpr const char* kPublicKeyType = "base_x_public";

// Kept atomic so a test can set it while other threads derive proofs, with no lock; null means no
// observer.
std::atomic<WebSecrets::ProofObserver> g_proofObserver { nullptr };

std::string_view viewOf(const QByteArray& bytes)
{
    // The view does not copy, so it is only valid while `bytes` lives and is not changed.
    return std::string_view(bytes.constData(), std::size_t(bytes.size()));
}

QString base64Of(const std::string& bytes)
{
    return QString::fromLatin1(QByteArray::fromStdString(vlsdk::base64_encode(bytes)));
}

// Bytes that held a secret are wiped before they are freed.
void wipe(QByteArray& bytes)
{
    // OPENSSL_cleanse is used because a plain memset on memory about to be freed may be removed by
    // the compiler.
    if (!bytes.isEmpty())
        OPENSSL_cleanse(bytes.data(), std::size_t(bytes.size()));
}

void wipe(std::string& bytes)
{
    if (!bytes.empty())
        OPENSSL_cleanse(bytes.data(), bytes.size());
}

// A JSON number that is a whole number within `low`..`high`.
std::optional<double> wholeNumber(const QJsonValue& v, double low, double high)
{
    if (!v.isDouble())
        return std::nullopt;
    // 3.0 passes, while 3.5, NaN, infinity and non-numbers give nothing; the bounds are inclusive.
    const double d = v.toDouble();
    if (!std::isfinite(d) || std::floor(d) != d || d < low || d > high)
        return std::nullopt;
    return d;
}

} // namespace

QString base64Encode(const unsigned char* bytes, int count)
{
    // A null buffer is logged; a zero or negative count gives an empty result without a message.
    if (!bytes) {
        qDebug("Wrong buffer");
        return QString();
    }
    if (count <= 0)
        return QString();
    return base64Of(std::string(reinterpret_cast<const char*>(bytes), std::size_t(count)));
}

QByteArray base64Decode(const char* text, int length)
{
    if (!text) {
        qDebug("Wrong src");
        return QByteArray();
    }
    if (length <= 0)
        return QByteArray();
    return QByteArray::fromStdString(vlsdk::base64_decode(std::string_view(text, std::size_t(length))));
}

namespace WebSecrets
{

QByteArray transKeyRequestBody(const QStringList& types)
{
    QJsonObject data;
    // For {"base_salt"} this builds {"data":{"type":["base_salt"]}}.
    data.insert(QStringLiteral("type"), QJsonArray::fromStringList(types));
    QJsonObject body;
    body.insert(QStringLiteral("data"), data);
    return jsonToBytes(body);
}

std::optional<TransKeyEntry> transKeyEntry(const QJsonObject& reply, int index)
{
    // Missing or wrongly typed members turn into an empty array, so every index then fails the
    // range check.
    const QJsonArray lists
        = reply.value(QStringLiteral("data")).toObject().value(QStringLiteral("Key_lists")).toArray();
    if (index < 0 || index >= lists.size() || !lists.at(index).isObject())
        return std::nullopt;
    const QJsonObject e = lists.at(index).toObject();
    TransKeyEntry entry;
    entry.type = e.value(QStringLiteral("type")).toString();
    entry.key = e.value(QStringLiteral("key")).toString();
    entry.seq = e.value(QStringLiteral("seq"));
    // A sequence number that the device could not match would only get the
    // request refused later.
    if (!wholeNumber(entry.seq, -9007199254740992.0, 9007199254740992.0) || entry.key.isEmpty())
        return std::nullopt;
    const QByteArray keyText = entry.key.toLatin1();
    if (entry.type == QLatin1String(kSaltType)) {
        // A salt entry also needs "iter" within 1..kMaxIterations and a salt of 1 to kMaxSaltBytes
        // decoded bytes.
        const auto iterations = wholeNumber(e.value(QStringLiteral("iter")), 1, kMaxIterations);
        const QByteArray salt = base64Decode(keyText.constData(), keyText.size());
        if (!iterations || salt.isEmpty() || salt.size() > kMaxSaltBytes)
            return std::nullopt;
        // The bounds checked above keep the value within int range.
        entry.iterations = int(*iterations);
        return entry;
    }
    if (entry.type == QLatin1String(kPublicKeyType)) {
        // The first character is skipped. The key is known to be non-empty, so the remaining
        // length is at least 0; a one-character key decodes to nothing and fails the size check.
        const QByteArray key = base64Decode(keyText.constData() + 1, keyText.size() - 1);
        if (key.size() != int(vlsdk::kPublicKeySize))
            return std::nullopt;
        return entry;
    }
    // Any other type name gives no entry, even when its key and seq are valid.
    return std::nullopt;
}

std::optional<QString> secondaryAuthCipher(const QString& password, const QString& saltText, int iterations)
{
    const QByteArray text = saltText.toLatin1();
    const QByteArray salt = base64Decode(text.constData(), text.size());
    if (salt.isEmpty() || salt.size() > kMaxSaltBytes || iterations < 1 || iterations > kMaxIterations)
        return std::nullopt;
    auto wire = PasswordEncoding::bytes(password);
    if (!wire)
        return std::nullopt;
    QByteArray& secret = *wire;
    // The observer is loaded once and called before the derivation starts, with the iterations
    // that will be used.
    if (const ProofObserver observer = g_proofObserver.load())
        observer(iterations);
    // The proof is as long as the salt.
    auto dk = vlsdk::pbkdf2_sha256(viewOf(secret), viewOf(salt), iterations, std::size_t(salt.size()));
    // The secret is wiped before the result is checked, so the failure path wipes it too.
    wipe(secret);
    if (!dk)
        return std::nullopt;
    const QString cipher = base64Of(*dk);
    // Only the raw proof is wiped; the returned Base64 text is an ordinary QString.
    wipe(*dk);
    return cipher;
}

void setProofObserver(ProofObserver observer)
{
    g_proofObserver.store(observer);
}

std::optional<SealedPassword> sealPassword(const QString& password, const QString& deviceKeyText)
{
    const QByteArray text = deviceKeyText.toLatin1();
    const QByteArray key = base64Decode(text.constData(), text.size());
    if (key.size() != int(vlsdk::kPublicKeySize))
        return std::nullopt;
    auto wire = PasswordEncoding::bytes(password);
    if (!wire)
        return std::nullopt;
    QByteArray& secret = *wire;
    // The size is checked in encoded bytes, not characters, and the bytes are wiped on this early
    // return too.
    if (secret.size() > kMaxPasswordBytes) {
        wipe(secret);
        return std::nullopt;
    }
    auto sealed = vlsdk::seal_web_secret(viewOf(key), viewOf(secret));
    wipe(secret);
    if (!sealed)
        return std::nullopt;
    // Both texts are returned without the leading "0" that the request needs.
    return SealedPassword { base64Of(sealed->public_key), base64Of(sealed->sealed) };
}

AccountRules readAccountRules(const QJsonObject& reply)
{
    AccountRules rules;
    const QJsonObject p
        = reply.value(QStringLiteral("data")).toObject().value(QStringLiteral("password")).toObject();
    // toInt and toBool with the current value keep the default when a member is absent or has
    // another type.
    rules.minLength = p.value(QStringLiteral("min_length")).toInt(rules.minLength);
    rules.maxLength = p.value(QStringLiteral("max_length")).toInt(rules.maxLength);
    rules.notSameUsername = p.value(QStringLiteral("not_same_username")).toBool(rules.notSameUsername);
    rules.combinations = p.value(QStringLiteral("character_combinations_num")).toInt(rules.combinations);
    // Unknown kinds are ignored, and a kind can only be switched on, never off.
    for (const QJsonValue& kind : p.value(QStringLiteral("character_combinations")).toArray()) {
        const QString k = kind.toString();
        if (k == QLatin1String("alpha"))
            rules.lower = true;
        else if (k == QLatin1String("ALPHA"))
            rules.upper = true;
        else if (k == QLatin1String("digit"))
            rules.digit = true;
        else if (k == QLatin1String("special"))
            rules.special = true;
    }
    // The sign list is left empty unless special characters are allowed.
    if (rules.special) {
        // Only characters that are one byte: a wider one has no byte to
        // stand for (toLatin1 would make it "?", and allow that sign by
        // accident).
        for (const QChar c : p.value(QStringLiteral("special")).toString())
            if (c.unicode() <= 0xFF)
                rules.specialSigns.append(char(c.unicode()));
    }
    return rules;
}

int accountRulesCode(const AccountRules& rules, const QString& user, const QString& newPassword)
{
    // The user name is compared as text before encoding, so this rule is reported ahead of all the
    // others.
    if (rules.notSameUsername && newPassword == user)
        return SameAsUser;
    const auto wire = PasswordEncoding::bytes(newPassword);
    // A password that cannot be encoded is reported as breaking the sign list.
    if (!wire)
        return SpecialNotListed;
    // The limits count encoded bytes, not characters.
    if (wire->size() < rules.minLength)
        return TooShort;
    if (wire->size() > rules.maxLength)
        return TooLong;
    bool lower = false, upper = false, digit = false, special = false;
    // Where char is signed, bytes from 128 up are negative, so they fall into the last branch.
    // They still match specialSigns, which was built with the same char conversion.
    for (const char c : *wire) {
        if (c >= 'a' && c <= 'z') {
            if (!rules.lower)
                return LowerNotAllowed;
            lower = true;
        } else if (c >= 'A' && c <= 'Z') {
            if (!rules.upper)
                return UpperNotAllowed;
            upper = true;
        } else if (c >= '0' && c <= '9') {
            if (!rules.digit)
                return DigitNotAllowed;
            digit = true;
        } else {
            // Every other byte is a sign, those from 128 up too (the bytes
            // of letters outside ASCII).
            if (!rules.special)
                return SpecialNotAllowed;
            if (!rules.specialSigns.contains(c))
                return SpecialNotListed;
            special = true;
        }
    }
    // With combinations 2, "abc12345" counts lower and digit as two kinds and meets the rules;
    // "abcdefgh" has one kind and gives TooFewKinds.
    const int kinds = int(lower) + int(upper) + int(digit) + int(special);
    return kinds < rules.combinations ? TooFewKinds : RulesMet;
}

std::optional<QJsonObject> mainAccount(const QJsonObject& reply)
{
    const QJsonValue result = reply.value(QStringLiteral("result"));
    // Only the exact string "success" is accepted; a missing result or one of another type gives
    // nothing.
    if (!result.isString() || result.toString() != QLatin1String("success"))
        return std::nullopt;
    const QJsonValue admin = reply.value(QStringLiteral("data"))
                                 .toObject()
                                 .value(QStringLiteral("user_info"))
                                 .toObject()
                                 .value(QStringLiteral("ADMIN"));
    if (!admin.isObject())
        return std::nullopt;
    return admin.toObject();
}

} // namespace WebSecrets
