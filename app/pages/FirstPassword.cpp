/*
 * Sends a device its first password over VLNet or the web interface and turns what the device does
 * with it into an Outcome. check and passwordBlock measure the password by its encoded bytes
 * against the TextLimits row of its transport. startOverVlnet hands the VLNet record to
 * WriteSender, and the callback code comes back later through settleSaveCode. overWeb fetches a
 * key, seals the password to it and posts it on one run, and reads the account rules only after a
 * refusal it has no text for. Where either transport's answer is lost, readBack first reads the
 * mediaport flag and then tries a login with the password as the default user.
 */
#include "pages/FirstPassword.h"

#include "devices/HttpClient.h"
#include "devices/PasswordEncoding.h"
#include "devices/StatusReasons.h"
#include "devices/WebSecrets.h"
#include "operations/SettingReadBack.h"
#include "operations/WriteSender.h"
#include "pages/FirstLoginFlag.h"
#include "shell/GKAppSetting.h"
#include "shell/TextTable.h"

#include <QJsonObject>
#include <algorithm>
#include <cstring>

namespace
{

const QByteArray kFirstKeyPath = QByteArrayLiteral("/API/Login/TransKey/Get");
const QByteArray kAccountRulesPath = QByteArrayLiteral("/API/AccountRules/Get");

const QByteArray kMediaportPath = QByteArrayLiteral("/new-cgi-bin/mediaport.cgi");
// A mediaport answer is a line; a device that sends more says nothing.
constexpr int kMediaportAnswerBytes = 64 * 1024;

// Language text ids, looked up with TextTable::text each time an outcome needs one.
constexpr int kBrokenRulesText = 267;
constexpr int kHasPasswordText = 269;
constexpr int kUnknownAnswerText = 274;
constexpr int kNoKeyText = 201;

// A not-set outcome: set false, the default ActivationFailed headline, and `reason` as the why.
FirstPassword::Outcome notSet(const QString& reason)
{
    FirstPassword::Outcome out;
    out.reason = reason;
    return out;
}

} // namespace

