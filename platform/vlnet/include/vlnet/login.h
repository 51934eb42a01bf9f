#pragma once
/* VLNet: sessions and login: the records a login reads (device
   information, its HTTP side), the connection statuses, the start records
   and callbacks of a connection, and the calls on a running session. */
#include "base.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Login records ------------------------------------------------- */

/* Bits of the flag bytes of VLNET_DEVICE_INFO that callers test. */
#define VLNET_F228_WIFI_STATUS 0x01u
#define VLNET_F228_RTSP_PAGE_ENABLE 0x02u
#define VLNET_F228_FTP_PAGE 0x04u
#define VLNET_F228_C32_PASSWORD 0x08u /* passwords kept in 32-byte slots */
#define VLNET_F228_FILE_SYSTEM 0x20u
#define VLNET_F228_EMAIL_SWITCH 0x80u
#define VLNET_F229_PTZ_HIDDEN 0x02u
#define VLNET_F230_AUTO_MAINTENANCE 0x01u
#define VLNET_F230_INTELLIGENT_ANALYSIS 0x40u
#define VLNET_F230_REMOTE_UPGRADE_MODE 0x80u
#define VLNET_F232_PTZ_SUPPORTED 0x02u
#define VLNET_F247_GET_ALARM_CHNS 0x04u

/* Device-type numbers kept in bits 8 to 11 of high_type (bits 40 to 43 of
   the 64-bit device-type word). */
#define VLNET_DEVICE_TYPE_SHIFT 40
#define VLNET_DEVICE_TYPE_NVR 3
#define VLNET_DEVICE_TYPE_IPC 4
#define VLNET_DEVICE_TYPE_DVR 6

