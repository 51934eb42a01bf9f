#include "pages/ui/DeviceInfoFrame.h"

#include "devices/DeviceInfoMng.h"
#include "devices/DeviceStatuses.h"
#include "devices/DeviceTexts.h"
#include "devices/ui/PasswordEdit.h"
#include "devices/ui/TextLimitEdit.h"
#include "operations/WorkerFrame.h"
#include "pages/ui/BatchPageRows.h"
#include "search/NetworkInput.h"
#include "search/table/ui/CheckBoxTableView.h"
#include "shell/ClockTimer.h"
#include "shell/GKAppSetting.h"
#include "shell/TextNumbers.h"
#include "shell/TextTable.h"
#include "shell/edition/PageEditions.h"
#include "shell/ui/Dialogs.h"
#include "shell/ui/LineEdit.h"
#include "shell/ui/ToolBarFrame.h"

#include <QCheckBox>
#include <QDebug>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <cstring>
#include <mutex>

// Outside any namespace: Q_INIT_RESOURCE names a global function.
static void initInfoQrc()
{
    Q_INIT_RESOURCE(pages);
}

namespace
{

// Language-table numbers of the page's texts.
enum DeviceInfoFrameText {
    SearchText = 10,
    StartIpText = 45,
    KeyIdText = 96, // ... to 103, in ProductField order
    RequiredText = 104,
    FunctionCodeText = 107,
    BoardIdText = 108,
    KeyIdFormatText = 109,
    PtzDefaultText = 111,
    EnableNtpText = 134,
    BadAddressText = 326,
};

constexpr int kSearchCheckMs = 1000;
constexpr quint16 kModifyWebPort = 80;
constexpr int kStaticAddress = 1;
constexpr int kBoardIdChars = 16;
// The key ID travels as one 32-bit word.
constexpr int kKeyIdDigits = 8;
const char kRequiredStyle[] = "border:1px solid rgb(134, 134, 134);";

const char* const kFieldNames[DeviceInfoFrame::ProductFieldCount] = { "KeyID", "BoardID", "MainBoardName",
    "ProductType", "DeviceType", "DeviceName", "FunctionCode", "CustomType" };

void initInfoResources()
{
    static std::once_flag once;
    std::call_once(once, initInfoQrc);
}

template <class W> W* named(W* widget, const char* name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

QLabel* label(QWidget* parent, const char* name)
{
    QLabel* l = named(new QLabel(parent), name);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return l;
}

bool isHexDigit(QChar c)
{
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
        || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
        || (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
}

// "0x" (either case of x), then hexadecimal digits: at most eight, since
// the device takes the key ID as one 32-bit word and a longer one would
// reach it as 0. The prefix alone passes.
bool isKeyId(const QString& text)
{
    if (text.size() < 2 || text.at(0) != QLatin1Char('0')
        || (text.at(1) != QLatin1Char('x') && text.at(1) != QLatin1Char('X')))
        return false;
    if (text.size() - 2 > kKeyIdDigits)
        return false;
    for (int i = 2; i < text.size(); ++i) {
        if (!isHexDigit(text.at(i)))
            return false;
    }
    return true;
}

bool isMainBoardName(const QString& text, const QStringList& prefixes)
{
    bool prefixed = false;
    for (const QString& p : prefixes)
        prefixed = prefixed || text.startsWith(p);
    if (!prefixed || text.isEmpty())
        return false;
    const QChar last = text.at(text.size() - 1);
    return last >= QLatin1Char('A') && last <= QLatin1Char('Z');
}

// `text` as UTF-8 into a zero-filled field; the page has checked that it
// fits with the terminating zero.
template <std::size_t N> QByteArray putText(char (&field)[N], const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    copyRecordText(field, N - 1, bytes);
    return bytes;
}

// The device's field of a product field's text; none for the key ID and the
// function code, which go as numbers.
const TextLimits::Row* productRow(DeviceInfoFrame::ProductField f)
{
    using TF = TextLimits::Field;
    static const TF kFields[DeviceInfoFrame::ProductFieldCount] = { TF::FieldCount, TF::BoardId,
        TF::MainBoardName, TF::ProductType, TF::DeviceType, TF::DeviceName, TF::FieldCount, TF::CustomType };
    const TF field = kFields[f];
    return field == TF::FieldCount ? nullptr : TextLimits::row(field, TextLimits::Transport::Vlnet);
}

// The limit of a Modify's credentials: VLNet's re-address record carries
// them in fields of its own; the multicast update sends only a digest of
// the password.
const TextLimits::Row* modifyRow(TextLimits::Field field)
{
    return WorkerFrame::transport() == WorkerFrame::Transport::VLNet
        ? TextLimits::row(field, TextLimits::Transport::Vlnet)
        : nullptr;
}

// The gateway and the mask go to the device as four bytes over VLNet,
// where a text that is no dotted address would become 0.0.0.0.
bool isDottedAddress(const QString& text)
{
    unsigned char bytes[4];
    return parseIPv4(text.toLatin1().constData(), bytes) == 1;
}

} // namespace

DeviceInfoFrame::DeviceInfoFrame(QWidget* parent)
    : BatchPage(BatchPageRows::deviceInfo(), parent)
{
    initInfoResources();
    setObjectName(QStringLiteral("DeviceInfoFrame"));
    setupUi();

    GKAppSetting* settings = GKAppSetting::instance();
    // The password edits get the default password: the default user only
    // equals it where the initial password is kept.
    m_pEditUser->setText(settings->defaultUser());
    m_pEditPassword->setText(settings->defaultPassword());
    m_pEditUser_2->setText(settings->defaultUser());
    m_pEditPassword_2->setText(settings->defaultPassword());
    for (QCheckBox* box : m_pCheck)
        box->setChecked(true);
    const PageEditions::Rules& rules = PageEditions::rules(settings->customerId());
    m_pStackWidget->setCurrentIndex(rules.deviceInfoTimeFace ? 1 : 0);
    // The face never changes: the other one takes no room.
    (rules.deviceInfoTimeFace ? Page1 : page)->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);

    QHeaderView* header = tableView()->horizontalHeader();
    header->resizeSection(0, 80);
    header->resizeSection(2, 135);
    header->resizeSection(4, 120);

    m_pSearchCheck = new ClockTimer(this);
    m_pSearchCheck->setInterval(kSearchCheckMs);
    connect(m_pSearchCheck, &ClockTimer::timeout, this, &DeviceInfoFrame::updateSearchButtons);

    connect(m_pBtnModify, &QPushButton::clicked, this, &DeviceInfoFrame::on_m_pBtnModify_clicked);
    connect(m_pBtnSet, &QPushButton::clicked, this, &DeviceInfoFrame::on_m_pBtnSet_clicked);
    connect(m_pBtnDefault, &QPushButton::clicked, this, &DeviceInfoFrame::on_m_pBtnDefault_clicked);
    connect(m_pBtnPTZDefault, &QPushButton::clicked, this, &DeviceInfoFrame::on_m_pBtnPTZDefault_clicked);
    connect(m_pBtnEnableNTP, &QPushButton::clicked, this, &DeviceInfoFrame::on_m_pBtnEnableNTP_clicked);
    connect(m_pBtnSearch, &QPushButton::clicked, this, &DeviceInfoFrame::on_m_pBtnSearch_clicked);
    connect(m_pBtnSearch_2, &QPushButton::clicked, this, &DeviceInfoFrame::on_m_pBtnSearch_2_clicked);
    retranslate();
}

DeviceInfoFrame::~DeviceInfoFrame() = default;

void DeviceInfoFrame::setupUi()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(tableView(), 1);

