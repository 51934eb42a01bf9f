#pragma once
/* Test control of the VLPlay stand-in: not part of the player's interface.
   Tests make play handles, set what a player would know (played time,
   picture size, frame information, zoom, a local recording's results) on a
   handle that plays nothing, make a call fail, read a handle's state and a
   player's playing state, inject play messages and texts, drive the
   players' clock by hand, and read the player calls made with their
   arguments. Any thread. */
#include "vlplay.h"

#ifdef __cplusplus
extern "C" {
#endif

/* What the stand-in holds for one play handle. */
typedef struct VLPLAY_TEST_STATE {
    int32_t sound_on;
    int32_t volume;
    int32_t mute;
    int32_t colour;
    int32_t fish_mode;
    int32_t zoomed;
    int32_t pos_frame;
    int32_t pictures; /* uploaded pictures held */
    int32_t view_left, view_right, view_top, view_bottom; /* the last view area */
    int32_t lost; /* VLPlayLostPlay calls */
    int32_t resets; /* VLPlayResetPlay calls */
    int32_t recording; /* a local recording runs */
    int32_t proportion; /* VLPlayRenderActualProportion's code */
    int32_t fish_kind; /* of the last VLPlayFishControl, -1 for none */
    int32_t fish_code;
    float fish_first, fish_second, fish_third; /* the third: the delta, or the start flag */
    /* The local recording (the one running, else the last one): frames
       written, frames dropped because the disk did not keep up, and the most
       bytes that ever waited to be written. */
    uint32_t record_written;
    uint32_t record_dropped;
    uint32_t record_peak_bytes;
} VLPLAY_TEST_STATE;

/* A new play handle, at rest: sound off, volume 50, nothing played, no
   picture. It is a player of no kind (-1) in the one table of handles:
   every call works on it. 0 when none is left. */
VLPLAY_API int32_t VLPLAY_CALL VLPlayTestCreateHandle(void);
/* Destroys the handle as VLPlayDestroyPlayInstance does. 0, or -1 for an
   unknown handle. */
VLPLAY_API int VLPLAY_CALL VLPlayTestDestroyHandle(int32_t handle);
/* Destroys every handle, forgets every failing call and every recorded
   call, and puts the process-wide play volume back to 50. The clock stays
   as it is. */
VLPLAY_API void VLPLAY_CALL VLPlayTestReset(void);

/* The process-wide play volume (VLPlayGetPlayVolume), read and set without
   a record and without failing: any value is taken as it is. */
VLPLAY_API int32_t VLPLAY_CALL VLPlayTestGetPlayVolume(void);
VLPLAY_API void VLPLAY_CALL VLPlayTestSetPlayVolume(int32_t volume);

/* What the player of the handle knows. Each answers 0, or -1 for an
   unknown handle. */
VLPLAY_API int VLPLAY_CALL VLPlayTestSetPlayedTime(int32_t handle, uint64_t microseconds);
VLPLAY_API int VLPLAY_CALL VLPlayTestSetPictureSize(int32_t handle, int32_t width, int32_t height);
/* Either record may be null (that one is left as it is). */
VLPLAY_API int VLPLAY_CALL VLPlayTestSetFrameInfo(
    int32_t handle, const VLPLAY_FRAME_INFO* decoded, const VLPLAY_FRAME_INFO* net);
VLPLAY_API int VLPLAY_CALL VLPlayTestSetZoomed(int32_t handle, int32_t zoomed);
/* A local recording runs; VLPlayStoplocalrecord ends it with these results. */
VLPLAY_API int VLPLAY_CALL VLPlayTestStartRecording(int32_t handle, uint64_t first, uint64_t second);
VLPLAY_API int VLPLAY_CALL VLPlayTestGetState(int32_t handle, VLPLAY_TEST_STATE* state);

/* While fail is non-zero, the call of that name (such as "VLPlayOpenSound",
   "VLPlayCreatePlayInstance" or "VLPlayStartPlay") answers failure on every
   handle: -1, 0 from VLPlayGetCurPlayedTime and VLPlayCreatePlayInstance,
   nothing written, nothing changed. */
VLPLAY_API void VLPLAY_CALL VLPlayTestFailCall(const char* name, int fail);

/* A player's playing state. */
typedef struct VLPLAY_TEST_PLAYER {
    int32_t kind; /* VLPLAY_KIND_..., -1 for VLPlayTestCreateHandle */
    int32_t playing; /* started and not stopped */
    int32_t last_mode; /* the last play mode set, 0 for none */
    int32_t modes_set; /* play modes taken */
    int32_t strategy; /* of the last VLPlaySetPlayModeEx */
    int32_t paused;
    int32_t reverse;
    int32_t speed_num, speed_den; /* the pace: speed_num / speed_den of normal */
    int32_t high_water; /* frames */
    int32_t hard_cap; /* frames */
    int32_t queued; /* frames waiting */
    int32_t peak_queued; /* the most frames that ever waited */
    int32_t kept; /* frames kept for reverse play */
    uint32_t channel; /* of the play-window record */
    int32_t disable_hardware_decode; /* of the play-window record */
    uint64_t accepted; /* frames VLPlayInputNetFrame took */
    uint64_t refused; /* frames it refused */
    uint64_t rendered; /* pictures rendered */
    uint64_t bad; /* frames dropped by the checker (messages 36, 37) */
    uint64_t audio; /* audio frames played */
    uint64_t window; /* the window of VLPlaySetPlayWndEx, as a number */
} VLPLAY_TEST_PLAYER;

/* 0, or -1 for an unknown handle or a null record. */
VLPLAY_API int VLPLAY_CALL VLPlayTestGetPlayer(int32_t handle, VLPLAY_TEST_PLAYER* player);

/* Has the player's render thread send a play message, or a text to the
   text handler (pass_through 0) or the callback record's pass-through
   handler (1), in turn with what it sends itself. 0, or -1 for an unknown
   handle or a player that does not play. */
VLPLAY_API int VLPLAY_CALL VLPlayTestInjectMessage(int32_t handle, int32_t code);
VLPLAY_API int VLPLAY_CALL VLPlayTestInjectText(int32_t handle, int32_t pass_through, const char* text);

/* The players' clock, which paces rendering: on (non-zero) makes it a
   clock that moves only by VLPlayTestAdvanceClock (from 0 microseconds);
   off gives back the real one. Set it while no player plays. */
VLPLAY_API void VLPLAY_CALL VLPlayTestUseManualClock(int32_t on);
VLPLAY_API void VLPLAY_CALL VLPlayTestAdvanceClock(uint64_t microseconds);
/* Waits up to timeout_ms (real) until the player's render thread has done
   everything it can at the clock's present time (with the manual clock:
   until the clock moves, a frame comes, a mode changes) and no handler of
   it runs. 0, or -1 on time-out or for an unknown handle. */
VLPLAY_API int VLPLAY_CALL VLPlayTestWaitIdle(int32_t handle, int32_t timeout_ms);

/* The player-handle calls made since the last reset or take (the most
   recent megabyte of them), oldest first,
   one line each: the call's name and its arguments in decimal, separated by
   single spaces, as in "VLPlayAdjustViewArea 3 0 1920 0 1080" (pointers to
   results and records are not shown; an upload shows its size;
   VLPlayInputNetFrame is not recorded, VLPlayTestGetPlayer counts it). The
   records of the recording and fisheye calls are shown decoded, texts in
   double quotes and a null text as null:
   "VLPlayStartlocalrecordFileEx handle "file" "picture" max_size password",
   "VLPlaySwitchRecordFileV1 handle "file" password",
   "VLPlayFishControl handle kind code first second third" (floats as %g;
   the third of a PTZ command is its start flag), and a file list with its
   first 16 files (" ..." after them when it holds more):
   "VLPlayNewOpenPlayFileListExV1 handle count disable_auto_goto_next_file
   "file" begin end "password" comv_index ...". Answers
   the length of the whole text; when the text and its NUL fit into size
   bytes it copies them and forgets the calls, otherwise it writes nothing
   and keeps them. */
VLPLAY_API int VLPLAY_CALL VLPlayTestTakeCalls(char* out, int size);

/* While on (non-zero), every conversion (VLPlayConvertFileStart) waits
   before each frame it reads, after its report of 0, until the hold is
   taken off or the conversion is stopped. VLPlayTestReset takes it off. */
VLPLAY_API void VLPLAY_CALL VLPlayTestHoldConversions(int32_t on);

/* A talk player's state (VLPlayStartDualTalk_V1): the record it took and
   what its talk did. */
typedef struct VLPLAY_TEST_TALK {
    int32_t talking; /* started and not stopped */
    VLPLAY_TALK_RECORD record; /* the last record taken */
    uint64_t captured; /* synthetic frames handed to the dual handler */
    uint64_t fed; /* caller blocks handed to the dual handler */
    uint64_t fed_refused; /* caller blocks refused */
    uint64_t levels; /* level reports made */
} VLPLAY_TEST_TALK;
/* 0, or -1 for an unknown handle or a null record. */
VLPLAY_API int VLPLAY_CALL VLPlayTestGetTalk(int32_t handle, VLPLAY_TEST_TALK* talk);
/* While result is non-zero, VLPlayStartDualTalk_V1 answers it once its
   checks pass and starts nothing (VLPLAY_TALK_START_FAILED: the audio
   device cannot be opened). VLPlayTestReset sets it back to 0. The call
   recorder shows the record's eight words decoded:
   "VLPlayStartDualTalk_V1 handle rate bits format x 0 disable z y". */
VLPLAY_API void VLPLAY_CALL VLPlayTestSetTalkStartResult(int32_t result);

#ifdef __cplusplus
}

static_assert(sizeof(VLPLAY_TEST_STATE) == 96, "VLPLAY_TEST_STATE");
static_assert(sizeof(VLPLAY_TEST_PLAYER) == 112, "VLPLAY_TEST_PLAYER");
#endif
