#pragma once
// The page that saves the configuration of one checked device to a file
// (operation 5, export) and loads one configuration file into every checked
// device (operation 6, import): user and password, the Encode choice (on the
// web interface, whether a file holds the device's decoded bytes or its
// Base64 text as sent) and two buttons below the table.
//
// A batch page (BatchPage) without a check period: the busy state ends when
// the work list has emptied. The export asks for its file itself, through
// the save dialog the constructor installs; the import asks for its file
// before it looks at the table. GUI thread only, except removeWorkDevice.
#include "devices/ui/PasswordEdit.h"
#include "pages/ui/BatchPage.h"

#include <memory>

class QComboBox;
class QLabel;
class QPushButton;

class ImportExportFrame : public BatchPage
{
    Q_OBJECT

public:
    explicit ImportExportFrame(QWidget* parent = nullptr);
    ~ImportExportFrame() override;

    // The Encode choices.
    enum Encode {
        DecodedBytes = 0, // the file holds the configuration's bytes
        TextAsSent = 1, // the file holds the Base64 text as the device sends it
    };

    // The page's widgets under their designer names (owned by the page).
    struct Form {
        QFrame* inputs = nullptr; // below the table: "PageInputs"
        QLabel* m_pLabelUserName = nullptr;
        QLineEdit* m_pEditUserName = nullptr;
        QLabel* m_pLabelPassword = nullptr;
        PasswordEdit* m_pEditPassword = nullptr;
        QLabel* m_pLabelEncode = nullptr;
        QComboBox* m_pComEncode = nullptr;
        QPushButton* m_pBtnExport = nullptr;
        QPushButton* m_pBtnImport = nullptr;
    };
    const Form& form() const { return *ui; }

public slots:
    // Saves the configuration of the one checked device; more than one is
    // refused (text 120).
    void OnClickExport();
    // Asks for a file, then loads it into every checked device.
    void OnClickImport();

protected:
    void retranslate() override;
    void setActionsEnabled(bool enabled) override;
    QLineEdit* passwordEdit() const override;

private:
    void setupUi();
    void applyLooks();

    std::unique_ptr<Form> ui;
};
