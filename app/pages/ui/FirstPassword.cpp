/*
 * Turns a first password into an Outcome. check measures the password's encoded bytes against its
 * transport's limit, fromSaveCode maps the VLNet callback code, and overWeb runs the whole web
 * exchange on one WebRun: a key request, then the sealed password, then a rules request after an
 * unknown refusal. Every refusal is built by notSet, so set stays false and textId keeps its
 * default; only notStarted changes textId.
 */
#include "pages/ui/FirstPassword.h"

#include "devices/PasswordEncoding.h"
#include "devices/StatusReasons.h"
#include "devices/WebSecrets.h"
#include "shell/GKAppSetting.h"
#include "shell/TextTable.h"
#include "vlnet.h"

#include <QJsonObject>

namespace
{

const QByteArray kFirstKeyPath = QByteArrayLiteral("/API/Login/TransKey/Get");
const QByteArray kFirstPasswordPath = QByteArrayLiteral("/API/FirstLogin/Password/Set");
const QByteArray kAccountRulesPath = QByteArrayLiteral("/API/AccountRules/Get");

constexpr int kBrokenRulesText = 267;
constexpr int kHasPasswordText = 269;
constexpr int kUnknownAnswerText = 274;
constexpr int kNoKeyText = 201;
constexpr int kSaveNotStartedText = 204;

// A refusal: set stays false and textId keeps the struct's default, so only the reason varies.
FirstPassword::Outcome notSet(const QString& reason)
{
    FirstPassword::Outcome out;
    out.reason = reason;
    return out;
}

} // namespace

namespace FirstPassword
{

int maxBytes(Transport transport)
{
    // VLNet takes the header's 255; every other transport takes WebSecrets' password limit.
    return transport == Transport::VLNet ? kVlnetMaxBytes : WebSecrets::kMaxPasswordBytes;
}

int check(const QString& password, Transport transport)
{
    // A password with no encoding returns CharacterLacking before its size is compared. Over VLNet
    // 255 bytes pass and 256 return TooLong.
    const auto bytes = PasswordEncoding::bytes(password);
    if (!bytes)
        return CharacterLacking;
    return bytes->size() > maxBytes(transport) ? TooLong : 0;
}

Outcome fromSaveCode(int code)
{
    // Only VLNET_SAVE_PASSWORD_SET marks the password set; each other listed code has its own
    // reason, and any unlisted code gets text 274.
    switch (code) {
    case VLNET_SAVE_PASSWORD_SET: {
        Outcome out;
        out.set = true;
        return out;
    }
    case VLNET_SAVE_PASSWORD_WAITING:
        return notSet(TextTable::text(kBrokenRulesText));
    case VLNET_SAVE_PASSWORD_REFUSED:
        return notSet(TextTable::text(kHasPasswordText));
    case VLNET_SAVE_PASSWORD_UNREACHABLE:
        return notSet(StatusReasons::noResponse());
    default:
        return notSet(TextTable::text(kUnknownAnswerText));
    }
}

Outcome notStarted()
{
    Outcome out;
    out.textId = kSaveNotStartedText;
    return out;
}

Outcome overWeb(const QString& ip, unsigned port, const QString& password)
{
    WorkerFrame::ClientSetup setup;
    setup.host = ip;
    setup.port = port;
    WorkerFrame::WebRun run(setup, QString());
    const WorkerFrame::Reply key
        = run.post(kFirstKeyPath, WebSecrets::transKeyRequestBody({ QStringLiteral("base_x_public") }));
    // Only a transport error counts as no answer; any other reply goes on to the key check.
    if (key.outcome == WorkerFrame::Outcome::Error)
        return notSet(StatusReasons::noResponse());
    // Only the first key entry is tried, and only when its type is base_x_public; any other entry
    // leaves nothing to seal to.
    const auto entry = WebSecrets::transKeyEntry(key.object, 0);
    const auto sealed = entry && entry->type == QLatin1String("base_x_public")
        ? WebSecrets::sealPassword(password, entry->key.mid(1))
        : std::nullopt;
    if (!sealed) {
        // Nothing to seal the password to: the device's word, where it gave one.
        const QString word = StatusReasons::ofResult(key.result());
        return notSet(word.isEmpty() ? TextTable::text(kNoKeyText) : word);
    }
    QJsonObject encrypted;
    // Both the cipher and the public key go with a leading '0', next to the key entry's seq.
    encrypted.insert(QStringLiteral("cipher"), QLatin1Char('0') + sealed->cipher);
    encrypted.insert(QStringLiteral("peer_key"), QLatin1Char('0') + sealed->publicKey);
    encrypted.insert(QStringLiteral("seq"), entry->seq);
    QJsonObject data;
    data.insert(QStringLiteral("base_enc_password"), encrypted);
    const WorkerFrame::Reply set = run.postData(kFirstPasswordPath, data);
    if (set.outcome == WorkerFrame::Outcome::Ok) {
        Outcome out;
        out.set = true;
        return out;
    }
    // Neither Ok nor Error: the device answered with a refusal word, read below.
    if (set.outcome == WorkerFrame::Outcome::Error)
        return notSet(StatusReasons::noResponse());
    const QString word = set.result();
    // A word the language table knows is the whole reason; the rules are not asked for.
    if (StatusReasons::textIdOf(word) >= 0)
        return notSet(StatusReasons::ofResult(word));
    // A word the table does not know ("invalid_param" from a device that
    // names no rule): the device's own rules say what a password needs, and
    // which of them this one breaks, where one does.
    const WorkerFrame::Reply rules = run.post(kAccountRulesPath, QByteArray());
    const QString told = StatusReasons::passwordRules(rules.object);
    // Without rules to tell, the device's word, or text 274 when it said nothing, stays the
    // reason.
    QString said = word.isEmpty() ? TextTable::text(kUnknownAnswerText) : word;
    if (!told.isEmpty()) {
        // Checks the password against the rules the device gave, for the default user; the first
        // broken rule's text replaces the device's word, while RulesMet keeps it.
        const int broken = WebSecrets::accountRulesCode(
            WebSecrets::readAccountRules(rules.object), QLatin1String(GKAppSetting::kDefaultUser), password);
        if (broken != WebSecrets::RulesMet)
            said = TextTable::text(broken);
    }
    return notSet(StatusReasons::withReason(said, told));
}

} // namespace FirstPassword
