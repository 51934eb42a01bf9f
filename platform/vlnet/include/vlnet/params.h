#pragma once
/* VLNet: parameters: the writes of VLNetSetParamEx, the queries and writes
   by message with their records (time, users, device name and type,
   streams, OSD, the reset), the remote tests and the asynchronous JSON
   requests. */
#include "base.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Records written whole (VLNetSetParamEx) ------------------------ */

/* Parameter messages the stand-in's devices take (VLNetSetParamEx): the
   device-information record of 1032 bytes, and the product information of
   32 bytes (word 0 its size, word 1 the function code, bytes 8 to 23 the
   custom type as UTF-8, byte 24 0xFF). */
#define VLNET_SET_PARAM_KIND 216
#define VLNET_PARAM_DEVICE_INFO 700
#define VLNET_PARAM_DEVICE_INFO_SIZE 1032
#define VLNET_PARAM_PRODUCT_INFO 582 /* a query answers it as a header, with no record */
#define VLNET_PARAM_PRODUCT_INFO_SIZE 32

/* Request of VLNetSetParamEx: {216, command, record, size, 0, 0, 1}. It
   holds a pointer, so its layout differs between builds; zero-fill it. */
typedef struct VLNET_SET_PARAM_EX {
    int32_t kind; /* VLNET_SET_PARAM_KIND */
    int32_t command; /* the parameter message (VLNET_PARAM_*) */
    const void* record; /* record_count records of record_size bytes, read during the call */
    int32_t record_size;
    int32_t channel; /* 0: the device itself */
    int32_t reserved;
    int32_t record_count; /* 1 */
} VLNET_SET_PARAM_EX;

/* Writes parameter records to the logged-in device (a media login) and
   waits for its answer. Returns 1 when the device took them; 0 for an
   unknown handle, a login that is not up or of the HTTP kinds, a null
   request or record, a kind other than 216, a size or count below 1 or
   above what a frame carries, a message the device does not know or a
   record of the wrong size for it, or no answer in time. */
VLNET_API int VLNET_CALL VLNetSetParamEx(int handle, const VLNET_SET_PARAM_EX* request);

/* ---- Parameter queries and writes by message ------------------------ */

/* Parameter messages of VLNetQueryParam, VLNetQueryParamEx and
   VLNetSetParam, with the size of their records. Every record begins with
   an int32 that holds its own size. */
#define VLNET_PARAM_VERSION 502 /* one structure of 700 bytes */
#define VLNET_PARAM_VERSION_SIZE 700
#define VLNET_PARAM_VERSION_TEXT 153 /* offset of the NUL-terminated version text */
#define VLNET_PARAM_USERS 505 /* a 48-byte header, then one 272-byte record per user */
#define VLNET_PARAM_USERS_HEADER_SIZE 48
#define VLNET_PARAM_USERS_SIZE 272
#define VLNET_PARAM_RESET 521 /* one 24-byte reset record (write only) */
#define VLNET_PARAM_RESET_SIZE 24
#define VLNET_PARAM_TIME 524 /* one VLNET_TIME_PARAM structure */
#define VLNET_PARAM_TIME_SIZE 292
#define VLNET_PARAM_MAIN_STREAM 570 /* one 132-byte record per channel */
#define VLNET_PARAM_SUB_STREAM 571
#define VLNET_PARAM_MOBILE_STREAM 572
#define VLNET_PARAM_STREAM_SIZE 132
#define VLNET_PARAM_OSD 573 /* one 1696-byte record per channel */
#define VLNET_PARAM_OSD_SIZE 1696

/* The other parameter messages, with their forms and sizes: a structure
   is one record for the whole device; "per channel" one record per
   selected channel (or alarm input, IP channel ...), whose int32 at offset
   4 is the record's channel mask word; a list one record per item, and no
   selector. Headers come before the records. */
#define VLNET_PARAM_STORAGE 503 /* a 912-byte header, then a 48-byte record per disk */
#define VLNET_PARAM_STORAGE_HEADER_SIZE 912
#define VLNET_PARAM_STORAGE_SIZE 48
#define VLNET_PARAM_IMAGE 508 /* per channel */
#define VLNET_PARAM_IMAGE_SIZE 96
#define VLNET_PARAM_NETWORK 511 /* structure */
#define VLNET_PARAM_NETWORK_SIZE 460
#define VLNET_PARAM_EMAIL 514 /* structure */
#define VLNET_PARAM_EMAIL_SIZE 264
#define VLNET_PARAM_MOTION 516 /* per channel */
#define VLNET_PARAM_MOTION_SIZE 440
#define VLNET_PARAM_ALARM_IN 518 /* per alarm input */
#define VLNET_PARAM_ALARM_IN_SIZE 136
#define VLNET_PARAM_RECORD_CONFIG 519 /* an 8-byte header, then per channel */
#define VLNET_PARAM_RECORD_CONFIG_HEADER_SIZE 8
#define VLNET_PARAM_RECORD_CONFIG_SIZE 116
#define VLNET_PARAM_RECORD_PLAN 520 /* per channel */
#define VLNET_PARAM_RECORD_PLAN_SIZE 2268
#define VLNET_PARAM_IP_CHANNELS 530 /* per IP channel */
#define VLNET_PARAM_IP_CHANNELS_SIZE 768
#define VLNET_PARAM_CAMERA_ALARM_IN 531 /* a camera's (device type 4) alarm inputs, as 518 */
#define VLNET_PARAM_RTSP 548 /* structure */
#define VLNET_PARAM_RTSP_SIZE 88
#define VLNET_PARAM_PUSH 596 /* structure (write only) */
#define VLNET_PARAM_PUSH_SIZE 1824
#define VLNET_PARAM_IPV6 600 /* structure */
#define VLNET_PARAM_IPV6_SIZE 136
#define VLNET_PARAM_RECORD_STATUS 702 /* per channel (read only) */
#define VLNET_PARAM_RECORD_STATUS_SIZE 32
#define VLNET_PARAM_AREA_ENCODE 704 /* per channel */
#define VLNET_PARAM_AREA_ENCODE_SIZE 160
#define VLNET_PARAM_LIVE 715 /* per channel */
#define VLNET_PARAM_LIVE_SIZE 64
#define VLNET_PARAM_WIZARD 720 /* structure */
#define VLNET_PARAM_WIZARD_SIZE 184
#define VLNET_PARAM_PIR 723 /* per channel */
#define VLNET_PARAM_PIR_SIZE 472
#define VLNET_PARAM_PUSH_SUBSCRIPTION 728 /* structure */
#define VLNET_PARAM_PUSH_SUBSCRIPTION_SIZE 620
#define VLNET_PARAM_DEVICE_INFO2 803 /* structure */
#define VLNET_PARAM_DEVICE_INFO2_SIZE 208
#define VLNET_PARAM_CLOUD_STORAGE 805 /* a 196-byte header, then per channel */
#define VLNET_PARAM_CLOUD_STORAGE_HEADER_SIZE 196
#define VLNET_PARAM_CLOUD_STORAGE_SIZE 164
#define VLNET_PARAM_ALARM_IN_GROUPS 808 /* per group of three alarm inputs */
#define VLNET_PARAM_ALARM_IN_GROUPS_SIZE 3632
#define VLNET_PARAM_EMAIL2 813 /* structure */
#define VLNET_PARAM_EMAIL2_SIZE 912
#define VLNET_PARAM_ALARM_STREAM 815 /* per channel, the stream record */
#define VLNET_PARAM_LIVE_CHANNEL 820 /* structure of the channel a selector names */
#define VLNET_PARAM_LIVE_CHANNEL_SIZE 1248
#define VLNET_PARAM_DROPBOX 828 /* structure (write only) */
#define VLNET_PARAM_DROPBOX_SIZE 776
#define VLNET_PARAM_FLOOD_LIGHT 838 /* per channel */
#define VLNET_PARAM_FLOOD_LIGHT_SIZE 628
#define VLNET_PARAM_CAMERA_NETWORK 848 /* a list of one record (write only) */
#define VLNET_PARAM_CAMERA_NETWORK_SIZE 832

