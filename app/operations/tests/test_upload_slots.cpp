// The upload slots: how many devices log in for an upload at once, the
// order in which waiting devices get a slot, and the faults of a second
// release and of a pending mark handled after the hand-over.
#include "StateMachineFixture.h"
#include "devices/DeviceStatuses.h"

#include <QMutexLocker>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace test_upload_slots
{

using machine_test::MachineFixture;
using D = DeviceInfo;

namespace
{

// Devices for the slots; each notes its logins (the login is refused at
// once with 103, which is swallowed here) and in which order they began.
struct Slots : QObject {
    explicit Slots(int count, int limit)
    {
        D::clearUpgradeQueue();
        {
            QMutexLocker lock(&D::upgradeMutex);
            D::upgradingCount = 0;
        }
        D::maxUpgradingCount = limit;
        for (int i = 0; i < count; ++i) {
            devices.push_back(std::make_unique<D>());
            devices.back()->user.clear();
            devices.back()->installEventFilter(this);
        }
    }
    ~Slots() override
    {
        D::clearUpgradeQueue();
        QMutexLocker lock(&D::upgradeMutex);
        D::upgradingCount = 0;
    }
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == ConnectEvent) {
            std::lock_guard<std::mutex> lock(m);
            logins.push_back(static_cast<D*>(o));
            return true;
        }
        return false;
    }
    D* at(int i) { return devices.at(std::size_t(i)).get(); }
    int index(D* d)
    {
        for (std::size_t i = 0; i < devices.size(); ++i) {
            if (devices[i].get() == d)
                return int(i);
        }
        return -1;
    }
    std::vector<int> loginOrder()
    {
        QCoreApplication::sendPostedEvents();
        std::vector<int> out;
        for (D* d : logins)
            out.push_back(index(d));
        return out;
    }
    static int count()
    {
        QMutexLocker lock(&D::upgradeMutex);
        return D::upgradingCount;
    }
    std::vector<std::unique_ptr<D>> devices;
    std::mutex m;
    std::vector<D*> logins;
};

} // namespace

TEST(UploadSlots, WithOneSlotTheOthersWaitPendingAndFollowInOrder)
{
    MachineFixture f;
    Slots s(5, 1);
    for (int i = 0; i < 5; ++i)
        D::doUpgradeWork(s.at(i));
    EXPECT_EQ(s.loginOrder(), (std::vector<int> { 0 }));
    for (int i = 1; i < 5; ++i) {
        EXPECT_EQ(s.at(i)->status(D::UpgradeFamily), DeviceStatus::Pending) << i;
        EXPECT_TRUE(s.at(i)->isBusy());
    }
    EXPECT_EQ(s.at(0)->operation.load(), int(D::Upgrade));
    for (int i = 0; i < 4; ++i)
        D::finishUpgrade(s.at(i));
    EXPECT_EQ(s.loginOrder(), (std::vector<int> { 0, 1, 2, 3, 4 }));
    EXPECT_EQ(Slots::count(), 1);
    D::finishUpgrade(s.at(4));
    EXPECT_EQ(Slots::count(), 0);
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(s.at(i)->isBusy()) << i;
}

TEST(UploadSlots, ThirtySlotsAndAThirtyFirstDevice)
{
    MachineFixture f;
    Slots s(31, 30);
    for (int i = 0; i < 31; ++i)
        D::doUpgradeWork(s.at(i));
    EXPECT_EQ(s.loginOrder().size(), 30u);
    EXPECT_TRUE(s.at(30)->uploadSlotQueued.load());
    D::finishUpgrade(s.at(7));
    EXPECT_EQ(s.loginOrder().back(), 30);
    EXPECT_EQ(Slots::count(), 30);
}

TEST(UploadSlots, ASecondReleaseChangesNothing)
{
    MachineFixture f;
    Slots s(3, 1);
    D::doUpgradeWork(s.at(0));
    D::doUpgradeWork(s.at(1));
    D::doUpgradeWork(s.at(2));
    D::finishUpgrade(s.at(0)); // device 1 gets the slot
    D::finishUpgrade(s.at(0)); // status 8 and a failure after it, say
    EXPECT_EQ(Slots::count(), 1);
    EXPECT_EQ(s.loginOrder(), (std::vector<int> { 0, 1 })) << "device 2 still waits";
    D::finishUpgrade(s.at(1));
    D::finishUpgrade(s.at(2));
    D::finishUpgrade(s.at(2));
    EXPECT_EQ(Slots::count(), 0) << "never below 0";
    D::finishUpgrade(s.at(1));
    EXPECT_EQ(Slots::count(), 0);
}

