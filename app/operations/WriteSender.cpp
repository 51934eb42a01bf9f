// The write sender (WriteSender.h): the one file of the program compiled
// with the transports' write entries open (VL_WRITE_SENDER, WriteEntries.h).
#include "operations/WriteSender.h"

#include "devices/DeviceHttp.h"
#include "devices/DeviceInfo.h"
#include "devices/DeviceStatuses.h"
#include "devices/UploadThread.h"
#include "shell/GKAppSetting.h"

#include <atomic>

namespace
{

using WriteTable::Call;
using WriteTable::Row;

// Each entry starts null, so every send goes to the library's own function; the substitute calls
// store a test's function here, and each send loads it once, so a store from another thread is
// seen whole by the next send.
std::atomic<WriteSender::SetParamEntry> g_setParam { nullptr };
std::atomic<WriteSender::LastErrorEntry> g_lastError { nullptr };
std::atomic<WriteSender::MulticastEntry> g_startUpdate { nullptr };
std::atomic<WriteSender::MulticastEntry> g_startActivation { nullptr };

// Writes one log line under the sender's tag, for example "<row name>: its row names another call;
// nothing sent", with the row's name from WriteTable::nameOf.
void logRefused(const Row& row, const char* what)
{
    GKAppSetting::instance()->log(QStringLiteral("WriteSender"), __LINE__,
        QStringLiteral("%1: %2; nothing sent")
            .arg(QLatin1String(WriteTable::nameOf(row.write)), QLatin1String(what)));
}

// The row of `write` where it is sent by `call` carrying `message` (for a
// call that carries one), else null with a line in the log: a write goes
// out only by the entry its row names, and only with a message it names.
const Row* fitting(WriteSender::Write write, Call call, int message = 0)
{
    // The range is checked before WriteTable::row indexes the table with the value, so a Write
    // cast from a stray int, Count included, is refused instead of reading past the rows.
    if (write < WriteSender::Write(0) || write >= WriteSender::Write::Count) {
        GKAppSetting::instance()->log(
            QStringLiteral("WriteSender"), __LINE__, QStringLiteral("a write of no row; nothing sent"));
        return nullptr;
    }
    const Row& row = WriteTable::row(write);
    // A row sent by the wrong entry is refused here; for example, a row whose call is
    // VlnetSetParamEx handed to setParam goes no further.
    if (row.call != call) {
        logRefused(row, "its row names another call");
        return nullptr;
    }
    // Only the calls that carry a message compare it; the default 0 passed by the others is never
    // looked at, and for the carrying rows the table only allows messages above 0, so a request
    // whose command was left 0 never fits.
    if (WriteTable::carriesMessage(call) && !row.messages.has(message)) {
        logRefused(row, "its row names another message");
        return nullptr;
    }
    return &row;
}

// A test that substitutes setParam also substitutes this error, so every VLNet answer built below
// reads the played error when one is set and the library's otherwise.
int vlnetLastError()
{
    const WriteSender::LastErrorEntry entry = g_lastError.load();
    return entry ? entry() : VLNetGetLastError();
}

// A VLNet write's answer from its result and the error read right after it.
WriteSender::Answer vlnetAnswer(WriteSender::Write write, int result)
{
    // fits is set true because this is only reached after fitting() accepted the row; the error is
    // read right after the call, on the same thread, so a later library call cannot replace it.
    WriteSender::Answer answer;
    answer.write = write;
    answer.fits = true;
    answer.result = result;
    answer.lastError = vlnetLastError();
    // Lost needs both a result other than 1 and the no-answer error: a refusal with any other
    // error stays failed and is never read back.
    answer.lost = result != 1 && answer.lastError == VLNET_ERROR_NO_ANSWER;
    return answer;
}

} // namespace

WriteSender::Answer WriteSender::setParam(Write write, int handle, const VLNET_SET_PARAM& request)
{
    // A refused call returns the default Answer (fits false), which settle() turns into `failed`
    // without any read-back.
    if (!fitting(write, Call::VlnetSetParam, request.command))
        return Answer {};
    const SetParamEntry entry = g_setParam.load();
    return vlnetAnswer(write, entry ? entry(handle, &request) : VLNetSetParam(handle, &request));
}

