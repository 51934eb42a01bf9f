/*
 * The stream batch page. Query reads each checked device's stream, Set writes one stream template
 * to every checked device, and Set Time sends the current time. The template is a copy of one
 * device's stream record and is shared state under m_templateMutex. removeWorkDevice overwrites it
 * with every device that reports, and row clicks overwrite it through regroupAround. Set takes a
 * snapshot under the lock, then checkTemplate decides from the transport and the protocol the
 * template was read under whether to go, refuse, or show a popup.
 */
#include "pages/ui/StreamConfigFrame.h"

#include "devices/DeviceInfo.h"
#include "devices/ui/PasswordEdit.h"
#include "pages/ui/BatchPageRows.h"
#include "pages/ui/PageInputs.h"
#include "pages/ui/PagesStyle.h"
#include "search/table/ui/CheckBoxTableView.h"
#include "shell/GKAppSetting.h"
#include "shell/TextNumbers.h"
#include "shell/TextTable.h"
#include "shell/ui/Dialogs.h"
#include "shell/ui/WidgetUtilities.h"
#include "shell/ui/vlclientmsgpopup.h"

#include <QComboBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMutexLocker>
#include <QPushButton>
#include <QVBoxLayout>

namespace
{

// Language-table numbers of the page's texts.
enum StreamConfigFrameText {
    MainStreamText = 172,
    SubStreamText = 173,
    MobileStreamText = 174,
    SetTimeText = 179,
    NoTemplateText = 193,
};

// Index and item data of the third stream item, which is added only in editions that offer a
// mobile stream.
constexpr int kMobileStream = 2;
// Values compared with the settings' protocol().
constexpr int kVlnetProtocol = 1;
constexpr int kWebProtocol = 0;
constexpr quint8 kPopUpSeconds = 6;
// Table columns for the check box and the stream link.
constexpr int kCheckColumn = 0;
constexpr int kStreamLinkColumn = 1;

} // namespace

StreamConfigFrame::StreamConfigFrame(QWidget* parent)
    : BatchPage(BatchPageRows::streamConfig(), parent)
    , ui(std::make_unique<Form>())
{
    initPagesStyle();
    setObjectName(QStringLiteral("StreamConfigFrame"));
    setupUi();
    PageInputs::fillDefaultCredentials(ui->m_pEditUserName, ui->m_pEditPassword);
    applyLooks();
    connect(ui->m_pBtnQuery, &QPushButton::clicked, this, &StreamConfigFrame::OnClickQuery);
    connect(ui->m_pBtnSet, &QPushButton::clicked, this, &StreamConfigFrame::OnClickSet);
    connect(ui->m_pBtnSetTime, &QPushButton::clicked, this, &StreamConfigFrame::on_m_pBtnSetTime_clicked);
    retranslate();
}

StreamConfigFrame::~StreamConfigFrame() = default;

void StreamConfigFrame::setupUi()
{
    Form& f = *ui;
    QHBoxLayout* row = nullptr;
    f.inputs = addInputRow(row);
    // The table lists single-channel devices only (CheckBoxTableModel).
    addListNote(337);
    f.m_pLabUserName = PageInputs::label(f.inputs, "m_pLabUserName");
    f.m_pEditUserName = PageInputs::userEdit(f.inputs, "m_pEditUserName");
    f.m_pLabPassword = PageInputs::label(f.inputs, "m_pLabPassword");
    f.m_pEditPassword = PageInputs::passwordEdit(f.inputs, "m_pEditPassword");
    f.m_pStreamComBox = new QComboBox(f.inputs);
    f.m_pStreamComBox->setObjectName(QStringLiteral("m_pStreamComBox"));
    f.m_pStreamComBox->setMinimumHeight(25);
    f.m_pBtnQuery = PageInputs::button(f.inputs, "m_pBtnQuery");
    f.m_pBtnSet = PageInputs::button(f.inputs, "m_pBtnSet");
    f.m_pBtnSetTime = PageInputs::button(f.inputs, "m_pBtnSetTime");

    row->addWidget(f.m_pLabUserName);
    row->addWidget(f.m_pEditUserName);
    row->addWidget(f.m_pLabPassword);
    row->addWidget(f.m_pEditPassword);
    row->addWidget(f.m_pStreamComBox);
    row->addStretch(1);
    row->addWidget(f.m_pBtnQuery);
    row->addWidget(f.m_pBtnSet);
    row->addWidget(f.m_pBtnSetTime);
}

