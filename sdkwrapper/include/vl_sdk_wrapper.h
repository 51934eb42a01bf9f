#ifndef VL_SDK_WRAPPER_H
#define VL_SDK_WRAPPER_H
/* VLSDKWrapper: the C interface of the device SDK wrapper.

   Requests are JSON texts, results are int codes (vl_error_code), opaque
   handles, JSON texts copied into caller buffers, or JSON texts handed to
   caller callbacks.

   Requests (every export that takes a request JSON follows this, unless
   it says otherwise):
     - A request is one JSON object; comments and trailing commas are
       accepted. A text that does not parse, or is no object (an array, a
       number, null), is refused: vl_parse_json_error from an export that
       answers a code, NULL from one that answers a handle, and nothing is
       done.
     - A key that is absent or null reads as absent: the key's default
       applies. Keys are compared exactly (case and spaces count).
     - Values convert as the JSON library converts them: a number where a
       text is read gives its decimal text (5 reads as "5"); a number where
       a flag is read is true when it is not 0; true and false where a
       number is read give 1 and 0; a real where a whole number is read is
       cut toward zero.
     - Refused like a text that does not parse: a text where a number or a
       flag is read, an object or array where a single value is read, a
       number outside the range of its key.
   The page data of vl_set_param (its third argument) is the page's own
   JSON; its rule is given at the parameter exports.

   Handles: see "Handles" below. A handle the library does not hold (never
   given out, or freed already) is refused with vl_invalid_handle by every
   export that answers a code, and nothing happens.

   Threads: every export may be called from any thread. Results of long work
   arrive on the threads of the network SDK and the player library.

   Waits: the calls of one device wait for each other: its parameter
   queries and sets (vl_query_param, vl_set_param, of every page) run one
   at a time, and its login, logout and destroy, in the order they began,
   each once the device's call that runs has ended. Calls of
   different devices never wait for each other: they run at the same time,
   also on one page, so a device that answers slowly or not at all holds
   only its own calls. A request to a device waits at most
   5 s for the device's answer (the network SDK's reply time; a page of
   several requests, "Pages of several requests" below, waits so for each),
   after which the call answers vl_fail; a call of the device made
   meanwhile waits for it too.

   Callbacks: called with VL_CALL (stdcall on 32-bit Windows). A text handed
   to a callback belongs to the library and is valid only during the call.
   A search or multicast operation ends with one call whose text is null.
   No callback of an operation runs after the export that stops it returns.
   The network SDK's callback threads are few and shared by many devices:
   while one callback runs, other devices' callbacks wait for it. Inside a
   callback (a login's statuses and messages, an instance's reports, a
   device report, a search result):
     - the facts of a device (vl_get_device_type, vl_get_login_rsp,
       vl_has_ability, vl_has_authority, the channel counts) answer at once;
     - vl_device_logout returns at once: its device's login calls back no
       more from then on, its new parameter calls are refused, and the rest
       of the logout (waiting for the device's call that runs, stopping
       its instances and its connection) finishes on a thread of the
       library's own; a later login, logout or destroy of that device waits
       for it;
     - vl_destroy_device of the device whose callback runs answers vl_fail
       and does nothing, and so does vl_device_login_ex of a device whose
       logout made inside a callback has not finished yet: they would wait
       for that callback, or hold the shared thread;
     - vl_query_param, vl_set_param, a login, and the destroy of another
       device wait for their device (see "Waits"), holding the thread and
       every callback behind it: make them on a thread of your own.

   Buffers: an export that writes a text into (char* out, int size) copies it
   with its NUL only when the text is non-empty and shorter than size;
   otherwise it writes nothing and returns vl_buffer_too_small. A null out
   with a positive size is vl_invalid_argument.

   Start-up: every export works without vl_sdk_wrapper_init; without it the
   library has no log file and the host must have started the network SDK
   itself. The player-based exports need vl_sdk_wrapper_init_v1.
   vl_sdk_wrapper_init, vl_sdk_wrapper_init_v1 and vl_sdk_wrapper_uninit
   must not run while any other export runs (on any thread): start the
   library before the first call and shut it down after the last one has
   returned, and stop every operation and destroy every device first.

   Version: vl_version.h (VL_SDK_WRAPPER_VERSION_MAJOR, _MINOR, _PATCH) is
   the version of this library, which vlsdkwrapper.pc and the CMake package
   give too; the shared library's SONAME carries the major version.
   vl_get_sdk_version answers another number: the level of the interface
   the exports keep (see there).

   Integrating: docs/INTEGRATING.md (installed as
   share/doc/vlsdkwrapper/INTEGRATING.md) says what the installed library
   needs at run time (the system libraries, by Debian package), which of
   the two version numbers means what, where logs go, how the CMake package
   maps a consumer's build type, how a client keeps running when the
   installed tree moves, in its table "Text limits of the parameter sets"
   how many bytes each text of each parameter set takes, and in its table
   "What a set writes of each key" what each set writes for each key its
   data leaves out.

   Install: the installed tree has this header with vl_api.h and
   vl_version.h under include/, libVLSDKWrapper.so.1 (and the plain name
   libVLSDKWrapper.so beside it) with the network SDK and player libraries
   it loads under lib/, the pkg-config file vlsdkwrapper.pc and the CMake
   package VLSDKWrapper (find_package(VLSDKWrapper) gives the target
   VLSDKWrapper::VLSDKWrapper). */
#include "vl_api.h"
#include "vl_version.h"

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Result codes ----------------------------------------------------- */

/* Every export whose int result is a code returns one of these: 0 or
   negative (counts, request numbers and the other positive answers are
   said at their export). The list only grows; a value is never renumbered
   or reused. */
typedef enum vl_error_code {
    vl_success = 0,
    vl_fail = -1, /* an SDK call failed, "err" answers, null log record */
    vl_unknown_error = -2, /* a recorded file cannot be opened (other reasons) */
    vl_parse_json_error = -3, /* the request is refused (see "Requests" above) */
    vl_invalid_device = -4, /* null device handle */
    vl_invalid_instance = -5, /* null or unsuitable instance handle */
    vl_buffer_too_small = -6, /* the result is empty or does not fit the buffer */
    vl_no_record = -7, /* no record for the requested day or index */
    vl_file_not_found = -8, /* player open result -2 */
    vl_file_access_error = -9, /* player open result -3 */
    vl_need_input_password = -10, /* player open result -4 */
    vl_unknown_message = -11, /* parameter message number not known */
    vl_parse_ptz_param_error = -12, /* unknown PTZ type or operation */
    vl_need_login_first = -13, /* the device is not logged in */
    vl_invalid_argument = -14, /* null buffer, zero size, missing data or identity */
    vl_hk_mp4_file = -15, /* player open result -5 */
    vl_unknown_mp4_file = -16, /* player open result -6 */
    /* -17 is never returned */
    vl_no_right = -18, /* the device refuses the operation for this user */
    vl_not_support_reverse = -19, /* reverse play asked of a device without it */
    vl_talk_start_error = -20, /* the player's two-way-talk start failed */
    vl_decode_failed = -21, /* player open result -7 */
    vl_frame_check_crc_failed = -22, /* player open result -8 */
    vl_invalid_handle = -23 /* a handle the library does not hold: never given out, or freed
                               already (stopped, destroyed, its device logged out) */
} vl_error_code;

/* ---- Callbacks --------------------------------------------------------- */
/* user is the caller's value, passed back unchanged. Texts live only during
   the call. Each export that takes a callback says on which thread it runs.
   A callback type is declared here together with the first export that
   takes it. */

/* Status and result texts; a search or multicast operation ends with json == NULL. */
typedef void(VL_CALL* vl_json_callback)(const char* json, void* user);
/* A named device message of a logged-in device. */
typedef void(VL_CALL* vl_message_callback)(const char* name, const char* json, void* user);
/* Every device message as received; id is 16-bit. */
typedef void(VL_CALL* vl_raw_message_callback)(int id, const char* data, int len, void* user);
/* Remote-test results and device reports; msg is the test's command or the
   report's message number. */
typedef void(VL_CALL* vl_report_callback)(int msg, const char* json, void* user);
/* Every log line of the library, with its time prefix and its own line end;
   reserved is always NULL. Runs on whatever thread logged, one line at a
   time (never by two threads at once); it may log again from inside. */
typedef void(VL_CALL* vl_log_callback)(const char* line, void* reserved);

/* ---- Handles ----------------------------------------------------------- */
/* Opaque. The caller owns a handle from the export that returns it until it
   passes it to the matching destroy or stop export, which frees it; no other
   export frees a handle.
     device            vl_create_device          -> vl_destroy_device
     vl_search_handle  vl_start_search_device    -> vl_stop_search_device
     multicast_handle  vl_start_multi_search/_activate/_update
                                                 -> vl_stop_multi_search/_activate/_update
     base_instance     the instance start exports -> the stop export of its family
   An instance started on a device is freed as well when the device logs
   out, logs in again or is destroyed; its handle is then gone.

   Stale handles. The library keeps a table of the handles it holds, under
   a lock, and every export that takes a handle looks it up first. A handle
   it does not hold (never given out, freed by its stop or destroy, freed
   with its device) is refused: vl_invalid_handle from an export that
   answers a code (the player exports and vl_get_device_type,
   vl_get_channel_number and the like too), and from the others the answer
   they give for NULL (false, NULL, 0, nothing); nothing else happens. So a
   second stop or destroy of one handle answers vl_invalid_handle and frees
   nothing twice, also when two threads stop one handle at the same time:
   one of them stops it, the other gets vl_invalid_handle. A stop that its
   own rule refuses (a stop of another family, a stop from inside the
   instance's callback) leaves the handle live.
   The memory of a freed handle is held back until 256 more handles have
   been freed, so a new handle does not take the address of one freed
   shortly before, and a late second stop is refused, not taken as a stop
   of the new handle.
   What the table cannot do is keep an object alive while another thread
   uses it: do not use a handle on one thread while another stops it,
   destroys it, or logs out or destroys its device (but a device's
   vl_query_param and vl_set_param may run while it logs out: see
   vl_device_logout). */
typedef struct device device;
typedef struct vl_search_handle vl_search_handle;
typedef struct multicast_handle multicast_handle;
typedef struct base_instance base_instance;

/* ---- Start-up, shut-down and logging ----------------------------------- */

/* Start-up record; zero-fill it. Read during the call only. */
typedef struct vl_init_param {
    const char* json; /* start-up JSON or NULL */
    uint32_t p2p_word1; /* handed to the P2P set-up; non-zero forces that set-up */
    uint32_t p2p_word2; /* handed over beside word 1 */
    uint8_t reserved[256]; /* zero */
} vl_init_param;

/* Log set-up record. Read during the call; the callback pointer is kept. */
typedef struct vl_log_param {
    const char* json; /* log JSON (see vl_init_log) or NULL */
    vl_log_callback callback; /* NULL removes the log callback */
} vl_log_param;

/* Starts the network SDK and the player library. json keys (all optional):
   "windows dll path", "max hardware decode num", "vl_audio_aec_model1_file",
   "vl_audio_aec_model2_file", "vl_audio_aec_model_key", "near_vol",
   "enable hw render", "enable hw render d3d11", "vv main server addr",
   "vv main server port", "vv sub server addr", "vv sub server port",
   "oem type", "region", "disable_tutk_p2p_mode", "vl iot router",
   "vl iot router v1", "cache_directory", "port",
   "relay_mode_timeout_seconds", "only_relay_mode".
   Opens the log file named by "log_path" in VLNet.ini beside the host
   program when no log file is open yet.
   Returns 0, or vl_parse_json_error (nothing started). Pair every call with
   one vl_sdk_wrapper_uninit. */
VL_API int vl_sdk_wrapper_init(const char* json);
/* The same with the P2P words; NULL counts as a record with no JSON. */
VL_API int vl_sdk_wrapper_init_v1(vl_init_param* param);
/* Deletes the parameter objects, stops the player library and the network
   SDK, and closes the log file (the log callback stays). Returns 0. */