/* The device's clock and system settings (message 524), 292 bytes. Two
   blocks carry their own size words: the clock with its daylight-saving
   rule (offsets 4 to 47, 44) and the NTP settings (48 to 67, 20). */
typedef struct VLNET_TIME_PARAM {
    int32_t size; /* 292 */
    int32_t clock_size; /* 44 */
    uint16_t year; /* minus 2000 */
    uint8_t month; /* 1..12 */
    uint8_t day;
    uint8_t hour;
    uint8_t minute;
    uint8_t second;
    uint8_t reserved15;
    uint8_t time_mode; /* 0: 24 hours */
    uint8_t date_mode; /* 1: day, month, year */
    uint8_t dst; /* 1: daylight saving on */
    uint8_t dst_offset;
    uint8_t dst_mode;
    uint8_t dst_start_month;
    uint8_t dst_start_week;
    uint8_t dst_start_weekday;
    uint8_t dst_end_month;
    uint8_t dst_end_week;
    uint8_t dst_end_weekday;
    uint8_t dst_start_second;
    uint8_t dst_end_second;
    uint8_t reserved29[3];
    uint8_t dst_start_date[4]; /* three bytes each */
    uint8_t dst_start_hour[4];
    uint8_t dst_end_date[4];
    uint8_t dst_end_hour[4];
    int32_t ntp_size; /* 20 */
    uint8_t ntp_server_choice;
    uint8_t reserved53[3];
    uint8_t use_ntp; /* 1: the device takes its time from an NTP server */
    uint8_t time_zone; /* index into the device's 34 time zones, 14 = UTC */
    uint8_t reserved58[6];
    uint32_t ntp_period;
    uint32_t language_mask;
    uint8_t language;
    uint8_t video_format;
    uint8_t auto_logout;
    uint8_t reserved75;
    uint8_t display_date_mode;
    uint8_t display_time_mode;
    uint8_t reserved78;
    uint8_t show_wizard;
    uint8_t hybrid_enable;
    uint8_t vga_resolution;
    uint8_t ie_change_time; /* 1: the time above is to be set */
    uint8_t reserved83;
    uint32_t extended_language_mask;
    char ntp_server[64]; /* no NUL when it fills the field */
    uint16_t time_zone_ex;
    uint8_t watermark;
    uint8_t fisheye_or_face;
    uint32_t client_logout_time;
    uint32_t site_number;
    char service_url[128]; /* no NUL when it fills the field */
} VLNET_TIME_PARAM;
VLNET_LAYOUT_ASSERT(VLNET_TIME_PARAM, 292);
VLNET_OFFSET_ASSERT(VLNET_TIME_PARAM, clock_size, 4);
VLNET_OFFSET_ASSERT(VLNET_TIME_PARAM, year, 8);
VLNET_OFFSET_ASSERT(VLNET_TIME_PARAM, time_mode, 16);
VLNET_OFFSET_ASSERT(VLNET_TIME_PARAM, dst_end_second, 28);
VLNET_OFFSET_ASSERT(VLNET_TIME_PARAM, dst_start_date, 32);
VLNET_OFFSET_ASSERT(VLNET_TIME_PARAM, ntp_size, 48);
VLNET_OFFSET_ASSERT(VLNET_TIME_PARAM, use_ntp, 56);
VLNET_OFFSET_ASSERT(VLNET_TIME_PARAM, time_zone, 57);
VLNET_OFFSET_ASSERT(VLNET_TIME_PARAM, ntp_period, 64);
VLNET_OFFSET_ASSERT(VLNET_TIME_PARAM, display_date_mode, 76);
VLNET_OFFSET_ASSERT(VLNET_TIME_PARAM, ie_change_time, 82);
VLNET_OFFSET_ASSERT(VLNET_TIME_PARAM, ntp_server, 88);
VLNET_OFFSET_ASSERT(VLNET_TIME_PARAM, time_zone_ex, 152);
VLNET_OFFSET_ASSERT(VLNET_TIME_PARAM, service_url, 164);

/* Channel selector of a query, 36 bytes: its size, then channel c as bit
   c mod 32 of mask word c div 32 (all bits set: every channel). */
typedef struct VLNET_CHANNEL_MASK {
    int32_t size; /* 36 */
    uint32_t mask[8];
} VLNET_CHANNEL_MASK;
VLNET_LAYOUT_ASSERT(VLNET_CHANNEL_MASK, 36);

/* Callbacks of VLNetQueryParam, each with the request's user pointer: the
   header once (when the request names one), then every record; the record
   callback's result is not used. */
typedef void(VLNET_CALL* VLNET_PARAM_HEADER_CALLBACK)(const void* header, void* user);
typedef int(VLNET_CALL* VLNET_PARAM_RECORD_CALLBACK)(const void* record, void* user);

/* Request of VLNetQueryParam. It holds pointers, so its layout differs
   between builds; zero-fill it. */
typedef struct VLNET_QUERY_PARAM {
    int32_t command; /* the parameter message (VLNET_PARAM_*) */
    const VLNET_CHANNEL_MASK* channels; /* null: every channel */
    int32_t header_size; /* 0 when the message has no header */
    VLNET_PARAM_HEADER_CALLBACK header_callback; /* null: the header is not wanted */
    int32_t record_size;
    VLNET_PARAM_RECORD_CALLBACK record_callback;
    void* user;
    int32_t reserved;
} VLNET_QUERY_PARAM;

/* Request of VLNetQueryParamEx: one structure read into `buffer`. */
typedef struct VLNET_QUERY_PARAM_EX {
    int32_t command;
    int32_t reserved;
    void* buffer; /* its first int32 holds buffer_size */
    int32_t buffer_size;
    int32_t reserved2[4];
} VLNET_QUERY_PARAM_EX;

