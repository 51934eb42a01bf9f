/*
 * A one-button page whose click only emits onReboot; the reboot itself comes from rebootJob, which
 * hands the stored session to DialogReboot::job. The button text comes from the language table. It
 * is set again whenever the settings deliver a language-changed or protocol-changed custom event
 * to the page, which retranslate registers for. The destructor unregisters the page before
 * deleting the form.
 */
#include "pages/ui/Reboot.h"

#include "operations/maintenance/DialogReboot.h"
#include "shell/GKAppSetting.h"
#include "shell/TextTable.h"

#include <QEvent>
#include <QPushButton>
#include <QVBoxLayout>

Reboot::Reboot(QWidget* parent)
    : QWidget(parent)
    , ui(new Form)
{
    setObjectName(QStringLiteral("Reboot"));
    ui->verticalLayout = new QVBoxLayout(this);
    ui->verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    ui->m_pBtnReboot = new QPushButton(this);
    ui->m_pBtnReboot->setObjectName(QStringLiteral("m_pBtnReboot"));
    // Left and top alignment plus the trailing stretch keep the button at its own size in the
    // top-left corner.
    ui->verticalLayout->addWidget(ui->m_pBtnReboot, 0, Qt::AlignLeft | Qt::AlignTop);
    ui->verticalLayout->addStretch(1);
    retranslate();
    connect(ui->m_pBtnReboot, &QPushButton::clicked, this, &Reboot::OnClickReboot);
}

Reboot::~Reboot()
{
    // Unregistered before the form is deleted, so no further events are aimed at this page.
    GKAppSetting::instance()->removeEventReceiver(this);
    delete ui;
}

void Reboot::retranslate()
{
    // Registration happens here, so the constructor's call to retranslate is what first registers
    // the page.
    GKAppSetting::instance()->addEventReceiver(this);
    ui->m_pBtnReboot->setText(TextTable::text(61));
}

void Reboot::OnClickReboot()
{
    emit onReboot();
}

void Reboot::customEvent(QEvent* event)
{
    // Other custom event types are ignored.
    if (event->type() == LanguageChangedEvent || event->type() == ProtocolChangedEvent)
        retranslate();
}

std::function<int()> Reboot::rebootJob() const
{
    // m_session may be null; the job is built from whatever it holds at this moment, on the GUI
    // thread.
    return DialogReboot::job(m_session);
}
