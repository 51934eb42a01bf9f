#pragma once
/* VLNet: the media of a logged-in device: its recorded files and their
   downloads, the snapshot, PTZ and the face and object reports. */
#include "base.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Downloads -------------------------------------------------------- */

/* Handlers of a download; `context` is the request's context. They run on
   the login connection's dispatch thread, one at a time and in order; none
   runs before the start call has returned the download's handle, and none
   after VLNetStopDownloadFile of it has returned. */
/* A status (VLNET_DOWNLOAD_*, or any code the device sends) and its value:
   the percent done for VLNET_DOWNLOAD_PERCENT, the percent so far for the
   others. */
typedef void(VLNET_CALL* VLNET_DOWNLOAD_STATUS_CALLBACK)(int32_t code, uint32_t value, void* context);
/* A text the device sends for the caller unchanged. */
typedef void(VLNET_CALL* VLNET_DOWNLOAD_TEXT_CALLBACK)(const char* text, void* context);
/* The next block of the recording file, valid during the call only.
   Answer 0 to hold the download: the same block comes again
   VLNET_DOWNLOAD_HOLD_MS later, and nothing more is read from the device
   meanwhile; any other answer takes it. */
typedef int32_t(VLNET_CALL* VLNET_DOWNLOAD_DATA_CALLBACK)(const char* data, int32_t length, void* context);

/* Statuses of the status handler. */
#define VLNET_DOWNLOAD_CLOSE 290 /* the connection ended before the end */
#define VLNET_DOWNLOAD_OK 291 /* every byte is written and the file closed */
#define VLNET_DOWNLOAD_NO_FILE 292 /* the device has no such recording */
#define VLNET_DOWNLOAD_STORAGE_ERROR 294 /* a recording file, the device's or ours, cannot be stored */
#define VLNET_DOWNLOAD_PERCENT 295 /* the value is the percent done */
#define VLNET_DOWNLOAD_DEVICE_PLAYBACK 306
#define VLNET_DOWNLOAD_HDD_FORMAT 307
#define VLNET_DOWNLOAD_NO_BANDWIDTH 308
#define VLNET_DOWNLOAD_NO_AUTHORITY 310 /* the user lacks the playback right */
#define VLNET_DOWNLOAD_MODIFY_HDD 311
/* How long a held block waits before it is offered again. */
#define VLNET_DOWNLOAD_HOLD_MS 100

/* The record forms of VLNET_DOWNLOAD_BY_FILE. */
#define VLNET_DOWNLOAD_RECORD_INFO 1 /* record: a VLNET_RECORD_INFO */
#define VLNET_DOWNLOAD_RECORD_INFO_EX 2 /* a VLNET_RECORD_INFO_EX */
#define VLNET_DOWNLOAD_RECORD_INFO_ARR 3 /* a VLNET_RECORD_INFO_ARR */

/* The request of VLNetStartDownloadByFile (264 bytes on the 32-bit build);
   zero-fill it. Copied during the call: the record, the file name and
   every text too. */
typedef struct VLNET_DOWNLOAD_BY_FILE {
    int32_t channel; /* 0 = the first */
    uint8_t stream_type; /* VLNET_STREAM_MAIN ... */
    uint8_t reserved5[3];
    int32_t form; /* VLNET_DOWNLOAD_RECORD_... */
    const void* record; /* the recorded file, of the form's record */
    char* file_name; /* the file to write (NUL-terminated), or NULL/empty: none */
    int32_t one; /* 1 */
    VLNET_DOWNLOAD_STATUS_CALLBACK status_callback; /* or NULL */
    void* context;
    int32_t max_file_size; /* bytes of one file before the next begins; 0 or less: no limit */
    uint8_t reserved36[8];
    VLNET_DOWNLOAD_TEXT_CALLBACK text_callback; /* or NULL */
    VLNET_DOWNLOAD_DATA_CALLBACK data_callback; /* or NULL */
    const char* password; /* protects the files written, or NULL */
    uint32_t type_words[4];
    const char* record_type_arr; /* JSON array text of record types, or NULL */
    const char* request; /* the caller's request text, or NULL; for the log */
    const char* exe_name; /* a player to put beside the file, or NULL; not supported */
    uint8_t reserved84[180];
} VLNET_DOWNLOAD_BY_FILE;
VLNET_OFFSET_ASSERT(VLNET_DOWNLOAD_BY_FILE, form, 8);

/* The request of VLNetStartDownloadByTime (544 bytes on the 32-bit build);
   zero-fill it. Copied during the call, its texts too. */
