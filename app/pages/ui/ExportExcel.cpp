#include "pages/ui/ExportExcel.h"

#include "devices/DeviceStatuses.h"
#include "pages/BatchRules.h"
#include "pages/DeviceListWorkbook.h"
#include "pages/ui/BatchPageRows.h"
#include "pages/ui/PageInputs.h"
#include "pages/ui/PagesStyle.h"
#include "search/table/TableViewSortProxy.h"
#include "shell/GKAppSetting.h"
#include "shell/TextTable.h"
#include "shell/ui/Dialogs.h"
#include "shell/ui/vlclientmsgpopup.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>

namespace
{

// Language-table numbers of the page's texts.
enum ExportExcelText {
    ExportedText = 121,
    NotSavedText = 122,
    ExcelExportText = 168,
};

const QString kSuffix = QStringLiteral("xlsx");

// Runs `call` on the GUI thread. Its context is the application, not the
// page, which may be gone by then: `call` checks its own pointers there.
template <class Call> void onGuiThread(Call call)
{
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, std::move(call), Qt::QueuedConnection);
}

} // namespace

ExportExcel::ExportExcel(QWidget* parent)
    : BatchPage(BatchPageRows::exportExcel(), parent)
    , ui(std::make_unique<Form>())
{
    initPagesStyle();
    setObjectName(QStringLiteral("ExportExcel"));
    setupUi();
    connect(ui->m_pBtnExcel, &QPushButton::clicked, this, &ExportExcel::on_m_pBtnExcel_clicked);
    retranslate();
}

ExportExcel::~ExportExcel()
{
    // A write still running ends first (it takes seconds at most): its last
    // call must not find the application gone at shut-down. The file is
    // whole or untouched either way.
    for (QFuture<void>& f : m_exports)
        f.waitForFinished();
}

void ExportExcel::setupUi()
{
    Form& f = *ui;
    QHBoxLayout* row = nullptr;
    f.inputs = addInputRow(row);
    f.m_lavelStatus = PageInputs::label(f.inputs, "m_lavelStatus");
    f.m_lavelStatus->setTextFormat(Qt::AutoText);
    f.m_lavelStatus->setOpenExternalLinks(true);
    f.m_pBtnExcel = PageInputs::button(f.inputs, "m_pBtnExcel");
    row->addWidget(f.m_lavelStatus);
    row->addStretch(1);
    row->addWidget(f.m_pBtnExcel);
}

void ExportExcel::retranslate()
{
    BatchPage::retranslate();
    ui->m_pBtnExcel->setText(TextTable::text(ExcelExportText));
}

void ExportExcel::setFilterColumn(int choice)
{
    CheckBoxTableModel* model = tableModel();
    model->sortProxy()->setFilterKeyColumn(
        PageEditions::exportFilterColumn(GKAppSetting::instance()->customerId(), choice));
    model->refreshShownList();
}

void ExportExcel::on_m_pBtnExcel_clicked()
{
    if (!takeCheckedDevices())
        return;
    QString path = Dialogs::getSaveFileName(this, tr("SAVE EXCEL"), QString(), tr("Export Files (*.xlsx)"));
    if (path.isEmpty())
        return;
    // Not every file dialog adds the filter's suffix to a name typed without one.
    if (QFileInfo(path).suffix().isEmpty())
        path += QLatin1Char('.') + kSuffix;

    // The values of the rows now, on the GUI thread: the write touches no
    // device record, which a search may delete meanwhile.
    GKAppSetting* settings = GKAppSetting::instance();
    const DeviceListWorkbook::Layout layout
        = DeviceListWorkbook::layoutFor(settings->customerId(), settings->protocol());
    QVector<DeviceListWorkbook::Row> rows;
    QList<QPointer<DeviceInfo>> devices;
    for (DeviceInfo* d : work().workList()) {
        rows << DeviceListWorkbook::rowOf(*d);
        devices << QPointer<DeviceInfo>(d);
    }

    ++m_running;
    showProgress(0);
    const QPointer<ExportExcel> page(this);
    m_exports.erase(std::remove_if(m_exports.begin(), m_exports.end(),
                        [](const QFuture<void>& f) { return f.isFinished(); }),
        m_exports.end());
    m_exports << QtConcurrent::run([page, path, layout, rows, devices] {
        const auto progress = [page](int percent) {
            onGuiThread([page, percent] {
                if (page)
                    page->showProgress(percent);
            });
        };
        QString error;
        const bool saved = DeviceListWorkbook::write(path, layout, rows, progress, &error);
        onGuiThread([page, path, devices, saved, error] {
            QList<DeviceInfo*> alive;
            for (const QPointer<DeviceInfo>& d : devices) {
                if (!d)
                    continue;
                d->setFamilyStatus(
                    DeviceInfo::Family3, saved ? DeviceStatus::Exported : DeviceStatus::ExportFailed);
                alive << d.data();
            }
            if (page)
                page->onExportEnded(path, saved, error, alive);
        });
    });
}

void ExportExcel::showProgress(int percent)
{
    if (m_running > 0)
        ui->m_lavelStatus->setText(QStringLiteral("Export Processing  %1%").arg(percent));
}

void ExportExcel::onExportEnded(
    const QString& path, bool saved, const QString& error, const QList<DeviceInfo*>& devices)
{
    --m_running;
    if (m_running == 0)
        ui->m_lavelStatus->clear();
    for (DeviceInfo* d : devices)
        refreshStatusCell(d);
    if (!saved) {
        GKAppSetting::instance()->log(QStringLiteral("ExportExcel::onExportEnded"), __LINE__,
            QStringLiteral("the workbook %1 was not saved: %2").arg(path, error));
        Dialogs::message(this, NotSavedText);
    } else if (m_running == 0) {
        // Where the list went, as a link that opens it, until the next
        // export; and a notice, since the rows' status may be out of sight.
        ui->m_lavelStatus->setText(BatchRules::noticeWithFile({}, TextTable::text(ExportedText), path));
        vlclientmsgpopup::instance()->showMessage(
            TextTable::text(ExportedText) + QStringLiteral(": ") + QDir::toNativeSeparators(path), 6);
    }
    emit exportEnded(path, saved);
}
