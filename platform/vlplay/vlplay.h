#pragma once
// VLPlay: the player and decoder library. Our own stand-in.
#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#define VLPLAY_CALL __stdcall
#if defined(VLPLAY_BUILDING)
#define VLPLAY_API __declspec(dllexport)
#else
#define VLPLAY_API __declspec(dllimport)
#endif
#else
#define VLPLAY_CALL
#define VLPLAY_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Start-up and logging ------------------------------------------- */

/* Echo cancellation and rendering (VLPlayRegisterPlayInfo). */
typedef struct VLPLAY_PLAY_INFO {
    const char* aec_model1_file;
    const char* aec_model2_file;
    const char* aec_model_key;
    int32_t near_volume;
    uint8_t hw_render;
    uint8_t hw_render_d3d11;
    uint8_t reserved[250];
} VLPLAY_PLAY_INFO;

/* Extra start-up information (VLPlayInitMoreInfo). */
typedef struct VLPLAY_MORE_INFO {
    const char* cache_directory;
    uint8_t reserved[256];
} VLPLAY_MORE_INFO;

/* Log set-up (VLPlayInitLog). */
typedef struct VLPLAY_LOG_INFO {
    char file_path[256]; /* NUL-terminated, directory + "/VLPlay.txt" */
    const char* directory;
    const char* json;
    uint8_t reserved[252];
} VLPLAY_LOG_INFO;

/* Reference-counted start-up; module_dir may be null. Returns 1. */
VLPLAY_API int VLPLAY_CALL VLPlayInitPlayLib(int kind, int flags, const char* module_dir);
VLPLAY_API int VLPLAY_CALL VLPlayDeinitPlayLib(void);
VLPLAY_API int VLPLAY_CALL VLPlaySetMaxHardwareDecodeNumber(int count);
VLPLAY_API int VLPLAY_CALL VLPlayRegisterPlayInfo(VLPLAY_PLAY_INFO* info);
VLPLAY_API int VLPLAY_CALL VLPlayInitMoreInfo(VLPLAY_MORE_INFO* info);
/* Writes VLPlay's own log to info->file_path. */
VLPLAY_API int VLPLAY_CALL VLPlayInitLog(VLPLAY_LOG_INFO* info);
VLPLAY_API int VLPLAY_CALL VLPlayEnableConsoleLog(int enable);

/* ---- Players ---------------------------------------------------------- */
/* A player plays the synthetic frames of platform/media/FRAMES.md: it
   takes frames from the network (VLPlayInputNetFrame) into a bounded queue,
   and a render thread of its own checks each frame, paces it by its time
   stamp and the play mode, and renders it into an RGB picture in memory
   with its visible text and stamp; the window is kept, never drawn into.
   Handlers registered below run on that thread only, never during a call
   on the caller's thread. Every time is in microseconds since 1970, UTC. */

/* Player kinds of VLPlayCreatePlayInstance. */
#define VLPLAY_KIND_FILE 0 /* local files and file conversion */
#define VLPLAY_KIND_REMOTE 1 /* remote playback */
#define VLPLAY_KIND_LIVE 2 /* live preview */
#define VLPLAY_KIND_TALK 3 /* two-way talk */
#define VLPLAY_KIND_GROUP 4 /* synchronised group */
#define VLPLAY_KIND_THUMBNAILS 7 /* local thumbnails */

/* A new player of one of the kinds above: a positive handle, never one used
   before in the process, or 0 (another kind, no ids left). Free it with
   VLPlayDestroyPlayInstance. */
VLPLAY_API int VLPLAY_CALL VLPlayCreatePlayInstance(int kind);
/* Stops the player and forgets everything it holds (its file, queue,
   pictures, handlers). Returns 1, 0 for an unknown handle. When it returns,
   no handler of the handle runs or will run, except the one it is called
   from: it may be called from inside the handle's own handlers. */
VLPLAY_API int VLPLAY_CALL VLPlayDestroyPlayInstance(int handle);

/* Answer of VLPlayInputNetFrame: the frame was taken, and the queue has
   reached its high-water mark: send no more until play message 1. */
#define VLPLAY_E_QUEUE_FULL ((int32_t)0x8007000E)

/* Play messages (VLPLAY_MESSAGE_CALLBACK) the player sends. */
#define VLPLAY_MSG_MORE_DATA 1 /* the queue drained below half after VLPLAY_E_QUEUE_FULL */
#define VLPLAY_MSG_FILE_END                                                                                  \
    11 /* the open file played to its end (or start, backwards), a list                                      \
          its last file, or any file without auto-next; a group: every                                       \
          member's file */
#define VLPLAY_MSG_FILE_CREATE_FAILED 31 /* a local recording's next file cannot be made */
#define VLPLAY_MSG_FILE_WRITE_FAILED                                                                         \
    32 /* a local recording's file cannot be written (it keeps                                               \
          the whole frames written before; the recording writes no                                           \
          more), or frames were dropped because the disk did not keep up */
#define VLPLAY_MSG_FISHEYE_FRAME 34 /* the stream is first known, or changed, as a fisheye picture */
#define VLPLAY_MSG_NORMAL_FRAME 35 /* ... as a normal picture */
#define VLPLAY_MSG_UNREADABLE_FRAME 36 /* a frame that is not of the format (dropped) */
#define VLPLAY_MSG_BAD_CHECKSUM 37 /* a frame whose checksum does not match (dropped) */
#define VLPLAY_MSG_RENDER_PICTURE 40 /* the first picture after a start, a clear of flag 1 */
#define VLPLAY_MSG_FILE_NEXT 43 /* a list's next file plays */