typedef struct VLNET_DOWNLOAD_BY_TIME {
    int32_t channel;
    uint32_t record_type; /* type bits; 0: every type */
    uint8_t stream_type;
    uint8_t reserved9[7];
    VLNET_TIME begin;
    VLNET_TIME end;
    char file_name[256]; /* NUL-terminated; empty: no file */
    int32_t one; /* 1 */
    uint8_t reserved292[4];
    uint64_t total_bytes; /* the caller's byte count of the range, or 0 */
    VLNET_DOWNLOAD_STATUS_CALLBACK status_callback;
    void* context;
    int32_t max_file_size;
    uint8_t reserved316[8];
    VLNET_DOWNLOAD_TEXT_CALLBACK text_callback;
    VLNET_DOWNLOAD_DATA_CALLBACK data_callback;
    const char* password;
    uint32_t type_words[4];
    const char* record_type_arr;
    const char* request;
    const char* exe_name;
    uint8_t reserved364[180];
} VLNET_DOWNLOAD_BY_TIME;
VLNET_OFFSET_ASSERT(VLNET_DOWNLOAD_BY_TIME, begin, 16);
VLNET_OFFSET_ASSERT(VLNET_DOWNLOAD_BY_TIME, file_name, 32);
VLNET_OFFSET_ASSERT(VLNET_DOWNLOAD_BY_TIME, total_bytes, 296);

/* Download a recorded file (by file: the record of a day search) or the
   recordings of a channel from begin to end (by time) from the logged-in
   device `handle` (a media login that is up). Returns the download's
   handle (never 0, never one still in use), or 0: not initialised, a null
   request, an unknown handle, a login that is not up or not a media
   login, no record, or a file that cannot be created. The download runs
   on its own connection after the call; the recording file it receives
   is written to file_name as it comes (a new file, named with "_1",
   "_2", ... before the extension, begins where the next key-frame group
   would pass max_file_size) and handed, block by block, to the data
   handler. Statuses: VLNET_DOWNLOAD_PERCENT as the percent rises, then
   VLNET_DOWNLOAD_OK; or the device's reason (292, 294, 306 to 311 or
   another code); 290 when the connection ends before the end; 294 when
   the file cannot be written. */
VLNET_API int VLNET_CALL VLNetStartDownloadByFile(int handle, const VLNET_DOWNLOAD_BY_FILE* request);
VLNET_API int VLNET_CALL VLNetStartDownloadByTime(int handle, const VLNET_DOWNLOAD_BY_TIME* request);
/* Ends the download *handle and sets *handle to 0; the file keeps what was
   written (it opens with the whole frames it holds). When it returns no
   handler of the download runs or will run (except the one it is called
   from). Returns 1; 0 for a null pointer, 0 or an unknown download. */
VLNET_API int VLNET_CALL VLNetStopDownloadFile(int* handle);
/* Pause and resume the download *handle (*handle is not changed): a paused
   download hands over no block (once the pause has returned, none: a block
   being handed over is waited for, unless the call comes from a handler)
   and reads nothing more from the device, which waits. Each call is noted in VLNet's log with the handle.
   Returns 1 while the download runs, else 0 and nothing happens (a null pointer, 0, or a handle of no running
   download). */
VLNET_API int VLNET_CALL VLNetPauseDownloadFile(int* handle);
VLNET_API int VLNET_CALL VLNetResumeDownloadFile(int* handle);

/* The stand-in's downloads (tests and benchmarks): the most blocks that
   ever waited for a download's handlers since the last reset, against the
   bound at which a download stops reading (*bound). reset non-zero starts
   counting anew afterwards. Not part of the SDK. */
VLNET_API int VLNET_CALL VLNetStandInDownloadPeak(int* bound, int reset);

/* ---- Live preview ------------------------------------------------------ */

/* Handlers of a live stream; `context` is the request's context. They run
   on the connection's dispatch thread, one at a time and in order; none
   runs before VLNetStartPreviewV1 has returned the stream's handle, and
   none after VLNetStopPreview of it has returned. */
/* A media frame (platform/media/FRAMES.md), valid during the call only. */
typedef void(VLNET_CALL* VLNET_PREVIEW_FRAME_CALLBACK)(const void* data, int32_t length, void* context);
/* A stream state (VLNET_STREAM_*). */
typedef void(VLNET_CALL* VLNET_PREVIEW_STATE_CALLBACK)(uint32_t code, void* context);
/* A text the device sends for the caller unchanged. */
typedef void(VLNET_CALL* VLNET_PREVIEW_TEXT_CALLBACK)(const char* text, void* context);

/* Stream states of the stream-state handler. */
#define VLNET_STREAM_OPENING 201 /* the device starts the stream */
#define VLNET_STREAM_OPENED 202 /* frames follow */
#define VLNET_STREAM_OPEN_FAILED 203 /* no such channel or stream; or the device cannot be reached */
#define VLNET_STREAM_CLOSED 204 /* the device ended the stream (or dropped it, without auto connect) */
#define VLNET_STREAM_MAX_PREVIEWS 208 /* the device runs as many streams as it takes */
#define VLNET_STREAM_NO_AUTHORITY 309 /* the user lacks the preview right */

/* Stream types of VLNET_PREVIEW_REQUEST. */
#define VLNET_STREAM_MAIN 0
#define VLNET_STREAM_SUB 1
#define VLNET_STREAM_MOBILE 2
#define VLNET_STREAM_ZERO_CHANNEL 4
#define VLNET_STREAM_FOURTH 6

/* The request of VLNetStartPreviewV1 (292 bytes on the 32-bit build);
   zero-fill it. Copied during the call, its request text too. */
