#include "pages/ui/LoginFrame.h"

#include "devices/DeviceEvents.h"
#include "devices/DeviceHttp.h"
#include "devices/DeviceInfo.h"
#include "devices/DeviceInfoMng.h"
#include "devices/RequestThreads.h"
#include "devices/ui/PasswordEdit.h"
#include "pages/FirstLoginFlag.h"
#include "pages/ui/DeviceConfig.h"
#include "pages/ui/InitPwdBox.h"
#include "pages/ui/PagesStyle.h"
#include "pages/ui/User.h"
#include "shell/Clock.h"
#include "shell/ClockTimer.h"
#include "shell/GKAppSetting.h"
#include "shell/TextTable.h"
#include "shell/ui/Dialogs.h"
#include "shell/ui/LineEdit.h"
#include "shell/ui/WidgetUtilities.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QMutex>
#include <QMutexLocker>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QVBoxLayout>
#include <atomic>
#include <cstring>

namespace
{

// Written by VLNet's threads, read on the GUI thread.
std::atomic<bool> g_firstLoginPending { false };

// The first passwords handed to VLNet whose answer is still awaited, by the
// number each was given (VLNet's `user`), and the page that awaits it; under
// g_saveRunsLock. A page takes its own out as it goes. VLNet cannot stop
// such a job: its answer may come after its page has gone, when another page
// may live at the same address, or after the page has started another first
// password. A number is never given twice, so an answer reaches only the run
// that asked for it.
QHash<quint64, LoginFrame*> g_saveRuns;
quint64 g_lastSaveRun = 0;
QMutex g_saveRunsLock;

// VLNet's "the password breaks the device's rules; it still waits".
constexpr int kStillWaiting = VLNET_SAVE_PASSWORD_WAITING;
// A first password the device took: log in with it (the session's state
// 125 says the same on the line).
constexpr int kPasswordSetText = 156;
// The device's answer to a first password over VLNet, posted to the page
// (a QConnectEvent of this type carrying VLNet's code): the session's own
// connection events are another type.
const QEvent::Type kFirstPasswordAnswer = QEvent::Type(QEvent::registerEventType());

void loginLog(int line, const QString& message)
{
    GKAppSetting::instance()->log(QStringLiteral("LoginFrame"), line, message);
}

} // namespace

LoginFrame::LoginFrame(QWidget* parent)
    : PageBase(parent)
    , ui(new Form)
{
    initPagesStyle();
    buildForm();
    // The page's one session is the dialog's from the start, so that a
    // first password handed over before any login shows as such.
    m_session.setOwner(this);
    ui->widget->setSession(&m_session);
    retranslate();
    // Login first: the designer's connection of the button comes before
    // those below.
    connect(ui->m_pBtnLogin, &QPushButton::clicked, this, &LoginFrame::on_m_pBtnLogin_clicked);
    connect(ui->widget, &DeviceConfig::SendNewPwd, this, &LoginFrame::ReceiveNewPwd);
    connect(this, &LoginFrame::IsLoginFrame, this, &LoginFrame::FirstLoginDevice);
    connect(ui->m_pBtnLogin, &QPushButton::clicked, this, &LoginFrame::FirstLoginDevice);
    connect(ui->m_pBtnLogin, &QPushButton::clicked, this, &LoginFrame::ClearUserPassword);
    connect(ui->widget, &DeviceConfig::ForceCloseDevice, this, &LoginFrame::StartTimer);
    connect(m_guardTimer, &ClockTimer::timeout, this, &LoginFrame::StopTimer);
    connect(m_reloginTimer, &ClockTimer::timeout, this, &LoginFrame::Relogin);
}

LoginFrame::~LoginFrame()
{
    {
        QMutexLocker hold(&g_saveRunsLock);
        for (auto it = g_saveRuns.begin(); it != g_saveRuns.end();) {
            if (it.value() == this)
                it = g_saveRuns.erase(it);
            else
                ++it;
        }
    }
    // Requests still out end on their threads, unheard: their outcomes find
    // no page.
    GKAppSetting::instance()->removeEventReceiver(this);
    m_session.setOwner(nullptr);
    delete ui;
}

