// The look at re-addressed devices whose multicast update did not answer
// "success": which answers wait for it, one search for the whole batch once
// the last update has ended, and what a device found where it was asked to
// go, found elsewhere or not found ends with; a device not found looked for
// again after a pause, by a bounded number of searches, until one finds it;
// the wrapper's notices on the update's callback, passed by, and its notice
// of dropped answers; an activation that got no answer, looked for the
// same way. The updates and the search are fakes played on this
// thread, the pauses run on a manual clock; nothing reaches the network.
#include "MockClock.h"
#include "ShellTestEnv.h"
#include "devices/DeviceEvents.h"
#include "devices/DeviceInfo.h"
#include "devices/DeviceStatuses.h"
#include "devices/DeviceTexts.h"
#include "devices/DeviceWatcher.h"
#include "operations/DeviceStateMachine.h"
#include "operations/UpdateCheck.h"
#include "operations/network/NetworkSettings.h"
#include "search/MulticastSearch.h"
#include "support/FakeSearch.h" // app/search/tests

#include <QCoreApplication>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace test_update_check
{

using D = DeviceInfo;

namespace
{

// The updates of the tests: each start keeps its callback and user, so
// that the test answers as the wrapper would (the reply, then the null
// text).
struct Updates {
    struct Started {
        vl_json_callback callback;
        void* user;
    };
    static inline std::vector<Started> started;
    static multicast_handle* start(const char*, vl_json_callback callback, void* user)
    {
        started.push_back({ callback, user });
        return reinterpret_cast<multicast_handle*>(started.size());
    }
    static int stop(multicast_handle*) { return 0; }
    Updates()
    {
        started.clear();
        NetworkSettings::setUpdateStarter(&start, &stop);
    }
    ~Updates() { NetworkSettings::setUpdateStarter(nullptr); }

    // Update i tells of answers the system dropped to one of its sockets,
    // as the wrapper does at the end of a pass, before the results.
    static void answersLost(std::size_t i)
    {
        started.at(i).callback("{\n\t\"info\" : \"5 answers to 10.0.0.2 were dropped by the system: the "
                               "receive buffer was full\",\n\t\"msg\" : \"Answers lost\"\n}",
            started.at(i).user);
    }
    static void socketFailed(std::size_t i)
    {
        started.at(i).callback(
            R"({"info":"No such device","msg":"Failed to join V6 multicast group"})", started.at(i).user);
    }
    // Update i answers `result` for its device, then makes its last call.
    static void answer(std::size_t i, const char* result, bool firstPass)
    {
        auto* d = static_cast<D*>(started.at(i).user);
        const std::string reply = std::string(R"({"dev id":")") + d->devId().toStdString() + R"(","result":")"
            + result + R"(","first pass answered":)" + (firstPass ? "true" : "false") + "}";
        started.at(i).callback(reply.c_str(), d);
        started.at(i).callback(nullptr, d);
    }
};

// The search page's watcher slot: notes the devices it is told of.
struct Page : SearchDeviceWatcher {
    QStringList ended;
    void removeWorkDevice(DeviceInfo* d, bool, bool remove) override
    {
        if (remove)
            ended << d->ip();
    }
};

class UpdateCheckTest : public ::testing::Test
{
protected:
    UpdateCheckTest()
        : install(&search)
    {
    }
    ~UpdateCheckTest() override
    {
        EXPECT_EQ(UpdateCheck::runningUpdates(), 0);
        EXPECT_EQ(UpdateCheck::instance()->waiting(), 0) << "a device left waiting";
    }

