#pragma once
// The transports' write entries, closed to the program. Every file of the
// program's libraries is compiled with this header first (app/CMakeLists.txt:
// -include), and after it the calls of VLNet, VLOnvifs and VLSDKWrapper
// that may change a device are poisoned: naming one (a call, its address,
// a name taken without "&") does not compile. The one file that may name
// them is the write sender's (WriteSender.cpp, built with
// VL_WRITE_SENDER), which sends each write by its row of the write table
// (WriteTable.h). So a write without a row cannot be written. The link's
// wrappers of the library calls (devices/TransportCalls.cpp) are built so
// too: each only passes the sender's call on to the library.
//
// The entries the program reads with (queries, logins, searches) stay
// open. Tests and tools are not compiled with this header.
#include "vl_sdk_wrapper.h"
#include "vlnet.h"
#include "vlonvifs.h"

#ifndef VL_WRITE_SENDER
// VLNet: parameter writes, remote tests (the reboot), the PTZ, the
// configuration import, the network change of a found device, the firmware
// upgrade, the first password, and the requests that carry writes of any
// kind (JSON pages, single commands, HTTP through the session).
#pragma GCC poison VLNetSetParam VLNetSetParamEx VLNetSetParamJson VLNetAsyncStartSetParamJson
#pragma GCC poison VLNetAsyncStartSetParamJsonRequest VLNetRemoteTest VLNetRemoteTestEx VLNetPTZControl
#pragma GCC poison VLNetRemoteParamImportNew VLNetSetNewDevInfoEx VLNetStartRemoteUpgrade
#pragma GCC poison VLNetStartRemoteUpgradeEx VLNetStartSavePasword VLNetSimpleCmd VLNetStartHttpClient
#pragma GCC poison VLNetSetOperatorPlmn
// VLOnvifs: the network settings.
#pragma GCC poison VLOnvifSetParam
// VLSDKWrapper: the multicast update and activation, and its calls that set
// a device's parameters, commands, PTZ, imports, upgrades and files.
#pragma GCC poison vl_start_multi_update vl_start_multi_activate vl_set_param vl_modify_device vl_remote_test
#pragma GCC poison vl_remote_import vl_start_upgrade vl_send_simple_command vl_ptz_control vl_new_ptz_control
#pragma GCC poison vl_fisheye_ptz_control vl_start_async_set_json vl_start_http_client vl_set_operator_plmn
#pragma GCC poison vl_manual_switch_record vl_send_human_face_param vl_upload_picture_from_memory
#pragma GCC poison vl_delete_picture
#endif
