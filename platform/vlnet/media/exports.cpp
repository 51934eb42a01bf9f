// The exported C functions of the media room (media.h, talk.h): live
// streams, talk, record play, the snapshot and PTZ, record searches,
// playback thumbnails, downloads and face subscriptions: argument checks
// and hand-over to the room.
#include "media/capture_ptz.h"
#include "media/download_stream.h"
#include "media/dual_talk.h"
#include "media/face_alarms.h"
#include "media/preview_stream.h"
#include "media/record_play.h"
#include "media/record_search.h"
#include "media/thumbnails.h"
#include "params/param_commands.h"
#include "session/netlog.h"
#include "session/session.h"
#include "vlnet.h"

using vlnet::mediaSession;
using vlnet::Subscription;

namespace
{

// A start that throws (an allocation, a thread that cannot start) is
// refused, the reason logged.
template <class Start> int guardedStart(const char* what, Start&& start)
{
    try {
        // Only std::exception is caught. What start returns, a handle or 0, is passed through.
        return start();
    } catch (const std::exception& e) {
        vlnet::logLine("%s refused: %s", what, e.what());
        return 0;
    }
}

} // namespace

extern "C" {

int VLNET_CALL VLNetCapture(int handle, const VLNET_CAPTURE* capture)
{
    if (!capture)
        return 0;
    // mediaSession gives no session for a handle that is not a media login, and the call then
    // returns 0.
    auto session = mediaSession(handle);
    return session ? vlnet::capture(*session, *capture) : 0;
}

int VLNET_CALL VLNetPTZControl(int handle, int command, const VLNET_PTZ_CONTROL* control)
{
    // The parameter call state is set to VLNET_ERROR_NOT_SENT before any check, so even a null
    // control leaves that state.
    vlnet::noteParamCall(VLNET_ERROR_NOT_SENT);
    if (!control)
        return 0;
    auto session = mediaSession(handle);
    return session ? vlnet::ptzControl(*session, command, *control) : 0;
}

int VLNET_CALL VLNetAsyncQueryRecordFileByMonthV1(int handle, const VLNET_RECORD_MONTH_REQUEST* request)
{
    // A null request gives 0. A search handle, or 0, comes from the search code.
    return request ? vlnet::startRecordMonthSearch(handle, *request) : 0;
}

int VLNET_CALL VLNetAsyncQueryRecordFileByDayV1(int handle, const VLNET_RECORD_DAY_REQUEST* request)
{
    return request ? vlnet::startRecordDaySearch(handle, *request) : 0;
}

int VLNET_CALL VLNetAsyncQueryRecordFileStopV1(int handle, int search)
{
    return vlnet::stopRecordSearch(handle, search);
}

// The unversioned names forward to the V1 calls with the same arguments.
int VLNET_CALL VLNetAsyncQueryRecordFileByDay(int handle, const VLNET_RECORD_DAY_REQUEST* request)
{
    return VLNetAsyncQueryRecordFileByDayV1(handle, request);
}

int VLNET_CALL VLNetAsyncQueryRecordFileStop(int handle, int search)
{
    return VLNetAsyncQueryRecordFileStopV1(handle, search);
}

int VLNET_CALL VLNetStartGetPlaybackThumbnails(int handle, const VLNET_THUMBNAIL_REQUEST* request)
{
    return request ? vlnet::startPlaybackThumbnails(handle, *request) : 0;
}

int VLNET_CALL VLNetStopGetPlaybackThumbnails(int* handle)
{
    return vlnet::stopPlaybackThumbnails(handle);
}

int VLNET_CALL VLNetStartDownloadByFile(int handle, const VLNET_DOWNLOAD_BY_FILE* request)
{
    // Null requests are checked inside startDownloadByFile and startDownloadByTime, which also
    // catch exceptions.
    return vlnet::startDownloadByFile(handle, request);
}

int VLNET_CALL VLNetStartDownloadByTime(int handle, const VLNET_DOWNLOAD_BY_TIME* request)
{
    return vlnet::startDownloadByTime(handle, request);
}

int VLNET_CALL VLNetStopDownloadFile(int* handle)
{
    return vlnet::stopDownload(handle);
}

int VLNET_CALL VLNetPauseDownloadFile(int* handle)
{
    // Pause and resume share pauseDownload, which refuses a null pointer or handle 0.
    return vlnet::pauseDownload(handle, true);
}

int VLNET_CALL VLNetResumeDownloadFile(int* handle)
{
    return vlnet::pauseDownload(handle, false);
}

int VLNET_CALL VLNetStandInDownloadPeak(int* bound, int reset)
{
    // bound, when given, gets the pending-block limit the peak is measured against. A nonzero
    // reset zeroes the peak after reading it.
    if (bound)
        *bound = vlnet::DownloadStream::kMaxPendingBlocks;
    return vlnet::downloadPeak(reset != 0);
}

int VLNET_CALL VLNetStartAlarmRequestInfo(int handle, const VLNET_ALARM_REQUEST_INFO* info)
{
    if (!info)
        return 0;
    // Each start makes a new subscription holding the one callback of its kind, the status
    // callback and the context. subscribeFaces decides the result.
    auto s = std::make_shared<Subscription>();
    s->kind = Subscription::Kind::reports;
    s->report = info->report_callback;
    s->status = info->status_callback;
    s->context = info->context;
    return vlnet::subscribeFaces(handle, s);
}

int VLNET_CALL VLNetStartAlarmParamInfo(int handle, const VLNET_ALARM_PARAM_INFO* info)
{
    if (!info)
        return 0;
    auto s = std::make_shared<Subscription>();
    s->kind = Subscription::Kind::params;
    s->param = info->param_callback;
    s->status = info->status_callback;
    s->context = info->context;
    return vlnet::subscribeFaces(handle, s);
}

int VLNET_CALL VLNetSendAlarmParamJson(int handle, const VLNET_ALARM_PARAM_JSON* param)
{
    // Before the send, the JSON must be non-null and 1 to VLNET_ALARM_PARAM_JSON_MAX bytes long.
    if (!param || !param->json || param->length < 1 || param->length > VLNET_ALARM_PARAM_JSON_MAX)
        return 0;
    return vlnet::sendFaceParamJson(handle, *param);
}

int VLNET_CALL VLNetStopAlarmRequestInfo(int* handle)
{
    return vlnet::unsubscribeFaces(handle, Subscription::Kind::reports);
}

int VLNET_CALL VLNetStopAlarmParamInfo(int* handle)
{
    return vlnet::unsubscribeFaces(handle, Subscription::Kind::params);
}

int VLNET_CALL VLNetStartPreviewV1(int handle, const VLNET_PREVIEW_REQUEST* request)
{
    if (!request)
        return 0;
    // guardedStart turns an exception from the start into 0 and a log line.
    return guardedStart("preview", [&] { return vlnet::startPreview(handle, *request); });
}

int VLNET_CALL VLNetStopPreview(int /*handle*/, int* stream)
{
    // The login handle is not used: the stream handle alone identifies the preview.
    return vlnet::stopPreview(stream);
}

int VLNET_CALL VLNetStandInStreamPeak(int* bound, int reset)
{
    if (bound)
        *bound = vlnet::PreviewStream::kMaxPendingFrames;
    return vlnet::previewPeak(reset != 0);
}

int VLNET_CALL VLNetStartDualtalk(int handle, const VLNET_DUALTALK_REQUEST* request)
{
    if (!request)
        return 0;
    return guardedStart("talk", [&] { return vlnet::startDualtalk(handle, *request); });
}

int VLNET_CALL VLNetSendDualtalkData(int talk, const char* data, int32_t length)
{
    // Exceptions are caught here because a send is not a start: there is no log line, and only 0
    // is returned.
    try {
        return vlnet::sendDualtalk(talk, data, length);
    } catch (const std::exception&) {
        return 0; // an allocation: the block is dropped
    }
}

int VLNET_CALL VLNetStopDualtalk(int* talk)
{
    return vlnet::stopDualtalk(talk);
}

int VLNET_CALL VLNetStandInTalkPeak(int* bound, long long* dropped, int reset)
{
    // bound reports kMaxSendBlocks, the queue limit. The dropped count is written by talkPeak when
    // a pointer is given.
    if (bound)
        *bound = vlnet::DualTalk::kMaxSendBlocks;
    return vlnet::talkPeak(reset != 0, dropped);
}

int VLNET_CALL VLNetStartRecordPlayV2(int handle, const VLNET_RECORD_PLAY_REQUEST* request)
{
    if (!request)
        return 0;
    return guardedStart("record play", [&] { return vlnet::startRecordPlay(handle, *request); });
}

int VLNET_CALL VLNetStopRecordPlay(int* handle)
{
    return vlnet::stopRecordPlay(handle);
}

int VLNET_CALL VLNetReqRecordData(int handle)
{
    return vlnet::requestRecordData(handle);
}

int VLNET_CALL VLNetStandInRecordPlayPeak(int* bound, int* while_held, int reset)
{
    if (bound)
        *bound = vlnet::RecordPlayStream::kMaxPendingFrames;
    // while_held is passed on to recordPlayPeak, which fills it.
    return vlnet::recordPlayPeak(reset != 0, while_held);
}

} // extern "C"
