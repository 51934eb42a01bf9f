#pragma once
// The page that exports the checked devices' search data to an .xlsx
// workbook (DeviceListWorkbook): it asks for the file, takes the rows'
// values and starts the write on Qt's global thread pool, so the window
// stays usable. The label beside the button shows the progress; afterwards
// every exported device shows in the status column whether the file was
// saved (status 20) or not (21, with a message).
//
// A BatchPage for the table, its reload and filter (the page's own filter
// mapping), with no busy state and no watcher: no device is contacted.
// The write reads only the values taken on the GUI thread, and the
// statuses are set on the GUI thread for the devices still alive, so a
// search or a second export meanwhile harms nothing; the page's destructor
// waits for a write still running.
//
// GUI thread only.
#include "pages/ui/BatchPage.h"

#include <QFuture>
#include <QList>
#include <memory>

class QLabel;
class QPushButton;

class ExportExcel : public BatchPage
{
    Q_OBJECT

public:
    explicit ExportExcel(QWidget* parent = nullptr);
    ~ExportExcel() override;

    // The page's widgets under their designer names (owned by the page).
    struct Form {
        QFrame* inputs = nullptr; // below the table: "PageInputs"
        QLabel* m_lavelStatus = nullptr;
        QPushButton* m_pBtnExcel = nullptr;
    };
    const Form& form() const { return *ui; }

    // The choice as the column of the page's table, every time.
    void setFilterColumn(int choice) override;

    // Exports started and not yet ended.
    int runningExports() const { return m_running; }

signals:
    // An export has ended and its devices show the outcome.
    void exportEnded(const QString& path, bool saved);

public slots:
    // Asks for the file and starts the export of the checked devices.
    void on_m_pBtnExcel_clicked();

protected:
    void retranslate() override;

private:
    void setupUi();
    void showProgress(int percent);
    // On the GUI thread: `devices`, those of the export still alive, show
    // its outcome already.
    void onExportEnded(
        const QString& path, bool saved, const QString& error, const QList<DeviceInfo*>& devices);

    std::unique_ptr<Form> ui;
    int m_running = 0;
    QList<QFuture<void>> m_exports; // those not seen finished yet
};