    m_pStackWidget = named(new QStackedWidget(this), "m_pStackWidget");
    layout->addWidget(m_pStackWidget);

    // The settings face: the network block, then the product block.
    Page1 = named(new QWidget(m_pStackWidget), "Page1");
    auto* faceRow = new QHBoxLayout(Page1);
    faceRow->setContentsMargins(10, 8, 10, 8);
    faceRow->setSpacing(16);

    auto* network = named(new QFrame(Page1), "DeviceInfoNetwork");
    auto* net = new QGridLayout(network);
    net->setContentsMargins(0, 0, 0, 0);
    net->setHorizontalSpacing(6);
    m_pLabelUser = label(network, "m_pLabelUser");
    // The credentials of every action of the face; a Modify over VLNet
    // carries them in a record of its own, whose fields it checks them
    // against before sending (on_m_pBtnModify_clicked).
    m_pEditUser = named(new UserNameEdit(network), "m_pEditUser");
    m_pLabelPassword = label(network, "m_pLabelPassword");
    m_pEditPassword = named(new PasswordEdit(network), "m_pEditPassword");
    m_pLabelStartIP = label(network, "m_pLabelStartIP");
    // The address edits take what a dotted address holds: 15 digits and dots.
    m_pEditStartIP = named(new IPLineEdit(network), "m_pEditStartIP");
    m_pLabelMediaPort = label(network, "m_pLabelMediaPort");
    m_pEditMediaPort = named(new QLineEdit(network), "m_pEditMediaPort");
    TextLimitEdit::markUnheld(m_pEditMediaPort, TextLimitEdit::Unheld::Number);
    m_pLabelGateway = label(network, "m_pLabelGateway");
    m_pEditGateway = named(new IPLineEdit(network), "m_pEditGateway");
    m_pLabelNetmask = label(network, "m_pLabelNetmask");
    m_pEditNetmask = named(new IPLineEdit(network), "m_pEditNetmask");
    m_pBtnSearch = named(new QPushButton(network), "m_pBtnSearch");
    m_pBtnModify = named(new QPushButton(network), "m_pBtnModify");
    const std::pair<QLabel*, QLineEdit*> netRows[]
        = { { m_pLabelUser, m_pEditUser }, { m_pLabelPassword, m_pEditPassword },
              { m_pLabelStartIP, m_pEditStartIP }, { m_pLabelMediaPort, m_pEditMediaPort },
              { m_pLabelGateway, m_pEditGateway }, { m_pLabelNetmask, m_pEditNetmask } };
    for (int i = 0; i < 6; ++i) {
        net->addWidget(netRows[i].first, i / 2, (i % 2) * 2);
        net->addWidget(netRows[i].second, i / 2, (i % 2) * 2 + 1);
        // Narrow enough that the two blocks' labels keep their whole texts
        // in the longest languages at the window's minimum width; an address
        // still fits.
        netRows[i].second->setMinimumWidth(110);
    }
    auto* netButtons = new QHBoxLayout();
    netButtons->addStretch(1);
    netButtons->addWidget(m_pBtnSearch);
    netButtons->addWidget(m_pBtnModify);
    net->addLayout(netButtons, 3, 0, 1, 4);
    faceRow->addWidget(network);