/* Play modes of VLPlaySetPlayModeEx and VLPlaySetPlayMode. */
#define VLPLAY_MODE_NORMAL 1 /* normal speed, playing */
#define VLPLAY_MODE_FORWARD 2 /* leave reverse */
#define VLPLAY_MODE_PAUSE 3
#define VLPLAY_MODE_SLOW2 4 /* 4 to 7: two, four, eight, sixteen times slower */
#define VLPLAY_MODE_SLOW16 7
#define VLPLAY_MODE_FAST2 16 /* 16 to 19: two, four, eight, sixteen times faster */
#define VLPLAY_MODE_FAST16 19
#define VLPLAY_MODE_SINGLE_FRAME 48 /* pause, and show the next frame */
#define VLPLAY_MODE_REVERSE 50 /* play backwards */

/* The play-window record of VLPlaySetPlayWndEx (248 bytes on the 32-bit
   build); zero-fill it. */
typedef struct VLPLAY_PLAY_WND {
    int32_t reserved0;
    uint8_t disable_hardware_decode;
    const char* label; /* or NULL */
    uint32_t channel;
    int32_t reserved16;
    const char* request; /* the caller's request text, or NULL */
    uint8_t reserved[224];
} VLPLAY_PLAY_WND;

/* A play message (code above, or any code a test injects). */
typedef void(VLPLAY_CALL* VLPLAY_MESSAGE_CALLBACK)(int32_t code, void* context);
/* A text of the player. */
typedef void(VLPLAY_CALL* VLPLAY_TEXT_CALLBACK)(const char* text, void* context);

/* Text-callback record of VLPlaySetCallbackMessageV1 (264 bytes on the
   32-bit build). */
typedef struct VLPLAY_TEXT_CALLBACK_RECORD {
    VLPLAY_TEXT_CALLBACK handler;
    void* context;
    uint8_t reserved[256];
} VLPLAY_TEXT_CALLBACK_RECORD;

/* A zoom report: the picture's size and the part of it the window shows. */
typedef struct VLPLAY_ZOOM_REPORT {
    int32_t picture_width;
    int32_t picture_height;
    int32_t zoom_left;
    int32_t zoom_top;
    int32_t zoom_width;
    int32_t zoom_height;
} VLPLAY_ZOOM_REPORT;
typedef void(VLPLAY_CALL* VLPLAY_ZOOM_CALLBACK)(const VLPLAY_ZOOM_REPORT* report, void* context);

/* Zoom-callback record of VLPlaySetZoomCallback (72 bytes on the 32-bit
   build). A report comes on request: each VLPlayAdjustViewArea on a playing
   player sends one. */
typedef struct VLPLAY_ZOOM_CALLBACK_RECORD {
    VLPLAY_ZOOM_CALLBACK handler;
    void* context;
    uint8_t reserved[64];
} VLPLAY_ZOOM_CALLBACK_RECORD;

/* A callback of the player's callback record (VLPlayRegisterManyCallbacks),
   handed to the player unchanged; its slot in that record gives it its
   real shape (VLPLAY_MANY_CALLBACKS). */
typedef void(VLPLAY_CALL* VLPLAY_CALLBACK)(void);

/* The shapes of the callback record's first two slots. */
typedef void(VLPLAY_CALL* VLPLAY_MESSAGE_COPY_CALLBACK)(int32_t handle, int32_t code, void* user);
typedef void(VLPLAY_CALL* VLPLAY_STREAM_CALLBACK)(
    int32_t handle, int32_t width, int32_t height, int32_t fisheye, void* user);

/* The player's callback record of VLPlayRegisterManyCallbacks (956 bytes on
   the 32-bit build); zero-fill it. */
typedef struct VLPLAY_MANY_CALLBACKS {
    void* user; /* passed to the four callbacks */
    /* 0: VLPLAY_MESSAGE_COPY_CALLBACK, a copy of every play message;
       1: VLPLAY_STREAM_CALLBACK, when the stream's kind or size is first
          known or changes;
       2, 3: kept, never called. NULL: none. */
    VLPLAY_CALLBACK callbacks[4];
    VLPLAY_TEXT_CALLBACK pass_through; /* texts meant for the caller unchanged, or NULL */
    void* context; /* passed to pass_through */
    uint8_t reserved[928];
} VLPLAY_MANY_CALLBACKS;

/* The picture being shown: RGB, 3 bytes a pixel, rows top first, stride
   bytes apart; the frame's time stamp. */
typedef struct VLPLAY_SURFACE {
    uint8_t* rgb;
    int32_t width;
    int32_t height;
    int32_t stride;
    uint64_t time_us;
} VLPLAY_SURFACE;

/* Draws over a handle's picture: surface is the player's drawing surface
   (VLPLAY_SURFACE*) of the frame being shown, valid during the call only;
   what is drawn into it is shown and captured. */
typedef void(VLPLAY_CALL* VLPLAY_DRAW_CALLBACK)(int32_t handle, void* surface, void* user);
/* Each picture, in place of a window: rgb is width x height x 3 bytes, rows
   top first without padding, valid during the call only. */
typedef void(VLPLAY_CALL* VLPLAY_PICTURE_CALLBACK)(
    int32_t handle, const void* rgb, int32_t width, int32_t height, uint64_t time_us, void* user);

/* Picture-callback record of VLPlayRegisterPictureCallback (260 bytes on the
   32-bit build); zero-fill it. */
