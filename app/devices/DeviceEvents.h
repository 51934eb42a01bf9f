#pragma once
// The events through which logins, SDK callbacks, multicast replies,
// firmware uploads and the video-format flow report to a device record.
// Their threads must not touch the record's pages, so they post one of these
// to the DeviceInfo with QCoreApplication::postEvent (which takes ownership);
// DeviceInfo::customEvent handles it on the GUI thread.
//
// The device event types are QEvent::Type constants, as the settings'
// broadcast events are (shell/GKAppSetting.h), so that
// `case ConnectEvent:` works without casts. The numbers are fixed: pages and
// the record post them to each other.
#include "common/json.h"
#include "devices/DeviceStatuses.h"

#include <QEvent>
#include <QString>
#include <QtGlobal>
#include <cstdint>

// A login or connection result; QConnectEvent, code = the transport's code
// (101 logged in, 103 invalid parameters, 104 wrong user or password, ...),
// tagged with the login it belongs to.
inline constexpr QEvent::Type ConnectEvent = static_cast<QEvent::Type>(1000);
// Firmware upgrade of the upgrade page; QUpgradeEvent.
inline constexpr QEvent::Type UpgradeEvent = static_cast<QEvent::Type>(1001);
// Multicast activation (operation 20) and network update (operation 0)
// replies; QMultiEvent, code = the multicast result code.
inline constexpr QEvent::Type MultiActivateEvent = static_cast<QEvent::Type>(1022);
inline constexpr QEvent::Type MultiUpdateEvent = static_cast<QEvent::Type>(1023);
// The automatic upgrade's upload and its search for the upgraded device;
// QUpgradeEvent.
inline constexpr QEvent::Type AutoUpgradeEvent = static_cast<QEvent::Type>(1024);
inline constexpr QEvent::Type AutoUpgradeSearchEvent = static_cast<QEvent::Type>(1025);
// The automatic upgrade's activation reply; QMultiEvent.
inline constexpr QEvent::Type AutoActivateEvent = static_cast<QEvent::Type>(1027);
// A step of the video-format flow; QVideoFormatEvent, codes 1031 to 1040.
inline constexpr QEvent::Type VideoFormatEvent = static_cast<QEvent::Type>(1030);
// A step that the state machine handed to the work pool after a login, whose
// operation the state machine ends (OperationCatalog::Runs::PoolMachineEnds),
// is over; a plain QEvent.
inline constexpr QEvent::Type StepEndedEvent = static_cast<QEvent::Type>(1050);

// The results of the multicast activation and update, as the reply parsers
// turn a reply's "result" text into a code.
enum MulticastResultCode {
    MultiSuccess = 11000,
    MultiNotSupport = 11001,
    MultiCheckError = 11002,
    MultiKeyError = 11003,
    MultiRuleNotMet = 11004,
    MultiWeakPassword = 11005,
    MultiDeviceActivated = 11006,
    MultiSaveFailed = 11007,
    MultiNoResponse = 11008,
    // 11009 to 11012: results of the network update
    MultiNeedAuth = 11009,
    MultiUpdateFailed = 11010,
    MultiOtherResult = 11011,
    MultiNeedAuthAgain = 11012,
    MultiIpcRuleNotMet = 11013,
};

// The codes of a firmware upgrade's steps (UpgradeEvent, AutoUpgradeEvent):
// VLNet's, the upload thread's and the upgrade code's own.
namespace UpgradeCode
{
enum : int {
    Completed = 0,
    WrongPassword = 104,
    UploadFailed = 390,
    UploadDone = 391,
    FirmwareUnreadable = 392,
    FirmwareInvalid = 393,
    UploadProgress = 394, // the event's value is the percent
    FirmwareMismatch = 395,
    AlreadyUpgrading = 396,
    CheckFailed = 397,
    // The automatic upgrade's token request went out and its answer was
    // not read whole: the device may have made a token, which the program
    // does not have, so nothing is uploaded.
    TokenAnswerLost = 398,
    // The automatic upgrade's whole image went out and its answer was not
    // read whole: the device may have taken the image and restart into it,
    // so the search after the restart tells what it runs.
    UploadAnswerLost = 399,
    // The automatic upgrade's whole image went and its answer said no
    // success without refusing it (an error status such as 500,
    // upgrade/UploadSettle.h): the search tells what the device runs.
    UploadRefused = 400,
    UploadStarted = 764,
    WaitingForRestart = 20000,
    NotFoundAfterUpgrade = 20001,
    WaitingForSlot = 20002,
};
} // namespace UpgradeCode