    auto* line = named(new QFrame(Page1), "DeviceInfoSeparator");
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    faceRow->addWidget(line);

    auto* product = named(new QFrame(Page1), "DeviceInfoProduct");
    auto* prod = new QGridLayout(product);
    prod->setContentsMargins(0, 0, 0, 0);
    prod->setHorizontalSpacing(6);
    for (int f = 0; f < ProductFieldCount; ++f) {
        const QByteArray name = kFieldNames[f];
        m_pCheck[f] = named(new QCheckBox(product), ("m_pCheck" + name).constData());
        m_pLabel[f] = named(new QLabel(product), ("m_pLabel" + name).constData());
        m_pEdit[f] = named(new QLineEdit(product), ("m_pEdit" + name).constData());
        m_pEdit[f]->setMinimumWidth(100);
        // The key ID and the function code are read and checked as a
        // number and a key's format before they go (checkAndBuildRecord);
        // the texts are held to their fields (holdTexts).
        if (!productRow(ProductField(f)))
            TextLimitEdit::markUnheld(m_pEdit[f], TextLimitEdit::Unheld::Number);
        // The label is the box's text, set apart so that the longest
        // languages fit: it names the box to a screen reader and a click
        // on it ticks the box.
        m_pLabel[f]->setBuddy(m_pCheck[f]);
        m_pLabel[f]->installEventFilter(this);
        const int row = f / 2;
        const int column = (f % 2) * 3;
        prod->addWidget(m_pCheck[f], row, column);
        prod->addWidget(m_pLabel[f], row, column + 1);
        prod->addWidget(m_pEdit[f], row, column + 2);
    }
    m_pBtnSet = named(new QPushButton(product), "m_pBtnSet");
    m_pBtnDefault = named(new QPushButton(product), "m_pBtnDefault");
    m_pBtnPTZDefault = named(new QPushButton(product), "m_pBtnPTZDefault");
    auto* prodButtons = new QHBoxLayout();
    prodButtons->addStretch(1);
    prodButtons->addWidget(m_pBtnSet);
    prodButtons->addWidget(m_pBtnDefault);
    prodButtons->addWidget(m_pBtnPTZDefault);
    prod->addLayout(prodButtons, 4, 0, 1, 6);
    faceRow->addWidget(product, 1);
    m_pStackWidget->addWidget(Page1);