VL_API int vl_sdk_wrapper_uninit(void);
/* Log set-up. json keys: "directory" (folder of all log files), "max size"
   (bytes; a larger VLWrapper.txt is renamed to VLWrapper_1.txt when it is
   opened; 0 never rotates), "enable p2p log", "enable main loop log",
   "enable net log", "enable http log" (flags). Keys convert by the rule
   under "Requests" at the top ("directory": 5 names the folder "5"). A
   folder that does not exist is made, with its parents (a relative one
   from the process's current folder); without "directory" no log file is
   written. An open log file is left alone (the SDK logs still move to the
   new folder). Returns 0; vl_parse_json_error (nothing changed); vl_fail
   when the folder cannot be made (nothing changed) or, with no log file
   open yet, VLWrapper.txt cannot be opened in it for writing (the SDK logs
   are set up; lines still reach the log callback). */
VL_API int vl_init_log(const char* json);
/* Stores param->callback as the log callback (even when the JSON is NULL or
   bad), then runs vl_init_log on param->json. Returns vl_fail for a NULL
   record or NULL JSON, else the result of vl_init_log. */
VL_API int vl_init_log_ex(vl_log_param* param);

/* ---- Device sessions ------------------------------------------------- */

/* Login record of vl_device_login_ex; zero-fill it. Read during the call;
   the callbacks and user are kept until the next login, logout or destroy
   of the device. */
typedef struct vl_login_param {
    device* dev; /* the device to log in */
    const char* json; /* login JSON, see vl_device_login_ex */
    vl_json_callback status_callback; /* login and connection statuses */
    vl_message_callback message_callback; /* named device messages, or NULL */
    vl_raw_message_callback raw_message_callback; /* every device message as received, or NULL */
    void* user; /* passed back with every callback */
    uint8_t reserved[256]; /* zero */
} vl_login_param;

/* A new, logged-out device; NULL when it cannot be allocated. Free it with
   vl_destroy_device. */
VL_API device* vl_create_device(void);
/* Logs the device out and frees it. NULL is allowed. Returns 0;
   vl_invalid_handle, doing nothing, for a device destroyed already (also by
   another thread at the same time). It logs out as vl_device_logout does
   outside a callback, waiting for the device's call that runs and for a
   logout of it made inside a callback. Called from inside one of the
   device's own callbacks (its login's, its instances', its reports') it
   returns vl_fail and does nothing (the device stays): the teardown would
   wait for that very callback. */
VL_API int vl_destroy_device(device* dev);
/* Logs the device out, then starts its login.
   Request (all keys optional):
     "ip or id"            text: the device's address, or its P2P id
     "port"                integer, 1 to 65535: the port to log in at
                           (else "media port"; else the port of the
                           device's last login; a device never logged in
                           uses the network SDK's session port)
     "media port"          integer, 1 to 65535 (read only without "port")
     "user", "password"    texts
     "protocol", "real_protocol"   text ("real_protocol" first): "media"
                           (the VLNet session, the default), "http",
                           "https", "65000", or "auto": a login over the
                           device's web interface, by HTTPS where the
                           device offers it, else by HTTP; a text naming
                           none of these is the VLNet session
     "enable_http_check"   flag: with "protocol" absent, as "http"
     "p2p type"            text: as "p2p type" of the P2P exports below
     "ddns id server addr" text
     "oem type"            text: "default" or a customer edition code
                           (any other text counts as "default")
     "remote_terminal_info"   text: how the device lists the session
                           ("windows" when empty)
     "register_uid", "event_check_ext_data"   texts, handed to the device
     "login_post_data_json"   text or object: extra data of an HTTP login
     "disable auto send msg", "enable_http_api_version_check",
     "enable_new_cgi_check", "disable_media_in_auto_mode",
     "support_new_schedule"   flags, false
   Returns 0 when the login was started, vl_fail when the network SDK
   refused it, vl_parse_json_error for a request refused by the rule above,
   a port outside 1 to 65535 included (nothing is sent to the device, and
   the device is not logged out: a session that runs stays),
   vl_invalid_device for a NULL record or device, vl_invalid_handle for a
   device the library does not hold.
   The outcome arrives on the network SDK's threads through status_callback
   as a compact JSON text {"status": text}: first "connecting", then
   "success" (an HTTP or HTTPS login's success carries "info" with "ip",
   "port", "protocol", "token", "cookie", "is_https" and more, always: when
   the session's record cannot be had the login reports "close" instead,
   and the caller logs out), or one failure: "close" (no answer), "user
   logined", "user or password error", "user no right", "ip filter", "max
   user", "user disabled", "force change password", "force close brower",
   "forbidden ip", "login_failed_or_block", "first_login_flag" (the device has no password
   yet), "illegal_param", "http api version error", "http have login",
   "disable media in auto mode", "http login 404", "black ip", "device
   reboot" or "need_double_check". The connection modes "p2p mode", "relay
   mode", "lan mode", "none mode" and "unknown mode" may come between.
   Reconnects: a login that failed is not tried again (a wrong password is
   never retried: it would lock the account). Once a login has succeeded, a
   dropped connection reports "close", then "connecting", and the network
   SDK logs in again by itself, once a second, until it reports "success"
   again, a login is refused (its status; no more tries) or the caller logs
   the device out; vl_reset_connection does the same at once.
   At "success", with a message callback or without, the facts of the
   login are in place: the login response, the device type, the channel
   counts, the user's rights and the abilities (a recorder's media login
   reports its success only once the device's channel status, which its
   channel abilities come from, has arrived). Some come later or not at
   all: after a camera's media login its "human face alarm", from the
   all-status message the camera is asked for at the success (message
   "MsgDevAllStatusReq", raw id 610, arriving just after it); with
   "disable auto send msg", a recorder's channel abilities, which read
   false until the device sends its channel status by itself (message
   "MsgRemoteCHStatusReq", raw id 611); a recorder that refuses the
   request for its channel status reports its success at once, its
   channel abilities false; a web login whose device was too busy to send
   its device information succeeds with its session record, the login
   response, type and counts reading zeros. The login logs out first and
   so waits for the device's call that runs ("Waits" above). Called from
   inside a callback of one of the device's instances (which a logout would
   wait for), or inside any callback while a logout of the device made
   inside a callback has not finished ("Callbacks" above), it returns
   vl_fail and does nothing. */
VL_API int vl_device_login_ex(vl_login_param* param);
/* Stops the device's connection; no callback of the login runs after it
   returns. It first waits for the device's vl_query_param or
   vl_set_param call that runs on another thread, so that a set the device
   took answers what the device answered (it may wait as long as the
   device takes to answer, 5 s a request at most); it waits for no other
   device's calls. A call of the device that begins while the logout runs
   answers vl_fail and asks the device nothing; one that waited behind
   another call of the device runs after the logout, on a device logged
   out: it answers vl_fail and asks nothing either. A login again and
   vl_destroy_device log out the same way. Called from inside a callback
   ("Callbacks" above) it returns at once and finishes off that thread: no
   callback of the login starts once it has returned, and a later login,
   logout or destroy of the device waits for its end. Returns 0, or
   vl_invalid_device for NULL, vl_invalid_handle for a device the library
   does not hold; vl_fail, doing nothing, when called from inside a
   callback of one of the device's instances (the logout stops them and
   would wait for that callback). */
VL_API int vl_device_logout(device* dev);
/* The device type of the last login (3 NVR, 4 camera, 6 DVR; 0 before any
   login), or vl_fail for NULL, vl_invalid_handle for a device the library
   does not hold. */
VL_API int vl_get_device_type(device* dev);
/* The login response: the device information of the last login as a JSON
   object ("DevVer", "DeviceName", "MacAddr", "ChannelNum",
   "sys_channel_num", "UiType", "p2pId", the user's channel rights, the
   ability flags ...), copied out by the buffer rule above (all values zero
   before a login). Returns 0, vl_buffer_too_small, vl_invalid_argument, or
   vl_invalid_device for NULL. */
VL_API int vl_get_login_rsp(device* dev, char* out, int size);
/* Whether the logged-in device can do something, asked before offering it:
   json {"term": name, "channel": n} ("channel" optional, 0; an unsigned
   integer). Terms, compared exactly: "main stream", "sub stream",
   "mobile stream", "ptz", "new ptz", "fisheye", "talk to device",
   "talk to device analogue audio", "talk to channel half duplex",
   "talk to channel full duplex", "reverse playback", "human face alarm",
   "human face param", "dropbox", "device wireless", "channel wireless",
   "json hdd", "new record search", "new record download". "channel"
   converts by the rule above. The answer
   comes from the last login's device information, the device's last
   channel-status and all-status messages and, after an HTTP login, the
   device's web abilities; it follows those as they arrive. Before a login
   every answer reads zeros ("main stream" and "sub stream" are still true
   for devices other than recorders). false for a NULL device, a request
   that does not parse or has a "channel" of another type, and an unknown
   term, and for a device the library does not hold. Any thread, also inside
   the device's callbacks. */
VL_API bool vl_has_ability(device* dev, const char* json);
/* Whether the logged-in user may do something on a channel: json {"term":
   "preview", "remote playback", "download" or "ptz", "channel": 0 to 287},
   answered from the user's rights of the last login. false for a NULL
   device or one the library does not hold, a request that does not parse,
   another term or channel. Any thread. */
VL_API bool vl_has_authority(device* dev, const char* json);

/* Report callback record of vl_cms_register_callback. Read during the call;
   the callback and user are kept until the next registration or the
   device's destruction. */
typedef struct vl_report_callback_param {
    vl_report_callback callback; /* NULL removes it */
    void* user;
} vl_report_callback_param;

/* Sets the device's report callback: reports of the device's JSON pages
   (msg 35) arrive through it as styled JSON on the network SDK's threads.
   Returns 0, vl_invalid_instance for a NULL device, vl_invalid_argument for
   a NULL record (nothing changed). */
VL_API int vl_cms_register_callback(device* dev, vl_report_callback_param* param);
/* Runs a maintenance or test command (command id and its JSON) on the
   logged-in device: the library has the device's 31 remote tests (among
   them 301, 366, 403 and 422), each with the request keys of its command.
   callback and user replace the device's remote-test callback: the
   device's replies arrive through it later as styled JSON (msg = the
   command) on the network SDK's threads. Returns 0 when the test was sent,
   vl_fail when it was not (a device that is not logged in, the network SDK
   or the device refused it), vl_parse_json_error for a request refused by
   the rule above, a value of a wrong type for the command's keys included
   (the earlier callback is kept, nothing is sent), vl_invalid_device for
   NULL, vl_invalid_handle for a device the library does not hold. */
VL_API int vl_remote_test(
    device* dev, int command, const char* json, vl_report_callback callback, void* user);

/* ---- Device facts and the connection ---------------------------------- */

/* The 16-byte simple command of the network SDK, sent as it is. */
typedef struct vl_simple_command {
    int32_t command;
    int32_t param;
    int32_t reserved[2];
} vl_simple_command;

/* Logs the device in as vl_device_login_ex does, with no raw-message
   callback. Results as vl_device_login_ex; vl_invalid_device for NULL. */
VL_API int vl_device_login(device* dev, const char* json, vl_json_callback status_callback,
    vl_message_callback message_callback, void* user);
/* The channel count of the last login ("sys_channel_num" when non-zero,
   else "ChannelNum"; 0 before a login), or vl_fail for NULL. */
VL_API int vl_get_channel_number(device* dev);
/* The analogue channels of the last login ("AnalogChNum"), or vl_fail for
   NULL. */
VL_API int vl_get_analogy_channel_number(device* dev);
/* Drops the logged-in device's connection, which then reconnects by itself
   (statuses "close", "connecting", "success" through the status callback).
   Returns 0 (also when not logged in), vl_invalid_device for NULL. */
VL_API int vl_reset_connection(device* dev);
/* Sends the 16-byte command to the logged-in device as it is. Returns 0
   (also when not logged in, or when the device refuses it),
   vl_invalid_device for NULL. A NULL command sends nothing. */
VL_API int vl_send_simple_command(device* dev, vl_simple_command* command);
/* Hands the logged-in device a check word. Returns 0 when the device took
   it; vl_fail for a NULL device, data 0, no login or a refusal. */