// The search for a device after its automatic upgrade
// (AutoUpgradeSearchEvent).
namespace SearchCode
{
enum : int {
    TimerFired = 11014,
    Restart1 = 11015,
    Unreadable = 11016,
    Restart2 = 11017,
    Found = 11018,
    GaveUp = 11019,
    NotYet = 11020,
};
} // namespace SearchCode

// The steps of the video-format flow (VideoFormatEvent).
namespace VideoFormatCode
{
enum : int {
    FirstStep = 1031, // the first password where the device has none
    LogIn = 1032,
    Done = 1033, // the page saw the new format
    KeyOrLoginOrResetFailed = 1034,
    SetFailed = 1035,
    FormatTaken = 1036,
    WaitingForFormatReboot = 1037,
    TimedOut = 1038,
    WaitingForResetReboot = 1039,
    QueryFailed = 1040,
    // The format's answer was lost, and nothing could be read back of it.
    AnswerLost = 1041,
};
} // namespace VideoFormatCode

// One call of a multicast operation's callback (search, activation or
// network update), told apart alike for all three before any is read as a
// device's answer:
//   End         the null text: the operation has made its last call;
//   Notice      VLSDKWrapper's word about the operation itself, an object
//               with "msg" that names no device (no "mac", "dev id" nor
//               "result"): a socket that could not be opened, or answers
//               the system dropped. It is no device's answer: log it and
//               go on; a device's own result still follows;
//   Reply       any other JSON object: a device of a search, the result of
//               one entry of an activation or update;
//   Unreadable  a text that is no JSON object: neither.
struct MulticastCall {
    enum class Kind { End, Reply, Notice, Unreadable };
    Kind kind = Kind::End;
    // Reply: the object, for the operation's own reader.
    Json::Value object;
    // Notice: its "msg", followed by ": " and its "info" when it has one.
    QString notice;
    // Notice: the system dropped answers to one of the operation's sockets
    // (its receive buffer was full), so a device's answer may be missing
    // from the results although the device answered.
    bool answersLost = false;
};
// The "msg" of that notice.
inline constexpr char kAnswersLostNotice[] = "Answers lost";

// Reads one callback text (valid during the call; null at the end).
// Inline: the readers built on it are fuzzed each with its own few files.
inline MulticastCall readMulticastCall(const char* text)
{
    MulticastCall call;
    if (!text)
        return call;
    if (!vljson::parse_object(text, call.object)) {
        call.kind = MulticastCall::Kind::Unreadable;
        call.object = Json::Value();
        return call;
    }
    const Json::Value& o = call.object;
    if (!o.isMember("msg") || o.isMember("mac") || o.isMember("dev id") || o.isMember("result")) {
        call.kind = MulticastCall::Kind::Reply;
        return call;
    }
    call.kind = MulticastCall::Kind::Notice;
    vljson::reader r(o, vljson::policy::exact_or_absent);
    const std::string msg = r.text("msg");
    const std::string info = r.text("info");
    call.notice = QString::fromStdString(msg);
    if (!info.empty())
        call.notice += QStringLiteral(": ") + QString::fromStdString(info);
    call.answersLost = msg == kAnswersLostNotice;
    call.object = Json::Value();
    return call;
}