    // The time face: the credentials of the NTP switch.
    page = named(new QWidget(m_pStackWidget), "page");
    auto* time = new QHBoxLayout(page);
    time->setContentsMargins(10, 8, 10, 8);
    m_pLabelUser_2 = label(page, "m_pLabelUser_2");
    m_pEditUser_2 = named(new UserNameEdit(page), "m_pEditUser_2");
    m_pLabelPassword_2 = label(page, "m_pLabelPassword_2");
    m_pEditPassword_2 = named(new PasswordEdit(page), "m_pEditPassword_2");
    m_pBtnSearch_2 = named(new QPushButton(page), "m_pBtnSearch_2");
    m_pBtnEnableNTP = named(new QPushButton(page), "m_pBtnEnableNTP");
    for (QWidget* w : std::initializer_list<QWidget*> {
             m_pLabelUser_2, m_pEditUser_2, m_pLabelPassword_2, m_pEditPassword_2 })
        time->addWidget(w);
    time->addStretch(1);
    time->addWidget(m_pBtnSearch_2);
    time->addWidget(m_pBtnEnableNTP);
    m_pStackWidget->addWidget(page);
    m_pStackWidget->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
}

void DeviceInfoFrame::retranslate()
{
    BatchPage::retranslate();
    m_pBtnSearch->setText(TextTable::text(SearchText));
    m_pBtnSearch_2->setText(TextTable::text(SearchText));
    m_pLabelUser->setText(TextTable::text(UserText));
    m_pLabelPassword->setText(TextTable::text(PasswordText));
    m_pLabelStartIP->setText(TextTable::text(StartIpText));
    // What the edit holds and Modify sends as the media port, over either
    // protocol (the web port of a Modify is 80): it is named as such, not
    // as the web port it would read as under the web protocol.
    m_pLabelMediaPort->setText(TextTable::text(MediaPortText));
    m_pLabelGateway->setText(TextTable::text(GatewayText));
    m_pLabelNetmask->setText(TextTable::text(MaskText));
    m_pBtnModify->setText(TextTable::text(ModifyText));
    for (int f = 0; f < ProductFieldCount; ++f) {
        m_pLabel[f]->setText(TextTable::text(KeyIdText + f));
        m_pCheck[f]->setAccessibleName(m_pLabel[f]->text());
    }
    m_pBtnSet->setText(TextTable::text(SetText));
    m_pBtnDefault->setText(TextTable::text(DefaultText));
    m_pBtnPTZDefault->setText(TextTable::text(PtzDefaultText));
    m_pLabelUser_2->setText(TextTable::text(UserText));
    m_pLabelPassword_2->setText(TextTable::text(PasswordText));
    m_pBtnEnableNTP->setText(TextTable::text(EnableNtpText));
    holdTexts();
}

void DeviceInfoFrame::holdTexts()
{
    // Again at every change of the language (the limits' lines).
    for (int f = 0; f < ProductFieldCount; ++f) {
        if (const TextLimits::Row* limit = productRow(ProductField(f)))
            TextLimitEdit::hold(m_pEdit[f], limit);
    }
}

bool DeviceInfoFrame::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        const auto* release = static_cast<QMouseEvent*>(event);
        for (int f = 0; f < ProductFieldCount; ++f) {
            if (watched != m_pLabel[f])
                continue;
            // Released over the label, as a button counts a click; a
            // disabled box (the page at work) ignores it.
            if (release->button() == Qt::LeftButton && m_pLabel[f]->rect().contains(release->pos()))
                m_pCheck[f]->click();
            break;
        }
    }
    return BatchPage::eventFilter(watched, event);
}

// ---- Busy state and Search -------------------------------------------------------