    // A device at 192.168.7.<n>, to be moved to 10.1.2.<n>/16, gateway 10.1.2.1.
    D* device(int n)
    {
        devices.push_back(std::make_unique<D>());
        D* d = devices.back().get();
        copyRecordText(d->searchRecord.sdk.ip, ("192.168.7." + std::to_string(n)).c_str());
        copyRecordText(d->searchRecord.sdk.mac_addr, ("02:56:4C:00:00:" + std::to_string(10 + n)).c_str());
        copyRecordText(d->searchRecord.devId, ("ZGV2aWNl" + std::to_string(n)).c_str());
        copyRecordText(d->searchRecord.devEnc, "a2V5LWJsb2I=");
        d->searchSource = 1;
        d->user = QStringLiteral("admin");
        d->password = QStringLiteral("Secret#123");
        d->newIp = QStringLiteral("10.1.2.%1").arg(n);
        d->newMask = QStringLiteral("255.255.0.0");
        d->newGateway = QStringLiteral("10.1.2.1");
        d->addressMode = 1;
        d->operation = D::Modify;
        d->searchPage = &page;
        d->storeStatus(DeviceStatus::Pending);
        d->modifyDevice();
        return d;
    }
    // The search's answer for a device at `ip`, `mask`, `gateway`.
    static std::string found(const D* d, const std::string& ip, const std::string& mask = "255.255.0.0",
        const std::string& gateway = "10.1.2.1")
    {
        return R"({"mac":")" + d->mac().toStdString() + R"(","wired ip":")" + ip + R"(","wired mask":")"
            + mask + R"(","wired gateway":")" + gateway + R"("})";
    }
    static int status(const D* d) { return d->status(D::NetworkFamily); }
    static void settle()
    {
        for (int i = 0; i < 4; ++i)
            QCoreApplication::processEvents();
    }
    // The pause before a search that looks again.
    void pause()
    {
        clock.advance(UpdateCheck::kLookAgainMs);
        settle();
    }
    // Search i ends with nothing found; then the pause.
    void miss(std::size_t i)
    {
        search.multicastEnd(i);
        settle();
        pause();
    }

    ShellTestEnv env;
    MockClock clock { MockClock::Manual };
    FakeSearch search;
    SearchTransport::ScopedInstall install;
    Updates updates;
    Page page;
    std::vector<std::unique_ptr<D>> devices;
};

} // namespace

TEST_F(UpdateCheckTest, OneSearchAfterTheLastUpdateDecidesTheDevicesWithoutASuccessAnswer)
{
    D* lost = device(1); // applied, its success answer lost: "need auth" to the second copy
    D* quiet = device(2); // applied, every answer of the second pass lost
    D* stayed = device(3); // answered "need auth" but did not move
    D* never = device(4); // "need auth" without having answered the first pass
    D* ok = device(5);
    D* gone = device(6); // not found by the search
    D* half = device(7); // at its new address with its old mask
    ASSERT_EQ(Updates::started.size(), 7u);

    Updates::answer(0, "need auth", true);
    Updates::answer(1, "no response", true);
    Updates::answer(2, "need auth", true);
    Updates::answer(3, "need auth", false);
    settle();
    // Answers that need no look end at once; the others wait for the updates
    // still running.
    EXPECT_EQ(status(never), DeviceStatus::MulticastNeedAuth);
    EXPECT_EQ(page.ended, QStringList { QStringLiteral("192.168.7.4") });
    EXPECT_EQ(status(lost), DeviceStatus::Pending);
    EXPECT_TRUE(search.multicast.empty()) << "three updates still run";

    Updates::answer(4, "success", true);
    Updates::answer(5, "no response", true);
    Updates::answer(6, "need auth", true);
    settle();
    ASSERT_EQ(search.multicast.size(), 1u) << "one search for all of them";
    EXPECT_EQ(search.multicast[0].request, multicastSearchRequest({}));
    EXPECT_EQ(status(ok), DeviceStatus::MulticastSucceeded);
    EXPECT_EQ(UpdateCheck::instance()->waiting(), 5);

    search.multicastAnswer(0, found(lost, "10.1.2.1"));
    search.multicastAnswer(0, found(lost, "192.168.7.1", "255.255.255.0")); // its other interface
    search.multicastAnswer(0, found(quiet, "10.1.2.2"));
    search.multicastAnswer(0, found(stayed, "192.168.7.3", "255.255.255.0", "192.168.7.1"));
    search.multicastAnswer(0, found(half, "10.1.2.7", "255.255.255.0"));
    search.multicastAnswer(0, R"({"mac":"02:56:4C:00:00:99","wired ip":"10.1.2.6"})"); // someone else
    search.multicastEnd(0);
    settle();
    EXPECT_EQ(status(lost), DeviceStatus::MulticastSucceeded);
    EXPECT_EQ(status(quiet), DeviceStatus::MulticastSucceeded);
    EXPECT_EQ(status(stayed), DeviceStatus::MulticastNeedAuth);
    EXPECT_EQ(status(half), DeviceStatus::MulticastNeedAuth);
    // Not found: its move is in doubt, and it is looked for again after the
    // pause, by the bounded number of searches; not found by the last
    // either, nothing tells whether it moved, and its row says so.
    EXPECT_EQ(status(gone), DeviceStatus::Pending);
    EXPECT_EQ(page.ended.size(), 6);
    EXPECT_EQ(UpdateCheck::instance()->waiting(), 1);
    clock.advance(UpdateCheck::kLookAgainMs - 1);
    settle();
    EXPECT_EQ(search.multicast.size(), 1u) << "not before the pause";
    clock.advance(1);
    settle();
    for (std::size_t look = 1; look < std::size_t(UpdateCheck::kLooks); ++look) {
        SCOPED_TRACE(look);
        ASSERT_EQ(search.multicast.size(), look + 1);
        EXPECT_EQ(status(gone), DeviceStatus::Pending);
        miss(look);
    }
    EXPECT_EQ(search.multicast.size(), std::size_t(UpdateCheck::kLooks)) << "no search past the bound";
    EXPECT_EQ(status(gone), DeviceStatus::AnswerLost);
    EXPECT_EQ(page.ended.size(), 7);
    EXPECT_EQ(UpdateCheck::instance()->waiting(), 0);
    EXPECT_FALSE(UpdateCheck::instance()->searching());

    // The session log says which devices the search verified.
    const QString log = env.logTail(QStringLiteral("multiUpdate"), 40);
    EXPECT_TRUE(
        log.contains(QStringLiteral("192.168.7.1 (02:56:4C:00:00:11): the update ended with \"need auth\", "
                                    "but a search found the device at 10.1.2.1")))
        << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("as asked: verified"))) << log.toStdString();
    EXPECT_TRUE(
        log.contains(QStringLiteral("192.168.7.3 (02:56:4C:00:00:13): the update ended with \"need auth\" "
                                    "and a search found the device at 192.168.7.3")))
        << log.toStdString();
    EXPECT_TRUE(
        log.contains(QStringLiteral("192.168.7.6 (02:56:4C:00:00:16): the update ended with no answer "
                                    "and 4 searches did not find the device; it may have taken the "
                                    "settings: status 96")))
        << log.toStdString();
}

