#pragma once
// The page of the video-stream settings of the checked single-channel
// cameras: Query reads the chosen stream of each device (operation 14), Set
// writes one set of stream settings to all of them (operation 15) and
// SetTime sets their clocks to the computer's (operation 16).
//
// The page edits no stream value itself. It keeps one stream template, the
// stream settings last read from a device, and Set writes that template to
// every checked device. Every report of a device (removeWorkDevice: a query
// that finished, any operation that ended) and every row click copy that
// device's stream record into the template; a row click also moves the
// devices of the clicked device's model to the top of the table.
//
// A batch page (BatchPage) with a check period of 1 s; a finished device
// repaints its whole row. GUI thread only, except removeWorkDevice, which
// pool threads call too: the template is only touched under its mutex.
#include "devices/ui/PasswordEdit.h"
#include "operations/WorkerFrame.h"
#include "pages/ui/BatchPage.h"

#include <QMutex>
#include <QString>
#include <memory>

class QComboBox;
class QLabel;
class QPushButton;

class StreamConfigFrame : public BatchPage
{
    Q_OBJECT

public:
    explicit StreamConfigFrame(QWidget* parent = nullptr);
    ~StreamConfigFrame() override;

    // The stream settings Set writes: a copy of a device's stream record
    // (the eight values of StreamParams of the same names).
    struct StreamTemplate {
        QString frameRateText;
        QString codecText;
        int qualityLevel = 0; // index of a predefined bit rate (VLNet)
        int bitrate = 0;
        int customBitrate = 0;
        int bitrateMode = 0; // predefined or user-defined bit rate
        int streamIndex = -1; // 0 main, 1 sub, 2 mobile; -1: none read yet
        QString resolutionText;
        // The record was copied while the protocol setting was the web
        // interface (0): its values are in the web interface's form.
        bool fromWeb = false;
    };
    // A copy of the template, taken under its mutex. Any thread.
    StreamTemplate streamTemplate() const;

    // What Set makes of the template (after the VLNet path has copied the
    // first checked device's record into an empty one).
    enum class TemplateCheck {
        Go,
        Refused, // message text 193: no template, an incomplete one or another stream's
        OtherProtocol, // pop-up text 193: taken under the other protocol setting
    };
    static TemplateCheck checkTemplate(
        WorkerFrame::Transport transport, int streamChoice, const StreamTemplate& stream);

    // The page's widgets under their designer names (owned by the page).
    struct Form {
        QFrame* inputs = nullptr; // below the table: "PageInputs"
        QLabel* m_pLabUserName = nullptr;
        QLineEdit* m_pEditUserName = nullptr;
        QLabel* m_pLabPassword = nullptr;
        PasswordEdit* m_pEditPassword = nullptr;
        QComboBox* m_pStreamComBox = nullptr;
        QPushButton* m_pBtnQuery = nullptr;
        QPushButton* m_pBtnSet = nullptr;
        QPushButton* m_pBtnSetTime = nullptr;
    };
    const Form& form() const { return *ui; }

    // A device reported back: its stream record becomes the template, its
    // row is repainted, and with `remove` it leaves the work list. Any thread.
    void removeWorkDevice(DeviceInfo* device, bool remove) override;
    // The table reloaded, then its checked list and header box rebuilt.
    void refreshDeviceTable() override;

public slots:
    // Reads the chosen stream of every checked device.
    void OnClickQuery();
    // Writes the template to every checked device, as the chosen stream.
    void OnClickSet();
    // Sets the clock of every checked device to the computer's time.
    void on_m_pBtnSetTime_clicked();
    // Column 1 opens the web page; a click on any other column but the
    // check box takes the clicked device as the template and moves the
    // devices of its model to the top.
    void onClickTableView(const QModelIndex& index) override;

protected:
    void retranslate() override;
    void setActionsEnabled(bool enabled) override;
    QLineEdit* passwordEdit() const override;

private:
    void setupUi();
    void applyLooks();
    // The mobile stream with the VLNet setting: false, text 261 shown.
    bool streamChoiceReachable();
    // The box "<IP> not suppose!" for a device with more than one channel.
    void warnIfMultiChannel(DeviceInfo* device);
    // The device's whole row repainted; GUI thread.
    void refreshRow(DeviceInfo* device);
    // The device's stream record into the template, with the protocol
    // setting it was taken under (under the mutex).
    void takeTemplateFrom(const DeviceInfo* device);
    // The eight values of the device's stream record into `into`.
    static void copyRecord(const DeviceInfo& device, StreamTemplate& into);
    // The model regrouped around the clicked device (any column but 0, 1).
    void regroupAround(DeviceInfo* clicked);

    std::unique_ptr<Form> ui;
    mutable QMutex m_templateMutex; // guards m_template
    StreamTemplate m_template;
};