VL_API int vl_set_even_check_data(device* dev, int data);

/* ---- Parameters ------------------------------------------------------- */
/* A parameter page is named by its message number ("message"); "type"
   selects what is done with it:
     query  0..254 the page of that channel; 1000 the current values and
            1200 the factory defaults, of every page but 429, 502 and
            160608 (900 alone), 715 (900 and one channel), 820 (one channel
            alone) and the pages only set (521, 596, 828), which answer
            vl_fail to both without asking the device (1200 of 530, 582 and
            702 answers the current values, as 1000 does); 900 a query that
            carries "data" (text) (the JSON page 429, the device information
            502, the users 505, the live-view controls 715 and the device
            log 160608), a JSON text within the request's text: 502 takes
            "{}" (or "null") for its first part and
            "{\"bQuerySecondParam\": true}" for both (answered only when
            both came: "Pages of several requests" below); an empty "data"
            answers vl_fail from all but 715, which reads none (502 after
            asking the device), and "data" given as an object rather than
            as its text is vl_parse_json_error; 429 answers the device's
            reply as it came only when the reply is one JSON object or
            array in UTF-8 with nothing after it: a reply that is empty,
            cut, no JSON or not UTF-8 answers vl_fail, and nothing is
            written into out; 300..554 the page at that
            index (no page answers it: vl_fail);
            1100 the recorder's list of IP cameras on its LAN and 1300 the
            last list of IP channels again, with no traffic: both of the
            IP-channel page 530 only (every other page answers vl_fail)
     set    0..254 the page of that channel; 800 the password; 801 user and
            password; 2000 the page
   Requests and answers are the page's own JSON. A message whose page the
   library does not know answers vl_unknown_message. One page serves every
   device; the calls of one device run one after the other, and calls of
   different devices at the same time ("Waits" at the top).
   Records of channels: a recorder sends no record of some pages for a
   channel whose camera is offline (the alarm stream 815; on some firmware
   every page of channels), so a page's records need not be channels 0,
   1, 2, ... Each record names its own channel, and a list page answers
   each element as that channel: "ch" (715 "chn") is the channel, not the
   element's place, and 815's "AlarmStream" under an element is the alarm
   stream of that element's channel (absent where the device sent none).
   The page data of a set (vl_set_param's third argument) must have the
   shape the set reads: a list page (2000 of a page answered as an array)
   takes an array of objects, each written onto the record of the channel
   its "ch" names (where it has no "ch", absent or null: the record at its
   place in the device's answer; a "ch" that is no number refuses the set,
   vl_fail); an element whose channel the device sent no record of is not
   read, nor is one beyond the device's records (the disks 503 read the
   settings of element 0 alone; the users 505, whose "ch" is a user's
   place, and 508 and 808, whose elements carry no "ch", go by place).
   Three pages answered as an array are not set so: the IP channels 530
   take one object {"type", "data"} (below), never the array their query
   answers; the live-view controls 715 are set one channel at a time
   (0..254); the recording status 702 is only read. A page of one
   structure, every one-channel set (0..254) and 801 take an object; 800
   takes the password as a plain text. Data of another shape (an object
   for a list page, an array or a number for an object, an element that is
   no object, a text that is no JSON) is refused before anything is sent:
   vl_fail.
   The set of the IP channels 530 (2000) takes {"type": 0..3, "data": ...}
   ("type" absent or null counts as 0) and works on the channels of the
   device's last list (1000, 1200 or 1300), channel i being the element
   of that list's answer whose "ch" is i:
     0  bind or change channels. "data": an array of objects, no more
        than there are listed channels, each written onto the channel its
        "boundchannel" names and sent in element order: "ip", "port",
        "username", "password" and "protocol"; "Enable" (1 when absent);
        when given (present and not null) "mac", "devtype",
        "manufacturer", "softversion", "chnmax", "Version", "WebPort",
        "switchflag", "portnum", "Ipv6Addr" and "MulChannel" (8 numbers);
        "DevTypeULLlo" with "DevTypeULLhi" (both or neither); the mask
        from "mask_0" to "mask_3", else from "Netmask_0" to "Netmask_3",
        the gateway from "GateWay_0" to "GateWay_3" and the DNS servers
        from "Dns1_0" to "Dns1_3" and "Dns2_0" to "Dns2_3", each group only
        when its "_0" key is there. So a camera of the LAN list (1100)
        binds as it was listed with "boundchannel", "username" and
        "password" added and its address, MAC and protocol given again as
        "ip", "mac" and "protocol" (the list answers "IPAddr", "MacAddr"
        and "Protocol").
     1  the alias and PoE of one channel. "data": one object:
        "boundchannel", "devalias", "aliaspos", "ip", "port", "username",
        "password", "protocol", "netmask_0" to "netmask_3", "poeflag",
        "poePhyMode"; when given "ChnNo", "chnmax", "mac", "Ipv6Addr".
     2  unbind. "data": an array of {"deleteindex": channel}; elements
        beyond the number of listed channels are not read.
     3  a camera's network, changed through the recorder (message 848).
        "data": one object: "oldIPAddr", "ipaddr", "submask", "gateway",
        "dns1", "dns2" (each an array of 4 numbers), "macaddr",
        "UserName", "Password", "ChannelMask", "DevTypeULL_Low",
        "DevTypeULL_High", "httpPort", "mediaPort", "Protocol", "Version",
        "netMode", "DevType", "Manufacturer", "DevVersion"; when given
        "Ipv6Addr". It needs no list first.
   A key the variant reads that "data" lacks writes 0 or an empty text,
   except those read only when given. Refused, with nothing sent (vl_fail):
   a "type" other than 0 to 3, "data" of the other kind (an object where an
   array is read, or the reverse), an empty array, more elements of type 0
   than listed channels, a "boundchannel" or "deleteindex" that names no
   listed channel (also before any list), and the values the rules below
   refuse.
   Each device's records are its own, never another device's. A set
   writes the page's whole record (every structure of it, and of a list
   page every record), not only what its data names: each key it reads
   from the data, and everything else as the library keeps it for that
   device: as the device's last query of the page delivered it, or as the
   library's last successful set of the page wrote it. Where the library
   keeps nothing of the page for that device handle (no query or set of
   the page on it yet, or its last query of the page failed), the set
   first queries the page as its query 1000 does (502 as 900 with "{}",
   with {"bQuerySecondParam": true} when the data gives "P2PSwitch"; 530
   types 0 to 2 the list of IP channels; a page of several requests each
   part its set writes, below) and writes over the device's
   answer, never over zeros the device did not send; that query failing
   fails the set as it failed (vl_fail, or vl_no_right when the device
   refused the user), and nothing is sent. Every page that keeps something
   is asked first so; none is refused for want of a query. Pages that keep
   nothing write their data whole, left-out keys as 0 or "": those only
   set (521, 596, 828), 530 type 3, 720 and 728 (written from zeros) and
   the JSON page 429 (sent as it is). The library asks the device only
   then (800 and 801 query the users before every set): what another
   client changed since its last query or set goes back as the library had
   it. A list page whose device answered no records has nothing to send:
   its set fails (vl_fail), nothing sent; so does 815 whose main stream
   570 answered no records (its query answers [], and keeps none of the
   alarm stream's records, which stand for no element: the set asks the
   page again first). A key the data leaves out (absent
   or null) is written by its rule: on most pages as 0 or an empty text
   (514 with {"Port": 2601} alone leaves the device no mail server, sender,
   receivers or user, and an interval of 0); some keys are kept when left
   out (written only when given), some are never written, and a few the
   set cannot do without (left out: vl_fail, nothing sent). The table
   "What a set writes of each key" of docs/INTEGRATING.md gives the rule
   of every key of every set, and the keys a set reads that no answer
   carries (524 "bIEChangeTime", 570 and 815 "AudioEncType": written as 0
   when left out). A key the set does not read (another page's, or one
   misspelt) is ignored, and the set still answers 0: 524 with
   {"TimeZone": 21} alone (its key is "TimeZone_EX") writes every key of
   the page as left out, so clears the page by the rule of 0 or "". So set
   a page as its query answered it: query the page, change the values in
   the answer, and set the whole answer back, nothing left out: its keys
   are the page's own. The recording configuration 519 and the cloud
   storage 805 answer the settings of the whole device in every element
   (519 "RecordMode", "PackTime", "PreRecordTime", "RedundanceRec"; 805
   "CloudType", "Dropboxtoken", "cloudEnable", "CloudOverwrite",
   "CloudStatus", "IntervalTime", "VideoType", "ChnRecordEnable", beside
   "HttpsEnable", "SupportVideo", "MaxChnRecNum", which no set writes); a
   set reads them from the one element of the channel "curCh" of element 0
   names (element 0 when left out), from no other. A list set writes each
   element onto the record of its channel (above); records without an
   element go back as kept, and only records the device sent are sent
   (815 with no alarm-stream record at all sends its 570 alone). 160825
   reads its schedules from "NormalLo", "NormalHi", ... (a number per
   day), not from the answer's "Normal", ...: its answer set back
   unchanged clears every schedule.
   A one-channel set (0..254) writes only the values its data gives;
   everything else of the channel goes back as the library last read or
   wrote it: from the device's last one-channel query or set of that
   channel, else from a query of that channel the set makes first (that
   query failing fails the set, and nothing is sent). It is not asked
   again: a value another client changed since goes back as the library
   had it; where another client may change the channel, query it (0..254)
   just before the set. A failed or refused one-channel query forgets the
   channel.
   A failed or refused set or query changes nothing that is kept, but for
   the sets of the pages of several requests, below.
   Pages of several requests: three pages are each read and written as
   several device requests, its parts, all under one rule:
     511 (network)   query: 511 (1200: its factory copy), 600 (the IPv6
                     keys), 548 (the RTSP keys "RtspPort", "IpEyeEnable",
                     "RtspExtPort"); set: 548, 511, then 600 (600 only
                     when the device's last query answered "UseIPV6" other
                     than 0 and the data's "IsSetWifi" is 0 or absent)
     502 (device information)   query 900: 502, then 803 with
                     {"bQuerySecondParam": true}; set: 502 when the data
                     gives "DeviceID" or "DeviceName", 803 when it gives
                     "P2PSwitch"
     815 (alarm stream)   query: 815, then 570 (1200: both factory
                     copies); set: 815, then 570 only when the device took
                     815
   A query answers only what it read whole: the first part the device
   refuses or fails ends it (no later part is asked), and the query gives
   vl_no_right (refused) or vl_fail (failed) with no answer, never one
   that lacks the part's keys; what the library kept of the page for that
   handle is forgotten. A set writes only into parts its handle read from
   the device, by its last whole query of the page or its last set: where
   the handle holds a part the set writes not, the set first queries the
   page (502 with its second part when the data gives "P2PSwitch"), and
   where that query fails or is refused, nothing is sent and the set gives
   vl_fail or vl_no_right as the query did. It then sends its parts in the
   order above, and the device takes or refuses each by itself; what it
   took stays taken, and the library keeps it for the next set. A part
   the device refuses ends the set there, nothing after it sent:
   vl_no_right. A part that fails (such as "RtspPort" 0, an IPv6 text that
   is no address, or the network SDK failed) makes the set give vl_fail,
   and the later parts are still sent (but 815's 570): those the device
   took are changed; query the page again to see what it holds. The
   device answering 2 means it refused the user and delivered or changed
   nothing: a query then gives vl_no_right, and so does a set.
   596 needs all seven of its texts ("device token", "channel id", "api
   key", "secret key", "deviece name", "phone name", "phone type"), each
   a text: a set that lacks one, or gives it null, is refused with
   nothing sent (vl_fail).
   The values of a set's data: a key given twice in one object counts
   once, with its later value; null counts as absent; true and false where
   a number belongs give 1 and 0; a real where a whole number belongs is
   cut toward zero; a number keeps the low bits its field holds (300 in a
   byte stores 44). Refused, the whole set with nothing sent (vl_fail): a
   value of the wrong JSON type (a text where a number or a switch belongs,
   a number or true/false where a text belongs, an object or array where
   one value belongs, one value where an array or object belongs), a whole
   number, or a real once cut, below -2^31 or above 2^32-1 for a field of
   32 bits or fewer (4294967296.0 as 4294967296 is; a channel mask word
   takes any), a text that holds a NUL ("\u0000"), and a text longer than
   its field holds: the field's width in bytes of UTF-8 (a text of the
   full width goes without a NUL), one byte less where the device reads up
   to the NUL ("ChName" of 820 and "cityName" of 720: 127 bytes, "BoardID"
   of 582: 15). The limit of every text of every set is in the table "Text
   limits of the parameter sets" of docs/INTEGRATING.md. A text is never
   cut short to fit. The password of 800, and the name and password of
   801, each go into fields of several widths: the narrower ones keep the
   text's first bytes, and a text of more than 32 bytes is refused.
   Texts of a set's data must be UTF-8; the library does not check them:
   bytes that are no UTF-8 go to the device as given (a later query answers
   each such byte as U+FFFD).
   A text that a set gives exactly as the device's last query of the page
   (for a one-channel set: of that channel) answered it goes back as the
   bytes the device holds, whatever they are, and is not counted against
   its field: a page's answer passed back with other values changed keeps
   the device's texts as they were. Only a text the caller changed is
   written, as UTF-8, under the limit.
   Texts in answers: a text field is answered as its bytes up to its NUL
   (all of them when the field has none); a byte that is no part of valid
   UTF-8 (a text the device keeps in a code page) is answered as U+FFFD.
   The names "ChName" of 820, "cityName" of 720 and "BoardID" of 582,
   which a device may leave empty or binary, are answered whatever their
   first character when their bytes are UTF-8 text (a name that begins
   with a letter with a mark, or in Chinese), and as any text is when
   they begin with a printable ASCII character; a field that is empty,
   begins with a byte below 0x20 or 0x7F, or begins with a byte above
   0x7F and is no UTF-8 text answers "", and so do "ChName" and
   "cityName" when the name fills all 128 bytes with no NUL.
   The image settings 508 of one channel: a set changes the one value its
   "key" names (an integer): 1 "Brightness", 2 "contrast", 3 "saturation",
   4 "Chroma", 5 "sound" (the player library's play volume; no record
   value), 6 the channel's "apply defaults" flag (no value), 7
   "Sharpness", 8 "LoadBalancing" (two bits), 9 "Gamma", 10 "ColorBright2"
   (the second profile's brightness), 11 "contrast2", 12 "saturation2", 13
   "Chroma2", 14 "Sharpness2"; any other key no value. With every key the
   set also writes "SunRiseTime" and "SunSetTime" ({"Hour", "Minute"}) when
   the data gives them. A query of one channel answers "sound" beside the
   channel's values; so the channel's own answer, with "key" added, is a
   valid set of that one value. */

