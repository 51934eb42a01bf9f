#pragma once
// The page of the on-screen texts of the checked single-channel cameras: it
// reads what they show (Query, operation 18; the values appear in the
// table's OSD columns) and writes one channel name with its position and
// the date's position to all of them (Set, operation 17).
//
// A batch page (BatchPage) with a check period of 3 s, whose reports
// repaint a device's whole row. Each position edit is coupled with its
// slider: digits only, held at the largest position (486 across, 551
// down), the slider following the edit and the edit the slider. The
// channel name is held to the width the devices show (31, an ideograph
// counting 3) and to the bytes the device's field holds (TextLimits): a
// longer one is refused while typing, never cut, and again, with its
// limit, by Set. The inputs stand in one row per group on a wide page and
// in grids below 1580 pixels.
//
// The main window takes the four sliders once, right after building the
// pages, and makes a left-button press on one jump to the pressed value.
//
// GUI thread only, except removeWorkDevice.
#include "devices/ui/PasswordEdit.h"
#include "pages/ui/BatchPage.h"

#include <memory>

class QAbstractSlider;
class QGridLayout;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QResizeEvent;
class QSlider;

class OSDConfig : public BatchPage
{
    Q_OBJECT

public:
    explicit OSDConfig(QWidget* parent = nullptr);
    ~OSDConfig() override;

    // The page's widgets under their designer names (owned by the page).
    struct Form {
        QFrame* inputs = nullptr; // below the table: "PageInputs"
        QGroupBox* m_pGroupUserInfo = nullptr;
        QLabel* m_pLabUserName = nullptr;
        QLineEdit* m_pEditUserName = nullptr;
        QLabel* m_pLabPassword = nullptr;
        PasswordEdit* m_pEditPassword = nullptr;
        QGroupBox* m_pGroupOSDInfo = nullptr;
        QLabel* m_pLabChnName = nullptr;
        QLineEdit* m_pEditChnName = nullptr;
        QLabel* m_pLabX = nullptr;
        QLineEdit* m_pEditXvalue = nullptr;
        QSlider* m_SldX = nullptr;
        QLabel* m_pLabY = nullptr;
        QLineEdit* m_pEditYValue = nullptr;
        QSlider* m_SldY = nullptr;
        QLabel* m_pLabDateX = nullptr;
        QLineEdit* m_pEditDateXvalue = nullptr;
        QSlider* m_SldDateX = nullptr;
        QLabel* m_pLabdateY = nullptr;
        QLineEdit* m_pEditdateYValue = nullptr;
        QSlider* m_SldDateY = nullptr;
        QPushButton* m_pBtnQuery = nullptr;
        QPushButton* m_pBtnSet = nullptr;
        // Each group's widgets sit in its row (wide) or its grid (compact).
        QHBoxLayout* userRow = nullptr;
        QGridLayout* userGrid = nullptr;
        QHBoxLayout* osdRow = nullptr;
        QGridLayout* osdGrid = nullptr;
    };
    const Form& form() const { return *ui; }

    // A device of the page's work reported back; its whole row is repainted.
    // Any thread (DeviceWatcher).
    void removeWorkDevice(DeviceInfo* device, bool remove) override;

    // The four position sliders (text X and Y, date X and Y).
    QAbstractSlider* sliderX() const;
    QAbstractSlider* sliderY() const;
    QAbstractSlider* sliderDateX() const;
    QAbstractSlider* sliderDateY() const;

    // The largest text positions the devices take.
    static constexpr int kMaxX = 486;
    static constexpr int kMaxY = 551;
    // From this page width on the inputs stand in one row per group.
    static constexpr int kWideLayoutWidth = 1580;
    // 0 wide, 1 compact.
    int layoutMode() const { return m_layoutMode; }

public slots:
    // The two actions: read the checked devices' OSD, write the inputs.
    void OnClickQuery();
    void OnClickSet();
    // A position edit changed (by the user or the program): cleaned, and its
    // slider follows.
    void OnSetSldX();
    void OnSetSldY();
    void OnSetDateSldX();
    void OnSetDateSldY();
    // A slider moved: its edit follows.
    void OnSetXValue();
    void OnSetYValue();
    void OnSetDateXValue();
    void OnSetDateYValue();

protected:
    void resizeEvent(QResizeEvent* event) override;
    // The texts, and every position back to 0 (the name stays).
    void retranslate() override;
    void setActionsEnabled(bool enabled) override;
    QLineEdit* passwordEdit() const override;

private:
    void setupUi();
    void applyLooks();
    void applyLayout(int mode);
    void refreshRows();
    void refreshRow(DeviceInfo* device);
    // The form takes what a query read of `device`: the channel name and
    // both positions.
    void fillForm(const DeviceInfo& device);
    static void editToSlider(QLineEdit* edit, QSlider* slider, int limit);

    std::unique_ptr<Form> ui;
    int m_layoutMode = 2; // none applied yet
    // A query runs whose first answer is still to fill the form.
    bool m_fillFromQuery = false;
};