// The search's own datagrams can be lost as the update's answers were: a
// device that moved is not found by the first search. Its move stays in
// doubt, and the search after the pause finds it where it was asked to go;
// it ends succeeded, and the log says which look found it. A device that
// came to wait meanwhile goes along with that search.
TEST_F(UpdateCheckTest, AMoveInDoubtIsLookedForAgainUntilALaterSearchFindsIt)
{
    D* moved = device(1);
    D* late = device(2);
    Updates::answer(0, "need auth", true);
    settle();
    EXPECT_TRUE(search.multicast.empty()) << "an update still runs";
    Updates::answer(1, "need auth", true);
    settle();
    ASSERT_EQ(search.multicast.size(), 1u);
    // Every copy of the first search, or the device's answer, lost.
    search.multicastAnswer(0, found(late, "192.168.7.2", "255.255.255.0", "192.168.7.1"));
    search.multicastEnd(0);
    settle();
    EXPECT_EQ(status(moved), DeviceStatus::Pending);
    EXPECT_EQ(status(late), DeviceStatus::MulticastNeedAuth) << "found where it was: no doubt";
    EXPECT_EQ(UpdateCheck::instance()->waiting(), 1);
    EXPECT_FALSE(UpdateCheck::instance()->searching()) << "the pause first";

    D* another = device(3);
    Updates::answer(2, "no response", true);
    pause();
    ASSERT_EQ(search.multicast.size(), 2u) << "one search for both";
    EXPECT_EQ(UpdateCheck::instance()->waiting(), 2);
    search.multicastAnswer(1, found(moved, "10.1.2.1"));
    search.multicastAnswer(1, found(another, "10.1.2.3"));
    search.multicastEnd(1);
    settle();
    EXPECT_EQ(status(moved), DeviceStatus::MulticastSucceeded);
    EXPECT_EQ(status(another), DeviceStatus::MulticastSucceeded);
    EXPECT_EQ(UpdateCheck::instance()->waiting(), 0);
    pause();
    EXPECT_EQ(search.multicast.size(), 2u) << "nothing left to look for";
    const QString log = env.logTail(QStringLiteral("multiUpdate"), 20);
    EXPECT_TRUE(
        log.contains(QStringLiteral("1 re-addressed or activated device(s) not found: looking again")))
        << log.toStdString();
    EXPECT_TRUE(
        log.contains(QStringLiteral("192.168.7.1 (02:56:4C:00:00:11): the update ended with \"need auth\", "
                                    "but a search found the device at 10.1.2.1, mask 255.255.0.0, gateway "
                                    "10.1.2.1 as asked: verified (look 2 of at most 4)")))
        << log.toStdString();
}