/* Request of VLNetQueryParamEx for the structure of one channel (820,
   VLNET_PARAM_LIVE_CHANNEL): {820, selector, 0, 0, structure, 1248, 1, 0}.
   Its selector sits where VLNET_QUERY_PARAM_EX keeps a reserved int, so
   with 8-byte pointers the two cannot share a layout: C++ callers hand it
   to VLNetQueryParamEx (an overload below), C callers to
   VLNetQueryChannelParamEx. It holds pointers; zero-fill it. */
typedef struct VLNET_QUERY_CHANNEL_PARAM_EX {
    int32_t command; /* a message of this form (820) */
    const VLNET_CHANNEL_MASK* channels; /* names exactly one channel (MakeChannelMask) */
    int32_t reserved[2];
    void* buffer; /* its first int32 holds buffer_size */
    int32_t buffer_size;
    int32_t record_count; /* 1 */
    int32_t reserved2;
} VLNET_QUERY_CHANNEL_PARAM_EX;

/* Request of VLNetSetParam: one structure (`record`), or a list of
   `record_count` records (`records`); the record size is the message's.
   A message with a header (505, 519, 805 ...) may send it with its list:
   the header in `record`, the list in `records`. */
typedef struct VLNET_SET_PARAM {
    int32_t command;
    const void* record; /* the structure form, or the header of a list; else null */
    const void* records; /* the list form, else null */
    int32_t record_count; /* the list form, else 0 */
    int32_t extra_word; /* a value of the message's own (596: the time-out), handed to the device; else 0 */
} VLNET_SET_PARAM;

/* Reads the message's records from the logged-in device (a media login).
   Before it returns it calls the header callback once (when the request
   has one and the message carries a header), then the record callback for
   every selected record in channel order, all on the calling thread; none
   comes after it has returned. Returns 1 on success, 2 when the user has
   no right to read them, 0 on failure (unknown handle, login not up, null
   request or record callback, a size that is not the message's, a message
   the device does not know, no answer in time). */
VLNET_API int VLNET_CALL VLNetQueryParam(int handle, const VLNET_QUERY_PARAM* request);
/* Reads one structure into the request's buffer, whose size must be the
   message's. Returns 1 with the buffer filled, 2 when the user has no
   right, 0 on failure (the buffer is then left as it was). */
VLNET_API int VLNET_CALL VLNetQueryParamEx(int handle, const VLNET_QUERY_PARAM_EX* request);
/* Reads the structure of the one channel the selector names into the
   request's buffer (820); the device answers it with that channel's mask
   word at offset 4. As VLNetQueryParamEx otherwise: waits at most
   VLNET_REPLY_TIMEOUT_MS, returns 1 with the buffer filled, 2 when the
   user has no right, 0 on failure with the buffer left as it was (also for
   a null selector, a selector naming no channel or several, a record count
   other than 1, a message of another form or another size). */
VLNET_API int VLNET_CALL VLNetQueryChannelParamEx(int handle, const VLNET_QUERY_CHANNEL_PARAM_EX* request);
/* Writes the structure, the record list or a header and its list to the
   device and waits for its answer. Returns 1 when the device took them, 2
   when the user has no right, 0 on failure (as VLNetQueryParam, neither
   form given, both for a message without a header, a message whose sizes
   the stand-in does not know). A list of 0 records answers 0 and sends
   nothing. */
VLNET_API int VLNET_CALL VLNetSetParam(int handle, const VLNET_SET_PARAM* request);

/* Why the calling thread's last VLNetQueryParam, VLNetQueryParamEx,
   VLNetSetParam, VLNetSetParamEx, VLNetSetNewDevInfoEx, VLNetRemoteTest,
   VLNetPTZControl or VLNetRemoteParamImportNew returned what it did. A write
   that got no answer may have been taken: a caller that must know reads the
   value back rather than writing it again, or says that it may have been
   taken. */
#define VLNET_ERROR_NONE 0 /* the device answered and the call took its answer (it returned 1) */
#define VLNET_ERROR_NOT_SENT                                                                                 \
    1 /* nothing reached the device: a request the call refuses, an unknown                                  \
         handle, a login that is not up */
#define VLNET_ERROR_NO_ANSWER                                                                                \
    2 /* the request went out and no answer came: none within                                                \
         VLNET_REPLY_TIMEOUT_MS, or the session dropped first */
#define VLNET_ERROR_REFUSED                                                                                  \
    3 /* the device answered with a refusal (the call returned 2 or 0), or                                   \
         with records that do not read */
/* The VLNET_ERROR_* of the calling thread's last call of those;
   VLNET_ERROR_NONE before any. Other calls leave it as it is. */
VLNET_API int VLNET_CALL VLNetGetLastError(void);

/* The word the defaults queries take: the device's factory copy. */
#define VLNET_FACTORY_DEFAULTS 217
/* As VLNetQueryParam and VLNetQueryParamEx, with the factory copy of the
   records instead of their current values: the same callbacks, all on the
   calling thread before the call returns, and the same results (1, 2 when
   the user has no right to read them, 0 on failure). `kind` must be
   VLNET_FACTORY_DEFAULTS; another answers 0 and sends nothing. Like every
   synchronous call they wait at most VLNET_REPLY_TIMEOUT_MS for the device;
   an answer that comes later is dropped and no callback follows. */
VLNET_API int VLNET_CALL VLNetQueryDefaultParam(int handle, const VLNET_QUERY_PARAM* request, int kind);
VLNET_API int VLNET_CALL VLNetQueryDefaultParamEx(int handle, const VLNET_QUERY_PARAM_EX* request, int kind);

/* Temporary parameters: lists the device builds when asked, kept nowhere. */
#define VLNET_TEMP_PARAM_LAN_CAMERAS 310 /* the IP cameras a recorder finds on its LAN */
#define VLNET_TEMP_PARAM_LAN_CAMERAS_SIZE 408

/* Request of VLNetQueryTemporaryParam: {310, 0, key, 0, 0, 4, 0, 408,
   callback, user}. It holds pointers, so its layout differs between
   builds; zero-fill it. */
typedef struct VLNET_QUERY_TEMPORARY_PARAM {
    int32_t command; /* VLNET_TEMP_PARAM_* */
    int32_t reserved;
    const void* key; /* a 4-byte copy of the login's user key (VLNET_DEVICE_INFO, user_key) */
    int32_t reserved2[2];
    int32_t key_size; /* 4 */
    int32_t reserved3;
    int32_t record_size; /* the command's record size */
    VLNET_PARAM_RECORD_CALLBACK record_callback; /* every record; its result is not used */
    void* user;
} VLNET_QUERY_TEMPORARY_PARAM;