void StreamConfigFrame::applyLooks()
{
    applyPageLooks(PageEditions::streamLooks(GKAppSetting::instance()->customerId()),
        { ui->m_pEditUserName, ui->m_pEditPassword }, ui->m_pStreamComBox);
}

void StreamConfigFrame::retranslate()
{
    BatchPage::retranslate();
    Form& f = *ui;
    f.m_pLabUserName->setText(TextTable::text(UserText));
    f.m_pLabPassword->setText(TextTable::text(PasswordText));
    f.m_pBtnQuery->setText(TextTable::text(QueryText));
    f.m_pBtnSet->setText(TextTable::text(SetText));
    f.m_pBtnSetTime->setText(TextTable::text(SetTimeText));
    f.m_pStreamComBox->clear();
    // Each item's data equals its index because the items are appended in order; the actions read
    // currentIndex.
    f.m_pStreamComBox->addItem(TextTable::text(MainStreamText), 0);
    f.m_pStreamComBox->addItem(TextTable::text(SubStreamText), 1);
    if (PageEditions::offersMobileStream(GKAppSetting::instance()->customerId()))
        f.m_pStreamComBox->addItem(TextTable::text(MobileStreamText), kMobileStream);
    f.m_pStreamComBox->setCurrentIndex(0);
    // Measured in the font and padding the style sheet gives the box.
    fitComboBoxWidth(f.m_pStreamComBox, QStringList());
}

void StreamConfigFrame::setActionsEnabled(bool enabled)
{
    ui->m_pBtnQuery->setEnabled(enabled);
    ui->m_pBtnSet->setEnabled(enabled);
    ui->m_pBtnSetTime->setEnabled(enabled);
}

QLineEdit* StreamConfigFrame::passwordEdit() const
{
    return ui->m_pEditPassword;
}

// ---- The template ----------------------------------------------------------------

StreamConfigFrame::StreamTemplate StreamConfigFrame::streamTemplate() const
{
    // Returns a copy made under the lock, so the caller never holds a reference that a report
    // could overwrite.
    QMutexLocker lock(&m_templateMutex);
    return m_template;
}

// Copies the eight stream fields but not fromWeb; every caller holds m_templateMutex while writing
// m_template through this.
void StreamConfigFrame::copyRecord(const DeviceInfo& device, StreamTemplate& into)
{
    into.frameRateText = device.frameRateText;
    into.codecText = device.codecText;
    into.qualityLevel = device.qualityLevel;
    into.bitrate = device.bitrate;
    into.customBitrate = device.customBitrate;
    into.bitrateMode = device.bitrateMode;
    into.streamIndex = device.streamIndex;
    into.resolutionText = device.resolutionText;
}

void StreamConfigFrame::takeTemplateFrom(const DeviceInfo* device)
{
    // fromWeb records the protocol the record was read under; checkTemplate compares it with the
    // transport later.
    const bool fromWeb = GKAppSetting::instance()->protocol() == kWebProtocol;
    QMutexLocker lock(&m_templateMutex);
    copyRecord(*device, m_template);
    m_template.fromWeb = fromWeb;
}

StreamConfigFrame::TemplateCheck StreamConfigFrame::checkTemplate(
    WorkerFrame::Transport transport, int streamChoice, const StreamTemplate& stream)
{
    // Example over VLNet: frameRateText "25" with fromWeb false gives Go; the same with fromWeb
    // true gives OtherProtocol; an empty frameRateText gives Refused whatever the rest holds.
    if (transport == WorkerFrame::Transport::VLNet) {
        // Empty texts and zeros would overwrite every device's settings.
        if (stream.frameRateText.isEmpty())
            return TemplateCheck::Refused;
        return stream.fromWeb ? TemplateCheck::OtherProtocol : TemplateCheck::Go;
    }
    // Over the web the template must also be read from the chosen stream and carry a codec and
    // bitrateMode >= 0. Example: choosing stream 1 with a template read from stream 0 gives
    // Refused.
    if (streamChoice != stream.streamIndex || stream.frameRateText.isEmpty() || stream.codecText.isEmpty()
        || stream.bitrateMode < 0)
        return TemplateCheck::Refused;
    return stream.fromWeb ? TemplateCheck::Go : TemplateCheck::OtherProtocol;
}