/* json {"message": n, "type": n, "data": text}, read by the rule under
   "Requests" at the top ("[]" is refused: vl_parse_json_error). Writes the
   answer by the buffer rule. Returns 0, vl_fail (the query failed, "type"
   selects nothing, or the device's logout runs), vl_no_right,
   vl_buffer_too_small (also for an empty answer), vl_unknown_message,
   vl_parse_json_error, vl_invalid_argument (NULL out with a positive
   size, before any work), vl_invalid_device, vl_invalid_handle. */
VL_API int vl_query_param(device* dev, const char* json, char* out, int size);
/* json {"message": n, "type": n}; data is the page's JSON. Returns 0,
   vl_fail (refused, data of another shape than the set reads, "type"
   selects nothing, or the device's logout runs: nothing sent),
   vl_no_right, vl_unknown_message, vl_parse_json_error,
   vl_invalid_argument (NULL data, before any work), vl_invalid_device,
   vl_invalid_handle. */
VL_API int vl_set_param(device* dev, const char* json, const char* data);

/* An asynchronous JSON request of the network SDK, passed on as it is:
   five words and one byte, 21 bytes without padding. */
#pragma pack(push, 1)
typedef struct vl_async_json_request {
    int32_t words[5]; /* words[0]: the parameter message */
    uint8_t flag;
} vl_async_json_request;
#pragma pack(pop)

/* Start an asynchronous JSON query or set on the logged-in device. Return
   the network SDK's request number (positive), or 0: a NULL device or
   request, no login, or the SDK did not start it. */
VL_API int vl_start_async_query_json(device* dev, vl_async_json_request* request);
VL_API int vl_start_async_set_json(device* dev, vl_async_json_request* request);
/* Ends an asynchronous request. Returns 0, vl_invalid_instance for a NULL
   device or request 0, vl_fail when not logged in. */
VL_API int vl_stop_async_json(device* dev, int request);

/* ---- P2P and network state --------------------------------------------- */
/* "p2p type" texts, compared exactly: "ip", "id", "tutk", "ddns", "vl", the
   P2P service "vv", and the customer codes "dorvex_kp", "dorvex_kp_pro",
   "dorvex_lx", "dorvex_nc", "dorvex_nc_pro", "dorvex_sg", "dorvex_sg_pro",
   "dorvex_ez"; any other text counts as "ip". */

/* Steps of the P2P layer as it connects. */
typedef void(VL_CALL* vl_p2p_process_callback)(int step, const char* info, void* user);

/* Whether the device with a P2P id is reachable. json {"p2p id": text (at
   most 63 bytes), "p2p type": text, "time out": unsigned (milliseconds)}.
   Waits up to the time-out; then, with a callback, calls it once on the
   calling thread with the styled {"status": n} (0 online, -51 no answer,
   -22 refused by the P2P service, or the SDK's other status). Returns 0
   when online, -51 or -22 as the status, vl_fail for another status or
   when the SDK refused the check (no callback), vl_invalid_argument for an
   empty id or type, a zero time-out or an id of 64 bytes or more (no
   callback), vl_parse_json_error. */
VL_API int vl_check_p2p_status(const char* json, vl_json_callback callback, void* user);
/* Sets up the P2P layer for a kind: json {"p2p type": text}. Returns 0,
   vl_fail when the SDK refused, vl_invalid_argument for an empty type,
   vl_parse_json_error. */
VL_API int vl_init_p2p_resource_manual(const char* json);
/* Hands the P2P layer's progress callback to the network SDK. Returns 0, or
   vl_fail when the SDK refused it. */
VL_API int vl_register_p2p_process_callback(vl_p2p_process_callback callback, void* user);
/* Frees the P2P layer's resources when the host goes to the background.
   Returns 0. */
VL_API int vl_destroy_p2p_resource_enter_background(void);
/* Lets one P2P id carry many connections (non-zero) or not. Returns 0, or
   vl_fail when the SDK refused. */
VL_API int vl_enable_tutk_many_connection(int enable);
/* Registers the host with the P2P service; returns the SDK's result. */
VL_API int vl_p2p_register_id(int id);
/* Tells the network SDK that the host's network changed. Returns 0, or
   vl_fail when the SDK refused. */
VL_API int vl_network_status_changed(void);
/* Tells the network SDK the mobile operator's network code. Returns 0, or
   vl_fail when the SDK refused. */
VL_API int vl_set_operator_plmn(int plmn);

/* ---- Recorded files ----------------------------------------------------- */
/* Recordings on the host's disk, read by the player library (start it with
   vl_sdk_wrapper_init_v1 first). */

/* File time record of vl_get_file_time_v1. Read during the call. */
typedef struct vl_file_time_param {
    const char* json; /* {"filename" (or "file_name", "file name"), "password", "comv_index"} */
    char* out; /* the answer, by the buffer rule */
    int size;
} vl_file_time_param;

/* The first and last time of a recording as styled JSON: "begin time",
   "end time" ("YYYY-MM-DD hh:mm:ss", UTC, to the nearest second), "begin
   time millisecond", "end time millisecond" (milliseconds since 1970).
   Returns 0, vl_buffer_too_small, vl_file_not_found (the buffer untouched),
   vl_file_access_error, vl_need_input_password (a protected file),
   vl_hk_mp4_file, vl_unknown_mp4_file, vl_unknown_error (the file cannot be
   decoded or its checksums do not match), vl_fail (no player instance),
   vl_invalid_argument (NULL out with a positive size, before any work). */
VL_API int vl_get_file_time(const char* file, char* out, int size);
/* The same for the record's file, with its password (at most 63 bytes
   count). The file name must fit 1055 bytes. Returns 0; vl_fail for a NULL
   record or JSON, JSON that does not parse, or no player instance;
   vl_buffer_too_small (also for a NULL out); vl_invalid_argument for a file
   name that does not fit; the file codes as vl_get_file_time. */
VL_API int vl_get_file_time_v1(vl_file_time_param* param);
/* The key frames of a recording; 0 when it cannot be opened. */
VL_API int vl_get_file_key_frame_count(const char* file);
/* Player settings: json {"max hardware decode num": n}; reserved is
   ignored. Returns 0 (also for NULL json), vl_parse_json_error. */
VL_API int vl_play_dynamic_config(void* reserved, const char* json);

/* ---- Configuration import and export ------------------------------------ */

/* Progress of the configuration export. For the export, first is the
   address of the block that the device sent (its data begin 40 bytes in;
   valid during the call only) and second the data's byte count. Runs
   before vl_remote_export returns, on the thread on which the network SDK
   delivers the block (the calling thread with this build's SDK). */
typedef void(VL_CALL* vl_progress_callback)(intptr_t first, int second, void* user);

/* Import record of vl_remote_import. Read during the call. */
typedef struct vl_remote_import_param {
    device* dev;
    const void* data; /* the configuration file's bytes */
    int32_t length; /* 0 to 393216 */
} vl_remote_import_param;

/* Export record of vl_remote_export. Read during the call. */
typedef struct vl_remote_export_param {
    device* dev;
    vl_progress_callback callback; /* the exported block, or NULL */
    void* user;
} vl_remote_export_param;

/* Writes a configuration to the logged-in device; waits for it. Returns 0
   once the device took it, vl_fail when the device or the network SDK
   refused it (also when the user may not change settings),
   vl_invalid_argument for NULL data or a length below 0 or above 393216
   (nothing sent), vl_invalid_instance when the job cannot be made,
   vl_invalid_device for a NULL record or device. */
VL_API int vl_remote_import(vl_remote_import_param* param);
/* Reads the logged-in device's configuration back; the block arrives
   through the record's callback before the export returns. Returns 0,
   vl_fail when it failed, vl_invalid_device for a NULL record or device. */
VL_API int vl_remote_export(vl_remote_export_param* param);

/* ---- Library facts ------------------------------------------------------ */

/* Turns the console copy of the network SDK's and the player's logs on
   (non-zero) or off. Returns the player library's answer (1 from the
   player of this build). */
VL_API int vl_enable_console_log(int enable);
/* Clears size bytes of buf, then writes the version text "2.3.2": the
   level of the interface whose exports, keys and texts this library keeps,
   as clients of that interface compare it. It is not the version of this
   library (vl_version.h, which the SONAME, vlsdkwrapper.pc and the CMake
   package carry), which counts this library's own changes. Returns 0,
   vl_buffer_too_small for a size below 6, vl_invalid_argument for NULL or
   a size of 0 or less (nothing cleared). */
VL_API int vl_get_sdk_version(char* buf, int size);

/* ---- Network change, snapshot and PTZ --------------------------------- */

/* Gives a device found by the LAN search new network settings, without a
   login: the device is addressed by its present IPv4 address and checks
   the user name and password that the request carries (they travel sealed,
   never in clear). json keys (all optional; absent ones send 0 or empty):
     "user", "password"   texts, at most 64 bytes each count
     "original ip"        the device's present address (where the change goes)
     "change ip", "netmask", "gateway", "dns1", "dns2"   the new settings
     "mac addr"           the device's MAC as its search reported it (the
                          device refuses a MAC that is not its own); at most
                          40 bytes count
     "device type ull"    the search's 64-bit device-type word
     "media port", "web port"   integers
     "network mode"       "dhcp", "pppoe" or "static" (exact; any other
                          text counts as "dhcp")
     "point to point"     true when the caller reached the device point to
                          point
   An address is four numbers of 0 to 255 with "." between them (leading
   zeros allowed: "010" is 10); any other text sends 0.0.0.0. Waits for the
   device's answer (a few seconds at most). Returns 0 when the device took
   the settings (it then answers at its new address and ends its sessions
   at the old one); vl_fail when it did not: no answer, a wrong user or
   password, or settings it refuses (the device gives no detail);
   vl_parse_json_error for a request that does not parse or has a value of
   the wrong type (nothing sent). */
