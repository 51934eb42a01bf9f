#include "pages/ui/DeviceConfig.h"

#include "devices/DeviceInfo.h"
#include "devices/DeviceInfoMng.h"
#include "devices/GKDevice.h"
#include "devices/StatusReasons.h"
#include "operations/WorkerFrame.h"
#include "pages/ui/Default.h"
#include "pages/ui/Reboot.h"
#include "pages/ui/User.h"
#include "shell/GKAppSetting.h"
#include "shell/TextTable.h"
#include "shell/ui/Dialogs.h"

#include <QButtonGroup>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <functional>

namespace
{

// The input checks' "valid".
constexpr int kValid = 79;
// The title of the question before a restore that takes something away.
constexpr int kRestoreTitle = 221;
// What a restore that took the device's address or password away says.
constexpr int kMovedText = 335;
constexpr int kInactiveText = 338;
// Both: at the factory's address and without a password.
constexpr int kFactoryText = 341;
// After a reboot or a restore that kept the address and the password.
constexpr int kRestartingText = 347;
// A session that had passed its login and has ended since.
constexpr int kSessionEndedText = 345;
// The label of an address ("IP Address"), which names the device of an
// outcome told away from its line.
constexpr int kAddressLabel = 32;
// An action whose read before its write got no answer: nothing was sent
// that could change the device.
constexpr int kNothingChangedText = 360;

// What a restore the device took says where it took its password or its
// address away.
int restoredText(const DefaultSelection::Losses& losses)
{
    return losses.address ? (losses.password ? kFactoryText : kMovedText) : kInactiveText;
}

} // namespace

DeviceConfig::DeviceConfig(QWidget* parent)
    : QWidget(parent)
    , ui(new Form)
{
    buildForm();
    const Form& f = *ui;
    for (QPushButton* b : { f.m_pBtnReboot, f.m_pBtnModifyUser, f.m_pBtnDefault })
        b->setObjectName(QStringLiteral("ConfigButton"));
    m_pDefault = new Default(this);
    m_pReboot = new Reboot(this);
    m_pUser = new User(this);
    f.stackedWidget->addWidget(m_pReboot);
    f.stackedWidget->addWidget(m_pUser);
    f.stackedWidget->addWidget(m_pDefault);
    f.m_pBtnReboot->setChecked(true);
    showPage(RebootPage);
    connect(f.m_pBtnReboot, &QPushButton::clicked, this, &DeviceConfig::OnRebootPage);
    connect(f.m_pBtnModifyUser, &QPushButton::clicked, this, &DeviceConfig::OnUserPage);
    connect(f.m_pBtnDefault, &QPushButton::clicked, this, &DeviceConfig::OnDefaultPage);
    connect(f.m_pBtnSet, &QPushButton::clicked, this, &DeviceConfig::OnSet);
    connect(m_pReboot, &Reboot::onReboot, this, &DeviceConfig::OnSet);
    retranslate();
}

DeviceConfig::~DeviceConfig()
{
    GKAppSetting::instance()->removeEventReceiver(this);
    delete ui;
}