typedef struct VLPLAY_PICTURE_CALLBACK_RECORD {
    VLPLAY_PICTURE_CALLBACK picture; /* or NULL */
    void* user;
    VLPLAY_CALLBACK pair[2]; /* kept, never called */
    uint8_t reserved[244];
} VLPLAY_PICTURE_CALLBACK_RECORD;

#ifdef __cplusplus
static_assert(sizeof(VLPLAY_ZOOM_REPORT) == 24, "VLPLAY_ZOOM_REPORT");
#endif

/* Each call below answers 0, or -1 for 0, an unknown handle or a null
   record. */

/* Keeps the window (never drawn into) and the record's facts. */
VLPLAY_API int VLPLAY_CALL VLPlaySetPlayWndEx(int32_t handle, void* window, const VLPLAY_PLAY_WND* wnd);
/* Handlers; a null handler removes one. */
VLPLAY_API int VLPLAY_CALL VLPlaySetCallbackMessageEx(
    int32_t handle, VLPLAY_MESSAGE_CALLBACK handler, void* context);
VLPLAY_API int VLPLAY_CALL VLPlaySetCallbackMessageV1(
    int32_t handle, const VLPLAY_TEXT_CALLBACK_RECORD* record);
VLPLAY_API int VLPLAY_CALL VLPlaySetZoomCallback(int32_t handle, const VLPLAY_ZOOM_CALLBACK_RECORD* record);
VLPLAY_API int VLPLAY_CALL VLPlayRegisterManyCallbacks(int32_t handle, const VLPLAY_MANY_CALLBACKS* record);
VLPLAY_API int VLPLAY_CALL VLPlayRegisterSdkwrapperDrawCallback(
    int32_t handle, VLPLAY_DRAW_CALLBACK callback, void* user);
VLPLAY_API int VLPLAY_CALL VLPlayRegisterPictureCallback(
    int32_t handle, const VLPLAY_PICTURE_CALLBACK_RECORD* record);
/* The input queue's cushion: `high` frames is its high-water mark (1 to
   512; 100 for a new player); `low` is kept. -1 also for another range. */
VLPLAY_API int VLPLAY_CALL VLPlaySetCushionRange(int32_t handle, int32_t low, int32_t high);

/* Starts the render thread (0 also when it runs). Play message 40 follows
   the first picture, 35 or 34 the first frame of each stream kind. A
   player with an open file plays it (VLPlayOpenPlayFile). A group (kind
   4) starts its clock and every member not playing yet. */
VLPLAY_API int VLPLAY_CALL VLPlayStartPlay(int32_t handle);
/* Stops rendering and drops the queue; 0 also when not playing. Returns
   when no handler of the handle runs or will run (except the one it is
   called from: it may be called from inside the handle's handlers). */
VLPLAY_API int VLPLAY_CALL VLPlayStopPlay(int32_t handle);
/* Hands the player one frame (FRAMES.md), copied; never blocks. 0: taken;
   VLPLAY_E_QUEUE_FULL: taken, and the queue is at its high-water mark:
   send no more until play message 1; -1: refused and dropped (the queue
   is at its hard cap of 1024 frames or 128 MiB, a length of 0 or less or
   above the format's largest frame, no data, an unknown handle). The
   frame is checked when its turn comes (messages 36, 37). */
VLPLAY_API int VLPLAY_CALL VLPlayInputNetFrame(int32_t handle, const void* data, int32_t length);

/* Drops every frame queued and kept; the picture stays. */
VLPLAY_API int VLPLAY_CALL VLPlayClearFrameBuffer(int32_t handle);
/* Flag 1: the next picture is again a first picture (message 40). Other
   flags are accepted and change nothing. */
VLPLAY_API int VLPLAY_CALL VLPlayClearFlagEx(int32_t handle, int32_t flag);
/* The played time back to 0 until the next picture; pacing starts anew. */
VLPLAY_API int VLPLAY_CALL VLPlayClearTime(int32_t handle);
/* A play mode (VLPLAY_MODE_...); strategy is kept. Speeds and 1 play on
   (leaving a pause) in the current direction; 3 pauses; 48 pauses and
   shows one more frame per call; 50 plays backwards through the frames
   the player keeps (the last 64 shown), then the queue as it comes (a
   device playing backwards sends its frames newest first); 2 plays
   forwards again. -1 also for another mode. */
VLPLAY_API int VLPLAY_CALL VLPlaySetPlayModeEx(int32_t handle, int32_t mode, int32_t strategy);
VLPLAY_API int VLPLAY_CALL VLPlaySetPlayMode(int32_t handle, int32_t mode, int32_t reserved);

/* Writes the picture being shown (what the draw callback drew included) as
   an image file: PNG for a name ending in ".png" (any case), else JPEG.
   Written under a temporary name and renamed: a failed capture leaves no
   file. 0, or -1 (no picture, no name, the write failed). */
VLPLAY_API int VLPLAY_CALL VLPlayCapturePicture(int32_t handle, const char* name);

/* ---- Two-way talk ------------------------------------------------------ */
/* A player of kind 3 carries a talk. VLPlayStartDualTalk_V1 starts it: the
   player captures local audio (synthetic audio frames at the record's
   sample rate, FRAMES.md "Talk audio") and hands each frame to the dual
   handler, hands the caller's own blocks (VLPlaySendDualTalkData) to the
   same handler in the order they came, reports levels every
   VLPLAY_TALK_LEVEL_FRAMES captured frames, and plays the device's audio
   that VLPlayInputNetFrame brings (counted as played audio). The dual and
   level handlers run on the talk's own thread, never during a call on the
   caller's thread. */