/* The device-information record of a login (VLNetGetDevInfo), 1232 bytes. */
typedef struct VLNET_DEVICE_INFO {
    uint32_t low_type; /* low word of the 64-bit device-type word */
    uint32_t high_type; /* high word; bits 8..11 = device type */
    char dev_ver[36]; /* firmware version */
    char device_name[36];
    char mac_addr[36];
    uint32_t device_id;
    uint32_t user_set_right;
    uint32_t preview_channel; /* bit n = channel n (0..31) */
    uint32_t playback_channel;
    uint32_t backup_channel;
    uint32_t ptz_control_channel;
    uint8_t user_preview;
    uint8_t user_playback;
    uint8_t user_backup;
    uint8_t user_ptz_control;
    uint8_t reserved144[16];
    uint32_t user_key;
    uint16_t total_fps;
    uint8_t channel_num; /* basic channel count */
    uint8_t video_format;
    uint8_t alarm_in_num;
    uint8_t alarm_out_num;
    uint8_t ai_analyze_cap;
    uint8_t ai_analyze_channels;
    uint8_t serial_num;
    uint8_t is_admin;
    uint8_t audio_num;
    uint8_t resolution_frame_fix;
    uint8_t preview_off;
    uint8_t video_cover_num;
    uint8_t support_spot;
    uint8_t sub_stream_min;
    uint8_t sub_stream_max;
    uint8_t platform_support;
    uint16_t chn_info_size;
    uint8_t sub_stream_restrict;
    uint8_t dualtalk_show_tag;
    uint8_t router_show_tag;
    uint8_t lan_show_tag;
    uint32_t platform_show_tag;
    char product_name[24];
    uint32_t platform_switch;
    uint8_t video_activate_switch;
    uint8_t motion_mode;
    uint8_t resolution_mode;
    uint8_t hide_phone_page;
    uint8_t upgrade_type;
    uint8_t elec_lock_flag;
    uint16_t total_fps_960;
    uint8_t flags228; /* VLNET_F228_* */
    uint8_t flags229;
    uint8_t flags230; /* VLNET_F230_* */
    uint8_t flags231;
    uint8_t flags232; /* VLNET_F232_*; bits 4..5 NVR flag */
    uint8_t max_poe_num;
    uint8_t ui_type;
    uint8_t chip_num;
    uint32_t protocol_type;
    uint8_t flags240;
    uint8_t reserved241[3];
    uint8_t flags244;
    uint8_t analog_ch_num;
    uint8_t reserved246;
    uint8_t flags247; /* VLNET_F247_* */
    char p2p_id[35];
    uint8_t push_type;
    uint8_t reserved284[2];
    uint8_t remote_search_log_flag;
    uint8_t flags287;
    uint32_t preview_channel_ex[8]; /* word k, bit b = channel 32 + 32k + b */
    uint32_t playback_channel_ex[8];
    uint32_t backup_channel_ex[8];
    uint32_t ptz_control_channel_ex[8];
    uint32_t page_control;
    uint8_t is_fish_eye;
    uint8_t is_support_hard_dec;
    uint8_t cur_show_mode;
    uint8_t cur_stream_num;
    uint8_t fish_eye_flag;
    uint8_t reserved425[5];
    uint8_t preview_num;
    uint8_t default_stream;
    uint32_t page_control2;
    uint32_t mix_zoom_position;
    uint32_t max_zoom_position;
    uint32_t mix_focus_position;
    uint32_t max_focus_position;
    uint8_t ptz_version;
    uint8_t reserved453[7];
    uint8_t flags460; /* bit 0 wizard */
    uint8_t pir_area_mode;
    uint8_t talk_mode;
    uint8_t reserved463;
    uint32_t control_bit;
    uint8_t reserved468[32];
    uint32_t control_bit2;
    uint8_t reserved504[4];
    uint32_t client_auto_logout_time;
    uint8_t max_cloud_video_upload_num;
    uint8_t user_id;
    uint8_t reserved514[2];
    uint32_t preview_covert[8];
    uint32_t push_info_type;
    uint32_t control_bit_array[8]; /* ability bit n = bit n%32 of word n/32 */
    uint32_t support_enc_ability;
    char device_type[36]; /* model text */
    char serial_number[96];
    uint8_t max_cloud_picture_upload_num;
    uint8_t max_ftp_video_upload_num;
    uint8_t max_ftp_picture_upload_num;
    uint8_t reserved723;
    uint32_t sys_channel_num; /* extended channel count */
    uint32_t supported_modif_ipc_netmode;
    uint8_t reserved732[4];
    char device_name2[128];
    uint32_t mobile_remote_setting_protocol;
    uint32_t support_record_types;
    uint32_t https_port;
    char http_api_version[16];
    uint8_t support_http_api_config_net;
    uint8_t support_new_schedule;
    /* Byte 894: how the device serves fast and reverse playback
       (VLNET_PLAYBACK_CAP_*); the wrapper picks the record-play net speed
       by it. */
    uint8_t playback_capability;
    uint8_t reserved895[337];
} VLNET_DEVICE_INFO;
VLNET_LAYOUT_ASSERT(VLNET_DEVICE_INFO, 1232);
VLNET_OFFSET_ASSERT(VLNET_DEVICE_INFO, playback_capability, 894);

/* Values of VLNET_DEVICE_INFO::playback_capability. */
#define VLNET_PLAYBACK_CAP_NONE 0 /* the player alone changes speed */
#define VLNET_PLAYBACK_CAP_FAST 1 /* sends faster for the fast modes */
#define VLNET_PLAYBACK_CAP_FAST_REVERSE 2 /* also sends backwards, at several paces */