VL_API int vl_modify_device(const char* json);
/* Makes the logged-in device take a picture of one channel and writes it to
   a file. json keys: "channel" (unsigned, 0 the first), "picture name"
   (the file, replaced when it exists; at most 259 bytes count). Waits for
   the picture. Returns 0 when the file was written; vl_fail when the device
   or the file refused it (no such channel, no right, no answer, a file that
   cannot be written); vl_need_login_first for a device that was never
   logged in or has logged out; vl_parse_json_error for a request that does
   not parse or has a value of the wrong type; vl_invalid_device for NULL. */
VL_API int vl_capture_picture_from_device(device* dev, const char* json);
/* Moves the PTZ mechanics of the logged-in device. json by "ptz type"
   (texts compared exactly):
     "normal"       "channel", "speed", "operation" ("up", "down", "left",
                    "right", "up left", "up right", "down left",
                    "down right", "zoom in", "zoom out", "focus near",
                    "focus far", "iris open", "iris close", "auto scan",
                    "scan line", "privacy mode"), "flag" ("start" or "stop";
                    anything else starts)
     "preset"       "channel", "index", "operation" ("set", "clear", "call")
     "cruise"       "channel", "speed", "time", "flag"
     "set cruise"   "channel", "speed", "preset count" (0 to 32), "pps"
                    (the preset numbers, that many)
     "call cruise"  "channel"
   Waits for the device's answer. Returns 0 when the device accepted the
   command, vl_no_right when it refuses PTZ to this user, vl_fail for any
   other failure, vl_parse_ptz_param_error for an unknown "ptz type" or
   "operation", a negative "channel", a "preset count" outside 0 to 32, or
   a device that is not logged in (nothing sent), vl_parse_json_error for a
   request that does not parse or has a value of the wrong type,
   vl_invalid_device for NULL. */
VL_API int vl_ptz_control(device* dev, const char* json);
/* The zoom and focus of devices with the new-style PTZ ability (term "new
   ptz" of vl_has_ability). json: "ptz type" "normal", "channel", "speed"
   (the position for the two position operations), "operation" ("zoom in",
   "zoom out", "focus near", "focus far", "zoom position", "focus position",
   "auto focus", "restore", "refresh"), "flag" ("start" or "stop"). Results
   as vl_ptz_control. */
VL_API int vl_new_ptz_control(device* dev, const char* json);

/* ---- Feature instances ------------------------------------------------- */
/* An instance is the handle of one long-running feature (preview,
   playback, download, record search, talk, upgrade, face alarms, ...). Its
   reports arrive on the threads of the network SDK and the player, each
   under the instance's lock: a callback must not stop its own instance
   (such a stop answers vl_fail and does nothing), nor log out or destroy
   its device (vl_fail too).
   Nor may a device's login or message callback start or stop instances of
   that device: a logout holds the device while it waits for those
   callbacks to end. */

/* The oldest decoded frame the instance holds (free it with free()), or
   NULL. *valid (when valid is not NULL) becomes false for a NULL instance,
   one the library does not hold, and for a device-bound one that its device no longer holds (a playback
   handed to a synchronised group), else true. A device's logout waits for
   a fetch that runs. No instance keeps decoded frames yet: NULL. */
VL_API void* vl_get_decoded_frame(base_instance* instance, bool* valid);

/* ---- LAN search through the network SDK -------------------------------- */
/* Request keys of both searches (all optional; read by the rule under
   "Requests" at the top: a refused request gives vl_parse_json_error /
   NULL without any callback; "start ip": 5 reads as the text "5", which
   names no address):
     "oem type"    text: "default" or a customer edition code (as the login)
     "start ip", "stop ip"   texts: with both, every address from one to the
                   other is asked (at most 65536 of them); otherwise every
                   local IPv4 network is searched by broadcast
     "recv timeout millisecond"   integer, only its low 16 bits count: how
                   long answers are collected (0: 3000)

   Results: one call per device found, on a thread of the network SDK, with
   a styled JSON object (one member per line, one tab per level, keys in
   ascending order):
     "ip", "netmask", "gateway", "dns1", "dns2", "device type",
     "device version", "mac addr", "p2p id",
     "manufacture"   texts; empty unless they begin with an ASCII letter or
                     digit
     "device name", "host name"   texts: the name the device sent in its
                     36 bytes, whatever its first character; a name that
                     fills the 36 bytes and ends in the first bytes of a
                     character they cut ends before that character (no
                     U+FFFD for it): bytes a character can begin with, a
                     lead byte and what may follow it (E0 A0, F4 8F;
                     bytes that begin none, such as E0 80 or F4 90, are
                     the name's own, each answered as U+FFFD by the rule
                     below); empty when it begins with an ASCII
                     character that is no letter or digit, or with another
                     byte and is no UTF-8 (a code page); a name that begins
                     with an ASCII letter or digit and holds bytes of a
                     code page keeps all of them, each answered as U+FFFD
     "serialnum"     text, as the device sent it
     "media port", "web port", "device id", "channel number",
     "sys_channel_num", "device type ull" (the 64-bit device-type word)
                     unsigned numbers
     "version", "net interface", "rtsp port", "analogy channel number",
     "is first login" (1: the device has no password yet)   integers
     "network mode"  "dhcp", "pppoe", "static" or "unknown"
     "system time"   the device's clock, "YYYY-MM-DD hh:mm:ss"; absent when
                     the device sent no valid date and time
     "ipv6"          eight groups of four lower-case hex digits; absent when
                     the device has no IPv6 address
     "http_api_version" (text), "https_port" (unsigned),
     "support_http_api_config_net" (integer)   only for a device with an
                     HTTP API version
     "input pin count", "output pin count", "support two way talk"
                     integers, only when "oem type" is the edition code
                     whose devices report them
   then exactly one call with json == NULL: the end. A search that the
   network SDK refuses (not started) ends at once with that call, on the
   calling thread. A NULL callback is allowed. */

/* Searches once: the search ends by itself after the time-out. Returns 0,
   also when the network SDK refused the search; vl_parse_json_error. */
VL_API int vl_search_device(const char* json, vl_json_callback callback, void* user);
/* Starts a search that asks again every time-out period until it is stopped
   and reports a device when it first answers and again whenever its answer
   changes. Returns the handle, or NULL: for a refused request (no
   callback), or when the network SDK did not start the search (then after
   the end call, made on the calling thread). */
VL_API vl_search_handle* vl_start_search_device(const char* json, vl_json_callback callback, void* user);
/* Stops and frees the search: answers heard so far are still reported,
   then the end call; when it returns no callback of the search runs any
   more, unless it is called from inside a callback of the network SDK
   (the end call then follows on that thread once the callback returns).
   NULL is allowed. Returns 0; vl_invalid_handle, doing nothing, for a
   search stopped already (also by another thread at the same time). */
VL_API int vl_stop_search_device(vl_search_handle* handle);

/* ---- Multicast discovery ----------------------------------------------- */
/* Three operations on the local network over the library's own multicast
   protocol (UDP port 9555, groups 239.255.255.250 and ff02::fff3, on every
   local address): search for devices, activate new devices (set their first
   password) and update devices' network settings.

   Each start export parses its request, starts one worker thread for the
   operation and returns its handle at once. The operation runs by itself
   for "timeout" milliseconds (about twice that for an update, which makes
   two passes), then reports:
     - all callbacks run on the operation's worker thread, one at a time;
     - first any error objects of the socket set-up, styled JSON
       {"info": "<system's text>", "msg": "Failed to join V4 multicast group"}
       (also "...V6...", "Failed to bind V4/V6 interface", "Failed to open
       V4/V6 socket"); the operation goes on without that address;
     - then, when the system dropped answers to a socket of a pass (its
       receive buffer was full), one object {"info": "<count> answers to
       <address> were dropped by the system: the receive buffer was full",
       "msg": "Answers lost"} per such socket: devices may be missing from
       the results, and a new search may find them;
     - then one call per device (search) or per request entry (activation,
       update) with its result object, styled JSON (one member per line, one
       tab per level, keys in ascending order);
     - last, always, one call with json == NULL: the end of the results.
   A NULL callback is allowed: the operation runs and reports nothing. user
   is passed back unchanged. Texts are valid only during the call.

   Request keys (all optional; read by the rule under "Requests" at the
   top: a refused request makes the start return NULL without any
   callback):
     "delay"    integer, ms within which devices spread their answers (0)
     "timeout"  integer, ms the operation listens; below 1 or above 10000
                (or absent) reads as 3000

   Stop: every non-NULL handle must be given to the matching stop export
   exactly once, also after the NULL text; that frees it. A stop ends the
   pass that is listening at that moment, then waits until the worker has
   made all its remaining callbacks (results heard so far and the NULL
   text): no callback runs after the stop returns. A stop that comes while
   no pass listens (the sockets are still being opened, or an update is
   between its two passes) ends every pass still to come before its request
   goes out, so it returns as promptly as one during a pass, after the same
   remaining callbacks; a stop during an update's first pass still lets the
   second pass run. A caller must not hold, while stopping, a lock that its
   callback takes. */

/* Searches devices. Request also: "must understand" (bool, false),
   "manufactures" (array of manufacturer ids or customer codes; only the
   first 5 are read; absent or empty: all makers). Result object of one
   device (texts as the device sent them, "wired ip" written without leading
   zeros; ascending by IPv4 address, devices without one last; one object per
   mac and address):
     "activated", "cloud switch", "enable wifi", "is added", "support ap",
     "support sta", "wifi connect", "wired connect"       booleans
     "analog num", "category", "channel num", "media port", "rtsp port",
     "sys channel num", "web port"                         unsigned numbers
     "cloud id", "dev data", "dev name", "dev type", "dhcp" ("dhcp" or
     "static"), "ipv6", "mac", "manufacture", "net card", "p2pid", "phy",
     "product code", "serial number", "software", "wired dns1",
     "wired dns2", "wired gateway", "wired ip", "wired mask",
     "wireless ip"                                         texts
     "dev id", "dev enc"   Base64: the device's id and key, to be passed as
                           "id" and "key" to an activation or update
     "dev_limit"           object: the device's rules for its settings
                           (absent when the device sent none)
     "input pin count", "output pin count" (unsigned), "support two way
     talk" (0, 1 or 2), "is first login" (bool)   only when the search asked
                           for one of the manufacturers 309, 310 or 313
   Returns NULL for a NULL or refused request (no callback), else the handle. */
VL_API multicast_handle* vl_start_multi_search(const char* json, vl_json_callback callback, void* user);

/* Sets the first password of new devices. Request also: "data", a JSON text
   (or object) {"device": [{"id": <"dev id">, "key": <"dev enc">,
   "password": "...", "conn ipc pwd": "...", "sync onvif": bool,
   "is sync pwd": bool, "client type": 0 or 1}, ...]}. Result object per
   entry, in request order: {"dev id": <the entry's "id">, "result": text},
   the text one of "success", "not support", "check error", "key error",
   "rule not met", "weak password dictionary", "device is activated",
   "save failed", "ipc rule not met", "no response". When "data" does not
   parse (or holds values of the wrong type) the callback is called once
   with {"msg":"parse json error"} on the calling thread, before the export
   returns NULL; no other call follows. */
VL_API multicast_handle* vl_start_multi_activate(const char* json, vl_json_callback callback, void* user);