// ---- Reports -------------------------------------------------------------------

void StreamConfigFrame::removeWorkDevice(DeviceInfo* device, bool remove)
{
    // A null report is ignored and leaves the template untouched.
    if (!device)
        return;
    // Taken from every reporting device, so after a batch the template holds the record of
    // whichever device reported last.
    takeTemplateFrom(device);
    // refreshRow is the row update for each report.
    work().report(device, remove, [this](DeviceInfo* d) { refreshRow(d); });
}

void StreamConfigFrame::refreshRow(DeviceInfo* device)
{
    // A new search may have replaced the table's devices meanwhile.
    if (tableModel()->devices().contains(device))
        tableModel()->updateDevice(device->statusCellIndex[row().tableKind], true);
}

void StreamConfigFrame::refreshDeviceTable()
{
    BatchPage::refreshDeviceTable();
    // The checked list is read again after the base rebuilds the table.
    tableModel()->updateCheckedList();
}

// ---- The actions -------------------------------------------------------------------

bool StreamConfigFrame::streamChoiceReachable()
{
    // Index 2 exists only in editions with a mobile stream, and it is refused under protocol 1.
    if (ui->m_pStreamComBox->currentIndex() == kMobileStream
        && GKAppSetting::instance()->protocol() == kVlnetProtocol) {
        refuse(WebInterfaceOnlyText);
        return false;
    }
    return true;
}

void StreamConfigFrame::warnIfMultiChannel(DeviceInfo* device)
{
    // The page sets one channel's streams; the device is handled all the same.
    if (device->channelCount() != 1)
        Dialogs::messageText(this, device->ip() + QStringLiteral(" not suppose!"));
}

void StreamConfigFrame::OnClickQuery()
{
    if (!takeCheckedDevices())
        return;
    QString user;
    QString password;
    // Short-circuit: the stream check runs, and can refuse, only after the credentials are
    // accepted.
    if (!readCredentials(ui->m_pEditUserName, ui->m_pEditPassword, user, password)
        || !streamChoiceReachable())
        return;
    const int stream = ui->m_pStreamComBox->currentIndex();
    // The chosen stream goes into the first number slot; the other numbers are 0.
    startBatch(&DeviceInfo::doGetStreamWork, DeviceInfo::StreamFamily, [&](DeviceInfo* d) {
        warnIfMultiChannel(d);
        d->setWorkParams(
            user, password, QString(), QString(), QString(), QString(), QString(), stream, 0, 0, 0, 0);
        refreshRow(d);
    });
}

void StreamConfigFrame::OnClickSet()
{
    // One time for the whole batch.
    const QDateTime now = QDateTime::currentDateTime();
    if (!takeCheckedDevices())
        return;
    QString user;
    QString password;
    if (!readCredentials(ui->m_pEditUserName, ui->m_pEditPassword, user, password)
        || !streamChoiceReachable())
        return;
    const int stream = ui->m_pStreamComBox->currentIndex();
    const WorkerFrame::Transport transport = WorkerFrame::transport();
    // Over VLNet an empty template is the first checked device's record,
    // read or not (the check below refuses one that holds nothing yet); the
    // flag stays as it was.
    DeviceInfo* first = work().workList().value(0);
    StreamTemplate t;
    {
        QMutexLocker lock(&m_templateMutex);
        // value(0) gives null for an empty work list, and then nothing is copied. The copy stays
        // in m_template for later clicks.
        if (transport == WorkerFrame::Transport::VLNet && m_template.frameRateText.isEmpty() && first)
            copyRecord(*first, m_template);
        // The batch uses this snapshot, so reports arriving during the batch do not change what is
        // sent.
        t = m_template;
    }
    switch (checkTemplate(transport, stream, t)) {
    case TemplateCheck::Go:
        break;
    case TemplateCheck::Refused:
        // Refused stops with the refusal text; OtherProtocol shows the same text in a popup for
        // kPopUpSeconds (6) seconds.
        refuse(NoTemplateText);
        return;
    case TemplateCheck::OtherProtocol:
        vlclientmsgpopup::instance()->showMessage(TextTable::text(NoTemplateText), kPopUpSeconds);
        return;
    }
    // The stream is the one chosen, not the one the template was read from.
    startBatch(&DeviceInfo::doSetStreamWork, DeviceInfo::StreamFamily, [&](DeviceInfo* d) {
        warnIfMultiChannel(d);
        d->setDateTimeParam(now);
        // Every device gets the same template and the same `now`, with the chosen stream in place
        // of the template's own.
        d->setWorkParams(user, password, password, QString(), t.frameRateText, t.codecText, t.resolutionText,
            stream, t.qualityLevel, t.bitrate, t.customBitrate, t.bitrateMode);
        refreshRow(d);
    });
}