void DeviceInfoFrame::setActionsEnabled(bool enabled)
{
    m_actionsEnabled = enabled;
    for (QWidget* w : std::initializer_list<QWidget*> { m_pBtnModify, m_pBtnSet, m_pBtnDefault,
             m_pBtnPTZDefault, m_pEditUser, m_pEditPassword, m_pEditStartIP, m_pEditMediaPort, m_pEditGateway,
             m_pEditNetmask, m_pBtnEnableNTP })
        w->setEnabled(enabled);
    for (int f = 0; f < ProductFieldCount; ++f) {
        m_pCheck[f]->setEnabled(enabled);
        m_pEdit[f]->setEnabled(enabled);
    }
    updateSearchButtons();
}

bool DeviceInfoFrame::listedDeviceBusy(QString* which)
{
    for (DeviceInfo* d : DeviceInfoMng::instance()->devices()) {
        if (d->isBusy()) {
            if (which)
                *which = d->ip();
            return true;
        }
    }
    return false;
}

void DeviceInfoFrame::updateSearchButtons()
{
    const bool allowed = m_actionsEnabled && !listedDeviceBusy();
    m_pBtnSearch->setEnabled(allowed);
    m_pBtnSearch_2->setEnabled(allowed);
}

void DeviceInfoFrame::showEvent(QShowEvent* event)
{
    BatchPage::showEvent(event);
    updateSearchButtons();
    m_pSearchCheck->start();
}

void DeviceInfoFrame::hideEvent(QHideEvent* event)
{
    m_pSearchCheck->stop();
    BatchPage::hideEvent(event);
}

void DeviceInfoFrame::on_m_pBtnSearch_clicked()
{
    startSearch();
}

void DeviceInfoFrame::on_m_pBtnSearch_2_clicked()
{
    startSearch();
}

void DeviceInfoFrame::startSearch()
{
    // Deleting the listed devices under a session or a pool task would pull
    // them away from the work on them; the search page's own test refuses
    // alike.
    QString busy;
    if (listedDeviceBusy(&busy)) {
        GKAppSetting::instance()->log(QStringLiteral("DeviceInfoFrame::startSearch"), __LINE__,
            QStringLiteral("search refused: device %1 is busy").arg(busy));
        updateSearchButtons();
        return;
    }
    if (!toolBar())
        return; // no search page to ask
    // The search page replaces the list and reloads every page, this one
    // included, which ends the busy state.
    setBusy(false);
    tableModel()->clearDevices();
    work().clear();
    emit toolBar()->SearchRequest();
}

void DeviceInfoFrame::refreshDeviceTable()
{
    setBusy(true);
    BatchPage::refreshDeviceTable();
    updateSearchButtons();
}

void DeviceInfoFrame::onClickTableView(const QModelIndex& index)
{
    const DeviceInfo* device = tableModel()->deviceAt(index);
    if (!device)
        return;
    BatchPage::onClickTableView(index);
    m_pEditMediaPort->setText(QString::number(device->mediaPort()));
    m_pEditGateway->setText(device->gateway());
    m_pEditNetmask->setText(device->netmask());
}

// ---- Actions -----------------------------------------------------------------------

void DeviceInfoFrame::markPending(DeviceInfo* device, int operation)
{
    // Not setStatus: that would mark the family of the device's previous
    // operation, which another page's table shows, and tell its watchers.
    device->setFamilyStatus(DeviceInfo::LastStatus, DeviceStatus::Pending);
    device->setFamilyStatus(DeviceInfo::familyOf(operation), DeviceStatus::Pending);
}

void DeviceInfoFrame::runWithCredentials(
    WorkTask::Function entry, int operation, const QString& user, const QString& password)
{
    if (!takeCheckedDevices())
        return;
    startBatch(entry, -1, [&](DeviceInfo* d) {
        markPending(d, operation);
        d->setWorkParams(
            user, password, QString(), QString(), QString(), QString(), QString(), 0, 0, 0, 0, 0);
    });
}

void DeviceInfoFrame::on_m_pBtnDefault_clicked()
{
    runWithCredentials(
        &DeviceInfo::doSetParamWork, DeviceInfo::SdkDefault, m_pEditUser->text(), m_pEditPassword->text());
}

void DeviceInfoFrame::on_m_pBtnPTZDefault_clicked()
{
    runWithCredentials(
        &DeviceInfo::doPtzControlWork, DeviceInfo::PtzDefault, m_pEditUser->text(), m_pEditPassword->text());
}

void DeviceInfoFrame::on_m_pBtnEnableNTP_clicked()
{
    runWithCredentials(&DeviceInfo::doEnableNtpWork, DeviceInfo::EnableNtp, m_pEditUser_2->text(),
        m_pEditPassword_2->text());
}

