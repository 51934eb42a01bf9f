// The stream settings page on the shared PageFixture: the template and what
// Set makes of it under each transport, the stream choice, the row click
// that regroups the table (and leaves a running batch alone), the reports
// that fill the template from pool threads, and SetTime without checks.
#include "PageFixture.h"
#include "devices/DeviceStatuses.h"
#include "pages/ui/BatchPageRows.h"
#include "pages/ui/StreamConfigFrame.h"
#include "shell/ClockTimer.h"
#include "shell/GKAppSetting.h"
#include "shell/ui/LineEdit.h"
#include "shell/ui/vlclientmsgpopup.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace test_stream_page
{

namespace
{

using Fixture = PageFixture<StreamConfigFrame>;
using Check = StreamConfigFrame::TemplateCheck;

ShellTestOptions options(int edition, int protocol)
{
    ShellTestOptions o;
    o.edition = edition;
    o.curpro = protocol;
    return o;
}

// A device's stream record as a query of `stream` leaves it.
void queried(DeviceInfo* d, int stream, const QString& frameRate = QStringLiteral("25"))
{
    d->frameRateText = frameRate;
    d->codecText = QStringLiteral("H265");
    d->resolutionText = QStringLiteral("1920*1080");
    d->bitrateMode = 1;
    d->bitrate = 4096;
    d->customBitrate = 3000;
    d->qualityLevel = 5;
    d->streamIndex = stream;
}

QStringList ips(const QList<DeviceInfo*>& devices)
{
    QStringList out;
    for (const DeviceInfo* d : devices)
        out << d->ip().section(QLatin1Char('.'), 3);
    return out;
}

// Devices of the given models at 192.168.1.1...
QList<DeviceInfo*> listModels(Fixture& f, const QStringList& models)
{
    TableDevices set;
    for (int i = 0; i < models.size(); ++i) {
        TableDeviceSpec spec;
        spec.ip = QStringLiteral("192.168.1.%1").arg(i + 1);
        spec.type = models[i];
        set.add(spec);
    }
    return f.list(set);
}

bool popUpShows(const QString& text)
{
    vlclientmsgpopup* p = vlclientmsgpopup::instance();
    return p->isVisible() && p->textLabel()->text() == text;
}

void hidePopUp()
{
    vlclientmsgpopup::instance()->hide();
}

} // namespace

// Set under each transport with each kind of template: the box, the pop-up
// or a submission. The template is taken through a report, under the
// protocol setting of the case.
TEST(StreamPage, SetChecksTheTemplateByTransport)
{
    enum Template { Empty, OtherStream, OtherProtocol, Complete };
    enum Outcome { Box, PopUp, Submitted };
    struct Case {
        int protocol; // 1 VLNet, 0 the web interface
        Template kind;
        Outcome outcome;
    } cases[] = {
        { 1, Empty, Box }, // the first device was never queried
        { 1, OtherStream, Submitted }, // VLNet sets the chosen stream
        { 1, OtherProtocol, PopUp },
        { 1, Complete, Submitted },
        { 0, Empty, Box },
        { 0, OtherStream, Box },
        { 0, OtherProtocol, PopUp },
        { 0, Complete, Submitted },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "protocol " << c.protocol << " template " << c.kind);
        hidePopUp();
        const int takenUnder = c.kind == OtherProtocol ? 1 - c.protocol : c.protocol;
        Fixture f(options(0, takenUnder), 3);
        if (c.kind != Empty) {
            queried(f.devices[2], c.kind == OtherStream ? 1 : 0);
            f.page->removeWorkDevice(f.devices[2], false);
        }
        if (takenUnder != c.protocol)
            GKAppSetting::instance()->setProtocol(c.protocol);
        QApplication::sendPostedEvents();
        ASSERT_EQ(GKAppSetting::instance()->protocol(), c.protocol);
        f.check(0);
        f.check(1);
        f.page->OnClickSet();
        EXPECT_EQ(f.answers.messageTextIds(), c.outcome == Box ? QList<int> { 193 } : QList<int>());
        EXPECT_EQ(popUpShows(TextTable::text(193)), c.outcome == PopUp);
        if (c.outcome != Submitted) {
            EXPECT_TRUE(f.tasks.empty());
            EXPECT_FALSE(f.page->isBatchRunning());
            EXPECT_EQ(f.devices[0]->status(DeviceInfo::StreamFamily), -1);
            continue;
        }
        EXPECT_EQ(f.taskDevices(), (QList<DeviceInfo*> { f.devices[0], f.devices[1] }));
        for (const PageFixtureTask& t : f.tasks)
            EXPECT_EQ(t.function, &DeviceInfo::doSetStreamWork);
        for (DeviceInfo* d : { f.devices[0], f.devices[1] }) {
            EXPECT_EQ(d->status(DeviceInfo::StreamFamily), DeviceStatus::Pending);
            EXPECT_EQ(d->streamConfigPage, f.page.get());
            EXPECT_EQ(d->frameRateText, QStringLiteral("25"));
            EXPECT_EQ(d->codecText, QStringLiteral("H265"));
            EXPECT_EQ(d->resolutionText, QStringLiteral("1920*1080"));
            EXPECT_EQ(d->bitrate, 4096);
            // The record keeps what its transport sends.
            if (c.protocol == 0) {
                EXPECT_EQ(d->customBitrate, 3000);
            } else {
                EXPECT_EQ(d->qualityLevel, 5);
            }
            EXPECT_EQ(d->bitrateMode, 1);
            EXPECT_EQ(d->streamIndex, 0) << "the combo's stream, not the template's";
            EXPECT_EQ(d->newPassword, d->password);
            EXPECT_TRUE(d->dateTime.isValid());
        }
        EXPECT_EQ(f.devices[0]->dateTime, f.devices[1]->dateTime) << "one time per action";
        EXPECT_TRUE(f.page->isBatchRunning());
        EXPECT_TRUE(f.page->checkTimer()->isActive());
    }
    hidePopUp();
}

