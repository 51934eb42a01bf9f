/*
 * Turns the words devices answer with into language-table texts through one linear word table, and
 * builds the reason texts the pages show beside a status. textIdOf is the one lookup that ofResult
 * and isRuleWord both use, so a word added to kWords changes both the reason shown and whether it
 * counts as a password rule.
 */
#include "devices/StatusReasons.h"

#include "devices/WebSecrets.h"
#include "shell/TextTable.h"

namespace
{

struct Word {
    const char* word;
    int textId;
};
// The words devices answer with where a language text says the same: the
// password rules a new password breaks, the firmware checks, the second
// authentication.
constexpr Word kWords[] = {
    { "same_as_user", 250 },
    { "too_short", 251 },
    { "too_long", 252 },
    { "bad_character", 257 },
    { "too_few_kinds", 258 },
    { "weak", 268 },
    { "invalid_firmware", 26 },
    { "firmware_mismatch", 28 },
    { "firmware_damaged", 25 },
    { "upgrade_head_mismatch", 26 },
    { "auth_failed", 275 },
    { "secondary_auth_failed", 275 },
    { "secondary_authentication_failed", 275 },
    { "already_activated", 269 },
    { "not_activated", 155 },
};

} // namespace

namespace StatusReasons
{

int textIdOf(const QString& word)
{
    // This is a linear scan that returns the first match. Several words share one id (the three
    // authentication words all give 275).
    for (const Word& w : kWords) {
        if (word == QLatin1String(w.word))
            return w.textId;
    }
    return -1;
}

QString ofResult(const QString& word)
{
    if (word.isEmpty() || word == QLatin1String("success"))
        return QString();
    // A word with no table text is shown as the device sent it.
    const int id = textIdOf(word);
    return id >= 0 ? TextTable::text(id) : word;
}

bool isRuleWord(const QString& word)
{
    const int id = textIdOf(word);
    // Only the rule texts' ids count: "same_as_user" (250) and "weak" (268) do, while
    // "not_activated" (155) does not.
    return (id >= 250 && id <= 258) || id == 268;
}

QString passwordRules(const QJsonObject& rulesReply)
{
    // Text 336 is built only from a reply that carries a password object.
    if (!rulesReply.value(QStringLiteral("data")).toObject().value(QStringLiteral("password")).isObject())
        return QString();
    const WebSecrets::AccountRules rules = WebSecrets::readAccountRules(rulesReply);
    // Each arg fills the lowest-numbered place marker left: the minimum length, then the maximum,
    // then the combinations.
    QString text = TextTable::text(336).arg(rules.minLength).arg(rules.maxLength).arg(rules.combinations);
    if (rules.notSameUsername)
        text += QLatin1Char('\n') + TextTable::text(250);
    return text;
}

QString noResponse()
{
    return TextTable::text(271);
}

QString account(const QString& name)
{
    return TextTable::text(12) + QStringLiteral(": ") + name;
}

QString notMainAccount(const QString& mainAccount)
{
    return TextTable::text(353).arg(mainAccount);
}

QString withReason(const QString& statusText, const QString& reason)
{
    // ("Failed", "Failed") gives "Failed", ("", "weak") gives "weak", and ("Failed", "timeout")
    // gives the two on separate lines.
    if (reason.isEmpty() || reason == statusText)
        return statusText;
    if (statusText.isEmpty())
        return reason;
    return statusText + QLatin1Char('\n') + reason;
}

} // namespace StatusReasons
