#include "operations/transfer/DialogPassword.h"

#include "devices/GKDevice.h"
#include "devices/WebSecrets.h"
#include "shell/GKAppSetting.h"

namespace DialogPassword
{

namespace
{

const QByteArray kRulesPath = QByteArrayLiteral("/API/AccountRules/Get");

} // namespace

Session sessionOf(const GKDevice& session, const PasswordChange::Account& account)
{
    Session s;
    s.checksRules = GKAppSetting::instance()->profile().devices.checksAccountRules;
    // The transport the session logged in over (the protocol setting of its
    // login), whatever the menu says since.
    const bool webOnly = GKAppSetting::instance()->profile().devices.webInterfaceOnly;
    s.vlnet = WorkerFrame::transportFor(webOnly, session.protocol()) == WorkerFrame::Transport::VLNet;
    s.handle = session.connectionHandle();
    s.block = session.deviceInfo();
    s.setup = WorkerFrame::clientSetup(session);
    s.account = account;
    s.target.ip = session.ip();
    s.target.port = session.port();
    s.target.user = account.user;
    s.target.password = account.password;
    return s;
}

int rulesOf(const Session& s)
{
    if (!s.checksRules)
        return WebSecrets::RulesMet;
    // "result" is not read: the rules are what the device says they are.
    WorkerFrame::WebRun run(s.setup, s.account.password);
    const WorkerFrame::Reply reply = run.read(kRulesPath);
    if (!reply.httpOk || reply.outcome == WorkerFrame::Outcome::Error)
        return WebSecrets::RulesUnavailable;
    return WebSecrets::accountRulesCode(
        WebSecrets::readAccountRules(reply.object), s.account.user, s.account.newPassword);
}

Outcome change(const Session& s)
{
    Outcome out;
    out.newPassword = s.account.newPassword;
    if (s.vlnet) {
        const int handle = s.handle;
        const VLNET_DEVICE_INFO block = s.block;
        PasswordChange::VlnetCalls calls = PasswordChange::vlnetCalls(
            [](int h, const VLNET_SET_PARAM& set) {
                return WriteSender::setParam(WriteTable::Write::DialogPasswordByVlnet, h, set);
            },
            handle);
        calls.deviceInfo = [&block](VLNET_DEVICE_INFO& info) { info = block; };
        // The connection that carried the write ends before the read-back
        // looks. The session still holds its handle: its logout, when the
        // outcome is taken, finds the connection gone (VLNet answers the stop
        // of an ended handle with 0 and does nothing).
        calls.endSession = [handle, &out] {
            int ended = handle;
            VLNetConnectionStop(&ended);
            out.sessionEnded = true;
        };
        const SettingReadBack::Target target = s.target;
        calls.login = [target](const QString& user, const QString& password) {
            SettingReadBack::Target as = target;
            as.user = user;
            as.password = password;
            return SettingReadBack::VlnetLogin(as).outcome();
        };
        out.status = PasswordChange::changeByVlnet(s.account, out.users, calls, &out.detail);
        // No list, no write: where the list's read went out, or could not,
        // and no answer came, the device was not changed (its last error is
        // the read's, on this thread).
        if (out.status != PasswordChange::kChanged && out.users.records.empty()) {
            const int error = VLNetGetLastError();
            out.readUnanswered = error == VLNET_ERROR_NO_ANSWER || error == VLNET_ERROR_NOT_SENT;
        }
    } else {
        // The rules were checked before (rulesOf).
        out.status = PasswordChange::changeByWeb(
            [](WorkerFrame::WebRun& run, const QByteArray& body) {
                return WriteSender::post(WriteTable::Write::DialogPasswordByWeb, run, body);
            },
            s.account, s.setup, [] { return int(WebSecrets::RulesMet); }, &out.detail);
    }
    return out;
}

Outcome rulesThenChange(const Session& s)
{
    Outcome out;
    out.rule = rulesOf(s);
    if (out.rule != kRulesMet)
        return out;
    return change(s);
}

} // namespace DialogPassword
