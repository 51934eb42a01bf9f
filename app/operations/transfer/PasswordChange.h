#pragma once
// The password change of a device's main account (operation 13,
// DeviceInfo::changeUserPassword), over VLNet (the user list, parameter
// message 505: read, first record changed, whole list written back) or the
// web interface ("/API/SystemConfig/User/Get", the account rules, both
// transfer keys on a second client, "/API/SystemConfig/User/Set"). The
// steps that decide something are functions here, so that tests run them
// without a device.
//
// Statuses: 5 changed; 6 failed (no answer, a refusal, a user query that
// gives no record, a key reply without both usable keys); 30 the rules
// could not be read; 52 to 60 the new password breaks rule 250 to 258.
//
// A write whose answer was lost is not sent again: the password is read
// back by a login with the new password, then over VLNet with the old
// (SettingReadBack.h), and the status says what the device holds: 5 the
// new, 6 another (over the web interface: the new one refused); 96
// (DeviceStatus::AnswerLost) where no login could tell. The writes go by the
// rows they are given (the batch's, or the single-device dialog's,
// DialogPassword.h), through the write sender.
//
// Threads: a work-pool thread.
#include "devices/DeviceStatuses.h"
#include "operations/SettingReadBack.h"
#include "operations/WorkerFrame.h"
#include "operations/WriteSender.h"
#include "vlnet.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

class DeviceInfo;

using SdkUserRecord = VLNET_USER_RECORD;

namespace PasswordChange
{

constexpr int kChanged = DeviceStatus::Succeeded;
constexpr int kFailed = DeviceStatus::Failed;
constexpr int kRulesUnavailable = DeviceStatus::NotOffered;

// Writes the new password into `record` as the device keeps it: with
// `c32` (VLNET_F228_C32_PASSWORD) the new password and the user name into
// the 32-byte slots (80..143 zeroed first), else the new password and its
// confirmation into the 8-byte ones (8..23 zeroed first); the passwords and
// the user name as every login sends them (PasswordEncoding.h), each cut to
// its slot (changeByVlnet refuses what a slot cannot hold). Marks the record
// to be taken (have_switch 1). Nothing else changes.
void applyNewPassword(SdkUserRecord& record, bool c32, const QString& user, const QString& newPassword,
    const QString& secondPassword);

// The status of an account-rules result (DeviceInfo::checkAccountRules): 0
// to go on (79), 52 to 60 for 250 to 258, else 30.
int rulesStatus(int rulesCode);

// The User/Set body: the account kept from User/Get (empty when there was
// none) with its "base_enc_password", "type" "SavePassword" and the second
// authentication.
QByteArray userSetBody(
    const QJsonObject& account, const QJsonObject& encPassword, const QJsonObject& secondaryAuth);

// Who changes what: the login's user and password (the second
// authentication is made over the password) and the new password with its
// confirmation. The batch gives the device record's values, the
// single-device dialog its session's and its edits'.
struct Account {
    QString user;
    QString password;
    QString newPassword;
    QString secondPassword;
};

// The device's user list as the VLNet query delivered it (header and
// records in call order).
struct UserList {
    VLNET_USER_HEADER header {};
    std::vector<SdkUserRecord> records;
};

using Post = std::function<WorkerFrame::Reply(const QByteArray& path, const QByteArray& body)>;
// The write sender's call of a password's row (the batch's or the
// dialog's), each the call that names its row.
using WebSet = WorkerFrame::Reply (*)(WorkerFrame::WebRun& run, const QByteArray& body);
using VlnetSet = WriteSender::Answer (*)(int handle, const VLNET_SET_PARAM& request);

// What a change learns beyond its status: the account whose password it
// writes (the device's main account: User/Get's "username", the name of
// the first user record), which may not be the login's user, and the
// device's word for a refusal (User/Set's "result").
struct Detail {
    QString account;
    QString refusal;
    // The device's rules (WebSecrets::rulesText), asked for after a refusal
    // that names a rule; empty otherwise.
    QString rules;
    // Why a text could not go (the limit of the slot it did not fit,
    // TextLimits::refusal, or PasswordEncoding::refusal), for a change
    // refused before anything was written; empty otherwise.
    QString limit;
};
// The reason a row shows beside the status (DeviceInfo::setStatusReason):
// the account written for a change, the refusal in the user's words (and
// the device's rules, where it told them) for a failure.
QString reasonOf(int status, const Detail& detail);

// The web path: `first` serves User/Get, `second` the key request and
// User/Set (the path of the password's rows); `rules` is the account-rules
// check (run after User/Get). A new
// password longer than WebSecrets::kMaxPasswordBytes, or holding a
// character that cannot go (PasswordEncoding.h), fails before anything is
// sent, the reason in `detail`. A User/Set that went out and whose answer
// was not read whole is read back through `login`
// (SettingReadBack::webPasswordHeld): changed when the account logs in
// with the new password, failed where the device refuses it, 96 where no
// login could tell (or none is given). The status; `detail`, when given,
// gets what was learnt.
int changeByWeb(const Account& account, const Post& first, const Post& second,
    const std::function<int()>& rules, Detail* detail = nullptr,
    const SettingReadBack::LoginCheck& login = SettingReadBack::LoginCheck());

// The VLNet path, over the calls given (VLNetQueryParam, the device block's
// read, the write sender's VLNetSetParam by its row in the program): the list is read into `list`, its
// first record patched by the block's password layout, and the whole list
// written back; only a set answered 1 is a change (2: the user lacks the
// right). A password (or, in the 32-byte layout, a user name) longer than
// its slot, or one that cannot go, fails before the set, the reason in
// `detail`: the device would keep it cut. So does, in the 32-byte layout,
// a login that is not the main account (the first record's name, where the
// device gives it): the layout writes the login's name into that record,
// which would rename the main account. A block left unread (both type
// words zero) writes nothing: the layout is not known. A set whose answer was lost (`lastError`,
// VLNetGetLastError) is read back through `login`: the account written with
// its new password, then with the password its record had; first
// `endSession` (when given) ends the session that carried the set
// (SettingReadBack::endWriteSession). Without `lastError` and `login`, such
// a set is a failure. The status.
struct VlnetCalls {
    std::function<int(const VLNET_QUERY_PARAM&)> query;
    std::function<void(VLNET_DEVICE_INFO&)> deviceInfo;
    std::function<int(const VLNET_SET_PARAM&)> set;
    std::function<int()> lastError;
    SettingReadBack::LoginCheck login;
    std::function<void()> endSession;
};
int changeByVlnet(const Account& account, UserList& list, const VlnetCalls& calls, Detail* detail = nullptr);
// The calls of a VLNet session's `handle` whose write is `set` (the device
// block's read and the ending of the session are the caller's).
VlnetCalls vlnetCalls(VlnetSet set, int handle);

// The web path on one client set-up (the record's or the login session's):
// User/Get on a client of its own, freed before the rules check, and the
// keys and the write (`set`) on a second, freed when the run ends. A
// User/Set without an answer is read back by web logins
// (SettingReadBack::WebLogin) at the set-up's address and port.
int changeByWeb(WebSet set, const Account& account, const WorkerFrame::ClientSetup& setup,
    const std::function<int()>& rules, Detail* detail = nullptr);

} // namespace PasswordChange