/* The talk record of VLPlayStartDualTalk_V1, 280 bytes; zero-fill it. */
typedef struct VLPLAY_TALK_RECORD {
    int32_t sample_rate; /* Hz, 8000 to 48000 */
    int32_t sample_bits; /* 16 */
    int32_t audio_format; /* the encoding: 1, 10, or 36 to 40 */
    int32_t word_x; /* 0 or 1 */
    int32_t reserved16;
    int32_t disable_record; /* 0 or 1 */
    int32_t word_z; /* 1 or 2 */
    int32_t echo_cancel; /* 0, 1 or 2 */
    uint8_t reserved[248];
} VLPLAY_TALK_RECORD;
#ifdef __cplusplus
static_assert(sizeof(VLPLAY_TALK_RECORD) == 280, "VLPLAY_TALK_RECORD");
static_assert(offsetof(VLPLAY_TALK_RECORD, echo_cancel) == 28, "VLPLAY_TALK_RECORD");
#endif

/* Level reports every this many captured frames. */
#define VLPLAY_TALK_LEVEL_FRAMES 5
/* Answer of VLPlayStartDualTalk_V1: the audio device cannot be opened. */
#define VLPLAY_TALK_START_FAILED (-4)

/* The encoded local audio, a block of `first` bytes at address `second`
   (both of pointer width), valid during the call only. Answer 0. */
typedef int32_t(VLPLAY_CALL* VLPLAY_DUAL_CALLBACK)(uintptr_t first, uintptr_t second, void* context);
/* Levels in dB, -90 (silence) to 0: of the captured audio, and of the
   device's audio played since the last report (-90 when none was). */
typedef void(VLPLAY_CALL* VLPLAY_AUDIO_DB_CALLBACK)(int32_t record_db, int32_t play_db, void* context);

/* Handlers of the talk (a null handler removes one). 0, or -1 for an
   unknown handle. */
VLPLAY_API int VLPLAY_CALL VLPlayRegisterSetDualCallback(
    int32_t handle, VLPLAY_DUAL_CALLBACK handler, void* context);
VLPLAY_API int VLPLAY_CALL VLPlayRegisterSetAudioDbCallback(
    int32_t handle, VLPLAY_AUDIO_DB_CALLBACK handler, void* context);
/* Starts the talk and the player (VLPlayStartPlay). 0; VLPLAY_TALK_START_FAILED
   when the audio device cannot be opened; -1 for an unknown handle, a
   player of another kind, a null record, a field outside its range (the
   reserved ones not zero), or a talk that runs already. */
VLPLAY_API int VLPLAY_CALL VLPlayStartDualTalk_V1(int32_t handle, const VLPLAY_TALK_RECORD* record);
/* The caller's own encoded audio, copied, for the dual handler. 0; -1 for
   an unknown handle, no talk running, null data, a length below 1 or above
   65536, or 32 blocks waiting already (dropped). */
VLPLAY_API int VLPLAY_CALL VLPlaySendDualTalkData(int32_t handle, const void* data, int32_t length);
/* Ends the talk (0 also when none runs) and stops the player; when it
   returns no talk handler runs or will run, except the one it is called
   from. -1 for an unknown handle. */
VLPLAY_API int VLPLAY_CALL VLPlayStopDualTalk(int32_t handle);

/* ---- Synchronised groups -------------------------------------------- */
/* A player of kind 4 is a group: it renders nothing, its clock paces the
   members' pictures. A member shows a frame when the group's media time
   reaches the frame's time stamp (a frame behind it at once). The clock
   starts once every member has a frame to show, from the earliest of
   them, and anchors again so after a member's seek or a clear of a
   network member's frames (VLPlayClearFrameBuffer, VLPlayClearTime).
   The clock never runs past the frames a network member (one that plays
   no file) has received: a slow stream holds the group, and the others
   do not run ahead. It waits for one member at most VLPLAY_SYNC_WAIT_MS
   of the players' clock (for its first frame, or for more); a member
   waited for that long counts as ended, and the group waits for it again
   only once it has caught up with the clock. The group never waits for a
   member that played its file to the end, nor for one that does not
   play. Members keep their own streams, files and play modes; the
   group's play modes (VLPlaySetPlayMode on the group: 1, 3, 4 to 7, 16 to
   19, 48; not 2 or 50) pace all of them, 48 showing one more frame of
   each member. VLPlayGetCurPlayedTime of the group is its media time.
   While a group is stopped its members wait; a member taken out plays on
   at its own pace. */

/* The longest the group waits for one member's frames, in milliseconds of
   the players' clock. */
#define VLPLAY_SYNC_WAIT_MS 2000

/* Adds a player to a group; a group that plays starts the member. 0 (also
   when it is in this group already), or -1: an unknown handle, a group
   that is not one, a member that is a group or is in another group. */
VLPLAY_API int VLPLAY_CALL VLPlayAddSyncPlayInstance(int32_t group, int32_t member);
/* Takes a member out of its group: it plays on at its own pace. 0, or -1
   for an unknown handle or a player that is not a member of the group. */
VLPLAY_API int VLPLAY_CALL VLPlayDelSyncPlayInstance(int32_t group, int32_t member);

/* ---- Local recording ------------------------------------------------ */

/* Record of VLPlayStartlocalrecordFileEx (260 bytes on the 32-bit build);
   zero-fill it. */
