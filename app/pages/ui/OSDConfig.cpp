/*
 * Reads and writes the on-screen texts of the checked devices as a batch: Query runs doGetOsdWork
 * with only the user and password, and Set runs doSetOsdWork with the channel name, both positions
 * and the time the button was pressed. Each report goes through removeWorkDevice and refreshRow,
 * which repaints the device's OSD cell; the first device a query reads successfully also fills the
 * form. Each position edit and its slider drive each other through textChanged and valueChanged,
 * with editToSlider cleaning the text to the slider's limit. resizeEvent moves the input widgets
 * between each group's row and grid, switching at kWideLayoutWidth.
 */
#include "pages/ui/OSDConfig.h"

#include "devices/ui/PasswordEdit.h"
#include "devices/ui/TextLimitEdit.h"
#include "operations/WorkerFrame.h"
#include "pages/OsdRules.h"
#include "pages/ui/BatchPageRows.h"
#include "pages/ui/PageInputs.h"
#include "pages/ui/PagesStyle.h"
#include "search/table/ui/CheckBoxTableView.h"
#include "shell/Clock.h"
#include "shell/GKAppSetting.h"
#include "shell/TextNumbers.h"
#include "shell/TextTable.h"
#include "shell/ui/WidgetUtilities.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QSlider>
#include <QVBoxLayout>

namespace
{

// Language-table numbers of the page's texts.
enum OSDConfigText {
    ChannelNameText = 182,
    OsdGroupText = 185,
};

// At most four characters per position edit; the larger limit, 551, needs only three digits.
constexpr int kPositionLength = 4;

// The channel name's field over the transport that will send it, and the
// width the devices show of it.
TextLimitEdit::Rows channelNameRows()
{
    // The limits follow the transport WorkerFrame uses now, so the same name can be held to
    // different byte counts under VLNet and under the web interface.
    const TextLimits::Transport transport = WorkerFrame::transport() == WorkerFrame::Transport::VLNet
        ? TextLimits::Transport::Vlnet
        : TextLimits::Transport::Web;
    return { TextLimits::row(TextLimits::Field::ChannelName, transport),
        TextLimits::row(TextLimits::Field::ChannelNameWidth, transport) };
}

} // namespace

OSDConfig::OSDConfig(QWidget* parent)
    : BatchPage(BatchPageRows::osdConfig(), parent)
    , ui(std::make_unique<Form>())
{
    initPagesStyle();
    setObjectName(QStringLiteral("OSDConfig"));
    setupUi();

    // The credential edits exist only after setupUi, so the defaults are filled here and not
    // earlier.
    PageInputs::fillDefaultCredentials(ui->m_pEditUserName, ui->m_pEditPassword);
    applyLooks();

    const Form& f = *ui;
    connect(f.m_SldX, &QSlider::valueChanged, this, &OSDConfig::OnSetXValue);
    connect(f.m_SldY, &QSlider::valueChanged, this, &OSDConfig::OnSetYValue);
    connect(f.m_SldDateX, &QSlider::valueChanged, this, &OSDConfig::OnSetDateXValue);
    connect(f.m_SldDateY, &QSlider::valueChanged, this, &OSDConfig::OnSetDateYValue);
    connect(f.m_pEditXvalue, &QLineEdit::textChanged, this, &OSDConfig::OnSetSldX);
    connect(f.m_pEditYValue, &QLineEdit::textChanged, this, &OSDConfig::OnSetSldY);
    connect(f.m_pEditDateXvalue, &QLineEdit::textChanged, this, &OSDConfig::OnSetDateSldX);
    connect(f.m_pEditdateYValue, &QLineEdit::textChanged, this, &OSDConfig::OnSetDateSldY);
    connect(f.m_pBtnQuery, &QPushButton::clicked, this, &OSDConfig::OnClickQuery);
    connect(f.m_pBtnSet, &QPushButton::clicked, this, &OSDConfig::OnClickSet);

    // This runs after the connections, so setting each position edit to "0" in retranslate also
    // moves its slider to 0 through OnSetSld*.
    retranslate();
    // m_layoutMode starts at 2, which matches neither mode, so this first call always places the
    // widgets; after that, resizeEvent switches only when the width crosses kWideLayoutWidth.
    applyLayout(0);
}

