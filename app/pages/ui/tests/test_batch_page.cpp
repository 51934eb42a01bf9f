// The frame of the batch pages on a page of its own (one action, one check),
// through the shared PageFixture: the action protocol, removeWorkDevice from
// pool threads, the busy state and its end by the empty work list or the
// check timer (stepped by a manual clock), the table's reload with the
// protocol filter, the filter and the web page of column 1.
#include "MockClock.h"
#include "PageFixture.h"
#include "QtPrinters.h"
#include "devices/DeviceStatuses.h"
#include "pages/ui/BatchPageRows.h"
#include "shell/ClockTimer.h"
#include "shell/GKAppSetting.h"
#include "support/qt_poll.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace
{

void entry(void*)
{
}

// A page with one action: user edit, one check (an empty user is refused
// with text 50), the reboot's row unless told otherwise.
class TestPage : public BatchPage
{
public:
    explicit TestPage(const Row& row = BatchPageRows::reboot())
        : BatchPage(row)
    {
        m_user = new QLineEdit(QStringLiteral("admin"), this);
        m_password = new QLineEdit(this);
        m_button = new QPushButton(this);
    }
    void act()
    {
        if (!takeCheckedDevices())
            return;
        if (m_user->text().isEmpty()) {
            refuse(50);
            return;
        }
        const QString user = m_user->text();
        startBatch(&entry, DeviceInfo::RebootFamily, [&](DeviceInfo* d) {
            d->setWorkParams(
                user, QString(), QString(), QString(), QString(), QString(), QString(), 0, 0, 0, 0, 0);
        });
    }
    QLineEdit* m_user;
    QLineEdit* m_password;
    QPushButton* m_button;

protected:
    void setActionsEnabled(bool enabled) override { m_button->setEnabled(enabled); }
    QLineEdit* passwordEdit() const override { return m_password; }
};

using Fixture = PageFixture<TestPage>;

bool idleAgain(Fixture& f)
{
    return !f.page->isBatchRunning() && f.page->m_button->isEnabled();
}

} // namespace

TEST(BatchPage, AnActionMarksRegistersAndSubmitsEveryCheckedDevice)
{
    Fixture f;
    f.check(1);
    f.check(3);
    f.page->act();
    EXPECT_TRUE(f.answers.messages.empty());
    EXPECT_EQ(f.taskDevices(), (QList<DeviceInfo*> { f.devices[1], f.devices[3] }));
    for (const PageFixtureTask& t : f.tasks) {
        EXPECT_EQ(t.function, &entry);
        EXPECT_EQ(t.queue, 0);
    }
    for (int i : { 1, 3 }) {
        DeviceInfo* d = f.devices[i];
        EXPECT_EQ(d->status(DeviceInfo::RebootFamily), DeviceStatus::Pending);
        EXPECT_EQ(d->rebootPage, f.page.get());
        EXPECT_EQ(d->user, QStringLiteral("admin"));
    }
    EXPECT_EQ(f.devices[0]->rebootPage, nullptr);
    EXPECT_TRUE(f.page->isBatchRunning());
    EXPECT_FALSE(f.page->m_button->isEnabled());
    EXPECT_TRUE(f.page->checkTimer()->isActive());
    EXPECT_EQ(f.page->work().workList(), f.page->work().batchList());
}

TEST(BatchPage, NothingCheckedOrAFailedCheckSubmitsNothing)
{
    Fixture f;
    f.page->act();
    EXPECT_EQ(f.answers.messageTextIds(), QList<int> { 51 });
    EXPECT_EQ(f.answers.messages.at(0).titleId, 6);
    EXPECT_EQ(f.answers.messages.at(0).iconKind, int(GKMessageBox::WarningIcon));
    EXPECT_EQ(f.answers.messages.at(0).buttonMode, int(GKMessageBox::OkOnly));
    EXPECT_TRUE(f.page->work().workList().isEmpty());

    f.check(0);
    f.page->m_user->clear();
    f.page->act();
    EXPECT_EQ(f.answers.messageTextIds(), (QList<int> { 51, 50 }));
    EXPECT_TRUE(f.tasks.empty());
    EXPECT_EQ(f.page->work().workList(), QList<DeviceInfo*> { f.devices[0] }) << "the checked devices stay";
    EXPECT_EQ(f.devices[0]->status(DeviceInfo::RebootFamily), -1);
    EXPECT_FALSE(f.page->isBatchRunning());

    // A later end of that device on another page's operation leaves the
    // tool bar as that page set it.
    f.bar->setButtonsEnabled(false);
    f.page->removeWorkDevice(f.devices[0], true);
    QApplication::sendPostedEvents();
    EXPECT_FALSE(f.page->isBatchRunning());
    ASSERT_TRUE(f.bar->button(ToolBarButton::Upgrade));
    EXPECT_FALSE(f.bar->button(ToolBarButton::Upgrade)->isEnabled());
}

