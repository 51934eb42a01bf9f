#pragma once
// The network SDK calls the library makes, one struct per family of
// vlnet.h (include/vlnet/*.h): the session (login.h, lan_search.h), the
// parameters (params.h, pages_log.h), media (media.h, talk.h), maintenance
// (transfer.h) and tunnels (tunnel.h). Devices use the SDK itself
// (sdk_vlnet_calls()); tests hand a connection calls of their own
// (sdkwrapper/tests/fake_vlnet/).
//
// Every table is filled by name, member by member, and a test checks that no
// member is left null: two neighbours of one signature (pause and resume of a
// download) cannot trade places unseen.
//
// Adding a call: its member in its family's struct below, one named line in
// that family's filler (vlnet_calls.cpp) and one in the fake's
// (fake_vlnet/<family>.h).
#include "vlnet.h"

#include <cstdint>

namespace vlsdk
{

// The login session: its start and stop, the information records, the
// simple commands, the reset and check word; the network change (no login).
struct vlnet_session_calls {
    int(VLNET_CALL* connection_start)(const VLNET_CONNECTION_START_V1* start);
    int(VLNET_CALL* connection_stop)(int* handle);
    int(VLNET_CALL* get_dev_info)(int handle, VLNET_DEVICE_INFO* info, int size);
    int(VLNET_CALL* get_http_dev_info)(int handle, VLNET_HTTP_DEVICE_INFO* info, int size);
    int(VLNET_CALL* simple_cmd)(int handle, const VLNET_SIMPLE_CMD* cmd);
    int(VLNET_CALL* reset_connection)(int handle);
    int(VLNET_CALL* set_even_check)(int handle, int data);
    int(VLNET_CALL* set_new_dev_info_ex)(const VLNET_NEW_DEV_INFO* info);
};

// The parameters: records by message, their factory defaults (with
// VLNET_FACTORY_DEFAULTS), one structure, the structure of one channel,
// writes and temporary lists; the asynchronous JSON requests; the JSON pages
// (a query, a set, an asynchronous set ended by async_stop_json) and the
// device log; the device's remote-test runner (plain tests, asynchronous ones
// and their stop).
struct vlnet_params_calls {
    int(VLNET_CALL* query_param)(int handle, const VLNET_QUERY_PARAM* request);
    int(VLNET_CALL* query_default_param)(int handle, const VLNET_QUERY_PARAM* request, int kind);
    int(VLNET_CALL* query_param_ex)(int handle, const VLNET_QUERY_PARAM_EX* request);
    int(VLNET_CALL* query_default_param_ex)(int handle, const VLNET_QUERY_PARAM_EX* request, int kind);
    int(VLNET_CALL* query_channel_param_ex)(int handle, const VLNET_QUERY_CHANNEL_PARAM_EX* request);
    int(VLNET_CALL* set_param)(int handle, const VLNET_SET_PARAM* request);
    int(VLNET_CALL* query_temporary_param)(int handle, const VLNET_QUERY_TEMPORARY_PARAM* request);
    int(VLNET_CALL* async_start_query_json)(int handle, const VLNET_ASYNC_JSON_QUERY* query);
    int(VLNET_CALL* async_start_set_json)(int handle, const VLNET_ASYNC_JSON_SET* set);
    int(VLNET_CALL* async_stop_json)(int handle, int request);
    int(VLNET_CALL* query_param_json)(int handle, const VLNET_JSON_QUERY_REQUEST* request);
    int(VLNET_CALL* set_param_json)(int handle, const VLNET_JSON_SET_REQUEST* request);
    int(VLNET_CALL* async_start_set_param_json)(int handle, const VLNET_JSON_SET_REQUEST* request);
    int(VLNET_CALL* query_log)(int handle, const VLNET_LOG_QUERY* request);
    int(VLNET_CALL* remote_test)(int handle, const VLNET_REMOTE_TEST* request);
    int(VLNET_CALL* remote_test_ex)(int handle, const VLNET_REMOTE_TEST* request);
    int(VLNET_CALL* remote_test_stop_ex)(int handle, const VLNET_REMOTE_TEST* request, int test);
};

// Media: live streams (preview), two-way talk, record-play streams, the
// record search, playback thumbnails (their day search and its stop, the
// form without V1; the fetch and its stop), record downloads (by file, by
// time, their stop, pause and resume), the face subscriptions of the
// feature instances, the snapshot and PTZ.
struct vlnet_media_calls {
    int(VLNET_CALL* start_preview)(int handle, const VLNET_PREVIEW_REQUEST* request);
    int(VLNET_CALL* stop_preview)(int handle, int* stream);
    int(VLNET_CALL* start_dualtalk)(int handle, const VLNET_DUALTALK_REQUEST* request);
    int(VLNET_CALL* send_dualtalk_data)(int talk, const char* data, int32_t length);
    int(VLNET_CALL* stop_dualtalk)(int* talk);
    int(VLNET_CALL* start_record_play)(int handle, const VLNET_RECORD_PLAY_REQUEST* request);
    int(VLNET_CALL* stop_record_play)(int* stream);
    int(VLNET_CALL* req_record_data)(int stream);
    int(VLNET_CALL* query_record_file_by_month)(int handle, const VLNET_RECORD_MONTH_REQUEST* request);
    int(VLNET_CALL* query_record_file_by_day)(int handle, const VLNET_RECORD_DAY_REQUEST* request);
    int(VLNET_CALL* query_record_file_stop)(int handle, int search);
    int(VLNET_CALL* thumbnail_day_search)(int handle, const VLNET_RECORD_DAY_REQUEST* request);
    int(VLNET_CALL* thumbnail_day_search_stop)(int handle, int search);
    int(VLNET_CALL* start_get_playback_thumbnails)(int handle, const VLNET_THUMBNAIL_REQUEST* request);
    int(VLNET_CALL* stop_get_playback_thumbnails)(int* handle);
    int(VLNET_CALL* start_download_by_file)(int handle, const VLNET_DOWNLOAD_BY_FILE* request);
    int(VLNET_CALL* start_download_by_time)(int handle, const VLNET_DOWNLOAD_BY_TIME* request);
    int(VLNET_CALL* stop_download_file)(int* download);
    int(VLNET_CALL* pause_download_file)(int* download);
    int(VLNET_CALL* resume_download_file)(int* download);
    int(VLNET_CALL* start_alarm_request_info)(int handle, const VLNET_ALARM_REQUEST_INFO* info);
    int(VLNET_CALL* stop_alarm_request_info)(int* handle);
    int(VLNET_CALL* start_alarm_param_info)(int handle, const VLNET_ALARM_PARAM_INFO* info);
    int(VLNET_CALL* stop_alarm_param_info)(int* handle);
    int(VLNET_CALL* send_alarm_param_json)(int handle, const VLNET_ALARM_PARAM_JSON* param);
    int(VLNET_CALL* capture)(int handle, const VLNET_CAPTURE* capture);
    int(VLNET_CALL* ptz_control)(int handle, int command, const VLNET_PTZ_CONTROL* control);
};

// Maintenance: firmware upgrades (the start and its stop), the configuration
// import and export.
struct vlnet_maintenance_calls {
    int(VLNET_CALL* start_remote_upgrade_ex)(int handle, const VLNET_UPGRADE_PARAM_EX* record);
    int(VLNET_CALL* stop_remote_upgrade)(int* upgrade);
    int(VLNET_CALL* remote_param_import)(int handle, const VLNET_PARAM_IMPORT* record);
    int(VLNET_CALL* export_backup)(int handle, const VLNET_EXPORT_BACKUP* request);
};

// Device-less: P2P tunnels and single HTTP requests.
struct vlnet_tunnel_calls {
    int(VLNET_CALL* start_p2p_tunnel)(const VLNET_P2P_TUNNEL_START* start);
    int(VLNET_CALL* stop_p2p_tunnel)(int* tunnel);
    int(VLNET_CALL* start_http_client)(const VLNET_HTTP_CLIENT_REQUEST* request);
    int(VLNET_CALL* stop_http_client)(int* request);
};

// Every family in one table. The families are bases, not members, so a call
// site names the call alone (`sdk.start_preview`), whichever family it is in.
struct vlnet_calls : vlnet_session_calls,
                     vlnet_params_calls,
                     vlnet_media_calls,
                     vlnet_maintenance_calls,
                     vlnet_tunnel_calls {
};

// The SDK's own calls, each family filled by name.
vlnet_session_calls sdk_session_calls();
vlnet_params_calls sdk_params_calls();
vlnet_media_calls sdk_media_calls();
vlnet_maintenance_calls sdk_maintenance_calls();
vlnet_tunnel_calls sdk_tunnel_calls();
const vlnet_calls& sdk_vlnet_calls();

} // namespace vlsdk