/* The HTTP side of a login (VLNetGetHttpDevInfo), 1512 bytes. */
typedef struct VLNET_HTTP_DEVICE_INFO {
    char real_address[64]; /* address or id the caller gave */
    char address[32]; /* address the session reached */
    int32_t port; /* web port (HTTP or HTTPS) */
    int8_t https;
    int8_t password_encryption;
    int8_t support_recover_password;
    int8_t use_recover_password;
    char token[128]; /* csrf token of the web session */
    char cookie[256]; /* session cookie of the web session */
    char user_name[32];
    int32_t real_port; /* port the session reached */
    char protocol[24]; /* "media", "http" or "https" */
    uint8_t activation_password;
    uint8_t sync_activation_password;
    uint8_t reserved550[5];
    char preferred_address[64];
    uint8_t reserved619[893];
} VLNET_HTTP_DEVICE_INFO;
VLNET_LAYOUT_ASSERT(VLNET_HTTP_DEVICE_INFO, 1512);

/* ---- Sessions and login --------------------------------------------- */

/* Connection statuses reported through the status callbacks. */
#define VLNET_STATUS_CONNECTING 0
#define VLNET_STATUS_CLOSED_BY_DEVICE 2 /* the device ended the session (reboot, logout) */
#define VLNET_STATUS_CONNECTION_LOST 3 /* unreachable, network error or no answer */
#define VLNET_STATUS_CLOSED_BY_RESET 4 /* VLNetResetConnection */
#define VLNET_STATUS_LOGIN_SUCCESS 101 /* media login */
#define VLNET_STATUS_USER_LOGGED_IN 102
#define VLNET_STATUS_WRONG_PASSWORD 103
#define VLNET_STATUS_UNKNOWN_USER 104
#define VLNET_STATUS_NO_RIGHT 106
#define VLNET_STATUS_IP_FILTER 107
#define VLNET_STATUS_MAX_USER 108
#define VLNET_STATUS_HTTP_LOGIN 151 /* login over the device's HTTP interface */
#define VLNET_STATUS_HTTPS_LOGIN 152 /* login over the device's HTTPS interface */
#define VLNET_STATUS_LOGIN_BLOCKED 153
#define VLNET_STATUS_NOT_ACTIVATED 154 /* first login: the device has no password yet */

/* Protocol flags (start record byte protocol_flags). A login with the HTTP
   or HTTPS flag is an HTTP login (151/152); otherwise a media login (101). */
#define VLNET_PROTOCOL_MEDIA 0x01u
#define VLNET_PROTOCOL_HTTP 0x02u
#define VLNET_PROTOCOL_HTTPS 0x04u
#define VLNET_PROTOCOL_65000 0x08u
#define VLNET_PROTOCOL_AUTO 0x07u

/* The info record of the mode statuses (121 P2P, 122 relay, 127 LAN, 156
   none, 157 unknown) passed to VLNET_STATUS_RECORD_CALLBACK. For any other
   status the info pointer is a NUL-terminated text (the HTTP answer body)
   or null. */
typedef struct VLNET_MODE_INFO {
    uint8_t reserved0[8];
    uint16_t vid;
    uint16_t pid;
    uint16_t gid;
    uint8_t reserved14[2];
    const char* regions_list; /* may be null */
    const char* current_region; /* may be null */
} VLNET_MODE_INFO;

/* Callbacks of VLNetConnectionStartV1. Contract for all of them:
   - none runs before the start call has its handle (one may run while the
     call is still returning: a caller that needs the handle inside a
     callback stores it under a lock the callback also takes), and none
     runs or starts after VLNetConnectionStop has returned for the handle;
   - all callbacks of one connection run on one thread of the stand-in, one
     at a time, in the order the events happened; they may call any VLNet
     function, VLNetConnectionStop of their own connection included;
   - texts and records passed in are valid during the call only.
   `context` is the start record's context. */
typedef void(VLNET_CALL* VLNET_STATUS_RECORD_CALLBACK)(int32_t status, const void* info, void* context);
typedef void(VLNET_CALL* VLNET_STATUS_TEXT_CALLBACK)(
    int32_t status, const char* device_info, const char* channel_info, void* context);
typedef void(VLNET_CALL* VLNET_MESSAGE_CALLBACK)(int32_t id, const char* data, int32_t length, void* context);