// Over VLNet an empty template is copied from the first checked device:
// a queried one is sent, an unqueried one refused (its empty texts and
// zeros would overwrite every device's stream settings).
TEST(StreamPage, VlnetSetCopiesTheFirstCheckedDeviceOnlyWhenItWasQueried)
{
    Fixture f(options(0, 1), 3);
    queried(f.devices[1], 1, QStringLiteral("15"));
    f.check(1);
    f.check(2);
    f.page->OnClickSet();
    EXPECT_TRUE(f.answers.messages.empty());
    ASSERT_EQ(f.tasks.size(), 2u);
    EXPECT_EQ(f.devices[2]->frameRateText, QStringLiteral("15"));
    EXPECT_EQ(f.page->streamTemplate().frameRateText, QStringLiteral("15"));
    EXPECT_FALSE(f.page->streamTemplate().fromWeb);
}

TEST(StreamPage, TheTemplateRulesAsATable)
{
    using T = WorkerFrame::Transport;
    StreamConfigFrame::StreamTemplate complete;
    complete.frameRateText = QStringLiteral("25");
    complete.codecText = QStringLiteral("H264");
    complete.streamIndex = 1;
    complete.bitrateMode = 0;
    auto with = [&](auto change) {
        StreamConfigFrame::StreamTemplate t = complete;
        change(t);
        return t;
    };
    const auto web = with([](auto& t) { t.fromWeb = true; });
    struct Case {
        const char* name;
        T transport;
        int choice;
        StreamConfigFrame::StreamTemplate stream;
        Check check;
    } cases[] = {
        { "vlnet complete", T::VLNet, 0, complete, Check::Go },
        { "vlnet no frame rate", T::VLNet, 1, with([](auto& t) { t.frameRateText.clear(); }),
            Check::Refused },
        { "vlnet taken from the web", T::VLNet, 1, web, Check::OtherProtocol },
        { "web complete", T::Web, 1, web, Check::Go },
        { "web other stream", T::Web, 0, web, Check::Refused },
        { "web no codec", T::Web, 1, with([](auto& t) {
             t.fromWeb = true;
             t.codecText.clear();
         }),
            Check::Refused },
        { "web negative control", T::Web, 1, with([](auto& t) {
             t.fromWeb = true;
             t.bitrateMode = -1;
         }),
            Check::Refused },
        { "web taken over VLNet", T::Web, 1, complete, Check::OtherProtocol },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(StreamConfigFrame::checkTemplate(c.transport, c.choice, c.stream), c.check);
    }
}

