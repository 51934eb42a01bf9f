#pragma once
// The restore-defaults page of the single-device dialog (its page 2). After
// each login the dialog asks the page what the device lets the user reset
// (clearResetTypes, its range job over the web interface, takeRange,
// updateResetOptions): a list of reset kinds the device names (restore to
// the inactive state, restore defaults, factory defaults), shown in a
// combo whose entries carry their kind, or a set of categories as check
// boxes. On Set the dialog calls checkInput, then runs the reset the page
// chose: VLNet's reset record (message 521) or the web interface's reset
// request (after a transfer key) with its members in the device's order,
// sent by the operations (operations/restore/DialogRestore.h); the page
// sends nothing itself.
//
// A web session is a device of the web class (50), whatever its block
// holds. GUI thread only. The dialog runs both requests as jobs (rangeJob,
// restoreJob) on the work pool and takes their outcomes back (takeRange,
// takeRestore) for the session they were asked in.
#include "operations/restore/DialogReset.h"
#include "operations/restore/DialogRestore.h"
#include "operations/restore/RestoreDefaults.h"
#include "pages/ui/DefaultSelection.h"

#include <QList>
#include <QWidget>
#include <functional>

class GKDevice;
class QCheckBox;
class QComboBox;
class QGridLayout;
class QRadioButton;
class QVBoxLayout;

class Default : public QWidget
{
    Q_OBJECT

public:
    struct Form {
        QVBoxLayout* verticalLayout = nullptr;
        QComboBox* m_pComCloudType = nullptr;
        QGridLayout* gridLayout = nullptr;
        QCheckBox* m_pChkDisplay = nullptr;
        QCheckBox* m_pChkRecord = nullptr;
        QCheckBox* m_pChkAdvanced = nullptr;
        QCheckBox* m_pChkIntel = nullptr;
        QCheckBox* m_pChkAlarm = nullptr;
        QCheckBox* m_pChkNetWork = nullptr;
        QRadioButton* m_pChkNetWork_2 = nullptr;
        QRadioButton* m_pChkNetWork_3 = nullptr;
        QCheckBox* m_pChkDevice = nullptr;
        QCheckBox* m_pChkSystem = nullptr;
        QCheckBox* m_pChkAll = nullptr;
    };
    enum Code {
        Valid = 79,
        NothingChosen = 82,
    };

    explicit Default(QWidget* parent = nullptr);
    ~Default() override;

    void setSession(GKDevice* session) { m_session = session; }
    GKDevice* session() const { return m_session; }

    // Registers the page for the language and protocol events and sets the
    // category texts (the web set where the edition wants it or the
    // protocol is not VLNet).
    void retranslate();
    // Empties and hides the combo; forgets the device's reset types.
    void clearResetTypes();
    // Shows the combo (with a type list) or the category boxes the
    // session's device offers. A session of another device than the one the
    // boxes were ticked for (by address) starts with none ticked.
    void updateResetOptions();
    // 79 when a box is checked (shown or not), the device listed reset
    // types, or "select all" is checked where the edition has it; else 82.
    int checkInput() const;

    // What the reset the page shows now would take from the device beyond
    // its settings, as the request would say it: the password (the inactive
    // and factory kinds), the address (the factory kind; the network reset
    // with its parameters). The dialog asks before such a reset.
    DefaultSelection::Losses losses() const;

    // What the device's web interface offers ("/API/Maintenance/Reset/Range":
    // the offered items, or the reset types), as a job
    // (DialogRestore::rangeJob). Made on the GUI thread from the session;
    // runs off it. Empty (nothing sent) over VLNet or without a session.
    using RangeOutcome = DialogRestore::RangeOutcome;
    std::function<RangeOutcome()> rangeJob() const;
    // Every item offered first, then what the outcome says; false where
    // nothing was asked or the reply was no JSON object. GUI thread.
    bool takeRange(const RangeOutcome& outcome);
    // The reset as a job (DialogRestore::restoreJob): the boxes, the combo's
    // choice and the session's values taken now; empty without a session.
    // Its outcome: taken where the device took it (VLNet: answered 1; the
    // web: an exact "success"); nothing more is sent without a usable
    // transfer key.
    using RestoreOutcome = DialogRestore::RestoreOutcome;
    std::function<RestoreOutcome()> restoreJob() const;
    void takeRestore(const RestoreOutcome& outcome) { m_lastBody = outcome.body; }

    const Form& form() const { return *ui; }
    const RestoreDefaults::Offered& offered() const { return m_offered; }
    const QList<QByteArray>& resetTypes() const { return m_types; }
    // The body of the last web reset, for tests.
    const QByteArray& lastResetBody() const { return m_lastBody; }

public slots:
    void on_m_pChkNetWork_clicked(bool checked);
    void OnAllCheck();

protected:
    void customEvent(QEvent* event) override;

private:
    void buildForm();
    void setTexts(bool web);
    void applyRangeVisibility();
    // The session went over VLNet (protocol 1 of its login, an edition that
    // uses VLNet).
    bool overVlnet() const;
    DialogReset::Checks checks() const;
    // Every box unticked, the first network option chosen.
    void clearTicks();
    // The kind of the combo's entry (with a type list).
    DialogReset::Kind chosenKind() const;

    RestoreDefaults::Offered m_offered {};
    QList<QByteArray> m_types;
    Form* ui = nullptr;
    GKDevice* m_session = nullptr;
    QByteArray m_lastBody;
    // The address of the device the boxes were ticked for.
    QString m_ticksFor;
};