/* Changes devices' network settings (two passes: the devices first hand out
   a nonce, then take the password digest bound to it). Request also:
   "data", a JSON text (or object) {"device": [{"id", "key", "username",
   "password", "info": a JSON text (or object) of the new settings with the
   keys of a search result: "wired ip", "wired mask", "wired gateway",
   "wired dns1", "wired dns2", "dhcp", "dev name", "web port", "media port",
   ...}, ...]}. Result object per entry, in request order, after the second
   pass: {"dev id": <the entry's "id">, "result": text, "first pass
   answered": bool}, the text one of "success", "not support", "check
   error", "need auth", "update failed", "no response"; "first pass
   answered" is true when the device answered the first pass (a device
   reached then whose result is "need auth" or "no response" may have
   taken the settings while its success answer was lost: look for it at
   its new address). A "data" or any "info" that does not parse: as for
   vl_start_multi_activate, and no entry is kept. */
VL_API multicast_handle* vl_start_multi_update(const char* json, vl_json_callback callback, void* user);

/* Stop and free (see above). Return vl_fail for NULL, vl_invalid_handle
   for a handle stopped already (also by another thread at the same time:
   one of the stops stops it), and vl_fail without doing anything when
   called from inside the operation's own callback (the worker cannot wait
   for itself; stop it from another thread); else 0.
   vl_stop_multi_search and vl_stop_multi_activate are one function and stop
   any of the three; vl_stop_multi_update is the update's own name. */
VL_API int vl_stop_multi_search(multicast_handle* handle);
VL_API int vl_stop_multi_activate(multicast_handle* handle);
VL_API int vl_stop_multi_update(multicast_handle* handle);

/* ---- Feature instances: records and callbacks -------------------------- */
/* The start records below are read during the start call only; the
   callbacks and user values they carry are kept by the instance until it
   is stopped. Each callback runs on a thread of the network SDK or the
   player, under the instance's lock (see "Feature instances" above). */

/* Data blocks of a download, or the device's audio of a talk (seen before
   the player plays it: the block is played only when it returns 1). */
typedef int(VL_CALL* vl_data_callback)(const char* data, int length, void* user);
/* A network frame on its way to the player of a preview or remote
   playback: 1 passes it on; 0 drops it; a remote playback also takes 2:
   keep it back and ask for no more data for now. */
typedef int(VL_CALL* vl_frame_callback)(const void* data, int length, void* user);
/* A callback of the player library's own, handed to the player unchanged;
   its place in the record gives it its real shape. */
typedef void(VL_CALL* vl_play_callback)(void);
/* Draws over the picture of a play handle; surface is the player's drawing
   surface of the frame being shown, valid during the call only. */
typedef void(VL_CALL* vl_draw_callback)(int32_t handle, void* surface, void* user);
/* Each picture of a preview shown through callbacks instead of a window:
   rgb is width x height x 3 bytes (RGB, rows top first, no padding), valid
   during the call only; time_us is the frame's time (microseconds since
   1970, UTC). */
typedef void(VL_CALL* vl_render_picture_callback)(
    int32_t handle, const void* rgb, int32_t width, int32_t height, uint64_t time_us, void* user);
/* Status texts of a firmware upgrade; reserved is always 0. */
typedef void(VL_CALL* vl_upgrade_callback)(const char* json, int reserved, void* user);
/* A picture taken from a local recording: the bytes of a PNG or JPEG file,
   valid during the call only; reserved is always 0. */
typedef void(VL_CALL* vl_picture_callback)(const void* picture, int length, int reserved, void* user);
/* A face or object report: the device's report, or a JSON text, and a
   header {"report type": n, "version": n}. Report types 1, 2 and 6 of the
   device come unchanged with the header's version its version byte; the
   device's packed snapshot reports come as up to two JSON texts, faces
   first: {"FaceInfo": [...]} (report type 1) and {"SnapedObjInfo": [...]}
   (report type 2), the header's version the report's, pictures and feature
   data in Base64 (RFC 4648, with padding). A report whose lengths do not
   hold is dropped whole. Called on the network SDK's threads; data and
   header live only during the call. */
typedef void(VL_CALL* vl_human_face_report_callback)(
    const void* data, int length, const char* header, void* user);
/* The device's answer on a face parameter channel, unchanged; on the
   network SDK's threads, the data living only during the call. */
typedef void(VL_CALL* vl_human_face_param_callback)(const void* data, int length, void* user);

/* Start record of vl_start_preview; zero-fill it. */
typedef struct vl_preview_param {
    device* dev;
    const char* json; /* the preview request */
    void* window; /* the window the player renders into (not used with picture_callback) */
    vl_json_callback status_callback; /* every status report */
    void* user; /* passed back with the status, zoom and frame callbacks and to the player's */
    vl_draw_callback draw_callback; /* or NULL */
    vl_render_picture_callback picture_callback; /* the player hands the pictures here instead of a window */
    vl_play_callback picture_callback2; /* used only with picture_callback3 */
    vl_play_callback picture_callback3;
    vl_json_callback zoom_callback; /* zoom reports, or NULL */
    vl_play_callback play_callbacks[4]; /* the player's own callbacks, or NULL */
    vl_frame_callback frame_callback; /* or NULL: every frame reaches the player */
} vl_preview_param;

/* Start record of vl_start_remote_playback; zero-fill it. */
typedef struct vl_remote_playback_param {
    device* dev;
    const char* json; /* the playback request */
    void* window;
    vl_json_callback status_callback;
    void* user;
    vl_draw_callback draw_callback;
    vl_json_callback zoom_callback;
    vl_play_callback play_callbacks[4];
    vl_frame_callback frame_callback;
} vl_remote_playback_param;

/* Start record of vl_start_sync_playback; zero-fill it. The group takes
   the members (remote and local playbacks started with "sync play") in
   order and from then on owns them: it starts them, plays them in step,
   stops and frees them with itself. A start that fails takes none: every
   member stays the caller's, as it was given. */
typedef struct vl_sync_playback_param {
    base_instance** members;
    int count; /* entries of members */
    vl_json_callback status_callback;
    void* user;
    uint8_t reserved[240]; /* zero */
} vl_sync_playback_param;

/* Start record of vl_start_download_by_file_v1 and _by_time_v1. */
typedef struct vl_download_param {
    device* dev;
    const char* json; /* the download request */
    vl_json_callback status_callback;
    vl_data_callback data_callback; /* the downloaded data, or NULL */
    void* user;
} vl_download_param;

/* Start record of vl_start_local_playback; zero-fill it. */
typedef struct vl_local_playback_param {
    const char* json; /* the file or file list to play */
    void* window;
    vl_json_callback status_callback;
    void* user;
    vl_draw_callback draw_callback;
    vl_json_callback zoom_callback;
    vl_play_callback play_callbacks[4];
    uintptr_t kept_word; /* kept with the instance; the library does nothing else with it */
} vl_local_playback_param;

/* Start record of vl_start_talk_to_device_v1 and _to_channel_v1. */
typedef struct vl_talk_param {
    device* dev;
    const char* json; /* the talk request */
    vl_json_callback status_callback;
    vl_data_callback data_callback; /* the device's audio, or NULL */
    void* user;
    vl_play_callback play_callback; /* handed to the player, or NULL */
} vl_talk_param;

/* Audio the caller captured itself, for vl_talk_send_record_data; read
   during the call only. */
typedef struct vl_talk_data_param {
    base_instance* instance; /* the talk */
    const void* data;
    int length; /* bytes */
} vl_talk_data_param;

/* Start record of a face report subscription (one per device). */
typedef struct vl_human_face_report_param {
    device* dev;
    vl_human_face_report_callback report_callback;
    vl_json_callback
        status_callback; /* {"status": "success"} or "fail": the device's answer to the subscription */
    void* user;
} vl_human_face_report_param;

/* Start record of a face parameter channel. */
typedef struct vl_human_face_param_param {
    device* dev;
    vl_human_face_param_callback param_callback;
    vl_json_callback status_callback;
    void* user;
} vl_human_face_param_param;

/* Start record of vl_start_http_client. */
typedef struct vl_http_client_param {
    const char* json; /* the request */
    vl_json_callback answer_callback; /* the answer text */
    void* user;
} vl_http_client_param;

/* The caller's picture buffer of vl_capture_picture_to_buf: three words
   whose meaning is the player's, handed over unchanged. */
typedef struct vl_picture_buffer {
    uintptr_t word0;
    uintptr_t word1;
    uintptr_t word2;
} vl_picture_buffer;

/* The two results of a local recording that vl_stop_record_ex ended: the
   microsecond times (since 1970, UTC) of its first and last frame. */
typedef struct vl_record_result {
    uint64_t first;
    uint64_t second;
} vl_record_result;

/* The visible part of the picture for vl_adjust_render_frame_rect, as
   fractions of its width and height: left and top where it begins, right
   and bottom what is cut away at those edges (all 0: the whole picture). */
typedef struct vl_view_ratios {
    float left;
    float top;
    float right;
    float bottom;
} vl_view_ratios;

#ifdef __cplusplus
static_assert(sizeof(vl_record_result) == 16, "vl_record_result");
static_assert(sizeof(vl_view_ratios) == 16, "vl_view_ratios");
#endif

/* ---- Feature instances: starts and stops -------------------------------- */
/* A start returns the instance handle, or NULL when the start failed
   (nothing is left behind, no error code is given: the log says why): for
   a NULL device or record, a device the library does not hold, a request
   refused by the rule above, and when the device or the player refuses
   the work. A device-bound instance lives in its device's set until its
   stop, or until the device logs out, logs in again or is destroyed.
   Each start below lists its request keys (all optional unless said) with
   their type and default, and the reports it sends its status callback.
   Times in requests are "YYYY-MM-DD hh:mm:ss" (UTC). */

/* Live video of a channel of the logged-in device.
   Request:
     "channel"                  integer, 0: the channel (0 the first)
     "stream type"              text, "main stream": "main stream", "sub
                                stream", "mobile stream", "zero stream"
                                (or "zero channel stream"), "fourth stream";
                                another text is the main stream
     "auto connect"             flag, false: after a drop the stream opens
                                again by itself
     "disable hardware decode"  flag, false
     "cached decoded frame"     integer, 0: decoded frames the player keeps
   Reports {"status": text}, compact: the stream's "start open stream",
   "open stream success", "open stream failed", "preivew closed" (the
   device ended the stream; the text is kept as callers know it), "max
   preivew number" (the device serves no more streams), "network frame
   arrieved" (the first frame; kept as callers know it), "device playback",
   "not enough bandwidth", "no authority", "preview active failed", "4k
   frame"; the
   player's "create decoder failed", "fisheye frame", "normal frame",
   "render picture", "device lost", "device reset", "file play next",
   "unknown error"; and the device's own texts unchanged. */
VL_API base_instance* vl_start_preview(vl_preview_param* param);
/* Plays recordings the device stores.
   Request:
     "channel"                  integer, 0
     "begin time", "end time"   texts: the range to play, used only when
                                both are given (a text that does not read
                                as a time fails the start)
     "record type"              integer, 0: the kinds of recording
     "record_type_ex"           array of up to four unsigned integers
     "record type arr"          array: handed to the device as it is
     "stream type"              text, "main stream": "main stream", "sub
                                stream", "mobile stream", "fourth stream"
     "dst flag"                 flag: absent sends "not said"
     "strategy"                 integer, 0: 1 lets the player alone change
                                the speed
     "disable hardware decode"  flag, false
     "cached decoded frame"     integer, 0
     "sync play"                flag, false: the playback makes its player
                                and waits for a synchronised group
                                (vl_start_sync_playback), which starts its
                                stream
   Reports {"channel": n, "status": text}, compact: the stream's "start
   open stream", "open stream success", "open stream failed", "preivew
   closed", "record no data", "record I frame end" (the recording ended),
   "device playback", "hdd format", "not enough bandwidth", "no authority",
   "modify hdd", "preview active failed", "network frame arrieved", "max
   playback number"; the player's "file play end", "create decoder
   failed", "file create failed", "file write failed", "fisheye frame",
   "normal frame", "render picture", "device lost", "device reset", "file
   play next", "unknown error"; and the device's own texts unchanged. */
