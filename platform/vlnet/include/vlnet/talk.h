#pragma once
/* VLNet: two-way talk (dual talk) with a logged-in device: the device's
   audio comes to the caller, the caller's encoded audio goes to the
   device. */
#include "base.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Handlers of a talk; `context` is the request's context. They run on the
   login connection's dispatch thread, one at a time and in order; none
   runs before VLNetStartDualtalk has returned the talk's handle, and none
   after VLNetStopDualtalk of it has returned. */
/* A block of the device's audio (platform/media/FRAMES.md, an audio frame
   for our devices), valid during the call only. */
typedef void(VLNET_CALL* VLNET_DUALTALK_DATA_CALLBACK)(const char* data, int32_t length, void* context);
/* A talk status (VLNET_TALK_*, or any code the device sends). */
typedef void(VLNET_CALL* VLNET_DUALTALK_STATUS_CALLBACK)(int32_t code, void* context);
/* A text the device sends for the caller unchanged. */
typedef void(VLNET_CALL* VLNET_DUALTALK_TEXT_CALLBACK)(const char* text, void* context);

/* Talk statuses of the status handler. */
#define VLNET_TALK_CLOSED 350 /* the talk ended: the device closed it, or the connection to it ended */

/* The request of VLNetStartDualtalk (48 bytes on the 32-bit build);
   zero-fill it. Copied during the call, its request text too. The mode
   flags are the caller's, passed on to the device as they are. */
typedef struct VLNET_DUALTALK_REQUEST {
    VLNET_DUALTALK_DATA_CALLBACK data_callback; /* or NULL */
    void* context;
    int32_t reserved8;
    int32_t reserved12;
    uint8_t mode_a;
    uint8_t mode_b;
    uint8_t mode_c;
    uint8_t reserved19;
    uint32_t channel; /* 0 = the first */
    VLNET_DUALTALK_STATUS_CALLBACK status_callback; /* or NULL */
    VLNET_DUALTALK_TEXT_CALLBACK text_callback; /* or NULL */
    uint8_t mode_d;
    uint8_t reserved33[3];
    const char* request; /* the caller's request text, or NULL */
    uint8_t reserved40[8];
} VLNET_DUALTALK_REQUEST;

/* Opens a talk with a channel of the logged-in device `handle` (a media
   login that is up) on a connection of its own, and waits for the device's
   answer (within the connect and reply time-outs). Returns the talk's
   handle (never 0, never one still in use), or 0: not initialised, a null
   request, an unknown handle, a login that is not up or not a media login,
   the device cannot be reached, or it refuses the talk (a channel it does
   not have, a talk already running on that channel). Then the device's
   audio reaches the data handler, its statuses and texts theirs. When the
   talk ends without a stop (the device closes it, or the connection ends)
   the status handler gets VLNET_TALK_CLOSED once. */
VLNET_API int VLNET_CALL VLNetStartDualtalk(int handle, const VLNET_DUALTALK_REQUEST* request);
/* Sends a block of the caller's encoded audio to the device. Copied; never
   blocks. Returns 1 when queued; 0 when refused and dropped: null data, a
   length below 1 or above 65536, an unknown or ended talk, or a send queue
   at its bound (VLNetStandInTalkPeak) because the connection does not keep
   up. */
VLNET_API int VLNET_CALL VLNetSendDualtalkData(int talk, const char* data, int32_t length);
/* Ends the talk *talk and sets *talk to 0; when it returns no handler of
   the talk runs or will run (except the one it is called from: it may be
   called from inside the talk's own handlers). Returns 1, or 0 for a null
   pointer or an unknown talk, which is left as it is. VLNetRelease and the
   stop of the talk's login connection end its talks too. */
VLNET_API int VLNET_CALL VLNetStopDualtalk(int* talk);

/* The stand-in's talks (tests and benchmarks): the most blocks that ever
   waited in a talk's send queue since the last reset, against the bound at
   which VLNetSendDualtalkData refuses (*bound), and the blocks refused for
   a full queue (*dropped). reset non-zero starts counting anew afterwards.
   Not part of the SDK. */
VLNET_API int VLNET_CALL VLNetStandInTalkPeak(int* bound, long long* dropped, int reset);

#ifdef __cplusplus
}
#endif