typedef struct VLNET_PREVIEW_REQUEST {
    uint32_t channel; /* 0 = the first */
    uint8_t stream_type; /* VLNET_STREAM_MAIN ... */
    uint8_t reserved5[3];
    int32_t reserved8;
    int32_t auto_connect; /* 1: reopen the stream after the device dropped it */
    VLNET_PREVIEW_FRAME_CALLBACK frame_callback; /* or NULL */
    void* context;
    int32_t reserved24;
    int32_t reserved28;
    VLNET_PREVIEW_STATE_CALLBACK state_callback; /* or NULL */
    VLNET_PREVIEW_TEXT_CALLBACK text_callback; /* or NULL */
    const char* request; /* the caller's request text, or NULL */
    uint8_t reserved[248];
} VLNET_PREVIEW_REQUEST;

/* Opens a live stream of a channel of the logged-in device `handle` (a
   media login that is up). Returns the stream's handle (never 0, never one
   still in use), or 0: not initialised, a null request, an unknown
   handle, a login that is not up or not a media login. The stream opens
   on its own connection after the call: the device reports 201 and 202
   and sends frames, or reports why it refuses (203, 208, 309); a stream
   that cannot reach the device reports 203. A stream keeps a bounded
   number of frames waiting for the frame handler and reads no more from
   the device while it is full. With auto_connect, a stream the device
   dropped opens again (201, 202 anew). */
VLNET_API int VLNET_CALL VLNetStartPreviewV1(int handle, const VLNET_PREVIEW_REQUEST* request);
/* Ends the stream *handle and sets *handle to 0; when it returns no
   handler of the stream runs or will run (except the one it is called
   from: it may be called from inside the stream's own handlers). The
   login handle is not checked. Returns 1, or 0 for a null pointer or an
   unknown stream, which is left as it is. VLNetRelease and the stop of
   the stream's connection end its streams too. */
VLNET_API int VLNET_CALL VLNetStopPreview(int handle, int* stream);

/* The stand-in's live streams (tests and benchmarks): the most frames that
   ever waited for a stream's frame handler since the last reset, against
   the bound at which a stream stops reading (*bound). reset non-zero
   starts counting anew afterwards. Not part of the SDK. */
VLNET_API int VLNET_CALL VLNetStandInStreamPeak(int* bound, int reset);

/* ---- Record play ------------------------------------------------------ */

/* Handlers of a record-play stream; `context` is the request's context.
   They run on the login connection's dispatch thread, one at a time and in
   order; none runs before VLNetStartRecordPlayV2 has returned the stream's
   handle, and none after VLNetStopRecordPlay of it has returned. */
/* A media frame of the recording (platform/media/FRAMES.md; its time stamp
   is the record time as UTC), valid during the call only. Answer 1 for
   more; 0 holds the stream: no further frame comes, and nothing more is
   read from the device, until VLNetReqRecordData. */
typedef int32_t(VLNET_CALL* VLNET_RECORD_FRAME_CALLBACK)(const void* data, int32_t length, void* context);
/* A playback message (VLNET_PLAYBACK_*, or any code the device sends). */
typedef void(VLNET_CALL* VLNET_RECORD_MESSAGE_CALLBACK)(int32_t code, void* context);
/* A text the device sends for the caller unchanged. */
typedef void(VLNET_CALL* VLNET_RECORD_TEXT_CALLBACK)(const char* text, void* context);

/* Playback messages of the playback-message handler. */
#define VLNET_PLAYBACK_CLOSED 300 /* the stream ended (the device closed it, or it dropped) */
#define VLNET_PLAYBACK_NO_DATA 301 /* no recording in the range */
#define VLNET_PLAYBACK_OPENING 303 /* the device starts the stream */
#define VLNET_PLAYBACK_OPENED 304 /* frames follow */
#define VLNET_PLAYBACK_OPEN_FAILED                                                                           \
    305 /* no such channel or stream, the device failed, or cannot be reached */
#define VLNET_PLAYBACK_END 309 /* the last frame of the range has been sent */
#define VLNET_PLAYBACK_NO_AUTHORITY 310 /* the user lacks the playback right */
#define VLNET_PLAYBACK_MAX 325 /* the device runs as many playbacks as it takes */

/* The request of VLNetStartRecordPlayV2 (328 bytes on the 32-bit build);
   zero-fill it. Copied during the call, its texts too. */