/* Start record of VLNetConnectionStartV1. Texts are read during the call only.
   Fixed words are passed as the caller sets them and not interpreted. */
typedef struct VLNET_CONNECTION_START_V1 {
    const char* address; /* "ip or id": IPv4 or IPv6 text */
    int32_t port; /* media port (0 = the session port); the web port for the HTTP kinds (0 = 80) */
    const char* user;
    const char* password;
    int32_t word16; /* 0 */
    int32_t word20; /* 0 */
    void* context; /* handed back to the callbacks */
    int32_t word28; /* 1 */
    VLNET_MESSAGE_CALLBACK message_callback;
    int32_t word36; /* 1 */
    int32_t word40; /* 0 */
    int32_t p2p_type;
    const char* ddns_server; /* may be null */
    uint8_t byte52; /* 0 */
    uint8_t byte53; /* 0 */
    uint8_t oem_type;
    uint8_t protocol_flags; /* VLNET_PROTOCOL_* */
    VLNET_STATUS_TEXT_CALLBACK status_text_callback;
    VLNET_STATUS_RECORD_CALLBACK status_record_callback;
    const char* remote_terminal_info;
    uint8_t enable_http_api_version_check;
    uint8_t real_protocol;
    uint8_t disable_media_in_auto_mode;
    uint8_t enable_new_cgi_check;
    const char* register_uid; /* may be null */
    const char* event_check_ext_data; /* may be null */
    int32_t support_new_schedule;
    const char* login_json; /* the caller's login request, may be null */
    const char* login_post_data_json; /* may be null */
    uint8_t reserved92[208];
} VLNET_CONNECTION_START_V1;

/* Callbacks of VLNetConnectionStartEx; same contract as above, `user` is the
   record's user_data. */
typedef void(VLNET_CALL* VLNET_CONNECTION_CALLBACK)(int32_t status, void* user);
typedef void(VLNET_CALL* VLNET_CONNECTION_MESSAGE_CALLBACK)(
    uint16_t id, const char* data, int32_t length, void* user);

/* Start record of VLNetConnectionStartEx (a media login). */
typedef struct VLNET_CONNECTION_START_EX {
    const char* address;
    int32_t port; /* media port; 0 = the session port */
    const char* user;
    const char* password;
    int32_t word16;
    int32_t word20;
    void* user_data;
    int32_t word28;
    VLNET_CONNECTION_MESSAGE_CALLBACK message_callback;
    int32_t word36;
    VLNET_CONNECTION_CALLBACK status_callback;
    uint8_t reserved44[10];
    uint8_t device_class;
    uint8_t reserved55;
} VLNET_CONNECTION_START_EX;

/* Simple command record (VLNetSimpleCmd), 16 bytes: {890, message id, 0, 0}
   asks the device to send that device message (610 and 611 are answered). */
typedef struct VLNET_SIMPLE_CMD {
    int32_t command;
    int32_t param;
    int32_t reserved[2];
} VLNET_SIMPLE_CMD;
VLNET_LAYOUT_ASSERT(VLNET_SIMPLE_CMD, 16);

#define VLNET_CMD_REQUEST_MESSAGE 890

/* Starts a connection and its login. Returns a non-zero login handle, or 0
   when refused (not initialised, null record or address, bad address text).
   The outcome arrives through the status callbacks: 0 "connecting", then the
   login status (101, 151, 152, 154 or a failure such as 103). A session that
   has logged in once reconnects by itself after it drops (status 2 to 4, then
   0 and the login status again). */
VLNET_API int VLNET_CALL VLNetConnectionStartV1(const VLNET_CONNECTION_START_V1* start);
/* The program's own media login; statuses through status_callback. */
VLNET_API int VLNET_CALL VLNetConnectionStartEx(const VLNET_CONNECTION_START_EX* start);
/* Ends the connection *handle and sets *handle to 0. When it returns no
   callback of that connection runs any more; the web session of a login of
   the HTTP kinds is logged out after that. A media login on which a request
   went out and got no answer in time ends with a reset of its connection:
   what it still had to send is dropped, so that request never reaches the
   device afterwards. Returns 1, 0 for an unknown handle. */
