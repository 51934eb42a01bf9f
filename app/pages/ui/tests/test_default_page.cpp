// The dialog's restore-defaults page on a web session against a loopback
// web interface: what each Range answer shows and the exact Reset/Set body
// (members in the device's order), the input check, select all, the reset
// kinds of any list order, and the key and result answers that fail.
#include "SessionFixture.h"
#include "devices/WebSecrets.h"
#include "pages/ui/Default.h"
#include "shell/TextTable.h"
#include "support/JobHandBack.h"
#include "support/worker_thread.h"

#include <QCheckBox>
#include <QComboBox>
#include <QRadioButton>

using namespace pages_test;

namespace
{

// The exact Set reply the page counts as success; the failing cases below show that a capitalised
// "Success" or a missing result is not taken.
const QByteArray kSuccess = R"({"result":"success"})";

// Every Set body starts with this secondary authentication object; callers append the reset
// members and then "}}", which closes "data" and the outer object.
QByteArray bodyHead()
{
    // Built from the same password and salt the key reply carries, so the Set body can be compared
    // byte for byte with what the page sends.
    const QString cipher = *WebSecrets::secondaryAuthCipher(kPassword, QString::fromLatin1(kSalt), 1000);
    // The object is left open after "seq":3}: for example, appending
    // ,"network":false,"system":true and "}}" gives the whole body.
    return R"({"version":"1.0","data":{"base_secondary_authentication":{"cipher":")" + cipher.toLatin1()
        + R"(","seq":3})";
}

// A Range answer as devices give it: each offered item {"type":"boolean"},
// the others null.
QByteArray range(std::initializer_list<const char*> offered)
{
    // Offered items are joined with commas; {"network","system"} gives
    // "network":{"type":"boolean"},"system":{"type":"boolean"}.
    QByteArray data;
    for (const char* item : offered)
        data += QByteArray(data.isEmpty() ? "" : ",") + '"' + item + R"(":{"type":"boolean"})";
    // A trailing null member stands for an item the device does not offer, as real answers carry
    // them.
    return R"({"result":"success","data":{)" + data + R"(,"storage":null}})";
}

// A Range answer with a factory_type string; the "items" array is written only when given, so an
// empty argument leaves factory_type without items.
QByteArray factoryRange(const QByteArray& items)
{
    return R"({"result":"success","data":{"channel":null,"factory_type":{"type":"string")"
        + (items.isEmpty() ? QByteArray() : R"(,"items":)" + items) + "}}}";
}

// The helpers drive the page in the same order the dialog does, so each test sees the page as the
// dialog leaves it.
class DefaultPageTest : public PageTest
{
protected:
    // The dialog's steps after a login.
    static void afterLogin(Default& page) { (void)refresh(page); }
    // The old reset types are cleared before the new answer is taken and the options rebuilt after
    // it. When the job hands back nothing, a default outcome is taken instead. The return value
    // says whether the answer parsed.
    static bool refresh(Default& page)
    {
        page.clearResetTypes();
        // For a "<html>busy</html>" answer this is false, yet the boxes still show their defaults.
        const bool parsed = page.takeRange(handedBack(page.rangeJob()).value_or(Default::RangeOutcome()));
        page.updateResetOptions();
        return parsed;
    }
    // The reset as the dialog runs it: true where the device took it.
    static bool restore(Default& page)
    {
        // Without an outcome (no job, or nothing handed back) takeRestore is not called and the
        // reset counts as failed.
        const std::optional<Default::RestoreOutcome> outcome = handedBack(page.restoreJob());
        if (!outcome)
            return false;
        page.takeRestore(*outcome);
        return outcome->ok;
    }
    // The names of the category boxes not hidden.
    static QStringList shown(const Default& page)
    {
        // Names come out in the fixed order of the list below, so the expected lists must keep
        // that order.
        QStringList out;
        const Default::Form& f = page.form();
        for (const QWidget* w : std::initializer_list<const QWidget*> { f.m_pChkDisplay, f.m_pChkRecord,
                 f.m_pChkAdvanced, f.m_pChkIntel, f.m_pChkAlarm, f.m_pChkNetWork, f.m_pChkNetWork_2,
                 f.m_pChkNetWork_3, f.m_pChkDevice, f.m_pChkSystem, f.m_pChkAll, f.m_pComCloudType })
            if (!w->isHidden())
                out << w->objectName();
        return out;
    }
    // The combo's item data holds each entry's DialogReset::Kind as an int.
    static QList<int> entries(const Default& page)
    {
        QList<int> kinds;
        for (int i = 0; i < page.form().m_pComCloudType->count(); ++i)
            kinds << page.form().m_pComCloudType->itemData(i).toInt();
        return kinds;
    }
};

} // namespace