void DeviceConfig::buildForm()
{
    setObjectName(QStringLiteral("DeviceConfig"));
    setMinimumSize(570, 370);
    Form& f = *ui;
    f.horizontalLayout = new QHBoxLayout(this);
    f.horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));

    f.buttonColumn = new QVBoxLayout;
    f.buttonColumn->setObjectName(QStringLiteral("buttonColumn"));
    f.buttonGroup = new QButtonGroup(this);
    f.buttonGroup->setObjectName(QStringLiteral("buttonGroup"));
    const auto pageButton = [this, &f](const char* name) {
        auto* b = new QPushButton(this);
        b->setObjectName(QLatin1String(name));
        b->setCheckable(true);
        b->setAutoExclusive(true);
        b->setMinimumSize(140, 30);
        f.buttonGroup->addButton(b);
        f.buttonColumn->addWidget(b);
        return b;
    };
    f.m_pBtnReboot = pageButton("m_pBtnReboot");
    f.m_pBtnModifyUser = pageButton("m_pBtnModifyUser");
    f.m_pBtnDefault = pageButton("m_pBtnDefault");
    f.buttonColumn->addStretch(1);
    f.horizontalLayout->addLayout(f.buttonColumn);

    f.line = new QFrame(this);
    f.line->setObjectName(QStringLiteral("line"));
    f.line->setFrameShape(QFrame::VLine);
    f.line->setFrameShadow(QFrame::Sunken);
    f.horizontalLayout->addWidget(f.line);

    auto* right = new QVBoxLayout;
    right->setObjectName(QStringLiteral("verticalLayout"));
    f.stackedWidget = new QStackedWidget(this);
    f.stackedWidget->setObjectName(QStringLiteral("stackedWidget"));
    f.page = new QWidget;
    f.page->setObjectName(QStringLiteral("page"));
    f.page_2 = new QWidget;
    f.page_2->setObjectName(QStringLiteral("page_2"));
    f.stackedWidget->addWidget(f.page);
    f.stackedWidget->addWidget(f.page_2);
    right->addWidget(f.stackedWidget, 1);
    f.line_2 = new QFrame(this);
    f.line_2->setObjectName(QStringLiteral("line_2"));
    f.line_2->setFrameShape(QFrame::HLine);
    f.line_2->setFrameShadow(QFrame::Sunken);
    right->addWidget(f.line_2);
    auto* infoRow = new QHBoxLayout;
    infoRow->setObjectName(QStringLiteral("infoRow"));
    f.m_pLabInfo = new QLabel(this);
    f.m_pLabInfo->setObjectName(QStringLiteral("m_pLabInfo"));
    f.m_pLabInfo->setMinimumHeight(25);
    f.m_pLabInfo->setWordWrap(true);
    f.m_pBtnSet = new QPushButton(this);
    f.m_pBtnSet->setObjectName(QStringLiteral("m_pBtnSet"));
    f.m_pBtnSet->setMinimumSize(80, 25);
    infoRow->addWidget(f.m_pLabInfo, 1);
    infoRow->addWidget(f.m_pBtnSet);
    right->addLayout(infoRow);
    f.horizontalLayout->addLayout(right, 1);
}

void DeviceConfig::setSession(GKDevice* session)
{
    m_session = session;
    m_pDefault->setSession(session);
    m_pReboot->setSession(session);
    m_pUser->setSession(session);
}

void DeviceConfig::retranslate()
{
    GKAppSetting::instance()->addEventReceiver(this);
    const Form& f = *ui;
    f.m_pLabInfo->clear();
    f.m_pBtnDefault->setText(TextTable::text(63));
    f.m_pBtnModifyUser->setText(TextTable::text(62));
    f.m_pBtnReboot->setText(TextTable::text(61));
    f.m_pBtnSet->setText(TextTable::text(64));
}

// ---- Pages ------------------------------------------------------------------

void DeviceConfig::showPage(int number)
{
    const Form& f = *ui;
    QWidget* pages[] = { m_pReboot, m_pUser, m_pDefault };
    // The Reboot page has its own button.
    f.m_pBtnSet->setVisible(number != RebootPage);
    f.stackedWidget->setCurrentWidget(pages[number]);
    m_page = number;
    updateActionButtons();
}

void DeviceConfig::OnRebootPage()
{
    showPage(RebootPage);
}

void DeviceConfig::OnUserPage()
{
    showPage(UserPage);
}

void DeviceConfig::OnDefaultPage()
{
    showPage(DefaultPage);
}

// ---- Set --------------------------------------------------------------------

namespace
{

// Runs `job` on the work pool, where the operations' sends run, and `done`
// with its result on `owner`'s thread; nothing when `owner` has gone by then
// (the job still ends, on values of its own). Shut-down stops the pool
// without waiting for a device.
template <class T, class Done> void runJob(QObject* owner, std::function<T()> job, Done done)
{
    WorkerFrame::runJob(owner, std::move(job), std::move(done));
}

} // namespace

void DeviceConfig::setInfo(int textId, const QString& reason)
{
    ui->m_pLabInfo->setText(StatusReasons::withReason(TextTable::text(textId), reason));
}

void DeviceConfig::showPending()
{
    m_sessionEnded = false;
    setInfo(19);
}

void DeviceConfig::showOutcome(int textId, const QString& reason)
{
    setInfo(textId, reason);
}

void DeviceConfig::notify(int textId)
{
    Dialogs::message(nullptr, textId, GKMessageBox::OkOnly, GKMessageBox::InformationIcon);
}

void DeviceConfig::notifyText(const QString& text)
{
    Dialogs::messageText(nullptr, text, GKMessageBox::OkOnly, GKMessageBox::InformationIcon);
}

DeviceConfig::Action DeviceConfig::beginAction()
{
    Action action { m_session->sessionNumber(), m_session->ip() };
    m_actionsOut.append(action.session);
    updateActionButtons();
    return action;
}