WriteSender::Answer WriteSender::setParamEx(Write write, int handle, const VLNET_SET_PARAM_EX& request)
{
    if (!fitting(write, Call::VlnetSetParamEx, request.command))
        return Answer {};
    return vlnetAnswer(write, VLNetSetParamEx(handle, &request));
}

WriteSender::Answer WriteSender::remoteTest(Write write, int handle, const VLNET_REMOTE_TEST& request)
{
    if (!fitting(write, Call::VlnetRemoteTest, request.command))
        return Answer {};
    return vlnetAnswer(write, VLNetRemoteTest(handle, &request));
}

WriteSender::Answer WriteSender::ptzControl(
    Write write, int handle, int command, const VLNET_PTZ_CONTROL& control)
{
    // For PTZ the command argument is the message the row must name.
    if (!fitting(write, Call::VlnetPtzControl, command))
        return Answer {};
    return vlnetAnswer(write, VLNetPTZControl(handle, command, &control));
}

WriteSender::Answer WriteSender::importConfig(Write write, int handle, const VLNET_PARAM_IMPORT& record)
{
    if (!fitting(write, Call::VlnetParamImport))
        return Answer {};
    // The import carries no message, so fitting() gets its default and checks the call alone.
    return vlnetAnswer(write, VLNetRemoteParamImportNew(handle, &record));
}

WriteSender::Answer WriteSender::setNewDevInfo(Write write, const VLNET_NEW_DEV_INFO& record)
{
    if (!fitting(write, Call::VlnetSetNewDevInfo))
        return Answer {};
    // Any nonzero result of VLNetSetNewDevInfoEx becomes 1, so settle() counts it as taken.
    return vlnetAnswer(write, VLNetSetNewDevInfoEx(&record) != 0 ? 1 : 0);
}

int WriteSender::startUpgrade(Write write, int handle, const VLNET_UPGRADE_PARAM& record)
{
    // Returns 0 both when the row is refused and when the library did not start; only the log line
    // tells the two apart.
    if (!fitting(write, Call::VlnetStartUpgrade))
        return 0;
    return VLNetStartRemoteUpgrade(handle, &record);
}

int WriteSender::startUpgradeEx(Write write, int handle, const VLNET_UPGRADE_PARAM_EX& record)
{
    if (!fitting(write, Call::VlnetStartUpgradeEx))
        return 0;
    return VLNetStartRemoteUpgradeEx(handle, &record);
}

int WriteSender::startSavePassword(Write write, const VLNET_SAVE_PASSWORD& record)
{
    if (!fitting(write, Call::VlnetSavePassword))
        return 0;
    return VLNetStartSavePasword(&record);
}

WriteSender::Answer WriteSender::onvifSetParam(Write write, int handle, const VLONVIF_SET_PARAM& request)
{
    if (!fitting(write, Call::OnvifSetParam, request.command))
        return Answer {};
    // Built here, not by vlnetAnswer, because ONVIF has its own last-error call and its own
    // no-answer code, and no substitute.
    Answer answer;
    answer.write = write;
    answer.fits = true;
    answer.result = VLOnvifSetParam(handle, &request);
    answer.lastError = VLOnvifGetLastError();
    answer.lost = answer.result != 1 && answer.lastError == VLONVIF_ERROR_NO_ANSWER;
    return answer;
}

multicast_handle* WriteSender::startUpdate(
    Write write, const char* json, vl_json_callback callback, void* user)
{
    // A refused row gives null, the same as a start the library did not make.
    if (!fitting(write, Call::MulticastUpdate))
        return nullptr;
    const MulticastEntry entry = g_startUpdate.load();
    return entry ? entry(json, callback, user) : vl_start_multi_update(json, callback, user);
}

multicast_handle* WriteSender::startActivation(
    Write write, const char* json, vl_json_callback callback, void* user)
{
    if (!fitting(write, Call::MulticastActivate))
        return nullptr;
    const MulticastEntry entry = g_startActivation.load();
    return entry ? entry(json, callback, user) : vl_start_multi_activate(json, callback, user);
}