/* Asks the logged-in device (a media login) for a temporary list and hands
   every record to the callback, in the device's order, on the calling
   thread before the call returns; none comes after it has returned. Waits
   at most VLNET_REPLY_TIMEOUT_MS. Returns 1 on success (also for a list of
   no record), 2 when the user has no right, 0 on failure (unknown handle,
   login not up, null request, key or callback, a key size other than 4, a
   record size that is not the command's, a key the device does not take,
   no answer in time). */
VLNET_API int VLNET_CALL VLNetQueryTemporaryParam(int handle, const VLNET_QUERY_TEMPORARY_PARAM* request);

/* ---- Device name and type (message 700) ------------------------------ */

/* What the device-information record of message 700 (VLNetSetParamEx,
   VLNET_PARAM_DEVICE_INFO_SIZE bytes, every byte not named here 0) says of
   a new device name and type: word 1 says which of the two it changes, and
   each text is UTF-8 of at most 31 bytes, zero-padded to its 32-byte field. */
#define VLNET_DEVICE_INFO_CHANGES 4 /* offset of the change flags (uint32) */
#define VLNET_DEVICE_INFO_TYPE_CHANGED 0x10
#define VLNET_DEVICE_INFO_NAME_CHANGED 0x20
#define VLNET_DEVICE_INFO_TYPE 136 /* offset of the device type */
#define VLNET_DEVICE_INFO_NAME 168 /* offset of the device name */
#define VLNET_DEVICE_INFO_TEXT_SIZE 32
VLNET_STATIC_ASSERT(VLNET_DEVICE_INFO_TYPE + VLNET_DEVICE_INFO_TEXT_SIZE <= VLNET_DEVICE_INFO_NAME
        && VLNET_DEVICE_INFO_NAME + VLNET_DEVICE_INFO_TEXT_SIZE <= VLNET_PARAM_DEVICE_INFO_SIZE,
    "message 700: name and type");

/* The device-information record of message 700 whole, as the network and
   product settings write it: word 1 says which fields the device takes
   (the VLNET_DEVICE_INFO_*_CHANGED bits; only fields whose bit is set are
   filled), texts UTF-8 and zero-padded, each at most its field less one
   byte. */
#define VLNET_DEVICE_INFO_BOARD_NAME_CHANGED 0x01
#define VLNET_DEVICE_INFO_PRODUCT_TYPE_CHANGED 0x08
#define VLNET_DEVICE_INFO_CUSTOM_TYPE_CHANGED 0x40
#define VLNET_DEVICE_INFO_FUNCTION_CODE_CHANGED 0x80
typedef struct VLNET_DEVICE_INFO_RECORD {
    uint32_t size; /* VLNET_PARAM_DEVICE_INFO_SIZE */
    uint32_t changes; /* VLNET_DEVICE_INFO_*_CHANGED */
    uint8_t reserved8[8];
    char main_board_name[56];
    char product_type[64];
    char device_type[VLNET_DEVICE_INFO_TEXT_SIZE];
    char device_name[VLNET_DEVICE_INFO_TEXT_SIZE];
    char custom_type[32];
    int64_t function_code;
    uint8_t reserved240[792];
} VLNET_DEVICE_INFO_RECORD;
VLNET_LAYOUT_ASSERT(VLNET_DEVICE_INFO_RECORD, VLNET_PARAM_DEVICE_INFO_SIZE);
VLNET_OFFSET_ASSERT(VLNET_DEVICE_INFO_RECORD, changes, VLNET_DEVICE_INFO_CHANGES);
VLNET_OFFSET_ASSERT(VLNET_DEVICE_INFO_RECORD, main_board_name, 16);
VLNET_OFFSET_ASSERT(VLNET_DEVICE_INFO_RECORD, product_type, 72);
VLNET_OFFSET_ASSERT(VLNET_DEVICE_INFO_RECORD, device_type, VLNET_DEVICE_INFO_TYPE);
VLNET_OFFSET_ASSERT(VLNET_DEVICE_INFO_RECORD, device_name, VLNET_DEVICE_INFO_NAME);
VLNET_OFFSET_ASSERT(VLNET_DEVICE_INFO_RECORD, custom_type, 200);
VLNET_OFFSET_ASSERT(VLNET_DEVICE_INFO_RECORD, function_code, 232);

/* ---- Users by message (VLNET_PARAM_USERS) ----------------------------- */

/* The header of the user list, 48 bytes: three texts of the device. */
typedef struct VLNET_USER_HEADER {
    char text[3][16];
} VLNET_USER_HEADER;
VLNET_LAYOUT_ASSERT(VLNET_USER_HEADER, VLNET_PARAM_USERS_HEADER_SIZE);

/* One user of the device, 272 bytes. A device keeps passwords either in the
   8-byte slots or in the 32-byte ones (VLNET_F228_C32_PASSWORD of its
   device information); the other slots are zero. Texts fill their slot
   without a NUL when they are as long as it. The records carry passwords:
   on the wire they travel sealed (PROTOCOL.md, "Sealed records"). */
typedef struct VLNET_USER_RECORD {
    int32_t size; /* 272 */
    uint8_t reserved4[4];
    char password[8]; /* 8-byte layout */
    char password2[8]; /* 8-byte layout: the confirmation of a change */
    char user_name[10]; /* 8-byte layout: the user's name */
    uint8_t have_switch; /* 1: the record's password is a change (devices take any that differs) */
    uint8_t enabled; /* 1: the user may log in */
    uint8_t admin; /* 1: an administrator */
    uint8_t reserved37[43];
    char c32_password[32]; /* 32-byte layout */
    char user_name2[32]; /* 32-byte layout: the user's name */
    uint8_t reserved144[128];
} VLNET_USER_RECORD;
VLNET_LAYOUT_ASSERT(VLNET_USER_RECORD, VLNET_PARAM_USERS_SIZE);
VLNET_OFFSET_ASSERT(VLNET_USER_RECORD, password, 8);
VLNET_OFFSET_ASSERT(VLNET_USER_RECORD, password2, 16);
VLNET_OFFSET_ASSERT(VLNET_USER_RECORD, user_name, 24);
VLNET_OFFSET_ASSERT(VLNET_USER_RECORD, have_switch, 34);
VLNET_OFFSET_ASSERT(VLNET_USER_RECORD, c32_password, 80);
VLNET_OFFSET_ASSERT(VLNET_USER_RECORD, user_name2, 112);

/* Remote test commands (VLNetRemoteTest). */
#define VLNET_TEST_REBOOT 303

/* Reply callback of a remote test: the test's command, the device's reply
   bytes and their length, and the request's user pointer. A reply of no
   bytes comes with length 0 and a pointer that is not null. The bytes live
   only during the call. */
typedef void(VLNET_CALL* VLNET_REMOTE_TEST_CALLBACK)(
    uint16_t command, const char* reply, int32_t length, void* user);

/* Request of VLNetRemoteTest, VLNetRemoteTestEx and VLNetRemoteTestStopEx:
   {command, data, data size, user, callback, time-out}. A reboot is
   {303, 0, 0, user, callback, 0}. It holds pointers; zero-fill it. */
