// The dialog's reboot page on a web session against a loopback web
// interface: the button asks the dialog, the request's exact body, and the
// answers that fail or send no reboot at all.
#include "SessionFixture.h"
#include "devices/DeviceStatuses.h"
#include "devices/WebSecrets.h"
#include "pages/ui/Reboot.h"
#include "shell/TextTable.h"
#include "support/JobHandBack.h"

#include <QPushButton>
#include <QSignalSpy>

using namespace pages_test;

namespace
{

// An empty fixture, so that TEST_F runs PageTest's set-up and tear-down around each test.
class RebootPageTest : public PageTest
{
};

} // namespace

TEST_F(RebootPageTest, TheButtonAsksTheDialog)
{
    ShellTestEnv env;
    Reboot page;
    EXPECT_EQ(page.form().m_pBtnReboot->text(), TextTable::text(61));
    // Counts the emissions of onReboot; the button's click should emit it exactly once.
    QSignalSpy asked(&page, &Reboot::onReboot);
    page.form().m_pBtnReboot->click();
    EXPECT_EQ(asked.count(), 1);
    // checkInput gives 79 on a page that has no session set.
    EXPECT_EQ(page.checkInput(), 79);
    EXPECT_FALSE(page.rebootJob()) << "no session: nothing to send";
}

TEST_F(RebootPageTest, TheRebootAndItsAnswers)
{
    // The expected cipher comes from the same WebSecrets call with the test's password and salt,
    // so the reboot body can be compared byte for byte.
    const QString cipher = *WebSecrets::secondaryAuthCipher(kPassword, QString::fromLatin1(kSalt), 1000);
    const QByteArray body = R"({"data":{"base_secondary_authentication":{"cipher":")" + cipher.toLatin1()
        + R"(","seq":3}},"version":"1.0"})";
    // The replies are served in order, one per request; the result is true only for the exact
    // lowercase "success", so "Success" counts as a failure.
    const struct {
        const char* what;
        QList<QByteArray> replies;
        bool result;
        int requests;
    } cases[] = {
        { "success", { keyReply(saltEntry()), R"({"result":"success"})" }, true, 2 },
        { "no result", { keyReply(saltEntry()), R"({"data":{}})" }, false, 2 },
        { "Success", { keyReply(saltEntry()), R"({"result":"Success"})" }, false, 2 },
        { "reply not JSON", { keyReply(saltEntry()), "<html>" }, false, 2 },
        { "key not JSON", { "<html>" }, false, 1 },
        { "no Key_lists", { R"({"result":"success","data":{}})" }, false, 1 },
        { "short salt entry", { keyReply(R"({"type":"base_salt","key":"AAEC","seq":3})") }, false, 1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ShellTestEnv env(edition(0));
        LoopbackWeb web(c.replies);
        GKDevice session;
        webSession(session, silent, web.port());
        Reboot page;
        page.setSession(&session);
        // handedBack waits for the job's status; the ASSERT fails the case if no status comes
        // back.
        const std::optional<int> status = handedBack(page.rebootJob());
        ASSERT_TRUE(status);
        EXPECT_EQ(*status == DeviceStatus::RebootAccepted, c.result);
        ASSERT_EQ(web.requests.size(), c.requests);
        EXPECT_EQ(pathOf(web.requests[0]), "/API/Maintenance/TransKey/Get");
        EXPECT_EQ(bodyOf(web.requests[0]), R"({"data":{"type":["base_salt"]}})");
        // The reboot request is made only when the key step succeeded; every case with one request
        // stops after the key step.
        if (c.requests == 2) {
            EXPECT_EQ(pathOf(web.requests[1]), "/API/Maintenance/DeviceReboot/Set");
            EXPECT_EQ(bodyOf(web.requests[1]), body) << "data first, no line feed";
        }
        // The session's state stays at 101 after the job finishes.
        EXPECT_EQ(session.state(), 101) << "the page does not log out";
    }
}
