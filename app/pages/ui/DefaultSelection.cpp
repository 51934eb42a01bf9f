/*
 * Builds the restore-defaults choice dialog in code and, by mode, shows one of three forms: the
 * web category grid, the media category grid or the reset-type combo. The two network radio
 * buttons are shared by both category forms. Every change to a network box, a radio button or the
 * combo goes through updateConfirm, which disables Confirm while networkChoicePending holds and
 * shows what consequences reports above the buttons. Confirm copies the widgets of the mode's form
 * into web, media or resetTypeIndex and sets confirmed. Cancel clears it, and both then close with
 * accept.
 */
#include "pages/ui/DefaultSelection.h"

#include "pages/ui/PagesStyle.h"
#include "shell/GKAppSetting.h"
#include "shell/TextTable.h"
#include "shell/edition/RecoveryEditions.h"
#include "shell/ui/WidgetUtilities.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace
{

// Language-table numbers of the dialog's texts.
enum DefaultSelectionText {
    HttpAllText = 87,
    HttpChannelText = 236,
    HttpRecordText = 71,
    HttpEventText = 194,
    HttpAlarmText = 67,
    HttpAiText = 195,
    HttpNetworkText = 70,
    HttpDeviceText = 68,
    HttpSystemText = 72,
    MediaAllText = 235,
    AdvancedText = 209,
    AlarmText = 214,
    DeviceText = 211,
    DisplayText = 207,
    IntelligentText = 210,
    NetworkText = 215,
    PairingText = 213,
    RecordText = 208,
    SystemText = 212,
    ExceptNetworkText = 218,
    AllText = 219,
    DefaultConfirmText = 216,
    CancelText = 217,
    QuestionText = 220,
    TitleText = 221,
    FactoryText = 301,
    RestoreText = 302,
    InactiveText = 303,
};

void showEnabled(QWidget* w, bool on)
{
    w->setEnabled(on);
    w->setVisible(on);
}

} // namespace

// setupUi must run first because every later step uses the Form pointers. setTexts fills the combo
// before its signal is connected, so filling it never calls updateConfirm. The final updateConfirm
// then sets the starting state of Confirm and the warning.
DefaultSelection::DefaultSelection(QWidget* parent, int mode)
    : QDialog(parent)
    , mode(mode)
    , ui(std::make_unique<Form>())
{
    initPagesStyle();
    setObjectName(QStringLiteral("DefaultSelection"));
    setupUi();
    // The shared radio buttons follow the last of the two visibility calls, so the form being
    // shown is handled second. In ResetType mode both category calls hide the radios along with
    // their grids.
    switch (mode) {
    case WebCategories:
        setMediaVisible(false);
        showEnabled(ui->m_pComCloudType, false);
        ui->horizontalFrame_2->setVisible(false);
        setWebVisible(true);
        // The web network box starts unticked, so this hides both network options and unchecks
        // them.
        OnClickHttpNetwork();
        break;
    case MediaCategories:
        setWebVisible(false);
        showEnabled(ui->m_pComCloudType, false);
        ui->horizontalFrame_2->setVisible(false);
        setMediaVisible(true);
        // As in the web branch, the unticked network box hides both options and leaves neither
        // chosen.
        OnClickNetwork();
        break;
    default:
        setMediaVisible(false);
        setWebVisible(false);
        setResetTypeVisible(true);
        break;
    }
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    applyLook();
    setTexts();

    connect(ui->m_cNetwork, &QCheckBox::clicked, this, &DefaultSelection::OnClickNetwork);
    connect(ui->m_cHttpNetwork, &QCheckBox::clicked, this, &DefaultSelection::OnClickHttpNetwork);
    connect(ui->m_rExceptNetwork, &QRadioButton::clicked, this, &DefaultSelection::OnClickExcept);
    connect(ui->m_rAll, &QRadioButton::clicked, this, &DefaultSelection::OnClickAll);
    connect(ui->m_bConfirm, &QPushButton::clicked, this, &DefaultSelection::OnClickConfirm);
    connect(ui->m_bCancel, &QPushButton::clicked, this, &DefaultSelection::OnClickCancel);
    connect(ui->m_cAll, &QCheckBox::clicked, this, &DefaultSelection::OnClickMediaSelectAll);
    connect(ui->m_cHttpAll, &QCheckBox::clicked, this, &DefaultSelection::OnClickHttpSelectAll);
    // toggled fires on unchecking as well as checking, and also for networkOptions' programmatic
    // changes, so the warning and Confirm follow every state of the two options.
    for (QRadioButton* r : { ui->m_rExceptNetwork, ui->m_rAll })
        connect(r, &QRadioButton::toggled, this, &DefaultSelection::updateConfirm);
    connect(ui->m_pComCloudType, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
        &DefaultSelection::updateConfirm);
    updateConfirm();
}

