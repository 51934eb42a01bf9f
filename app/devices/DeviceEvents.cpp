/*
 * Turns the SDK's upgrade callbacks and multicast replies into the codes and statuses that device
 * events carry. For code 402, QUpgradeEvent reads the real code, value and extra out of VLNet's
 * progress record; any other code takes the second argument as a plain value. A multicast reply's
 * "result" text becomes a result code through one table, whose column per operation marks which
 * texts that operation knows. The result code then becomes a DeviceStatus through a second table,
 * with the update's own exceptions checked first. A callback text goes through readMulticastCall,
 * then updateReplyCode, then multicastUpdateStatus.
 */
#include "devices/DeviceEvents.h"

#include "common/json.h"

#include <cstring>

QUpgradeEvent::QUpgradeEvent(QEvent::Type type, int code, intptr_t second)
    : QEvent(type)
    , code(code)
{
    if (code != kSdkProgressRecord) {
        // The value is a plain number passed in the pointer's place.
        value = static_cast<int>(second);
        return;
    }
    // A null record leaves code 402 with the defaults, value 0 and extra -1.
    if (second == 0)
        return;
    const auto* record = reinterpret_cast<const unsigned char*>(second);
    int8_t sdkCode = 0;
    int8_t sdkValue = 0;
    int32_t sdkExtra = 0;
    // memcpy copies the bytes without needing the record's address to be aligned for an int32_t;
    // the word is read in host byte order.
    std::memcpy(&sdkExtra, record + 4, sizeof sdkExtra);
    // The bytes are signed, so a byte of 200 at offset 8 gives code -56.
    std::memcpy(&sdkCode, record + 8, sizeof sdkCode);
    std::memcpy(&sdkValue, record + 9, sizeof sdkValue);
    // The parameter shadows the member, so the member is named through this.
    this->code = sdkCode;
    value = sdkValue;
    extra = sdkExtra;
}

namespace
{
// The result texts of the multicast activation and network update, with the
// replies each is a result of; a text of the other operation counts as an
// unknown one.
struct ResultText {
    const char* text;
    int code;
    bool activation;
    bool update;
};
constexpr ResultText kResultTexts[] = {
    { "success", MultiSuccess, true, true },
    { "not support", MultiNotSupport, true, true },
    { "check error", MultiCheckError, true, true },
    { "key error", MultiKeyError, true, true },
    { "rule not met", MultiRuleNotMet, true, true },
    { "weak password dictionary", MultiWeakPassword, true, true },
    { "device is activated", MultiDeviceActivated, true, true },
    { "save failed", MultiSaveFailed, true, true },
    { "no response", MultiNoResponse, true, true },
    { "need auth", MultiNeedAuth, false, true },
    { "update failed", MultiUpdateFailed, false, true },
    { "ipc rule not met", MultiIpcRuleNotMet, true, false },
};

// The pointer to member picks the operation's column, and rows not marked in it are skipped. For
// example, "need auth" read with the activation column matches no row and gives 11011.
int resultCode(const QString& result, bool ResultText::*column)
{
    for (const ResultText& t : kResultTexts) {
        if (t.*column && result == QLatin1String(t.text))
            return t.code;
    }
    return MultiOtherResult;
}
} // namespace

int activationResultCode(const QString& result)
{
    return resultCode(result, &ResultText::activation);
}

int updateResultCode(const QString& result, int lastStatus)
{
    const int code = resultCode(result, &ResultText::update);
    // A "need auth" (11009) gives 11012 only when the device's last status was already need auth;
    // otherwise the code passes through unchanged.
    return code == MultiNeedAuth && lastStatus == kNeedAuthStatus ? MultiNeedAuthAgain : code;
}

int updateReplyCode(const Json::Value& reply, const QString& devId, int lastStatus)
{
    vljson::reader r(reply, vljson::policy::exact_or_absent);
    const QString id = QString::fromStdString(r.text("dev id"));
    // Another device's answer says nothing about this one.
    if (id != devId)
        return MultiNoResponse;
    return updateResultCode(QString::fromStdString(r.text("result")), lastStatus);
}

int updateReplyCode(const char* json, const QString& devId, int lastStatus)
{
    const MulticastCall call = readMulticastCall(json);
    // The end of the calls, a notice and an unreadable text all give -1, so no device's status is
    // set from them.
    if (call.kind != MulticastCall::Kind::Reply)
        return -1;
    return updateReplyCode(call.object, devId, lastStatus);
}

bool updateReplyFirstPassAnswered(const Json::Value& reply)
{
    const Json::Value& answered = vljson::member(reply, "first pass answered");
    // Only a JSON true counts; a string "true", a number 1 or a missing member all give false.
    return answered.isBool() && answered.asBool();
}

bool updateReplyFirstPassAnswered(const char* json)
{
    const MulticastCall call = readMulticastCall(json);
    return call.kind == MulticastCall::Kind::Reply && updateReplyFirstPassAnswered(call.object);
}

namespace
{
struct DeviceCodeStatus {
    int code;
    int status;
};
// Activation replies; the update's replies differ in 11012 and 11013
// (multicastUpdateStatus).
constexpr DeviceCodeStatus kActivationStatuses[] = {
    { MultiSuccess, DeviceStatus::MulticastSucceeded },
    { MultiNotSupport, DeviceStatus::MulticastNotSupported },
    { MultiCheckError, DeviceStatus::MulticastCheckError },
    { MultiKeyError, DeviceStatus::MulticastKeyError },
    { MultiRuleNotMet, DeviceStatus::MulticastRuleNotMet },
    { MultiWeakPassword, DeviceStatus::MulticastWeakPassword },
    { MultiDeviceActivated, DeviceStatus::MulticastActivatedAlready },
    { MultiSaveFailed, DeviceStatus::MulticastSaveFailed },
    { MultiNoResponse, DeviceStatus::MulticastNoResponse },
    { MultiNeedAuth, DeviceStatus::MulticastNeedAuth },
    { MultiUpdateFailed, DeviceStatus::MulticastUpdateFailed },
    { MultiOtherResult, DeviceStatus::MulticastOtherResult },
    { MultiNeedAuthAgain, DeviceStatus::MulticastNoResponse },
    { MultiIpcRuleNotMet, DeviceStatus::MulticastCameraRuleNotMet },
};
} // namespace

int multicastActivationStatus(int code)
{
    // The table is scanned in order and the first row with the code wins.
    for (const DeviceCodeStatus& row : kActivationStatuses) {
        if (row.code == code)
            return row.status;
    }
    // An unknown code, such as -1 from updateReplyCode, leaves no response.
    return DeviceStatus::MulticastNoResponse;
}

int multicastUpdateStatus(int code)
{
    // These two checks run before the shared table, which maps 11012 to no response and 11013 to
    // the camera rule status for activation.
    if (code == MultiNeedAuthAgain)
        return DeviceStatus::MulticastNeedAuthAgain;
    if (code == MultiIpcRuleNotMet) // not a result of the update
        return DeviceStatus::MulticastNoResponse;
    return multicastActivationStatus(code);
}