DeviceWeb::Reply WriteSender::post(Write write, DeviceWeb::Run& run, const QByteArray& body)
{
    const Row* row = fitting(write, Call::WebPost);
    if (!row)
        return DeviceWeb::Reply {};
    // The path comes from the row, never from the caller, and the key pairs the row's index with
    // that path, so the run only gets a key the sender made.
    return run.write(HttpClient::WriteKey(int(write), QByteArray(row->path)), body);
}

bool WriteSender::keyRequest(Write write, HttpRequestParam& param)
{
    const Row* row = fitting(write, Call::WebPost);
    if (!row)
        return false;
    // Path and key are taken from the same row so they always agree; on refusal the function
    // returns before touching param.
    param.path = QByteArray(row->path);
    param.write = HttpClient::WriteKey(int(write), QByteArray(row->path));
    return true;
}

bool WriteSender::keyUpload(Write write, httpRequest& thread)
{
    // Only WebUpload rows fit; a WebPost row handed here is refused and the thread is left without
    // a key.
    const Row* row = fitting(write, Call::WebUpload);
    if (!row)
        return false;
    thread.setWrite(HttpClient::WriteKey(int(write), QByteArray(row->path)));
    return true;
}

namespace
{

// A lost answer by the row: read back, or 96 for a row nothing can read.
int settleLost(const Row& row, int taken, int failed, const WriteSender::ReadBack& readBack)
{
    // Rows settled as lost are never read back; other rows need a read-back, and without one they
    // also end as DeviceStatus::AnswerLost, with a log line.
    if (row.settle == WriteTable::Settle::AnswerLost)
        return DeviceStatus::AnswerLost;
    if (!readBack) {
        logRefused(row, "its answer was lost and no read-back was given");
        return DeviceStatus::AnswerLost;
    }
    return SettingReadBack::statusOf(readBack(), taken, failed);
}

} // namespace

// Checked in order: not sent gives failed, result 1 gives taken, refused with an answer gives
// failed, and only then does the row decide; for example a result 0 with the no-answer error on a
// Query row runs readBack.
int WriteSender::settle(const Answer& answer, int taken, int failed, const ReadBack& readBack)
{
    if (!answer.fits)
        return failed;
    if (answer.result == 1)
        return taken;
    if (!answer.lost)
        return failed;
    return settleLost(WriteTable::row(answer.write), taken, failed, readBack);
}

int WriteSender::settle(
    const DeviceWeb::Reply& reply, int judged, int taken, int failed, const ReadBack& readBack)
{
    if (reply.answered())
        return judged;
    // reply.row is only an int carried in the reply, so it is range-checked before indexing the
    // table; a reply of nothing sent, or one that is not lost, gives failed.
    if (!reply.lost() || reply.row < 0 || reply.row >= int(Write::Count))
        return failed;
    return settleLost(WriteTable::row(Write(reply.row)), taken, failed, readBack);
}

int WriteSender::settleOnOwnLogin(DeviceInfo* device, const Answer& answer,
    const std::function<Holds(int handle)>& read, int taken, int failed)
{
    // The lambda runs only for a lost answer on a row that reads back; the write session ends
    // before the login, so the read goes over a login of its own, and a login without a handle
    // gives Unknown.
    return settle(answer, taken, failed, [&] {
        // Never sent again: the device may have taken it.
        SettingReadBack::endWriteSession(device);
        const SettingReadBack::VlnetLogin login(SettingReadBack::vlnetTarget(device));
        return login.handle() ? read(login.handle()) : Holds::Unknown;
    });
}

void WriteSender::substituteSetParam(SetParamEntry set, LastErrorEntry lastError)
{
    // Both are stored together so a played result and its played error come from the same test;
    // passing null puts back the library's own calls.
    g_setParam.store(set);
    g_lastError.store(lastError);
}

void WriteSender::substituteStartUpdate(MulticastEntry start)
{
    g_startUpdate.store(start);
}

void WriteSender::substituteStartActivation(MulticastEntry start)
{
    g_startActivation.store(start);
}

HttpClient::WriteKey WriteSender::keyForTests(Write write)
{
    const Row& row = WriteTable::row(write);
    // Rows of other transports have a null path, so an empty one is used, letting a test make a
    // key for any row.
    return HttpClient::WriteKey(int(write), QByteArray(row.path ? row.path : ""));
}