typedef struct VLNET_REMOTE_TEST {
    int32_t command; /* VLNET_TEST_* or another test command, 0 to 65535 */
    const void* data; /* the command's data block, or null */
    int32_t data_size; /* its size in bytes, 0 to 4194292; 0 without data */
    void* user;
    VLNET_REMOTE_TEST_CALLBACK callback; /* may be null: no reply is handed over */
    int32_t timeout_ms; /* replies are awaited this long after the last one; 0: until the last */
} VLNET_REMOTE_TEST;

/* Hands the logged-in device (media logins only) a test command with its
   data block, both copied before the call returns. Returns non-zero when
   the device accepted it, 0 on failure (no reply comes). The device's
   replies (none, one or several) then reach the callback on the
   connection's callback thread, possibly after the call has returned,
   until the device's last reply, the time-out, or the connection's stop or
   drop. A reboot drops the session, which reconnects by itself once the
   device is back. */
VLNET_API int VLNET_CALL VLNetRemoteTest(int handle, const VLNET_REMOTE_TEST* request);
/* The same for a test that runs until it is stopped or replies for the
   last time: returns the test's handle (never 0), 0 on failure. */
VLNET_API int VLNET_CALL VLNetRemoteTestEx(int handle, const VLNET_REMOTE_TEST* request);
/* Stops the test `test` of VLNetRemoteTestEx on the login `handle`
   (`request` may be null; it is not read). Returns once no reply of that
   test runs or will run (inside that test's own callback: at once, the
   running reply being the last); 1 when the test was running, else 0. The
   device is told to drop it. */
VLNET_API int VLNET_CALL VLNetRemoteTestStopEx(int handle, const VLNET_REMOTE_TEST* request, int test);

/* ---- Stream and OSD records (messages 570..573) ----------------------- */

/* Codecs of a stream record's video_enc_type. */
#define VLNET_CODEC_H264 0
#define VLNET_CODEC_H265 1
#define VLNET_CODEC_MJPEG 2
#define VLNET_CODEC_H264_PLUS 3
#define VLNET_CODEC_H265_PLUS 4

/* One resolution a stream offers, 12 bytes; an entry of width 0 offers
   nothing. */
typedef struct VLNET_RESOLUTION_ENTRY {
    uint8_t frame_rate_min;
    uint8_t frame_rate_max;
    uint8_t reserved2[2];
    uint16_t width;
    uint16_t height;
    uint32_t bitrate_range; /* the highest custom bitrate at this resolution, kbit/s */
} VLNET_RESOLUTION_ENTRY;
VLNET_LAYOUT_ASSERT(VLNET_RESOLUTION_ENTRY, 12);
VLNET_OFFSET_ASSERT(VLNET_RESOLUTION_ENTRY, width, 4);
VLNET_OFFSET_ASSERT(VLNET_RESOLUTION_ENTRY, bitrate_range, 8);

/* Bits of a stream record's flags. */
#define VLNET_STREAM_FLAG_USE_JPEG 0x01 /* the stream may carry JPEG pictures */
#define VLNET_STREAM_FLAG_HIDE_ENC_TYPE 0x02 /* the client shows no codec choice */

/* The encoding of one stream of one channel (messages 570 main, 571 sub,
   572 mobile), 132 bytes. A write takes the whole record back; the device
   reads the settings below and ignores the rest. */
typedef struct VLNET_STREAM_PARAM {
    int32_t size; /* 132 */
    uint32_t channel_mask; /* the record's channel mask word: 1 << c below 32, 0xFFFF0000 | c from 32 */
    uint8_t bitrate_mode; /* 0: a predefined level (bitrate), else custom_bitrate */
    uint8_t bitrate; /* the predefined level, an index into the device's list */
    uint16_t custom_bitrate; /* kbit/s */
    uint8_t bitrate_type; /* 0 constant, 1 variable */
    uint8_t video_quality;
    uint8_t audio_switch;
    uint8_t resolution_count; /* the entries the stream offers */
    uint8_t iframe_interval; /* frames */
    uint8_t fps;
    uint8_t resolution_index; /* into resolutions */
    uint8_t have_audio;
    VLNET_RESOLUTION_ENTRY resolutions[8]; /* what the stream offers */
    uint8_t video_switch;
    uint8_t audio_enc_type;
    uint8_t video_enc_type; /* VLNET_CODEC_* */
    uint8_t profile_level;
    uint8_t used_enc_type; /* bit VLNET_CODEC_*: the codecs the stream offers */
    uint8_t amr_switch;
    uint8_t sole_resolution_mode;
    uint8_t flags; /* VLNET_STREAM_FLAG_*; the other bits are the device's own */
    uint8_t reserved124[8];
} VLNET_STREAM_PARAM;
VLNET_LAYOUT_ASSERT(VLNET_STREAM_PARAM, VLNET_PARAM_STREAM_SIZE);
VLNET_OFFSET_ASSERT(VLNET_STREAM_PARAM, bitrate_mode, 8);
VLNET_OFFSET_ASSERT(VLNET_STREAM_PARAM, bitrate, 9);
VLNET_OFFSET_ASSERT(VLNET_STREAM_PARAM, custom_bitrate, 10);
VLNET_OFFSET_ASSERT(VLNET_STREAM_PARAM, fps, 17);
VLNET_OFFSET_ASSERT(VLNET_STREAM_PARAM, resolution_index, 18);
VLNET_OFFSET_ASSERT(VLNET_STREAM_PARAM, resolutions, 20);
VLNET_OFFSET_ASSERT(VLNET_STREAM_PARAM, resolutions[1].width, 36);
VLNET_OFFSET_ASSERT(VLNET_STREAM_PARAM, resolutions[7].height, 110);
VLNET_OFFSET_ASSERT(VLNET_STREAM_PARAM, video_enc_type, 118);
VLNET_OFFSET_ASSERT(VLNET_STREAM_PARAM, bitrate_type, 12);
VLNET_OFFSET_ASSERT(VLNET_STREAM_PARAM, have_audio, 19);
VLNET_OFFSET_ASSERT(VLNET_STREAM_PARAM, video_switch, 116);
VLNET_OFFSET_ASSERT(VLNET_STREAM_PARAM, flags, 123);

/* The mobile stream of one channel in area form (message 704), 160 bytes:
   the part of the picture the stream encodes, and the stream record. */