typedef struct VLNET_RECORD_PLAY_REQUEST {
    uint32_t channel; /* 0 = the first */
    uint32_t record_type;
    VLNET_TIME play_from; /* where the stream starts */
    VLNET_TIME play_to; /* where it ends */
    VLNET_RECORD_FRAME_CALLBACK frame_callback; /* or NULL */
    VLNET_RECORD_MESSAGE_CALLBACK message_callback; /* or NULL */
    void* context;
    uint8_t reserved36[8];
    uint8_t stream_type; /* VLNET_STREAM_MAIN ... */
    uint8_t net_speed; /* the pace the device sends at (0: as recorded) */
    uint8_t mode_change; /* 1: a restart for a new play mode */
    uint8_t reposition; /* 1: a restart at a new position (seek, stream switch) */
    uint8_t reserved48[4];
    VLNET_RECORD_TEXT_CALLBACK text_callback; /* or NULL */
    VLNET_TIME begin; /* the range as first asked */
    VLNET_TIME end;
    uint32_t type_words[4];
    uint8_t dst_flag; /* 0 not given, 1 daylight-saving time, 2 not */
    uint8_t reserved89[3];
    const char* record_type_arr; /* JSON array text of record types, or NULL */
    const char* request; /* the caller's request text, or NULL */
    uint8_t reserved[228];
} VLNET_RECORD_PLAY_REQUEST;
VLNET_OFFSET_ASSERT(VLNET_RECORD_PLAY_REQUEST, play_from, 8);
VLNET_OFFSET_ASSERT(VLNET_RECORD_PLAY_REQUEST, play_to, 16);
VLNET_OFFSET_ASSERT(VLNET_RECORD_PLAY_REQUEST, frame_callback, 24);

/* Plays the recordings of a channel of the logged-in device `handle` (a
   media login that is up) from play_from to play_to. Returns the stream's
   handle (never 0, never one still in use), or 0: not initialised, a null
   request, an unknown handle, a login that is not up or not a media login.
   The stream opens on its own connection after the call: the device
   reports 303 and 304 and sends the frames, 309 after the last one and
   300 when it closes; 301 for a range without recordings; or why it
   refuses (305, 310, 325). A stream that cannot reach the device reports
   305; one that drops reports 300. At most kMaxPendingFrames frames wait
   for the frame handler; the stream reads no more from the device while
   they are full or while the handler holds it (answer 0). */
VLNET_API int VLNET_CALL VLNetStartRecordPlayV2(int handle, const VLNET_RECORD_PLAY_REQUEST* request);
/* Ends the stream *handle and sets *handle to 0. When it returns no handler
   of the stream runs or will run (except the one it is called from); it
   may be called from any thread, a player's included. Returns 1; 0 for a
   null pointer, a handle of 0 or an unknown stream (left as it is). */
VLNET_API int VLNET_CALL VLNetStopRecordPlay(int* handle);
/* The player wants more: a stream held by its frame handler goes on. On a
   stream that is not held it leaves a credit: the next hold is let
   through at once (the player may ask before the handler has answered 0).
   Returns 1, or 0 for an unknown stream. */
VLNET_API int VLNET_CALL VLNetReqRecordData(int handle);

/* The stand-in's record-play streams (tests and benchmarks): the most
   frames that ever waited for a stream's frame handler since the last
   reset, against the bound (*bound); *while_held (may be null) gets the
   most that waited while a stream was held. reset non-zero starts counting
   anew afterwards. Not part of the SDK. */
VLNET_API int VLNET_CALL VLNetStandInRecordPlayPeak(int* bound, int* while_held, int reset);

/* ---- Recorded files ------------------------------------------------ */

/* Records of the recorded files of a day search, handed over as arrays
   whose stride is the size word of the first record. Each record begins
   with its own size in bytes. */

/* A recorded file, 56 bytes. */
typedef struct VLNET_RECORD_INFO {
    uint32_t size; /* sizeof(VLNET_RECORD_INFO) once stored */
    VLNET_TIME begin;
    VLNET_TIME end;
    uint32_t record_type;
    uint32_t file_size; /* bytes */
    uint32_t type_words[4]; /* passed on to downloads */
    uint8_t reserved44[12]; /* kept and passed on */
} VLNET_RECORD_INFO;
VLNET_LAYOUT_ASSERT(VLNET_RECORD_INFO, 56);

/* A recorded file with its identity and type text, 76 bytes. */
typedef struct VLNET_RECORD_INFO_EX {
    uint32_t size;
    VLNET_TIME begin;
    VLNET_TIME end;
    uint32_t record_type;
    uint32_t file_size;
    int32_t record_id;
    int32_t disk_event_id;
    uint8_t reserved36[2];
    uint8_t dst_flag; /* daylight-saving time */
    uint8_t reserved39[9];
    uint32_t type_words[4];
    char type_text[8]; /* NUL-terminated when shorter than 8 bytes */
    uint8_t lock; /* non-zero: locked */
    uint8_t reserved73[3];
} VLNET_RECORD_INFO_EX;
VLNET_LAYOUT_ASSERT(VLNET_RECORD_INFO_EX, 76);
VLNET_OFFSET_ASSERT(VLNET_RECORD_INFO_EX, type_words, 48);
VLNET_OFFSET_ASSERT(VLNET_RECORD_INFO_EX, lock, 72);

/* A recorded file with JSON texts: the fields of VLNET_RECORD_INFO_EX,
   then three texts (each may be null). Its size word is
   sizeof(VLNET_RECORD_INFO_ARR), which tells it apart from the others. */