TEST(StreamPage, TheStreamChoiceAndItsRefusals)
{
    {
        Fixture f(options(0, 1), 2);
        QComboBox* box = f.page->form().m_pStreamComBox;
        EXPECT_EQ(box->count(), 2) << "no mobile stream";
        EXPECT_EQ(box->itemData(1).toInt(), 1);
    }
    for (int edition : { 43, 44, 56 }) {
        SCOPED_TRACE(edition);
        Fixture f(options(edition, 1), 2);
        QComboBox* box = f.page->form().m_pStreamComBox;
        ASSERT_EQ(box->count(), 3);
        EXPECT_EQ(box->itemText(2), TextTable::text(174));
        box->setCurrentIndex(2);
        f.check(0);
        f.page->OnClickQuery();
        queried(f.devices[0], 2);
        f.page->removeWorkDevice(f.devices[0], false);
        f.page->OnClickSet();
        EXPECT_EQ(f.answers.messageTextIds(), (QList<int> { 261, 261 }));
        EXPECT_TRUE(f.tasks.empty());
        // A retranslation goes back to the main stream.
        QApplication::postEvent(f.page.get(), new QEvent(LanguageChangedEvent));
        QApplication::sendPostedEvents();
        EXPECT_EQ(box->currentIndex(), 0);
    }
    Fixture f(options(0, 0), 2);
    f.page->OnClickQuery();
    f.check(0);
    f.page->form().m_pEditUserName->clear();
    f.page->OnClickQuery();
    f.page->OnClickSet();
    EXPECT_EQ(f.answers.messageTextIds(), (QList<int> { 51, 222, 222 }));
    EXPECT_TRUE(f.tasks.empty());
}

TEST(StreamPage, QueryAndSetTimeSubmitTheirOperations)
{
    Fixture f(options(0, 0), 3);
    f.check(0);
    f.check(1);
    f.page->form().m_pStreamComBox->setCurrentIndex(1);
    // A device that shows more channels by now is warned of and handled.
    f.devices[1]->searchRecord.sdk.channel_number = 4;
    f.page->OnClickQuery();
    ASSERT_EQ(f.answers.messages.size(), 1u);
    EXPECT_EQ(f.answers.messages[0].text, QStringLiteral("192.168.1.2 not suppose!"));
    EXPECT_EQ(f.taskDevices(), (QList<DeviceInfo*> { f.devices[0], f.devices[1] }));
    EXPECT_EQ(f.tasks[0].function, &DeviceInfo::doGetStreamWork);
    EXPECT_EQ(f.devices[1]->streamIndex, 1);
    EXPECT_EQ(f.devices[1]->status(DeviceInfo::StreamFamily), DeviceStatus::Pending);
    for (DeviceInfo* d : { f.devices[0], f.devices[1] })
        f.page->removeWorkDevice(d, true);
    QApplication::sendPostedEvents();
    ASSERT_FALSE(f.page->isBatchRunning());

    // SetTime checks nothing: empty credentials go as they are.
    f.tasks.clear();
    f.answers.messages.clear();
    f.page->form().m_pEditUserName->clear();
    f.page->form().m_pEditPassword->clear();
    f.page->on_m_pBtnSetTime_clicked();
    EXPECT_TRUE(f.answers.messages.empty());
    ASSERT_EQ(f.tasks.size(), 2u);
    EXPECT_EQ(f.tasks[0].function, &DeviceInfo::doDateTimeWork);
    EXPECT_TRUE(f.devices[0]->user.isEmpty());
    EXPECT_TRUE(f.devices[0]->dateTime.isValid());
    EXPECT_EQ(f.devices[0]->dateTime, f.devices[1]->dateTime);
}

// The row click: the clicked device first, the devices of its model right
// behind it in the reverse of their order, the template from the one moved
// last; with checked devices none of which is the clicked one, the old order.
TEST(StreamPage, ARowClickRegroupsTheTableAroundTheModel)
{
    {
        Fixture f(options(0, 0), 0);
        const QList<DeviceInfo*> d = listModels(f, { "A", "B", "A", "B", "A" });
        for (int i = 0; i < d.size(); ++i)
            queried(d[i], 0, QString::number(i + 1));
        f.page->onClickTableView(f.index(2, 3));
        EXPECT_EQ(ips(f.model()->shownDevices()), (QStringList { "3", "5", "1", "2", "4" }));
        EXPECT_EQ(f.page->streamTemplate().frameRateText, QStringLiteral("5"));
        // The check box and the link column do not regroup.
        f.page->onClickTableView(f.index(4, 0));
        EXPECT_EQ(ips(f.model()->shownDevices()), (QStringList { "3", "5", "1", "2", "4" }));
    }
    {
        // The device right above the clicked one joins its group too.
        Fixture f(options(0, 0), 0);
        const QList<DeviceInfo*> d = listModels(f, { "B", "A", "A" });
        queried(d[1], 0, QStringLiteral("above"));
        f.page->onClickTableView(f.index(2, 4));
        EXPECT_EQ(ips(f.model()->shownDevices()), (QStringList { "3", "2", "1" }));
        EXPECT_EQ(f.page->streamTemplate().frameRateText, QStringLiteral("above"));
    }
    {
        // A checked device clicked: the new order stays.
        Fixture f(options(0, 0), 0);
        listModels(f, { "A", "B", "A" });
        f.check(2);
        f.page->onClickTableView(f.index(2, 3));
        EXPECT_EQ(ips(f.model()->shownDevices()), (QStringList { "3", "1", "2" }));
    }
    // An unchecked device clicked while another is checked: the old order,
    // the template taken all the same.
    Fixture f(options(0, 0), 0);
    const QList<DeviceInfo*> d = listModels(f, { "A", "B", "A" });
    queried(d[2], 0, QStringLiteral("clicked"));
    f.check(0);
    f.page->onClickTableView(f.index(2, 3));
    EXPECT_EQ(ips(f.model()->shownDevices()), (QStringList { "1", "2", "3" }));
    EXPECT_EQ(f.page->streamTemplate().frameRateText, QString()) << "the same-model device moved last";
    QList<DeviceInfo*> checked;
    f.model()->checkedDevices(checked);
    EXPECT_EQ(checked, QList<DeviceInfo*> { d[0] }) << "the checked list rebuilt after the reload";
}