OSDConfig::~OSDConfig() = default;

void OSDConfig::setupUi()
{
    Form& f = *ui;
    QHBoxLayout* bottom = nullptr;
    f.inputs = addInputRow(bottom);
    // The table lists single-channel devices only (CheckBoxTableModel).
    addListNote(337);

    using PageInputs::label;
    // Each position edit is built the same way and differs only in its object name.
    const auto positionEdit = [](QWidget* parent, const char* name) {
        auto* e = new QLineEdit(parent);
        PageInputs::size(e, name, 44, 50);
        e->setMaxLength(kPositionLength);
        // A position, read as a number and kept within its slider's range.
        TextLimitEdit::markUnheld(e, TextLimitEdit::Unheld::Number);
        return e;
    };
    const auto slider = [](QWidget* parent, const char* name, int maximum) {
        auto* s = new QSlider(Qt::Horizontal, parent);
        s->setObjectName(QLatin1String(name));
        // The slider's range is 0 to its group's limit (kMaxX or kMaxY), which is the same limit
        // editToSlider holds its edit to.
        s->setRange(0, maximum);
        // No least width of its own: the main window leaves a slider the
        // layout has squeezed to nothing alone.
        s->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        return s;
    };

    f.m_pGroupUserInfo = new QGroupBox(f.inputs);
    f.m_pGroupUserInfo->setObjectName(QStringLiteral("m_pGroupUserInfo"));
    QWidget* u = f.m_pGroupUserInfo;
    f.m_pLabUserName = label(u, "m_pLabUserName");
    f.m_pEditUserName = PageInputs::userEdit(u, "m_pEditUserName");
    f.m_pLabPassword = label(u, "m_pLabPassword");
    f.m_pEditPassword = PageInputs::passwordEdit(u, "m_pEditPassword");

    f.m_pGroupOSDInfo = new QGroupBox(f.inputs);
    f.m_pGroupOSDInfo->setObjectName(QStringLiteral("m_pGroupOSDInfo"));
    QWidget* o = f.m_pGroupOSDInfo;
    f.m_pLabChnName = label(o, "m_pLabChnName");
    f.m_pEditChnName = new QLineEdit(o);
    PageInputs::size(f.m_pEditChnName, "m_pEditChnName", 120, 180);
    f.m_pLabX = label(o, "m_pLabX");
    f.m_pEditXvalue = positionEdit(o, "m_pEditXvalue");
    f.m_SldX = slider(o, "m_SldX", kMaxX);
    f.m_pLabY = label(o, "m_pLabY");
    f.m_pEditYValue = positionEdit(o, "m_pEditYValue");
    f.m_SldY = slider(o, "m_SldY", kMaxY);
    f.m_pLabDateX = label(o, "m_pLabDateX");
    f.m_pEditDateXvalue = positionEdit(o, "m_pEditDateXvalue");
    f.m_SldDateX = slider(o, "m_SldDateX", kMaxX);
    f.m_pLabdateY = label(o, "m_pLabdateY");
    f.m_pEditdateYValue = positionEdit(o, "m_pEditdateYValue");
    f.m_SldDateY = slider(o, "m_SldDateY", kMaxY);
    // Fixed texts in every language.
    f.m_pLabX->setText(QStringLiteral("ChnX:"));
    f.m_pLabY->setText(QStringLiteral("ChnY:"));
    f.m_pLabDateX->setText(QStringLiteral("DateX:"));
    f.m_pLabdateY->setText(QStringLiteral("DateY:"));

    f.m_pBtnQuery = new QPushButton(f.inputs);
    f.m_pBtnQuery->setObjectName(QStringLiteral("m_pBtnQuery"));
    f.m_pBtnSet = new QPushButton(f.inputs);
    f.m_pBtnSet->setObjectName(QStringLiteral("m_pBtnSet"));
    auto* buttons = new QVBoxLayout();
    // Query sits above Set in one column, and both get the same minimum size.
    for (QPushButton* b : { f.m_pBtnQuery, f.m_pBtnSet }) {
        b->setMinimumSize(72, 25);
        buttons->addWidget(b);
    }

    bottom->addWidget(f.m_pGroupUserInfo);
    bottom->addWidget(f.m_pGroupOSDInfo);
    // The stretch keeps the two groups on the left and pushes the button column to the right end
    // of the row.
    bottom->addStretch(1);
    bottom->addLayout(buttons);

    // A row and a grid per group; applyLayout fills one of them.
    auto* userBox = new QVBoxLayout(f.m_pGroupUserInfo);
    f.userRow = new QHBoxLayout();
    f.userGrid = new QGridLayout();
    userBox->addLayout(f.userRow);
    userBox->addLayout(f.userGrid);
    auto* osdBox = new QVBoxLayout(f.m_pGroupOSDInfo);
    f.osdRow = new QHBoxLayout();
    f.osdGrid = new QGridLayout();
    osdBox->addLayout(f.osdRow);
    osdBox->addLayout(f.osdGrid);
}

