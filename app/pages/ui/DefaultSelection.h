#pragma once
// The modal dialog in which the user says what a restore of defaults is to
// reset: the VLNet record's categories (MediaCategories), the web
// interface's categories (WebCategories) or one of three reset types
// (ResetType). It only collects the choice: on Confirm it copies the widgets
// into the result members and closes; the caller reads them after exec and
// deletes the dialog. Cancel closes it the same way; only `confirmed` tells
// the two apart.
//
// Nothing destructive goes by default: with the network ticked, Confirm
// waits until one of the two network options is chosen (neither is at
// first), and a choice that takes the devices' password or address away
// says so under the options before Confirm (consequences). GUI thread.
#include <QDialog>
#include <memory>

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QPushButton;
class QRadioButton;

class DefaultSelection : public QDialog
{
    Q_OBJECT

public:
    enum Mode { MediaCategories = 0, WebCategories = 1, ResetType = 2 };

    DefaultSelection(QWidget* parent, int mode);
    ~DefaultSelection() override;

    // The VLNet record's categories, written by Confirm in MediaCategories.
    // `all` is the "reset all, network parameters included" option.
    struct MediaChoice {
        bool display = false;
        bool record = false;
        bool advanced = false;
        bool intelligent = false;
        bool network = false;
        bool device = false;
        bool system = false;
        bool exceptNetwork = false;
        bool pairing = false;
        bool alarm = false;
        bool all = false;
    };
    // The web interface's categories, written by Confirm in WebCategories.
    // The two network options are set only together with `network`.
    struct WebChoice {
        bool channel = false;
        bool record = false;
        bool alarm = false;
        bool network = false;
        bool device = false;
        bool system = false;
        bool ai = false;
        bool event = false;
        bool exceptNetwork = false;
        bool allNetwork = false;
    };

    MediaChoice media;
    WebChoice web;
    // True after Confirm; false after Cancel or any other close.
    bool confirmed = false;
    const int mode;
    // Written by Confirm in ResetType: 0 restore to the inactive state,
    // 1 restore defaults, 2 factory defaults.
    int resetTypeIndex = 0;

    // The dialog's widgets under their designer names (owned by the dialog).
    struct Form {
        QLabel* m_lTip = nullptr;
        QFrame* m_httpFrame = nullptr;
        QCheckBox* m_cHttpAll = nullptr;
        QCheckBox* m_cHttpChannel = nullptr;
        QCheckBox* m_cHttpRecord = nullptr;
        QCheckBox* m_cHttpEvent = nullptr;
        QCheckBox* m_cHttpAlarm = nullptr;
        QCheckBox* m_cHttpAI = nullptr;
        QCheckBox* m_cHttpNetwork = nullptr;
        QCheckBox* m_cHttpDevice = nullptr;
        QCheckBox* m_cHttpSystem = nullptr;
        QFrame* m_mediaFrame = nullptr;
        QCheckBox* m_cAll = nullptr;
        QCheckBox* m_cAdvanced = nullptr;
        QCheckBox* m_cAlarm = nullptr;
        QCheckBox* m_cDevice = nullptr;
        QCheckBox* m_cDisplay = nullptr;
        QCheckBox* m_cIntelligent = nullptr;
        QCheckBox* m_cNetwork = nullptr;
        QCheckBox* m_cPairing = nullptr;
        QCheckBox* m_cRecord = nullptr;
        QCheckBox* m_cSystem = nullptr;
        QRadioButton* m_rExceptNetwork = nullptr;
        QRadioButton* m_rAll = nullptr;
        QFrame* horizontalFrame_2 = nullptr;
        QComboBox* m_pComCloudType = nullptr;
        QLabel* m_lWarning = nullptr; // what the choice takes away, when anything
        QPushButton* m_bConfirm = nullptr;
        QPushButton* m_bCancel = nullptr;
    };
    const Form& form() const { return *ui; }

    // What a restore takes from a device beyond its settings.
    struct Losses {
        bool password = false; // it waits to be activated again
        bool address = false; // its network goes back to the factory's
    };
    // The losses of a reset type (resetTypeIndex's numbering): the password
    // for restore to the inactive state and factory defaults, the address
    // for factory defaults.
    static Losses lossesOfResetType(int index);
    // The warning for `losses`: text 333 (the password) and text 334 (the
    // address), one per line, or of one device 342 and 343; empty for
    // neither. The one wording of it, for this dialog, the batch's question
    // and the single-device dialog.
    enum class Whom { Devices, OneDevice };
    static QString warning(const Losses& losses, Whom whom = Whom::Devices);
    // What the choice the widgets show takes from the devices (the network
    // reset with its parameters takes the address too), as warning() says
    // it.
    QString consequences() const;
    // The network is ticked and neither of its options chosen yet.
    bool networkChoicePending() const;

    // Show and enable, or hide and disable, the widgets of one form.
    void setMediaVisible(bool visible);
    void setWebVisible(bool visible);
    void setResetTypeVisible(bool visible);

public slots:
    void OnClickConfirm();
    void OnClickExcept();
    void OnClickAll();
    void OnClickNetwork();
    void OnClickHttpNetwork();
    void OnClickCancel();
    void OnClickMediaSelectAll();
    void OnClickHttpSelectAll();

private:
    void setupUi();
    void setTexts();
    void applyLook();
    // Shows the two network options under a network box, both unchecked.
    void networkOptions(bool shown);
    // Confirm and the warning as the choice now stands.
    void updateConfirm();

    std::unique_ptr<Form> ui;
};
