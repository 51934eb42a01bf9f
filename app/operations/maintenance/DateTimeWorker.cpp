// Operation 16: the device's clock and time zone set to the computer's, as
// the page took them when the user started the operation. Over VLNet the
// device's own record is read, changed and written back (its other settings,
// the NTP switch among them, stay); over the web interface the device is
// asked first whether it answers at all. A write whose answer was lost is
// read back, never sent again (SettingReadBack.h).
#include "devices/DeviceInfo.h"
#include "operations/WorkerFrame.h"
#include "operations/WriteSender.h"
#include "operations/maintenance/MaintenanceRequests.h"

#include <QElapsedTimer>
#include <cstring>

namespace
{

using MaintenanceRequests::kDateTimeFailed;
using MaintenanceRequests::kDateTimeSet;
using MaintenanceRequests::timeCallOk;
using SettingReadBack::Holds;
using WriteTable::Write;

const QByteArray kDateTimeGetPath = QByteArrayLiteral("/API/SystemConfig/DateTime/Get");

// The device's time record through `calls.query` on `handle`.
bool queryTimeRecord(const MaintenanceRequests::TimeCalls& calls, int handle, VLNET_TIME_PARAM& record)
{
    std::memset(&record, 0, sizeof record);
    record.size = VLNET_PARAM_TIME_SIZE;
    VLNET_QUERY_PARAM_EX query;
    std::memset(&query, 0, sizeof query);
    query.command = VLNET_PARAM_TIME;
    query.buffer = &record;
    query.buffer_size = VLNET_PARAM_TIME_SIZE;
    return timeCallOk(calls.query(handle, &query));
}

// Only 1 is success: a user without the right gets 2, which must not show
// as "set".
int setOverVlnet(DeviceInfo* device)
{
    const MaintenanceRequests::TimeCalls calls = MaintenanceRequests::timeCalls();
    VLNET_TIME_PARAM record;
    if (!queryTimeRecord(calls, device->connectionHandle, record))
        return kDateTimeFailed;
    MaintenanceRequests::writeTimeRecord(record, device->dateTime);
    VLNET_SET_PARAM set;
    std::memset(&set, 0, sizeof set);
    set.command = VLNET_PARAM_TIME;
    set.record = &record;
    QElapsedTimer sinceWrite;
    sinceWrite.start();
    const WriteSender::Answer answer
        = WriteSender::setParam(Write::DateTimeByVlnet, device->connectionHandle, set);
    // A lost answer: the time record read back by the query the write
    // began with.
    return WriteSender::settleOnOwnLogin(
        device, answer,
        [&](int handle) {
            VLNET_TIME_PARAM read;
            if (!queryTimeRecord(calls, handle, read))
                return Holds::Unknown;
            return MaintenanceRequests::timeRecordHolds(record, read, sinceWrite.elapsed()) ? Holds::New
                                                                                            : Holds::Other;
        },
        kDateTimeSet, kDateTimeFailed);
}

int setOverWeb(DeviceInfo* device)
{
    WorkerFrame::WebRun run(device);
    // Only whether the device answers counts; what it says is not read.
    if (!run.read(kDateTimeGetPath).httpOk)
        return kDateTimeFailed;
    QElapsedTimer sinceWrite;
    sinceWrite.start();
    const WorkerFrame::Reply reply = WriteSender::postData(
        Write::DateTimeByWeb, run, MaintenanceRequests::dateTimeData(device->dateTime));
    // An answer not read whole is read back on a client of its own, by the
    // read the worker began with.
    return WriteSender::settle(
        reply, MaintenanceRequests::dateTimeSetStatus(reply), kDateTimeSet, kDateTimeFailed, [&] {
            WorkerFrame::WebRun readBack(device);
            const WorkerFrame::Reply read = readBack.read(kDateTimeGetPath);
            if (read.outcome != WorkerFrame::Outcome::Ok)
                return Holds::Unknown;
            return MaintenanceRequests::webDateTimeHolds(read.data(), device->dateTime, sinceWrite.elapsed())
                ? Holds::New
                : Holds::Other;
        });
}

} // namespace

void DeviceInfo::setDateTime(DeviceInfo* device)
{
    if (!device)
        return;
    int status = kDateTimeFailed;
    // Without a date-time there is nothing to set: a device must not get a
    // clock made of an empty date.
    if (device->dateTime.isValid()) {
        status = WorkerFrame::transport() == WorkerFrame::Transport::VLNet ? setOverVlnet(device)
                                                                           : setOverWeb(device);
    }
    WorkerFrame::finish(device, status, device->streamConfigPage);
}