// The pending mark (20002) of a waiting device arrives after the device got
// a slot: its fresh login stays, its status is not hidden behind 4, and the
// page is not told.
TEST(UploadSlots, APendingMarkAfterTheHandOverChangesNothing)
{
    MachineFixture f;
    f.watch(&D::upgradePage, "upgrade");
    Slots s(1, 1);
    D* waiting = f.device.get();
    waiting->user.clear();
    D::doUpgradeWork(s.at(0));
    D::doUpgradeWork(waiting); // queued; its 20002 waits in the event queue
    EXPECT_TRUE(waiting->uploadSlotQueued.load());
    const int loginsBefore = f.logins;
    D::finishUpgrade(s.at(0));
    EXPECT_TRUE(waiting->uploadSlotHeld.load());
    const quint64 login = waiting->currentLogin();
    // The login failed at once (103, posted inside finishUpgrade): delivered
    // by the fixture as a login count; the status the failure writes stands.
    waiting->storeStatus(DeviceStatus::WrongUserOrPassword);
    f.clearJournals();
    QCoreApplication::sendPostedEvents(waiting);
    EXPECT_GE(f.logins + loginsBefore, 1);
    EXPECT_EQ(waiting->status(D::UpgradeFamily), int(DeviceStatus::WrongUserOrPassword));
    EXPECT_EQ(f.logouts, 0);
    EXPECT_EQ(waiting->currentLogin(), login) << "the fresh login is not ended";
    EXPECT_EQ(f.heard, QStringList());
    D::finishUpgrade(waiting);
}