void LoginFrame::buildForm()
{
    setObjectName(QStringLiteral("LoginFrame"));
    Form& f = *ui;
    auto* page = new QVBoxLayout(this);
    page->setObjectName(QStringLiteral("verticalLayout"));
    page->setContentsMargins(0, 10, 0, 0);

    f.loginLine = new QFrame(this);
    f.loginLine->setObjectName(QStringLiteral("LoginLine"));
    f.loginLayout = new QHBoxLayout(f.loginLine);
    f.loginLayout->setObjectName(QStringLiteral("loginLayout"));
    f.loginLayout->setSpacing(8);
    const auto label = [&f](const char* name) {
        auto* l = new QLabel(f.loginLine);
        l->setObjectName(QLatin1String(name));
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        f.loginLayout->addWidget(l);
        return l;
    };
    const auto place = [&f](QLineEdit* e, const char* name, int width) {
        e->setObjectName(QLatin1String(name));
        e->setFixedSize(width, 25);
        f.loginLayout->addWidget(e);
        f.loginLayout->addSpacing(10);
    };
    f.m_pLabIP = label("m_pLabIP");
    f.m_pEdtIP = new IPLineEdit(f.loginLine);
    place(f.m_pEdtIP, "m_pEdtIP", 130);
    f.m_pLabPort = label("m_pLabPort");
    f.m_pEdtPort = new QLineEdit(f.loginLine);
    TextLimitEdit::markUnheld(f.m_pEdtPort, TextLimitEdit::Unheld::Number);
    place(f.m_pEdtPort, "m_pEdtPort", 70);
    f.m_pLabUser = label("m_pLabUser");
    f.m_pEdtUsr = new UserNameEdit(f.loginLine);
    place(f.m_pEdtUsr, "m_pEdtUsr", 120);
    f.m_pLabPwd = label("m_pLabPwd");
    // Every password the program sets on any page logs in here.
    f.m_pEdtPwd = new PasswordEdit(f.loginLine);
    place(f.m_pEdtPwd, "m_pEdtPwd", 120);
    f.m_pBtnLogin = new QPushButton(f.loginLine);
    f.m_pBtnLogin->setObjectName(QStringLiteral("m_pBtnLogin"));
    f.m_pBtnLogin->setMinimumSize(80, 25);
    f.loginLayout->addWidget(f.m_pBtnLogin);
    f.loginLayout->addStretch(1);
    page->addWidget(f.loginLine);

    f.widget = new DeviceConfig(this);
    f.widget->setObjectName(QStringLiteral("widget"));
    page->addWidget(f.widget, 1);
}

void LoginFrame::retranslate()
{
    GKAppSetting* settings = GKAppSetting::instance();
    settings->addEventReceiver(this);
    const Form& f = *ui;
    // A new validator each time; the old one goes.
    QValidator* old = m_portValidator;
    m_portValidator = new PortValidator(this);
    f.m_pEdtPort->setValidator(m_portValidator);
    delete old;

    const EditionProfile& profile = settings->profile();
    const EditionProfile::LoginPage& looks = profile.loginPage;
    const bool vlnetPort = settings->protocol() == 1 && !profile.devices.webInterfaceOnly;
    f.m_pLabIP->setText(TextTable::text(32));
    f.m_pLabPort->setText(TextTable::text(vlnetPort ? 33 : 42));
    f.m_pLabUser->setText(looks.userLabel.isEmpty() ? TextTable::text(12) : looks.userLabel);
    f.m_pLabPwd->setText(TextTable::text(13));
    f.m_pBtnLogin->setText(TextTable::text(84));
    if (looks.hidesPort) {
        f.m_pLabPort->hide();
        f.m_pEdtPort->hide();
    }
    if (!looks.editName.isEmpty()) {
        for (QLineEdit* e : { f.m_pEdtIP, f.m_pEdtPort, static_cast<QLineEdit*>(f.m_pEdtUsr),
                 static_cast<QLineEdit*>(f.m_pEdtPwd) })
            e->setObjectName(looks.editName);
    }
    setStyleVariant(this, "labels", looks.labelVariant);
    setStyleVariant(this, "boldLabels", looks.boldLabels);

    if (!m_guardTimer) {
        m_guardTimer = new ClockTimer(this);
        m_guardTimer->setSingleShot(true);
    } else if (m_guardTimer->isActive()) {
        m_guardTimer->stop();
        f.widget->clearInfo();
    }
    if (!m_reloginTimer) {
        m_reloginTimer = new ClockTimer(this);
        m_reloginTimer->setSingleShot(true);
    } else if (m_reloginTimer->isActive()) {
        m_reloginTimer->stop();
        f.widget->clearInfo();
    }
    // The protocol may hold Login for a first password on its way, or not.
    updateLoginButton();
}

// ---- Login ------------------------------------------------------------------

