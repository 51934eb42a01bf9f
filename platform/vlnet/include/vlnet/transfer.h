#pragma once
/* VLNet: what travels to and from a device whole: the firmware upgrade and
   the configuration export and import. */
#include "base.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Firmware upgrade -------------------------------------------------- */

/* Ends the firmware upgrade *handle when one runs and sets *handle to 0;
   when it returns no callback of that upgrade runs any more. Returns 1 when
   it stopped a running upgrade, else 0 and nothing happens (a null pointer,
   0, or a handle whose upgrade has ended; the stand-in starts none yet). */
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
