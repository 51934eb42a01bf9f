#pragma once
/* VLNet: what travels to and from a device whole: the firmware upgrade and
   the configuration export and import. */
#include "base.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Firmware upgrade -------------------------------------------------- */

/* Upgrade codes of the callback (data is the value, an integer carried
   through intptr_t, or 0; for 402 a VLNET_UPGRADE_IPC_REPORT):
   394 progress, data = percent (0..100) as the device reports it;
   402 progress of one IP camera behind a recorder (file types 4 and 5),
       data = the camera's report, valid during the call only; never null;
   391 the device took the image (it then flashes and reboots; for the
       IP-camera kinds it hands the image on to its cameras);
   390 the session dropped or the device stopped answering mid-transfer;
   392 the file could not be read (by name), or the image did not arrive
       as its header describes it;
   393 the image is shorter than 1024 bytes, not the announced byte count,
       or its header is damaged;
   395 the device does not take the file type, or the image is for
       another kind of firmware;
   396 (upgrading), 397 (version same), 398, 399, 764 and codes the
   stand-in does not know: refusals a device may give.
   Exactly one code other than 394 and 402 ends an upgrade. */
#define VLNET_UPGRADE_FAILED 390
#define VLNET_UPGRADE_DONE 391
#define VLNET_UPGRADE_FILE_UNREADABLE 392
#define VLNET_UPGRADE_FILE_BAD 393
#define VLNET_UPGRADE_PROGRESS 394
#define VLNET_UPGRADE_TYPE_REFUSED 395
#define VLNET_UPGRADE_UPGRADING 396
#define VLNET_UPGRADE_VERSION_SAME 397
#define VLNET_UPGRADE_LANGUAGE 398
#define VLNET_UPGRADE_INTERFACE 399
#define VLNET_UPGRADE_IPC 402
#define VLNET_UPGRADE_WRITE_FLASH 764
#define VLNET_UPGRADE_MIN_BYTES 1024

/* File types: 3 the device's own firmware, 7 the same for devices with
   ability bit 40, 6 a customer's own firmware; 4 (a customer's) and 5
   IP-camera firmware that a recorder hands on to the cameras of the
   channels its masks name. */
#define VLNET_UPGRADE_TYPE_NORMAL 3
#define VLNET_UPGRADE_TYPE_CUSTOMER_IPC 4
#define VLNET_UPGRADE_TYPE_IPC 5
#define VLNET_UPGRADE_TYPE_CUSTOMER 6
#define VLNET_UPGRADE_TYPE_SRP6 7
/* The channel masks: word 0 (channel_mask) holds channels 0 to 31, word k
   of channel_mask_ex channels 32k to 32k + 31 (k = 1 to 16). */
#define VLNET_UPGRADE_MASK_WORDS 17
#define VLNET_UPGRADE_MAX_CHANNEL 543

/* What a recorder reports of one IP camera's upgrade (code 402). */
typedef struct VLNET_UPGRADE_IPC_REPORT {
    uint32_t reserved; /* 0 */
    int32_t channel;
    uint8_t state; /* 0 under way (percent), 1 done, 254 error, 255 failed */
    int8_t percent;
    uint8_t reserved2[2];
} VLNET_UPGRADE_IPC_REPORT;
VLNET_LAYOUT_ASSERT(VLNET_UPGRADE_IPC_REPORT, 12);
VLNET_OFFSET_ASSERT(VLNET_UPGRADE_IPC_REPORT, channel, 4);
VLNET_OFFSET_ASSERT(VLNET_UPGRADE_IPC_REPORT, state, 8);
VLNET_OFFSET_ASSERT(VLNET_UPGRADE_IPC_REPORT, percent, 9);

/* Runs on the connection's callback thread, one at a time and in order,
   never before the start call has returned. */
typedef void(VLNET_CALL* VLNET_UPGRADE_CALLBACK)(uint32_t code, void* data, void* user);

/* The record of VLNetStartRemoteUpgradeEx. Zero-fill it; each caller
   fills its own fields. The image comes from memory (data and length) or,
   with no data, from the file at file_path, read in chunks as it is sent.
   Holds pointers, so its size differs between builds. */
typedef struct VLNET_UPGRADE_PARAM_EX {
    const char* file_path; /* UTF-8, NUL-terminated; read when data is null */
    VLNET_UPGRADE_CALLBACK callback;
    void* user;
    int32_t file_type; /* VLNET_UPGRADE_TYPE_*: 7 needs ability bit 40 */
    uint32_t channel_mask; /* file types 4 and 5: bit n for channel n, 0 to 31 */
    int32_t sleep_time; /* handed to the device unchanged */
    uint32_t length; /* bytes at data */
    uint32_t channel_mask_ex[VLNET_UPGRADE_MASK_WORDS]; /* word 0 unused (0) */
    const uint8_t* data; /* the image, or null; must stay valid until the upgrade ends */
} VLNET_UPGRADE_PARAM_EX;