typedef struct VLPLAY_LOCAL_RECORD {
    const char* file_name; /* the recording file (RECORD_FILE.md) */
    const char* picture_name; /* a picture of the first frame recorded, or NULL or empty */
    int32_t max_file_size; /* bytes of one file; 0 or less: no limit */
    int32_t reserved0;
    const char* password; /* NULL: none */
    uint8_t reserved[240];
} VLPLAY_LOCAL_RECORD;

/* Record of VLPlaySwitchRecordFileV1 (272 bytes on the 32-bit build);
   zero-fill it. */
typedef struct VLPLAY_RECORD_SWITCH {
    const char* file_name;
    int32_t reserved0;
    int32_t reserved1;
    const char* password; /* NULL: none */
    uint8_t reserved[256];
} VLPLAY_RECORD_SWITCH;

/* Records what the player receives (network frames, or its file's frames
   as they are read) into a recording file that VLPlayOpenPlayFile opens.
   The file begins at the first key frame received; frames that do not
   check are left out. A file is written under a name of its own beside
   its target and renamed to it once complete: no half-written file is ever
   found under the name asked for. When a file would grow past the maximum
   size, the recording goes on at the next key frame in "<name>_1<ext>",
   "<name>_2<ext>", ... The picture (JPEG, or PNG for a name ending in
   ".png") is of the first key frame, written as VLPlayCapturePicture
   writes. Frames wait to be written in a bounded queue (1024 frames, 128
   MiB): past it a frame is dropped whole and counted (the test state's
   record_dropped). 0, or -1: an unknown handle, a null
   record or file name, an empty name, a password longer than 63 bytes, a
   recording that runs already, a file that cannot be made. It ends with
   VLPlayStoplocalrecord, VLPlayStopPlay or VLPlayDestroyPlayInstance. */
VLPLAY_API int VLPLAY_CALL VLPlayStartlocalrecordFileEx(int32_t handle, const VLPLAY_LOCAL_RECORD* record);
/* Goes on recording into another file: the new file is made at once, the
   current one completed at the next key frame received, which is the new
   file's first frame: no frame is lost and each file begins with a key
   frame. 0, or -1 as above, or when no recording runs. */
VLPLAY_API int VLPLAY_CALL VLPlaySwitchRecordFileV1(int32_t handle, const VLPLAY_RECORD_SWITCH* record);

/* ---- Recorded files (record_file.h; the format: RECORD_FILE.md) ------ */
/* A player opens one recording or an ordered list of them and plays it once
   started: its render thread reads the file ahead of the picture shown and
   plays its frames as it plays a stream, with the same play modes
   (backwards a group of pictures at a time, its audio left out). A list
   plays its files one after the other: when the last frame of a file in the
   direction played is shown, play message 43 comes and the next file
   (backwards: the one before) plays on at the same pace; after the list's
   last file (first, backwards) play message 11 comes. With the list's
   disable_auto_goto_next_file set, each file ends with message 11 and
   playing waits there until a seek. Each entry's begin and end times select
   the part of its file that plays. */

/* Open results of VLPlayOpenPlayFile and VLPlayNewOpenPlayFileListExV1. */
#define VLPLAY_OPEN_OK 0
#define VLPLAY_OPEN_MISSING (-2) /* no such file */
#define VLPLAY_OPEN_UNREADABLE (-3) /* it cannot be read */
#define VLPLAY_OPEN_NEED_PASSWORD (-4) /* protected; no or another password */
#define VLPLAY_OPEN_STANDARD_MP4 (-5) /* a standard MP4 container */
#define VLPLAY_OPEN_UNKNOWN_MP4 (-6) /* an MP4 container of another brand */
#define VLPLAY_OPEN_UNDECODABLE (-7) /* not a recording this player decodes */
#define VLPLAY_OPEN_BAD_CHECKSUM (-8) /* a checksum does not match */

/* The most files a list holds. */
#define VLPLAY_MAX_PLAY_FILES 4096

/* One file of VLPlayNewOpenPlayFileListExV1, 1376 bytes (no pointers: the
   same on every build); zero-fill it. */
typedef struct VLPLAY_PLAY_FILE {
    char file_name[1024]; /* NUL-terminated: at most 1023 bytes */
    /* The part of the file that plays, microseconds since 1970 (UTC): from
       begin_time (0: the file's first frame) to end_time (0: its last). A
       part that holds no frame of the file plays nothing. */
    uint64_t begin_time;
    uint64_t end_time;
    uint8_t reserved1040[16];
    char password[64]; /* NUL-terminated; empty for none */
    int32_t comv_index;
    uint8_t reserved[252];
} VLPLAY_PLAY_FILE;
#ifdef __cplusplus
static_assert(sizeof(VLPLAY_PLAY_FILE) == 1376, "VLPLAY_PLAY_FILE");
static_assert(offsetof(VLPLAY_PLAY_FILE, begin_time) == 1024, "VLPLAY_PLAY_FILE");
static_assert(offsetof(VLPLAY_PLAY_FILE, end_time) == 1032, "VLPLAY_PLAY_FILE");
static_assert(offsetof(VLPLAY_PLAY_FILE, password) == 1056, "VLPLAY_PLAY_FILE");
static_assert(offsetof(VLPLAY_PLAY_FILE, comv_index) == 1120, "VLPLAY_PLAY_FILE");
#endif

/* The file list of VLPlayNewOpenPlayFileListExV1 (264 bytes on the 32-bit
   build), read during the call: the entries are copied; zero-fill it. */
