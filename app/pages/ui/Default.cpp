/*
 * Runs a reset-to-defaults choice form: category check boxes, two network radio options and a
 * reset-type combo, shown or hidden by the session's device, the transport and what the device
 * offers. rangeJob builds the query of what the device offers, and takeRange stores the answer in
 * m_offered and m_types. updateResetOptions and applyRangeVisibility then set visibility from that
 * state. checkInput, losses and restoreJob read the choices back, and restoreJob packs them into a
 * DialogRestore::Choice.
 */
#include "pages/ui/Default.h"

#include "devices/GKDevice.h"
#include "shell/GKAppSetting.h"
#include "shell/TextTable.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QRadioButton>
#include <QVBoxLayout>

namespace
{

using DialogRestore::kPageItems;
using RestoreDefaults::Item;

// Hiding a box also unticks it, so a hidden box never stays ticked.
void showOrClear(QCheckBox* box, bool offered)
{
    if (!offered)
        box->setChecked(false);
    box->setVisible(offered);
}

} // namespace

Default::Default(QWidget* parent)
    : QWidget(parent)
    , ui(new Form)
{
    buildForm();
    retranslate();
    // Both radio options start hidden with the first one checked, until a ticked network box on a
    // device of the right kind shows them.
    ui->m_pChkNetWork_2->hide();
    ui->m_pChkNetWork_3->hide();
    ui->m_pChkNetWork_2->setChecked(true);
    connect(ui->m_pChkAll, &QCheckBox::clicked, this, &Default::OnAllCheck);
    connect(ui->m_pChkNetWork, &QCheckBox::clicked, this, &Default::on_m_pChkNetWork_clicked);
}

Default::~Default()
{
    // retranslate registers the page as an event receiver on every call, so the page is removed
    // here before it goes.
    GKAppSetting::instance()->removeEventReceiver(this);
    delete ui;
}

void Default::buildForm()
{
    setObjectName(QStringLiteral("Default"));
    Form& f = *ui;
    f.verticalLayout = new QVBoxLayout(this);
    f.verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    f.m_pComCloudType = new QComboBox(this);
    f.m_pComCloudType->setObjectName(QStringLiteral("m_pComCloudType"));
    f.m_pComCloudType->setMinimumWidth(180);
    f.m_pComCloudType->hide();
    f.verticalLayout->addWidget(f.m_pComCloudType, 0, Qt::AlignLeft);
    f.gridLayout = new QGridLayout;
    f.gridLayout->setObjectName(QStringLiteral("gridLayout"));
    f.gridLayout->setVerticalSpacing(10);
    const auto box = [this](const char* name) {
        auto* b = new QCheckBox(this);
        b->setObjectName(QLatin1String(name));
        return b;
    };
    const auto radio = [this](const char* name) {
        auto* b = new QRadioButton(this);
        b->setObjectName(QLatin1String(name));
        return b;
    };
    f.m_pChkDisplay = box("m_pChkDisplay");
    f.m_pChkRecord = box("m_pChkRecord");
    f.m_pChkAdvanced = box("m_pChkAdvanced");
    f.m_pChkIntel = box("m_pChkIntel");
    f.m_pChkAlarm = box("m_pChkAlarm");
    f.m_pChkNetWork = box("m_pChkNetWork");
    f.m_pChkNetWork_2 = radio("m_pChkNetWork_2");
    f.m_pChkNetWork_3 = radio("m_pChkNetWork_3");
    f.m_pChkDevice = box("m_pChkDevice");
    f.m_pChkSystem = box("m_pChkSystem");
    f.m_pChkAll = box("m_pChkAll");
    // Two boxes per grid row; the row++ on each column-1 add moves to the next row. So the network
    // box lands at row 3, column 1, its options at row 4, and the all box at row 5.
    int row = 0;
    f.gridLayout->addWidget(f.m_pChkDisplay, row, 0);
    f.gridLayout->addWidget(f.m_pChkRecord, row++, 1);
    f.gridLayout->addWidget(f.m_pChkAdvanced, row, 0);
    f.gridLayout->addWidget(f.m_pChkIntel, row++, 1);
    f.gridLayout->addWidget(f.m_pChkAlarm, row, 0);
    f.gridLayout->addWidget(f.m_pChkDevice, row++, 1);
    f.gridLayout->addWidget(f.m_pChkSystem, row, 0);
    f.gridLayout->addWidget(f.m_pChkNetWork, row++, 1);
    // The two network options under the network box, indented.
    auto* options = new QVBoxLayout;
    options->setContentsMargins(20, 0, 0, 0);
    options->addWidget(f.m_pChkNetWork_2);
    options->addWidget(f.m_pChkNetWork_3);
    f.gridLayout->addLayout(options, row++, 1);
    f.gridLayout->addWidget(f.m_pChkAll, row++, 0);
    f.verticalLayout->addLayout(f.gridLayout);
    f.verticalLayout->addStretch(1);
}