// The table stays clickable while a batch runs: a click leaves the batch's
// work list alone, so the batch still ends when its devices report.
TEST(StreamPage, ARowClickDuringABatchLeavesItsWorkList)
{
    Fixture f(options(0, 0), 4);
    f.check(1);
    f.check(3);
    f.page->OnClickQuery();
    ASSERT_TRUE(f.page->isBatchRunning());
    const QList<DeviceInfo*> batch { f.devices[1], f.devices[3] };
    f.page->onClickTableView(f.index(0, 3));
    EXPECT_EQ(f.page->work().workList(), batch);
    for (DeviceInfo* d : batch)
        f.page->removeWorkDevice(d, true);
    QApplication::sendPostedEvents();
    EXPECT_FALSE(f.page->isBatchRunning());
    EXPECT_TRUE(f.page->form().m_pBtnSet->isEnabled());
}

// The query workers report on pool threads: the template holds the device
// that reported last, and Set on the GUI thread meanwhile reads a whole
// template, never a half-written one (run under the sanitizers).
TEST(StreamPage, ReportsFromPoolThreadsAndSetShareTheTemplateSafely)
{
    Fixture f(options(0, 0), 8);
    for (int i = 0; i < f.devices.size(); ++i)
        queried(f.devices[i], 0, QString::number(i));
    const QList<DeviceInfo*> devices = f.devices;
    f.check(0);
    f.page->removeWorkDevice(f.devices[0], false);
    // A bounded number of reports per thread: each one queues a row
    // refresh for the GUI thread. A worker reports its own device, whose
    // record Set writes only once no worker holds it: the threads report
    // every device but the one Set writes (device 0, the batch's), as
    // reports of its record beside Set's writes raced on its texts and
    // corrupted the heap now and then.
    std::atomic<int> running { 4 };
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 200; ++round) {
                for (int i = t + 1; i < devices.size(); i += 4)
                    f.page->removeWorkDevice(devices.at(i), false);
            }
            --running;
        });
    }
    int rounds = 0;
    while (rounds < 20 || running.load() > 0) {
        f.page->OnClickSet();
        const StreamConfigFrame::StreamTemplate t = f.page->streamTemplate();
        EXPECT_EQ(t.codecText, QStringLiteral("H265"));
        f.page->removeWorkDevice(f.devices[0], true);
        QApplication::processEvents();
        ++rounds;
    }
    for (std::thread& t : threads)
        t.join();
    QApplication::sendPostedEvents();
    EXPECT_EQ(f.tasks.size(), size_t(rounds));
    for (const PageFixtureTask& t : f.tasks)
        EXPECT_EQ(t.function, &DeviceInfo::doSetStreamWork);

    // The last report wins.
    f.page->removeWorkDevice(f.devices[5], false);
    std::thread last([&] { f.page->removeWorkDevice(devices.at(6), false); });
    last.join();
    EXPECT_EQ(f.page->streamTemplate().frameRateText, QStringLiteral("6"));
    EXPECT_TRUE(f.page->streamTemplate().fromWeb);
}

TEST(StreamPage, TheLooksOfTheEditions)
{
    struct Case {
        int edition;
        const char* labels;
        const char* comboName;
    } cases[] = {
        { 0, "", "m_pStreamComBox" },
        { 54, "light", "FilterCombo" },
        { 57, "black", "m_pStreamComBox" },
        { 58, "red", "m_pStreamComBox" },
        { 59, "orange", "m_pStreamComBox" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.edition);
        Fixture f(options(c.edition, 0), 1);
        EXPECT_EQ(f.page->property("labels").toString(), QString::fromLatin1(c.labels));
        EXPECT_EQ(f.page->form().m_pStreamComBox->objectName(), QString::fromLatin1(c.comboName));
    }
}

} // namespace test_stream_page
