#pragma once
/* VLNet: the calls of the SDK as a whole: start-up and release, encryption
   and logging, the P2P layer, the host's network state, and the record of
   the calls the stand-in only takes note of. */
#include "base.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Start-up, encryption and logging ------------------------------- */

/* P2P server set-up (VLNetInitP2PServerInfo). Text pointers must stay valid
   until the call returns. */
typedef struct VLNET_P2P_SERVER_INFO {
    char main_server_addr[128]; /* NUL-terminated */
    int32_t main_server_port;
    char sub_server_addr[128]; /* NUL-terminated */
    int32_t sub_server_port;
    uint8_t server_kind;
    uint8_t region_us;
    uint8_t tutk_mode_off;
    uint8_t reserved0[5];
    uint32_t p2p_word1;
    uint32_t p2p_word2;
    const char* router;
    const char* cache_directory;
    const char* module_directory;
    const char* router_v1;
    int32_t port;
    int32_t relay_timeout_seconds;
    int32_t relay_only;
    uint8_t reserved1[188];
} VLNET_P2P_SERVER_INFO;

/* Log set-up (VLNetInitLog). */
typedef struct VLNET_LOG_INFO {
    char file_path[256]; /* NUL-terminated, directory + "/VLNet.txt" */
    uint8_t net_log;
    uint8_t reserved0[2];
    uint8_t main_loop_log;
    uint8_t reserved1[8];
    uint8_t p2p_log;
    uint8_t http_log;
    uint8_t reserved2[66];
    const char* directory;
    const char* json;
    uint8_t reserved3[180];
} VLNET_LOG_INFO;

/* Reference-counted: every VLNetInit needs one VLNetRelease. Returns 1. */
VLNET_API int VLNET_CALL VLNetInit(void);
VLNET_API int VLNET_CALL VLNetRelease(void);
/* Kept for the callers' sake; the stand-in's sessions never carry a password
   in clear whatever the setting (see PROTOCOL.md). Returns 1. */
VLNET_API int VLNET_CALL VLNetSetEncription(int enable);
/* Writes VLNet's own log to info->file_path. Returns 1, 0 for a null record. */
VLNET_API int VLNET_CALL VLNetInitLog(VLNET_LOG_INFO* info);
/* Accepted and kept; no effect in the stand-in. Returns 1. */
VLNET_API int VLNET_CALL VLNetInitP2PServerInfo(VLNET_P2P_SERVER_INFO* info);
/* Mirrors VLNet's log to stderr when enable is non-zero. Returns 1. */
VLNET_API int VLNET_CALL VLNetEnableConsoleLog(int enable);

/* ---- P2P and the host's network state ------------------------------- */

/* P2P online check record (VLNetCheckP2POnlineStatus), 328 bytes; zero-fill
   it. */
typedef struct VLNET_P2P_CHECK {
    char p2p_id[64]; /* NUL-terminated */
    int32_t timeout_ms; /* how long to wait for the device */
    int32_t kind; /* the P2P kind of the id */
    uint8_t reserved[256];
} VLNET_P2P_CHECK;
VLNET_LAYOUT_ASSERT(VLNET_P2P_CHECK, 328);

/* Online statuses of VLNetCheckP2POnlineStatus. */
#define VLNET_P2P_ONLINE 0
#define VLNET_P2P_REFUSED (-22) /* the P2P service refused the check */
#define VLNET_P2P_NO_ANSWER (-51) /* no device with that id answered in time */

/* Asks whether the device with the record's P2P id is reachable: the
   stand-in probes the local networks for a device with that id (PROTOCOL.md,
   "Probe") and waits up to the time-out (1 to 60000 ms; others count as
   3000). *status becomes 0 when it answered, -51 when none did. Returns 0;
   -1 (status untouched) for a null argument or VLNetInit not called. Test
   switches: VLNET_P2P_CHECK_STATUS=-22 answers that status without a
   probe, VLNET_P2P_CHECK_REFUSE=1 makes the call return -1. */
VLNET_API int VLNET_CALL VLNetCheckP2POnlineStatus(const VLNET_P2P_CHECK* check, int* status);
/* Sets up the P2P layer for one kind (type text and kind). Recorded;
   returns 0 (-1 for a null type). */
VLNET_API int VLNET_CALL VLNetInitP2P(const char* type, int kind, int flags);
/* Progress of the P2P layer's connection steps. */
typedef void(VLNET_CALL* VLNET_P2P_PROCESS_CALLBACK)(int32_t step, const char* info, void* user);
/* Recorded (the stand-in has no P2P steps to report); returns 0. */
VLNET_API int VLNET_CALL VLNetRegisterP2PProcessCallback(VLNET_P2P_PROCESS_CALLBACK callback, void* user);
/* Frees the P2P layer's resources when the host goes to the background.
   Recorded; returns 0. */
VLNET_API int VLNET_CALL VLNetP2PEnterBackgroundDestroy(void);
/* Recorded; returns 0. */
VLNET_API int VLNET_CALL VLNetEnableTutkManyConnection(int enable);
/* Recorded; returns 0. */
VLNET_API int VLNET_CALL VLNetP2PRegisterId(int id);

/* Network state record (VLNetNetworkStatusChanged), 256 bytes. */
typedef struct VLNET_NETWORK_STATUS {
    uint8_t reserved[256];
} VLNET_NETWORK_STATUS;
VLNET_LAYOUT_ASSERT(VLNET_NETWORK_STATUS, 256);

/* The host's network changed. Recorded; returns 0 (-1 for null). */
VLNET_API int VLNET_CALL VLNetNetworkStatusChanged(const VLNET_NETWORK_STATUS* status);
/* Recorded; returns 0. */
VLNET_API int VLNET_CALL VLNetSetOperatorPlmn(int plmn);

/* What the stand-in recorded of the calls above (tests): one line per call,
   oldest first, each ending in a line feed, as "VLNetInitP2P tutk 2 0".
   Copies the text with its NUL when it fits size and returns its length;
   -1 when it does not fit (nothing written). clear non-zero empties the
   record afterwards. */
VLNET_API int VLNET_CALL VLNetStandInCalls(char* out, int size, int clear);

#ifdef __cplusplus
}
#endif