typedef struct VLNET_RECORD_INFO_ARR {
    uint32_t size;
    VLNET_TIME begin;
    VLNET_TIME end;
    uint32_t record_type;
    uint32_t file_size;
    int32_t record_id;
    int32_t disk_event_id;
    uint8_t reserved36[2];
    uint8_t dst_flag;
    uint8_t reserved39[9];
    uint32_t type_words[4];
    char type_text[8];
    uint8_t lock;
    uint8_t reserved73[3];
    const char* record_type_json; /* an object whose "record_type_arr" is an array */
    const char* event_id_json; /* an object whose "new_event_id_arr" is an array */
    const char* event_seq;
} VLNET_RECORD_INFO_ARR;
VLNET_OFFSET_ASSERT(VLNET_RECORD_INFO_ARR, lock, 72);

/* ---- Record search -------------------------------------------------- */

/* A day of a month search's answer: its size word (sizeof), then the day
   (only year, month and day are set). */
typedef struct VLNET_RECORD_MONTH_DAY {
    uint32_t size;
    VLNET_TIME day;
} VLNET_RECORD_MONTH_DAY;
VLNET_LAYOUT_ASSERT(VLNET_RECORD_MONTH_DAY, 12);

/* The forms of a day search's records. */
#define VLNET_RECORD_FORM_INFO 3 /* VLNET_RECORD_INFO */
#define VLNET_RECORD_FORM_INFO_EX 4 /* VLNET_RECORD_INFO_EX */
#define VLNET_RECORD_FORM_INFO_ARR 5 /* VLNET_RECORD_INFO_ARR */

/* Handlers of a record search; `context` is the request's. They run on the
   login connection's dispatch thread, once per answer: the whole array
   (stride: the first record's size word), valid during the call only;
   records NULL and count 0 for an answer without records (and for a
   search the device did not answer). None runs before the start has
   returned the search's handle, and none after the stop of the search has
   returned. */
typedef void(VLNET_CALL* VLNET_RECORD_MONTH_CALLBACK)(
    const VLNET_RECORD_MONTH_DAY* records, int32_t count, void* context);
/* The records of the form asked (VLNET_RECORD_INFO, _EX or _ARR). */
typedef void(VLNET_CALL* VLNET_RECORD_DAY_CALLBACK)(const void* records, int32_t count, void* context);
/* The device refuses the search to this user: its text (never NULL or
   empty). No result handler runs for that search. */
typedef void(VLNET_CALL* VLNET_NO_AUTHORITY_CALLBACK)(const char* text, void* context);

/* The request of VLNetAsyncQueryRecordFileByMonthV1 (384 bytes on the
   32-bit build); zero-fill it. Copied during the call, its text too. */
typedef struct VLNET_RECORD_MONTH_REQUEST {
    uint32_t channel_mask[8]; /* bit c % 32 of word c / 32: channel c */
    uint32_t record_type; /* type bits; 0: every type */
    uint8_t stream_type; /* VLNET_STREAM_MAIN ... */
    uint8_t reserved37[79];
    VLNET_TIME begin; /* the first day of the month, 00:00:00 */
    VLNET_TIME end; /* its last day, 23:59:59 */
    uint8_t reserved132[4];
    void* context;
    VLNET_RECORD_MONTH_CALLBACK callback;
    VLNET_NO_AUTHORITY_CALLBACK no_authority; /* or NULL */
    uint8_t reserved148[4];
    const char* request; /* the caller's request text, or NULL; for the log */
    uint8_t reserved156[228];
} VLNET_RECORD_MONTH_REQUEST;
VLNET_OFFSET_ASSERT(VLNET_RECORD_MONTH_REQUEST, begin, 116);

/* The request of VLNetAsyncQueryRecordFileByDayV1 and
   VLNetAsyncQueryRecordFileByDay (360 bytes on the 32-bit build); zero-fill
   it. Copied during the call, its texts too. */
typedef struct VLNET_RECORD_DAY_REQUEST {
    uint32_t channel; /* 0 = the first */
    uint32_t record_type; /* type bits; 0: every type */
    uint8_t stream_type;
    uint8_t reserved9[6];
    uint8_t smart_search; /* 1: search the regions of smart_region */
    uint32_t smart_region[18];
    VLNET_TIME begin;
    VLNET_TIME end;
    int32_t form; /* VLNET_RECORD_FORM_... */
    VLNET_RECORD_DAY_CALLBACK callback;
    void* context;
    VLNET_NO_AUTHORITY_CALLBACK no_authority; /* or NULL */
    uint8_t reserved120[4];
    uint32_t count; /* the most records wanted; 0: all */
    uint32_t type_words[4];
    const char* record_type_arr; /* JSON array text, or NULL */
    const char* pos_search_detail; /* JSON text, or NULL */
    const char* request; /* the caller's request text, or NULL; for the log */
    uint8_t reserved156[204];
} VLNET_RECORD_DAY_REQUEST;
VLNET_OFFSET_ASSERT(VLNET_RECORD_DAY_REQUEST, begin, 88);
VLNET_OFFSET_ASSERT(VLNET_RECORD_DAY_REQUEST, form, 104);

/* The stand-in's answers hold at most this many records. */
#define VLNET_RECORD_SEARCH_MAX 100000