DefaultSelection::~DefaultSelection() = default;

// The page stacks, from top to bottom: the tip, the web grid, the media grid, the network options
// row, the reset-type row, the warning and the buttons. Frames that the mode does not use are
// hidden by the constructor rather than left unbuilt.
void DefaultSelection::setupUi()
{
    Form& f = *ui;
    auto* page = new QVBoxLayout(this);
    f.m_lTip = new QLabel(this);
    f.m_lTip->setObjectName(QStringLiteral("m_lTip"));
    f.m_lTip->setWordWrap(true);
    page->addWidget(f.m_lTip);

    // Creates the box, stores it through the reference into its Form slot and returns it, so each
    // grid's list can create and record its boxes in one expression.
    const auto box = [](QWidget* parent, QCheckBox*& slot, const char* name) {
        slot = new QCheckBox(parent);
        slot->setObjectName(QLatin1String(name));
        return slot;
    };
    // Lays the listed boxes out row by row, three to a row, in list order.
    const auto grid = [&](QFrame*& frame, const char* name, std::initializer_list<QCheckBox*> boxes) {
        auto* g = new QGridLayout(frame);
        g->setContentsMargins(0, 0, 0, 0);
        int i = 0;
        for (QCheckBox* b : boxes) {
            // Index i goes to row i / 3 and column i % 3. For example, the tenth media box (i = 9,
            // the network box) lands alone at row 3, column 0, and the ninth web box (i = 8) at
            // row 2, column 2.
            g->addWidget(b, i / 3, i % 3);
            ++i;
        }
        frame->setObjectName(QLatin1String(name));
        page->addWidget(frame);
    };

    f.m_httpFrame = new QFrame(this);
    QWidget* h = f.m_httpFrame;
    grid(f.m_httpFrame, "m_httpFrame",
        { box(h, f.m_cHttpAll, "m_cHttpAll"), box(h, f.m_cHttpChannel, "m_cHttpChannel"),
            box(h, f.m_cHttpRecord, "m_cHttpRecord"), box(h, f.m_cHttpEvent, "m_cHttpEvent"),
            box(h, f.m_cHttpAlarm, "m_cHttpAlarm"), box(h, f.m_cHttpAI, "m_cHttpAI"),
            box(h, f.m_cHttpDevice, "m_cHttpDevice"), box(h, f.m_cHttpSystem, "m_cHttpSystem"),
            box(h, f.m_cHttpNetwork, "m_cHttpNetwork") });

    f.m_mediaFrame = new QFrame(this);
    QWidget* m = f.m_mediaFrame;
    grid(f.m_mediaFrame, "m_mediaFrame",
        { box(m, f.m_cAll, "m_cAll"), box(m, f.m_cDisplay, "m_cDisplay"), box(m, f.m_cRecord, "m_cRecord"),
            box(m, f.m_cAdvanced, "m_cAdvanced"), box(m, f.m_cIntelligent, "m_cIntelligent"),
            box(m, f.m_cDevice, "m_cDevice"), box(m, f.m_cSystem, "m_cSystem"),
            box(m, f.m_cPairing, "m_cPairing"), box(m, f.m_cAlarm, "m_cAlarm"),
            box(m, f.m_cNetwork, "m_cNetwork") });

    // The network options serve both category forms.
    auto* options = new QHBoxLayout;
    // The 20-pixel left margin indents the network options relative to the grids above them.
    options->setContentsMargins(20, 0, 0, 0);
    f.m_rExceptNetwork = new QRadioButton(this);
    f.m_rExceptNetwork->setObjectName(QStringLiteral("m_rExceptNetwork"));
    f.m_rAll = new QRadioButton(this);
    f.m_rAll->setObjectName(QStringLiteral("m_rAll"));
    options->addWidget(f.m_rExceptNetwork);
    options->addWidget(f.m_rAll);
    options->addStretch(1);
    page->addLayout(options);

    f.horizontalFrame_2 = new QFrame(this);
    f.horizontalFrame_2->setObjectName(QStringLiteral("horizontalFrame_2"));
    auto* typeRow = new QHBoxLayout(f.horizontalFrame_2);
    typeRow->setContentsMargins(0, 0, 0, 0);
    f.m_pComCloudType = new QComboBox(f.horizontalFrame_2);
    f.m_pComCloudType->setObjectName(QStringLiteral("m_pComCloudType"));
    typeRow->addWidget(f.m_pComCloudType);
    typeRow->addStretch(1);
    page->addWidget(f.horizontalFrame_2);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    f.m_bConfirm = new QPushButton(this);
    f.m_bConfirm->setObjectName(QStringLiteral("m_bConfirm"));
    f.m_bCancel = new QPushButton(this);
    f.m_bCancel->setObjectName(QStringLiteral("m_bCancel"));
    // Enter in the dialog must not confirm a destructive choice by itself.
    f.m_bConfirm->setAutoDefault(false);
    f.m_bCancel->setAutoDefault(false);
    buttons->addWidget(f.m_bConfirm);
    buttons->addWidget(f.m_bCancel);
    f.m_lWarning = new QLabel(this);
    f.m_lWarning->setObjectName(QStringLiteral("m_lWarning"));
    f.m_lWarning->setWordWrap(true);
    setStyleVariant(f.m_lWarning, "warning", QStringLiteral("true"));
    // Hidden until updateConfirm finds a non-empty warning.
    f.m_lWarning->hide();
    page->addWidget(f.m_lWarning);
    page->addLayout(buttons);
}

