// The video-format page on the shared PageFixture, its clock stepped by hand
// (MockClock) and its searcher's searches played by a FakeSearch: the
// refusals and the start of a run; the budgets of state 0 and Holding; the
// step from Rebooting to Searching and the searches at most every 5 s; the
// end of Searching against a device found in time; devices found while
// still rebooting, found activated, found under another spelling of their
// MAC; failed logins; and that nothing reaches a record after its run.
#include "MockClock.h"
#include "PageFixture.h"
#include "QtPrinters.h"
#include "VideoFormatCodes.h"
#include "devices/DeviceEvents.h"
#include "devices/DeviceStatuses.h"
#include "pages/VideoFormatDeviceInfo.h"
#include "pages/ui/VideoFormatFrame.h"
#include "search/DeviceSearcher.h"
#include "search/table/ui/CheckBoxTableView.h"
#include "shell/GKAppSetting.h"
#include "shell/TextTable.h"
#include "shell/ui/LineEdit.h"
#include "support/ThreadedSearch.h"
#include "support/poll.h"

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <gtest/gtest.h>

namespace test_video_format_page
{

namespace
{

using Fixture = PageFixture<VideoFormatFrame>;
using Record = SearchDeviceInfo;

// A multicast answer of a device; `activated` as the device says.
std::string answer(
    const std::string& mac, const std::string& ip, bool activated, const std::string& name = "Back")
{
    return "{\"wired ip\":\"" + ip + "\",\"mac\":\"" + mac + "\",\"dev name\":\"" + name
        + "\",\"web port\":80," + "\"media port\":9000,\"activated\":" + (activated ? "true" : "false") + "}";
}

// A page with devices of distinct MACs, a manual clock and a fake search,
// in the order they must go.
struct FormatRun {
    explicit FormatRun(const QStringList& macs, const ShellTestOptions& options = ShellTestOptions())
        : install(&search)
        , f(options, 0)
    {
        TableDevices set;
        for (int i = 0; i < macs.size(); ++i) {
            TableDeviceSpec spec;
            spec.ip = QStringLiteral("192.168.1.%1").arg(i + 1);
            spec.mac = macs.at(i);
            set.add(spec);
        }
        f.list(set);
        QObject::connect(f.page.get(), &VideoFormatFrame::startSearcher, [this] { ++requested; });
    }

    // Checks `rows` and presses Set.
    void start(const QList<int>& rows)
    {
        f.model()->setAllCheckState(Qt::Unchecked);
        for (int row : rows)
            f.check(row);
        f.page->onClickedSet();
        spy = std::make_unique<VideoFormatCodes>(f.page->workList());
        // As the flow's entry sets it: its statuses belong to family 14.
        for (DeviceInfo* d : f.page->workList())
            d->operation = DeviceInfo::VideoFormat;
    }
    DeviceInfo* device(int row) const { return f.model()->deviceAt(f.index(row)); }
    // The record of the run's device `d`; null when it has none.
    VideoFormatDeviceInfo* record(DeviceInfo* d) const
    {
        const int i = f.page->workList().indexOf(d);
        return i < 0 ? nullptr : f.page->records().value(i);
    }
    // Seconds since the start of the run.
    int now() const { return int(clock.elapsed() / 1000); }
    // Runs the clock to `seconds` after the start, a tick at a time; each
    // search the page starts meanwhile is answered by `answers` (given the
    // second of its start) and ended before the next tick.
    void runTo(
        int seconds, const std::function<std::vector<std::string>(int)>& answers = [](int) {
            return std::vector<std::string>();
        })
    {
        while (now() < seconds) {
            clock.advance(1000);
            if (requested == answered)
                continue;
            // The searcher starts in its own thread.
            ASSERT_TRUE(vltest::pollUntil([&] { return search.starts() == requested; }, 10000));
            startedAt.push_back(now());
            search.answerAndEnd(answers(now()));
            answered = requested;
            ASSERT_TRUE(vltest::pollUntil(
                [&] {
                    QCoreApplication::sendPostedEvents();
                    return !f.page->isSearching();
                },
                10000));
        }
    }

