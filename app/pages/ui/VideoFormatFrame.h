#pragma once
// The page that switches the checked devices between the NTSC and PAL video
// standards (operation 31, over the device web interface only) and follows
// each through the phases a new format takes: the device accepts it, reports
// that its factory reset has finished, reboots, and must be found again by a
// search, not activated, as a factory reset leaves it.
//
// One VideoFormatDeviceInfo per device and run follows it, in the record's
// states: 0 (the flow's first steps), Holding (format taken, waiting for
// the reset), Rebooting, Searching, then Succeed or Failed. A progress tick
// each second counts the phases down in the devices' status cells and ends
// those whose budget ran out; the run ends at the first tick that finds no
// record in states 0 to 3. The page's own DeviceSearcher runs in a thread of
// its own; a tick starts it at most every 5 s (and not while its last search
// still runs) while a device is searched for, and each search's results
// decide the searched devices. All periods and budgets go through Clock.
//
// A batch page (BatchPage) for its table, filter, refresh and web page; it
// keeps no BatchWork and no check timer: its busy state ends with the
// records. GUI thread, except updateDeviceRow (any thread).
#include "devices/DeviceWatcher.h"
#include "devices/ui/PasswordEdit.h"
#include "pages/ui/BatchPage.h"
#include "shell/ClockTimer.h"

#include <QList>
#include <QMap>
#include <QString>
#include <memory>

class DeviceSearcher;
class GKAppSetting;
class QComboBox;
class QLabel;
class QPushButton;
class QThread;
class VideoFormatDeviceInfo;

class VideoFormatFrame : public BatchPage, public VideoFormatWatcher
{
    Q_OBJECT

public:
    explicit VideoFormatFrame(QWidget* parent = nullptr);
    // Stops and deletes the searcher on its thread and waits for the thread;
    // the records go, and no device keeps a pointer to them or to the page.
    // Device flows still running are not stopped.
    ~VideoFormatFrame() override;

    // The page's widgets under their designer names (owned by the page).
    struct Form {
        QFrame* inputs = nullptr; // below the table: "PageInputs"
        QLabel* m_pLabelUserName = nullptr;
        UserNameEdit* m_pEditUserName = nullptr;
        QLabel* m_pLabelPassword = nullptr;
        PasswordEdit* m_pEditPassword = nullptr;
        QComboBox* m_VideoFormatComboBox = nullptr; // 0 NTSC, 1 PAL
        QPushButton* m_pBtnSet = nullptr;
        QPushButton* m_pBtnQuery = nullptr; // hidden for good
    };
    const Form& form() const { return *ui; }

    // The format texts sent for the combo's entries.
    static const char* const kFormats[2];
    // How often the tick runs and a search may start (program ms).
    static constexpr int kTickMs = 1000;
    static constexpr int kSearchPeriodMs = 5000;

    // Refreshes a device's status cell after its flow moved on; any thread
    // (VideoFormatWatcher): off the GUI thread through a queued call.
    void updateDeviceRow(DeviceInfo* device) override;

    // For tests and the benchmark: the run's records and devices, the
    // device the map holds for a MAC (any spelling), the timers and the
    // searcher (lives in its own thread).
    const QList<VideoFormatDeviceInfo*>& records() const { return m_records; }
    const QList<DeviceInfo*>& workList() const { return m_workList; }
    DeviceInfo* mappedDevice(const QString& mac) const;
    ClockTimer* progressTimer() { return &m_progressTimer; }
    ClockTimer* searchTimer() { return &m_searchTimer; }
    DeviceSearcher* searcher() const { return m_pSearcher; }
    // A search the page started has not reported back yet.
    bool isSearching() const { return m_searchRunning; }

public slots:
    // Starts a run on the checked devices (refused in SDK mode, text 261,
    // and with nothing checked, text 51).
    void onClickedSet();
    // The progress timer's tick: countdowns, budgets, the run's end and the
    // searches.
    void onProgressTick();
    // A search of the page's searcher has ended: the searched devices found
    // again are decided.
    void onSearched();

signals:
    // Reach the searcher in its thread (queued).
    void startSearcher();
    void stopSearcher();

protected:
    void retranslate() override;
    void onProtocolChanged() override;
    void setActionsEnabled(bool enabled) override;
    QLineEdit* passwordEdit() const override;

private:
    void initPage();
    void setupUi();
    void connectSignals();
    void prepareWorkList();
    void buildDeviceMap();
    void startVideoFormatWork();
    // Every record deleted (later, unless `now`), after its device has let
    // go of it.
    void clearRecords(bool now = false);
    // Posts a QVideoFormatEvent of `code` to `device`.
    static void post(DeviceInfo* device, int code);

    GKAppSetting* m_settings;
    bool m_closing = false;
    std::unique_ptr<Form> ui;
    QString m_runUser;
    QString m_runPassword;
    QList<DeviceInfo*> m_workList;
    QList<VideoFormatDeviceInfo*> m_records;
    // Key: macKey of the device's MAC.
    QMap<QString, DeviceInfo*> m_deviceMap;
    ClockTimer m_progressTimer;
    ClockTimer m_searchTimer;
    QThread* m_pSearcherThread = nullptr;
    DeviceSearcher* m_pSearcher = nullptr;
    bool m_searchRunning = false;
};
