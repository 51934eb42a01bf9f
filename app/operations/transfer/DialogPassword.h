#pragma once
// The single-device dialog's password change (its user page), beside the
// batch's and by the same steps (PasswordChange.h) with the dialog's rows
// of the write table, on the login page's session: over VLNet the user list
// read, its first record patched and the list written back; over the web
// interface the account read, the device's rules checked where the edition
// checks them, both keys asked for, the password sealed and the write sent.
//
// A write whose answer was lost is read back as the batch reads it
// (SettingReadBack.h): over VLNet the session's connection, which carried
// the write, is ended first (VLNet resets it, so that the write cannot
// reach the device after the read-back has looked), then a login of the
// read-back's own tries the new password and, where the device refuses it,
// the old; over the web interface a web login of its own tries the new one.
//
// Threads: sessionOf on the GUI thread (it reads the session); the rest on
// any thread but the GUI thread (they block on the device; the dialog runs
// them on the work pool, WorkerFrame::runJob).
#include "operations/SettingReadBack.h"
#include "operations/WorkerFrame.h"
#include "operations/transfer/PasswordChange.h"
#include "vlnet.h"

#include <QString>
#include <functional>

class GKDevice;

namespace DialogPassword
{

// The rules check's answer that lets the change go on.
constexpr int kRulesMet = 79;

// What the change needs of the session and the page's edits, taken on the
// GUI thread.
struct Session {
    bool vlnet = false; // the session logged in over VLNet
    int handle = 0;
    VLNET_DEVICE_INFO block {};
    SettingReadBack::Target target; // the session's address, port and login
    WorkerFrame::ClientSetup setup;
    PasswordChange::Account account;
    bool checksRules = false; // the edition checks the device's rules
};
Session sessionOf(const GKDevice& session, const PasswordChange::Account& account);

// What a change found: the rules' answer (kRulesMet, or the text of the
// rule broken, or 202) and, when they let it go on, the change's status
// with what it learnt.
struct Outcome {
    int rule = kRulesMet;
    int status = PasswordChange::kFailed;
    PasswordChange::Detail detail;
    PasswordChange::UserList users;
    QString newPassword;
    // The session's VLNet connection was ended for a read-back: the set's
    // answer was lost.
    bool sessionEnded = false;
    // Over VLNet the read before the write (the user list) got no answer:
    // nothing was written, and the device holds what it held.
    bool readUnanswered = false;
};

// The device's account rules for the new password (a read; kRulesMet where
// the edition does not check them).
int rulesOf(const Session& s);
// The change alone (the rules checked before).
Outcome change(const Session& s);
// The rules check, then the change where they let it go on.
Outcome rulesThenChange(const Session& s);

} // namespace DialogPassword