    // Runs the clock to the first search, 120 s after the start, and waits
    // until it has started.
    void toFirstSearch()
    {
        runTo(119);
        clock.advance(1000);
        ASSERT_TRUE(vltest::pollUntil([&] { return search.starts() == 1; }, 10000));
    }
    // Ends the searches still open with these answers and waits until the
    // page has taken them.
    void endSearch(const std::vector<std::string>& answers, const std::vector<VLNET_SEARCH_DEV_RSP>& lan = {})
    {
        search.answerAndEnd(answers, lan);
        ASSERT_TRUE(vltest::pollUntil(
            [&] {
                QCoreApplication::sendPostedEvents();
                return !f.page->isSearching();
            },
            10000));
    }

    MockClock clock { MockClock::Manual };
    ThreadedSearch search;
    SearchTransport::ScopedInstall install;
    Fixture f;
    std::unique_ptr<VideoFormatCodes> spy;
    int requested = 0; // searches the page started
    int answered = 0;
    std::vector<int> startedAt; // the seconds searches started at
};

const QStringList kMacs { QStringLiteral("00:11:22:33:44:01"), QStringLiteral("00:11:22:33:44:02"),
    QStringLiteral("00:11:22:33:44:03") };

ShellTestOptions options(int edition, int protocol = 0)
{
    ShellTestOptions o;
    o.edition = edition;
    o.curpro = protocol;
    return o;
}

} // namespace

TEST(VideoFormatPage, TheFormAndTheRefusals)
{
    {
        // SDK mode refuses before anything else, nothing checked included.
        FormatRun r(kMacs, options(0, 1));
        r.f.page->onClickedSet();
        ASSERT_EQ(r.f.answers.messageTextIds(), QList<int> { 261 });
        EXPECT_EQ(r.f.answers.messages.at(0).titleId, 6);
        EXPECT_EQ(r.f.answers.messages.at(0).iconKind, int(GKMessageBox::WarningIcon));
    }
    FormatRun r(kMacs);
    const VideoFormatFrame::Form& ui = r.f.page->form();
    EXPECT_TRUE(ui.m_pBtnQuery->isHidden());
    EXPECT_EQ(ui.m_pEditUserName->text(), GKAppSetting::instance()->defaultUser());
    EXPECT_EQ(ui.m_pEditPassword->text(), GKAppSetting::instance()->defaultPassword());
    EXPECT_EQ(ui.m_pEditUserName->limit(), nullptr) << "a user name travels whole";
    EXPECT_EQ(ui.m_pEditPassword->limit(), PasswordEdit::loginLimit()) << "every password the program sets";
    EXPECT_EQ(ui.m_pEditPassword->echoMode(), QLineEdit::Password);
    ASSERT_EQ(ui.m_VideoFormatComboBox->count(), 2);
    EXPECT_EQ(ui.m_VideoFormatComboBox->itemText(1), TextTable::text(320));
    EXPECT_EQ(ui.m_pBtnSet->text(), TextTable::text(64));
    EXPECT_EQ(r.f.page->tableView()->columnWidth(2), 220) << "the countdown's text on one line";

    r.f.page->onClickedSet();
    ASSERT_EQ(r.f.answers.messageTextIds(), QList<int> { 51 });
    EXPECT_EQ(r.f.answers.messages.at(0).titleId, 110);
    EXPECT_TRUE(r.f.tasks.empty());
    EXPECT_FALSE(r.f.page->progressTimer()->isActive());

    // A language change leaves the combo's entries as they were made.
    ui.m_VideoFormatComboBox->setItemText(0, QStringLiteral("as made"));
    QApplication::postEvent(r.f.page.get(), new QEvent(LanguageChangedEvent));
    QApplication::sendPostedEvents();
    EXPECT_EQ(ui.m_VideoFormatComboBox->itemText(0), QStringLiteral("as made"));
}

TEST(VideoFormatPage, ARunMarksTheDevicesAndSubmitsTheFlowWithTheTypedCredentials)
{
    FormatRun r(kMacs);
    const VideoFormatFrame::Form& ui = r.f.page->form();
    class Other : public VideoFormatWatcher
    {
    public:
        void updateDeviceRow(DeviceInfo*) override { }
    } other;
    r.device(2)->videoFormatPage = &other;
    // Empty credentials go as typed.
    ui.m_pEditUserName->setText(QString());
    ui.m_pEditPassword->setText(QStringLiteral("pw"));
    ui.m_VideoFormatComboBox->setCurrentIndex(1);
    r.start({ 0, 2 });
    EXPECT_TRUE(r.f.answers.messages.empty());
    ASSERT_EQ(r.f.taskDevices(), (QList<DeviceInfo*> { r.device(0), r.device(2) }));
    for (const PageFixtureTask& t : r.f.tasks)
        EXPECT_EQ(t.function, &DeviceInfo::doVideoFormatWork);
    for (int row : { 0, 2 }) {
        DeviceInfo* d = r.device(row);
        EXPECT_EQ(d->status(DeviceInfo::VideoFormatFamily), DeviceStatus::Pending);
        EXPECT_EQ(d->videoFormat, QStringLiteral("PAL"));
        EXPECT_TRUE(d->user.isEmpty());
        EXPECT_EQ(d->password, QStringLiteral("pw"));
        EXPECT_TRUE(d->videoFormatRunning);
        EXPECT_TRUE(d->isBusy());
        ASSERT_NE(r.record(d), nullptr);
        EXPECT_EQ(d->videoFormatRecord, r.record(d));
        EXPECT_EQ(r.record(d)->state, 0);
        EXPECT_EQ(r.record(d)->stateTimeout, 300) << "state 0 has a budget";
    }
    EXPECT_EQ(r.device(0)->videoFormatPage, r.f.page.get());
    EXPECT_EQ(r.device(2)->videoFormatPage, &other) << "the slot is filled only when empty";
    EXPECT_EQ(r.device(1)->videoFormatRecord, nullptr);
    EXPECT_FALSE(ui.m_pBtnSet->isEnabled());
    EXPECT_TRUE(r.f.page->isBatchRunning());
    EXPECT_TRUE(r.f.page->progressTimer()->isActive());
    EXPECT_EQ(r.f.page->progressTimer()->interval(), 1000);
    EXPECT_EQ(r.f.page->searchTimer()->interval(), 5000);
    EXPECT_EQ(r.search.starts(), 0) << "no search before a device is searched for";
}

TEST(VideoFormatPage, HoldingAndAFlowStuckInItsFirstStepsEndAt300Seconds)
{
    FormatRun r(kMacs);
    r.start({ 0, 1 });
    DeviceInfo* holding = r.device(0);
    DeviceInfo* stuck = r.device(1);
    emit holding->setVideoFormatWaitingForSettingReboot();
    EXPECT_EQ(r.record(holding)->state, Record::Holding);

    r.runTo(299);
    EXPECT_EQ(r.spy->count(holding, VideoFormatCode::KeyOrLoginOrResetFailed), 0);
    EXPECT_EQ(r.spy->count(stuck, VideoFormatCode::KeyOrLoginOrResetFailed), 0);
    EXPECT_EQ(r.spy->count(stuck, VideoFormatCode::WaitingForResetReboot), 0);
    const std::vector<int> countdowns = r.spy->countdowns(holding, VideoFormatCode::WaitingForResetReboot);
    ASSERT_EQ(countdowns.size(), 299u);
    EXPECT_EQ(countdowns.front(), 299);
    EXPECT_EQ(countdowns.back(), 1);
    EXPECT_EQ(holding->status(DeviceInfo::VideoFormatFamily), DeviceStatus::WaitingForResetReboot);
    EXPECT_EQ(r.record(stuck)->state, 0);

    r.runTo(300);
    EXPECT_EQ(r.spy->count(holding, VideoFormatCode::KeyOrLoginOrResetFailed), 1);
    EXPECT_EQ(r.spy->count(stuck, VideoFormatCode::KeyOrLoginOrResetFailed), 1);
    for (DeviceInfo* d : { holding, stuck }) {
        EXPECT_EQ(d->status(DeviceInfo::VideoFormatFamily), DeviceStatus::VideoFormatFailed);
        EXPECT_EQ(r.record(d)->state, Record::Failed);
    }
    // The next tick finds every record finished: the page is back.
    r.runTo(301);
    EXPECT_TRUE(r.f.page->records().isEmpty());
    EXPECT_TRUE(r.f.page->form().m_pBtnSet->isEnabled());
    EXPECT_FALSE(r.f.page->isBatchRunning());
    EXPECT_FALSE(r.f.page->progressTimer()->isActive());
    EXPECT_FALSE(holding->isBusy());
    EXPECT_EQ(r.search.starts(), 0);
}

TEST(VideoFormatPage, RebootingTurnsToSearchingAt120SecondsAndSearchesStartAtMostEvery5Seconds)
{
    FormatRun r(kMacs);
    r.start({ 0, 1, 2 });
    DeviceInfo* first = r.device(0);
    DeviceInfo* second = r.device(1);
    DeviceInfo* activated = r.device(2);
    emit first->setVideoFormatRecoveryFinished();
    emit activated->setVideoFormatRecoveryFinished();
    r.runTo(3);
    emit second->setVideoFormatRecoveryFinished();
    // One countdown over both phases: 120 + 180 from the start.
    EXPECT_EQ(r.spy->countdowns(first, VideoFormatCode::WaitingForFormatReboot).front(), 299);
    EXPECT_EQ(first->status(DeviceInfo::VideoFormatFamily), DeviceStatus::WaitingForFormatReboot);

    // Every search finds the second device not activated, and the third
    // activated; the second is still rebooting at the first two.
    const auto answers = [&](int) {
        return std::vector<std::string> { answer(second->mac().toStdString(), "192.168.0.2", false),
            answer(activated->mac().toStdString(), "192.168.0.3", true) };
    };
    r.runTo(119, answers);
    EXPECT_EQ(r.search.starts(), 0);
    EXPECT_EQ(r.record(first)->state, Record::Rebooting);
    r.runTo(120, answers);
    EXPECT_EQ(r.record(first)->state, Record::Searching);
    EXPECT_EQ(r.startedAt, std::vector<int> { 120 }) << "a search on the tick that enters Searching";
    // Found activated: failed.
    EXPECT_EQ(r.record(activated)->state, Record::Failed);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(activated->status(DeviceInfo::VideoFormatFamily), DeviceStatus::VideoFormatFailed);
    EXPECT_EQ(activated->ip(), QStringLiteral("192.168.1.3")) << "its search record stays";

    // The second device enters Searching at 123, within 5 s of the last
    // search: none starts for it until 125.
    r.runTo(124, answers);
    EXPECT_EQ(r.record(second)->state, Record::Searching);
    EXPECT_EQ(r.startedAt, std::vector<int> { 120 }) << "found while rebooting: ignored";
    r.runTo(126, answers);
    EXPECT_EQ(r.startedAt, (std::vector<int> { 120, 125 }));
    EXPECT_EQ(r.record(second)->state, Record::Succeed);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(second->status(DeviceInfo::VideoFormatFamily), DeviceStatus::VideoFormatChanged);
    EXPECT_EQ(second->ip(), QStringLiteral("192.168.0.2")) << "the search record is the new one";
    EXPECT_FALSE(second->isActivated());

    // The first keeps being searched for every 5 s.
    r.runTo(141, answers);
    EXPECT_EQ(r.startedAt, (std::vector<int> { 120, 125, 130, 135, 140 }));
}

TEST(VideoFormatPage, ASearchStillRunningIsNotCutShortByTheNext)
{
    // A search lasts seconds of its own; starting the next would drop it
    // before it reports.
    FormatRun r(kMacs);
    r.start({ 0 });
    DeviceInfo* d = r.device(0);
    emit d->setVideoFormatRecoveryFinished();
    r.toFirstSearch();
    r.clock.advance(7000);
    EXPECT_TRUE(r.f.page->isSearching());
    EXPECT_EQ(r.requested, 1) << "no second search while the first runs";
    r.endSearch({ answer(d->mac().toStdString(), "192.168.0.5", false) });
    EXPECT_EQ(r.record(d)->state, Record::Succeed);
}

TEST(VideoFormatPage, SearchingFailsAfter180SecondsWhileADeviceFoundAt180Succeeds)
{
    FormatRun r(kMacs);
    r.start({ 0, 1 });
    DeviceInfo* lost = r.device(0);
    DeviceInfo* late = r.device(1);
    emit lost->setVideoFormatRecoveryFinished();
    emit late->setVideoFormatRecoveryFinished();
    // Searching from 120; the late device answers only the search of 300.
    const auto answers = [&](int second) {
        if (second < 300)
            return std::vector<std::string>();
        return std::vector<std::string> { answer(late->mac().toStdString(), "192.168.0.9", false) };
    };
    r.runTo(300, answers);
    EXPECT_EQ(r.startedAt.back(), 300);
    EXPECT_EQ(r.record(late)->state, Record::Succeed);
    EXPECT_EQ(r.record(lost)->state, Record::Searching) << "180 s are not more than the budget";
    EXPECT_EQ(r.spy->countdowns(lost, VideoFormatCode::WaitingForFormatReboot).back(), 0);

    r.runTo(301, answers);
    EXPECT_EQ(r.record(lost)->state, Record::Failed);
    EXPECT_EQ(r.spy->count(lost, VideoFormatCode::TimedOut), 1);
    EXPECT_EQ(lost->status(DeviceInfo::VideoFormatFamily), DeviceStatus::VideoFormatFailed);
    EXPECT_EQ(late->status(DeviceInfo::VideoFormatFamily), DeviceStatus::VideoFormatChanged);

    r.runTo(302, answers);
    EXPECT_TRUE(r.f.page->records().isEmpty());
    EXPECT_TRUE(r.f.page->form().m_pBtnSet->isEnabled());
}

// A device found again takes the record of its answer, whose name field
// holds 36 bytes, and the whole name the multicast answer gave beside it.
TEST(VideoFormatPage, ADeviceFoundAgainShowsTheWholeNameOfItsAnswer)
{
    const QString names[] = {
        QStringLiteral("Warehouse east gate, parking entrance north side"),
        // "7" and 15 ideographs: the field's 36 bytes end inside the 12th.
        QStringLiteral(
            "7\u4ed3\u5e93\u4e1c\u95e8\u505c\u8f66\u573a\u5165\u53e3\u5317\u4fa7\u67aa\u673a\u6444\u50cf"),
    };
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        ASSERT_GT(name.toUtf8().size(), 36);
        FormatRun r({ kMacs.at(0) });
        r.start({ 0 });
        DeviceInfo* d = r.device(0);
        emit d->setVideoFormatRecoveryFinished();
        r.toFirstSearch();
        r.endSearch({ answer(d->mac().toStdString(), "192.168.0.9", false, name.toStdString()) });
        ASSERT_NE(r.record(d), nullptr);
        EXPECT_EQ(r.record(d)->state, Record::Succeed);
        EXPECT_EQ(d->ip(), QStringLiteral("192.168.0.9"));
        EXPECT_EQ(d->devName(), name);
    }
}