typedef struct VLPLAY_PLAY_FILE_LIST {
    const VLPLAY_PLAY_FILE* entries;
    int32_t count; /* 1 to VLPLAY_MAX_PLAY_FILES */
    uint8_t disable_auto_goto_next_file; /* non-zero: each file ends with message 11 */
    uint8_t reserved[255];
} VLPLAY_PLAY_FILE_LIST;
#ifdef __cplusplus
static_assert(offsetof(VLPLAY_PLAY_FILE_LIST, disable_auto_goto_next_file)
        == offsetof(VLPLAY_PLAY_FILE_LIST, count) + 4,
    "VLPLAY_PLAY_FILE_LIST");
#endif

/* Opens a recording (no password) on the instance, closing what it held:
   a list of this one file. Returns VLPLAY_OPEN_OK or an open result above;
   -1 for an unknown handle or a null name. */
VLPLAY_API int VLPLAY_CALL VLPlayOpenPlayFile(int handle, const char* file);
/* Opens a list of files, each with its password, closing what the instance
   held. Every file is checked (read whole once) before the call returns:
   VLPLAY_OPEN_OK, or the open result of the first file that fails (the
   instance then holds no file); -1 for an unknown handle, a null list or
   entries, or a count outside 1 to VLPLAY_MAX_PLAY_FILES. */
VLPLAY_API int VLPLAY_CALL VLPlayNewOpenPlayFileListExV1(int handle, const VLPLAY_PLAY_FILE_LIST* list);
/* The time of the first and the last frame that plays (microseconds since
   1970, UTC): of a file its first and last frame, of a list the earliest
   and the latest of its parts. Returns 1; 0 when no file is open, no part
   holds a frame, or an argument is null. */
VLPLAY_API int VLPLAY_CALL VLPlayGetPlayFileTimeRange(int handle, uint64_t* begin, uint64_t* end);
/* The key frames of the open file's part (of a list: of all its parts);
   0 when no file is open. A key frame before a part's begin time whose
   group of pictures reaches into the part counts. */
VLPLAY_API int VLPLAY_CALL VLPlayGetKeyFrameCount(int handle);
/* Closes the instance's file or list. Returns 1, 0 when none was open. */
VLPLAY_API int VLPLAY_CALL VLPlayClosePlayFile(int handle);

/* Seek record of VLPlaySetCurPlayedTimeV1, 272 bytes; zero-fill it. */
typedef struct VLPLAY_SEEK {
    uint64_t time_us; /* microseconds since 1970, UTC */
    int32_t index; /* the file of the list (0 first), or -1: the file whose part holds the time */
    uint8_t reserved[260];
} VLPLAY_SEEK;
#ifdef __cplusplus
static_assert(sizeof(VLPLAY_SEEK) == 272, "VLPLAY_SEEK");
#endif

/* Seeks in the open file or list: playing goes on from the key frame at or
   before the time, frames before the time passed over unshown, or from a
   key frame by its index (0 first; a list counts its parts' key frames one
   after the other). A time is looked for in the part of every file of the
   list in turn; between two parts playing goes on at the start of the next
   one, before every part at the first one's start, past every part at the
   last frame of the latest. With an index of the list (VLPlaySetCurPlayedTimeV1)
   only that file's part counts, the time held to it. Play message 40 follows
   the first picture. 0, or -1: an unknown handle, no open file, a file
   without key frames in its part, an index out of range, a null record. */
VLPLAY_API int VLPLAY_CALL VLPlaySetCurPlayedTime(int32_t handle, uint64_t milliseconds);
VLPLAY_API int VLPLAY_CALL VLPlaySetCurPlayedTimeEX(int32_t handle, uint32_t low, uint32_t high);
VLPLAY_API int VLPLAY_CALL VLPlaySetCurPlayedTimeV1(int32_t handle, const VLPLAY_SEEK* seek);
VLPLAY_API int VLPLAY_CALL VLPlaySeekByKeyFrameIndex(int32_t handle, int32_t index);

/* ---- Pictures at positions and file conversion ------------------------ */

/* Picture types of VLPlaySetCapturePictureCallback. */
#define VLPLAY_PICTURE_PNG 1
#define VLPLAY_PICTURE_JPEG 2
/* Positions that wait for their picture, at most. */
#define VLPLAY_MAX_CAPTURES 64

/* A picture taken at a position: the bytes of a PNG or JPEG file at address
   `picture` (of pointer width), `length` bytes long, valid during the call
   only, and the picture's size. */
typedef void(VLPLAY_CALL* VLPLAY_CAPTURE_PICTURE_CALLBACK)(
    uintptr_t picture, int32_t length, int32_t width, int32_t height, void* context);
/* Takes a picture at each position set with VLPlaySetCurPlayedTime: once
   the player plays, its render thread decodes the key frame at or before
   the position the seek lands on (as the seek finds it in the open file or
   list) and hands the handler its picture, with the frame's stamp
   (platform/media/FRAMES.md), encoded as PNG (type 1) or JPEG (type 2).
   Pictures come in the order of the positions; a position set while
   VLPLAY_MAX_CAPTURES wait already is refused (-1, no seek). A picture
   whose key frame no longer reads is not made (message 36). A player of
   kind 7 plays nothing else: it shows the last picture taken (for the
   player-handle calls) and waits. A null handler removes it. 0, or -1 for
   an unknown handle or another type. */
VLPLAY_API int VLPLAY_CALL VLPlaySetCapturePictureCallback(
    int32_t handle, int32_t type, VLPLAY_CAPTURE_PICTURE_CALLBACK handler, void* context);

