// The restore's choice dialog: the three forms, the network options that
// every click on a network box clears, the select-all boxes, the confirm
// mapping of both category forms, Cancel and the close button, the reset
// type, the looks by edition; and the dialog run through Dialogs::exec.
#include "DialogAnswers.h"
#include "ShellTestEnv.h"
#include "pages/ui/DefaultSelection.h"
#include "shell/TextTable.h"
#include "shell/ui/Dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>

namespace
{

using Form = DefaultSelection::Form;

// A click as the mouse gives it: the box toggles and emits clicked().
void click(QAbstractButton* b)
{
    // ASSERT_TRUE in a void helper returns only from click(), not from the test. A disabled box is
    // reported as a failure here, because QAbstractButton::click() on a disabled button does
    // nothing and would let a later expectation pass or fail for the wrong reason.
    ASSERT_TRUE(b->isEnabled());
    b->click();
}

// Both network options must be unchecked whether shown or not: hiding them clears them, and
// showing them again does not restore the earlier choice.
void expectOptions(const Form& f, bool shown)
{
    // isVisibleTo(window()) is used rather than isVisible() because most dialogs here are never
    // shown, so isVisible() would be false in every case.
    EXPECT_EQ(f.m_rExceptNetwork->isVisibleTo(f.m_rExceptNetwork->window()), shown);
    // The "all" option's enabled state stands for the options being shown, since it is enabled
    // exactly when they are.
    EXPECT_EQ(f.m_rAll->isEnabled(), shown);
    EXPECT_FALSE(f.m_rExceptNetwork->isChecked());
    EXPECT_FALSE(f.m_rAll->isChecked());
}

} // namespace

TEST(DefaultSelection, EachModeShowsOnlyItsForm)
{
    ShellTestEnv env;
    // Mode 0 shows the media frame, mode 1 the http frame, and mode 2 horizontalFrame_2 with the
    // reset-type combo. Each frame's controls are enabled only in its own mode.
    for (int mode : { 0, 1, 2 }) {
        SCOPED_TRACE(mode);
        DefaultSelection d(nullptr, mode);
        const Form& f = d.form();
        EXPECT_EQ(d.mode, mode);
        EXPECT_FALSE(d.confirmed);
        EXPECT_EQ(d.resetTypeIndex, 0);
        // The dialog clears the context-help hint, so the title bar has no "?" button.
        EXPECT_FALSE(d.windowFlags() & Qt::WindowContextHelpButtonHint);
        EXPECT_EQ(d.windowTitle(), TextTable::text(221));
        EXPECT_EQ(f.m_bConfirm->text(), TextTable::text(216));
        EXPECT_EQ(f.m_mediaFrame->isVisibleTo(&d), mode == 0);
        EXPECT_EQ(f.m_cAll->isEnabled(), mode == 0);
        EXPECT_EQ(f.m_httpFrame->isVisibleTo(&d), mode == 1);
        EXPECT_EQ(f.m_cHttpAll->isEnabled(), mode == 1);
        EXPECT_EQ(f.horizontalFrame_2->isVisibleTo(&d), mode == 2);
        EXPECT_EQ(f.m_pComCloudType->isEnabled(), mode == 2);
        // No network box is checked yet: the options are hidden everywhere.
        expectOptions(f, false);
    }
}

TEST(DefaultSelection, EveryClickOnANetworkBoxClearsTheOption)
{
    ShellTestEnv env;
    // Mode 2 is left out because the reset-type form has no network box.
    for (int mode : { 0, 1 }) {
        SCOPED_TRACE(mode);
        DefaultSelection d(nullptr, mode);
        const Form& f = d.form();
        QCheckBox* network = mode == 0 ? f.m_cNetwork : f.m_cHttpNetwork;
        click(network);
        expectOptions(f, true);
        click(f.m_rAll);
        EXPECT_TRUE(f.m_rAll->isChecked());
        click(f.m_rExceptNetwork);
        EXPECT_TRUE(f.m_rExceptNetwork->isChecked());
        EXPECT_FALSE(f.m_rAll->isChecked());
        click(network); // off: hidden and cleared
        expectOptions(f, false);
        click(network); // on again: shown, still cleared
        expectOptions(f, true);
    }
}

