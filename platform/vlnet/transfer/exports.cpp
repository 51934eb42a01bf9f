// The exported C functions of the transfer room (transfer.h): the firmware
// upgrade and the configuration transfer: the caller's records read and
// handed over to the room.
#include "params/param_commands.h"
#include "transfer/config_transfer.h"
#include "transfer/upgrade.h"
#include "vlnet.h"

#include <algorithm>
#include <iterator>

extern "C" {

int VLNET_CALL VLNetStartRemoteUpgradeEx(int handle, const VLNET_UPGRADE_PARAM_EX* record)
{
    // A null record is refused before anything is read or logged.
    if (!record)
        return 0;
    vlnet::UpgradeRequest request;
    request.fileType = record->file_type;
    request.sleepTime = record->sleep_time;
    request.masks[0] = record->channel_mask;
    // Slot 0 of the masks comes from channel_mask; the record's channel_mask_ex[0] is skipped, and
    // its later entries fill masks from index 1 on.
    std::copy(std::begin(record->channel_mask_ex) + 1, std::end(record->channel_mask_ex), request.masks + 1);
    return vlnet::startUpgrade(
        handle, record->callback, record->user, request, record->file_path, record->data, record->length);
}

int VLNET_CALL VLNetStartRemoteUpgrade(int handle, const VLNET_UPGRADE_PARAM* record)
{
    if (!record)
        return 0;
    vlnet::UpgradeRequest request;
    // The plain record carries only the file type: sleep time and masks are left as UpgradeRequest
    // sets them. With no bytes passed, the image is always read from file_path.
    request.fileType = record->file_type;
    return vlnet::startUpgrade(
        handle, record->callback, record->user, request, record->file_path, nullptr, 0);
}

int VLNET_CALL VLNetStopRemoteUpgrade(int* handle)
{
    // On success stopUpgrade sets the caller's handle to 0, so a second stop with it returns 0.
    return vlnet::stopUpgrade(handle);
}

int VLNET_CALL VLNetRemoteParamImportNew(int handle, const VLNET_PARAM_IMPORT* record)
{
    // Called before importConfig. Its early returns (null record, not an import, no media session)
    // happen before any reply is noted.
    vlnet::noteParamCall(VLNET_ERROR_NOT_SENT);
    return vlnet::importConfig(handle, record);
}

int VLNET_CALL VLNetExportBackupNew(int handle, const VLNET_EXPORT_BACKUP* request)
{
    // The handler runs on this caller's thread before this returns.
    return vlnet::exportBackup(handle, request);
}

} // extern "C"