GKDevice* DeviceConfig::endAction(const Action& action)
{
    m_actionsOut.removeOne(action.session);
    updateActionButtons();
    // The login page's session now, if it is the one the action started
    // on: a later login, to this device or another, is not.
    return m_session && m_session->isSession(action.session) ? m_session : nullptr;
}

bool DeviceConfig::acting() const
{
    return m_session && m_actionsOut.contains(m_session->sessionNumber());
}

bool DeviceConfig::asking() const
{
    return m_session && m_rangesOut.contains(m_session->sessionNumber());
}

void DeviceConfig::updateActionButtons()
{
    // One action at a time; the reset page waits for what the device offers.
    const bool free = !acting() && !(asking() && m_page == DefaultPage);
    ui->m_pBtnSet->setEnabled(m_pagesEnabled && free);
    m_pReboot->form().m_pBtnReboot->setEnabled(!acting());
}

void DeviceConfig::tellOutcomeOf(const QString& ip, int textId, const QString& reason, bool taken)
{
    const QString outcome = StatusReasons::withReason(TextTable::text(textId), reason);
    GKAppSetting::instance()->log(QStringLiteral("DeviceConfig"), __LINE__,
        QStringLiteral("%1: %2 (no longer the session on the login page)")
            .arg(ip, QString(outcome).replace(QLatin1Char('\n'), QLatin1String(" / "))));
    const QString address = TextTable::text(kAddressLabel) + QStringLiteral(": ") + ip;
    Dialogs::messageText(nullptr, StatusReasons::withReason(address, outcome), GKMessageBox::OkOnly,
        taken ? GKMessageBox::InformationIcon : GKMessageBox::WarningIcon);
}

