// Every entry of the transports the program includes, one row each: whether
// it waits on a device and whether it may change one. This file is the one
// place that sorts them; the rules are made from it:
// - the link's wrappers (TransportCalls.cpp, and the names the linker
//   hands to them, app/devices/CMakeLists.txt): a call that waits passes
//   DeviceIo::check first (DeviceIo.h), a connection's start or stop is
//   listed for the close;
// - the closed write entries (operations/WriteEntries.h): an entry that
//   may change a device does not compile outside the write sender;
// - the second lines: the write scan's sets (operations/tests/
//   test_write_table.cpp) and the link's check (transport_calls_check).
// Every entry VLNet's and VLOnvifs' headers declare (vlnet.h with the
// family headers it includes, vlonvifs.h) has its row, and every VLNet or
// VLOnvifs row names an entry of them: the build checks both
// (check_transport_entries.cmake), so a new entry of a header is sorted
// here before anything that includes it builds. VLSDKWrapper's rows are
// the entries the program calls and those it may never call.
//
// A row, one line each (the build reads the lines):
//   VL_RETURNS(name, effect)  returns at once: starts work whose outcome
//                             comes later through a callback, ends work
//                             already running, or reads the library's own
//                             state. The GUI thread may call it.
//   VL_WAITS(name, effect, result, (parameters), (arguments))
//                             sends to a device and waits for its answer
//                             (or for the device to take it): wrapped, the
//                             wrapper made from the row's parameters.
//   VL_CONNECTS(name, effect) a connection's start or stop, a login:
//                             wrapped by hand in TransportCalls.cpp, so
//                             that the close stops what is open.
// effect: Writes where the entry may change a device (a setting, a
// command, an upgrade, or a road that carries whatever its caller sends:
// a JSON page, a single HTTP request, a tunnel); Reads where it changes
// nothing on one (a read, a search, a login, the library's own state).
//
// Included with the three macros defined, as often as a file needs; it
// defines none and undefines them at its end.
// clang-format off

// ---- VLNet: start-up, encryption, logging, P2P (vlnet/calls.h) ---------
VL_RETURNS(VLNetInit, Reads)
VL_RETURNS(VLNetRelease, Reads)
VL_RETURNS(VLNetSetEncription, Reads)
VL_RETURNS(VLNetInitLog, Reads)
VL_RETURNS(VLNetInitP2PServerInfo, Reads)
VL_RETURNS(VLNetEnableConsoleLog, Reads)
VL_WAITS(VLNetCheckP2POnlineStatus, Reads, int, (const VLNET_P2P_CHECK* check, int* status), (check, status))
VL_RETURNS(VLNetInitP2P, Reads)
VL_RETURNS(VLNetRegisterP2PProcessCallback, Reads)
VL_RETURNS(VLNetP2PEnterBackgroundDestroy, Reads)
VL_RETURNS(VLNetEnableTutkManyConnection, Reads)
VL_RETURNS(VLNetP2PRegisterId, Reads)
VL_RETURNS(VLNetNetworkStatusChanged, Reads)
VL_RETURNS(VLNetSetOperatorPlmn, Writes)
VL_RETURNS(VLNetStandInCalls, Reads)

// ---- VLNet: the LAN search, the network change (vlnet/lan_search.h) ----
VL_RETURNS(VLNetSearchDev, Reads)
VL_RETURNS(VLNetSearchDevPoint2Point, Reads)
VL_RETURNS(VLNetStartSearchDevice, Reads)
VL_RETURNS(VLNetStopSearchDevice, Reads)
VL_WAITS(VLNetSetNewDevInfoEx, Writes, int, (const VLNET_NEW_DEV_INFO* info), (info))

// ---- VLNet: sessions and login (vlnet/login.h) --------------------------
VL_CONNECTS(VLNetConnectionStartV1, Reads)
VL_CONNECTS(VLNetConnectionStartEx, Reads)
VL_CONNECTS(VLNetConnectionStop, Reads)
VL_WAITS(VLNetGetDevInfo, Reads, int, (int handle, VLNET_DEVICE_INFO* info, int size), (handle, info, size))
VL_RETURNS(VLNetGetHttpDevInfo, Reads)
VL_WAITS(VLNetSimpleCmd, Writes, int, (int handle, const VLNET_SIMPLE_CMD* cmd), (handle, cmd))
VL_RETURNS(VLNetResetConnection, Reads)
VL_WAITS(VLNetSetEvenCheck, Writes, int, (int handle, int data), (handle, data))
VL_RETURNS(VLNetStartSavePasword, Writes)