// Pool threads report at once: the page's empty event comes once, the
// refreshes run on the GUI thread, and the page is usable again.
TEST(BatchPage, ReportsFromPoolThreadsEndTheBatchOnce)
{
    Fixture f(ShellTestOptions(), 40);
    f.checkAll();
    f.page->act();
    ASSERT_TRUE(f.page->isBatchRunning());
    int emptyEvents = 0;
    struct Counter : QObject {
        int* count;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (int(e->type()) == BatchPageRows::kRebootEmpty)
                ++*count;
            return false;
        }
    } counter;
    counter.count = &emptyEvents;
    f.page->installEventFilter(&counter);
    // Read-only from the threads: a non-const QList access would detach.
    const QList<DeviceInfo*> devices = f.devices;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = t; i < devices.size(); i += 4) {
                f.page->removeWorkDevice(devices.at(i), false);
                f.page->removeWorkDevice(devices.at(i), true);
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    ASSERT_TRUE(vltest::pumpUntil([&] { return idleAgain(f); }));
    QApplication::sendPostedEvents();
    EXPECT_EQ(emptyEvents, 1);
    f.page->removeEventFilter(&counter);
}

// The check timer, stepped by a manual clock: a tick ends the batch only
// once no device of it is busy, and an idle page's tick leaves the tool bar.
TEST(BatchPage, TheCheckTimerEndsTheBatchOnlyWhenNoDeviceIsBusy)
{
    MockClock clock(MockClock::Manual);
    {
        Fixture f;
        f.check(0);
        f.check(1);
        f.page->act();
        f.devices[1]->loggedIn = true;
        clock.advance(1000);
        EXPECT_TRUE(f.page->isBatchRunning()) << "a device is still logged in";
        f.devices[1]->loggedIn = false;
        f.devices[0]->uploadSlotQueued = true;
        clock.advance(1000);
        EXPECT_TRUE(f.page->isBatchRunning()) << "a device waits for an upload slot";
        f.devices[0]->uploadSlotQueued = false;
        clock.advance(1000);
        EXPECT_FALSE(f.page->isBatchRunning());
        EXPECT_TRUE(f.page->m_button->isEnabled());
        EXPECT_FALSE(f.page->checkTimer()->isActive());
    }

    // The empty work list while a device is busy waits for the timer, on a
    // page without a check period too.
    Fixture g(ShellTestOptions(), 2, [] { return new TestPage(BatchPageRows::importExport()); });
    g.check(0);
    g.page->act();
    EXPECT_FALSE(g.page->checkTimer()->isActive());
    g.devices[0]->loggedIn = true;
    g.page->removeWorkDevice(g.devices[0], true);
    clock.advance(0);
    EXPECT_TRUE(g.page->isBatchRunning());
    EXPECT_TRUE(g.page->checkTimer()->isActive());
    g.devices[0]->loggedIn = false;
    clock.advance(BatchPage::kLateCheckMs);
    EXPECT_FALSE(g.page->isBatchRunning());

    // Another page's batch disabled the tool bar: this idle page's tick and
    // empty event leave it disabled.
    g.bar->setButtonsEnabled(false);
    g.page->checkTimer()->start();
    clock.advance(BatchPage::kLateCheckMs);
    QApplication::postEvent(g.page.get(), new QEvent(QEvent::Type(BatchPageRows::kWorkListEmpty)));
    clock.advance(0);
    ASSERT_TRUE(g.bar->button(ToolBarButton::Upgrade));
    EXPECT_FALSE(g.bar->button(ToolBarButton::Upgrade)->isEnabled());
}