void LoginFrame::on_m_pBtnLogin_clicked()
{
    const Form& f = *ui;
    m_session.setOwner(this);
    f.widget->setSession(&m_session);
    m_pUser = f.widget->userPage();

    const GKAppSetting* settings = GKAppSetting::instance();
    if (settings->profile().loginPage.refusesLoginWhilePasswordPending && settings->protocol() != 0
        && firstLoginPending())
        return;

    const QString ip = f.m_pEdtIP->text();
    const QString user = f.m_pEdtUsr->text();
    const QString password = f.m_pEdtPwd->text();
    const int port = f.m_pEdtPort->text().toInt();
    if (ip.isEmpty() || user.isEmpty() || password.isEmpty() || port < 1 || port > 65535) {
        Dialogs::message(nullptr, 222, GKMessageBox::OkOnly, GKMessageBox::WarningIcon, 110);
        return;
    }
    // The outcome of an earlier action must not stand for this login's.
    f.widget->showPending();
    m_session.login(ip, port, user, password);
}

void LoginFrame::Relogin()
{
    m_reloginTimer->stop();
    updateLoginButton();
    // The new password is the changed device's: not for a session the user
    // has chosen since, nor for an address typed over it.
    if (!m_session.isSession(m_relogin.session) || ui->m_pEdtIP->text() != m_relogin.ip) {
        loginLog(__LINE__,
            QStringLiteral("%1: no login with the changed password: another device is on the line")
                .arg(m_relogin.ip));
        return;
    }
    ui->widget->setPagesEnabled(true);
    on_m_pBtnLogin_clicked();
}

void LoginFrame::ReceiveNewPwd(QString password)
{
    // The new password is the changed account's: the login goes again as
    // that account, which the dialog has named where it is not the user
    // logged in with.
    const QString account = ui->widget->changedAccount();
    if (!account.isEmpty())
        ui->m_pEdtUsr->setText(account);
    ui->m_pEdtPwd->setText(password);
    ui->widget->setPagesEnabled(false);
    // The change ended its session (the device no longer takes the old
    // password): the relogin belongs to the session as it stands now.
    m_relogin = { ui->widget->changedAddress(), m_session.sessionNumber() };
    // A second change within the wait starts it again.
    m_reloginTimer->stop();
    m_reloginTimer->start(kReloginMs);
    updateLoginButton();
}

bool LoginFrame::reloginPending() const
{
    return m_reloginTimer && m_reloginTimer->isActive();
}

bool LoginFrame::loginBlocked() const
{
    return m_guardTimer && m_guardTimer->isActive();
}

void LoginFrame::StartTimer()
{
    m_guardTimer->start(kLoginBlockMs);
    updateLoginButton();
}

void LoginFrame::StopTimer()
{
    m_guardTimer->stop();
    updateLoginButton();
    ui->widget->clearInfo();
}

bool LoginFrame::firstPasswordHoldsLogin() const
{
    // The editions that refuse Login while a first password is pending
    // under VLNet: while one is on its way, Login shows that it waits
    // rather than do nothing when pressed.
    const GKAppSetting* settings = GKAppSetting::instance();
    return m_firstPassword.underWay && settings->profile().loginPage.refusesLoginWhilePasswordPending
        && settings->protocol() != 0;
}

void LoginFrame::updateLoginButton()
{
    ui->m_pBtnLogin->setEnabled(!reloginPending() && !loginBlocked() && !firstPasswordHoldsLogin());
}

void LoginFrame::ClearUserPassword()
{
    if (m_pUser)
        m_pUser->clearPasswords();
}

// ---- The device from the search page ------------------------------------------

void LoginFrame::setDevice(DeviceInfo* device)
{
    if (!device)
        return;
    const Form& f = *ui;
    f.m_pEdtIP->setText(device->ip());
    m_lineDevice = { f.m_pEdtIP->text(), device->mediaPort(), device->webPort() };
    showDevicePort();
    const QString ip = f.m_pEdtIP->text();
    if (!m_lastIp.isEmpty() && m_lastIp != ip) {
        m_session.logout();
        f.widget->disablePages();
    }
    m_lastIp = ip;
}

void LoginFrame::showDevicePort()
{
    const GKAppSetting* settings = GKAppSetting::instance();
    const bool vlnetPort = settings->protocol() != 0 && !settings->profile().devices.webInterfaceOnly;
    const QString ip = ui->m_pEdtIP->text();
    LineDevice device = m_lineDevice;
    if (ip != device.ip) {
        // An address typed since: the device the search found there, if any.
        device = LineDevice();
        for (const DeviceInfo* d : DeviceInfoMng::instance()->devices()) {
            if (d->ip() == ip) {
                device = { ip, d->mediaPort(), d->webPort() };
                break;
            }
        }
    }
    const int port = vlnetPort ? device.mediaPort : device.webPort;
    // A port of the other protocol, or of another device, reaches nothing:
    // better none, which Login refuses, than one that looks right.
    ui->m_pEdtPort->setText(port > 0 ? QString::number(port) : QString());
}