// Always false in ResetType mode, because only the mode's own network box is looked at. With the
// box ticked, either radio button counts as a choice.
bool DefaultSelection::networkChoicePending() const
{
    const Form& f = *ui;
    const bool network = (mode == WebCategories && f.m_cHttpNetwork->isChecked())
        || (mode == MediaCategories && f.m_cNetwork->isChecked());
    return network && !f.m_rExceptNetwork->isChecked() && !f.m_rAll->isChecked();
}

// For example, index 0 gives the password only, 1 gives neither, and 2 gives both. Any other
// index, such as -1 from an empty combo, gives neither.
DefaultSelection::Losses DefaultSelection::lossesOfResetType(int index)
{
    Losses losses;
    losses.password = index == 0 || index == 2;
    losses.address = index == 2;
    return losses;
}

// With neither loss the join of an empty list is an empty string, which updateConfirm reads as
// "hide the warning".
QString DefaultSelection::warning(const Losses& losses, Whom whom)
{
    const bool one = whom == Whom::OneDevice;
    QStringList lines;
    if (losses.password)
        lines << TextTable::text(one ? 342 : 333);
    if (losses.address)
        lines << TextTable::text(one ? 343 : 334);
    return lines.join(QLatin1Char('\n'));
}

// In the category modes the password is never counted as a loss. The address is lost only when the
// mode's network box is ticked and the "all" option is chosen, so "except network" adds no
// warning.
QString DefaultSelection::consequences() const
{
    const Form& f = *ui;
    Losses losses;
    if (mode == ResetType) {
        losses = lossesOfResetType(f.m_pComCloudType->currentIndex());
    } else {
        const bool network
            = mode == WebCategories ? f.m_cHttpNetwork->isChecked() : f.m_cNetwork->isChecked();
        losses.address = network && f.m_rAll->isChecked();
    }
    return warning(losses);
}

// Both parts are recomputed from the widgets on each call, so the order of the signals that call
// it does not matter.
void DefaultSelection::updateConfirm()
{
    // Neither option is a choice: the network's reset waits for one.
    ui->m_bConfirm->setEnabled(!networkChoicePending());
    const QString warning = consequences();
    ui->m_lWarning->setText(warning);
    ui->m_lWarning->setVisible(!warning.isEmpty());
}

