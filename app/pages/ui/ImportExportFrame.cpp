#include "pages/ui/ImportExportFrame.h"

#include "devices/DeviceStatuses.h"
#include "devices/ui/PasswordEdit.h"
#include "operations/transfer/ConfigTransfer.h"
#include "pages/ui/BatchPageRows.h"
#include "pages/ui/PageInputs.h"
#include "pages/ui/PagesStyle.h"
#include "search/table/ui/CheckBoxTableView.h"
#include "shell/GKAppSetting.h"
#include "shell/TextNumbers.h"
#include "shell/TextTable.h"
#include "shell/ui/Dialogs.h"
#include "shell/ui/WidgetUtilities.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace
{

// Language-table numbers of the page's texts.
enum ImportExportFrameText {
    ExportText = 113,
    ImportText = 114,
    OpenFileCaptionText = 117,
    OneDeviceOnlyText = 120,
    EncodeText = 281,
    DecodedBytesText = 282,
    TextAsSentText = 283,
};

} // namespace

ImportExportFrame::ImportExportFrame(QWidget* parent)
    : BatchPage(BatchPageRows::importExport(), parent)
    , ui(std::make_unique<Form>())
{
    initPagesStyle();
    setObjectName(QStringLiteral("ImportExportFrame"));
    // The export's save dialog, which the worker (core) cannot show itself.
    ConfigTransfer::setSaveFileChooser(
        [](const QString& caption, const QString& name, const QString& filter) {
            return Dialogs::getSaveFileName(nullptr, caption, name, filter);
        });
    setupUi();
    PageInputs::fillDefaultCredentials(ui->m_pEditUserName, ui->m_pEditPassword);
    applyLooks();
    connect(ui->m_pBtnExport, &QPushButton::clicked, this, &ImportExportFrame::OnClickExport);
    connect(ui->m_pBtnImport, &QPushButton::clicked, this, &ImportExportFrame::OnClickImport);
    retranslate();
}

ImportExportFrame::~ImportExportFrame() = default;

void ImportExportFrame::setupUi()
{
    Form& f = *ui;
    QHBoxLayout* row = nullptr;
    f.inputs = addInputRow(row);
    f.m_pLabelUserName = PageInputs::label(f.inputs, "m_pLabelUserName");
    // The user name goes to the device as typed: the same characters as the
    // password.
    f.m_pEditUserName = PageInputs::userEdit(f.inputs, "m_pEditUserName");
    f.m_pLabelPassword = PageInputs::label(f.inputs, "m_pLabelPassword");
    f.m_pEditPassword = PageInputs::passwordEdit(f.inputs, "m_pEditPassword");
    f.m_pLabelEncode = PageInputs::label(f.inputs, "m_pLabelEncode");
    f.m_pComEncode = new QComboBox(f.inputs);
    f.m_pComEncode->setObjectName(QStringLiteral("m_pComEncode"));
    f.m_pComEncode->setMinimumHeight(25);
    f.m_pBtnExport = PageInputs::button(f.inputs, "m_pBtnExport");
    f.m_pBtnImport = PageInputs::button(f.inputs, "m_pBtnImport");

    row->addWidget(f.m_pLabelUserName);
    row->addWidget(f.m_pEditUserName);
    row->addWidget(f.m_pLabelPassword);
    row->addWidget(f.m_pEditPassword);
    row->addWidget(f.m_pLabelEncode);
    row->addWidget(f.m_pComEncode);
    row->addStretch(1);
    row->addWidget(f.m_pBtnExport);
    row->addWidget(f.m_pBtnImport);
}

void ImportExportFrame::applyLooks()
{
    applyPageLooks(PageEditions::importExportLooks(GKAppSetting::instance()->customerId()),
        { ui->m_pEditUserName, ui->m_pEditPassword }, ui->m_pComEncode);
}

void ImportExportFrame::retranslate()
{
    BatchPage::retranslate();
    Form& f = *ui;
    f.m_pLabelUserName->setText(TextTable::text(UserText));
    f.m_pLabelPassword->setText(TextTable::text(PasswordText));
    f.m_pLabelEncode->setText(TextTable::text(EncodeText));
    f.m_pBtnExport->setText(TextTable::text(ExportText));
    f.m_pBtnImport->setText(TextTable::text(ImportText));
    f.m_pComEncode->clear();
    f.m_pComEncode->insertItem(DecodedBytes, TextTable::text(DecodedBytesText));
    f.m_pComEncode->insertItem(TextAsSent, TextTable::text(TextAsSentText));
    f.m_pComEncode->setCurrentIndex(TextAsSent);
    // Measured in the font and padding the style sheet gives the box.
    fitComboBoxWidth(f.m_pComEncode, QStringList());
}

void ImportExportFrame::setActionsEnabled(bool enabled)
{
    ui->m_pBtnExport->setEnabled(enabled);
    ui->m_pBtnImport->setEnabled(enabled);
}

QLineEdit* ImportExportFrame::passwordEdit() const
{
    return ui->m_pEditPassword;
}

void ImportExportFrame::OnClickExport()
{
    if (!takeCheckedDevices())
        return;
    const bool encoded = ui->m_pComEncode->currentIndex() == TextAsSent;
    QString user;
    QString password;
    if (!readCredentials(ui->m_pEditUserName, ui->m_pEditPassword, user, password))
        return;
    if (work().workList().size() > 1) {
        // One file dialog per device would follow; the export takes one.
        setBusy(false);
        refuse(OneDeviceOnlyText);
        setBusy(true);
        return;
    }
    startBatch(&DeviceInfo::doExportWork, DeviceInfo::ConfigFamily, [&](DeviceInfo* d) {
        d->setWorkParams(user, password, password, QString(), QString(), QString(), QString(), 0, 0, 0, 0, 0);
        d->configEncoded = encoded;
    });
}

void ImportExportFrame::OnClickImport()
{
    const QString path = Dialogs::getOpenFileName(
        this, TextTable::text(OpenFileCaptionText), QDir::currentPath(), QString());
    // Cancelled, or a path that names no file: nothing to load, nothing to say.
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return;
    if (!takeCheckedDevices())
        return;
    QString user;
    QString password;
    if (!readCredentials(ui->m_pEditUserName, ui->m_pEditPassword, user, password))
        return;
    const bool encoded = ui->m_pComEncode->currentIndex() == TextAsSent;
    // setStatus: the last status and the family of the device's current
    // operation (still its previous one) pending as well.
    // The pending mark goes to the page's family too, so that the page's
    // status column shows the import under way.
    startBatch(&DeviceInfo::doImportWork, DeviceInfo::ConfigFamily, [&](DeviceInfo* d) {
        d->setStatus(DeviceStatus::Pending);
        d->setWorkParams(user, password, password, QString(), QString(), QString(), QString(), 0, 0, 0, 0, 0);
        d->configFilePath = path;
        d->configEncoded = encoded;
    });
}