void LoginFrame::setUserPassword(const QString& user, const QString& password)
{
    ui->m_pEdtUsr->setText(user);
    ui->m_pEdtPwd->setText(password);
}

// ---- First password -----------------------------------------------------------

bool LoginFrame::firstLoginPending()
{
    return g_firstLoginPending.load();
}

void LoginFrame::setFirstLoginPending(bool pending)
{
    g_firstLoginPending.store(pending);
}

void LoginFrame::FirstLoginDevice()
{
    const Form& f = *ui;
    const QString ip = f.m_pEdtIP->text();
    if (ip.isEmpty() || f.m_pEdtPort->text().isEmpty())
        return;
    const GKAppSetting* settings = GKAppSetting::instance();
    if (!settings->profile().loginPage.asksFirstPasswordFlag && settings->protocol() != 1)
        return;
    // Off the GUI thread: the device may answer slowly or not at all. The
    // outcome comes back to the page, if it is still there, for the device
    // it was read of and while the session it was read in is the page's.
    const int timeoutMs = Clock::instance()->networkDuration(kHttpRequestTimeoutMs);
    const unsigned port = f.m_pEdtPort->text().toUInt();
    const quint64 session = m_session.sessionNumber();
    const bool started = RequestThreads::instance()->run(
        this, [ip, timeoutMs] { return FirstPassword::mediaportAnswer(ip, timeoutMs); },
        [this, ip, port, session](const QByteArray& body) {
            --m_flagReads;
            // A login since has read its own device's flag.
            if (m_session.isSession(session))
                takeFlag(body, ip, port);
        });
    if (started)
        ++m_flagReads;
}

void LoginFrame::reply_cgi(const QByteArray& body)
{
    takeFlag(body, ui->m_pEdtIP->text(), ui->m_pEdtPort->text().toUInt());
}

void LoginFrame::takeFlag(const QByteArray& body, const QString& ip, unsigned port)
{
    // A failed request has no body, and reads 0.
    const int flag = FirstLoginFlag::read(body);
    if (flag == 0) {
        setFirstLoginPending(false);
        return;
    }
    setFirstLoginPending(true);
    // A second answer while the dialog is open (Login pressed again), or
    // while the password given is on its way, asks no second time.
    if (m_askingPassword || m_firstPassword.underWay)
        return;
    QString password;
    {
        const QScopedValueRollback<bool> asking(m_askingPassword, true);
        InitPwdBox box(WorkerFrame::transport(), this);
        BaseDialog dialog(&box, TextTable::text(154), this);
        if (Dialogs::exec(dialog) == ResultOk)
            password = box.password();
    }
    // Closed or left empty: the flag stays set.
    if (password.isEmpty())
        return;
    savePassword(password, ip, port);
}

void LoginFrame::savePassword(const QString& password, const QString& ip, unsigned port)
{
    const Form& f = *ui;
    // The login that found the device waiting cannot pass; its late word
    // (a refusal, a closed connection) must not stand for this outcome.
    m_session.logout();
    f.widget->disablePages();
    f.widget->showPending();
    m_firstPassword = { true, ip, port, password, m_session.sessionNumber() };
    updateLoginButton();
    if (m_saveRun) {
        // An earlier run's answer, still awaited, speaks for no later one.
        QMutexLocker hold(&g_saveRunsLock);
        g_saveRuns.remove(m_saveRun);
        m_saveRun = 0;
    }
    if (WorkerFrame::transport() == WorkerFrame::Transport::Web) {
        // Off the GUI thread: the device may answer slowly or not at all.
        settleOffThread([ip, port, password] { return FirstPassword::overWeb(ip, port, password); });
        return;
    }
    VLNET_PASSWORD_BLOCK block = FirstPassword::passwordBlock(password);
    const QByteArray address = ip.toUtf8();
    VLNET_SAVE_PASSWORD record;
    std::memset(&record, 0, sizeof record);
    record.ip = address.constData();
    record.port = port;
    {
        QMutexLocker hold(&g_saveRunsLock);
        m_saveRun = ++g_lastSaveRun;
        g_saveRuns.insert(m_saveRun, this);
    }
    record.user = savePasswordUser();
    record.callback = &LoginFrame::savePasswordCallback;
    record.block = &block;
    m_savePasswordHandle = FirstPassword::startOverVlnet(record);
    std::memset(&block, 0, sizeof block);
    if (!m_savePasswordHandle) {
        {
            QMutexLocker hold(&g_saveRunsLock);
            g_saveRuns.remove(m_saveRun);
        }
        loginLog(__LINE__, QStringLiteral("%1: the first password was not handed over").arg(ip));
        takeFirstPasswordOutcome(FirstPassword::notStarted());
    }
    // The device's answer comes through savePasswordCallback.
}