void DeviceInfoFrame::on_m_pBtnModify_clicked()
{
    const QString startIp = m_pEditStartIP->text();
    const quint16 mediaPort = m_pEditMediaPort->text().toUShort();
    const QString gateway = m_pEditGateway->text();
    const QString mask = m_pEditNetmask->text();

    QLineEdit* missing = nullptr;
    if (startIp.isEmpty())
        missing = m_pEditStartIP;
    else if (mediaPort == 0)
        missing = m_pEditMediaPort;
    else if (gateway.isEmpty())
        missing = m_pEditGateway;
    else if (mask.isEmpty())
        missing = m_pEditNetmask;
    if (missing) {
        Dialogs::MessageRequest request;
        request.parent = this;
        request.textId = RequiredText;
        request.text = TextTable::text(RequiredText);
        request.titleId = row().refusalTitle;
        request.title = TextTable::text(row().refusalTitle);
        request.dialogStyleSheet = QString::fromLatin1(kRequiredStyle);
        Dialogs::message(request);
        missing->setFocus();
        return;
    }
    if (!isDottedAddress(gateway) || !isDottedAddress(mask)) {
        const bool gatewayBad = !isDottedAddress(gateway);
        refuse(gatewayBad ? BadGatewayText : BadMaskText);
        (gatewayBad ? m_pEditGateway : m_pEditNetmask)->setFocus();
        return;
    }
    const int title = row().refusalTitle;
    if (!TextLimitEdit::check(this, title, m_pEditUser, modifyRow(TextLimits::Field::ModifyUser))
        || !TextLimitEdit::check(this, title, m_pEditPassword, modifyRow(TextLimits::Field::ModifyPassword)))
        return;

    if (!takeCheckedDevices())
        return;
    const QList<DeviceInfo*> batch = work().workList();
    const QStringList addresses = consecutiveAddresses(startIp, batch.size());
    // A device given the subnet's network or broadcast address, or one
    // outside the subnet it is told it is in, drops off the network: the
    // whole batch is refused before anything is sent.
    const int unusable = firstUnusableAddress(addresses, mask);
    if (unusable >= 0) {
        GKAppSetting::instance()->log(QStringLiteral("DeviceInfoFrame::on_m_pBtnModify_clicked"), __LINE__,
            QStringLiteral("batch refused: %1 cannot be used under the mask %2")
                .arg(addresses.at(unusable), mask));
        refuse(BadAddressText);
        m_pEditStartIP->setFocus();
        return;
    }
    QStringList batchIps;
    for (const DeviceInfo* d : batch)
        batchIps << d->ip();
    QStringList listedIps;
    for (const DeviceInfo* d : DeviceInfoMng::instance()->devices())
        listedIps << d->ip();
    for (int i : addressesHeldByOthers(addresses, batchIps, listedIps)) {
        // The list may be stale: the user decides.
        GKAppSetting::instance()->log(QStringLiteral("DeviceInfoFrame::on_m_pBtnModify_clicked"), __LINE__,
            QStringLiteral("warning: %1 goes to %2, but a listed device holds it")
                .arg(addresses.at(i), batchIps.at(i)));
    }

    const QString user = m_pEditUser->text();
    const QString password = m_pEditPassword->text();
    int next = 0;
    startBatch(&DeviceInfo::doModifyWork, -1, [&](DeviceInfo* d) {
        markPending(d, DeviceInfo::Modify);
        d->setWorkParams(
            user, password, QString(), QString(), QString(), QString(), QString(), 0, 0, 0, 0, 0);
        // An empty address (after one that is no dotted address) keeps the
        // device's own.
        d->setNetworkParams(
            addresses.value(next++), mediaPort, kModifyWebPort, gateway, mask, kStaticAddress);
    });
}

