#pragma once
// The page that gives the checked devices a new device name, a new device
// type or both (operation 23): user and password, a check box and an edit
// for each item, and Change. An item whose box is not checked is sent
// empty, which leaves it as it is on the device; the edits keep their
// texts. The name and type edits take what the device's fields hold over
// the transport that will send them (TextLimits): a longer text is refused
// while typing and again, with its limit, by Change; none is cut.
//
// A batch page (BatchPage) with a check period of 1 s and its own
// WorkListEmptyEvent type; the protocol broadcast changes only the limits
// of the name and type, the password broadcast nothing. Outside the editions that rename over VLNet the page
// asks for the web-interface protocol setting.
//
// GUI thread only, except removeWorkDevice.
#include "devices/params/TextLimits.h"
#include "devices/ui/PasswordEdit.h"
#include "pages/ui/BatchPage.h"

#include <memory>

class QCheckBox;
class QLabel;
class QPushButton;

class ChangeDevice : public BatchPage
{
    Q_OBJECT

public:
    explicit ChangeDevice(QWidget* parent = nullptr);
    ~ChangeDevice() override;

    // The page's widgets under their designer names (owned by the page).
    struct Form {
        QFrame* inputs = nullptr; // below the table: "PageInputs"
        QLabel* m_pLableUserName = nullptr;
        QLineEdit* m_pEditUserName = nullptr;
        QLabel* m_pLablePassWord = nullptr;
        PasswordEdit* m_pEditPassWord = nullptr;
        QCheckBox* m_pCheckDeviceName = nullptr;
        QLineEdit* m_pEditDeviceName = nullptr;
        QCheckBox* m_pCheckDeviceType = nullptr;
        QLineEdit* m_pEditDeviceType = nullptr;
        QPushButton* m_pBtnChange = nullptr;
    };
    const Form& form() const { return *ui; }

    // The tool bar first, then the page's inputs.
    void setBusy(bool enabled) override;

public slots:
    // Renames and/or retypes every checked device.
    void OnClickChange();

protected:
    void retranslate() override;
    // A protocol change neither retranslates nor reloads the table; the
    // name and type take the limits of the transport now chosen.
    void onProtocolChanged() override;
    void setActionsEnabled(bool enabled) override;

private:
    void setupUi();
    // The limits of the name and type for the transport that would send them
    // now, and the encoding the page stores them in before.
    static const TextLimits::Row* nameRow(TextLimits::Field field);
    static TextLimits::Encoding storedAs();
    void holdTexts();

    std::unique_ptr<Form> ui;
};