TEST(DefaultSelection, SelectAllChecksEveryCategoryAndShowsTheOptionsUnchecked)
{
    ShellTestEnv env;
    {
        DefaultSelection d(nullptr, DefaultSelection::MediaCategories);
        const Form& f = d.form();
        click(f.m_cAll);
        for (QCheckBox* b : { f.m_cAlarm, f.m_cDevice, f.m_cRecord, f.m_cSystem, f.m_cDisplay, f.m_cNetwork,
                 f.m_cPairing, f.m_cAdvanced, f.m_cIntelligent })
            EXPECT_TRUE(b->isChecked()) << b->objectName().toStdString();
        expectOptions(f, true);
        click(f.m_rAll);
        // A second click on the select-all box unticks every category, the network one included,
        // which hides and clears the options.
        click(f.m_cAll); // everything off, the options hidden and cleared
        EXPECT_FALSE(f.m_cNetwork->isChecked());
        expectOptions(f, false);
        // A third click ticks everything again, so the options come back shown but unchosen.
        click(f.m_cAll);
        // Neither network option is a choice: Confirm waits for one.
        EXPECT_FALSE(f.m_bConfirm->isEnabled());
        click(f.m_rExceptNetwork);
        // Confirm copies the ticked boxes into d.media. Its nine category fields are all true here
        // because of the select-all click.
        click(f.m_bConfirm);
        EXPECT_TRUE(d.confirmed);
        EXPECT_TRUE(d.media.network);
        EXPECT_TRUE(d.media.display && d.media.record && d.media.advanced && d.media.intelligent
            && d.media.device && d.media.system && d.media.pairing && d.media.alarm);
        EXPECT_TRUE(d.media.exceptNetwork);
        // Only the chosen option is set, so "all" stays false once "except" was clicked.
        EXPECT_FALSE(d.media.all);
    }
    {
        DefaultSelection d(nullptr, DefaultSelection::WebCategories);
        const Form& f = d.form();
        click(f.m_cHttpAll);
        for (QCheckBox* b : { f.m_cHttpAI, f.m_cHttpAlarm, f.m_cHttpEvent, f.m_cHttpDevice, f.m_cHttpRecord,
                 f.m_cHttpSystem, f.m_cHttpChannel, f.m_cHttpNetwork })
            EXPECT_TRUE(b->isChecked()) << b->objectName().toStdString();
        expectOptions(f, true);
    }
}