// Each case runs Range, the salt key request and Set against three canned replies, in that order.
TEST_F(DefaultPageTest, EachRangeAnswerShowsItsBoxesAndGivesItsBody)
{
    const struct {
        const char* what;
        QByteArray range;
        bool parsed;
        QStringList shown;
        const char* check; // the box checked before Set
        QByteArray members;
    } cases[] = {
        { "network and system", range({ "network", "system" }), true, { "m_pChkNetWork", "m_pChkSystem" },
            "m_pChkSystem", R"(,"network":false,"system":true)" },
        { "factory type without items", factoryRange(""), true,
            { "m_pChkDisplay", "m_pChkRecord", "m_pChkAdvanced", "m_pChkIntel", "m_pChkAlarm",
                "m_pChkNetWork", "m_pChkDevice", "m_pChkSystem" },
            "m_pChkDisplay",
            R"(,"channel":true,"record":false,"event":false,"alarm":false,"ai":false,"network":false,)"
            R"("except_network_param":false,"device":false,"system":false)" },
        { "not JSON", "<html>busy</html>", false,
            { "m_pChkDisplay", "m_pChkRecord", "m_pChkAdvanced", "m_pChkIntel", "m_pChkAlarm",
                "m_pChkNetWork", "m_pChkDevice", "m_pChkSystem" },
            "m_pChkRecord",
            R"(,"channel":false,"record":true,"event":false,"alarm":false,"ai":false,"network":false,)"
            R"("except_network_param":false,"device":false,"system":false)" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Edition 0 has no select all, so it never appears among the shown boxes here.
        ShellTestEnv env(edition(0));
        LoopbackWeb web({ c.range, keyReply(saltEntry()), kSuccess });
        GKDevice session;
        webSession(session, silent, web.port());
        Default page;
        page.setSession(&session);
        EXPECT_EQ(refresh(page), c.parsed);
        // A Range answer without an items list leaves the reset type list empty, so the category
        // boxes are used.
        EXPECT_TRUE(page.resetTypes().isEmpty());
        EXPECT_EQ(shown(page), c.shown);
        // checkInput answers 82 while nothing is ticked and 79 once one box is.
        EXPECT_EQ(page.checkInput(), 82) << "nothing checked";
        page.findChild<QCheckBox*>(QLatin1String(c.check))->setChecked(true);
        EXPECT_EQ(page.checkInput(), 79);
        EXPECT_TRUE(restore(page));
        ASSERT_EQ(web.requests.size(), 3);
        EXPECT_EQ(pathOf(web.requests[0]), "/API/Maintenance/Reset/Range");
        EXPECT_EQ(bodyOf(web.requests[1]), R"({"data":{"type":["base_salt"]}})");
        EXPECT_EQ(pathOf(web.requests[2]), "/API/Maintenance/Reset/Set");
        // Offered but unticked items go out as false, in the device's order. For "network and
        // system", ticking only system sends ,"network":false,"system":true.
        EXPECT_EQ(bodyOf(web.requests[2]), bodyHead() + c.members + "}}");
        // A web session is of the web class: the web texts.
        EXPECT_EQ(page.form().m_pChkDisplay->text(), TextTable::text(34));
        EXPECT_EQ(page.form().m_pChkAdvanced->text(), TextTable::text(194));
    }
}

// One page through sessions of both transports, as the protocol menu
// switches them: each login shows what its own transport offers, never
// what the page showed for the session before (a type list hid every box).
TEST_F(DefaultPageTest, EveryLoginShowsItsOwnTransportsOptionsWhateverThePageShowedBefore)
{
    // What a VLNet session shows, which has no Range answer: six boxes, with no Intel, Alarm or
    // type list.
    const QStringList vlnetBoxes = { "m_pChkDisplay", "m_pChkRecord", "m_pChkAdvanced", "m_pChkNetWork",
        "m_pChkDevice", "m_pChkSystem" };
    const struct {
        const char* what;
        int protocol;
        QByteArray range; // the web's answer
        QStringList shown;
    } steps[] = {
        { "web, reset types", 0, factoryRange(R"(["restore_defaults","factory_defaults"])"),
            { "m_pComCloudType" } },
        { "VLNet after the types", 1, {}, vlnetBoxes },
        { "web, types again", 0, factoryRange(R"(["factory_defaults"])"), { "m_pComCloudType" } },
        // The network box not offered keeps its look of a page just built.
        { "web, offered items", 0, range({ "record", "system" }),
            { "m_pChkRecord", "m_pChkNetWork", "m_pChkSystem" } },
        { "VLNet after the items", 1, {}, vlnetBoxes },
        { "web, no answer to read", 0, "<html>busy</html>",
            { "m_pChkDisplay", "m_pChkRecord", "m_pChkAdvanced", "m_pChkIntel", "m_pChkAlarm",
                "m_pChkNetWork", "m_pChkDevice", "m_pChkSystem" } },
    };
    // Edition 34 adds select all beside the boxes, but never beside the type list.
    for (const int number : { 0, 34 }) {
        SCOPED_TRACE(number);
        ShellTestEnv env(edition(number));
        Default page;
        for (const auto& step : steps) {
            SCOPED_TRACE(step.what);
            // The setting holds an index into the edition's protocol list, not the protocol number
            // itself.
            env.settings()->setProtocol(env.settings()->protocols().indexOf(step.protocol));
            LoopbackWeb web({ step.range, keyReply(saltEntry()), kSuccess });
            GKDevice session;
            // Protocol 0 opens a web session on the loopback server, while other protocols log in
            // over VLNet to the silent port.
            if (step.protocol == 0) {
                webSession(session, silent, web.port());
            } else {
                session.login(QStringLiteral("127.0.0.1"), silent.port(), kUser, kPassword);
                // The silent port never answers, so status 101 is fed from a non-GUI thread to
                // finish the login.
                vltest::offGuiThread([&] { GKDevice::connectionCallback(101, &session); });
                ASSERT_EQ(session.state(), 101);
            }
            page.setSession(&session);
            afterLogin(page);
            QStringList expected = step.shown;
            // Select all stands beside the boxes where the edition has it.
            if (number == 34 && !step.shown.contains("m_pComCloudType"))
                expected << "m_pChkAll";
            EXPECT_EQ(shown(page), expected);
            // The session is detached before logout so the page holds no pointer to a session that
            // ends when the step's scope closes.
            page.setSession(nullptr);
            session.logout();
        }
    }
}

// Each known type in the items array gets one combo entry with its kind and that kind's text;
// unknown types get none.
TEST_F(DefaultPageTest, TheChosenEntryNamesItsKindInAnyListOrder)
{
    using K = DialogReset::Kind;
    const struct {
        const char* what;
        QByteArray items;
        QList<int> entries;
        int pick;
        QByteArray sent;
    } cases[] = {
        { "inactive, restore, factory", R"(["restore_to_inactive","restore_defaults","factory_defaults"])",
            { int(K::Inactive), int(K::RestoreDefaults), int(K::FactoryDefaults) }, 1, "restore_defaults" },
        { "factory before restore", R"(["factory_defaults","restore_defaults"])",
            { int(K::FactoryDefaults), int(K::RestoreDefaults) }, 1, "restore_defaults" },
        { "two factory types", R"(["restore_to_inactive","factory_a","restore_defaults","factory_b"])",
            { int(K::Inactive), int(K::FactoryDefaults), int(K::RestoreDefaults), int(K::FactoryDefaults) },
            1, "factory_b" },
        { "an unknown type has no entry", R"(["cloud_reset","restore_to_inactive"])", { int(K::Inactive) }, 0,
            "restore_to_inactive" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ShellTestEnv env(edition(0));
        LoopbackWeb web({ factoryRange(c.items), keyReply(saltEntry()), kSuccess });
        GKDevice session;
        webSession(session, silent, web.port());
        Default page;
        page.setSession(&session);
        // A list of reset types hides every category box, so only the combo remains.
        ASSERT_TRUE(refresh(page));
        EXPECT_EQ(entries(page), c.entries);
        EXPECT_EQ(shown(page), QStringList { QStringLiteral("m_pComCloudType") }) << "no category box";
        // With a type list, checkInput answers 79 though no box is ticked, because the combo
        // always has a choice.
        EXPECT_EQ(page.checkInput(), 79);
        for (int i = 0; i < c.entries.size(); ++i)
            EXPECT_EQ(page.form().m_pComCloudType->itemText(i),
                TextTable::text(DialogReset::kindText(K(c.entries[i]))));
        // In "two factory types", entry 1 is the first factory entry, yet the case expects
        // "factory_b", the later factory type in the list, to be sent.
        page.form().m_pComCloudType->setCurrentIndex(c.pick);
        EXPECT_TRUE(restore(page));
        ASSERT_EQ(web.requests.size(), 3);
        // The Set body names the chosen type in factory_type instead of boolean members.
        EXPECT_EQ(bodyOf(web.requests[2]), bodyHead() + R"(,"factory_type":")" + c.sent + "\"}}");
    }
}

// In edition 34, the first network option is ticked from the start. Select all swaps it for the
// third option and ticks the hidden boxes too.
TEST_F(DefaultPageTest, SelectAllTakesTheSecondNetworkOption)
{
    ShellTestEnv env(edition(34));
    LoopbackWeb web(
        { range({ "network", "except_network_param", "system" }), keyReply(saltEntry()), kSuccess });
    GKDevice session;
    webSession(session, silent, web.port());
    Default page;
    page.setSession(&session);
    afterLogin(page);
    const Default::Form& f = page.form();
    EXPECT_FALSE(f.m_pChkAll->isHidden());
    EXPECT_EQ(f.m_pChkAll->text(), TextTable::text(219));
    EXPECT_TRUE(f.m_pChkNetWork_2->isChecked()) << "the first option from the start";
    f.m_pChkAll->click();
    EXPECT_TRUE(f.m_pChkNetWork_3->isChecked());
    EXPECT_FALSE(f.m_pChkNetWork_2->isChecked());
    EXPECT_TRUE(f.m_pChkDisplay->isChecked()) << "hidden boxes are checked too";
    EXPECT_TRUE(restore(page));
    ASSERT_EQ(web.requests.size(), 3);
    // Only offered items are sent: the third option sends network true and except_network_param
    // false.
    EXPECT_EQ(bodyOf(web.requests[2]),
        bodyHead() + R"(,"network":true,"except_network_param":false,"system":true}})");

    // Unchecked again: the boxes clear, one option stays checked; with only
    // "select all" checked the input still counts.
    f.m_pChkAll->click();
    EXPECT_FALSE(f.m_pChkSystem->isChecked());
    // After select all is cleared, exactly one of the two network options stays ticked.
    EXPECT_TRUE(f.m_pChkNetWork_2->isChecked() != f.m_pChkNetWork_3->isChecked());
    // Select all counts as input only while it is ticked.
    EXPECT_EQ(page.checkInput(), 82);
    f.m_pChkAll->setChecked(true);
    EXPECT_EQ(page.checkInput(), 79);
}

// Without a session, neither job exists, so nothing can be asked or sent.
TEST_F(DefaultPageTest, OtherEditionsHaveNoSelectAll)
{
    ShellTestEnv env(edition(0));
    Default page;
    EXPECT_TRUE(page.form().m_pChkAll->isHidden());
    page.form().m_pChkAll->setChecked(true);
    EXPECT_EQ(page.checkInput(), 82);
    EXPECT_FALSE(page.restoreJob()) << "no session: nothing to send";
    EXPECT_FALSE(page.rangeJob()) << "no session: nothing to ask";
}

// A key answer that fails stops the reset after two requests, with no Set sent. A Set reply whose
// result is not exactly "success" fails after the third request.
TEST_F(DefaultPageTest, WithoutAUsableKeyOrAnExactSuccessTheResetFails)
{
    const QByteArray network = range({ "network" });
    // Every case offers only network, which is ticked before the reset.
    const struct {
        const char* what;
        QList<QByteArray> replies;
        int requests;
    } cases[] = {
        { "key not JSON", { network, "<html>" }, 2 },
        { "no Key_lists", { network, R"({"result":"success","data":{}})" }, 2 },
        { "entry of another type",
            { network, keyReply(R"({"type":"base_x_public","key":"AAEC","iter":1000,"seq":3})") }, 2 },
        { "empty salt", { network, keyReply(R"({"type":"base_salt","key":"","iter":1000,"seq":3})") }, 2 },
        { "salt of 65 bytes",
            { network,
                keyReply(R"({"type":"base_salt","key":")" + QByteArray(65, 'x').toBase64()
                    + R"(","iter":1000,"seq":3})") },
            2 },
        { "key a text", { network, R"({"data":{"Key_lists":"AAEC"}})" }, 2 },
        { "Success", { network, keyReply(saltEntry()), R"({"result":"Success"})" }, 3 },
        { "no result", { network, keyReply(saltEntry()), R"({"data":{}})" }, 3 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ShellTestEnv env(edition(0));
        LoopbackWeb web(c.replies);
        GKDevice session;
        webSession(session, silent, web.port());
        Default page;
        page.setSession(&session);
        afterLogin(page);
        page.form().m_pChkNetWork->setChecked(true);
        EXPECT_FALSE(restore(page));
        EXPECT_EQ(web.requests.size(), c.requests);
    }
}

// The boxes ticked for one device are not a choice for the next: a login to
// another address starts with none ticked (and the first network option),
// while a new login to the same device keeps them.
TEST_F(DefaultPageTest, TheTicksBelongToTheDeviceTheyWereMadeFor)
{
    // The checks are kept per device address.
    ShellTestEnv env(edition(34, 1));
    Default page;
    const Default::Form& f = page.form();
    // A VLNet login of the dialog (its status fed: the port is silent). The
    // other device is silent too: a refused connection's status, arriving
    // after the one fed, would end its login.
    const SilentPort otherDevice("127.0.0.2", silent.port());
    // Both silent ports share one port number, so the two logins differ only in their address.
    ASSERT_EQ(otherDevice.port(), silent.port());
    // Each login repeats the dialog's refresh with an empty Range outcome, as a VLNet session
    // gives no Range answer.
    const auto loginTo = [&](GKDevice& s, const char* ip) {
        s.login(QLatin1String(ip), silent.port(), kUser, kPassword);
        vltest::offGuiThread([&] { GKDevice::connectionCallback(101, &s); });
        ASSERT_EQ(s.state(), 101);
        page.setSession(&s);
        page.clearResetTypes();
        // A default outcome stands for a session that gives no Range answer.
        page.takeRange(Default::RangeOutcome());
        page.updateResetOptions();
    };
    const auto ticked = [&] {
        QStringList out;
        for (const QAbstractButton* b : std::initializer_list<const QAbstractButton*> { f.m_pChkDisplay,
                 f.m_pChkRecord, f.m_pChkAdvanced, f.m_pChkIntel, f.m_pChkAlarm, f.m_pChkNetWork,
                 f.m_pChkNetWork_2, f.m_pChkNetWork_3, f.m_pChkDevice, f.m_pChkSystem, f.m_pChkAll })
            if (b->isChecked())
                out << b->objectName();
        return out;
    };
    // The start state: only the first network option is ticked.
    const QStringList none = { "m_pChkNetWork_2" };
    const QStringList chosen = { "m_pChkRecord", "m_pChkNetWork", "m_pChkNetWork_3", "m_pChkSystem" };

    GKDevice first;
    loginTo(first, "127.0.0.1");
    EXPECT_EQ(ticked(), none);
    f.m_pChkRecord->setChecked(true);
    f.m_pChkNetWork->setChecked(true);
    f.m_pChkNetWork_3->setChecked(true);
    f.m_pChkSystem->setChecked(true);
    ASSERT_EQ(ticked(), chosen);
    first.logout();

    GKDevice again;
    loginTo(again, "127.0.0.1");
    // A new session to the same address keeps the ticks made for it.
    EXPECT_EQ(ticked(), chosen) << "the same device: its ticks stay";
    EXPECT_EQ(page.checkInput(), 79);
    again.logout();

    GKDevice other;
    loginTo(other, "127.0.0.2");
    // A different address clears the first device's ticks and starts again with the first network
    // option.
    EXPECT_EQ(ticked(), none) << "another device: none of the first one's";
    EXPECT_EQ(page.checkInput(), 82);
    // Select all ticked for this device goes too.
    f.m_pChkAll->click();
    EXPECT_EQ(page.checkInput(), 79);
    other.logout();
    loginTo(first, "127.0.0.1");
    EXPECT_EQ(ticked(), none);
    // The session is detached before logout, as in the tests above.
    page.setSession(nullptr);
    first.logout();
}
