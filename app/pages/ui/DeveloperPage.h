#pragma once
// The page of the devices' developer switches: Query reads each checked
// device's telnet and log-export switches (operation 24; the table shows
// them in columns 6 and 7), Set runs operation 25, which writes nothing: no
// device request for the switches is known. The telnet and log combos are
// offered for that, and read by neither action.
//
// A batch page (BatchPage) with a check period of 1 s. The workers report
// without leaving the work list, so the busy state ends at the first tick
// that finds no device of the batch busy.
//
// GUI thread only, except removeWorkDevice.
#include "devices/ui/PasswordEdit.h"
#include "pages/ui/BatchPage.h"

#include <memory>

class QComboBox;
class QLabel;
class QPushButton;

class DeveloperPage : public BatchPage
{
    Q_OBJECT

public:
    explicit DeveloperPage(QWidget* parent = nullptr);
    ~DeveloperPage() override;

    // The page's widgets under their designer names (owned by the page).
    struct Form {
        QFrame* inputs = nullptr; // below the table: "PageInputs"
        QLabel* m_pLabelUsername = nullptr;
        QLineEdit* m_pEditUsername = nullptr;
        QLabel* m_pLabelPassword = nullptr;
        PasswordEdit* m_pEditPassword = nullptr;
        QLabel* m_pLabelTelnet = nullptr;
        QComboBox* m_pComTelnet = nullptr;
        QLabel* m_pLabelLog = nullptr;
        QComboBox* m_pComLog = nullptr;
        QPushButton* m_pBtnQuery = nullptr;
        QPushButton* m_pBtnSet = nullptr;
    };
    const Form& form() const { return *ui; }

public slots:
    void OnClickQuery();
    void OnClickSet();

protected:
    // The texts, and both combos refilled with index 1 chosen.
    void retranslate() override;
    void setActionsEnabled(bool enabled) override;

private:
    void setupUi();
    void run(WorkTask::Function entry);

    std::unique_ptr<Form> ui;
};