// The code of an activation reply's "result" text (compared exactly): the
// texts of 11000 to 11008 and 11013; any other text (the update's "need
// auth" and "update failed" included) gives 11011.
int activationResultCode(const QString& result);
// The code of a network update reply's "result" text (compared exactly):
// the texts of 11000 to 11010; any other text (the activation's "ipc rule
// not met" included) gives 11011. A "need auth" that follows an earlier one
// (the device's `lastStatus` is kNeedAuthStatus) gives 11012: the device
// turned the credentials down twice.
int updateResultCode(const QString& result, int lastStatus);
// The status that a "need auth" update reply leaves.
inline constexpr int kNeedAuthStatus = DeviceStatus::MulticastNeedAuth;
// The code of a network update reply (a Reply of readMulticastCall) for the
// device with `devId`: its "result" by updateResultCode when the reply's
// "dev id" is that device's, else 11008 (no response from this device).
int updateReplyCode(const Json::Value& reply, const QString& devId, int lastStatus);
// The same from the callback's text; -1 for anything but a reply (the end,
// a notice, a text that is no JSON object): no device's answer.
int updateReplyCode(const char* json, const QString& devId, int lastStatus);
// Whether the update's reply says the device answered the update's first
// pass ("first pass answered" true): it was reached, so a "need auth" or no
// answer after it may hide settings it took. False for any other text.
bool updateReplyFirstPassAnswered(const Json::Value& reply);
bool updateReplyFirstPassAnswered(const char* json);

// The status a multicast activation reply's code leaves (DeviceStatus 61 to
// 74, in the order of the codes from 11000); 11012, which no activation
// reply gives, and any unknown code leave 69 (no response).
int multicastActivationStatus(int code);
// The same for a network update reply: 11012 (need auth again) leaves 73,
// 11013 (no result of an update) 69.
int multicastUpdateStatus(int code);

class QConnectEvent : public QEvent
{
public:
    // `login`: the number of the login the code belongs to
    // (DeviceInfo::beginLogin), or of the login page's first password;
    // 0 for a code that belongs to no login in particular, which is always
    // taken.
    explicit QConnectEvent(int code, QEvent::Type type = ConnectEvent, quint64 login = 0)
        : QEvent(type)
        , code(code)
        , login(login)
    {
    }

    int code;
    quint64 login;
};

class QMultiEvent : public QEvent
{
public:
    // `type`: MultiActivateEvent, MultiUpdateEvent or AutoActivateEvent.
    // `firstPassAnswered`: of an update, that the device answered its first
    // pass (updateReplyFirstPassAnswered).
    QMultiEvent(QEvent::Type type, int code, bool firstPassAnswered = false)
        : QEvent(type)
        , code(code)
        , firstPassAnswered(firstPassAnswered)
    {
    }

    int code;
    bool firstPassAnswered;
};

class QVideoFormatEvent : public QEvent
{
public:
    explicit QVideoFormatEvent(int code)
        : QEvent(VideoFormatEvent)
        , code(code)
    {
    }
    // A failed web request of the flow posts its own failure type and code.
    QVideoFormatEvent(QEvent::Type type, int code)
        : QEvent(type)
        , code(code)
    {
    }

    int code;
};

// An upgrade step: code, value (the upload percent of code 394, else 0) and
// extra (-1 unless a VLNet progress record says otherwise).
class QUpgradeEvent : public QEvent
{
public:
    // The code VLNet's firmware upgrade reports with a pointer to its
    // progress record, whose bytes name the real code.
    static constexpr int kSdkProgressRecord = 402;

    // `type`: UpgradeEvent, AutoUpgradeEvent or AutoUpgradeSearchEvent.
    QUpgradeEvent(QEvent::Type type, int code)
        : QEvent(type)
        , code(code)
    {
    }

    // As the SDK's upgrade callbacks hand it over: for code 402 `second` is
    // the address of VLNet's progress record (code = its signed byte at
    // offset 8, value = its signed byte at offset 9, extra = its 32-bit word
    // at offset 4; a null address leaves code 402, which counts as a failed
    // upgrade); for any other code `second` is the value.
    QUpgradeEvent(QEvent::Type type, int code, intptr_t second);

    int code;
    int value = 0;
    int extra = -1;
};