// ---- VLNet: media, recordings, face reports, PTZ (vlnet/media.h) --------
VL_RETURNS(VLNetStartDownloadByFile, Reads)
VL_RETURNS(VLNetStartDownloadByTime, Reads)
VL_RETURNS(VLNetStopDownloadFile, Reads)
VL_RETURNS(VLNetPauseDownloadFile, Reads)
VL_RETURNS(VLNetResumeDownloadFile, Reads)
VL_RETURNS(VLNetStandInDownloadPeak, Reads)
VL_RETURNS(VLNetStartPreviewV1, Reads)
VL_RETURNS(VLNetStopPreview, Reads)
VL_RETURNS(VLNetStandInStreamPeak, Reads)
VL_RETURNS(VLNetStartRecordPlayV2, Reads)
VL_RETURNS(VLNetStopRecordPlay, Reads)
VL_RETURNS(VLNetReqRecordData, Reads)
VL_RETURNS(VLNetStandInRecordPlayPeak, Reads)
VL_RETURNS(VLNetAsyncQueryRecordFileByMonthV1, Reads)
VL_RETURNS(VLNetAsyncQueryRecordFileByDayV1, Reads)
VL_RETURNS(VLNetAsyncQueryRecordFileStopV1, Reads)
VL_RETURNS(VLNetAsyncQueryRecordFileByDay, Reads)
VL_RETURNS(VLNetAsyncQueryRecordFileStop, Reads)
VL_RETURNS(VLNetStartGetPlaybackThumbnails, Reads)
VL_RETURNS(VLNetStopGetPlaybackThumbnails, Reads)
VL_RETURNS(VLNetStartAlarmRequestInfo, Reads)
VL_RETURNS(VLNetStartAlarmParamInfo, Reads)
VL_RETURNS(VLNetSendAlarmParamJson, Writes)
VL_RETURNS(VLNetStopAlarmRequestInfo, Reads)
VL_RETURNS(VLNetStopAlarmParamInfo, Reads)
VL_WAITS(VLNetCapture, Reads, int, (int handle, const VLNET_CAPTURE* capture), (handle, capture))
VL_WAITS(VLNetPTZControl, Writes, int, (int handle, int command, const VLNET_PTZ_CONTROL* control), (handle, command, control))

// ---- VLNet: JSON pages and the device log (vlnet/pages_log.h) ----------
VL_WAITS(VLNetQueryParamJson, Reads, int, (int handle, const VLNET_JSON_QUERY_REQUEST* request), (handle, request))
VL_WAITS(VLNetSetParamJson, Writes, int, (int handle, const VLNET_JSON_SET_REQUEST* request), (handle, request))
VL_WAITS(VLNetAsyncStartSetParamJsonRequest, Writes, int, (int handle, const VLNET_JSON_SET_REQUEST* request), (handle, request))
VL_WAITS(VLNetQueryLog, Reads, int, (int handle, const VLNET_LOG_QUERY* request), (handle, request))

// ---- VLNet: parameters and remote tests (vlnet/params.h) ---------------
VL_WAITS(VLNetSetParamEx, Writes, int, (int handle, const VLNET_SET_PARAM_EX* request), (handle, request))
VL_WAITS(VLNetQueryParam, Reads, int, (int handle, const VLNET_QUERY_PARAM* request), (handle, request))
VL_WAITS(VLNetQueryParamEx, Reads, int, (int handle, const VLNET_QUERY_PARAM_EX* request), (handle, request))
VL_WAITS(VLNetQueryChannelParamEx, Reads, int, (int handle, const VLNET_QUERY_CHANNEL_PARAM_EX* request), (handle, request))
VL_WAITS(VLNetSetParam, Writes, int, (int handle, const VLNET_SET_PARAM* request), (handle, request))
VL_RETURNS(VLNetGetLastError, Reads)
VL_WAITS(VLNetQueryDefaultParam, Reads, int, (int handle, const VLNET_QUERY_PARAM* request, int kind), (handle, request, kind))
VL_WAITS(VLNetQueryDefaultParamEx, Reads, int, (int handle, const VLNET_QUERY_PARAM_EX* request, int kind), (handle, request, kind))
VL_WAITS(VLNetQueryTemporaryParam, Reads, int, (int handle, const VLNET_QUERY_TEMPORARY_PARAM* request), (handle, request))
VL_WAITS(VLNetRemoteTest, Writes, int, (int handle, const VLNET_REMOTE_TEST* request), (handle, request))
VL_WAITS(VLNetRemoteTestEx, Writes, int, (int handle, const VLNET_REMOTE_TEST* request), (handle, request))
VL_RETURNS(VLNetRemoteTestStopEx, Reads)
VL_RETURNS(VLNetAsyncStartQueryParamJson, Reads)
VL_RETURNS(VLNetAsyncStartSetParamJson, Writes)
VL_RETURNS(VLNetAsyncStopQueryParamJson, Reads)

