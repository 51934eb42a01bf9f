#pragma once
// The reboot page of the single-device dialog (its page 0, the one shown
// first): one button, which asks the dialog to run its Set action
// (onReboot); the dialog then calls checkInput and runs the reboot. The
// reboot is the operations' (operations/maintenance/DialogReboot.h: the
// batch's road with the dialog's rows); the page sends nothing itself.
//
// GUI thread only. The dialog runs the reboot as a job (rebootJob) on the
// work pool and takes its outcome back.
#include <QWidget>
#include <functional>

class GKDevice;
class QPushButton;
class QVBoxLayout;

class Reboot : public QWidget
{
    Q_OBJECT

public:
    struct Form {
        QVBoxLayout* verticalLayout = nullptr;
        QPushButton* m_pBtnReboot = nullptr;
    };

    explicit Reboot(QWidget* parent = nullptr);
    ~Reboot() override;

    // The login page's session (not owned; may be null).
    void setSession(GKDevice* session) { m_session = session; }
    GKDevice* session() const { return m_session; }

    // Always 79: nothing to check.
    int checkInput() const { return 79; }
    // The reboot as a job: everything it needs of the session taken now
    // (GUI thread), so that it runs on any thread and reads neither the
    // page nor the session; empty without a session. Its outcome as the
    // batch's status: RebootAccepted where the device took it (over VLNet a
    // non-zero answer to the reboot test; over the web an exact
    // "success"), RebootFailed, RebootNoReply, or DeviceStatus::AnswerLost
    // where the reboot went out and its answer did not come whole (the
    // device may be restarting).
    std::function<int()> rebootJob() const;

    const Form& form() const { return *ui; }

signals:
    void onReboot();

public slots:
    void OnClickReboot();

protected:
    void customEvent(QEvent* event) override;

private:
    void retranslate();

    Form* ui = nullptr;
    GKDevice* m_session = nullptr;
};