TEST(BatchPage, TheReloadFiltersByProtocolWhereTheEditionSays)
{
    struct Case {
        int edition;
        int protocol;
        QList<int> sources; // of the listed devices
    } cases[] = {
        { 34, 1, { 0, 2 } }, { 34, 0, { 1, 2 } }, { 0, 1, { 0, 1, 2 } },
        { 11, 1, { 0, 1, 2 } }, // the narrow filter leaves edition 11 out
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.edition << " " << c.protocol);
        ShellTestOptions o;
        o.edition = c.edition;
        o.curpro = c.protocol;
        Fixture f(o, 3);
        for (int i = 0; i < 3; ++i) {
            f.devices[i]->searchSource = i;
            f.devices[i]->storeStatus(DeviceStatus::Failed);
        }
        f.page->refreshDeviceTable();
        QList<int> sources;
        for (DeviceInfo* d : f.model()->devices())
            sources << d->searchSource.load();
        EXPECT_EQ(sources, c.sources);
        EXPECT_EQ(f.devices[0]->lastStatus(), -1) << "statuses reset";
    }
    // Devices a search deleted leave the batch (one fixture at a time: each
    // has its own settings).
    Fixture f;
    f.checkAll();
    f.page->act();
    f.list(2);
    EXPECT_TRUE(f.page->work().batchList().isEmpty());
    EXPECT_TRUE(f.page->work().workList().isEmpty());
}

TEST(BatchPage, TheMappedFilterAndTheText)
{
    {
        ShellTestOptions o;
        o.edition = 34;
        Fixture f(o, 3);
        f.page->setFilterColumn(2);
        EXPECT_EQ(f.model()->sortProxy()->filterKeyColumn(), 3);
        f.model()->sortProxy()->setFilterKeyColumn(9);
        f.page->setFilterColumn(2);
        EXPECT_EQ(f.model()->sortProxy()->filterKeyColumn(), 9) << "a repeated choice does nothing";
    }

    Fixture g(ShellTestOptions(), 3);
    g.page->setFilterColumn(1);
    EXPECT_EQ(g.model()->sortProxy()->filterKeyColumn(), 1);
    g.page->setFilterText(QStringLiteral("168\\.1\\.2$"));
    EXPECT_EQ(g.model()->shownDevices().size(), 1);
    g.page->setFilterText(QString());
    EXPECT_EQ(g.model()->shownDevices().size(), 3);
}

TEST(BatchPage, ColumnOneOpensTheWebPageOfADottedAddressOnly)
{
    struct Case {
        int edition;
        bool elevated;
        const char* url;
    } cases[] = {
        { 0, true, "http://192.168.1.1:80" },
        { 20, false, "http://192.168.1.1:80" },
        { 42, false, "http://192.168.1.1:80" },
        { 7, false, "http://192.168.1.1:80" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.edition);
        ShellTestOptions o;
        o.edition = c.edition;
        Fixture f(o, 1);
        f.page->onClickTableView(f.index(0, 2));
        f.page->onClickTableView(f.index(0, 0));
        EXPECT_TRUE(f.opened.empty());
        f.page->onClickTableView(f.index(0, 1));
        ASSERT_EQ(f.opened.size(), 1u);
        EXPECT_EQ(f.opened[0].url, c.url);
        EXPECT_EQ(f.opened[0].elevated, c.elevated);
    }
    // The upgrade page's variant: https on 443 in editions 20 and 42.
    ShellTestOptions o;
    o.edition = 42;
    Fixture f(o, 1, [] { return new TestPage(BatchPageRows::upgrade()); });
    f.page->onClickTableView(f.index(0, 1));
    ASSERT_EQ(f.opened.size(), 1u);
    EXPECT_EQ(f.opened[0].url, "https://192.168.1.1:443");
    // An address text from the network that is no dotted IPv4 opens nothing.
    TableDevices evil;
    TableDeviceSpec spec;
    spec.ip = QStringLiteral("evil.example/x");
    evil.add(spec);
    f.list(evil);
    f.page->onClickTableView(f.index(0, 1));
    EXPECT_EQ(f.opened.size(), 1u);
}

TEST(BatchPage, BroadcastsRetranslateAndCopyTheDefaultPassword)
{
    {
        Fixture f;
        QApplication::postEvent(f.page.get(), new QEvent(PasswordChangedEvent));
        QApplication::sendPostedEvents();
        EXPECT_EQ(f.page->m_password->text(), GKAppSetting::instance()->defaultPassword());
    }
    Fixture g(ShellTestOptions(), 1, [] { return new TestPage(BatchPageRows::changeDevice()); });
    g.page->m_password->setText(QStringLiteral("kept"));
    QApplication::postEvent(g.page.get(), new QEvent(PasswordChangedEvent));
    QApplication::sendPostedEvents();
    EXPECT_EQ(g.page->m_password->text(), QStringLiteral("kept")) << "a page that does not take it";
}