VLNET_API int VLNET_CALL VLNetConnectionStop(int* handle);
/* Asks the device for its device-information record; waits for the answer.
   Non-zero on success; 0 when not logged in, size < 1232 or no answer. */
VLNET_API int VLNET_CALL VLNetGetDevInfo(int handle, VLNET_DEVICE_INFO* info, int size);
/* The HTTP side of the last login (address, port, https flag, and for HTTP
   logins the cookie and csrf token the device issued). Non-zero on success. */
VLNET_API int VLNET_CALL VLNetGetHttpDevInfo(int handle, VLNET_HTTP_DEVICE_INFO* info, int size);
/* Sends a simple command and waits for the device to accept it. Non-zero on
   success; 0 over a login of the HTTP kinds, which carries none. The device
   messages it asks for arrive through the message callback. */
VLNET_API int VLNET_CALL VLNetSimpleCmd(int handle, const VLNET_SIMPLE_CMD* cmd);
/* Drops the session; it reports 4, then reconnects (0, then the login
   status). Returns 1, 0 for an unknown handle. */
VLNET_API int VLNET_CALL VLNetResetConnection(int handle);
/* Hands the device a check word. Returns 0 when the device accepted it, -1
   otherwise. */
VLNET_API int VLNET_CALL VLNetSetEvenCheck(int handle, int data);

/* ---- First password ---------------------------------------------------- */

/* The password block of VLNetStartSavePasword, 516 bytes. */
typedef struct VLNET_PASSWORD_BLOCK {
    uint32_t size; /* 516 */
    char password[256]; /* UTF-8, NUL-terminated, zero-padded */
    uint8_t reserved[256]; /* 0 */
} VLNET_PASSWORD_BLOCK;
VLNET_LAYOUT_ASSERT(VLNET_PASSWORD_BLOCK, 516);

/* Codes of the save-password callback: it gets no other. */
#define VLNET_SAVE_PASSWORD_SET 101 /* the device took it: it is activated */
#define VLNET_SAVE_PASSWORD_WAITING 2 /* the device refused the password (its rules); it still waits */
#define VLNET_SAVE_PASSWORD_REFUSED 104 /* the device already has a password */
/* No usable answer: no device answered at that address and port, or it
   answered a code other than these (the log names the device's code). */
#define VLNET_SAVE_PASSWORD_UNREACHABLE 3

typedef void(VLNET_CALL* VLNET_SAVE_PASSWORD_CALLBACK)(int32_t code, void* user);

/* The record of VLNetStartSavePasword. Holds pointers, so its size differs
   between builds. */
typedef struct VLNET_SAVE_PASSWORD {
    const char* ip; /* dotted IPv4 text */
    uint32_t port; /* the device's session (media) port */
    void* user;
    VLNET_SAVE_PASSWORD_CALLBACK callback;
    const VLNET_PASSWORD_BLOCK* block; /* read before the call returns */
    uint32_t reserved[4];
} VLNET_SAVE_PASSWORD;

/* Gives a device that waits for its first password one, for its default
   user, without a login. The password travels sealed to the device's key
   (PROTOCOL.md, "First password"). Returns non-zero when started: the
   callback then runs exactly once, on a thread of VLNet, never before this
   call has returned, with one of the codes above. Returns 0 (no callback)
   for VLNetInit not called, a null record, callback or block, an address
   that is no IPv4 text, a port outside 1..65535, a block whose size is not
   516 or whose password is empty or not NUL-terminated. */
VLNET_API int VLNET_CALL VLNetStartSavePasword(const VLNET_SAVE_PASSWORD* record);

#ifdef __cplusplus
}
#endif
