#include "operations/transfer/PasswordChange.h"

#include "devices/DeviceInfo.h"
#include "devices/PasswordEncoding.h"
#include "devices/StatusReasons.h"
#include "devices/WebSecrets.h"
#include "devices/params/TextLimits.h"
#include "operations/WriteSender.h"
#include "shell/Utilities.h"

#include <cstring>
#include <memory>

namespace PasswordChange
{

namespace
{

const QByteArray kGetPath = QByteArrayLiteral("/API/SystemConfig/User/Get");
const QByteArray kKeyPath = QByteArrayLiteral("/API/Maintenance/TransKey/Get");

// User/Set: the path of the password's rows, the batch's and the dialog's
// alike.
QByteArray userSetPath()
{
    return QByteArray(WriteTable::row(WriteTable::Write::PasswordByWeb).path);
}
const QByteArray kRulesPath = QByteArrayLiteral("/API/AccountRules/Get");

template <std::size_t N> void putSlot(char (&slot)[N], const QByteArray& bytes)
{
    const QByteArray held = bytes.left(int(N));
    std::memcpy(slot, held.constData(), std::size_t(held.size()));
}

// A password as the logins send it (layoutRefusal has refused one that
// cannot go).
template <std::size_t N> void putPasswordSlot(char (&slot)[N], const QString& password)
{
    putSlot(slot, PasswordEncoding::bytes(password).value_or(QByteArray()));
}

// A user name slot of a user record, up to its first NUL, as the text a
// login sends as those bytes; empty where the device gives none.
template <std::size_t N> QString userSlotText(const char (&slot)[N])
{
    return UserNameEncoding::fromField(slot, int(N));
}

// The line of the first text the layout's slots cannot hold whole, or of
// a name the write must not give the main account; empty when the write
// may go.
QString layoutRefusal(const Account& account, const SdkUserRecord& first, bool c32)
{
    using TextLimits::Field;
    if (c32) {
        // The layout writes the login's name into the main account's record
        // beside the password: another user's name there would rename the
        // main account to a name a second user has.
        const QString main = userSlotText(first.user_name2);
        if (!main.isEmpty() && main != account.user)
            return StatusReasons::notMainAccount(main);
    }
    const TextLimits::Row* password
        = TextLimits::row(c32 ? Field::NewPassword : Field::EightBytePassword, TextLimits::Transport::Vlnet);
    for (const QString& text : { account.newPassword, account.secondPassword }) {
        const QString refused = PasswordEncoding::refusal(text, *password);
        if (!refused.isEmpty())
            return refused;
    }
    if (!c32)
        return QString();
    return UserNameEncoding::refusal(
        account.user, *TextLimits::row(Field::AccountUser, TextLimits::Transport::Vlnet));
}

} // namespace

void applyNewPassword(SdkUserRecord& record, bool c32, const QString& user, const QString& newPassword,
    const QString& secondPassword)
{
    if (c32) {
        std::memset(record.c32_password, 0, sizeof record.c32_password);
        std::memset(record.user_name2, 0, sizeof record.user_name2);
        putPasswordSlot(record.c32_password, newPassword);
        putSlot(record.user_name2, UserNameEncoding::bytes(user).value_or(QByteArray()));
    } else {
        std::memset(record.password, 0, sizeof record.password);
        std::memset(record.password2, 0, sizeof record.password2);
        putPasswordSlot(record.password, newPassword);
        putPasswordSlot(record.password2, secondPassword);
    }
    record.have_switch = 1;
}

int rulesStatus(int rulesCode)
{
    if (rulesCode == WebSecrets::RulesMet)
        return 0;
    if (rulesCode >= WebSecrets::SameAsUser && rulesCode <= WebSecrets::TooFewKinds)
        return rulesCode - 198;
    return kRulesUnavailable;
}

QByteArray userSetBody(
    const QJsonObject& account, const QJsonObject& encPassword, const QJsonObject& secondaryAuth)
{
    QJsonObject admin = account;
    admin.insert(QStringLiteral("base_enc_password"), encPassword);
    QJsonObject userInfo;
    userInfo.insert(QStringLiteral("ADMIN"), admin);
    QJsonObject data;
    data.insert(QStringLiteral("user_info"), userInfo);
    data.insert(QStringLiteral("type"), QStringLiteral("SavePassword"));
    data.insert(QStringLiteral("base_secondary_authentication"), secondaryAuth);
    return WorkerFrame::envelope(data);
}

QString reasonOf(int status, const Detail& detail)
{
    if (!detail.limit.isEmpty())
        return detail.limit;
    if (status == kChanged)
        return detail.account.isEmpty() ? QString() : StatusReasons::account(detail.account);
    return StatusReasons::withReason(StatusReasons::ofResult(detail.refusal), detail.rules);
}

int changeByWeb(const Account& account, const Post& first, const Post& second,
    const std::function<int()>& rules, Detail* detail, const SettingReadBack::LoginCheck& login)
{
    Detail ignored;
    Detail& learnt = detail ? *detail : ignored;
    // The device reads the password through a buffer of fixed size, and the
    // seal refuses more: nothing goes out for a password it could not take,
    // nor for one that cannot go at all.
    const QString refused = PasswordEncoding::refusal(
        account.newPassword, *TextLimits::row(TextLimits::Field::NewPassword, TextLimits::Transport::Web));
    if (!refused.isEmpty()) {
        learnt.limit = refused;
        return kFailed;
    }
    const WorkerFrame::Reply get = first(kGetPath, QByteArray());
    if (!get.httpOk || get.outcome == WorkerFrame::Outcome::Error)
        return kFailed;
    // Without the account (another "result", none sent) the write still
    // goes out, holding only the new password.
    const QJsonObject kept = WebSecrets::mainAccount(get.object).value_or(QJsonObject());
    learnt.account = kept.value(QStringLiteral("username")).toString();

    if (const int status = rulesStatus(rules()))
        return status;

    const WorkerFrame::Reply key = second(kKeyPath,
        WebSecrets::transKeyRequestBody({ QStringLiteral("base_salt"), QStringLiteral("base_x_public") }));
    if (!key.httpOk || key.outcome == WorkerFrame::Outcome::Error)
        return kFailed;
    const auto auth = WorkerFrame::secondaryAuthFrom(key.object, account.password);
    const auto deviceKey = WebSecrets::transKeyEntry(key.object, 1);
    if (!auth || !deviceKey || deviceKey->type != QLatin1String("base_x_public"))
        return kFailed;
    const auto sealedPassword = WebSecrets::sealPassword(account.newPassword, deviceKey->key.mid(1));
    if (!sealedPassword)
        return kFailed;
    QJsonObject sealed;
    sealed.insert(QStringLiteral("seq"), deviceKey->seq);
    sealed.insert(QStringLiteral("cipher"), QStringLiteral("0") + sealedPassword->cipher);
    sealed.insert(QStringLiteral("peer_key"), QStringLiteral("0") + sealedPassword->publicKey);

    // Judged by its "result" alone: a device may answer a change it made
    // with another HTTP status.
    const WorkerFrame::Reply set = second(userSetPath(), userSetBody(kept, sealed, *auth));
    const int judged = set.outcome == WorkerFrame::Outcome::Ok ? kChanged : kFailed;
    const auto settled = SettingReadBack::settledByReply(set, judged, kFailed);
    if (!settled) {
        // The device may have taken it: never sent again, but read back by
        // a login with the new password.
        if (!login)
            return DeviceStatus::AnswerLost;
        const QString user = learnt.account.isEmpty() ? account.user : learnt.account;
        return SettingReadBack::statusOf(
            SettingReadBack::webPasswordHeld(login, user, account.newPassword), kChanged, kFailed);
    }
    if (*settled == kChanged || !set.answered())
        return *settled;
    learnt.refusal = set.result();
    // A password the device's rules refused: its rules, so that the user
    // knows what it takes.
    if (StatusReasons::isRuleWord(learnt.refusal)) {
        const WorkerFrame::Reply rules = second(kRulesPath, QByteArray());
        if (rules.httpOk)
            learnt.rules = StatusReasons::passwordRules(rules.object);
    }
    return kFailed;
}

int changeByWeb(WebSet set, const Account& account, const WorkerFrame::ClientSetup& setup,
    const std::function<int()>& rules, Detail* detail)
{
    // The account is read on a client of its own; the keys and the write
    // share the second.
    auto first = std::make_unique<WorkerFrame::WebRun>(setup, account.password);
    std::unique_ptr<WorkerFrame::WebRun> second;
    return changeByWeb(
        account, [&first](const QByteArray& path, const QByteArray& body) { return first->read(path, body); },
        [&](const QByteArray& path, const QByteArray& body) {
            if (!second)
                second = std::make_unique<WorkerFrame::WebRun>(setup, account.password);
            return HttpClient::mayRepeat(path) ? second->read(path, body) : set(*second, body);
        },
        [&] {
            first.reset();
            return rules();
        },
        detail,
        [&setup](const QString& user, const QString& password) {
            SettingReadBack::Target target;
            target.ip = setup.host;
            target.port = int(setup.port);
            target.user = user;
            target.password = password;
            return SettingReadBack::WebLogin(target).outcome();
        });
}

namespace
{

void VLNET_CALL headerCallback(const void* header, void* user)
{
    auto* list = static_cast<UserList*>(user);
    if (list && header)
        std::memcpy(&list->header, header, sizeof list->header);
}

// The account and password slots of a user record in the device's layout,
// up to their first NUL: each as the text a login sends as those bytes.
struct UserSlots {
    QString user;
    QString password;
};
template <std::size_t N> QString passwordSlotText(const char (&slot)[N])
{
    return PasswordEncoding::fromField(slot, int(N));
}
UserSlots slotsOf(const SdkUserRecord& record, bool c32)
{
    if (c32)
        return { userSlotText(record.user_name2), passwordSlotText(record.c32_password) };
    return { userSlotText(record.user_name), passwordSlotText(record.password) };
}

int VLNET_CALL recordCallback(const void* record, void* user)
{
    auto* list = static_cast<UserList*>(user);
    if (!list || !record)
        return 0;
    SdkUserRecord copy;
    std::memcpy(&copy, record, sizeof copy);
    list->records.push_back(copy);
    return 1;
}

} // namespace

int changeByVlnet(const Account& account, UserList& list, const VlnetCalls& calls, Detail* detail)
{
    list.records.clear();
    VLNET_QUERY_PARAM query;
    std::memset(&query, 0, sizeof query);
    query.command = VLNET_PARAM_USERS;
    query.channels = nullptr;
    query.header_size = VLNET_PARAM_USERS_HEADER_SIZE;
    query.header_callback = &headerCallback;
    query.record_size = VLNET_PARAM_USERS_SIZE;
    query.record_callback = &recordCallback;
    query.user = &list;
    if (calls.query(query) == 0 || list.records.empty())
        return kFailed;

    VLNET_DEVICE_INFO info;
    std::memset(&info, 0, sizeof info);
    calls.deviceInfo(info);
    // The block says in which slots the device keeps passwords. One that
    // was not read (its type words zero: the read failed, on a lossy link
    // too) would put the password in the slots the device does not read;
    // it keeps the ones it reads as they were and answers the write as
    // taken, and the row would say "Succeeded" over the old password.
    if (info.low_type == 0 && info.high_type == 0)
        return kFailed;
    const bool c32 = (info.flags228 & VLNET_F228_C32_PASSWORD) != 0;
    const SdkUserRecord before = list.records.front();
    if (detail) {
        // The first record is the account the write changes; the 32-byte
        // layout gives it the login's user name too.
        const QString main = c32 ? userSlotText(before.user_name2) : userSlotText(before.user_name);
        detail->account = main.isEmpty() && c32 ? account.user : main;
    }
    const QString refusal = layoutRefusal(account, before, c32);
    if (!refusal.isEmpty()) {
        if (detail)
            detail->limit = refusal;
        return kFailed;
    }
    applyNewPassword(list.records.front(), c32, account.user, account.newPassword, account.secondPassword);

    VLNET_SET_PARAM set;
    std::memset(&set, 0, sizeof set);
    set.command = VLNET_PARAM_USERS;
    set.record = nullptr;
    set.records = list.records.data();
    set.record_count = int32_t(list.records.size());
    const int result = calls.set(set);
    const int lastError = calls.lastError ? calls.lastError() : VLNET_ERROR_NONE;
    if (const auto settled = SettingReadBack::settledByWrite(result, lastError, kChanged, kFailed))
        return *settled;
    if (!calls.login)
        return kFailed;
    if (calls.endSession)
        calls.endSession();
    // Never sent again: the device may have taken it. Who logs in with what
    // is read from the record as written and as the device gave it.
    const UserSlots now = slotsOf(list.records.front(), c32);
    UserSlots was = slotsOf(before, c32);
    if (was.user.isEmpty())
        was.user = account.user;
    // A device that does not give its passwords out: the login's own, where
    // it is the login's account.
    if (was.password.isEmpty() && was.user == account.user)
        was.password = account.password;
    return SettingReadBack::statusOf(
        SettingReadBack::passwordHeld(
            calls.login, now.user.isEmpty() ? account.user : now.user, now.password, was.user, was.password),
        kChanged, kFailed);
}

VlnetCalls vlnetCalls(VlnetSet set, int handle)
{
    VlnetCalls calls;
    calls.query = [handle](const VLNET_QUERY_PARAM& q) { return VLNetQueryParam(handle, &q); };
    calls.set = [set, handle](const VLNET_SET_PARAM& s) { return set(handle, s).result; };
    // Read on the set's thread right after it.
    calls.lastError = [] { return VLNetGetLastError(); };
    return calls;
}

} // namespace PasswordChange