// A batch in check order (the upgrade page's): its devices take their
// slots in turn however their entries come from the pool's threads; a slot
// freed while the first waiting device waits for an earlier one stays free
// for that one.
TEST(UploadSlots, AnOrderedBatchTakesItsSlotsInTurn)
{
    MachineFixture f;
    struct Case {
        int limit;
        std::vector<int> arrivals; // entries, in the order they come
        std::vector<std::vector<int>> loginsAfterEach;
    } cases[] = {
        { 1, { 2, 3, 0, 1 }, { {}, {}, { 0 }, { 0 } } },
        { 30, { 2, 1, 0, 3 }, { {}, {}, { 0, 1, 2 }, { 0, 1, 2, 3 } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit);
        Slots s(4, c.limit);
        D::setUploadOrder({ s.at(0), s.at(1), s.at(2), s.at(3) });
        for (std::size_t i = 0; i < c.arrivals.size(); ++i) {
            D::doUpgradeWork(s.at(c.arrivals[i]));
            EXPECT_EQ(s.loginOrder(), c.loginsAfterEach[i]) << "after device " << c.arrivals[i];
        }
        for (int i = 0; i < 4; ++i)
            D::finishUpgrade(s.at(i));
        EXPECT_EQ(s.loginOrder(), (std::vector<int> { 0, 1, 2, 3 }));
        EXPECT_EQ(Slots::count(), 0);
    }

    Slots s(3, 1);
    D::setUploadOrder({ s.at(0), s.at(1), s.at(2) });
    D::doUpgradeWork(s.at(0));
    D::doUpgradeWork(s.at(2));
    D::finishUpgrade(s.at(0));
    EXPECT_EQ(s.loginOrder(), (std::vector<int> { 0 })) << "device 2 waits for device 1";
    EXPECT_EQ(Slots::count(), 0);
    EXPECT_TRUE(s.at(2)->uploadSlotQueued.load());
    D::doUpgradeWork(s.at(1));
    EXPECT_EQ(s.loginOrder(), (std::vector<int> { 0, 1 }));
    D::finishUpgrade(s.at(1));
    EXPECT_EQ(s.loginOrder(), (std::vector<int> { 0, 1, 2 }));
    D::finishUpgrade(s.at(2));

    // Emptying the queue forgets the order: later entries come as they come.
    D::setUploadOrder({ s.at(0), s.at(1) });
    D::clearUpgradeQueue();
    D::doUpgradeWork(s.at(1));
    EXPECT_EQ(s.loginOrder().back(), 1);
    D::finishUpgrade(s.at(1));
}

// Many entries on pool threads while the GUI thread changes the limit and
// clears the queue: the count stays within 0 and the highest limit, and at
// the end it equals the devices holding a slot.
TEST(UploadSlots, EntriesOnPoolThreadsStayWithinTheLimit)
{
    MachineFixture f;
    WorkPool::setSubmitHook({});
    Slots s(100, 1);
    WorkPool pool(8);
    for (int i = 0; i < 100; ++i)
        pool.submit(&D::doUpgradeWork, s.at(i), WorkPool::NormalQueue);
    QDeadlineTimer deadline(20000);
    int round = 0;
    for (;;) {
        (round++ % 2 ? D::enableParallelUpgrade : D::disableParallelUpgrade)();
        if (round % 5 == 0)
            D::clearUpgradeQueue();
        const int n = Slots::count();
        ASSERT_GE(n, 0);
        ASSERT_LE(n, 30);
        bool done = true;
        for (int i = 0; i < 100; ++i)
            done = done && WorkPool::deviceTaskCount(s.at(i)) == 0;
        if (done || deadline.hasExpired())
            break;
        QThread::msleep(1);
    }
    ASSERT_TRUE(pool.stopAndWait(10000));
    QCoreApplication::sendPostedEvents();
    int holding = 0;
    for (int i = 0; i < 100; ++i) {
        EXPECT_FALSE(s.at(i)->uploadSlotHeld.load() && s.at(i)->uploadSlotQueued.load()) << i;
        holding += s.at(i)->uploadSlotHeld.load() ? 1 : 0;
    }
    EXPECT_EQ(Slots::count(), holding);
    EXPECT_LE(holding, 30);
}

// The limit changes while devices wait (the protocol setting changed on the
// page): a raised limit starts none of the waiting devices early, and each
// finish still hands over one slot; a lowered one stops no device that
// holds a slot, and finishes go on handing slots to waiting devices while
// more than the new limit hold one.
TEST(UploadSlots, ALimitChangedWhileDevicesWaitMovesNoneOfThemEarly)
{
    MachineFixture f;
    {
        SCOPED_TRACE("raised");
        Slots s(5, 2);
        for (int i = 0; i < 5; ++i)
            D::doUpgradeWork(s.at(i));
        EXPECT_EQ(s.loginOrder(), (std::vector<int> { 0, 1 }));
        D::enableParallelUpgrade();
        EXPECT_EQ(D::maxUpgradingCount.load(), 30);
        EXPECT_EQ(s.loginOrder(), (std::vector<int> { 0, 1 })) << "no waiting device starts early";
        for (int i = 2; i < 5; ++i)
            EXPECT_TRUE(s.at(i)->uploadSlotQueued.load()) << i;
        D::finishUpgrade(s.at(0));
        EXPECT_EQ(s.loginOrder(), (std::vector<int> { 0, 1, 2 })) << "one finish, one hand-over";
        EXPECT_EQ(Slots::count(), 2);
        for (int i = 1; i < 5; ++i)
            D::finishUpgrade(s.at(i));
        EXPECT_EQ(s.loginOrder(), (std::vector<int> { 0, 1, 2, 3, 4 }));
        EXPECT_EQ(Slots::count(), 0);
    }
    {
        SCOPED_TRACE("lowered");
        Slots s(6, 4);
        for (int i = 0; i < 6; ++i)
            D::doUpgradeWork(s.at(i));
        EXPECT_EQ(s.loginOrder(), (std::vector<int> { 0, 1, 2, 3 }));
        D::disableParallelUpgrade();
        EXPECT_EQ(D::maxUpgradingCount.load(), 1);
        for (int i = 0; i < 4; ++i)
            EXPECT_TRUE(s.at(i)->uploadSlotHeld.load()) << "device " << i << " keeps its slot";
        EXPECT_EQ(Slots::count(), 4);
        // Four hold a slot, more than the new limit of one: the finishes
        // still hand theirs to the waiting devices, oldest first.
        D::finishUpgrade(s.at(0));
        EXPECT_EQ(s.loginOrder(), (std::vector<int> { 0, 1, 2, 3, 4 }));
        EXPECT_EQ(Slots::count(), 4);
        D::finishUpgrade(s.at(2));
        EXPECT_EQ(s.loginOrder(), (std::vector<int> { 0, 1, 2, 3, 4, 5 }));
        EXPECT_EQ(Slots::count(), 4);
        // Nobody waits: the count goes down to the new limit and below.
        for (const int i : { 1, 3, 4 })
            D::finishUpgrade(s.at(i));
        EXPECT_EQ(Slots::count(), 1);
        EXPECT_EQ(s.loginOrder().size(), 6u);
        D::finishUpgrade(s.at(5));
        EXPECT_EQ(Slots::count(), 0);
    }
}

} // namespace test_upload_slots