VL_API base_instance* vl_start_remote_playback(vl_remote_playback_param* param);
/* The days of a month that have recordings. callback must not be NULL
   (NULL: NULL, nothing sent).
   Request:
     "time"                     text "YYYY-MM": the month
     "channel"                  text, "": the channels, numbers split at
                                single spaces ("0 3 5"); "" or "all": every
                                channel
     "stream type"              text, "main stream": "main stream", "sub
                                stream", "mobile stream", "fourth stream"
     "record type"              integer, 0
     "count"                    integer, 0
   Reports one styled {"day": n} per day with recordings, then a NULL text;
   {"status": "no authority"} when the user may not play back. Stop with
   vl_stop_search_record. */
VL_API base_instance* vl_search_record_by_month(
    device* dev, const char* json, vl_json_callback callback, void* user);
/* The recordings of a channel in a time range; they replace that channel's
   records in the device's record index, from which downloads and
   thumbnails take their records (a day search of another range of the same
   channel replaces them again). callback must not be NULL (NULL: NULL,
   nothing sent, the index unchanged).
   Request:
     "channel"                  integer, 0
     "begin time", "end time"   texts: the range
     "stream type"              text, "main stream" (as the month search)
     "record type"              integer, 0
     "count"                    integer, 0: non-zero asks for the longer
                                record form
     "record_type_ex"           array of up to four unsigned integers
     "record type arr"          array: handed to the device as it is; asks
                                for the record form with texts
     "pos_search_detail"        any: handed to the device as compact JSON
     "enable_smart_search"      flag, false: with "smart_region", an array
                                of up to 18 unsigned integers (the region
                                searched for motion)
     "smart_region"             see "enable_smart_search"
   Reports one styled object per recording: "index" (its key in the record
   index: the "index" of a download or thumbnail request), "time" ("begin -
   end"), "size", "type", and in the longer forms "record id", "disk event
   id", "dst flag", "new reocrd type" (the key is kept as callers know it),
   "new str record type", "lock", "record type arr", "new_event_id_arr",
   "event_seq"; then a NULL text; {"status": "no authority"} when the user
   may not play back. Stop with vl_stop_search_record. */
VL_API base_instance* vl_search_record_by_day(
    device* dev, const char* json, vl_json_callback callback, void* user);
/* Downloads a recording into a file. Both forms take the record named by
   "channel" and "index" from the device's record index, which a day search
   of that channel (vl_search_record_by_day) fills: without one, or after a
   day search of that channel that did not report that index (a later day
   search replaces the index), the start answers NULL. By time, the
   download is the part of that record within "begin time" to "end time".
   The _v1 forms take the record, with a data callback that sees the data.
   Request:
     "channel"                  integer: required
     "index"                    integer, 0: a record's "index" of the day
                                search
     "file name"                text: the file the download is written to
     "password"                 text, "": the recording's password
     "exe name"                 text, "": a player program put beside it
     "max single file size"     integer, 0: a new file every that many bytes
     "begin time", "end time"   texts (by time): the range within the record
     "streamtype"               integer (by time): overrides the record's
     "type"                     integer (by time): overrides the record's
     "new type"                 array of up to four unsigned integers (by
                                time): override the record's type words
     "record type arr"          array (by time, a record with texts):
                                handed to the device as it is
   Reports styled {"status": text, "percent": n}: "download percent" (n of
   100), "download ok", "download close", "no file", "storage record file
   err" (kept as callers know it), "device playback", "hdd format", "not
   enough bandwidth", "no authority", "modify hdd", "unknown error"; and the
   device's own texts unchanged. */
VL_API base_instance* vl_start_download_by_file(
    device* dev, const char* json, vl_json_callback callback, void* user);
VL_API base_instance* vl_start_download_by_time(
    device* dev, const char* json, vl_json_callback callback, void* user);
VL_API base_instance* vl_start_download_by_file_v1(vl_download_param* param);
VL_API base_instance* vl_start_download_by_time_v1(vl_download_param* param);
/* Two-way audio with the device or one of its channels (the request says
   which: the four are one start). The _v1 forms take the record, with a
   data callback and a player callback.
   Request:
     "talk mode"                text, "half duplex": "half duplex", "full
                                duplex", "old mode", "analogue audio",
                                "speaker audio"; another text is "half
                                duplex"
     "channel"                  integer, 0
     "sample rate"              integer, 0: Hz; 0 is 8000
     "audio format"             text: "aac lc", "g726 asf", "g726 asf 16",
                                "g726 asf 24", "g726 asf 32", "g726 asf 40",
                                "opus"; another text is the player's default
     "enable aec"               flag, false: echo cancellation
     "enable vl aec"            flag, false: the library's echo
                                cancellation, before "enable aec"
     "disable record"           flag, false: no audio is captured
     "enable db"                flag, false: level reports
   Reports {"status": "talk close"}, compact, when the device ends the talk
   (or the connection to it ends), the device's texts unchanged, and with
   "enable db" {"record db": n, "play db": n} levels; the data callback
   sees each block of the device's audio, which plays only when it answers
   1. NULL also when the device refuses the talk or the player cannot start
   it. */
VL_API base_instance* vl_start_talk_to_device(
    device* dev, const char* json, vl_json_callback callback, void* user);
VL_API base_instance* vl_start_talk_to_channel(
    device* dev, const char* json, vl_json_callback callback, void* user);
VL_API base_instance* vl_start_talk_to_device_v1(vl_talk_param* param);
VL_API base_instance* vl_start_talk_to_channel_v1(vl_talk_param* param);
/* Thumbnail pictures of the device's recordings, by day or by index,
   written into a folder.
   Request:
     "file directory"           text: the folder of the pictures
     "picture type"             text, "": "png" for PNG files, else JPEG
     "channel"                  integer, 0
     "begin time", "end time"   texts (by day): the range
     "record type"              integer, 0 (by day)
     "stream type"              text, "main stream" (by day)
     "count"                    integer, 0 (by day): pictures asked for
     "reverse callback"         flag, false (by day): the last first
     "index"                    array of integers (by index): keys of
                                records a day search (vl_search_record_by_day,
                                in its longer form) reported; required
   By day the callback first gets {"callback type": "day search", "detail
   info": [{"index", "time", "size", "type"}, ...]} with indexes numbered
   from 11 across the process. By index: NULL when none of the keys is
   known, or "index" is missing or empty. Then one {"callback type":
   "thumbnail search", "file name": path or "", "detail info": [one
   record]} per picture, and a NULL text at the end. Stop with
   vl_stop_playback_thumbnails. */
VL_API base_instance* vl_start_playback_thumbnails(
    device* dev, const char* json, vl_json_callback callback, void* user);
VL_API base_instance* vl_start_playback_thumbnails_index(
    device* dev, const char* json, vl_json_callback callback, void* user);
/* Sends a firmware file to the device and reports the progress.
   Request:
     "file name"                text: the firmware file
     "file type"                text: "normal" (the device's own firmware),
                                "dorvex ipc" or "vl ipc" (camera firmware a
                                recorder hands on to its cameras), "dvx",
                                "srp6"; another text fails the start
     "channel"                  text (camera firmware): the cameras, numbers
                                split at single spaces ("0 2"); required
                                for camera firmware ("" and "all" fail)
     "sleep time"               integer, 0: milliseconds between the blocks
   Reports styled {"status": text}, with "percent" while sending and
   "channel" for a camera's report: "percent", "upgrading", "write flash
   progress", "upgrade ok", "upgrade close", "read file error", "invalid
   file", "version error", "version same", "language error", "user
   interface", "ipc upgrade percent", "ipc upgrade success", "ipc upgrade
   error", "ipc upgrade fail", "ipc upgrade unknown error", "unknown
   error". */
VL_API base_instance* vl_start_upgrade(
    device* dev, const char* json, vl_upgrade_callback callback, void* user);
/* The device's face and object reports (at most one subscription per
   device: NULL while one runs), and a face parameter channel. No request
   JSON; the status callback gets {"status": "success"} or "fail", the
   device's answer to the subscription. */
VL_API base_instance* vl_start_human_face_alarm_report(vl_human_face_report_param* param);
VL_API base_instance* vl_start_human_face_param(vl_human_face_param_param* param);

/* Instances of no device; they end only through their stop export. */
/* A recorded file, or a list of files played one after the other.
   Request:
     "file name"                text: the file (a list is not read then)
     "password"                 text, "": the recording's password
     "comv_index"               integer, 0
     "file list"                array of {"path", "comv_index", "begin
                                time", "end time"} (times as unsigned
                                integers: seconds since 1970)
     "channel"                  integer, 0: the channel the reports name
     "cached decoded frame"     integer, 0
     "disable hardware decode"  flag, false
     "disable_auto_goto_next_file"   flag, false
     "sync play"                flag, false: for a synchronised group
     "strategy"                 integer, 0
   Reports styled {"status": text}: "net file not enough", "file play end",
   "create decoder failed", "file create failed", "file write failed",
   "fisheye frame", "normal frame", "decode failed", "check crc failed",
   "need password", "network frame arrieved", "render picture", "device
   lost", "device reset", "file play next", "unknown error"; and the
   player's own texts. */
VL_API base_instance* vl_start_local_playback(vl_local_playback_param* param);
/* Plays its members in step under one clock (vl_sync_playback_param): the
   group waits for a member whose frames are late, for a while. No request
   JSON. NULL for no record, no members, a NULL member, a member the library
   does not hold, one without a player, one not started with "sync play"
   (any other instance) or owned by a group already, one given twice, or a
   remote member whose stream does not start (see the record). Reports
   {"channel": 4294967295, "status": text}, styled: "file play end" (every
   member played its files to the end), "create decoder failed", "file
   create failed", "file write failed" or "unknown error". Stop with
   vl_stop_playback. */
VL_API base_instance* vl_start_sync_playback(vl_sync_playback_param* param);
/* Pictures of a recorded file. Each position given with
   vl_input_local_playback_time brings the picture of the key frame at or
   before it to the callback, on the player's thread.
   Request:
     "file name"                text: the file
     "password"                 text, ""
     "picture type"             text, "": "png" for PNG, else JPEG
   NULL when the file does not open (the log says why). */
VL_API base_instance* vl_start_local_playback_thumbnails(
    const char* json, vl_picture_callback callback, void* user);
/* Converts a recorded file.
   Request:
     "source file"              text: the recording
     "target file"              text: the file written
   Reports {"progress": n} from 0 to 100 on the player's thread, 100 once
   the target is complete; a conversion that fails part-way reports no
   more. Nothing is found at the target before it completes, nor after a
   stop part-way. NULL when the source does not open or the target cannot
   be written. */
VL_API base_instance* vl_start_convert_file(const char* json, vl_json_callback callback, void* user);
/* A tunnel to a device by address or P2P id.
   Request:
     "ip or id"                 text: the device's address or P2P id
     "port"                     integer (else "media port"), 0
     "media port"               integer
     "protocol"                 text: "auto", or any of "media", "http",
                                "https" (the ways tried)
     "enable_http_check"        flag: with "protocol" absent, true tries
                                every way, false the media way alone
     "enable_http_api_version_check"   flag, false
     "p2p type"                 text (as the login's)
     "oem type"                 text (as the login's)
     "ddns id server addr"      text
   Reports {"status": "connecting"}, then "success" with "info"
   {"real_ip_or_id", "real_port", "protocol", "ip", "port"}: where the
   caller reaches the device; or "close". */
VL_API base_instance* vl_start_p2p_tunnel(const char* json, vl_json_callback callback, void* user);
/* One HTTP request.
   Request:
     "url"                      text (exactly: a text, else NULL)
     "post_data"                text (exactly), optional: sent as POST
     "http_method"              text: "get", else POST
   The answer's text reaches the callback once, unchanged; no answer, no
   call. */
VL_API base_instance* vl_start_http_client(vl_http_client_param* param);

/* Stop and free. After a stop the handle is gone; no callback of the
   instance runs after its stop returns. A second stop of the handle (also
   one racing the first from another thread), or a stop of an instance its
   device's logout freed, answers vl_invalid_handle and frees nothing. Must
   not be called from inside one of the instance's own callbacks: there it
   answers vl_fail and does nothing (the stop would wait for that very
   callback). */