void StreamConfigFrame::on_m_pBtnSetTime_clicked()
{
    const QDateTime now = QDateTime::currentDateTime();
    if (!takeCheckedDevices())
        return;
    // No checks: the edits as they are, empty ones too.
    const QString user = ui->m_pEditUserName->text();
    const QString password = ui->m_pEditPassword->text();
    const int stream = ui->m_pStreamComBox->currentIndex();
    // The stream index is still passed in, next to the time taken before the devices.
    startBatch(&DeviceInfo::doDateTimeWork, DeviceInfo::StreamFamily, [&](DeviceInfo* d) {
        d->setWorkParams(
            user, password, QString(), QString(), QString(), QString(), QString(), stream, 0, 0, 0, 0);
        d->setDateTimeParam(now);
        refreshRow(d);
    });
}

// ---- Row clicks --------------------------------------------------------------------

void StreamConfigFrame::onClickTableView(const QModelIndex& index)
{
    // Only the stream-link column keeps the base click handling; clicks in the check column are
    // ignored here.
    if (index.column() == kStreamLinkColumn) {
        BatchPage::onClickTableView(index);
        return;
    }
    if (index.column() == kCheckColumn)
        return;
    if (DeviceInfo* clicked = tableModel()->deviceAt(index))
        regroupAround(clicked);
}

void StreamConfigFrame::regroupAround(DeviceInfo* clicked)
{
    // A list of the click's own: the work list belongs to the batch, which
    // may still be running (the table stays clickable while the page is busy).
    QList<DeviceInfo*> order = tableModel()->shownDevices();
    // Kept so that the table can be put back in its earlier order below.
    const QList<DeviceInfo*> before = order;
    const int at = order.indexOf(clicked);
    if (at < 0)
        return;
    // Example: shown [A, B, C, D], where A, C and D share a model; a click on C gives [C, A, B,
    // D], then A stays at 1 and D moves to 1, ending [C, D, A, B]. The template is taken from C,
    // then A, then D.
    order.move(at, 0);
    const QString model = clicked->devType();
    // Takes the template from the clicked device and reports it with remove false.
    removeWorkDevice(clicked, false);
    // Each device of the same model goes right behind the clicked one, so
    // they end in the reverse of their order, and the template holds the
    // one moved last.
    for (int i = 1; i < order.size(); ++i) {
        DeviceInfo* d = order.at(i);
        if (d->devType() != model)
            continue;
        order.move(i, 1);
        removeWorkDevice(d, false);
    }
    // The table shows the regrouped order from here on.
    tableModel()->resetDevices(order);

    QList<DeviceInfo*> checked;
    tableModel()->checkedDevices(checked);
    // With nothing checked the new order stays.
    if (checked.isEmpty())
        return;
    const QString ip = clicked->ip();
    for (const DeviceInfo* d : checked) {
        // When the clicked device is checked (matched by IP), the new order stays.
        if (d->ip() == ip)
            return;
    }
    // An unchecked device clicked while others are checked: the table as it
    // was; the template stays taken.
    refreshDeviceTable();
    // Rebuilt first, then put back to the order kept before the click.
    tableModel()->resetDevices(before);
}