TEST(VideoFormatPage, TwoSpellingsOfAMacShareTheMapAndAnAnswerInEitherFindsTheDevice)
{
    // Two rows of one device under two spellings: one map entry, the row
    // entered last.
    {
        FormatRun r({ QStringLiteral("00:11:22:aa:bb:cc"), QStringLiteral("00-11-22-AA-BB-CC") });
        r.start({ 0, 1 });
        DeviceInfo* last = r.f.page->workList().last();
        EXPECT_EQ(r.f.page->mappedDevice(QStringLiteral("00:11:22:aa:bb:cc")), last);
        EXPECT_EQ(r.f.page->mappedDevice(QStringLiteral("00-11-22-AA-BB-CC")), last);
        EXPECT_EQ(r.f.page->mappedDevice(QStringLiteral("001122AABBCC")), last);
    }
    struct Case {
        const char* listed; // the device's text
        const char* answered; // the search's
        bool overVlnet;
    };
    const Case cases[] = {
        { "00-11-22-aa-bb-cc", "00:11:22:AA:BB:CC", false },
        { "00:11:22:AA:BB:CC", "00-11-22-aa-bb-cc", false },
        { "00.11.22.aa.bb.cc", "00:11:22:aa:bb:cc", true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answered);
        FormatRun r({ QLatin1String(c.listed) });
        r.start({ 0 });
        DeviceInfo* d = r.device(0);
        emit d->setVideoFormatRecoveryFinished();
        r.toFirstSearch();
        if (c.overVlnet) {
            VLNET_SEARCH_DEV_RSP back = FakeSearch::lanRecord("192.168.0.7", c.answered);
            back.is_first_login = 1;
            r.endSearch({}, { back });
        } else {
            r.endSearch({ answer(c.answered, "192.168.0.7", false) });
        }
        EXPECT_EQ(r.record(d)->state, Record::Succeed);
        EXPECT_EQ(r.record(d)->mac, QLatin1String(c.listed)) << "the record keeps the text it got";
        EXPECT_EQ(d->ip(), QStringLiteral("192.168.0.7"));
    }
}

