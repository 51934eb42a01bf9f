/*
 * Binds each member of the network SDK's call tables to the SDK function of that name, one filler
 * per family. Each filler builds its family struct on the stack and returns it by value.
 * sdk_vlnet_calls copies the five results into the bases of one combined table and hands out a
 * reference to that table, so call sites reach every call through a single object.
 */
#include "core/vlnet_calls.h"

namespace vlsdk
{

vlnet_session_calls sdk_session_calls()
{
    // The empty braces value-initialize the table, so a member the filler does not assign is null
    // rather than indeterminate.
    vlnet_session_calls calls {};
    calls.connection_start = &VLNetConnectionStartV1;
    calls.connection_stop = &VLNetConnectionStop;
    calls.get_dev_info = &VLNetGetDevInfo;
    calls.get_http_dev_info = &VLNetGetHttpDevInfo;
    calls.simple_cmd = &VLNetSimpleCmd;
    calls.reset_connection = &VLNetResetConnection;
    calls.set_even_check = &VLNetSetEvenCheck;
    calls.set_new_dev_info_ex = &VLNetSetNewDevInfoEx;
    return calls;
}

vlnet_params_calls sdk_params_calls()
{
    vlnet_params_calls calls {};
    calls.query_param = &VLNetQueryParam;
    calls.query_default_param = &VLNetQueryDefaultParam;
    calls.query_param_ex = &VLNetQueryParamEx;
    calls.query_default_param_ex = &VLNetQueryDefaultParamEx;
    calls.query_channel_param_ex = &VLNetQueryChannelParamEx;
    calls.set_param = &VLNetSetParam;
    calls.query_temporary_param = &VLNetQueryTemporaryParam;
    calls.async_start_query_json = &VLNetAsyncStartQueryParamJson;
    calls.async_start_set_json = &VLNetAsyncStartSetParamJson;
    calls.async_stop_json = &VLNetAsyncStopQueryParamJson;
    calls.query_param_json = &VLNetQueryParamJson;
    calls.set_param_json = &VLNetSetParamJson;
    // This asynchronous set takes the same VLNET_JSON_SET_REQUEST as set_param_json above, so only
    // the name tells the two apart.
    calls.async_start_set_param_json = &VLNetAsyncStartSetParamJsonRequest;
    calls.query_log = &VLNetQueryLog;
    calls.remote_test = &VLNetRemoteTest;
    calls.remote_test_ex = &VLNetRemoteTestEx;
    calls.remote_test_stop_ex = &VLNetRemoteTestStopEx;
    return calls;
}

vlnet_media_calls sdk_media_calls()
{
    vlnet_media_calls calls {};
    calls.start_preview = &VLNetStartPreviewV1;
    calls.stop_preview = &VLNetStopPreview;
    calls.start_dualtalk = &VLNetStartDualtalk;
    calls.send_dualtalk_data = &VLNetSendDualtalkData;
    calls.stop_dualtalk = &VLNetStopDualtalk;
    // The record-play start is the V2 form, while the record searches below are the V1 forms.
    calls.start_record_play = &VLNetStartRecordPlayV2;
    calls.stop_record_play = &VLNetStopRecordPlay;
    calls.req_record_data = &VLNetReqRecordData;
    calls.query_record_file_by_month = &VLNetAsyncQueryRecordFileByMonthV1;
    calls.query_record_file_by_day = &VLNetAsyncQueryRecordFileByDayV1;
    calls.query_record_file_stop = &VLNetAsyncQueryRecordFileStopV1;
    // The thumbnail day search and its stop use the forms without V1. They have the same
    // signatures as the V1 search pair above, so a swap between the two pairs would still compile.
    calls.thumbnail_day_search = &VLNetAsyncQueryRecordFileByDay;
    calls.thumbnail_day_search_stop = &VLNetAsyncQueryRecordFileStop;
    calls.start_get_playback_thumbnails = &VLNetStartGetPlaybackThumbnails;
    calls.stop_get_playback_thumbnails = &VLNetStopGetPlaybackThumbnails;
    calls.start_download_by_file = &VLNetStartDownloadByFile;
    calls.start_download_by_time = &VLNetStartDownloadByTime;
    calls.stop_download_file = &VLNetStopDownloadFile;
    // Pause and resume share stop_download_file's int* signature, so only these names keep the
    // three apart.
    calls.pause_download_file = &VLNetPauseDownloadFile;
    calls.resume_download_file = &VLNetResumeDownloadFile;
    calls.start_alarm_request_info = &VLNetStartAlarmRequestInfo;
    calls.stop_alarm_request_info = &VLNetStopAlarmRequestInfo;
    calls.start_alarm_param_info = &VLNetStartAlarmParamInfo;
    calls.stop_alarm_param_info = &VLNetStopAlarmParamInfo;
    calls.send_alarm_param_json = &VLNetSendAlarmParamJson;
    calls.capture = &VLNetCapture;
    calls.ptz_control = &VLNetPTZControl;
    return calls;
}

vlnet_maintenance_calls sdk_maintenance_calls()
{
    vlnet_maintenance_calls calls {};
    calls.start_remote_upgrade_ex = &VLNetStartRemoteUpgradeEx;
    calls.stop_remote_upgrade = &VLNetStopRemoteUpgrade;
    calls.remote_param_import = &VLNetRemoteParamImportNew;
    calls.export_backup = &VLNetExportBackupNew;
    return calls;
}

vlnet_tunnel_calls sdk_tunnel_calls()
{
    vlnet_tunnel_calls calls {};
    calls.start_p2p_tunnel = &VLNetStartP2PTunnel;
    calls.stop_p2p_tunnel = &VLNetStopP2PTunnel;
    calls.start_http_client = &VLNetStartHttpClient;
    calls.stop_http_client = &VLNetStopHttpClient;
    return calls;
}

// A function-local static is built once, on the first call, and C++ makes that first
// initialization thread-safe. Every later call returns the same table, valid until the program
// ends.
const vlnet_calls& sdk_vlnet_calls()
{
    // The bases are of five distinct types: a family in the wrong place does
    // not compile.
    static const vlnet_calls calls { sdk_session_calls(), sdk_params_calls(), sdk_media_calls(),
        sdk_maintenance_calls(), sdk_tunnel_calls() };
    return calls;
}

} // namespace vlsdk
