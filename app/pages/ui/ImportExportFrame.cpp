#include "pages/ui/ImportExportFrame.h"

#include "devices/DeviceStatuses.h"
#include "operations/transfer/ConfigTransfer.h"
#include "pages/ui/BatchPageRows.h"
#include "pages/ui/PagesStyle.h"
#include "search/table/ui/CheckBoxTableView.h"
#include "shell/GKAppSetting.h"
#include "shell/TextTable.h"
#include "shell/ui/Dialogs.h"
#include "shell/ui/LineEdit.h"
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
enum Text {
    UserText = 12,
    PasswordText = 13,
    ExportText = 113,
    ImportText = 114,
    OpenFileCaptionText = 117,
    OneDeviceOnlyText = 120,
    NoCredentialsText = 222,
    EncodeText = 281,
    DecodedBytesText = 282,
    TextAsSentText = 283,
};

constexpr int kCredentialLength = 16;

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
    GKAppSetting* settings = GKAppSetting::instance();
    ui->m_pEditUserName->setText(settings->defaultUser());
    ui->m_pEditPassword->setText(settings->defaultPassword());
    applyLooks();
    connect(ui->m_pBtnExport, &QPushButton::clicked, this, &ImportExportFrame::OnClickExport);
    connect(ui->m_pBtnImport, &QPushButton::clicked, this, &ImportExportFrame::OnClickImport);
    retranslate();
}

ImportExportFrame::~ImportExportFrame() = default;

void ImportExportFrame::setupUi()
{
    Form& f = *ui;
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(6);
    page->addWidget(tableView(), 1);

    f.inputs = new QFrame(this);
    f.inputs->setObjectName(QStringLiteral("PageInputs"));
    auto* row = new QHBoxLayout(f.inputs);
    row->setContentsMargins(0, 0, 0, 0);
    page->addWidget(f.inputs);

    const auto sized = [](QWidget* w, const char* name) {
        w->setObjectName(QLatin1String(name));
        w->setMinimumSize(80, 25);
        w->setMaximumSize(110, 25);
    };
    f.m_pLabelUserName = new QLabel(f.inputs);
    f.m_pLabelUserName->setObjectName(QStringLiteral("m_pLabelUserName"));
    // The user name goes to the device as typed: the same characters as the
    // password.
    f.m_pEditUserName = new LineEdit(f.inputs, kCredentialLength);
    sized(f.m_pEditUserName, "m_pEditUserName");
    f.m_pLabelPassword = new QLabel(f.inputs);
    f.m_pLabelPassword->setObjectName(QStringLiteral("m_pLabelPassword"));
    f.m_pEditPassword = new LineEdit(f.inputs, kCredentialLength);
    sized(f.m_pEditPassword, "m_pEditPassword");
    f.m_pEditPassword->setEchoMode(QLineEdit::Password);
    f.m_pLabelEncode = new QLabel(f.inputs);
    f.m_pLabelEncode->setObjectName(QStringLiteral("m_pLabelEncode"));
    f.m_pComEncode = new QComboBox(f.inputs);
    f.m_pComEncode->setObjectName(QStringLiteral("m_pComEncode"));
    f.m_pComEncode->setMinimumHeight(25);
    f.m_pBtnExport = new QPushButton(f.inputs);
    f.m_pBtnExport->setObjectName(QStringLiteral("m_pBtnExport"));
    f.m_pBtnExport->setMinimumSize(72, 25);
    f.m_pBtnImport = new QPushButton(f.inputs);
    f.m_pBtnImport->setObjectName(QStringLiteral("m_pBtnImport"));
    f.m_pBtnImport->setMinimumSize(72, 25);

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
    const PageEditions::PageLooks& looks
        = PageEditions::importExportLooks(GKAppSetting::instance()->customerId());
    if (!looks.labelVariant.isEmpty())
        setStyleVariant(this, "labels", looks.labelVariant);
    if (!looks.comboName.isEmpty())
        ui->m_pComEncode->setObjectName(looks.comboName);
    if (!looks.editName.isEmpty()) {
        ui->m_pEditUserName->setObjectName(looks.editName);
        ui->m_pEditPassword->setObjectName(looks.editName);
    }
    for (int column : looks.hiddenColumns)
        tableView()->setColumnHidden(column, true);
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

bool ImportExportFrame::readCredentials(QString& user, QString& password)
{
    user = ui->m_pEditUserName->text();
    password = ui->m_pEditPassword->text();
    if (user.isEmpty() || password.isEmpty()) {
        refuse(NoCredentialsText);
        return false;
    }
    return true;
}

void ImportExportFrame::OnClickExport()
{
    if (!takeCheckedDevices())
        return;
    const bool encoded = ui->m_pComEncode->currentIndex() == TextAsSent;
    QString user;
    QString password;
    if (!readCredentials(user, password))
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
    if (!readCredentials(user, password))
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