/* The record of VLNetStartRemoteUpgrade: the image read from its file. */
typedef struct VLNET_UPGRADE_PARAM {
    const char* file_path; /* UTF-8, NUL-terminated */
    VLNET_UPGRADE_CALLBACK callback;
    void* user;
    int32_t file_type;
    int32_t reserved; /* 0 */
} VLNET_UPGRADE_PARAM;

/* Sends a firmware image to the logged-in device (a media login) in the
   background; progress and the outcome come through the record's callback.
   Returns the upgrade's handle, never 0 and never used again, or 0 when
   refused (no callback then): an unknown handle or a web login, an upgrade
   already running on the connection, a null record or callback, or neither
   data nor a file path. */
VLNET_API int VLNET_CALL VLNetStartRemoteUpgradeEx(int handle, const VLNET_UPGRADE_PARAM_EX* record);
VLNET_API int VLNET_CALL VLNetStartRemoteUpgrade(int handle, const VLNET_UPGRADE_PARAM* record);

/* Ends the firmware upgrade *handle and sets *handle to 0: a transfer under
   way is aborted (the device forgets the partial image), a callback in
   progress is waited for (unless the call comes from inside it), and no
   callback of the upgrade runs after it returns. Returns 1 for an upgrade
   this call started (running or ended), else 0 and nothing happens (a null
   pointer, 0, or an unknown or already stopped handle). */
VLNET_API int VLNET_CALL VLNetStopRemoteUpgrade(int* handle);

/* ---- Configuration export and import -------------------------------- */

/* The import record of VLNetRemoteParamImportNew, 393256 bytes: its own
   size, the data length, a name (the file's, without its extension; may
   be all zero), then the configuration data. An exported configuration
   comes in the same form: a 40-byte head (size = 40 + length, length, the
   device's name), then the data. */
#define VLNET_PARAM_IMPORT_DATA_MAX 393216
#define VLNET_PARAM_IMPORT_HEAD_SIZE 40
typedef struct VLNET_PARAM_IMPORT {
    uint32_t size; /* sizeof(VLNET_PARAM_IMPORT) */
    uint32_t length; /* bytes of data used */
    char name[32]; /* Latin-1, zero-padded; no NUL when it fills the slot */
    uint8_t data[VLNET_PARAM_IMPORT_DATA_MAX];
} VLNET_PARAM_IMPORT;
VLNET_LAYOUT_ASSERT(VLNET_PARAM_IMPORT, 393256);
VLNET_OFFSET_ASSERT(VLNET_PARAM_IMPORT, data, 40);
VLNET_OFFSET_ASSERT(VLNET_PARAM_IMPORT, name, 8);

/* Called by VLNetExportBackupNew with the exported block (the 40-byte head,
   then the data) and the byte count of its data; context is the request's.
   It runs exactly once per successful export, synchronously on the thread
   that called VLNetExportBackupNew, before that returns, and with no lock of
   VLNet held: it may open a modal dialog whose event loop makes other VLNet
   calls, on this connection too. The block lives only during the call. */
typedef void(VLNET_CALL* VLNET_EXPORT_HANDLER)(const char* block, int32_t length, void* context);

/* The export request of VLNetExportBackupNew. */
typedef struct VLNET_EXPORT_BACKUP {
    void* context;
    VLNET_EXPORT_HANDLER handler;
} VLNET_EXPORT_BACKUP;

/* Write a configuration to the logged-in device (a media login), and read
   it back; both run to completion before they return.
   VLNetRemoteParamImportNew returns 1 when the device took the
   configuration, 2 when the user has no right, 0 on failure (unknown handle,
   login not up, null record, a size other than sizeof(VLNET_PARAM_IMPORT),
   a length above VLNET_PARAM_IMPORT_DATA_MAX, a configuration the device
   cannot read, no answer in time).
   VLNetExportBackupNew returns 1 after the handler was called with the
   device's configuration, 0 with no call on failure (unknown handle, login
   not up, null request or handler, the device refused or sent no block in
   time). */
VLNET_API int VLNET_CALL VLNetRemoteParamImportNew(int handle, const VLNET_PARAM_IMPORT* record);
VLNET_API int VLNET_CALL VLNetExportBackupNew(int handle, const VLNET_EXPORT_BACKUP* request);

#ifdef __cplusplus
}
#endif
