#include "pages/ui/User.h"

#include "devices/GKDevice.h"
#include "devices/WebSecrets.h"
#include "operations/WorkerFrame.h"
#include "shell/GKAppSetting.h"
#include "shell/TextTable.h"
#include "shell/ui/LineEdit.h"

#include <QEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <cstring>

namespace
{

const QByteArray kRulesPath = QByteArrayLiteral("/API/AccountRules/Get");

} // namespace

User::User(QWidget* parent)
    : QWidget(parent)
    , ui(new Form)
{
    buildForm();
    retranslate();
}

User::~User()
{
    GKAppSetting::instance()->removeEventReceiver(this);
    delete ui;
}

void User::buildForm()
{
    setObjectName(QStringLiteral("User"));
    Form& f = *ui;
    auto* row = new QHBoxLayout(this);
    row->setObjectName(QStringLiteral("horizontalLayout"));
    f.formLayout = new QFormLayout;
    f.formLayout->setObjectName(QStringLiteral("formLayout"));
    f.formLayout->setVerticalSpacing(15);
    const auto edit = [this](const char* name) {
        auto* e = new LineEdit(this, kMaxPasswordChars);
        e->setObjectName(QLatin1String(name));
        e->setEchoMode(QLineEdit::Password);
        e->setFixedSize(100, 25);
        return e;
    };
    f.m_pLabNewPwd = new QLabel(this);
    f.m_pLabNewPwd->setObjectName(QStringLiteral("m_pLabNewPwd"));
    f.m_pEdtNewPwd = edit("m_pEdtNewPwd");
    f.m_pLabConfirmPwd = new QLabel(this);
    f.m_pLabConfirmPwd->setObjectName(QStringLiteral("m_pLabConfirmPwd"));
    f.m_pEdtConfirmPwd = edit("m_pEdtConfirmPwd");
    f.formLayout->addRow(f.m_pLabNewPwd, f.m_pEdtNewPwd);
    f.formLayout->addRow(f.m_pLabConfirmPwd, f.m_pEdtConfirmPwd);
    row->addLayout(f.formLayout);
    row->addStretch(1);
}

void User::retranslate()
{
    GKAppSetting* settings = GKAppSetting::instance();
    settings->addEventReceiver(this);
    ui->m_pLabNewPwd->setText(TextTable::text(73));
    ui->m_pLabConfirmPwd->setText(TextTable::text(74));
    // An edition's style sheet styles these edits under its own name.
    const QString name = settings->profile().dialogs.deviceDialogEditName;
    if (!name.isEmpty()) {
        ui->m_pEdtNewPwd->setObjectName(name);
        ui->m_pEdtConfirmPwd->setObjectName(name);
    }
}

void User::customEvent(QEvent* event)
{
    if (event->type() == LanguageChangedEvent || event->type() == ProtocolChangedEvent)
        retranslate();
}

void User::clearPasswords()
{
    ui->m_pEdtNewPwd->clear();
    ui->m_pEdtConfirmPwd->clear();
}

int User::checkInput() const
{
    const QString first = ui->m_pEdtNewPwd->text();
    const QString second = ui->m_pEdtConfirmPwd->text();
    if (first.isEmpty() || second.isEmpty())
        return Empty;
    return first == second ? Valid : Different;
}

int User::checkPasswordRules()
{
    if (!GKAppSetting::instance()->profile().devices.checksAccountRules)
        return WebSecrets::RulesMet;
    if (!m_session)
        return WebSecrets::RulesUnavailable;
    // "result" is not read: the rules are what the device says they are.
    WorkerFrame::WebRun run(WorkerFrame::clientSetup(*m_session), m_session->password());
    const WorkerFrame::Reply reply = run.post(kRulesPath, QByteArray());
    if (!reply.httpOk || reply.outcome == WorkerFrame::Outcome::Error)
        return WebSecrets::RulesUnavailable;
    return WebSecrets::accountRulesCode(
        WebSecrets::readAccountRules(reply.object), m_session->user(), ui->m_pEdtNewPwd->text());
}

PasswordChange::Account User::account() const
{
    return { m_session->user(), m_session->password(), ui->m_pEdtNewPwd->text(),
        ui->m_pEdtConfirmPwd->text() };
}

bool User::changePassword()
{
    if (!m_session)
        return false;
    const PasswordChange::Account changed = account();
    int status = PasswordChange::kFailed;
    // The transport the session logged in over (the protocol setting of its
    // login), whatever the menu says since.
    const bool webOnly = GKAppSetting::instance()->profile().devices.webInterfaceOnly;
    if (WorkerFrame::transportFor(webOnly, m_session->protocol()) == WorkerFrame::Transport::VLNet) {
        const int handle = m_session->connectionHandle();
        const VLNET_DEVICE_INFO block = m_session->deviceInfo();
        PasswordChange::VlnetCalls calls;
        calls.query = [handle](const VLNET_QUERY_PARAM& q) { return VLNetQueryParam(handle, &q); };
        calls.deviceInfo = [&block](VLNET_DEVICE_INFO& info) { info = block; };
        calls.set = [handle](const VLNET_SET_PARAM& s) { return VLNetSetParam(handle, &s); };
        status = PasswordChange::changeByVlnet(changed, m_users, calls);
    } else {
        // The dialog checked the rules before (checkPasswordRules).
        status = PasswordChange::changeByWeb(
            changed, WorkerFrame::clientSetup(*m_session), [] { return int(WebSecrets::RulesMet); });
    }
    if (status != PasswordChange::kChanged)
        return false;
    // The device no longer takes the session's password: the dialog logs in
    // again with the new one.
    m_session->logout();
    m_newPassword = changed.newPassword;
    return true;
}
