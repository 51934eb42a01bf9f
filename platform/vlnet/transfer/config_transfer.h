#pragma once
// The configuration transfer of a media login (VLNetRemoteParamImportNew,
// VLNetExportBackupNew); the blocks it carries are config_block.h's.
#include "vlnet.h"

namespace vlnet
{

// Hands the record's block to the device: 1 when it took it, 2 when it
// refused it to this user, 0 for a record that is not an import, no media
// session, no answer or another refusal.
int importConfig(int handle, const VLNET_PARAM_IMPORT* record);
// Asks the device for its configuration block and hands it to the
// request's handler on the caller's thread (the session let go first: the
// handler may stop this very connection): 1, or 0 for no media session, no
// answer, a refusal or a block that does not read.
int exportBackup(int handle, const VLNET_EXPORT_BACKUP* request);

} // namespace vlnet