typedef struct VLNET_AREA_ENCODE_PARAM {
    int32_t size; /* 160 */
    uint32_t channel_mask;
    int16_t picture_width; /* of the whole picture */
    int16_t picture_height;
    int16_t area_x;
    int16_t area_y;
    int16_t area_width;
    int16_t area_height;
    VLNET_STREAM_PARAM stream; /* its own size and mask words as a stream record's */
    uint8_t area_switch; /* 1: only the area is encoded */
    uint8_t reserved153[7];
} VLNET_AREA_ENCODE_PARAM;
VLNET_LAYOUT_ASSERT(VLNET_AREA_ENCODE_PARAM, VLNET_PARAM_AREA_ENCODE_SIZE);
VLNET_OFFSET_ASSERT(VLNET_AREA_ENCODE_PARAM, area_x, 12);
VLNET_OFFSET_ASSERT(VLNET_AREA_ENCODE_PARAM, stream, 20);
VLNET_OFFSET_ASSERT(VLNET_AREA_ENCODE_PARAM, area_switch, 152);

/* ---- Recording configuration and status (messages 519, 702) ---------- */

/* The device's recording settings, sent before the channels' records of
   message 519, 8 bytes. */
typedef struct VLNET_RECORD_CONFIG_HEADER {
    int32_t size; /* 8 */
    uint8_t record_mode;
    uint8_t pack_time; /* minutes a file holds */
    uint8_t pre_record_time; /* seconds */
    uint8_t redundant_record;
} VLNET_RECORD_CONFIG_HEADER;
VLNET_LAYOUT_ASSERT(VLNET_RECORD_CONFIG_HEADER, VLNET_PARAM_RECORD_CONFIG_HEADER_SIZE);

/* The recording configuration of one channel (message 519), 116 bytes. */
typedef struct VLNET_RECORD_CONFIG_PARAM {
    int32_t size; /* 116 */
    uint32_t channel_mask;
    uint8_t record_on;
    uint8_t record_stream; /* 0 main, 1 sub */
    uint8_t pre_record_on;
    uint8_t record_audio;
    VLNET_RESOLUTION_ENTRY resolutions[8]; /* what the recorded stream offers */
    uint8_t resolution_count;
    uint8_t resolution_index;
    uint8_t reserved110;
    uint8_t offline_record_on; /* records while the camera is offline (on its own card) */
    uint8_t reserved112;
    uint8_t enc_type_list; /* bit VLNET_CODEC_* */
    uint8_t enc_type; /* VLNET_CODEC_* */
    uint8_t page_bits;
} VLNET_RECORD_CONFIG_PARAM;
VLNET_LAYOUT_ASSERT(VLNET_RECORD_CONFIG_PARAM, VLNET_PARAM_RECORD_CONFIG_SIZE);
VLNET_OFFSET_ASSERT(VLNET_RECORD_CONFIG_PARAM, resolutions, 12);
VLNET_OFFSET_ASSERT(VLNET_RECORD_CONFIG_PARAM, resolution_count, 108);
VLNET_OFFSET_ASSERT(VLNET_RECORD_CONFIG_PARAM, offline_record_on, 111);
VLNET_OFFSET_ASSERT(VLNET_RECORD_CONFIG_PARAM, page_bits, 115);

/* The recording status of one channel (message 702, read only), 32 bytes.
   A channel whose status the device does not know has mask word 0. */
typedef struct VLNET_RECORD_STATUS_PARAM {
    int32_t size; /* 32 */
    uint32_t channel_mask;
    uint8_t recording;
    uint8_t record_type; /* 0 schedule, 1 manual, 2 alarm */
    uint8_t fps;
    uint8_t reserved11;
    uint32_t bitrate; /* kbit/s */
    uint16_t width; /* 65535 with height 0: no picture */
    uint16_t height;
    uint8_t record_stream;
    uint8_t record_on;
    uint8_t reserved22[10];
} VLNET_RECORD_STATUS_PARAM;
VLNET_LAYOUT_ASSERT(VLNET_RECORD_STATUS_PARAM, VLNET_PARAM_RECORD_STATUS_SIZE);
VLNET_OFFSET_ASSERT(VLNET_RECORD_STATUS_PARAM, bitrate, 12);
VLNET_OFFSET_ASSERT(VLNET_RECORD_STATUS_PARAM, record_on, 21);

/* Date formats of an OSD record (the high nibble of time_date_mode). */
#define VLNET_OSD_DATE_YMD 0 /* YYYY-MM-DD */
#define VLNET_OSD_DATE_MDY 1 /* MM-DD-YYYY */
#define VLNET_OSD_DATE_DMY 2 /* DD-MM-YYYY */
/* Time modes (its low nibble). */
#define VLNET_OSD_TIME_24H 0
#define VLNET_OSD_TIME_12H 1
/* The time and date modes in one byte, and back. */
#define VLNET_OSD_TIME_DATE(time_mode, date_mode) ((uint8_t)(((time_mode)&0x0F) | (((date_mode)&0x0F) << 4)))
#define VLNET_OSD_TIME_MODE(byte) ((byte)&0x0F)
#define VLNET_OSD_DATE_MODE(byte) (((byte) >> 4) & 0x0F)
#define VLNET_OSD_ROWS 11 /* multi-row OSD lines of the first block */
#define VLNET_OSD_ROWS2 9 /* ... of the second */
#define VLNET_OSD_ROW_SIZE 64

/* The on-screen display of one channel (message 573), 1696 bytes:
   positions, the channel names, the date and time display, the multi-row
   OSD texts, the watermark and four colours. Texts are UTF-8,
   NUL-terminated when shorter than their field. */