namespace FirstPassword
{

const TextLimits::Row& limit(Transport transport)
{
    // The returned pointer is dereferenced as it comes, so a first-password row must exist for
    // each transport. Transport::VLNet picks the Vlnet row; every other Transport picks the Web
    // row.
    return *TextLimits::row(TextLimits::Field::FirstPassword,
        transport == Transport::VLNet ? TextLimits::Transport::Vlnet : TextLimits::Transport::Web);
}

int maxBytes(Transport transport)
{
    return limit(transport).bytes;
}

int check(const QString& password, Transport transport)
{
    const auto bytes = PasswordEncoding::bytes(password);
    // A password that PasswordEncoding cannot encode is refused before its length is looked at.
    // The test counts encoded bytes, not characters: a count equal to maxBytes passes, and one
    // byte more gives TooLong.
    if (!bytes)
        return CharacterLacking;
    return bytes->size() > maxBytes(transport) ? TooLong : 0;
}

VLNET_PASSWORD_BLOCK passwordBlock(const QString& password)
{
    VLNET_PASSWORD_BLOCK block;
    // Zeroing the whole block first provides the padding and the end mark. The copy below stops
    // one byte short of the field, so the field's last byte stays zero however long the password
    // is. An unencodable password leaves the field all zero.
    std::memset(&block, 0, sizeof block);
    block.size = sizeof block;
    const QByteArray bytes = PasswordEncoding::bytes(password).value_or(QByteArray());
    std::memcpy(block.password, bytes.constData(), std::min(size_t(bytes.size()), sizeof block.password - 1));
    return block;
}

int startOverVlnet(const VLNET_SAVE_PASSWORD& record)
{
    return WriteSender::startSavePassword(WriteTable::Write::FirstPasswordByVlnet, record);
}

Outcome fromSaveCode(int code)
{
    // Only the SET code gives set. WAITING and REFUSED get their language texts, UNREACHABLE the
    // common no-response reason, and any other code text kUnknownAnswerText, each under the
    // ActivationFailed headline.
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
    // Neither set nor a reason: the headline alone says that the password never left.
    Outcome out;
    out.textId = NotHandedOver;
    return out;
}

QByteArray mediaportAnswer(const QString& ip, int timeoutMs)
{
    HttpClient client;
    client.setHost(ip);
    // The connect limit is the smaller of the frame's connect limit and timeoutMs, so connecting
    // alone cannot outlast a short budget.
    client.setTimeouts(std::min(WorkerFrame::kConnectMs, timeoutMs), timeoutMs);
    // The device's own HTTP port, whatever its web port. The status is not
    // looked at: a failed request has no body.
    client.get("http://" + ip.toUtf8() + kMediaportPath);
    const QByteArray body = client.responseBody();
    // A body of 65536 bytes is kept and one of 65537 is dropped. No answer and a dropped answer
    // both come back empty, which readBack treats as no flag.
    return body.size() > kMediaportAnswerBytes ? QByteArray() : body;
}

Outcome readBack(Transport transport, const QString& ip, unsigned port, const QString& password)
{
    const auto log = [&ip](int line, const QString& what) {
        GKAppSetting::instance()->log(QStringLiteral("FirstPassword::readBack"), line,
            QStringLiteral("%1: the first password's answer was lost; %2").arg(ip, what));
    };
    // A device that still waits has not taken it: asked first, so that a
    // device without a password counts no login that fails.
    const QByteArray flag = mediaportAnswer(ip, WorkerFrame::kTotalMs);
    // Only a flag of 1 to 9 ends here. An empty answer, whether none came or it was oversized,
    // goes on to the login rather than counting as waiting.
    if (!flag.isEmpty() && FirstLoginFlag::read(flag) != 0) {
        log(__LINE__, QStringLiteral("the device still waits for it"));
        return notSet(StatusReasons::noResponse());
    }
    // The login is always made as the default user, the user the first password is set for; the
    // port is narrowed to int for the target.
    const SettingReadBack::Target target { ip, int(port), QLatin1String(GKAppSetting::kDefaultUser),
        password };
    SettingReadBack::Login login = SettingReadBack::Login::Failed;
    if (transport == Transport::VLNet)
        login = SettingReadBack::VlnetLogin(target).outcome();
    else
        login = SettingReadBack::WebLogin(target).outcome();
    switch (login) {
    case SettingReadBack::Login::LoggedIn: {
        log(__LINE__, QStringLiteral("the device holds it"));
        Outcome out;
        out.set = true;
        return out;
    }
    case SettingReadBack::Login::Refused:
        log(__LINE__, QStringLiteral("the device holds another password"));
        return notSet(StatusReasons::noResponse());
    // Failed leaves the switch: neither the flag nor the login settled whether the device took the
    // password.
    case SettingReadBack::Login::Failed:
        break;
    }
    log(__LINE__, QStringLiteral("nothing tells whether the device took it"));
    // Not set and without a reason, but under the MayHaveTaken headline instead of
    // ActivationFailed, so the line does not claim that the activation failed.
    Outcome out;
    out.textId = MayHaveTaken;
    return out;
}

Outcome settleSaveCode(int code, const QString& ip, unsigned port, const QString& password)
{
    // No usable answer: the device may have taken the password and its
    // answer been lost on the way.
    if (code == VLNET_SAVE_PASSWORD_UNREACHABLE)
        return readBack(Transport::VLNet, ip, port, password);
    // Every code except UNREACHABLE is taken as the device's own answer, and nothing is read back.
    return fromSaveCode(code);
}

Outcome overWeb(const QString& ip, unsigned port, const QString& password)
{
    // One run, on this host and port, serves all three requests below: the key, the set and the
    // rules.
    WorkerFrame::ClientSetup setup;
    setup.host = ip;
    setup.port = port;
    WorkerFrame::WebRun run(setup, QString());
    const WorkerFrame::Reply key
        = run.read(kFirstKeyPath, WebSecrets::transKeyRequestBody({ QStringLiteral("base_x_public") }));
    if (key.outcome == WorkerFrame::Outcome::Error)
        return notSet(StatusReasons::noResponse());
    // Only the first key entry is used, and only when its type is base_x_public. The key's first
    // character is dropped before sealing, and the cipher and peer key sent below each get a '0'
    // put in front. Any other entry, or a failed seal, leaves sealed empty.
    const auto entry = WebSecrets::transKeyEntry(key.object, 0);
    const auto sealed = entry && entry->type == QLatin1String("base_x_public")
        ? WebSecrets::sealPassword(password, entry->key.mid(1))
        : std::nullopt;
    if (!sealed) {
        // Nothing to seal the password to: the device's word, where it gave one.
        const QString word = StatusReasons::ofResult(key.result());
        // The device's result word as StatusReasons maps it, or text kNoKeyText when that mapping
        // is empty.
        return notSet(word.isEmpty() ? TextTable::text(kNoKeyText) : word);
    }
    QJsonObject encrypted;
    encrypted.insert(QStringLiteral("cipher"), QLatin1Char('0') + sealed->cipher);
    encrypted.insert(QStringLiteral("peer_key"), QLatin1Char('0') + sealed->publicKey);
    encrypted.insert(QStringLiteral("seq"), entry->seq);
    QJsonObject data;
    data.insert(QStringLiteral("base_enc_password"), encrypted);
    // Posted through WriteSender under the web first-password row of the write table, on the same
    // run. An Ok outcome is the only one that counts as set.
    const WorkerFrame::Reply set = WriteSender::postData(WriteTable::Write::FirstPasswordByWeb, run, data);
    if (set.outcome == WorkerFrame::Outcome::Ok) {
        Outcome out;
        out.set = true;
        return out;
    }
    // Sent once: a device that may have taken it is asked, not sent it again.
    if (set.lost())
        return readBack(Transport::Web, ip, port, password);
    // Reached only when the reply was not lost. An Error here gives the no-response reason; a
    // refusal goes on to its word.
    if (set.outcome == WorkerFrame::Outcome::Error)
        return notSet(StatusReasons::noResponse());
    const QString word = set.result();
    // A word that the status table has a text for is its own reason, and no rules are read.
    if (StatusReasons::textIdOf(word) >= 0)
        return notSet(StatusReasons::ofResult(word));
    // A word the table does not know ("invalid_param" from a device that
    // names no rule): the device's own rules say what a password needs, and
    // which of them this one breaks, where one does.
    const WorkerFrame::Reply rules = run.read(kAccountRulesPath);
    // told is the rules text from the rules reply. When told is empty, said stays the device's
    // word, or text kUnknownAnswerText when the device gave no word.
    const QString told = StatusReasons::passwordRules(rules.object);
    QString said = word.isEmpty() ? TextTable::text(kUnknownAnswerText) : word;
    if (!told.isEmpty()) {
        // The password is checked against the rules the device listed, for the default user. A
        // broken rule's code is itself a text id and replaces the word; RulesMet keeps the word.
        const int broken = WebSecrets::accountRulesCode(
            WebSecrets::readAccountRules(rules.object), QLatin1String(GKAppSetting::kDefaultUser), password);
        if (broken != WebSecrets::RulesMet)
            said = TextTable::text(broken);
    }
    return notSet(StatusReasons::withReason(said, told));
}

} // namespace FirstPassword