void DefaultSelection::setTexts()
{
    Form& f = *ui;
    setWindowTitle(TextTable::text(TitleText));
    f.m_lTip->setText(TextTable::text(QuestionText));
    // The pairs are widget and language-table number, and one loop applies them all. This also
    // covers the widgets of whichever forms are hidden.
    const std::pair<QAbstractButton*, int> texts[] = {
        { f.m_cHttpAll, HttpAllText },
        { f.m_cHttpChannel, HttpChannelText },
        { f.m_cHttpRecord, HttpRecordText },
        { f.m_cHttpEvent, HttpEventText },
        { f.m_cHttpAlarm, HttpAlarmText },
        { f.m_cHttpAI, HttpAiText },
        { f.m_cHttpNetwork, HttpNetworkText },
        { f.m_cHttpDevice, HttpDeviceText },
        { f.m_cHttpSystem, HttpSystemText },
        { f.m_cAll, MediaAllText },
        { f.m_cAdvanced, AdvancedText },
        { f.m_cAlarm, AlarmText },
        { f.m_cDevice, DeviceText },
        { f.m_cDisplay, DisplayText },
        { f.m_cIntelligent, IntelligentText },
        { f.m_cNetwork, NetworkText },
        { f.m_cPairing, PairingText },
        { f.m_cRecord, RecordText },
        { f.m_cSystem, SystemText },
        { f.m_rExceptNetwork, ExceptNetworkText },
        { f.m_rAll, AllText },
        { f.m_bConfirm, DefaultConfirmText },
        { f.m_bCancel, CancelText },
    };
    for (const auto& t : texts)
        t.first->setText(TextTable::text(t.second));

    // Clearing first keeps a repeated call from appending the three entries a second time.
    f.m_pComCloudType->clear();
    // The order sets the combo's index numbering (0 inactive, 1 restore, 2 factory), which
    // resetTypeIndex and lossesOfResetType both rely on.
    for (int id : { InactiveText, RestoreText, FactoryText }) {
        const QString text = TextTable::text(id);
        f.m_pComCloudType->addItem(text);
        // The entry's own text is also stored as its tooltip.
        f.m_pComCloudType->setItemData(f.m_pComCloudType->count() - 1, text, Qt::ToolTipRole);
    }
    // Starts on index 0, so the dialog opens on the inactive-state reset and its password warning.
    f.m_pComCloudType->setCurrentIndex(0);
    fitComboBoxWidth(f.m_pComCloudType, QStringList());
}

// The look comes from the edition table, keyed by the application's customer id. With an empty
// variant the dialog keeps its default property values and object names.
void DefaultSelection::applyLook()
{
    const RecoveryEditions::DialogLook& look
        = RecoveryEditions::defaultSelectionLook(GKAppSetting::instance()->customerId());
    if (look.variant.isEmpty())
        return;
    setStyleVariant(this, "look", look.variant);
    if (look.defaultButtonName) {
        // Both buttons take the same object name, replacing the separate names they got in
        // setupUi.
        ui->m_bConfirm->setObjectName(QStringLiteral("QPushButtonDefault"));
        ui->m_bCancel->setObjectName(QStringLiteral("QPushButtonDefault"));
    }
}

void DefaultSelection::setMediaVisible(bool visible)
{
    const Form& f = *ui;
    // The list includes the two shared radio buttons, so hiding the media form also hides the
    // options the web form uses.
    for (QWidget* w : std::initializer_list<QWidget*> { f.m_cAll, f.m_cAlarm, f.m_cDevice, f.m_cDisplay,
             f.m_cRecord, f.m_cSystem, f.m_cNetwork, f.m_cPairing, f.m_cAdvanced, f.m_cIntelligent, f.m_rAll,
             f.m_rExceptNetwork })
        showEnabled(w, visible);
    f.m_mediaFrame->setVisible(visible);
}

void DefaultSelection::setWebVisible(bool visible)
{
    const Form& f = *ui;
    for (QWidget* w : std::initializer_list<QWidget*> { f.m_cHttpAI, f.m_cHttpAlarm, f.m_cHttpDevice,
             f.m_cHttpRecord, f.m_cHttpSystem, f.m_cHttpChannel, f.m_cHttpNetwork, f.m_cHttpAll,
             f.m_cHttpEvent, f.m_rAll, f.m_rExceptNetwork })
        showEnabled(w, visible);
    f.m_httpFrame->setVisible(visible);
}

void DefaultSelection::setResetTypeVisible(bool visible)
{
    showEnabled(ui->m_pComCloudType, visible);
    ui->horizontalFrame_2->setVisible(visible);
}