TEST_F(UpdateCheckTest, DevicesThatComeDuringASearchWaitForTheNextAndARefusedSearchKeepsTheAnswers)
{
    D* first = device(1);
    Updates::answer(0, "need auth", true);
    settle();
    ASSERT_EQ(search.multicast.size(), 1u);
    EXPECT_TRUE(UpdateCheck::instance()->searching());

    D* second = device(2);
    Updates::answer(1, "no response", true);
    settle();
    EXPECT_EQ(search.multicast.size(), 1u) << "the running search is not restarted";
    search.multicastAnswer(0, found(second, "10.1.2.2"));
    search.multicastEnd(0);
    settle();
    EXPECT_EQ(status(second), DeviceStatus::Pending) << "not looked for by that search";
    EXPECT_EQ(status(first), DeviceStatus::Pending) << "not found: looked for again";
    pause();
    ASSERT_EQ(search.multicast.size(), 2u) << "the next search, for both";
    search.multicastAnswer(1, found(second, "10.1.2.2"));
    search.multicastEnd(1);
    settle();
    EXPECT_EQ(status(second), DeviceStatus::MulticastSucceeded);
    pause();
    miss(2);
    ASSERT_EQ(search.multicast.size(), 4u);
    search.multicastEnd(3);
    settle();
    EXPECT_EQ(status(first), DeviceStatus::AnswerLost) << "not found by any of its searches";

    // A search that cannot start reads nothing: once every look has been
    // refused the device's move is as much in doubt.
    search.refuseMulticast = true;
    D* third = device(3);
    Updates::answer(2, "need auth", true);
    settle();
    for (int look = 1; look < UpdateCheck::kLooks; ++look) {
        EXPECT_EQ(status(third), DeviceStatus::Pending) << look;
        pause();
    }
    EXPECT_EQ(status(third), DeviceStatus::AnswerLost);
    EXPECT_EQ(UpdateCheck::instance()->waiting(), 0);
}

// The wrapper's notices come on the update's callback before the results:
// passed by (logged), they neither end a device nor stop its update, and
// each device ends once, by its own result. A notice of dropped answers
// has a device without an answer looked for, as a first pass answered does;
// found where it was asked to go it ends succeeded; not found, it keeps its
// answer: it answered no first pass, so no update was sealed for it.
TEST_F(UpdateCheckTest, NoticesArePassedByAndLostAnswersAreLookedFor)
{
    D* ok = device(1); // answers lost elsewhere, its success came
    D* refused = device(2); // a socket failed, its refusal came
    D* moved = device(3); // answers lost, its own among them, though it moved
    D* quiet = device(4); // no notice: no answer is no answer
    D* gone = device(5); // answers lost, not found
    D* declined = device(6); // answers lost, but its "need auth" came
    ASSERT_EQ(Updates::started.size(), 6u);

    Updates::answersLost(0);
    Updates::answersLost(0); // one per socket
    Updates::answer(0, "success", false);
    Updates::socketFailed(1);
    Updates::answer(1, "check error", true);
    Updates::answersLost(2);
    Updates::answer(2, "no response", false);
    Updates::answer(3, "no response", false);
    Updates::answersLost(4);
    Updates::answer(4, "no response", false);
    Updates::answersLost(5);
    Updates::answer(5, "need auth", false);
    settle();
    EXPECT_EQ(status(ok), DeviceStatus::MulticastSucceeded);
    EXPECT_EQ(status(refused), DeviceStatus::MulticastCheckError);
    EXPECT_EQ(status(quiet), DeviceStatus::MulticastNoResponse);
    EXPECT_EQ(status(declined), DeviceStatus::MulticastNeedAuth);
    EXPECT_EQ(status(moved), DeviceStatus::Pending) << "waits for the search";
    EXPECT_EQ(status(gone), DeviceStatus::Pending) << "waits for the search";
    EXPECT_EQ(page.ended.size(), 4);
    ASSERT_EQ(search.multicast.size(), 1u);
    EXPECT_EQ(UpdateCheck::instance()->waiting(), 2);

    search.multicastAnswer(0, found(moved, "10.1.2.3"));
    search.multicastEnd(0);
    settle();
    EXPECT_EQ(status(moved), DeviceStatus::MulticastSucceeded);
    pause();
    for (std::size_t look = 1; look < std::size_t(UpdateCheck::kLooks); ++look)
        miss(look);
    EXPECT_EQ(status(gone), DeviceStatus::MulticastNoResponse);
    // Each device ended once.
    QStringList ended = page.ended;
    ended.sort();
    EXPECT_EQ(ended,
        QStringList({ QStringLiteral("192.168.7.1"), QStringLiteral("192.168.7.2"),
            QStringLiteral("192.168.7.3"), QStringLiteral("192.168.7.4"), QStringLiteral("192.168.7.5"),
            QStringLiteral("192.168.7.6") }));

    const QString log = env.logTail(QStringLiteral("the multicast update says"), 20);
    EXPECT_TRUE(log.contains(QStringLiteral("192.168.7.1 (02:56:4C:00:00:11): the multicast update says: "
                                            "Answers lost: 5 answers to 10.0.0.2 were dropped")))
        << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("192.168.7.2 (02:56:4C:00:00:12): the multicast update says: "
                                            "Failed to join V6 multicast group: No such device")))
        << log.toStdString();
    EXPECT_TRUE(
        env.logTail(QStringLiteral("multiUpdate"))
            .contains(QStringLiteral("192.168.7.3 (02:56:4C:00:00:13): the update ended with no answer, "
                                     "but a search found the device at 10.1.2.3")));
}