void OSDConfig::applyLooks()
{
    const PageEditions::PageLooks& looks = PageEditions::osdLooks(GKAppSetting::instance()->customerId());
    const Form& f = *ui;
    applyPageLooks(looks,
        { f.m_pEditUserName, static_cast<QLineEdit*>(f.m_pEditPassword), f.m_pEditChnName, f.m_pEditXvalue,
            f.m_pEditYValue, f.m_pEditDateXvalue, f.m_pEditdateYValue });
    if (looks.groupTitles)
        setStyleVariant(this, "groupTitles", true);
    if (looks.accentDateSlider)
        setStyleVariant(this, "dateSlider", QStringLiteral("accent"));
    if (!looks.groupBoxName.isEmpty()) {
        // Both groups get the same object name, which replaces the names setupUi gave them, so one
        // style rule can match both.
        f.m_pGroupUserInfo->setObjectName(looks.groupBoxName);
        f.m_pGroupOSDInfo->setObjectName(looks.groupBoxName);
    }
}

void OSDConfig::retranslate()
{
    BatchPage::retranslate();
    const Form& f = *ui;
    f.m_pGroupUserInfo->setTitle(TextTable::text(UserGroupText));
    f.m_pLabUserName->setText(TextTable::text(UserText));
    f.m_pLabPassword->setText(TextTable::text(PasswordText));
    f.m_pGroupOSDInfo->setTitle(TextTable::text(OsdGroupText));
    f.m_pLabChnName->setText(TextTable::text(ChannelNameText));
    f.m_pBtnQuery->setText(TextTable::text(QueryText));
    f.m_pBtnSet->setText(TextTable::text(SetText));
    // The positions start again from the corner; the sliders follow.
    for (QLineEdit* e : { f.m_pEditXvalue, f.m_pEditYValue, f.m_pEditDateXvalue, f.m_pEditdateYValue })
        e->setText(QStringLiteral("0"));
    // Here since retranslations come with every protocol change as well.
    TextLimitEdit::hold(f.m_pEditChnName, channelNameRows());
}

void OSDConfig::setActionsEnabled(bool enabled)
{
    ui->m_pBtnSet->setEnabled(enabled);
    ui->m_pBtnQuery->setEnabled(enabled);
}

QLineEdit* OSDConfig::passwordEdit() const
{
    return ui->m_pEditPassword;
}

QAbstractSlider* OSDConfig::sliderX() const
{
    return ui->m_SldX;
}

QAbstractSlider* OSDConfig::sliderY() const
{
    return ui->m_SldY;
}

QAbstractSlider* OSDConfig::sliderDateX() const
{
    return ui->m_SldDateX;
}

QAbstractSlider* OSDConfig::sliderDateY() const
{
    return ui->m_SldDateY;
}

// ---- The actions ------------------------------------------------------------

void OSDConfig::OnClickQuery()
{
    // If there are no checked devices or the credentials are refused, nothing starts and
    // m_fillFromQuery keeps its old value.
    if (!takeCheckedDevices())
        return;
    QString user, password;
    if (!readCredentials(ui->m_pEditUserName, ui->m_pEditPassword, user, password))
        return;
    startBatch(&DeviceInfo::doGetOsdWork, DeviceInfo::OsdFamily, [&](DeviceInfo* d) {
        // A query needs only the credentials; every other work parameter is left empty or 0.
        d->setWorkParams(
            user, password, QString(), QString(), QString(), QString(), QString(), 0, 0, 0, 0, 0);
    });
    // The first device that answers fills the form, ready for a Set.
    m_fillFromQuery = true;
    refreshRows();
}