// ---- The worker -------------------------------------------------------------------

void DeviceInfo::changeUserPassword(DeviceInfo* device)
{
    if (!device)
        return;
    const PasswordChange::Account account { device->user, device->password, device->newPassword,
        device->secondPassword };
    PasswordChange::Detail detail;
    int status;
    if (WorkerFrame::transport() == WorkerFrame::Transport::VLNet) {
        const int handle = device->connectionHandle;
        PasswordChange::VlnetCalls calls = PasswordChange::vlnetCalls(
            [](int h, const VLNET_SET_PARAM& s) {
                return WriteSender::setParam(WriteTable::Write::PasswordByVlnet, h, s);
            },
            handle);
        calls.deviceInfo
            = [handle](VLNET_DEVICE_INFO& info) { VLNetGetDevInfo(handle, &info, int(sizeof info)); };
        calls.endSession = [device] { SettingReadBack::endWriteSession(device); };
        const SettingReadBack::Target target = SettingReadBack::vlnetTarget(device);
        calls.login = [target](const QString& user, const QString& password) {
            SettingReadBack::Target as = target;
            as.user = user;
            as.password = password;
            return SettingReadBack::VlnetLogin(as).outcome();
        };
        PasswordChange::UserList list;
        status = PasswordChange::changeByVlnet(account, list, calls, &detail);
        device->userRecords = std::move(list.records);
        device->userQueryHeader = list.header;
    } else {
        status = PasswordChange::changeByWeb(
            [](WorkerFrame::WebRun& run, const QByteArray& body) {
                return WriteSender::post(WriteTable::Write::PasswordByWeb, run, body);
            },
            account, WorkerFrame::clientSetup(device), [device] { return device->checkAccountRules(); },
            &detail);
    }
    WorkerFrame::finish(device, status, PasswordChange::reasonOf(status, detail), device->changePasswordPage);
}