bool Default::overVlnet() const
{
    const GKAppSetting* settings = GKAppSetting::instance();
    // A set session's protocol takes precedence over the global setting. With webInterfaceOnly in
    // the profile this is false for any protocol, and without it only protocol 1 gives true.
    const int protocol = m_session ? m_session->protocol() : settings->protocol();
    return !settings->profile().devices.webInterfaceOnly && protocol == 1;
}

void Default::setTexts(bool web)
{
    const Form& f = *ui;
    // Only display, advanced and intel read a different entry per transport.
    f.m_pChkDisplay->setText(TextTable::text(web ? 34 : 69));
    f.m_pChkRecord->setText(TextTable::text(71));
    f.m_pChkAdvanced->setText(TextTable::text(web ? 194 : 66));
    f.m_pChkIntel->setText(TextTable::text(web ? 195 : 85));
    f.m_pChkAlarm->setText(TextTable::text(67));
    f.m_pChkNetWork->setText(TextTable::text(70));
    f.m_pChkNetWork_2->setText(TextTable::text(86));
    f.m_pChkNetWork_3->setText(TextTable::text(87));
    f.m_pChkDevice->setText(TextTable::text(68));
    f.m_pChkSystem->setText(TextTable::text(72));
}

void Default::retranslate()
{
    GKAppSetting* settings = GKAppSetting::instance();
    // Registered on every retranslate, including the constructor's, so the page receives language
    // and protocol events.
    settings->addEventReceiver(this);
    const EditionProfile& profile = settings->profile();
    // Uses web texts unless the global protocol is 1 and the edition does not force web texts. It
    // reads the global setting, not the session as overVlnet does.
    setTexts(profile.resetPage.webTexts || settings->protocol() != 1);
    if (profile.resetPage.selectAll)
        ui->m_pChkAll->setText(TextTable::text(219));
    else
        ui->m_pChkAll->hide();
}

void Default::customEvent(QEvent* event)
{
    // Both events rerun retranslate, which resets the texts by the global protocol.
    // updateResetOptions can later set them again for the session's device.
    if (event->type() == LanguageChangedEvent || event->type() == ProtocolChangedEvent)
        retranslate();
}

void Default::clearResetTypes()
{
    ui->m_pComCloudType->clear();
    ui->m_pComCloudType->hide();
    m_types.clear();
}

std::function<Default::RangeOutcome()> Default::rangeJob() const
{
    return DialogRestore::rangeJob(m_session, overVlnet());
}

bool Default::takeRange(const RangeOutcome& outcome)
{
    // Every item is first marked offered, so a failed or unanswered query leaves all categories
    // available.
    for (const Item item : kPageItems)
        m_offered[item] = 1;
    if (!outcome.asked || !outcome.answered)
        return false;
    for (const Item item : kPageItems)
        m_offered[item] = outcome.offered[item];
    // An empty type list in the answer keeps any earlier m_types rather than clearing them.
    if (!outcome.types.isEmpty())
        m_types = outcome.types;
    return true;
}