TEST(VideoFormatPage, AFailedLoginEndsTheRunAndNothingReachesARecordAfterIt)
{
    FormatRun r(kMacs);
    r.start({ 0, 1, 2 });
    DeviceInfo* refused = r.device(0);
    DeviceInfo* missing = r.device(1);
    DeviceInfo* rebooting = r.device(2);
    refused->setStatus(DeviceStatus::LoginFailed);
    missing->setStatus(DeviceStatus::InvalidLoginParameters);
    EXPECT_EQ(r.record(refused)->state, Record::Failed);
    EXPECT_EQ(r.record(missing)->state, Record::Failed);

    // Past its first steps the flow keeps its session across the reboots:
    // a lost login ends nothing there.
    emit rebooting->setVideoFormatWaitingForSettingReboot();
    rebooting->operation = DeviceInfo::VfReboot;
    rebooting->setStatus(DeviceStatus::LoginFailed);
    EXPECT_EQ(r.record(rebooting)->state, Record::Holding);
    rebooting->setStatus(DeviceStatus::VideoFormatFailed);
    EXPECT_EQ(r.record(rebooting)->state, Record::Failed);

    r.runTo(1);
    EXPECT_TRUE(r.f.page->records().isEmpty());
    EXPECT_TRUE(r.f.page->form().m_pBtnSet->isEnabled());
    EXPECT_FALSE(r.f.page->isBatchRunning());
    // The records are gone; a late status of their devices reaches none.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (DeviceInfo* d : { refused, missing, rebooting }) {
        EXPECT_EQ(d->videoFormatRecord, nullptr);
        EXPECT_FALSE(d->isBusy());
        d->operation = DeviceInfo::VideoFormat;
        d->setStatus(DeviceStatus::WrongUserOrPassword);
        d->setStatus(DeviceStatus::LoginFailed);
    }

    // A second run gives the devices new records.
    r.start({ 0 });
    ASSERT_EQ(r.f.page->records().size(), 1);
    EXPECT_EQ(refused->videoFormatRecord, r.f.page->records().first());
}