/* Instances of a device (one function under eight names): 0, or
   vl_invalid_instance for NULL and for an instance of no device (the
   handle stays), vl_invalid_handle. */
VL_API int vl_stop_download(base_instance* instance);
VL_API int vl_stop_human_face_alarm_report(base_instance* instance);
VL_API int vl_stop_human_face_param(base_instance* instance);
VL_API int vl_stop_playback_thumbnails(base_instance* instance);
VL_API int vl_stop_preview(base_instance* instance);
VL_API int vl_stop_search_record(base_instance* instance);
VL_API int vl_stop_talk(base_instance* instance);
VL_API int vl_stop_upgrade(base_instance* instance);
/* Any playback: a remote playback through its device (0; one that a
   synchronised group owns is only deactivated: the group frees it); a
   local playback that a group owns is left alone (vl_invalid_instance);
   any other playback or group (a "sync play" playback that no group took
   included) is stopped and freed, and the stop's result returned.
   vl_invalid_instance for NULL, vl_invalid_handle. */
VL_API int vl_stop_playback(base_instance* instance);
/* Instances of no device (one function under four names): the stop's
   result (0), or vl_invalid_instance for NULL and for an instance of a
   device (its device owns it; the handle stays), vl_invalid_handle. */
VL_API int vl_stop_convert_file(base_instance* instance);
VL_API int vl_stop_http_client(base_instance* instance);
VL_API int vl_stop_local_playback_thumbnails(base_instance* instance);
VL_API int vl_stop_p2p_tunnel(base_instance* instance);

/* ---- Feature instances: operations --------------------------------------- */
/* Each answers vl_invalid_instance for a NULL instance and
   vl_invalid_handle for one the library does not hold, unless it says
   otherwise, and vl_fail when the instance's class has no such operation. */

/* A live stream's or a playback's other stream ({"stream type"}); a
   playback goes on from its played position. */
VL_API int vl_switch_stream_type(base_instance* instance, const char* json);
/* Playback positions: a time text "year-month-day hour:minute:second"
   (UTC), or {"time": text}; vl_fail for a text that is no time or a
   playback without stream or player. A synchronised group seeks every
   member, whatever each answers (vl_fail only without its player). */
VL_API int vl_seek_by_time(base_instance* instance, const char* time);
VL_API int vl_seek_by_time_v1(base_instance* instance, const char* json);
/* Speed and direction ({"operation type"}: "normal", "pause", "single
   frame", "2/4/8/16 times slower", "2/4/8/16 times faster", "1/2/4/8/16
   times reverse"). A remote playback restarts its device's stream at the
   played position where the device must send at another pace or
   direction. 0; vl_fail without a player, for a text not in the list, or a
   restart the device refused; vl_parse_json_error; vl_not_support_reverse
   for reverse on a device without it. A synchronised group paces all its
   members by the mode (not reverse: vl_fail), their own modes kept. */
VL_API int vl_set_play_mode(base_instance* instance, const char* json);
VL_API int vl_seek_by_key_frame_index(base_instance* instance, int index);
/* A 64-bit time as its low and high 32 bits: for local thumbnails a
   position in seconds since 1970 (UTC); vl_fail when the instance is not
   running, the player refuses the position, or its milliseconds do not fit
   64 bits. */
VL_API int vl_input_local_playback_time(base_instance* instance, int low, int high);
/* Hands a parameter text (`length` bytes, copied before the call returns)
   to the device of a face parameter channel; its answer comes to the
   channel's callback. 0 also when nothing is sent (a stopped channel, NULL
   data, a length not above 0); vl_fail for another class. */
VL_API int vl_send_human_face_param(base_instance* instance, const void* data, int length);
/* A synchronised group takes a remote playback started with "sync play"
   (its stream starts; a group at rest starts anew with it alone and
   reports nothing more), or lets one of its members go out of step (its
   stream runs on; the group frees it with itself; the last but one
   brings the group to rest, its members stopped). vl_fail when either is
   NULL, vl_invalid_handle when either is a handle the library does not
   hold, vl_fail for a playback of no device, one without "sync play", one that a
   group owns already (add), or one that is not a member (del). */
VL_API int vl_sync_playback_add_session(base_instance* group, base_instance* member);
VL_API int vl_sync_playback_del_session(base_instance* group, base_instance* member);
/* Asks the device to delete thumbnails a playback thumbnails instance
   reported by day ({"index": [...]}); the callback gets {"callback type":
   "thumbnail delete", "detail info": [... "status": "success" or
   "fail"]}. 0 when the request is on its way; vl_fail for an instance
   that is not running; vl_invalid_argument for a missing or empty
   "index"; vl_no_record when it reported none of the indexes. Also
   vl_invalid_instance for an instance of no device. */
VL_API int vl_delete_playback_thumbnails(base_instance* instance, const char* json);
/* A playback whose frame callback answered 2 gets its frames again: 0, or
   vl_fail without a stream. */
VL_API int vl_request_more_frame(base_instance* instance);
/* Audio the caller captured itself, for a talk to send to its device.
   vl_invalid_instance for a NULL record or a record without instance; 0
   when the talk's player took the block; vl_fail (nothing sent) for an
   instance that is no running talk, NULL data, a length below 1, or a
   block the player does not take (it holds 32 waiting). */
VL_API int vl_talk_send_record_data(vl_talk_data_param* param);

/* The player of an instance (a preview, a playback, a group): local
   recording ({"file name", "picture name", "password", "max single file
   size"}) and its switch to a new file ({"file name", "password"}), a
   snapshot to a file ({"picture name"}), the picture's proportion
   ({"proportion"}), a fisheye view by mouse ({"mouse flag", "mouse x",
   "mouse y", "mouse delta"}) or PTZ ({"operation", "speed", "flag"}).
   0, vl_fail (no player, or the player refused), vl_parse_json_error (also
   a "mouse flag" or "operation" not in its table). An empty password is
   none. The proportion ("full window", "picture proportion", "4:3
   proportion", "16:9 proportion"; another text is the full window) and
   the fisheye calls answer 0 whatever the player does. */
VL_API int vl_start_record(base_instance* instance, const char* json);
VL_API int vl_capture_picture(base_instance* instance, const char* json);
VL_API int vl_set_video_proportion(base_instance* instance, const char* json);
VL_API int vl_fisheye_mouse_control(base_instance* instance, const char* json);
VL_API int vl_fisheye_ptz_control(base_instance* instance, const char* json);
VL_API int vl_manual_switch_record(base_instance* instance, const char* json);

/* ---- Feature instances: the player handle -------------------------------- */
/* These act on the instance's player. An instance without one (a talk, a
   search, a download, a stopped preview) answers as each says, "no player",
   and nothing is called. Arguments are checked before that. An instance
   the library does not hold answers vl_invalid_handle where NULL answers
   vl_invalid_instance, and as NULL does where NULL answers 0 or nothing;
   nothing is called. The drawing
   words a, b, c are the player's own (points, sizes, texts), passed on
   unchanged. */

/* 0, vl_fail when the player refuses or there is no player;
   vl_invalid_instance for NULL. */
VL_API int vl_open_sound(base_instance* instance);
VL_API int vl_close_sound(base_instance* instance);
VL_API int vl_set_volume(base_instance* instance, int volume);
VL_API int vl_set_mute_on(base_instance* instance);
VL_API int vl_set_mute_off(base_instance* instance);
/* The volume; vl_fail when there is no player; vl_invalid_instance for NULL. */
VL_API int vl_get_volume(base_instance* instance);
/* Ends the local recording (vl_start_record). The _ex form writes its
   results into *result (NULL: they are dropped). 0, vl_fail (no recording,
   no player), vl_invalid_instance. */
VL_API int vl_stop_record(base_instance* instance);
VL_API int vl_stop_record_ex(base_instance* instance, vl_record_result* result);
/* 0, vl_fail (no picture shown, no player), vl_invalid_argument for a NULL
   buffer record, vl_invalid_instance. */
VL_API int vl_capture_picture_to_buf(base_instance* instance, vl_picture_buffer* buffer);
/* The played position as "YYYY-MM-DD hh:mm:ss" (UTC, rounded to the
   nearest second): the buffer is cleared (size bytes) and the text written
   into it, cut to fit. 0; vl_fail when nothing has played yet or there is
   no player (the buffer untouched); vl_invalid_argument for a NULL buffer
   or a size of 0 or less; vl_invalid_instance. */
VL_API int vl_get_current_time(base_instance* instance, char* out, int size);
/* The played position in milliseconds since 1970 (rounded to the nearest);
   0 when nothing has played, for no player and for NULL. */
VL_API int64_t vl_get_current_time_millisecond(base_instance* instance);
/* 0 (also when the player refuses); vl_fail when there is no player;
   vl_invalid_instance. */
VL_API int vl_set_fishsye_mode(base_instance* instance, int mode);
/* 1 while the window shows a zoomed part of the picture; 0 otherwise, for
   no player and for NULL. */
VL_API int vl_window_in_zoom_status(base_instance* instance);
/* Drawing over the picture: 0 (also when the player refuses or there is no
   player); vl_invalid_instance. */
VL_API int vl_set_color(base_instance* instance, int colour);
VL_API int vl_draw_line(base_instance* instance, intptr_t a, intptr_t b);
VL_API int vl_draw_rect(base_instance* instance, intptr_t a, intptr_t b);
VL_API int vl_draw_solid_rect(base_instance* instance, intptr_t a, intptr_t b, intptr_t c);
VL_API int vl_draw_hollow_circle(base_instance* instance, intptr_t a, intptr_t b);
VL_API int vl_draw_text(base_instance* instance, intptr_t a, intptr_t b);
/* The player keeps a copy of the picture (size bytes at data) for
   vl_draw_picture: its id (positive), or 0 when it refused, for no player
   and for NULL; never negative. */
VL_API int vl_upload_picture_from_memory(base_instance* instance, const void* data, int size);
/* Forgets or draws an uploaded picture: 0 (also when the player refuses or
   there is no player); vl_invalid_instance. */
VL_API int vl_delete_picture(base_instance* instance, int id);
VL_API int vl_draw_picture(base_instance* instance, int id, intptr_t a, intptr_t b);
/* The decoded picture's size (0 x 0 before the first picture): 0 (with no
   player nothing is written); vl_invalid_argument for a NULL pointer;
   vl_invalid_instance. */
VL_API int vl_get_frame_width_and_height(base_instance* instance, int* width, int* height);
/* Shows only that part of the picture in the window: 0 (also with no
   picture yet or no player: nothing changes); vl_invalid_argument for NULL
   ratios; vl_invalid_instance. */
VL_API int vl_adjust_render_frame_rect(base_instance* instance, vl_view_ratios* ratios);
/* {"frame rate": n, "bit rate": n} of the decoded stream or of the stream
   as it arrives: the buffer is cleared (size bytes) and the text written
   into it, cut to fit. 0; vl_fail for a NULL buffer, a size of 0 or less
   (nothing written) or no player; vl_invalid_instance. */
VL_API int vl_get_stream_info(base_instance* instance, char* out, int size);
VL_API int vl_get_net_stream_info(base_instance* instance, char* out, int size);
/* The stream lost frames, or starts anew: the player drops what it holds.
   0; vl_fail when there is no player; vl_invalid_instance. */
VL_API int vl_play_lost(base_instance* instance);
VL_API int vl_play_reset(base_instance* instance);
/* The player's handle, 0 for no player and for NULL. */
VL_API int vl_get_play_handle(base_instance* instance);
/* Marks the position frame of the picture on (non-zero) or off; does
   nothing for no player and for NULL. */
VL_API void vl_enable_pos_frame(base_instance* instance, int enable);

/* ---- Feature instances: downloads --------------------------------------- */

/* Pauses and resumes a running download of a device (vl_start_download_*).
   0; vl_invalid_instance for NULL, for another kind of instance and for a
   download that has nothing running; vl_invalid_handle for an instance the
   library does not hold. */
VL_API int vl_pause_download(base_instance* instance);
VL_API int vl_resume_download(base_instance* instance);

#ifdef __cplusplus
}
#endif

#endif /* VL_SDK_WRAPPER_H */