TEST(DefaultSelection, ConfirmMapsTheWebForm)
{
    ShellTestEnv env;
    struct Case {
        const char* name;
        bool network;
        int option; // 0 none, 1 except, 2 all
        bool clearNetworkAfter; // network unchecked again before Confirm
        bool exceptNetwork;
        bool allNetwork;
    };
    // The third case shows that unticking the network after choosing "all" clears that choice, so
    // allNetwork is false on Confirm.
    const Case cases[] = {
        { "network, except", true, 1, false, true, false },
        { "network, all", true, 2, false, false, true },
        { "all chosen, then network off", true, 2, true, false, false },
        { "no network", false, 0, false, false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DefaultSelection d(nullptr, DefaultSelection::WebCategories);
        const Form& f = d.form();
        // Channel and event are ticked in every case. The other five web fields must therefore
        // stay false, whatever the network does.
        click(f.m_cHttpChannel);
        click(f.m_cHttpEvent);
        if (c.network)
            click(f.m_cHttpNetwork);
        if (c.option == 1)
            click(f.m_rExceptNetwork);
        if (c.option == 2)
            click(f.m_rAll);
        if (c.clearNetworkAfter)
            click(f.m_cHttpNetwork);
        click(f.m_bConfirm);
        EXPECT_TRUE(d.confirmed);
        EXPECT_TRUE(d.web.channel);
        EXPECT_TRUE(d.web.event);
        EXPECT_FALSE(d.web.record || d.web.alarm || d.web.device || d.web.system || d.web.ai);
        // The network field follows the box's final state: ticked and then unticked gives false.
        EXPECT_EQ(d.web.network, c.network && !c.clearNetworkAfter);
        EXPECT_EQ(d.web.exceptNetwork, c.exceptNetwork);
        EXPECT_EQ(d.web.allNetwork, c.allNetwork);
        // Each form writes only its own result struct, so d.media keeps its defaults after a
        // web-form Confirm.
        EXPECT_FALSE(d.media.display) << "the other form's result stays untouched";
    }
}

TEST(DefaultSelection, ConfirmMapsTheMediaForm)
{
    ShellTestEnv env;
    DefaultSelection d(nullptr, DefaultSelection::MediaCategories);
    const Form& f = d.form();
    click(f.m_cRecord);
    click(f.m_cPairing);
    click(f.m_cNetwork);
    click(f.m_rExceptNetwork);
    click(f.m_bConfirm);
    EXPECT_TRUE(d.confirmed);
    const DefaultSelection::MediaChoice& m = d.media;
    EXPECT_TRUE(m.record && m.pairing && m.network && m.exceptNetwork);
    EXPECT_FALSE(m.display || m.advanced || m.intelligent || m.device || m.system || m.alarm || m.all);
    EXPECT_FALSE(d.web.record);
}

TEST(DefaultSelection, CancelAndTheCloseButtonLeaveItUnconfirmed)
{
    ShellTestEnv env;
    {
        DefaultSelection d(nullptr, DefaultSelection::MediaCategories);
        click(d.form().m_cRecord);
        click(d.form().m_bCancel);
        EXPECT_FALSE(d.confirmed);
        EXPECT_FALSE(d.media.record) << "Cancel copies nothing";
        // Cancel and Confirm both close the dialog with Accepted, so only d.confirmed tells them
        // apart.
        EXPECT_EQ(d.result(), QDialog::Accepted) << "both buttons close alike";
    }
    {
        DefaultSelection d(nullptr, DefaultSelection::WebCategories);
        // The dialog is shown so that close() closes a visible window, as the title bar's close
        // button would.
        d.show();
        click(d.form().m_cHttpSystem);
        d.close();
        EXPECT_FALSE(d.confirmed);
        EXPECT_FALSE(d.web.system);
    }
}

TEST(DefaultSelection, TheResetTypeForm)
{
    ShellTestEnv env;
    {
        DefaultSelection d(nullptr, DefaultSelection::ResetType);
        const QComboBox* combo = d.form().m_pComCloudType;
        // The combo holds three entries, with texts 303, 302 and 301 in that order.
        ASSERT_EQ(combo->count(), 3);
        const int texts[] = { 303, 302, 301 };
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(combo->itemText(i), TextTable::text(texts[i]));
            // Each entry's tooltip repeats its text.
            EXPECT_EQ(combo->itemData(i, Qt::ToolTipRole).toString(), TextTable::text(texts[i]));
        }
        click(d.form().m_bConfirm);
        EXPECT_TRUE(d.confirmed);
        EXPECT_EQ(d.resetTypeIndex, 0) << "untouched: restore to the inactive state";
    }
    {
        DefaultSelection d(nullptr, DefaultSelection::ResetType);
        // The index is set directly without a click, and Confirm reads whatever index is current.
        d.form().m_pComCloudType->setCurrentIndex(2);
        click(d.form().m_bConfirm);
        EXPECT_EQ(d.resetTypeIndex, 2);
    }
}

TEST(DefaultSelection, TheLooksByEdition)
{
    struct Case {
        int edition;
        const char* look;
        bool defaultName;
    };
    // For each edition, the table gives the dialog's "look" property and whether Confirm is
    // renamed to QPushButtonDefault.
    const Case cases[] = {
        { 0, "", false },
        { 34, "wine", true },
        { 53, "wine", true },
        { 57, "teal", false },
        { 58, "grey", false },
        { 59, "amber", true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.edition);
        ShellTestOptions o;
        o.edition = c.edition;
        // The environment is rebuilt for each case, so the dialog is constructed under that case's
        // edition.
        ShellTestEnv env(o);
        DefaultSelection d(nullptr, DefaultSelection::WebCategories);
        // Where no look is set, the property is an invalid QVariant whose toString() is empty,
        // which matches the "" of edition 0.
        EXPECT_EQ(d.property("look").toString(), QLatin1String(c.look));
        const QString name
            = c.defaultName ? QStringLiteral("QPushButtonDefault") : QStringLiteral("m_bConfirm");
        EXPECT_EQ(d.form().m_bConfirm->objectName(), name);
    }
}