TEST(VideoFormatPage, AProtocolChangeReloadsTheTableAndSetsTheUploadLimit)
{
    for (int protocol : { 1, 0 }) {
        SCOPED_TRACE(protocol);
        FormatRun r(kMacs);
        r.device(0)->setFamilyStatus(DeviceInfo::LastStatus, DeviceStatus::Succeeded);
        GKAppSetting::instance()->setProtocol(protocol);
        QApplication::sendPostedEvents();
        EXPECT_EQ(DeviceInfo::maxUpgradingCount.load(), protocol == 0 ? 30 : 1);
        EXPECT_EQ(r.device(0)->lastStatus(), DeviceStatus::None) << "the table was reloaded";
    }
}

TEST(VideoFormatPage, TheWebPageAndTheProtocolFilterByEdition)
{
    struct Case {
        int edition;
        const char* url;
        int rowsWithoutMulticastOnly; // rows shown on protocol 0
    };
    const Case cases[] = {
        { 0, "http://192.168.1.1:80", 3 },
        { 20, "https://192.168.1.1:443", 3 },
        { 11, "http://192.168.1.1:80", 2 },
        { 34, "http://192.168.1.1:80", 2 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.edition);
        FormatRun r(kMacs, options(c.edition));
        // Found by the VLNet search only: not reachable on the web setting.
        const QList<DeviceInfo*> listed = DeviceInfoMng::instance()->devices();
        listed[0]->searchSource = 1;
        listed[1]->searchSource = 1;
        listed[2]->searchSource = 0;
        r.f.page->refreshDeviceTable();
        EXPECT_EQ(r.f.model()->rowCount(), c.rowsWithoutMulticastOnly);
        r.f.opened.clear();
        r.f.page->onClickTableView(r.f.index(0, 1));
        ASSERT_EQ(r.f.opened.size(), 1u);
        EXPECT_EQ(r.f.opened.at(0).url, c.url);
    }
}

} // namespace test_video_format_page