void DeviceConfig::OnSet()
{
    if (acting())
        return;
    const int page = m_page;
    int check = kValid;
    switch (page) {
    case RebootPage:
        check = m_pReboot->checkInput();
        break;
    case UserPage:
        check = m_pUser->checkInput();
        break;
    default:
        check = m_pDefault->checkInput();
        break;
    }
    if (check != kValid) {
        setInfo(check);
        return;
    }
    // A reset that takes the password or the address says so, and waits
    // for the user's word, before anything is sent.
    DefaultSelection::Losses losses;
    if (page == DefaultPage && m_session) {
        losses = m_pDefault->losses();
        const QString warning = DefaultSelection::warning(losses, DefaultSelection::Whom::OneDevice);
        if (!warning.isEmpty()
            && Dialogs::messageText(
                   this, warning, GKMessageBox::OkCancel, GKMessageBox::WarningIcon, kRestoreTitle)
                != ResultOk) {
            ui->m_pLabInfo->clear();
            return;
        }
    }
    setInfo(19);
    if (!m_session)
        return;

    if (page == RebootPage) {
        auto job = m_pReboot->rebootJob();
        if (!job) {
            setInfo(76);
            return;
        }
        const Action action = beginAction();
        runJob<int>(this, std::move(job), [this, action](int status) {
            GKDevice* own = endAction(action);
            const bool taken = status == DeviceStatus::RebootAccepted;
            const bool lost = status == DeviceStatus::AnswerLost;
            if (!own)
                tellOutcomeOf(action.ip,
                    taken      ? 75
                        : lost ? DeviceInfo::statusTextId(status)
                               : 76,
                    QString(), taken);
            else if (taken)
                restarting(own, 75);
            else if (lost)
                answerLost(own);
            else
                setInfo(76);
        });
        return;
    }
    if (page == UserPage) {
        auto job = m_pUser->changeJob();
        if (!job) {
            setInfo(78);
            return;
        }
        const QString sessionUser = m_session->user();
        const Action action = beginAction();
        const auto done = [this, action, sessionUser](const User::ChangeOutcome& o) {
            GKDevice* own = endAction(action);
            const bool changed = o.rule == kValid && o.status == PasswordChange::kChanged;
            // The account the device wrote, where it is not the one logged
            // in with.
            const QString other = changed && !o.detail.account.isEmpty() && o.detail.account != sessionUser
                ? o.detail.account
                : QString();
            // A failure's reason: where the read before the write got no
            // answer, nothing was sent to change anything.
            const QString failure = o.readUnanswered ? TextTable::text(kNothingChangedText)
                                                     : PasswordChange::reasonOf(o.status, o.detail);
            if (!own) {
                // Another session's: its device's new password goes to no
                // login and into no edit; the user hears which device took
                // it.
                if (o.rule != kValid)
                    tellOutcomeOf(action.ip, o.rule, QString(), false);
                else if (changed)
                    tellOutcomeOf(
                        action.ip, 156, other.isEmpty() ? QString() : StatusReasons::account(other), true);
                else
                    tellOutcomeOf(action.ip,
                        o.status == DeviceStatus::AnswerLost ? DeviceInfo::statusTextId(o.status) : 78,
                        failure, false);
                return;
            }
            if (o.rule != kValid) {
                setInfo(o.rule);
                return;
            }
            // A change whose answer was lost ended the session for its
            // read-back; where the device kept the old password, or could
            // not tell, the line says so and that a login is needed.
            const bool ended = o.sessionEnded && !changed;
            if (ended)
                endSession(own);
            const bool ok = m_pUser->takeChange(o);
            if (!ok) {
                const int text
                    = o.status == DeviceStatus::AnswerLost ? DeviceInfo::statusTextId(o.status) : 78;
                QString reason = failure;
                if (ended)
                    reason = StatusReasons::withReason(reason, TextTable::text(kSessionEndedText));
                setInfo(text, reason);
                return;
            }
            m_changedPassword = m_pUser->newPassword();
            m_changedAccount = m_pUser->changedAccount();
            m_changedAddress = action.ip;
            // The device wrote the password for its main account: the user
            // hears which, where it is not the one logged in with, and the
            // login page logs in again as that account.
            if (!other.isEmpty())
                notifyText(TextTable::text(156) + QLatin1Char('\n') + StatusReasons::account(other));
            else
                notify(156);
            emit SendNewPwd(m_changedPassword);
            setInfo(77);
        };
        runJob<User::ChangeOutcome>(this, std::move(job), done);
        return;
    }
    auto job = m_pDefault->restoreJob();
    if (!job) {
        setInfo(78);
        return;
    }
    const Action action = beginAction();
    runJob<Default::RestoreOutcome>(
        this, std::move(job), [this, losses, action](const Default::RestoreOutcome& o) {
            GKDevice* own = endAction(action);
            const bool away = o.ok && (losses.password || losses.address);
            if (!own) {
                // The device's rows say what became of it whichever session
                // the page has now.
                if (away)
                    markRestoredRows(action.ip, losses);
                const int text = o.answerLost ? DeviceInfo::statusTextId(DeviceStatus::AnswerLost)
                    : !o.ok                   ? 78
                    : away                    ? restoredText(losses)
                                              : 77;
                tellOutcomeOf(action.ip, text, o.ok ? QString() : StatusReasons::ofResult(o.refusal), o.ok);
                return;
            }
            m_pDefault->takeRestore(o);
            if (o.answerLost) {
                answerLost(own);
                return;
            }
            if (!o.ok) {
                setInfo(78, StatusReasons::ofResult(o.refusal));
                return;
            }
            if (away)
                restoredAway(own, action.ip, losses);
            else
                restarting(own, 77);
        });
}

void DeviceConfig::endSession(GKDevice* own)
{
    own->logout();
    setPagesEnabled(false);
    // The ended session's last word (a closed connection) must not stand
    // for the action's outcome, behind the box or after it.
    m_sessionEnded = true;
}

void DeviceConfig::answerLost(GKDevice* own)
{
    // The device may have taken the reboot or the restore and be on its
    // way down or back: nothing this session asks would be heard. The
    // line says that it may have taken it, and that the session ended.
    endSession(own);
    setInfo(DeviceInfo::statusTextId(DeviceStatus::AnswerLost), TextTable::text(kSessionEndedText));
}

void DeviceConfig::restarting(GKDevice* own, int textId)
{
    // The device restarts once it has answered: its connection closes and
    // its web session goes, which would read as a failed login. The session
    // ends here, and the line says so, from before the box opens on.
    endSession(own);
    setInfo(textId, TextTable::text(kRestartingText));
    notify(textId);
}

void DeviceConfig::restoredAway(GKDevice* own, const QString& ip, const DefaultSelection::Losses& losses)
{
    // The device has left this session: without its password (or at
    // another address) no request of it would be heard.
    endSession(own);
    const int text = restoredText(losses);
    markRestoredRows(ip, losses);
    setInfo(text);
    notify(text);
}