/* Starts a search of the days of a month that hold recordings on the
   masked channels; the answer comes to the request's callback later.
   Returns the search's handle (never 0), or 0: a null request or callback,
   an unknown handle, a login that is not up or not a media login. */
VLNET_API int VLNET_CALL VLNetAsyncQueryRecordFileByMonthV1(
    int handle, const VLNET_RECORD_MONTH_REQUEST* request);
/* Starts a search of the records of one channel that overlap begin to end,
   in the request's form (3, 4 or 5); as the month search otherwise. */
VLNET_API int VLNET_CALL VLNetAsyncQueryRecordFileByDayV1(
    int handle, const VLNET_RECORD_DAY_REQUEST* request);
/* Ends a search: when it returns no handler of the search runs or will
   run (except the one it is called from). Returns 1, or 0 for a search
   that is unknown or was started on another login handle. The stop of the
   login ends its searches' handlers too; their handles stay until this
   stop. */
VLNET_API int VLNET_CALL VLNetAsyncQueryRecordFileStopV1(int handle, int search);
/* The same search and stop in the form the playback thumbnails use. */
VLNET_API int VLNET_CALL VLNetAsyncQueryRecordFileByDay(int handle, const VLNET_RECORD_DAY_REQUEST* request);
VLNET_API int VLNET_CALL VLNetAsyncQueryRecordFileStop(int handle, int search);

/* ---- Playback thumbnails -------------------------------------------- */

/* Picture kinds of a thumbnail fetch. */
#define VLNET_THUMBNAIL_JPEG 5
#define VLNET_THUMBNAIL_PNG 6
/* The most records one fetch asks for. */
#define VLNET_THUMBNAIL_MAX_RECORDS 50000
/* The largest picture the stand-in writes; a larger one is refused. */
#define VLNET_THUMBNAIL_MAX_PICTURE (2 * 1024 * 1024)

/* What became of one record's picture (VLNET_THUMBNAIL_REPORT.status). */
#define VLNET_THUMBNAIL_WRITTEN 0 /* the file at `path` holds the picture */
#define VLNET_THUMBNAIL_NONE 1 /* the device has no picture of the record */
#define VLNET_THUMBNAIL_REFUSED 2 /* too large, not of the kind asked, or the file could not be written */
#define VLNET_THUMBNAIL_LOST                                                                                 \
    3 /* the fetch ended (the device stopped, the session dropped) before it came                            \
       */

/* The item of a report, 140 bytes: what the stand-in knows of the record,
   then the record as the request gave it (its size word 76). */
typedef struct VLNET_THUMBNAIL_ITEM {
    uint32_t size; /* 140 */
    int32_t position; /* the record's position in the request, from 0 */
    uint32_t channel; /* the record's channel as the device named it; 0 without a picture */
    int32_t picture_type; /* the request's */
    uint32_t picture_size; /* bytes written; 0 without a picture */
    uint8_t reserved20[44];
    VLNET_RECORD_INFO_EX record;
} VLNET_THUMBNAIL_ITEM;
VLNET_LAYOUT_ASSERT(VLNET_THUMBNAIL_ITEM, 140);
VLNET_OFFSET_ASSERT(VLNET_THUMBNAIL_ITEM, record, 64);

/* One report (16 bytes on the 32-bit build; the path at byte 12 there).
   It and what it points at live only during the call. */
typedef struct VLNET_THUMBNAIL_REPORT {
    const VLNET_THUMBNAIL_ITEM* item;
    int32_t status; /* VLNET_THUMBNAIL_... */
    int32_t reserved;
    const char* path; /* the picture file, NUL-terminated; NULL without a picture */
} VLNET_THUMBNAIL_REPORT;

/* The handler of a fetch: one report per asked record, in the order the
   device sends them, then one call with a NULL report, the end. It runs
   on the login connection's dispatch thread; none runs before the start
   has returned the fetch's handle, and none once its stop has returned. */
typedef void(VLNET_CALL* VLNET_THUMBNAIL_CALLBACK)(const VLNET_THUMBNAIL_REPORT* report, void* context);

/* The request of VLNetStartGetPlaybackThumbnails (36 bytes on the 32-bit
   build); zero-fill it. The records and the directory are copied during
   the call. */
typedef struct VLNET_THUMBNAIL_REQUEST {
    const VLNET_RECORD_INFO_EX* records; /* `count` records of 76 bytes each */
    int32_t count; /* 1 to VLNET_THUMBNAIL_MAX_RECORDS */
    VLNET_THUMBNAIL_CALLBACK callback;
    void* context;
    const char* directory; /* an existing directory; the pictures are written into it */
    int32_t picture_type; /* VLNET_THUMBNAIL_JPEG or VLNET_THUMBNAIL_PNG */
    uint8_t reserved[12];
} VLNET_THUMBNAIL_REQUEST;

/* Fetches the device's thumbnail pictures of the records (a media login
   that is up). The stand-in names every picture file itself, inside the
   directory: "ch<channel>_<yyyymmdd>_<hhmmss>_<n>.jpg" (or .png), from the
   channel the device names, the record's begin and a counter, never a
   name that is already there; a file appears whole or not at all. Returns
   the fetch's handle (never 0, never one still in use), or 0: not
   initialised, a null request, callback or records, a count or picture
   type out of range, no such directory, an unknown handle, a login that is
   not up or not a media login, or a device that refuses (a user without
   the playback right). */