TEST(DefaultSelection, RunsThroughTheOneDialogSeam)
{
    ShellTestEnv env;
    DialogAnswers answers;
    int seen = 0;
    // Dialogs::exec hands the dialog to this handler instead of running its own loop, and the
    // handler's return value becomes exec's result.
    answers.onDialog = [&](QDialog& dialog) {
        ++seen;
        auto* d = qobject_cast<DefaultSelection*>(&dialog);
        EXPECT_NE(d, nullptr);
        // -1 is returned for a wrong dialog type, so the EXPECT_EQ on exec's result fails as well
        // as the cast check.
        if (!d)
            return -1;
        d->form().m_cHttpRecord->click();
        d->form().m_bConfirm->click();
        // After the Confirm click, result() holds the dialog's own answer, Accepted.
        return d->result();
    };
    DefaultSelection d(nullptr, DefaultSelection::WebCategories);
    EXPECT_EQ(Dialogs::exec(d), QDialog::Accepted);
    EXPECT_EQ(seen, 1);
    EXPECT_TRUE(d.confirmed);
    EXPECT_TRUE(d.web.record);
    // The seam records each dialog's window title, and exactly one was seen.
    EXPECT_EQ(answers.dialogTitles, QStringList { TextTable::text(221) });

    // An answer written for BaseDialogs closes a plain dialog unanswered.
    answers.onDialog = [](BaseDialog&) { return 0; };
    DefaultSelection other(nullptr, DefaultSelection::MediaCategories);
    // The BaseDialog answer does not apply to DefaultSelection, so exec reports ResultCancel and
    // nothing is confirmed.
    EXPECT_EQ(Dialogs::exec(other), ResultCancel);
    EXPECT_FALSE(other.confirmed);
}

TEST(DefaultSelection, NoNetworkResetWithoutItsOptionAndWhatAChoiceTakesIsSaidFirst)
{
    ShellTestEnv env;
    const QString password = TextTable::text(333);
    const QString address = TextTable::text(334);
    // The web and media forms must behave the same; only which select-all and network boxes are
    // used differs.
    for (const int mode : { DefaultSelection::WebCategories, DefaultSelection::MediaCategories }) {
        SCOPED_TRACE(mode);
        DefaultSelection d(nullptr, mode);
        const Form& f = d.form();
        QCheckBox* all = mode == DefaultSelection::WebCategories ? f.m_cHttpAll : f.m_cAll;
        QCheckBox* network = mode == DefaultSelection::WebCategories ? f.m_cHttpNetwork : f.m_cNetwork;
        // Nothing ticked means no network choice is pending, so Confirm starts enabled.
        EXPECT_TRUE(f.m_bConfirm->isEnabled()) << "nothing ticked yet";
        // "All" ticks the network and shows its two options, neither chosen:
        // nothing says which, so Confirm waits.
        click(all);
        EXPECT_TRUE(network->isChecked());
        EXPECT_FALSE(f.m_bConfirm->isEnabled());
        EXPECT_TRUE(d.networkChoicePending());
        // Calling the slot directly bypasses the disabled button, which shows that the slot itself
        // refuses to confirm while the choice is pending.
        d.OnClickConfirm();
        EXPECT_FALSE(d.confirmed) << "no confirmation without the choice";
        click(f.m_rExceptNetwork);
        EXPECT_TRUE(f.m_bConfirm->isEnabled());
        // "Except network" leaves the address alone, so no consequence is reported and the warning
        // label stays hidden.
        EXPECT_TRUE(d.consequences().isEmpty());
        EXPECT_TRUE(f.m_lWarning->isHidden());
        click(f.m_rAll);
        // The "all" option resets the network with its address, so consequences() returns text 334
        // and the label shows the same string.
        EXPECT_EQ(d.consequences(), address) << "the network with its address";
        EXPECT_FALSE(f.m_lWarning->isHidden());
        EXPECT_EQ(f.m_lWarning->text(), address);
        // Unticking the network drops the pending choice: Confirm is enabled and the consequences
        // are empty.
        click(network);
        EXPECT_TRUE(f.m_bConfirm->isEnabled()) << "no network, no option needed";
        EXPECT_TRUE(d.consequences().isEmpty());
        click(network);
        EXPECT_FALSE(f.m_bConfirm->isEnabled()) << "the options come back unchosen";
    }

    // The reset-type dialog's consequences depend only on the combo's current index. One dialog is
    // reused for all three indexes.
    DefaultSelection types(nullptr, DefaultSelection::ResetType);
    struct Case {
        int index;
        QString said;
    };
    // Index 0 reports the password, index 1 nothing, and index 2 both, joined with a newline,
    // password first.
    const Case cases[] = {
        { 0, password }, // to the inactive state
        { 1, QString() }, // restore defaults
        { 2, password + QLatin1Char('\n') + address }, // factory defaults
    };
    for (const Case& c : cases) {
        types.form().m_pComCloudType->setCurrentIndex(c.index);
        EXPECT_EQ(types.consequences(), c.said) << c.index;
        // The warning label is hidden exactly when the text is empty.
        EXPECT_EQ(types.form().m_lWarning->isHidden(), c.said.isEmpty());
        // The reset-type form has no pending choice, so Confirm is enabled at every index.
        EXPECT_TRUE(types.form().m_bConfirm->isEnabled());
    }
}