// A later update of the same device starts without the notice of an
// earlier one.
TEST_F(UpdateCheckTest, ANoticeCountsForItsOwnUpdateOnly)
{
    D* d = device(1);
    Updates::answersLost(0);
    Updates::answer(0, "success", false);
    settle();
    EXPECT_EQ(status(d), DeviceStatus::MulticastSucceeded);

    d->storeStatus(DeviceStatus::Pending);
    d->modifyDevice();
    Updates::answer(1, "no response", false);
    settle();
    EXPECT_EQ(status(d), DeviceStatus::MulticastNoResponse);
    EXPECT_TRUE(search.multicast.empty());
}

TEST(UpdateCheckRule, OnlyUnansweredOrRefusedCopiesAfterAFirstPassAreLookedAt)
{
    const struct {
        int code;
        bool firstPass;
        bool answersLost;
        bool wanted;
    } cases[] = {
        { MultiNeedAuth, true, false, true },
        { MultiNeedAuthAgain, true, false, true },
        { MultiNoResponse, true, false, true },
        { MultiNeedAuth, false, false, false },
        { MultiNoResponse, false, false, false },
        { MultiSuccess, true, false, false },
        { MultiCheckError, true, false, false },
        { MultiUpdateFailed, true, false, false },
        // Answers the system dropped may have been the device's own: only a
        // missing answer is looked at for them.
        { MultiNoResponse, false, true, true },
        { MultiNoResponse, true, true, true },
        { MultiNeedAuth, false, true, false },
        { MultiNeedAuthAgain, false, true, false },
        { MultiSuccess, false, true, false },
        { MultiUpdateFailed, false, true, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(UpdateCheck::wanted(c.code, c.firstPass, c.answersLost), c.wanted)
            << c.code << " " << c.firstPass << " " << c.answersLost;

    EXPECT_TRUE(
        updateReplyFirstPassAnswered(R"({"dev id":"x","result":"need auth","first pass answered":true})"));
    EXPECT_FALSE(
        updateReplyFirstPassAnswered(R"({"dev id":"x","result":"need auth","first pass answered":1})"));
    EXPECT_FALSE(updateReplyFirstPassAnswered(R"({"dev id":"x","result":"need auth"})"));
    EXPECT_FALSE(updateReplyFirstPassAnswered("no json"));
    EXPECT_FALSE(updateReplyFirstPassAnswered(nullptr));
}

namespace
{
// The activation pages' slot: notes the devices whose activation ended.
struct ActivationPage : DeviceWatcher {
    QStringList ended;
    void removeWorkDevice(DeviceInfo* d, bool remove) override
    {
        if (remove)
            ended << d->ip();
    }
};
} // namespace

// An activation whose answer did not come ("no response") may have reached
// the device, which took the password and lost its answer: it is not sent
// again, and the searches look for the device. Found with a password, it
// ends as activated; found still without one, with its "no response"; not
// found by the last look, with 96. Operation 30's activation alike.
TEST_F(UpdateCheckTest, AnActivationWithoutAnAnswerEndsByWhatTheSearchesFind)
{
    ActivationPage activationPage;
    const auto activation = [&](int n, bool autoUpgrade) {
        devices.push_back(std::make_unique<D>());
        D* d = devices.back().get();
        copyRecordText(d->searchRecord.sdk.ip, ("192.168.8." + std::to_string(n)).c_str());
        copyRecordText(d->searchRecord.sdk.mac_addr, ("02:56:4C:00:01:" + std::to_string(10 + n)).c_str());
        d->searchRecord.sdk.is_first_login = 1;
        d->operation = autoUpgrade ? D::AutoActivate : D::Activate;
        d->initialDevicePage = &activationPage;
        d->autoUpgradePage = &activationPage;
        d->loggedIn = true; // the activation's pre-check marks it so
        d->storeStatus(DeviceStatus::Pending);
        if (autoUpgrade)
            DeviceStateMachine::autoActivate(d, MultiNoResponse);
        else
            DeviceStateMachine::multiActivate(d, MultiNoResponse);
        return d;
    };
    const auto seen = [](const D* d, bool activated) {
        return R"({"mac":")" + d->mac().toStdString() + R"(","wired ip":")" + d->ip().toStdString()
            + R"(","activated":)" + (activated ? "true" : "false") + "}";
    };
    D* took = activation(1, false); // took the password, its answer lost
    D* stillNew = activation(2, false); // never got it
    D* gone = activation(3, false); // not found by any look
    D* autoNew = activation(4, true);
    D* autoGone = activation(5, true);
    settle();
    EXPECT_EQ(took->lastStatus(), DeviceStatus::Pending) << "waits for the search";
    EXPECT_TRUE(activationPage.ended.isEmpty());
    // No update runs: the search starts at once.
    ASSERT_EQ(search.multicast.size(), 1u) << "one search for all of them";
    search.multicastAnswer(0, seen(took, true));
    search.multicastAnswer(0, seen(stillNew, false));
    search.multicastAnswer(0, seen(autoNew, false));
    search.multicastEnd(0);
    settle();
    EXPECT_EQ(took->lastStatus(), DeviceStatus::MulticastSucceeded);
    EXPECT_TRUE(took->isActivated()) << "its record says it has its password";
    EXPECT_FALSE(took->loggedIn);
    EXPECT_EQ(stillNew->lastStatus(), DeviceStatus::MulticastNoResponse);
    EXPECT_FALSE(stillNew->isActivated());
    EXPECT_EQ(autoNew->lastStatus(), DeviceStatus::MulticastNoResponse);
    EXPECT_EQ(activationPage.ended.size(), 3);
    pause();
    for (std::size_t look = 1; look < std::size_t(UpdateCheck::kLooks); ++look) {
        SCOPED_TRACE(look);
        ASSERT_EQ(search.multicast.size(), look + 1);
        EXPECT_EQ(gone->lastStatus(), DeviceStatus::Pending);
        miss(look);
    }
    EXPECT_EQ(gone->lastStatus(), DeviceStatus::AnswerLost);
    EXPECT_EQ(autoGone->lastStatus(), DeviceStatus::AnswerLost);
    EXPECT_FALSE(gone->loggedIn);
    EXPECT_EQ(activationPage.ended.size(), 5);
    const QString log = env.logTail(QStringLiteral("multiActivate"), 20);
    EXPECT_TRUE(
        log.contains(QStringLiteral("192.168.8.1 (02:56:4C:00:01:11): the activation got no answer, "
                                    "but a search found the device at 192.168.8.1 with its password")))
        << log.toStdString();
    EXPECT_TRUE(
        log.contains(QStringLiteral("192.168.8.3 (02:56:4C:00:01:13): the activation got no answer and "
                                    "4 searches did not find the device; it may have taken the password: "
                                    "status 96")))
        << log.toStdString();
}

} // namespace test_update_check
