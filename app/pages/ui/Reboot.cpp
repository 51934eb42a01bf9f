#include "pages/ui/Reboot.h"

#include "devices/DeviceIo.h"
#include "devices/DeviceStatuses.h"
#include "devices/GKDevice.h"
#include "operations/WorkerFrame.h"
#include "operations/maintenance/MaintenanceRequests.h"
#include "shell/GKAppSetting.h"
#include "shell/TextTable.h"
#include "vlnet.h"

#include <QEvent>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstring>

namespace
{

// A reply to the reboot test: none comes, and nothing waits for one.
void VLNET_CALL ignoreResult(uint16_t, const char*, int32_t, void*)
{
}

} // namespace

Reboot::Reboot(QWidget* parent)
    : QWidget(parent)
    , ui(new Form)
{
    setObjectName(QStringLiteral("Reboot"));
    ui->verticalLayout = new QVBoxLayout(this);
    ui->verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    ui->m_pBtnReboot = new QPushButton(this);
    ui->m_pBtnReboot->setObjectName(QStringLiteral("m_pBtnReboot"));
    ui->verticalLayout->addWidget(ui->m_pBtnReboot, 0, Qt::AlignLeft | Qt::AlignTop);
    ui->verticalLayout->addStretch(1);
    retranslate();
    connect(ui->m_pBtnReboot, &QPushButton::clicked, this, &Reboot::OnClickReboot);
}

Reboot::~Reboot()
{
    GKAppSetting::instance()->removeEventReceiver(this);
    delete ui;
}

void Reboot::retranslate()
{
    GKAppSetting::instance()->addEventReceiver(this);
    ui->m_pBtnReboot->setText(TextTable::text(61));
}

void Reboot::OnClickReboot()
{
    emit onReboot();
}

void Reboot::customEvent(QEvent* event)
{
    if (event->type() == LanguageChangedEvent || event->type() == ProtocolChangedEvent)
        retranslate();
}

bool Reboot::rebootDevice()
{
    // The request off the GUI thread, which dispatches meanwhile.
    const auto job = rebootJob();
    return job && DeviceIo::runAside(job) == DeviceStatus::RebootAccepted;
}

std::function<int()> Reboot::rebootJob() const
{
    if (!m_session)
        return {};
    // VLNet only for the protocol setting 1 of the session's login.
    const bool webOnly = GKAppSetting::instance()->profile().devices.webInterfaceOnly;
    if (!webOnly && m_session->protocol() == 1) {
        const int handle = m_session->connectionHandle();
        void* page = const_cast<Reboot*>(this); // a value only: the result callback reads nothing
        return [handle, page] {
            VLNET_REMOTE_TEST request;
            std::memset(&request, 0, sizeof request);
            request.command = VLNET_TEST_REBOOT;
            request.user = page;
            request.callback = &ignoreResult;
            const int result = VLNetRemoteTest(handle, &request);
            return MaintenanceRequests::rebootStatus(result, VLNetGetLastError());
        };
    }
    const WorkerFrame::ClientSetup setup = WorkerFrame::clientSetup(*m_session);
    const QString password = m_session->password();
    return [setup, password] {
        WorkerFrame::WebRun run(setup, password);
        return MaintenanceRequests::rebootOverWeb(run);
    };
}