void OSDConfig::OnClickSet()
{
    // One time for the whole batch, taken when the button was pressed.
    const QDateTime now = Clock::instance()->currentDateTime();
    if (!takeCheckedDevices())
        return;
    QString user, password;
    if (!readCredentials(ui->m_pEditUserName, ui->m_pEditPassword, user, password))
        return;
    const Form& f = *ui;
    // The positions come from the edits, which editToSlider has already cleaned, rather than from
    // the sliders.
    const int x = OsdRules::positionValue(f.m_pEditXvalue->text());
    const int y = OsdRules::positionValue(f.m_pEditYValue->text());
    const int dateX = OsdRules::positionValue(f.m_pEditDateXvalue->text());
    const int dateY = OsdRules::positionValue(f.m_pEditdateYValue->text());
    // Sent as typed, or refused whole; an empty name is the user's choice.
    if (!TextLimitEdit::check(this, row().refusalTitle, f.m_pEditChnName, channelNameRows()))
        return;
    const QString name = f.m_pEditChnName->text();
    // A Set cancels any query answer that has not yet filled the form, so a late answer cannot
    // overwrite the values being sent.
    m_fillFromQuery = false;
    startBatch(&DeviceInfo::doSetOsdWork, DeviceInfo::OsdFamily, [&](DeviceInfo* d) {
        // The lambda captures the locals by reference, including the time taken before the checks.
        d->setWorkParams(
            user, password, QString(), QString(), QString(), QString(), QString(), 0, 0, 0, 0, 0);
        d->setOsdParams(x, y, dateX, dateY, name);
        d->setDateTimeParam(now);
    });
    refreshRows();
}

// The OSD columns change with the status: a report repaints the whole row.
void OSDConfig::refreshRows()
{
    // Only devices in the current work list are repainted; other rows keep what they show.
    for (DeviceInfo* d : work().workList())
        refreshRow(d);
}

void OSDConfig::refreshRow(DeviceInfo* device)
{
    // A new search may have replaced the table's devices meanwhile.
    if (!tableModel()->devices().contains(device))
        return;
    tableModel()->updateDevice(device->statusCellIndex[CheckBoxTableModel::OsdTable], true);
    // The flag is cleared before fillForm, so a query fills the form from the first device that
    // reads successfully and from no other. Devices that fail leave the flag set for the next one.
    if (m_fillFromQuery && device->status(DeviceInfo::OsdFamily) == DeviceStatus::ReadSucceeded) {
        m_fillFromQuery = false;
        fillForm(*device);
    }
}

void OSDConfig::fillForm(const DeviceInfo& device)
{
    const Form& f = *ui;
    f.m_pEditChnName->setText(device.osdNameText);
    // "x,y" as the query keeps them; the edits move their sliders.
    const auto put = [](const QString& position, QLineEdit* x, QLineEdit* y) {
        // For example, "120, 40" puts "120" and "40" into the edits. A value such as "120" or
        // "1,2,3" does not split into two parts and leaves both edits as they were.
        const QStringList parts = position.split(QLatin1Char(','));
        if (parts.size() != 2)
            return;
        x->setText(parts.at(0).trimmed());
        y->setText(parts.at(1).trimmed());
    };
    // Each setText here fires textChanged, so the sliders move to the filled positions.
    put(device.osdNamePosText, f.m_pEditXvalue, f.m_pEditYValue);
    put(device.osdTimePosText, f.m_pEditDateXvalue, f.m_pEditdateYValue);
}

void OSDConfig::removeWorkDevice(DeviceInfo* device, bool remove)
{
    // Report hands each reported device to refreshRow, so its row repaints and, during a query,
    // can fill the form.
    work().report(device, remove, [this](DeviceInfo* d) { refreshRow(d); });
}

// ---- The inputs -------------------------------------------------------------