/* Progress of a conversion in percent; answer 0. */
typedef int32_t(VLPLAY_CALL* VLPLAY_CONVERT_CALLBACK)(int32_t progress, void* context);
/* Rewrites a recording (RECORD_FILE.md, without a password) into a new one
   at target, marked as converted, on a thread of its own, frame by frame
   (the file is never held whole): each frame is checked as the open checks
   it, with its synthetic frame (FRAMES.md), before it is written. The
   handler hears 0 first, then each whole percent of the source read, and
   100 once the target is complete under its name. The target is written
   under a name of its own beside it and renamed at the end, so nothing is
   found at target before (a target that is the source is replaced only
   then). A frame that does not check, or a write that fails, ends the
   conversion with no further report and no file left. Both names are
   copied. 0; the source's open result when its header does not open; -1:
   an unknown handle, a player of another kind than 0, a conversion on the
   player not stopped yet (finished or not), a null or empty name, a target
   that cannot be made (a folder at its name). */
VLPLAY_API int VLPLAY_CALL VLPlayConvertFileStart(
    int32_t handle, const char* source, const char* target, void* context, VLPLAY_CONVERT_CALLBACK handler);
/* Ends the player's conversion: a target not complete yet is removed.
   Returns when no handler of it runs or will run, except the one it is
   called from. 0, also when none runs; -1 for an unknown handle.
   VLPlayDestroyPlayInstance ends it the same way. */
VLPLAY_API int VLPLAY_CALL VLPlayConvertFileStop(int32_t handle);

/* ---- Player handles ------------------------------------------------- */
/* A play handle is a 32-bit id of one player (0: none), from one counter
   that never gives a value twice in a process. Every call below answers
   failure for 0 and for a handle the player does not know (one destroyed
   included); the caller's thread runs each call, any thread may call. What
   the calls read (played time, picture size, frame information) is
   measured from the frames played; the test control (vlplay_test.h) can
   set it on a player that plays nothing. */

/* Frame information of the played stream (VLPlayGetFrameInfo,
   VLPlayGetNetFrameInfo), 264 bytes; the player fills the first two words,
   the rest is its own. */
typedef struct VLPLAY_FRAME_INFO {
    int32_t frame_rate; /* frames per second */
    int32_t bit_rate; /* kilobits per second */
    uint8_t reserved[256];
} VLPLAY_FRAME_INFO;

/* The record of VLPlayLostPlay and VLPlayResetPlay, 256 bytes; zero-fill it. */
typedef struct VLPLAY_PLAY_RESET {
    uint8_t reserved[256];
} VLPLAY_PLAY_RESET;

#ifdef __cplusplus
static_assert(sizeof(VLPLAY_FRAME_INFO) == 264, "VLPLAY_FRAME_INFO");
static_assert(sizeof(VLPLAY_PLAY_RESET) == 256, "VLPLAY_PLAY_RESET");
#endif

/* Sound of the handle's stream on or off: 0, or -1 for an unknown handle. */
VLPLAY_API int VLPLAY_CALL VLPlayOpenSound(int32_t handle);
VLPLAY_API int VLPLAY_CALL VLPlayCloseSound(int32_t handle);
/* Volume 0 to 100 (a new handle plays at 50): 0, or -1 for another volume
   or an unknown handle. */
VLPLAY_API int VLPLAY_CALL VLPlaySetPlayVolume_s(int32_t handle, int32_t volume);
/* The volume, or -1 for an unknown handle. */
VLPLAY_API int VLPLAY_CALL VLPlayGetPlayVolume_s(int32_t handle);
/* The player library's own play volume, 0 to 100 (50 at start), bound to
   no play handle: one value for the whole process, apart from the volume
   of each handle above. The get answers it (-1 when the call fails); the
   set answers 0, or -1 for another volume (nothing changes). */
VLPLAY_API int VLPLAY_CALL VLPlayGetPlayVolume(void);
VLPLAY_API int VLPLAY_CALL VLPlaySetPlayVolume(int32_t volume);
/* Mute on (non-zero) or off; the volume is kept. 0 or -1. */
VLPLAY_API int VLPLAY_CALL VLPlaySetMute_s(int32_t handle, int32_t on);
/* Ends the handle's local recording and writes its two results: the
   microsecond times of its first and last frame (either pointer may be
   null). 0, or -1 when no local recording runs (nothing written). */
VLPLAY_API int VLPLAY_CALL VLPlayStoplocalrecord(int32_t handle, uint64_t* first, uint64_t* second);
/* Captures the picture being shown into the caller's buffer as a JPEG
   file's bytes. The three words: word0 the buffer's address, word1 its
   capacity in bytes, word2 the address of an int32_t that receives the
   JPEG's length (or 0: not told). 0; -1 when no picture is shown, word0 is
   0, or the JPEG does not fit (nothing written into the buffer; the length
   it needs is still told through word2). */
VLPLAY_API int VLPLAY_CALL VLPlayCapturePictureToBuf(
    int32_t handle, uintptr_t word1, uintptr_t word2, uintptr_t word0);
/* The played position: the time stamp of the last frame rendered,
   microseconds since 1970-01-01 00:00:00 UTC; 0 when nothing has played
   (or for an unknown handle). */
VLPLAY_API uint64_t VLPLAY_CALL VLPlayGetCurPlayedTime(int32_t handle);
/* The fisheye display mode. 0 or -1. */
VLPLAY_API int VLPLAY_CALL VLPlayFishSetMode(int32_t handle, int32_t mode);
/* The proportion of the rendered picture: 0 the whole window, 1 the
   picture's own, 2 four by three, 3 sixteen by nine. The stand-in keeps
   it and draws nothing. 0, or -1 for an unknown handle or another code. */