VLNET_API int VLNET_CALL VLNetStartGetPlaybackThumbnails(int handle, const VLNET_THUMBNAIL_REQUEST* request);
/* Ends the fetch *handle and sets *handle to 0: when it returns no report
   of it runs or will run (except the one it is called from), and the
   device drops the pictures it still had to send. Returns 1; 0 for a null
   pointer, 0 or an unknown fetch. */
VLNET_API int VLNET_CALL VLNetStopGetPlaybackThumbnails(int* handle);

/* The remote test (VLNetRemoteTestEx) that deletes thumbnails the device
   reported: its data block is one item per thumbnail, and the device's
   reply echoes the items, each with its result. */
#define VLNET_TEST_DELETE_THUMBNAILS 426
/* One item, 148 bytes. */
typedef struct VLNET_THUMBNAIL_DELETE_ITEM {
    uint32_t size; /* 148 */
    int32_t result; /* 0 in the request; the device's answer: 0 deleted, else not */
    uint8_t reserved8[64];
    VLNET_RECORD_INFO_EX record; /* the thumbnail's record */
} VLNET_THUMBNAIL_DELETE_ITEM;
VLNET_LAYOUT_ASSERT(VLNET_THUMBNAIL_DELETE_ITEM, 148);
VLNET_OFFSET_ASSERT(VLNET_THUMBNAIL_DELETE_ITEM, record, 72);

/* ---- Face alarms ---------------------------------------------------- */

/* Handlers of a face subscription; `context` is the record's context. They
   run on threads of the stand-in, and none runs after the stop call of the
   subscription has returned. `info` of a report: info[0] the report kind,
   info[1] a version byte. */
typedef void(VLNET_CALL* VLNET_ALARM_REPORT_CALLBACK)(
    const void* data, int32_t length, const uint8_t* info, void* context);
typedef void(VLNET_CALL* VLNET_ALARM_PARAM_CALLBACK)(const void* data, int32_t length, void* context);
/* state 1: subscribed, 2: failed. */
typedef void(VLNET_CALL* VLNET_ALARM_STATUS_CALLBACK)(int32_t state, void* context);

/* Subscription to a device's face and object reports
   (VLNetStartAlarmRequestInfo). Zero-fill it; copied during the call. */
typedef struct VLNET_ALARM_REQUEST_INFO {
    VLNET_ALARM_REPORT_CALLBACK report_callback;
    VLNET_ALARM_STATUS_CALLBACK status_callback;
    void* context;
    uint8_t reserved[256];
} VLNET_ALARM_REQUEST_INFO;

/* Channel for a device's face parameters (VLNetStartAlarmParamInfo). */
typedef struct VLNET_ALARM_PARAM_INFO {
    VLNET_ALARM_PARAM_CALLBACK param_callback;
    VLNET_ALARM_STATUS_CALLBACK status_callback;
    void* context;
    uint8_t reserved[256];
} VLNET_ALARM_PARAM_INFO;

/* A parameter text for a device's face parameter channel
   (VLNetSendAlarmParamJson); 264 bytes on the 32-bit build. Zero-fill it.
   The text is copied during the call. */
typedef struct VLNET_ALARM_PARAM_JSON {
    const char* json; /* the parameter text, `length` bytes (no NUL needed) */
    int32_t length;
    uint8_t reserved[256];
} VLNET_ALARM_PARAM_JSON;

/* The longest parameter text a device takes in one piece. */
#define VLNET_ALARM_PARAM_JSON_MAX (1024 * 1024)

/* Subscribe on the connection `handle`. Return a subscription handle (never
   0, never one still in use), or 0 when refused (not initialised, null
   record, unknown connection). The device is asked once the connection's
   media login is up (and again after each reconnect); its answer comes to
   the status handler: 1 subscribed, 2 refused (also when the device does
   not answer or does not know face reports). Then the device's reports
   reach the report handler, its parameter answers the parameter handler,
   on the connection's callback thread. A login of the HTTP kinds carries
   no subscription: its handle is given, and nothing is reported. */
VLNET_API int VLNET_CALL VLNetStartAlarmRequestInfo(int handle, const VLNET_ALARM_REQUEST_INFO* info);
VLNET_API int VLNET_CALL VLNetStartAlarmParamInfo(int handle, const VLNET_ALARM_PARAM_INFO* info);
/* Sends a parameter text on the parameter channel `handle` (a handle of
   VLNetStartAlarmParamInfo); the device answers through its parameter
   handler. Copies the text before it returns and never waits. Returns 1
   when the text is on its way; 0 for a null record or text, a length below
   1 or above VLNET_ALARM_PARAM_JSON_MAX, an unknown handle or one of a
   report subscription, or a connection whose media login is not up. */
