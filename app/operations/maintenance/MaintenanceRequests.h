#pragma once
// What the activation, reboot, version and date-and-time workers send and
// how they read what comes back, as pure functions that tests call without
// a device: the multicast activation's request and the code of its reply,
// the version text of VLNet's version record, the date-and-time record and
// the web texts of a date, a time and a time zone.
//
// Threads: every function here may run on any thread.
#include "common/json.h"
#include "devices/DeviceStatuses.h"
#include "operations/WorkerFrame.h"
#include "operations/WriteSender.h"
#include "vl_sdk_wrapper.h"
#include "vlnet.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <optional>
#include <string>

namespace MaintenanceRequests
{

// ---- Activation by multicast ------------------------------------------------

// How long the engine waits before its first send, and for answers.
constexpr int kActivationDelayMs = 200;
constexpr int kActivationTimeoutMs = 3000;

// One device's entry of an activation request, as the bytes it sends.
struct ActivationEntry {
    QByteArray id; // the search's "dev id"
    QByteArray key; // its "dev enc"
    // The passwords' bytes as every login sends them (PasswordEncoding.h).
    QByteArray password;
    // The recorder's switches ("is sync pwd", "conn ipc pwd"): sent only
    // over the web-interface setting.
    bool withSyncFields = false;
    bool syncPassword = false;
    QByteArray connIpcPassword;
};
// {"delay":200,"timeout":3000,"data":"<{"device":[entry]} as text>"}, both
// texts in jsoncpp's default styled layout.
std::string activationRequest(const ActivationEntry& entry);

// What starts a multicast activation: vl_start_multi_activate, or a test's
// recorder put in its place (null puts the library's back), through the
// write sender (WriteSender::substituteStartActivation). Set from a test's
// main thread while no activation starts.
using ActivationStarter = multicast_handle* (*)(const char* request, vl_json_callback callback, void* user);
void setActivationStarter(ActivationStarter starter);

// The multicast result code of one activation reply (a Reply of
// readMulticastCall, devices/DeviceEvents.h) for the device whose "dev id"
// is `devId`: 11008 when the reply names another device, else the code of
// its "result" (activationResultCode). Members of another type than text
// read as absent (empty).
int activationReplyCode(const Json::Value& reply, const QString& devId);
// The same from the callback's text. Nothing for anything but a reply (a
// null text, the wrapper's notice about the activation, a text that is no
// JSON object): none is a device's answer, and it is dropped.
std::optional<int> activationReplyCode(const char* json, const QString& devId);

// ---- Reboot ---------------------------------------------------------------------

// A device to reboot: the batch's record or the single-device dialog's
// session.
struct RebootTarget {
    bool vlnet = false; // VLNet's reboot test, else the web interface's request
    int handle = 0; // the VLNet session
    void* user = nullptr; // handed to the reboot test's callback, which reads nothing
    // The web session; the second authentication is proven with the
    // record's password (read when asked) or `password`.
    WorkerFrame::ClientSetup setup;
    const DeviceInfo* device = nullptr;
    QString password;
};
// The write sender's calls of a reboot's rows (the batch's, the recovery
// page's, the dialog's), each the call that names its row.
struct RebootRows {
    WriteSender::Answer (*overVlnet)(int handle, const VLNET_REMOTE_TEST& request);
    WorkerFrame::Reply (*overWeb)(WorkerFrame::WebRun& run, const QJsonObject& data);
};
// The reboot, one road whatever the transport, sent by `rows`: over VLNet
// the reboot test; over the web a "base_salt" key (a reply without HTTP 200
// or a usable first entry sends nothing more), then the reboot request with
// {"data":{"base_secondary_authentication":{...}},"version":"1.0"}.
// RebootAccepted where the device took it (VLNet: a non-zero answer; the
// web: an exact "success"), RebootFailed where it refused it, RebootNoReply
// where the web request was not sent or its answer no JSON, and
// DeviceStatus::AnswerLost where the reboot went out and its answer did not
// come whole (the device may restart, and nothing it answers tells).
// Blocks for the bounded requests (RebootWorkers.cpp).
int reboot(const RebootTarget& target, const RebootRows& rows);

// ---- Version ----------------------------------------------------------------------

// The version text of VLNet's version record (`size` bytes): Latin-1 from
// VLNET_PARAM_VERSION_TEXT up to its NUL, or to the record's end when the
// device left none; empty when the record is shorter than the offset.
QString versionText(const unsigned char* record, int size);

// ---- Date and time ---------------------------------------------------------------

// The date-time's UTC offset at that moment, in hours.
float utcOffsetHours(const QDateTime& dateTime);
// The index of the device's time zone nearest to `hours` (the earlier one
// of two equally near; 14, UTC, when none is nearer than 999 hours).
int timeZoneIndex(float hours);
// The web interface's texts: "DD/MM/YYYY", "hh:mm:ss" (24 hours), and
// "GMT+<whole hours>:00" of the offset, truncated toward zero ("GMT+-5:00"
// for five hours west); "GMT+0:00" for a date-time without a valid zone.
QString dateText(const QDateTime& dateTime);
QString timeText(const QDateTime& dateTime);
QString zoneText(const QDateTime& dateTime);
// The "data" of "/API/SystemConfig/DateTime/Set".
QJsonObject dateTimeData(const QDateTime& dateTime);
// The device's record with the date-time written into it: the clock, 24-hour
// and day-month-year modes, the zone, and the flag that makes the device
// take the time. Its NTP switch and every other byte stay as read.
void writeTimeRecord(VLNET_TIME_PARAM& record, const QDateTime& dateTime);

// The date-and-time operation's statuses.
constexpr int kDateTimeSet = DeviceStatus::Succeeded;
constexpr int kDateTimeFailed = DeviceStatus::Failed;
// The status of a DateTime/Set: failed without HTTP 200, and when the
// device answered a JSON object whose "result" is a text other than
// "success"; set otherwise (the device took the request and said nothing
// against it).
int dateTimeSetStatus(const WorkerFrame::Reply& reply);

// The VLNet query of the date-and-time worker (the time record read before
// it is written back); tests put a fake in place (their fake of the write
// goes to the write sender, WriteSender::substituteSetParam).
struct TimeCalls {
    int(VLNET_CALL* query)(int handle, const VLNET_QUERY_PARAM_EX* request);
};
// VLNet's own unless a test set another.
TimeCalls timeCalls();
// Puts `calls` in place; a null member puts VLNet's own back. A test's main
// thread while no worker runs.
void setTimeCalls(TimeCalls calls);

// ---- Reading a date-time back ----------------------------------------------------
//
// A DateTime/Set or a write of the time record whose answer was lost is
// read back (SettingReadBack.h). The device's clock has run on since it
// took the time: it holds the time written when its clock, in the zone
// written, lies between the time written (less a second for the rounding
// of both) and that time plus `elapsedMs`, the time from just before the
// write to the read-back's answer (plus a second), with the same zone.

// How far a clock may lie outside its window and still be the time written:
// both sides keep whole seconds.
constexpr int kClockSlackSeconds = 1;
// The time record read back holds the date-time of the record written.
bool timeRecordHolds(const VLNET_TIME_PARAM& written, const VLNET_TIME_PARAM& read, qint64 elapsedMs);
// The DateTime/Get answer's data holds `dateTime`, as dateTimeData wrote it
// ("date" "DD/MM/YYYY", "time" "hh:mm:ss", "time_zone" "GMT+<hours>:00");
// false for data that does not read so.
bool webDateTimeHolds(const QJsonObject& data, const QDateTime& dateTime, qint64 elapsedMs);
// Whether one of them came to success: only 1 (2 is the user's lack of the
// right, 0 a failure).
constexpr bool timeCallOk(int result)
{
    return result == 1;
}

} // namespace MaintenanceRequests
