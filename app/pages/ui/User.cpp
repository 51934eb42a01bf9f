/*
 * Implements the password page: two password edits built in code, held to the length of the slot
 * the session's device keeps a password in, checked against each other, and turned into a change
 * job whose outcome comes back to the page. The limit comes from passwordRow, which reads the
 * session set with setSession, so it is applied again at each show and at each edit while visible.
 * changeJob copies the session and the edits on the GUI thread; takeChange then updates the user
 * list, the session's login and the kept password from the outcome.
 */
#include "pages/ui/User.h"

#include "devices/GKDevice.h"
#include "devices/ui/PasswordEdit.h"
#include "operations/WorkerFrame.h"
#include "operations/transfer/DialogPassword.h"
#include "shell/GKAppSetting.h"
#include "shell/TextTable.h"

#include <QEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>

User::User(QWidget* parent)
    : QWidget(parent)
    , ui(new Form)
{
    buildForm();
    // Held from the start, to the session's slot once one is shown.
    holdToSession();
    // retranslate also registers the page as a receiver of the settings' events, which is how
    // customEvent hears of language and protocol changes; the destructor unregisters it before the
    // form goes.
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
    // Each edit is parented to the page, so the page's widget tree deletes it; only the Form
    // struct is deleted by hand.
    const auto edit = [this](const char* name) {
        auto* e = new PasswordEdit(this);
        e->setObjectName(QLatin1String(name));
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
    // An edit that held more than the slot when the limit came takes it
    // back as its text gets shorter.
    for (PasswordEdit* e : { f.m_pEdtNewPwd, f.m_pEdtConfirmPwd })
        connect(e, &QLineEdit::textChanged, this, [this] {
            if (isVisible())
                holdToSession();
        });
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
    // With no edition name the edits keep their own object names.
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

void User::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    holdToSession();
}

const TextLimits::Row* User::passwordRow() const
{
    if (!m_session)
        return nullptr;
    using TextLimits::Field;
    using TextLimits::Transport;
    const bool webOnly = GKAppSetting::instance()->profile().devices.webInterfaceOnly;
    // The web-only setting or a non-VLNet transport gives the web interface's row, whatever the
    // device's password layout.
    if (WorkerFrame::transportFor(webOnly, m_session->protocol()) != WorkerFrame::Transport::VLNet)
        return TextLimits::row(Field::NewPassword, Transport::Web);
    // Over VLNet the flag picks the slot: set gives the 32-byte NewPassword row, clear the
    // EightBytePassword row.
    const bool c32 = (m_session->deviceInfo().flags228 & VLNET_F228_C32_PASSWORD) != 0;
    return TextLimits::row(c32 ? Field::NewPassword : Field::EightBytePassword, Transport::Vlnet);
}

void User::holdToSession()
{
    // Before a session, the most any device keeps (the web interface's).
    const TextLimits::Row* slot = passwordRow();
    const TextLimits::Row* limit
        = slot ? slot : TextLimits::row(TextLimits::Field::NewPassword, TextLimits::Transport::Web);
    for (PasswordEdit* edit : { ui->m_pEdtNewPwd, ui->m_pEdtConfirmPwd })
        edit->setLimit(limit);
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
    // Emptiness is checked first, so two empty edits give 80, not 79.
    if (first.isEmpty() || second.isEmpty())
        return Empty;
    return first == second ? Valid : Different;
}

PasswordChange::Account User::account() const
{
    // Dereferences the session unchecked; its only caller, changeJob, has checked it for null.
    return { m_session->user(), m_session->password(), ui->m_pEdtNewPwd->text(),
        ui->m_pEdtConfirmPwd->text() };
}

std::function<User::ChangeOutcome()> User::changeJob() const
{
    if (!m_session)
        return {};
    const DialogPassword::Session s = DialogPassword::sessionOf(*m_session, account());
    // The job captures the copied session by value, so it never touches this page or the session
    // object.
    return [s] { return DialogPassword::rulesThenChange(s); };
}

bool User::takeChange(const ChangeOutcome& outcome)
{
    // A broken or unread rule means nothing was sent: the user list, the session and the kept
    // password stay as they were.
    if (outcome.rule != Valid)
        return false;
    const bool changed = outcome.status == PasswordChange::kChanged;
    // A failed change with no records leaves the last user list in place instead of emptying it.
    if (!outcome.users.records.empty() || changed)
        m_users = outcome.users;
    // The device no longer takes the session's password: the dialog logs in
    // again with the new one, as the account it was written for. A session
    // whose connection the read-back ended is over whatever the device holds.
    if ((changed || outcome.sessionEnded) && m_session)
        m_session->logout();
    // The new password and the account are kept only for a change, so a failure leaves the
    // previous change's values.
    if (!changed)
        return false;
    m_newPassword = outcome.newPassword;
    m_changedAccount = outcome.detail.account;
    return true;
}