// Each call unchecks both options whatever their earlier state. As a result, ticking or unticking
// a network box always leaves no option chosen, and Confirm waits again while the box is ticked.
void DefaultSelection::networkOptions(bool shown)
{
    if (shown) {
        showEnabled(ui->m_rExceptNetwork, true);
        showEnabled(ui->m_rAll, true);
    }
    // An exclusive radio button cannot be unchecked otherwise.
    for (QRadioButton* r : { ui->m_rExceptNetwork, ui->m_rAll }) {
        r->setAutoExclusive(false);
        r->setChecked(false);
        r->setAutoExclusive(true);
    }
    if (!shown) {
        showEnabled(ui->m_rExceptNetwork, false);
        showEnabled(ui->m_rAll, false);
    }
}

// Runs on both ticking and unticking: ticking shows fresh, unchosen options and unticking hides
// them.
void DefaultSelection::OnClickNetwork()
{
    networkOptions(ui->m_cNetwork->isChecked());
    updateConfirm();
}

void DefaultSelection::OnClickHttpNetwork()
{
    networkOptions(ui->m_cHttpNetwork->isChecked());
    updateConfirm();
}

void DefaultSelection::OnClickExcept()
{
    ui->m_rAll->setChecked(false);
}

void DefaultSelection::OnClickAll()
{
    ui->m_rExceptNetwork->setChecked(false);
}

// Ticking "select all" ticks all nine other media boxes, even if some were already ticked, and
// unticking it unticks them all. setChecked does not emit clicked, so the network box's handler is
// called directly to reset the options and Confirm.
void DefaultSelection::OnClickMediaSelectAll()
{
    const Form& f = *ui;
    const bool on = f.m_cAll->isChecked();
    for (QCheckBox* b : { f.m_cAlarm, f.m_cDevice, f.m_cRecord, f.m_cSystem, f.m_cDisplay, f.m_cNetwork,
             f.m_cPairing, f.m_cAdvanced, f.m_cIntelligent })
        b->setChecked(on);
    OnClickNetwork();
}

void DefaultSelection::OnClickHttpSelectAll()
{
    const Form& f = *ui;
    const bool on = f.m_cHttpAll->isChecked();
    for (QCheckBox* b : { f.m_cHttpAI, f.m_cHttpAlarm, f.m_cHttpEvent, f.m_cHttpDevice, f.m_cHttpRecord,
             f.m_cHttpSystem, f.m_cHttpChannel, f.m_cHttpNetwork })
        b->setChecked(on);
    // As with the media form, the network handler is called directly because setChecked emits no
    // clicked.
    OnClickHttpNetwork();
}

void DefaultSelection::OnClickConfirm()
{
    const Form& f = *ui;
    // A network reset without its option chosen is no choice.
    if (networkChoicePending())
        return;
    confirmed = true;
    if (mode == WebCategories) {
        web.channel = f.m_cHttpChannel->isChecked();
        web.record = f.m_cHttpRecord->isChecked();
        web.alarm = f.m_cHttpAlarm->isChecked();
        web.network = f.m_cHttpNetwork->isChecked();
        web.device = f.m_cHttpDevice->isChecked();
        web.system = f.m_cHttpSystem->isChecked();
        web.ai = f.m_cHttpAI->isChecked();
        web.event = f.m_cHttpEvent->isChecked();
        // "All" takes precedence, so at most one of the two web network flags is ever set, and
        // neither is set without the network box.
        web.allNetwork = web.network && f.m_rAll->isChecked();
        web.exceptNetwork = web.network && !web.allNetwork && f.m_rExceptNetwork->isChecked();
    } else if (mode == MediaCategories) {
        media.display = f.m_cDisplay->isChecked();
        media.record = f.m_cRecord->isChecked();
        media.advanced = f.m_cAdvanced->isChecked();
        media.intelligent = f.m_cIntelligent->isChecked();
        media.network = f.m_cNetwork->isChecked();
        media.device = f.m_cDevice->isChecked();
        media.system = f.m_cSystem->isChecked();
        media.exceptNetwork = f.m_rExceptNetwork->isChecked();
        media.pairing = f.m_cPairing->isChecked();
        media.alarm = f.m_cAlarm->isChecked();
        media.all = f.m_rAll->isChecked();
    } else {
        // After setTexts this is 0, 1 or 2, in the combo's own order.
        resetTypeIndex = f.m_pComCloudType->currentIndex();
    }
    accept();
}

void DefaultSelection::OnClickCancel()
{
    // Closes through accept, the same as Confirm, so only confirmed tells the caller that nothing
    // was chosen.
    confirmed = false;
    accept();
}