VLNET_API int VLNET_CALL VLNetSendAlarmParamJson(int handle, const VLNET_ALARM_PARAM_JSON* param);
/* End the subscription *handle and set *handle to 0; when they return no
   handler of it runs or will run (except the one they are called from).
   Return 1, or 0 for an unknown handle or one of the other kind, which is
   left as it is. VLNetRelease ends every subscription; the stop of the
   connection ends their handlers, and their handles stay until these
   stops. */
VLNET_API int VLNET_CALL VLNetStopAlarmRequestInfo(int* handle);
VLNET_API int VLNET_CALL VLNetStopAlarmParamInfo(int* handle);

/* ---- Snapshot and PTZ ---------------------------------------------------- */

/* A snapshot of one channel (VLNetCapture), 276 bytes. Zero-fill it. */
typedef struct VLNET_CAPTURE {
    uint32_t channel; /* 0 = the first */
    uint32_t reserved4;
    char picture_name[260]; /* the file to write; NUL-terminated */
    uint32_t picture_format; /* 8: JPEG, the only kind devices send */
    uint32_t reserved272;
} VLNET_CAPTURE;
VLNET_LAYOUT_ASSERT(VLNET_CAPTURE, 276);
VLNET_OFFSET_ASSERT(VLNET_CAPTURE, picture_format, 268);

/* Makes the logged-in device take a picture of the channel and writes it
   (a JPEG file) to picture_name, replacing a file of that name. Waits for
   the device. Returns 1 when the file is written; 0 for an unknown handle,
   a login that is not up, a null record or empty name, a channel the
   device does not have, a user without the preview right, no answer in
   time, or a file that cannot be written (nothing is left of it). */
VLNET_API int VLNET_CALL VLNetCapture(int handle, const VLNET_CAPTURE* capture);

/* PTZ command numbers (VLNetPTZControl). */
#define VLNET_PTZ_UP 1
#define VLNET_PTZ_DOWN 2
#define VLNET_PTZ_LEFT 3
#define VLNET_PTZ_RIGHT 4
#define VLNET_PTZ_UP_LEFT 5
#define VLNET_PTZ_UP_RIGHT 6
#define VLNET_PTZ_DOWN_LEFT 7
#define VLNET_PTZ_DOWN_RIGHT 8
#define VLNET_PTZ_ZOOM_IN 11
#define VLNET_PTZ_ZOOM_OUT 12
#define VLNET_PTZ_FOCUS_NEAR 13
#define VLNET_PTZ_FOCUS_FAR 14
#define VLNET_PTZ_IRIS_OPEN 15
#define VLNET_PTZ_IRIS_CLOSE 16
#define VLNET_PTZ_AUTO_SCAN 21
#define VLNET_PTZ_CRUISE 51 /* also the "scan line" of the moves */
#define VLNET_PTZ_SET_CRUISE 53
#define VLNET_PTZ_CALL_CRUISE 54
#define VLNET_PTZ_SET_PRESET 91
#define VLNET_PTZ_CLEAR_PRESET 92
#define VLNET_PTZ_CALL_PRESET 93
#define VLNET_PTZ_RESTORE 100 /* new-style commands from here */
#define VLNET_PTZ_ZOOM_POSITION 101
#define VLNET_PTZ_FOCUS_POSITION 102
#define VLNET_PTZ_ZOOM_STEP 103
#define VLNET_PTZ_FOCUS_STEP 104
#define VLNET_PTZ_AUTO_FOCUS 105
#define VLNET_PTZ_REFRESH 107
#define VLNET_PTZ_PRIVACY_MODE 121

/* The record of one PTZ command, 44 bytes, little-endian. Zero-fill it;
   which words count depends on the command:
     moves, zoom, focus, iris, scans and the new-style commands: channel,
       action, move.speed (the new-style position commands: the position)
     presets: channel, action = preset index + 1, move.speed = 3
     cruise (51): channel, action, move.speed = 1, move.time, move.speed2
     set cruise (53): channel, action = 1, cruise.preset_count,
       cruise.marker = 5, cruise.speed, cruise.presets
     call cruise (54): channel, action = 1
   action of a move: 0 start, 1 stop; of a new-style step: 0 or 1 the
   direction when starting, 2 stop. */
typedef struct VLNET_PTZ_CONTROL {
    int32_t channel;
    int32_t action;
    union {
        struct {
            int32_t speed;
            int32_t time;
            int32_t speed2;
            int32_t reserved[6];
        } move;
        struct {
            uint8_t preset_count; /* at most 32 */
            uint8_t marker;
            uint8_t speed;
            uint8_t reserved;
            uint8_t presets[32];
        } cruise;
    } param;
} VLNET_PTZ_CONTROL;
VLNET_LAYOUT_ASSERT(VLNET_PTZ_CONTROL, 44);

/* Sends one PTZ command to the logged-in device and waits for its answer.
   Returns 1 when the device accepted it, 2 when the device refuses PTZ to
   this user, 0 otherwise (unknown handle, a login that is not up, a null
   record, a command the device does not know, a channel it does not have,
   no answer in time). */
VLNET_API int VLNET_CALL VLNetPTZControl(int handle, int command, const VLNET_PTZ_CONTROL* control);

#ifdef __cplusplus
}
#endif