typedef struct VLNET_OSD_PARAM {
    int32_t size; /* 1696 */
    uint32_t channel_mask; /* the record's channel mask word, as the stream record's */
    uint16_t name_x;
    uint16_t name_y;
    uint16_t date_x;
    uint16_t date_y;
    char name[40];
    uint8_t show_name; /* non-zero: shown */
    uint8_t show_date; /* in the preview */
    uint8_t time_date_mode; /* bits 0-3 VLNET_OSD_TIME_*, bits 4-7 VLNET_OSD_DATE_* */
    uint8_t flicker_ctrl;
    uint8_t display_rule;
    uint8_t covert;
    uint8_t transparent;
    uint8_t show_date_in_records;
    uint8_t ahd_qe_switch;
    uint8_t new_name_flag; /* the device's: the new name below is offered */
    uint8_t name2_enable; /* the device's: the second name is offered */
    uint8_t new_osd_len_enable; /* the device's */
    uint8_t new_name_length; /* the device's */
    uint8_t reserved69;
    uint8_t show_live_fps;
    uint8_t signal_strength;
    char new_name[128];
    uint16_t name2_x;
    uint16_t name2_y;
    uint16_t watermark_x;
    uint16_t watermark_y;
    uint8_t show_name2;
    uint8_t reserved209[7];
    char name2[40];
    uint32_t rows_x; /* multi-row OSD position */
    uint32_t rows_y;
    char rows[VLNET_OSD_ROWS][VLNET_OSD_ROW_SIZE];
    uint8_t rows_enable; /* the device's: multi-row OSD offered */
    uint8_t show_rows;
    uint8_t alignment;
    uint8_t watermark;
    uint8_t font_size;
    uint8_t reserved973[3];
    char rows2[VLNET_OSD_ROWS2][VLNET_OSD_ROW_SIZE];
    uint8_t colours[4][4];
    uint8_t reserved1568[128];
} VLNET_OSD_PARAM;
VLNET_LAYOUT_ASSERT(VLNET_OSD_PARAM, VLNET_PARAM_OSD_SIZE);
VLNET_OFFSET_ASSERT(VLNET_OSD_PARAM, name_x, 8);
VLNET_OFFSET_ASSERT(VLNET_OSD_PARAM, date_y, 14);
VLNET_OFFSET_ASSERT(VLNET_OSD_PARAM, name, 16);
VLNET_OFFSET_ASSERT(VLNET_OSD_PARAM, show_name, 56);
VLNET_OFFSET_ASSERT(VLNET_OSD_PARAM, time_date_mode, 58);
VLNET_OFFSET_ASSERT(VLNET_OSD_PARAM, flicker_ctrl, 59);
VLNET_OFFSET_ASSERT(VLNET_OSD_PARAM, signal_strength, 71);
VLNET_OFFSET_ASSERT(VLNET_OSD_PARAM, new_name, 72);
VLNET_OFFSET_ASSERT(VLNET_OSD_PARAM, name2_x, 200);
VLNET_OFFSET_ASSERT(VLNET_OSD_PARAM, show_name2, 208);
VLNET_OFFSET_ASSERT(VLNET_OSD_PARAM, name2, 216);
VLNET_OFFSET_ASSERT(VLNET_OSD_PARAM, rows_x, 256);
VLNET_OFFSET_ASSERT(VLNET_OSD_PARAM, rows, 264);
VLNET_OFFSET_ASSERT(VLNET_OSD_PARAM, rows_enable, 968);
VLNET_OFFSET_ASSERT(VLNET_OSD_PARAM, font_size, 972);
VLNET_OFFSET_ASSERT(VLNET_OSD_PARAM, rows2, 976);
VLNET_OFFSET_ASSERT(VLNET_OSD_PARAM, colours, 1552);

/* ---- IP channels of a recorder (530, 310, 848) ----------------------- */

/* One IP channel of a recorder (message 530), 768 bytes: the camera bound
   to it (address, port, login), what the recorder learnt of the camera,
   the alias and the PoE settings. Addresses of four octets hold the first
   octet first; texts are NUL-terminated when shorter than their field. */
typedef struct VLNET_IP_CHANNEL_PARAM {
    int32_t size; /* 768 */
    uint32_t channel_mask; /* the record's channel mask word */
    uint8_t ip[4];
    uint32_t port;
    char user[36];
    char password[36];
    uint8_t camera_channel; /* the channel on the camera */
    uint8_t protocol;
    uint8_t enabled; /* 0: the channel is not bound */
    uint8_t camera_channels; /* the camera's channel count */
    uint8_t status; /* 1: the recorder reaches the camera */
    uint8_t version;
    uint8_t switch_mode;
    uint8_t reserved95;
    uint32_t device_type_low; /* the camera's 64-bit device-type word */
    uint32_t device_type_high;
    char mac[36];
    char camera_name[36];
    char device_type[36];
    char manufacturer[36];
    char software_version[36];
    uint8_t mask[4];
    char alias[36];
    uint8_t alias_position;
    uint8_t reserved325[3];
    char address[64]; /* the camera's address as text */
    uint8_t gateway[4];
    uint8_t dns1[4];
    uint8_t dns2[4];
    uint32_t web_port;
    uint8_t switch_flag;
    uint8_t switch_port;
    char p2p_uid[32];
    uint8_t poe_flag;
    uint8_t reserved443;
    uint8_t poe_phy_mode;
    uint8_t reserved445[3];
    uint8_t multi_channels[8];
    char ipv6[64];
    uint8_t reserved520[248];
} VLNET_IP_CHANNEL_PARAM;
VLNET_LAYOUT_ASSERT(VLNET_IP_CHANNEL_PARAM, VLNET_PARAM_IP_CHANNELS_SIZE);
VLNET_OFFSET_ASSERT(VLNET_IP_CHANNEL_PARAM, port, 12);
VLNET_OFFSET_ASSERT(VLNET_IP_CHANNEL_PARAM, camera_channel, 88);
VLNET_OFFSET_ASSERT(VLNET_IP_CHANNEL_PARAM, enabled, 90);
VLNET_OFFSET_ASSERT(VLNET_IP_CHANNEL_PARAM, device_type_low, 96);
VLNET_OFFSET_ASSERT(VLNET_IP_CHANNEL_PARAM, mac, 104);
VLNET_OFFSET_ASSERT(VLNET_IP_CHANNEL_PARAM, mask, 284);
VLNET_OFFSET_ASSERT(VLNET_IP_CHANNEL_PARAM, alias_position, 324);
VLNET_OFFSET_ASSERT(VLNET_IP_CHANNEL_PARAM, address, 328);
VLNET_OFFSET_ASSERT(VLNET_IP_CHANNEL_PARAM, web_port, 404);
VLNET_OFFSET_ASSERT(VLNET_IP_CHANNEL_PARAM, p2p_uid, 410);
VLNET_OFFSET_ASSERT(VLNET_IP_CHANNEL_PARAM, poe_flag, 442);
VLNET_OFFSET_ASSERT(VLNET_IP_CHANNEL_PARAM, multi_channels, 448);
VLNET_OFFSET_ASSERT(VLNET_IP_CHANNEL_PARAM, ipv6, 456);

/* One camera a recorder finds on its LAN (temporary list 310), 408 bytes. */
typedef struct VLNET_LAN_CAMERA {
    uint32_t reserved0;
    uint8_t ip[4];
    uint8_t mask[4];
    uint8_t gateway[4];
    uint8_t dns1[4];
    uint8_t dns2[4];
    uint32_t port;
    uint32_t web_port;
    char device_class[8]; /* "IPC", "NVR" ... */
    char user[36];
    char password[36];
    uint8_t reserved112[36];
    uint8_t protocol;
    uint8_t channels;
    uint8_t version;
    uint8_t switch_mode;
    char mac[36];
    uint8_t switch_flag;
    uint8_t switch_port;
    uint8_t reserved190[2];
    uint32_t device_type_low;
    uint32_t device_type_high;
    char hardware[36];
    char software_version[36];
    char device_type[24];
    char manufacturer[40];
    uint8_t multi_channels[8];
    char ipv6[64];
} VLNET_LAN_CAMERA;
VLNET_LAYOUT_ASSERT(VLNET_LAN_CAMERA, VLNET_TEMP_PARAM_LAN_CAMERAS_SIZE);
VLNET_OFFSET_ASSERT(VLNET_LAN_CAMERA, port, 24);
VLNET_OFFSET_ASSERT(VLNET_LAN_CAMERA, device_class, 32);
VLNET_OFFSET_ASSERT(VLNET_LAN_CAMERA, protocol, 148);
VLNET_OFFSET_ASSERT(VLNET_LAN_CAMERA, mac, 152);
VLNET_OFFSET_ASSERT(VLNET_LAN_CAMERA, device_type_low, 192);
VLNET_OFFSET_ASSERT(VLNET_LAN_CAMERA, device_type, 272);
VLNET_OFFSET_ASSERT(VLNET_LAN_CAMERA, manufacturer, 296);
VLNET_OFFSET_ASSERT(VLNET_LAN_CAMERA, ipv6, 344);

