#pragma once
// The reasons a device record keeps beside a status (DeviceInfo::
// setStatusReason), as the user reads them: a device's answer in its own
// words ("too_short", "invalid_firmware") becomes the language text that
// says the same where the table has one, else stays as the device wrote it;
// what the program itself found has its text here too. One table, so that
// every page says a refusal the same way.
//
// Pure functions of the language table; any thread.
#include <QJsonObject>
#include <QString>

namespace StatusReasons
{

// The language-table number of a device's word; -1 for a word the table
// has no text for.
int textIdOf(const QString& word);
// The reason for a device's answer: its text, or the word itself; empty
// for an empty word and for "success".
QString ofResult(const QString& word);
// The word names a password rule the device holds new passwords to
// ("too_short", "weak", ...).
bool isRuleWord(const QString& word);

// A device that did not answer at all (its login or request ended without
// a word from it): text 271.
QString noResponse();
// The account a change wrote: "User Name: admin" (text 12).
QString account(const QString& name);
// A password change that would write the login's name over the device's
// main account `mainAccount`, renaming it: log in as that account (text
// 353).
QString notMainAccount(const QString& mainAccount);

// A device's password rules as its "/API/AccountRules/Get" reply tells
// them, as the pages say them after a refusal (text 336: the length and the
// kinds of characters), with text 250 on a line of its own where the
// user's name is refused. Empty for a reply that holds no
// "data"."password": a device that tells no rules.
QString passwordRules(const QJsonObject& rulesReply);

// A status text and its reason as the tables' tool tips and the pages'
// information lines show them: the text, then the reason on a line of its
// own when there is one and it does not repeat the text.
QString withReason(const QString& statusText, const QString& reason);

} // namespace StatusReasons