bool DeviceInfoFrame::checkAndBuildRecord()
{
    bool any = false;
    for (QCheckBox* box : m_pCheck)
        any = any || box->isChecked();
    if (!any) {
        refuse(RequiredText);
        return false;
    }
    std::array<QString, ProductFieldCount> text;
    for (int f = 0; f < ProductFieldCount; ++f) {
        text[f] = m_pEdit[f]->text();
        if (m_pCheck[f]->isChecked() && text[f].isEmpty()) {
            refuse(RequiredText);
            return false;
        }
    }
    const auto checked = [this](ProductField f) { return m_pCheck[f]->isChecked(); };

    const PageEditions::Rules& rules = PageEditions::rules(GKAppSetting::instance()->customerId());
    if (checked(MainBoardName) && !isMainBoardName(text[MainBoardName], rules.mainBoardPrefixes)) {
        refuse(rules.mainBoardNameText);
        m_pEdit[MainBoardName]->setFocus();
        return false;
    }
    qint64 functionCode = 0;
    if (checked(FunctionCode)) {
        bool ok = false;
        functionCode = text[FunctionCode].toLongLong(&ok, 10);
        if (!ok) {
            refuse(FunctionCodeText);
            m_pEdit[FunctionCode]->clear();
            return false;
        }
    }
    if (checked(BoardId) && (text[BoardId].size() < 1 || text[BoardId].size() > kBoardIdChars)) {
        refuse(BoardIdText);
        return false;
    }
    if (checked(KeyId) && !isKeyId(text[KeyId])) {
        refuse(KeyIdFormatText);
        return false;
    }
    // Fields hold UTF-8 with a terminating zero: a longer text is refused
    // with its field's limit, never cut.
    for (int f = 0; f < ProductFieldCount; ++f) {
        if (checked(ProductField(f))
            && !TextLimitEdit::check(this, row().refusalTitle, m_pEdit[f], productRow(ProductField(f))))
            return false;
    }

    VLNET_DEVICE_INFO_RECORD record;
    std::memset(&record, 0, sizeof record);
    record.size = VLNET_PARAM_DEVICE_INFO_SIZE;
    if (checked(MainBoardName)) {
        qDebug().noquote() << "MainBoardName:"
                           << QString::fromUtf8(putText(record.main_board_name, text[MainBoardName]));
        record.changes |= VLNET_DEVICE_INFO_BOARD_NAME_CHANGED;
    }
    if (checked(ProductType)) {
        qDebug().noquote() << "ProductType:"
                           << QString::fromUtf8(putText(record.product_type, text[ProductType]));
        record.changes |= VLNET_DEVICE_INFO_PRODUCT_TYPE_CHANGED;
    }
    if (checked(DeviceType)) {
        qDebug().noquote() << "DeviceType:"
                           << QString::fromUtf8(putText(record.device_type, text[DeviceType]));
        record.changes |= VLNET_DEVICE_INFO_TYPE_CHANGED;
    }
    if (checked(DeviceName)) {
        qDebug().noquote() << "DeviceName:"
                           << QString::fromUtf8(putText(record.device_name, text[DeviceName]));
        record.changes |= VLNET_DEVICE_INFO_NAME_CHANGED;
    }
    if (checked(FunctionCode)) {
        record.function_code = functionCode;
        qDebug().noquote() << "FunctionCode:" << functionCode;
        record.changes |= VLNET_DEVICE_INFO_FUNCTION_CODE_CHANGED;
    }
    if (checked(CustomType)) {
        qDebug().noquote() << "CustomType:"
                           << QString::fromUtf8(putText(record.custom_type, text[CustomType]));
        record.changes |= VLNET_DEVICE_INFO_CUSTOM_TYPE_CHANGED;
    }
    m_record = record;
    return true;
}

void DeviceInfoFrame::on_m_pBtnSet_clicked()
{
    if (!checkAndBuildRecord())
        return;
    if (!takeCheckedDevices())
        return;
    const QString user = m_pEditUser->text();
    const QString password = m_pEditPassword->text();
    const QString keyId = m_pCheck[KeyId]->isChecked() ? m_pEdit[KeyId]->text() : QString();
    const QString boardId = m_pCheck[BoardId]->isChecked() ? m_pEdit[BoardId]->text() : QString();
    const VLNET_DEVICE_INFO_RECORD record = m_record;
    startBatch(&DeviceInfo::doSetInfoWork, -1, [&](DeviceInfo* d) {
        markPending(d, DeviceInfo::SetSdkDevInfo);
        d->setWorkParams(
            user, password, QString(), QString(), QString(), QString(), QString(), 0, 0, 0, 0, 0);
        d->setSdkDevInfoTexts(keyId, boardId);
        d->setSdkDevInfo(&record);
    });
}