void Default::updateResetOptions()
{
    if (!m_session)
        return;
    const Form& f = *ui;
    // The ticks belong to the device they were made for: another device
    // starts from none, as a reset of the first one's choice would take
    // what its user never chose.
    const QString device = m_session->ip();
    // Compared by IP address. Switching to another address clears all ticks and rechecks the first
    // radio option; reopening the same address keeps the ticks.
    if (device != m_ticksFor) {
        clearTicks();
        m_ticksFor = device;
    }
    const bool web = !overVlnet();
    // A non-empty type list puts the combo in front, with its first entry selected.
    if (!m_types.isEmpty()) {
        f.m_pComCloudType->clear();
        f.m_pComCloudType->show();
        // Each entry carries its kind: the device's list may come in any
        // order, and the request must name what the user picked.
        for (const QByteArray& type : m_types) {
            // Types that kindOfType cannot map are left out, so the combo can hold fewer entries
            // than m_types.
            if (const auto kind = DialogReset::kindOfType(type))
                f.m_pComCloudType->addItem(TextTable::text(DialogReset::kindText(*kind)), int(*kind));
        }
        f.m_pComCloudType->setCurrentIndex(0);
    } else {
        f.m_pComCloudType->clear();
        f.m_pComCloudType->hide();
        const EditionProfile::ResetPage& rules = GKAppSetting::instance()->profile().resetPage;
        // An earlier session's type list hid every box: this session's
        // categories start from the page as it was built, whatever the page
        // showed before (the web's offered items narrow them below).
        for (QWidget* w : std::initializer_list<QWidget*> {
                 f.m_pChkDisplay, f.m_pChkRecord, f.m_pChkNetWork, f.m_pChkDevice, f.m_pChkSystem })
            w->show();
        f.m_pChkAll->setVisible(rules.selectAll);
        const VLNET_DEVICE_INFO block = m_session->deviceInfo();
        // The VLNet class gets the VLNet texts and takes AI from the device block. Any other class
        // gets the web texts and takes the event box from the edition rules.
        const int deviceClass = DialogReset::deviceClass(web, block);
        bool event = true;
        bool ai = false;
        if (deviceClass == DialogReset::kVlnetClass) {
            setTexts(false);
            ai = DialogReset::aiAbility(block);
        } else {
            setTexts(true);
            event = rules.eventForWebDevices;
        }
        if (rules.ai == EditionProfile::ResetPage::Ai::Always)
            ai = true;
        else if (rules.ai == EditionProfile::ResetPage::Ai::Never)
            ai = false;
        if (rules.eventAlways)
            f.m_pChkAdvanced->show();
        else
            showOrClear(f.m_pChkAdvanced, event);
        showOrClear(f.m_pChkIntel, ai);
        // The alarm box is always hidden and unticked on this path; only applyRangeVisibility can
        // show it again.
        showOrClear(f.m_pChkAlarm, false);
        // The options show only when the network box is ticked and the device is of the
        // network-options kind.
        const bool options = f.m_pChkNetWork->isChecked()
            && DialogReset::deviceKind(web, block) == DialogReset::kNetworkOptionsKind;
        f.m_pChkNetWork_2->setVisible(options);
        f.m_pChkNetWork_3->setVisible(options);
    }
    if (web)
        applyRangeVisibility();
}

void Default::applyRangeVisibility()
{
    const Form& f = *ui;
    // With reset types, every offered flag is zeroed and every box and option is hidden, leaving
    // only the combo.
    if (!m_types.isEmpty()) {
        for (const Item item : kPageItems)
            m_offered[item] = 0;
        for (QWidget* w : std::initializer_list<QWidget*> { f.m_pChkAdvanced, f.m_pChkAlarm, f.m_pChkAll,
                 f.m_pChkDevice, f.m_pChkDisplay, f.m_pChkIntel, f.m_pChkNetWork, f.m_pChkNetWork_2,
                 f.m_pChkNetWork_3, f.m_pChkRecord, f.m_pChkSystem })
            w->hide();
        return;
    }
    // Shown when offered but never hidden here, so otherwise the box keeps the visibility it
    // already had.
    if (m_offered[RestoreDefaults::ItemNetwork])
        f.m_pChkNetWork->show();
    // Needs both the offered network item and a ticked network box; this path does not look at the
    // device kind.
    const bool options = m_offered[RestoreDefaults::ItemNetwork] && f.m_pChkNetWork->isChecked();
    f.m_pChkNetWork_2->setVisible(options);
    f.m_pChkNetWork_3->setVisible(options);
    showOrClear(f.m_pChkAdvanced, m_offered[RestoreDefaults::ItemEvent]);
    showOrClear(f.m_pChkIntel, m_offered[RestoreDefaults::ItemAi]);
    showOrClear(f.m_pChkRecord, m_offered[RestoreDefaults::ItemRecord]);
    showOrClear(f.m_pChkDisplay, m_offered[RestoreDefaults::ItemChannel]);
    showOrClear(f.m_pChkDevice, m_offered[RestoreDefaults::ItemDevice]);
    showOrClear(f.m_pChkSystem, m_offered[RestoreDefaults::ItemSystem]);
    showOrClear(f.m_pChkAlarm, m_offered[RestoreDefaults::ItemAlarm]);
}

void Default::clearTicks()
{
    const Form& f = *ui;
    for (QCheckBox* b : { f.m_pChkDisplay, f.m_pChkRecord, f.m_pChkAdvanced, f.m_pChkIntel, f.m_pChkAlarm,
             f.m_pChkNetWork, f.m_pChkDevice, f.m_pChkSystem, f.m_pChkAll })
        b->setChecked(false);
    // The first network option, as the page was built.
    f.m_pChkNetWork_2->setChecked(true);
}