void DeviceConfig::markRestoredRows(const QString& ip, const DefaultSelection::Losses& losses)
{
    const int status = losses.address
        ? (losses.password ? DeviceStatus::RestoredToFactoryDefaults : DeviceStatus::RestoredToFactoryNetwork)
        : DeviceStatus::RestoredToInactive;
    for (DeviceInfo* d : DeviceInfoMng::instance()->devices()) {
        if (d->ip() != ip)
            continue;
        // The search page's family, the restore's and the last status: no
        // table shows "Succeeded" beside an address the device has left.
        for (int family :
            { int(DeviceInfo::LastStatus), int(DeviceInfo::NetworkFamily), int(DeviceInfo::RecoveryFamily) })
            d->setFamilyStatus(family, status);
        // Not activated any more; a record that a batch is working on is
        // left to it.
        if (losses.password && !d->isBusy())
            d->searchRecord.sdk.is_first_login = 1;
        emit d->recordChanged();
    }
}

// ---- State ------------------------------------------------------------------

void DeviceConfig::askResetRange()
{
    auto job = m_pDefault->rangeJob();
    if (!job)
        return;
    const quint64 session = m_session->sessionNumber();
    m_rangesOut.append(session);
    updateActionButtons();
    runJob<Default::RangeOutcome>(this, std::move(job), [this, session](const Default::RangeOutcome& o) {
        m_rangesOut.removeOne(session);
        // An earlier session's device: the session now asks its own.
        if (m_session && m_session->isSession(session)) {
            m_pDefault->takeRange(o);
            m_pDefault->updateResetOptions();
        }
        updateActionButtons();
    });
}

void DeviceConfig::updateLoginState()
{
    int text = 16;
    QString reason;
    if (m_session) {
        const int state = m_session->state();
        if (m_sessionEnded && state == GKDevice::kClosed) {
            updateActionButtons();
            return;
        }
        m_sessionEnded = false;
        if (acting() && state != GKDevice::kLoggedIn) {
            // The device went while an action ran (a reboot's answer is
            // its last): the action's outcome says what happened.
            setPagesEnabled(false);
            return;
        }
        if (state == GKDevice::kLoggedIn) {
            m_pDefault->clearResetTypes();
            // Every item counts as offered until the device says otherwise.
            m_pDefault->takeRange(Default::RangeOutcome());
            const GKAppSetting* settings = GKAppSetting::instance();
            if (settings->profile().devices.webInterfaceOnly || settings->protocol() == 0)
                askResetRange();
            setPagesEnabled(true);
            m_pDefault->updateResetOptions();
            text = 15;
        } else {
            setPagesEnabled(false);
            if (state == ConnectCode::WrongUserOrPassword) {
                text = 18;
            } else if (state == GKDevice::kFirstPasswordSent) {
                text = 156;
            } else if (state == ConnectCode::PasswordRejected) {
                text = 189;
                emit ForceCloseDevice();
            } else if (m_session->passedLogin()) {
                // Logged in before: the session has ended, the login had not
                // failed (a heartbeat unanswered, a device that restarted).
                text = kSessionEndedText;
            } else if (state == ConnectCode::StartRefused || state == ConnectCode::Closed
                || state == ConnectCode::Lost) {
                // No word from the device: it is not there, or not on that port.
                reason = StatusReasons::noResponse();
            } else {
                reason = StatusReasons::ofResult(m_session->failureReason());
            }
        }
    }
    updateActionButtons();
    setInfo(text, reason);
}

void DeviceConfig::clearInfo()
{
    ui->m_pLabInfo->clear();
}

void DeviceConfig::disablePages()
{
    setPagesEnabled(false);
}

void DeviceConfig::setPagesEnabled(bool enabled)
{
    m_pagesEnabled = enabled;
    const Form& f = *ui;
    for (QWidget* w : std::initializer_list<QWidget*> {
             f.m_pBtnReboot, f.m_pBtnModifyUser, f.m_pBtnDefault, f.stackedWidget })
        w->setEnabled(enabled);
    updateActionButtons();
}

bool DeviceConfig::pagesEnabled() const
{
    return m_pagesEnabled && isEnabled();
}

void DeviceConfig::showEvent(QShowEvent* event)
{
    if (m_session && m_session->state() == GKDevice::kLoggedIn) {
        setPagesEnabled(true);
    } else {
        setPagesEnabled(false);
        ui->m_pBtnReboot->setChecked(true);
        showPage(RebootPage);
    }
    QWidget::showEvent(event);
}

void DeviceConfig::customEvent(QEvent* event)
{
    if (event->type() == LanguageChangedEvent) {
        retranslate();
    } else if (event->type() == ProtocolChangedEvent) {
        retranslate();
        disablePages();
    }
}