/* The new network settings of one camera on a recorder's LAN (message
   848, a list of one record, write only), 832 bytes. The addresses take
   64 bytes each: four octets, then zeros. */
typedef struct VLNET_CAMERA_NETWORK_PARAM {
    int32_t size; /* 832 */
    uint32_t channel_mask;
    uint32_t device_type_low;
    uint32_t device_type_high;
    uint32_t http_port;
    uint32_t media_port;
    uint32_t protocol;
    uint8_t version;
    uint8_t network_mode;
    uint8_t reserved30[30];
    char device_type[64];
    char manufacturer[64];
    char device_version[64];
    uint8_t old_ip[64]; /* the camera's address now */
    uint8_t new_ip[64];
    uint8_t mask[64];
    uint8_t gateway[64];
    char mac[64];
    uint8_t dns1[64];
    uint8_t dns2[64];
    char user[32];
    char password[32];
    char ipv6[64];
    uint32_t reserved828;
} VLNET_CAMERA_NETWORK_PARAM;
VLNET_LAYOUT_ASSERT(VLNET_CAMERA_NETWORK_PARAM, VLNET_PARAM_CAMERA_NETWORK_SIZE);
VLNET_OFFSET_ASSERT(VLNET_CAMERA_NETWORK_PARAM, version, 28);
VLNET_OFFSET_ASSERT(VLNET_CAMERA_NETWORK_PARAM, device_type, 60);
VLNET_OFFSET_ASSERT(VLNET_CAMERA_NETWORK_PARAM, old_ip, 252);
VLNET_OFFSET_ASSERT(VLNET_CAMERA_NETWORK_PARAM, mac, 508);
VLNET_OFFSET_ASSERT(VLNET_CAMERA_NETWORK_PARAM, user, 700);
VLNET_OFFSET_ASSERT(VLNET_CAMERA_NETWORK_PARAM, ipv6, 764);

/* ---- Restoring defaults (message 521) ------------------------------- */

/* Network modes of the reset record. */
#define VLNET_RESET_NETWORK_KEEP 0 /* the network category is not reset */
#define VLNET_RESET_NETWORK_ALL 1 /* reset, the address and ports included */
#define VLNET_RESET_NETWORK_EXCEPT_PARAMS 2 /* reset, but the address, mask, gateway, DNS and ports stay */

/* The reset record of message VLNET_PARAM_RESET, 24 bytes, written with
   VLNetSetParam in the structure form: every category set to 1 returns to
   its factory defaults; the device reboots afterwards. Accounts and the
   activation are not touched. */
typedef struct VLNET_RESET_PARAM {
    int32_t size; /* 24 */
    uint8_t display; /* channel display: names, OSD, streams */
    uint8_t record;
    uint8_t network; /* VLNET_RESET_NETWORK_* */
    uint8_t alarm;
    uint8_t device; /* storage and attached devices */
    uint8_t system;
    uint8_t advanced; /* events */
    uint8_t intelligent; /* AI analytics */
    uint8_t pairing; /* paired wireless cameras */
    uint8_t reserved13[11];
} VLNET_RESET_PARAM;
VLNET_LAYOUT_ASSERT(VLNET_RESET_PARAM, 24);
VLNET_OFFSET_ASSERT(VLNET_RESET_PARAM, display, 4);
VLNET_OFFSET_ASSERT(VLNET_RESET_PARAM, network, 6);
VLNET_OFFSET_ASSERT(VLNET_RESET_PARAM, alarm, 7);
VLNET_OFFSET_ASSERT(VLNET_RESET_PARAM, device, 8);
VLNET_OFFSET_ASSERT(VLNET_RESET_PARAM, system, 9);
VLNET_OFFSET_ASSERT(VLNET_RESET_PARAM, advanced, 10);
VLNET_OFFSET_ASSERT(VLNET_RESET_PARAM, intelligent, 11);
VLNET_OFFSET_ASSERT(VLNET_RESET_PARAM, pairing, 12);

/* ---- Asynchronous JSON requests -------------------------------------- */

/* An asynchronous JSON request as callers hand it over: five words and one
   byte, 21 bytes without padding (the same layout as the wrapper's
   vl_async_json_request). Word 0 is the parameter message; the others and
   the byte belong to the request's kind. */
#pragma pack(push, 1)
typedef struct VLNET_ASYNC_JSON_REQUEST {
    int32_t words[5];
    uint8_t flag;
} VLNET_ASYNC_JSON_REQUEST;
VLNET_LAYOUT_ASSERT(VLNET_ASYNC_JSON_REQUEST, 21);
VLNET_OFFSET_ASSERT(VLNET_ASYNC_JSON_REQUEST, flag, 20);
/* The query record, 276 bytes: the request, then zeros. */
typedef struct VLNET_ASYNC_JSON_QUERY {
    VLNET_ASYNC_JSON_REQUEST request;
    uint8_t reserved[255];
} VLNET_ASYNC_JSON_QUERY;
VLNET_LAYOUT_ASSERT(VLNET_ASYNC_JSON_QUERY, 276);
/* The set record, 268 bytes: the request, then zeros. */
typedef struct VLNET_ASYNC_JSON_SET {
    VLNET_ASYNC_JSON_REQUEST request;
    uint8_t reserved[247];
} VLNET_ASYNC_JSON_SET;
VLNET_LAYOUT_ASSERT(VLNET_ASYNC_JSON_SET, 268);
#pragma pack(pop)

/* Start an asynchronous JSON query or set on a logged-in connection.
   Return a request number (positive), or 0 for an unknown handle, a
   connection that is not logged in, or a null record. The stand-in records
   the request; its devices send no answer yet. */
VLNET_API int VLNET_CALL VLNetAsyncStartQueryParamJson(int handle, const VLNET_ASYNC_JSON_QUERY* query);
VLNET_API int VLNET_CALL VLNetAsyncStartSetParamJson(int handle, const VLNET_ASYNC_JSON_SET* set);
/* Ends request `request` of the connection. Returns 1 when it was running,
   else 0. */
VLNET_API int VLNET_CALL VLNetAsyncStopQueryParamJson(int handle, int request);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
/* The channel-structure form by the name the calling code uses for every
   structure query (outside the C linkage block: C has no overloads). */
inline int VLNetQueryParamEx(int handle, const VLNET_QUERY_CHANNEL_PARAM_EX* request)
{
    return VLNetQueryChannelParamEx(handle, request);
}
#endif