// ---- VLNet: two-way talk (vlnet/talk.h) ---------------------------------
VL_WAITS(VLNetStartDualtalk, Reads, int, (int handle, const VLNET_DUALTALK_REQUEST* request), (handle, request))
VL_RETURNS(VLNetSendDualtalkData, Reads)
VL_RETURNS(VLNetStopDualtalk, Reads)
VL_RETURNS(VLNetStandInTalkPeak, Reads)

// ---- VLNet: the firmware upgrade, export and import (vlnet/transfer.h) -
VL_RETURNS(VLNetStartRemoteUpgradeEx, Writes)
VL_RETURNS(VLNetStartRemoteUpgrade, Writes)
VL_RETURNS(VLNetStopRemoteUpgrade, Reads)
VL_WAITS(VLNetRemoteParamImportNew, Writes, int, (int handle, const VLNET_PARAM_IMPORT* record), (handle, record))
VL_WAITS(VLNetExportBackupNew, Reads, int, (int handle, const VLNET_EXPORT_BACKUP* request), (handle, request))

// ---- VLNet: P2P tunnels and single HTTP requests (vlnet/tunnel.h) ------
VL_RETURNS(VLNetStartP2PTunnel, Writes)
VL_RETURNS(VLNetStopP2PTunnel, Reads)
VL_RETURNS(VLNetStandInTunnelStats, Reads)
VL_RETURNS(VLNetStartHttpClient, Writes)
VL_RETURNS(VLNetStopHttpClient, Reads)

// ---- VLOnvifs (vlonvifs.h) ----------------------------------------------
VL_RETURNS(VLOnvifInit, Reads)
VL_RETURNS(VLOnvifSetSearchTimeout, Reads)
VL_RETURNS(VLOnvifRelease, Reads)
VL_RETURNS(VLOnvifSearchDevStart, Reads)
VL_RETURNS(VLOnvifSearchDevStop, Reads)
VL_CONNECTS(VLOnvifConnectionStart, Reads)
VL_CONNECTS(VLOnvifConnectionStop, Reads)
VL_WAITS(VLOnvifQueryParamEx, Reads, int, (int handle, VLONVIF_QUERY_PARAM_EX* request), (handle, request))
VL_WAITS(VLOnvifSetParam, Writes, int, (int handle, const VLONVIF_SET_PARAM* request), (handle, request))
VL_RETURNS(VLOnvifGetLastError, Reads)

// ---- VLSDKWrapper (vl_sdk_wrapper.h): what the program calls -----------
VL_RETURNS(vl_create_device, Reads)
VL_RETURNS(vl_destroy_device, Reads)
VL_CONNECTS(vl_device_login_ex, Reads)
VL_RETURNS(vl_device_logout, Reads)
VL_RETURNS(vl_get_device_type, Reads)
VL_RETURNS(vl_search_device, Reads)
VL_RETURNS(vl_start_multi_search, Reads)
VL_RETURNS(vl_stop_multi_search, Reads)
VL_RETURNS(vl_start_multi_activate, Writes)
VL_RETURNS(vl_stop_multi_activate, Reads)
VL_RETURNS(vl_start_multi_update, Writes)
VL_RETURNS(vl_stop_multi_update, Reads)

// ---- VLSDKWrapper: what may change a device and the program never calls -
VL_WAITS(vl_set_param, Writes, int, (device* dev, const char* json, const char* data), (dev, json, data))
VL_WAITS(vl_modify_device, Writes, int, (const char* json), (json))
VL_WAITS(vl_remote_test, Writes, int, (device* dev, int command, const char* json, vl_report_callback callback, void* user), (dev, command, json, callback, user))
VL_WAITS(vl_remote_import, Writes, int, (vl_remote_import_param* param), (param))
VL_RETURNS(vl_start_upgrade, Writes)
VL_WAITS(vl_send_simple_command, Writes, int, (device* dev, vl_simple_command* command), (dev, command))
VL_WAITS(vl_set_even_check_data, Writes, int, (device* dev, int data), (dev, data))
VL_WAITS(vl_ptz_control, Writes, int, (device* dev, const char* json), (dev, json))
VL_WAITS(vl_new_ptz_control, Writes, int, (device* dev, const char* json), (dev, json))
VL_RETURNS(vl_fisheye_ptz_control, Writes)
VL_RETURNS(vl_start_async_set_json, Writes)
VL_RETURNS(vl_start_http_client, Writes)
VL_RETURNS(vl_start_p2p_tunnel, Writes)
VL_RETURNS(vl_set_operator_plmn, Writes)
VL_RETURNS(vl_manual_switch_record, Writes)
VL_RETURNS(vl_send_human_face_param, Writes)
VL_RETURNS(vl_upload_picture_from_memory, Writes)
VL_RETURNS(vl_delete_picture, Writes)

// clang-format on
#undef VL_RETURNS
#undef VL_WAITS
#undef VL_CONNECTS