void LoginFrame::settleOffThread(std::function<FirstPassword::Outcome()> settle)
{
    const bool started = RequestThreads::instance()->run(this, std::move(settle),
        [this](const FirstPassword::Outcome& outcome) { takeFirstPasswordOutcome(outcome); });
    // Shut-down: nothing more is asked of the device.
    if (!started)
        takeFirstPasswordOutcome(FirstPassword::Outcome());
}

void LoginFrame::takeFirstPasswordOutcome(const FirstPassword::Outcome& outcome)
{
    if (!m_firstPassword.underWay)
        return;
    const FirstPasswordRun run = m_firstPassword;
    m_firstPassword = FirstPasswordRun();
    m_saveRun = 0;
    updateLoginButton();
    if (!outcome.set)
        loginLog(__LINE__, QStringLiteral("%1: the first password was not set").arg(run.ip));
    // A session started since (a login, another device chosen) keeps its
    // line, its password edit and its state: the outcome is told for the
    // device it was for.
    if (!m_session.isSession(run.session)) {
        ui->widget->tellOutcomeOf(
            run.ip, outcome.set ? kPasswordSetText : outcome.textId, outcome.reason, outcome.set);
        return;
    }
    if (!outcome.set) {
        // The device still waits: Login asks again.
        setFirstLoginPending(true);
        ui->widget->showOutcome(outcome.textId, outcome.reason);
        return;
    }
    setFirstLoginPending(false);
    if (ui->m_pEdtIP->text() == run.ip)
        ui->m_pEdtPwd->setText(run.password);
    m_session.setFirstPasswordSent();
}

void VLNET_CALL LoginFrame::savePasswordCallback(int32_t code, void* user)
{
    if (code == kStillWaiting)
        setFirstLoginPending(true);
    const quint64 run = static_cast<quint64>(reinterpret_cast<quintptr>(user));
    QMutexLocker hold(&g_saveRunsLock);
    // A page that goes takes its runs out first: one found here is alive.
    if (LoginFrame* page = g_saveRuns.take(run))
        QCoreApplication::postEvent(page, new QConnectEvent(code, kFirstPasswordAnswer, run));
}

void* LoginFrame::savePasswordUser() const
{
    return reinterpret_cast<void*>(static_cast<quintptr>(m_saveRun));
}

// ---- Events -----------------------------------------------------------------

void LoginFrame::customEvent(QEvent* event)
{
    if (event->type() == kFirstPasswordAnswer) {
        const auto* answer = static_cast<QConnectEvent*>(event);
        // The answer of a run that is no longer the page's own says nothing
        // of the one under way.
        if (answer->login != m_saveRun || !m_firstPassword.underWay)
            return;
        m_saveRun = 0;
        const int code = answer->code;
        const QString ip = m_firstPassword.ip;
        const unsigned port = m_firstPassword.port;
        const QString password = m_firstPassword.password;
        // A lost answer is read back from the device, off the GUI thread.
        settleOffThread(
            [code, ip, port, password] { return FirstPassword::settleSaveCode(code, ip, port, password); });
        return;
    }
    switch (static_cast<int>(event->type())) {
    case ConnectEvent:
        ui->widget->updateLoginState();
        break;
    case LanguageChangedEvent:
        retranslate();
        break;
    case ProtocolChangedEvent:
        retranslate();
        m_session.logout();
        // The port the other protocol reaches the device on the line at.
        if (!ui->m_pEdtIP->text().isEmpty())
            showDevicePort();
        break;
    default:
        break;
    }
}

void LoginFrame::showEvent(QShowEvent* event)
{
    const Form& f = *ui;
    if (f.m_pEdtIP->text() != m_session.ip() || f.m_pEdtPort->text().toInt() != m_session.port()
        || f.m_pEdtUsr->text() != m_session.user() || f.m_pEdtPwd->text() != m_session.password())
        f.widget->clearInfo();
    PageBase::showEvent(event);
}