void OSDConfig::editToSlider(QLineEdit* edit, QSlider* slider, int limit)
{
    // The text is rewritten only when cleaning changed it. That setText fires textChanged again,
    // and the second pass finds the text already clean, which ends the loop.
    const OsdRules::Position p = OsdRules::cleanPosition(edit->text(), limit);
    if (edit->text() != p.text)
        edit->setText(p.text);
    // QSlider emits valueChanged only when the value changes, so the text the slider's slot writes
    // back cannot loop forever.
    slider->setValue(p.value);
}

void OSDConfig::OnSetSldX()
{
    editToSlider(ui->m_pEditXvalue, ui->m_SldX, kMaxX);
}

void OSDConfig::OnSetSldY()
{
    editToSlider(ui->m_pEditYValue, ui->m_SldY, kMaxY);
}

void OSDConfig::OnSetDateSldX()
{
    editToSlider(ui->m_pEditDateXvalue, ui->m_SldDateX, kMaxX);
}

void OSDConfig::OnSetDateSldY()
{
    editToSlider(ui->m_pEditdateYValue, ui->m_SldDateY, kMaxY);
}

void OSDConfig::OnSetXValue()
{
    // Writing the slider's value into the edit runs editToSlider again, and that call finds the
    // slider already at the same value.
    ui->m_pEditXvalue->setText(QString::number(ui->m_SldX->value()));
}

void OSDConfig::OnSetYValue()
{
    ui->m_pEditYValue->setText(QString::number(ui->m_SldY->value()));
}

void OSDConfig::OnSetDateXValue()
{
    ui->m_pEditDateXvalue->setText(QString::number(ui->m_SldDateX->value()));
}

void OSDConfig::OnSetDateYValue()
{
    ui->m_pEditdateYValue->setText(QString::number(ui->m_SldDateY->value()));
}

// ---- The layouts --------------------------------------------------------------

void OSDConfig::resizeEvent(QResizeEvent* event)
{
    BatchPage::resizeEvent(event);
    // With a width of 1580 or more the page uses mode 0 (wide); at 1579 it uses mode 1 (compact).
    const int mode = event->size().width() >= kWideLayoutWidth ? 0 : 1;
    // Widgets are moved only when the width crosses the boundary, not on every resize.
    if (mode != m_layoutMode)
        applyLayout(mode);
}

void OSDConfig::applyLayout(int mode)
{
    m_layoutMode = mode;
    const Form& f = *ui;
    const QList<QWidget*> user { f.m_pLabUserName, f.m_pEditUserName, f.m_pLabPassword, f.m_pEditPassword };
    const QList<QWidget*> names { f.m_pLabChnName, f.m_pEditChnName, f.m_pLabX, f.m_pEditXvalue, f.m_SldX,
        f.m_pLabY, f.m_pEditYValue, f.m_SldY };
    const QList<QWidget*> dates { f.m_pLabDateX, f.m_pEditDateXvalue, f.m_SldDateX, f.m_pLabdateY,
        f.m_pEditdateYValue, f.m_SldDateY };
    // Every widget leaves the layout it is in; the groups stay their parents.
    for (QWidget* w : user + names + dates) {
        f.userRow->removeWidget(w);
        f.userGrid->removeWidget(w);
        f.osdRow->removeWidget(w);
        f.osdGrid->removeWidget(w);
    }
    if (mode == 0) {
        // In wide mode each group puts all its widgets, in order, in its one row, and the grids
        // stay empty.
        for (QWidget* w : user)
            f.userRow->addWidget(w);
        for (QWidget* w : names + dates)
            f.osdRow->addWidget(w);
        return;
    }
    f.userGrid->addWidget(f.m_pLabUserName, 0, 0);
    f.userGrid->addWidget(f.m_pEditUserName, 0, 1);
    f.userGrid->addWidget(f.m_pLabPassword, 1, 0);
    f.userGrid->addWidget(f.m_pEditPassword, 1, 1);
    // In compact mode the name and the text positions fill row 0, columns 0 to 7.
    for (int i = 0; i < names.size(); ++i)
        f.osdGrid->addWidget(names.at(i), 0, i);
    // The dates under the positions.
    for (int i = 0; i < dates.size(); ++i)
        f.osdGrid->addWidget(dates.at(i), 1, i + 2);
}