void Default::on_m_pChkNetWork_clicked(bool checked)
{
    if (!m_session)
        return;
    const bool web = !overVlnet();
    // Only devices of the network-options kind toggle the options; on other devices a click leaves
    // them as they are.
    if (DialogReset::deviceKind(web, m_session->deviceInfo()) != DialogReset::kNetworkOptionsKind)
        return;
    ui->m_pChkNetWork_2->setVisible(checked);
    ui->m_pChkNetWork_3->setVisible(checked);
}

void Default::OnAllCheck()
{
    const Form& f = *ui;
    const bool all = f.m_pChkAll->isChecked();
    // All eight category boxes follow the all box whether or not they are visible.
    for (QCheckBox* b : { f.m_pChkDisplay, f.m_pChkRecord, f.m_pChkAdvanced, f.m_pChkIntel, f.m_pChkNetWork,
             f.m_pChkDevice, f.m_pChkSystem, f.m_pChkAlarm })
        b->setChecked(all);
    if (all) {
        // Checking the second option unchecks the first, since both radio buttons share the page
        // as parent and are auto-exclusive.
        f.m_pChkNetWork_3->setChecked(true);
    } else {
        // Exclusive buttons: the checked one stays checked.
        f.m_pChkNetWork_2->setChecked(false);
        f.m_pChkNetWork_3->setChecked(false);
    }
}

int Default::checkInput() const
{
    const Form& f = *ui;
    for (const QCheckBox* b : { f.m_pChkAdvanced, f.m_pChkAlarm, f.m_pChkDevice, f.m_pChkDisplay,
             f.m_pChkNetWork, f.m_pChkRecord, f.m_pChkSystem, f.m_pChkIntel }) {
        if (b->isChecked())
            return Valid;
    }
    if (!m_types.isEmpty())
        return Valid;
    if (GKAppSetting::instance()->profile().resetPage.selectAll && f.m_pChkAll->isChecked())
        return Valid;
    // Valid requires a ticked category, a reset-type list, or a ticked all box in an edition that
    // shows it.
    return NothingChosen;
}

DialogReset::Checks Default::checks() const
{
    const Form& f = *ui;
    DialogReset::Checks c;
    c.display = f.m_pChkDisplay->isChecked();
    c.record = f.m_pChkRecord->isChecked();
    c.advanced = f.m_pChkAdvanced->isChecked();
    c.intel = f.m_pChkIntel->isChecked();
    c.alarm = f.m_pChkAlarm->isChecked();
    c.network = f.m_pChkNetWork->isChecked();
    // Records visibility as well as the check state, so a checked but hidden first option can be
    // told apart from a shown one.
    c.exceptShown = !f.m_pChkNetWork_2->isHidden();
    c.exceptChecked = f.m_pChkNetWork_2->isChecked();
    c.otherChecked = f.m_pChkNetWork_3->isChecked();
    c.device = f.m_pChkDevice->isChecked();
    c.system = f.m_pChkSystem->isChecked();
    return c;
}

DialogReset::Kind Default::chosenKind() const
{
    // restoreJob's reading of the combo: an entry without a kind counts as
    // the inactive kind.
    const QVariant kind = ui->m_pComCloudType->currentData();
    return kind.isValid() ? DialogReset::Kind(kind.toInt()) : DialogReset::Kind::Inactive;
}

DefaultSelection::Losses Default::losses() const
{
    // With reset types, the losses depend only on the chosen kind and not on any box.
    if (!m_types.isEmpty())
        return DefaultSelection::lossesOfResetType(int(chosenKind()));
    DefaultSelection::Losses losses;
    const DialogReset::Checks c = checks();
    if (overVlnet()) {
        // The record's network byte: "everything" takes the address along.
        losses.address = DialogReset::record(c, DialogReset::kVlnetClass).network == VLNET_RESET_NETWORK_ALL;
    } else {
        // The web body: the network without "except_network_param".
        const bool network = m_offered[RestoreDefaults::ItemNetwork] && c.network;
        const bool keepsParams = m_offered[RestoreDefaults::ItemExceptNetwork] && c.exceptChecked;
        // For example, network offered and ticked with the first option unticked loses the
        // address. Ticking that option, when ItemExceptNetwork is offered, keeps it.
        losses.address = network && !keepsParams;
    }
    return losses;
}

std::function<Default::RestoreOutcome()> Default::restoreJob() const
{
    if (!m_session)
        return {};
    DialogRestore::Choice choice;
    choice.overVlnet = overVlnet();
    choice.picked = checks();
    // Only web choices carry a reset type; over VLNet the ticks alone describe the reset.
    if (!choice.overVlnet && !m_types.isEmpty())
        choice.type = DialogReset::factoryType(chosenKind(), m_types);
    choice.offered = m_offered;
    return DialogRestore::restoreJob(m_session, choice);
}
