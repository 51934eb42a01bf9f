// The rule for every write the program sends (SettingReadBack.h), row by
// row of the write table (WriteTable.h), against simulated devices: each
// write is run as its page starts it (the entry, the login, the state
// machine, the worker on the work pool) while its answer is lost after the
// device acted on it (over VLNet: late past the reply limit, cut with a
// reset, never sent; over the web: the connection reset, the answer's
// first header line folded, its head or its body cut by a relay, or a
// redirect in place of its answer, which is not followed), while
// the device refuses it (its answer whole, or cut), and, over the web,
// while the connection is reset before the device took it. The row says
// what the device holds (devsim's state), or 96 where the row's write can
// be read back by nothing; the device received the write once.
//
// The rows drive the cases: a row without its case here fails, so a new
// write gets one. A row whose case lives in another lab test (the dialog's
// pages, the network change, the name, the upgrade, the video format, the
// login page, the activation) names that test.
#include "SettingsLab.h"
#include "ShellTestEnv.h"
#include "common/json.h"
#include "devices/DeviceInfo.h"
#include "devices/DeviceStatuses.h"
#include "devices/DeviceTexts.h"
#include "devices/WorkPool.h"
#include "operations/WriteTable.h"
#include "operations/stream_osd/StreamOsdSettings.h"
#include "support/delays.h"
#include "support/poll.h"
#include "support/vlnet_lab.h"
#include "support/web_relay.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace test_write_rule_lab
{

namespace write_rule_lab
{

using WriteTable::Write;

constexpr const char* kOldPassword = GKAppSetting::kDefaultPassword;
constexpr int kDevices = 200;
// The PTZ command that restores the PTZ's defaults.
constexpr int kPtzRestore = 100;

// What becomes of a write's answer.
enum class Fault {
    Late, // VLNet: past the reply limit
    Cut, // VLNet: half of it, then a reset
    Dropped, // VLNet: none
    Refused, // the device refuses it and says so
    RefusedCut, // VLNet: it refuses it, and its answer is cut
    ResetAfter, // web: the device acts on it, then resets the connection
    Folded, // web: the first header line folded (the relay)
    HeadCut, // web: half the head, then a reset (the relay)
    BodyCut, // web: the head and half the body, then a reset (the relay)
    Redirected, // web: the device acts on it, then answers with a redirect to it
    ResetBefore, // web: the connection reset before the device took it
    // The answer never comes, and then the read-back is lost too:
    LoginLostToo, // VLNet: its login goes unanswered
    QueryLostToo, // VLNet: its login is answered, its query not
    AllLostToo, // web: every request after the write reset (its login, its read)
};

struct FaultCase {
    Fault fault;
    const char* what;
    bool taken; // the device acts on the write
    bool lost; // its answer is not read whole
};

const FaultCase kVlnetFaults[] = {
    { Fault::Late, "the answer comes past the reply limit", true, true },
    { Fault::Cut, "the answer is cut and the connection reset", true, true },
    { Fault::Dropped, "the answer never comes", true, true },
    { Fault::Refused, "refused", false, false },
    { Fault::RefusedCut, "refused, and its answer cut", false, true },
};
const FaultCase kWebFaults[] = {
    { Fault::ResetAfter, "taken, then the connection reset", true, true },
    { Fault::Folded, "taken, its answer's first header line folded", true, true },
    { Fault::HeadCut, "taken, its answer's head cut", true, true },
    { Fault::BodyCut, "taken, its answer's body cut", true, true },
    { Fault::Redirected, "taken, answered by a redirect to itself", true, true },
    { Fault::Refused, "refused", false, false },
    { Fault::ResetBefore, "the connection reset before the device took it", false, true },
};

// A write whose answer is lost and whose read-back is lost as well: the
// device took it, and nothing the worker reads can tell.
const FaultCase kReadBackVlnetFaults[] = {
    { Fault::LoginLostToo, "the answer never comes, nor that of the read-back's login", true, true },
    { Fault::QueryLostToo, "the answer never comes, nor that of the read-back's query", true, true },
};
const FaultCase kReadBackWebFaults[] = {
    { Fault::AllLostToo, "taken, then every later request reset (the read-back's login and read)", true,
        true },
};

// How one row's write is run and judged on device n; `round` makes each
// case's value its own.
struct Driver {
    int protocol; // 0 the web interface, 1 VLNet
    int message; // VLNet: the parameter message of the write
    // The web: the write's path. VLNet: the name of the session command of
    // a write that is no parameter's (devsim's command_faults), else null.
    const char* path;
    void (*entry)(void*);
    // The record's parameters for the write (after place()); the value
    // written, as holds() reads it.
    std::function<int(DeviceInfo& d, int n, int round)> prepare;
    // Devsim holds the value written.
    std::function<bool(int n, int value)> holds;
};

// The page: told when the device's operation has ended.
class WatchingPage : public DeviceWatcher
{
public:
    void removeWorkDevice(DeviceInfo*, bool) override
    {
        ++calls;
        vltest::holdAnnouncer();
    }
    std::atomic<int> calls { 0 };
};

// One case: a row, a fault, a device.
struct CaseRun {
    // Declared so that the record goes first, then what it reports to.
    std::atomic<int> logouts { 0 };
    std::unique_ptr<WatchingPage> page;
    std::unique_ptr<vltest::WebRelay> relay;
    std::unique_ptr<DeviceInfo> record;
    const WriteTable::Row* row = nullptr;
    const Driver* driver = nullptr;
    FaultCase fault {};
    int device = 0;
    int round = 0;
    int value = 0; // what the write carries (Driver::prepare)
    bool ended() const { return logouts.load() > 0 && page->calls.load() > 0; }
};

class WriteRuleLab : public settings_lab::SettingsLabSuite
{
protected:
    static void SetUpTestSuite()
    {
        startLab(vltest::kLateAnswerTimes,
            { "--generate", std::to_string(kDevices), "--seed", "37", "--inactive-percent", "0",
                "--onvif-percent", "0", "--password", kOldPassword, "--https-port", "0" });
        WorkPool::instance();
    }

    static void place(DeviceInfo& d, int n) { SettingsLabSuite::place(d, n, kOldPassword); }

    static const char* streamName(int index) { return index == 0 ? "main" : index == 1 ? "sub" : "mobile"; }
    // A frame rate device n's stream does not have now.
    static int otherFps(int n, int index, int round)
    {
        const int now = state(n)["channels"][0]["streams"][streamName(index)]["fps"].asInt();
        const int fps = 5 + round % 15;
        return fps == now ? fps + 1 : fps;
    }
    // The stream write of a frame rate, the rest as device n has it.
    static void prepareStream(DeviceInfo& d, int n, int index, int fps)
    {
        const Json::Value s = state(n)["channels"][0]["streams"][streamName(index)];
        const bool custom = s["bitrate_mode"].asString() == "UserDefined";
        const int level = s["level"].asInt();
        const int customBitrate = s["custom_bitrate"].asInt();
        d.setWorkParams(d.user, d.password, d.password, QString(), QString::number(fps),
            QString::fromStdString(s["codec"].asString()), QString::fromStdString(s["resolution"].asString()),
            index, level, custom ? customBitrate : StreamOsd::bitrateOfLevel(index, level), customBitrate,
            custom ? 1 : 0);
    }
    static Driver streamByWeb(int index, const char* path)
    {
        return { 0, 0, path, &DeviceInfo::doSetStreamWork,
            [index](DeviceInfo& d, int n, int round) {
                const int fps = otherFps(n, index, round);
                prepareStream(d, n, index, fps);
                return fps;
            },
            [index](int n, int fps) {
                return state(n)["channels"][0]["streams"][streamName(index)]["fps"].asInt() == fps;
            } };
    }

    // A time far from the device's own, so that a clock that did not take
    // it shows.
    static QDateTime farTime(int round)
    {
        return QDateTime(QDate(2031, 3, 4), QTime(5, 6, 7), Qt::OffsetFromUTC, (round % 10 - 5) * 3600);
    }
    static QString newPassword(int round)
    {
        return QStringLiteral("Fresh_pw%1").arg(round, 3, 10, QLatin1Char('0'));
    }
    static QString osdName(int round) { return QStringLiteral("Gate %1").arg(round); }

    // The hex of the record of `message` device n keeps; empty for none.
    static std::string paramHex(int n, int message)
    {
        const Json::Value d = state(n);
        for (const Json::Value& p : d["params"])
            if (p["msg"].asInt() == message)
                return p["hex"].asString();
        return std::string();
    }
    // The device went down to restart (a reboot, a restore), or has been.
    static int boots(int n) { return state(n)["boots"].asInt(); }
    static bool restarted(int n, int bootsBefore)
    {
        const Json::Value d = state(n);
        return d["rebooting"].asBool() || d["boots"].asInt() > bootsBefore;
    }
    static Driver restarting(int protocol, int message, const char* path, void (*entry)(void*),
        const std::function<void(DeviceInfo&)>& choose = {})
    {
        return { protocol, message, path, entry,
            [choose](DeviceInfo& d, int n, int) {
                if (choose)
                    choose(d);
                return boots(n);
            },
            &restarted };
    }
    // The device carried out the reset it received (devsim notes what it
    // reset); it restarts a moment later.
    static Driver resetting(int protocol, int message, const char* path, void (*entry)(void*),
        const std::function<void(DeviceInfo&)>& choose = {})
    {
        return { protocol, message, path, entry,
            [choose](DeviceInfo& d, int, int round) {
                if (choose)
                    choose(d);
                return round;
            },
            [protocol, message, path](int n, int) {
                const std::vector<Json::Value> got
                    = protocol == 0 ? received(n, path) : received(n, "SET_PARAM", message);
                for (const Json::Value& e : got)
                    if (e.isMember("reset"))
                        return true;
                return false;
            } };
    }
    static QString deviceName(int round) { return QStringLiteral("Named %1").arg(round); }
    static QString customType(int round) { return QStringLiteral("Cust%1").arg(round); }
    static void autoRestoreEntry(void* device)
    {
        auto* d = static_cast<DeviceInfo*>(device);
        d->operation = DeviceInfo::AutoRestore;
        d->loginDevice();
    }

    // The password, the date-time and the OSD written as their pages do,
    // over either transport.
    static Driver passwordDriver(int protocol, int message, const char* path)
    {
        return { protocol, message, path, &DeviceInfo::doChangePasswordWork,
            [](DeviceInfo& d, int, int round) {
                d.newPassword = newPassword(round);
                d.secondPassword = d.newPassword;
                return round;
            },
            [](int n, int round) { return passwordOf(n) == newPassword(round); } };
    }
    static Driver dateTimeDriver(int protocol, int message, const char* path)
    {
        return { protocol, message, path, &DeviceInfo::doDateTimeWork,
            [](DeviceInfo& d, int, int round) {
                d.setDateTimeParam(farTime(round));
                return round;
            },
            [](int n, int round) { return clockDistance(n, farTime(round)) < 120; } };
    }
    static Driver osdDriver(int protocol, int message, const char* path)
    {
        return { protocol, message, path, &DeviceInfo::doSetOsdWork,
            [](DeviceInfo& d, int, int round) {
                d.setOsdParams(40 + round, 50, 60, 70, osdName(round));
                return round;
            },
            [](int n, int round) {
                return state(n)["channels"][0]["name"].asString() == osdName(round).toStdString();
            } };
    }

    // The configuration import of a file that names the device anew.
    static Driver importDriver(int protocol, const char* path)
    {
        return { protocol, 0, path, &DeviceInfo::doImportWork,
            [](DeviceInfo& d, int n, int round) {
                d.configFilePath = configFile(n, deviceName(round));
                d.configEncoded = false;
                return round;
            },
            [](int n, int round) { return state(n)["name"].asString() == deviceName(round).toStdString(); } };
    }

    // The drivers of the rows this test runs.
    static const std::map<Write, Driver>& drivers()
    {
        static const std::map<Write, Driver> table = {
            { Write::PasswordByVlnet, passwordDriver(1, VLNET_PARAM_USERS, nullptr) },
            { Write::PasswordByWeb, passwordDriver(0, 0, "/API/SystemConfig/User/Set") },
            { Write::DateTimeByVlnet, dateTimeDriver(1, VLNET_PARAM_TIME, nullptr) },
            { Write::DateTimeByWeb, dateTimeDriver(0, 0, "/API/SystemConfig/DateTime/Set") },
            { Write::StreamByVlnet,
                { 1, VLNET_PARAM_MAIN_STREAM, nullptr, &DeviceInfo::doSetStreamWork,
                    [](DeviceInfo& d, int n, int round) {
                        const int fps = otherFps(n, 0, round);
                        prepareStream(d, n, 0, fps);
                        return fps;
                    },
                    [](int n, int fps) {
                        return state(n)["channels"][0]["streams"]["main"]["fps"].asInt() == fps;
                    } } },
            { Write::MainStreamByWeb, streamByWeb(0, "/API/StreamConfig/MainStream/Set") },
            { Write::SubStreamByWeb, streamByWeb(1, "/API/StreamConfig/SubStream/Set") },
            { Write::MobileStreamByWeb, streamByWeb(2, "/API/StreamConfig/MobileStream/Set") },
            { Write::OsdByVlnet, osdDriver(1, VLNET_PARAM_OSD, nullptr) },
            { Write::OsdByWeb, osdDriver(0, 0, "/API/ChannelConfig/OSD/Set") },
            { Write::NtpByVlnet,
                { 1, VLNET_PARAM_TIME, nullptr, &DeviceInfo::doEnableNtpWork,
                    [](DeviceInfo&, int, int) { return 0; },
                    [](int n, int) {
                        // Byte 56 of the time record: NTP on.
                        const std::string hex = paramHex(n, VLNET_PARAM_TIME);
                        return hex.size() > 114 && hex.substr(112, 2) == "01";
                    } } },
            { Write::DeviceInfoRecord,
                { 1, VLNET_PARAM_DEVICE_INFO, nullptr, &DeviceInfo::doSetInfoWork,
                    [](DeviceInfo& d, int, int round) {
                        const VLNET_DEVICE_INFO_RECORD record = settings_lab::nameRecord(deviceName(round));
                        d.setSdkDevInfoTexts(QString(), QString());
                        d.setSdkDevInfo(&record);
                        return round;
                    },
                    [](int n, int round) {
                        return state(n)["name"].asString() == deviceName(round).toStdString();
                    } } },
            { Write::ProductInfoRecord,
                { 1, VLNET_PARAM_PRODUCT_INFO, nullptr, &DeviceInfo::doSetInfoWork,
                    [](DeviceInfo& d, int, int round) {
                        const VLNET_DEVICE_INFO_RECORD record = settings_lab::nameRecord(deviceName(round));
                        d.setSdkDevInfoTexts(QStringLiteral("1a2b"), customType(round));
                        d.setSdkDevInfo(&record);
                        return round;
                    },
                    [](int n, int round) {
                        return paramHex(n, VLNET_PARAM_PRODUCT_INFO)
                                   .find(customType(round).toLatin1().toHex().toStdString())
                            != std::string::npos;
                    } } },
            { Write::SdkDefaults, resetting(1, VLNET_PARAM_RESET, nullptr, &DeviceInfo::doSetParamWork) },
            { Write::RestoreByVlnet,
                resetting(1, VLNET_PARAM_RESET, nullptr, &DeviceInfo::doRecoveryWork,
                    [](DeviceInfo& d) { d.setResetItems(1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0); }) },
            { Write::RestoreItemsByWeb,
                resetting(0, 0, "/API/Maintenance/Reset/Set", &DeviceInfo::doRecoveryWork,
                    [](DeviceInfo& d) { d.setFactoryResetItems(0, 0, 1, 0, 0, 1, 0, 0, 0); }) },
            { Write::RestoreFactoryTypeByWeb,
                resetting(0, 0, "/API/Maintenance/Reset/Set", &DeviceInfo::doRecoveryToInactiveWork,
                    [](DeviceInfo& d) { d.setInactiveResetParams(1); }) },
            { Write::AutoRestoreByVlnet, resetting(1, VLNET_PARAM_RESET, nullptr, &autoRestoreEntry) },
            { Write::AutoRestoreByWeb, resetting(0, 0, "/API/Maintenance/Reset/Set", &autoRestoreEntry) },
            { Write::RebootByVlnet, restarting(1, 0, "REMOTE_TEST", &DeviceInfo::doRebootWork) },
            { Write::RebootByWeb,
                restarting(0, 0, "/API/Maintenance/DeviceReboot/Set", &DeviceInfo::doRebootWork) },
            { Write::RecoveryRebootByVlnet,
                restarting(1, 0, "REMOTE_TEST", &DeviceInfo::doRecoveryRebootWork) },
            { Write::RecoveryRebootByWeb,
                restarting(0, 0, "/API/Maintenance/DeviceReboot/Set", &DeviceInfo::doRecoveryRebootWork) },
            { Write::PtzDefaults,
                { 1, 0, "PTZ_CONTROL", &DeviceInfo::doPtzControlWork, [](DeviceInfo&, int, int) { return 0; },
                    [](int n, int) {
                        // The device carried out the restore it received.
                        for (const Json::Value& e : received(n, "PTZ_CONTROL"))
                            if (e["result"].asInt() == 0 && e["command"].asInt() == kPtzRestore)
                                return true;
                        return false;
                    } } },
            { Write::ImportByVlnet, importDriver(1, "PARAM_IMPORT") },
            { Write::ImportByWeb, importDriver(0, "/API/Maintenance/ParamManagement/Set") },
        };
        return table;
    }

    // The rows whose case is in another lab test, which runs the write as
    // its page does against a device whose answer is lost: where.
    static const std::map<Write, const char*>& elsewhere()
    {
        static const std::map<Write, const char*> table = {
            { Write::ModifyByMulticast,
                "test_operations_network_settings_lab: ALostSuccessAnswerIsVerifiedByASearch, "
                "AMoveWhoseFirstLookGoesUnansweredEndsMovedOnceALaterLookFindsIt" },
            { Write::ModifyByVlnet,
                "test_operations_network_read_back_lab: "
                "AVlnetNetworkChangeWhoseAnswerIsLostIsLookedForWhereItWasAskedToGo" },
            { Write::ModifyByOnvif,
                "test_operations_network_settings_lab: "
                "AnOnvifChangeWhoseAnswerIsLostIsLookedForWhereItWent" },
            { Write::NameTypeByVlnet,
                "test_operations_device_name_lab: AVlnetNameAndTypeWhoseAnswerIsLostSayWhatTheDeviceHolds" },
            { Write::NameTypeByWeb,
                "test_operations_device_name_lab: AWebNameAndTypeWhoseConnectionDropsAreReadBack" },
            { Write::UpgradeByVlnet,
                "the version its search finds after the restart: test_upgrade_manager_lab "
                "(OverVlnetTheDevicesTakeTheOneSlotInTurn, "
                "ADeviceStillFlashingIsSearchedOnUntilItIsBackUpgraded)" },
            { Write::UpgradeToken,
                "test_upgrade_upload_lab: EachFailedWebStepEndsTheDeviceWithOne390 (a token taken, its "
                "answer "
                "lost); test_upgrade_page_lab" },
            { Write::UpgradeUpload,
                "the version its search finds after the restart: test_upgrade_page_lab "
                "(AnUploadsEndIsSettledByWhatTheCameraRunsUnlessItRefusedBeforeTheImage: its answer lost "
                "after the image); test_upgrade_manager "
                "(AnUploadItsAnswerDidNotConfirmIsSettledByTheVersionFoundAfterItsRestart)" },
            { Write::AutoUpgradeByVlnet,
                "the version its search finds after the restart: test_auto_upgrade_vlnet_lab" },
            { Write::AutoUpgradeUpload,
                "the version its search finds after the restart: test_upgrade_page_lab "
                "(AnUploadLostOrAnsweredWithAnErrorReadsTheVersionTheCameraRunsBeforeAndAfterTheRestore); "
                "test_upgrade_units "
                "(AutoUpgradeSearch.TheVersionTheSearchFindsSettlesTheFirmware)" },
            { Write::AutoUpgradeToken,
                "test_upgrade_page_lab: ATokenWhoseAnswerIsLostIsSentOnceAndTheRestoreFollows" },
            { Write::ActivateByMulticast,
                "test_operations_maintenance_workers_lab: "
                "AnActivationWhoseAnswerIsLostIsLookedForByASearch" },
            { Write::AutoActivateByMulticast,
                "the activation's search (UpdateCheck), as ActivateByMulticast: test_operations_update_check "
                "(AnActivationWithoutAnAnswerEndsByWhatTheSearchesFind)" },
            { Write::VideoFormatFirstPassword,
                "test_operations_video_format: AWriteWhoseAnswerIsLostIsSettledByWhatTheDeviceHolds" },
            { Write::VideoFormatSet,
                "test_operations_video_format: AWriteWhoseAnswerIsLostIsSettledByWhatTheDeviceHolds" },
            { Write::VideoFormatReset,
                "test_video_format_page_lab: "
                "AResetTakenWithItsAnswerLostIsSentOnceAndTheDeviceIsFoundAtItsFactoryAddress" },
            { Write::FirstPasswordByVlnet,
                "test_login_page_lab: ANewDeviceGetsItsFirstPasswordOverEitherProtocolOrTheLineSaysWhyNot" },
            { Write::FirstPasswordByWeb,
                "test_login_page_lab: ANewDeviceGetsItsFirstPasswordOverEitherProtocolOrTheLineSaysWhyNot" },
            { Write::DialogPasswordByVlnet, "test_dialog_pages_lab (its pages need widgets)" },
            { Write::DialogPasswordByWeb, "test_dialog_pages_lab (its pages need widgets)" },
            { Write::DialogRestoreByVlnet, "test_dialog_pages_lab (its pages need widgets)" },
            { Write::DialogRestoreByWeb, "test_dialog_pages_lab (its pages need widgets)" },
            { Write::DialogRebootByVlnet, "test_dialog_pages_lab (its pages need widgets)" },
            { Write::DialogRebootByWeb, "test_dialog_pages_lab (its pages need widgets)" },
        };
        return table;
    }

    // Sets device n's fault on the answer of the run's write; the relay's
    // too, where it spoils the answer.
    static void setFault(CaseRun& r)
    {
        const int n = r.device;
        const Driver& drv = *r.driver;
        if (drv.protocol == 1) {
            std::string fault;
            switch (r.fault.fault) {
            case Fault::Late:
                fault = "{\"set_answer_delay_ms\":" + std::to_string(vltest::kLateAnswerMs) + "}";
                break;
            case Fault::Cut:
                fault = R"({"set_answer":"reset"})";
                break;
            case Fault::Dropped:
                fault = R"({"set_answer":"drop"})";
                break;
            case Fault::Refused:
                fault = R"({"set":-2})";
                break;
            case Fault::RefusedCut:
                fault = R"({"set":-2,"set_answer":"reset"})";
                break;
            case Fault::LoginLostToo:
            case Fault::QueryLostToo:
                fault = R"({"set_answer":"drop"})";
                break;
            default:
                FAIL() << "no VLNet fault";
            }
            // Armed by the write whose answer is dropped.
            const std::string afterWrite = r.fault.fault == Fault::LoginLostToo ? R"(,"after_write":"login")"
                : r.fault.fault == Fault::QueryLostToo                          ? R"(,"after_write":"query")"
                                                                                : "";
            if (drv.path) {
                // A session command's answer: the same fates but a refusal.
                std::string answer = fault;
                answer.replace(answer.find("set_answer"), 10, "answer");
                sim->must("{\"cmd\":\"fault\"," + device(n) + ",\"command_faults\":{\"" + drv.path
                    + "\":" + answer + "}}");
                return;
            }
            sim->must("{\"cmd\":\"fault\"," + device(n) + ",\"param_faults\":{\""
                + std::to_string(drv.message) + "\":" + fault + "}" + afterWrite + "}");
            return;
        }
        std::string fault;
        vltest::WebRelay::Spoil spoil = vltest::WebRelay::Spoil::None;
        switch (r.fault.fault) {
        case Fault::ResetAfter:
            fault = R"({"reset_after":true})";
            break;
        case Fault::Refused:
            fault = R"({"refuse":"failed"})";
            break;
        case Fault::ResetBefore:
            fault = R"({"reset":true})";
            break;
        case Fault::Redirected:
            // Followed, it would reach the device again.
            fault = std::string(R"({"status":307,"location":")") + drv.path + "\"}";
            break;
        case Fault::Folded:
            spoil = vltest::WebRelay::Spoil::FoldFirstHeader;
            break;
        case Fault::HeadCut:
            spoil = vltest::WebRelay::Spoil::CutHead;
            break;
        case Fault::BodyCut:
            spoil = vltest::WebRelay::Spoil::CutBody;
            break;
        case Fault::AllLostToo:
            fault
                = std::string(R"({"reset_after":true},"*":{"reset":true,"after_path":")") + drv.path + "\"}";
            break;
        default:
            FAIL() << "no web fault";
        }
        if (!fault.empty())
            sim->must("{\"cmd\":\"web\"," + device(n) + ",\"clear\":true,\"faults\":{\"" + drv.path
                + "\":" + fault + "}}");
        r.relay->spoil(drv.path, spoil);
    }

    static void clearFaults(int n)
    {
        sim->must("{\"cmd\":\"fault\"," + device(n) + ",\"clear\":true}");
        sim->must("{\"cmd\":\"web\"," + device(n) + ",\"clear\":true}");
    }

    // Starts the run as its page does.
    static void start(CaseRun& r)
    {
        r.record = std::make_unique<DeviceInfo>();
        r.page = std::make_unique<WatchingPage>();
        DeviceInfo& d = *r.record;
        place(d, r.device);
        if (r.driver->protocol == 0) {
            // Every web request of the run, the read-back's too, through the
            // relay: at a loopback address of the run's own on the device's
            // port, which the web login goes on to by the device's word.
            const int port = state(r.device)["network"]["web_port"].asInt();
            const std::string address
                = "127.0." + std::to_string(1 + r.device / 200) + "." + std::to_string(2 + r.device % 200);
            r.relay = std::make_unique<vltest::WebRelay>(
                state(r.device)["network"]["ip"].asString(), port, address, port);
            copyRecordText(d.searchRecord.sdk.ip, address.c_str());
        }
        r.value = r.driver->prepare(d, r.device, r.round);
        setFault(r);
        for (DeviceWatcher** page : { &d.streamConfigPage, &d.osdConfigPage, &d.changePasswordPage,
                 &d.recoveryPage, &d.rebootPage, &d.upgradePage, &d.importExportPage, &d.deviceInfoPage,
                 &d.autoUpgradePage, &d.changeDevicePage })
            *page = r.page.get();
        QObject::connect(&d, &DeviceInfo::logout, [&r] { ++r.logouts; });
        r.driver->entry(&d);
    }

    // Runs every case of `protocol`'s rows at once, each on a device of its
    // own, and checks each by what its device holds.
    void runAll(int protocol)
    {
        if (protocol == 1)
            runCases(protocol, std::vector<FaultCase>(std::begin(kVlnetFaults), std::end(kVlnetFaults)));
        else
            runCases(protocol, std::vector<FaultCase>(std::begin(kWebFaults), std::end(kWebFaults)));
    }

    // The same for `protocol`'s rows that are read back (by a query or a
    // login), the write's answer lost and then the read-back's too.
    void runReadBackLost(int protocol)
    {
        if (protocol == 1)
            runCases(protocol,
                std::vector<FaultCase>(std::begin(kReadBackVlnetFaults), std::end(kReadBackVlnetFaults)));
        else
            runCases(protocol,
                std::vector<FaultCase>(std::begin(kReadBackWebFaults), std::end(kReadBackWebFaults)));
    }

    static bool readBackLost(Fault f)
    {
        return f == Fault::LoginLostToo || f == Fault::QueryLostToo || f == Fault::AllLostToo;
    }

    // The status a case must end with, by its row.
    static int expectedStatus(const CaseRun& r)
    {
        const WriteTable::Row& row = *r.row;
        if (!r.fault.lost)
            return row.failed;
        if (row.settle == WriteTable::Settle::AnswerLost)
            return DeviceStatus::AnswerLost;
        if (readBackLost(r.fault.fault))
            return DeviceStatus::AnswerLost;
        return r.fault.taken ? row.taken : row.failed;
    }

    void runCases(int protocol, const std::vector<FaultCase>& faults)
    {
        ShellTestOptions options;
        options.curpro = protocol;
        ShellTestEnv env(options);
        std::vector<std::unique_ptr<CaseRun>> runs;
        for (const WriteTable::Row* row = WriteTable::begin(); row != WriteTable::end(); ++row) {
            const auto found = drivers().find(row->write);
            if (found == drivers().end() || found->second.protocol != protocol)
                continue;
            for (const FaultCase& f : faults) {
                // A session command the device cannot be made to refuse.
                if (found->second.protocol == 1 && found->second.path
                    && (f.fault == Fault::Refused || f.fault == Fault::RefusedCut))
                    continue;
                // Only a row read back has a read-back to lose.
                if (readBackLost(f.fault) && row->settle != WriteTable::Settle::Query
                    && row->settle != WriteTable::Settle::Login)
                    continue;
                // A password is read back by a login, the device information
                // by the name its login shows: no query to lose.
                if (f.fault == Fault::QueryLostToo
                    && (row->settle == WriteTable::Settle::Login || row->write == Write::DeviceInfoRecord))
                    continue;
                auto r = std::make_unique<CaseRun>();
                r->row = row;
                r->driver = &found->second;
                r->fault = f;
                r->device = s_nextDevice++;
                r->round = r->device;
                ASSERT_LT(r->device, kDevices) << "more cases than devices";
                runs.push_back(std::move(r));
            }
        }
        for (auto& r : runs)
            start(*r);
        std::size_t left = runs.size();
        const bool done = vltest::pollWhileProgressing(
            [&] {
                QCoreApplication::sendPostedEvents();
                left = 0;
                for (const auto& r : runs)
                    left += r->ended() ? 0 : 1;
                return left == 0;
            },
            [&] { return (long long)left; }, 4 * vltest::kLateAnswerMs);
        EXPECT_TRUE(done) << left << " runs did not end";
        for (auto& r : runs) {
            const WriteTable::Row& row = *r->row;
            SCOPED_TRACE(std::string(WriteTable::nameOf(row.write)) + ", " + r->fault.what + ", device "
                + std::to_string(r->device));
            clearFaults(r->device);
            EXPECT_EQ(r->record->lastStatus(), expectedStatus(*r));
            if (readBackLost(r->fault.fault)) {
                EXPECT_NE(r->record->lastStatus(), row.failed)
                    << "\"Failed\" for a device that took the write: " << receivedText(r->device);
            }
            EXPECT_EQ(r->driver->holds(r->device, r->value), r->fault.taken);
            const std::vector<Json::Value> got = r->driver->protocol == 0 || r->driver->path
                ? received(r->device, r->driver->path)
                : received(r->device, "SET_PARAM", r->driver->message);
            EXPECT_EQ(got.size(), 1u) << "sent once: " << receivedText(r->device);
            if (r->relay
                && (r->fault.fault == Fault::Folded || r->fault.fault == Fault::HeadCut
                    || r->fault.fault == Fault::BodyCut)) {
                EXPECT_EQ(r->relay->spoiled(), 1) << "the relay spoiled the write's answer";
            }
        }
        runs.clear();
    }

    inline static int s_nextDevice = 0;
};

TEST_F(WriteRuleLab, EveryRowHasItsCaseHereOrInTheLabTestItNames)
{
    for (const WriteTable::Row* row = WriteTable::begin(); row != WriteTable::end(); ++row) {
        const bool driven = drivers().count(row->write) > 0;
        const auto there = elsewhere().find(row->write);
        EXPECT_NE(driven, there != elsewhere().end())
            << WriteTable::nameOf(row->write) << ": a row needs its case, here or in one lab test named";
        if (there != elsewhere().end())
            std::printf("elsewhere: %s: %s\n", WriteTable::nameOf(row->write), there->second);
    }
}

TEST_F(WriteRuleLab, VlnetWritesWhoseAnswerIsLostSayWhatTheDeviceHolds)
{
    runAll(1);
}

TEST_F(WriteRuleLab, WebWritesWhoseAnswerIsNotReadWholeSayWhatTheDeviceHolds)
{
    runAll(0);
}

// A device that took a write whose answer was lost, and whose read-back
// (its login, its query) goes unanswered as well, may hold the change: its
// row says so (96), never "Failed".
TEST_F(WriteRuleLab, AVlnetWriteWhoseReadBackIsLostTooSaysTheDeviceMayHaveTakenIt)
{
    runReadBackLost(1);
}

TEST_F(WriteRuleLab, AWebWriteWhoseReadBackIsLostTooSaysTheDeviceMayHaveTakenIt)
{
    runReadBackLost(0);
}

} // namespace write_rule_lab

} // namespace test_write_rule_lab