VLPLAY_API int VLPLAY_CALL VLPlayRenderActualProportion(int32_t handle, int32_t proportion);

/* Fisheye control record of VLPlayFishControl, 288 bytes (no pointers: the
   same on every build); zero-fill it. */
#define VLPLAY_FISH_PTZ 0 /* a virtual PTZ command */
#define VLPLAY_FISH_MOUSE 1 /* a mouse event over the picture */
typedef struct VLPLAY_FISH_CONTROL {
    int32_t reserved0;
    int32_t kind; /* VLPLAY_FISH_... */
    int32_t reserved8[2];
    int32_t code; /* mouse: 0 move, 1 wheel, 2 left down, 3 left up, 4 left double click, 5 right double
                     click; PTZ: 0 left ... 7 down right, 8 zoom in, 9 zoom out, 10 auto scan */
    float first; /* mouse x, or the PTZ speed */
    float second; /* mouse y, or the zoom direction (1 in, -1 out, 0) */
    union {
        float delta; /* mouse: the wheel's delta */
        uint8_t start; /* PTZ: 1 start, 0 stop */
    } third;
    uint8_t reserved[256];
} VLPLAY_FISH_CONTROL;
#ifdef __cplusplus
static_assert(sizeof(VLPLAY_FISH_CONTROL) == 288, "VLPLAY_FISH_CONTROL");
static_assert(offsetof(VLPLAY_FISH_CONTROL, kind) == 4, "VLPLAY_FISH_CONTROL");
static_assert(offsetof(VLPLAY_FISH_CONTROL, code) == 16, "VLPLAY_FISH_CONTROL");
static_assert(offsetof(VLPLAY_FISH_CONTROL, third) == 28, "VLPLAY_FISH_CONTROL");
#endif
/* Steers the fisheye view. The stand-in keeps the last control and draws
   nothing. 0, or -1 for an unknown handle, a null record or a kind other
   than the two. */
VLPLAY_API int VLPLAY_CALL VLPlayFishControl(int32_t handle, const VLPLAY_FISH_CONTROL* control);
/* 1 while the window shows a zoomed part of the picture, else 0. */
VLPLAY_API int VLPLAY_CALL VLPlayWindowInZoomStatus(int32_t handle);
/* Drawing over the picture: the colour of later drawings, then shapes and
   texts whose arguments (points, sizes, texts) are the player's own words,
   taken as given. 0 or -1. */
VLPLAY_API int VLPLAY_CALL VLPlaySetColor(int32_t handle, int32_t colour);
VLPLAY_API int VLPLAY_CALL VLPlayDrawLine(int32_t handle, intptr_t a, intptr_t b);
VLPLAY_API int VLPLAY_CALL VLPlayDrawRect(int32_t handle, intptr_t a, intptr_t b);
VLPLAY_API int VLPLAY_CALL VLPlayDrawSolidRect(int32_t handle, intptr_t a, intptr_t b, intptr_t c);
VLPLAY_API int VLPLAY_CALL VLPlayDrawHollowCircle(int32_t handle, intptr_t a, intptr_t b);
VLPLAY_API int VLPLAY_CALL VLPlayDrawText(int32_t handle, intptr_t a, intptr_t b);
/* Keeps a copy of a picture (size bytes at data) for VLPlayDrawPicture and
   answers its id (1, 2, ... per handle), or -1 for no data or a size of 0
   or less. */
VLPLAY_API int VLPLAY_CALL VLPlayUploadPictureFromMemory(int32_t handle, const void* data, int32_t size);
/* 0, or -1 for an id the handle does not hold. */
VLPLAY_API int VLPLAY_CALL VLPlayDeletePicture(int32_t handle, int32_t id);
VLPLAY_API int VLPLAY_CALL VLPlayDrawPicture(int32_t handle, int32_t id, intptr_t a, intptr_t b);
/* The size of the picture being shown (0 x 0 before the first frame). 0,
   or -1 for a null pointer (nothing written). */
VLPLAY_API int VLPLAY_CALL VLPlayGetPlayPicSize(int32_t handle, int32_t* width, int32_t* height);
/* Shows only the part of the picture from left to right and top to bottom
   (picture pixels) in the window; a playing player with a zoom handler
   reports it (VLPLAY_ZOOM_REPORT). 0 or -1. */
VLPLAY_API int VLPLAY_CALL VLPlayAdjustViewArea(
    int32_t handle, int32_t left, int32_t right, int32_t top, int32_t bottom);
/* The frame information of the stream as rendered, or as it arrives from
   the network: frames per second and kilobits per second over the last 32
   video frames, measured by their time stamps. 0, or -1 for a null record. */
VLPLAY_API int VLPLAY_CALL VLPlayGetFrameInfo(int32_t handle, VLPLAY_FRAME_INFO* info);
VLPLAY_API int VLPLAY_CALL VLPlayGetNetFrameInfo(int32_t handle, VLPLAY_FRAME_INFO* info);
/* The stream lost frames, or starts anew: the player drops what it holds.
   0, or -1 for a null record. */
VLPLAY_API int VLPLAY_CALL VLPlayLostPlay(int32_t handle, const VLPLAY_PLAY_RESET* info);
VLPLAY_API int VLPLAY_CALL VLPlayResetPlay(int32_t handle, const VLPLAY_PLAY_RESET* info);
/* Marks the position frame of the picture on (non-zero) or off. 0 or -1. */
VLPLAY_API int VLPLAY_CALL VLPlayEnablePosFrame(int32_t handle, int32_t enable);

#ifdef __cplusplus
}
#endif
