/*
 * Records each maintenance call (firmware upgrade, configuration import and export) into the
 * shared fake state g_sdk and answers with the results the test set there. Upgrade start and stop
 * run the test's hook first and only then take upgrade_lock to record, so a hook may block or call
 * back into the fake. Import and export take no lock. Export also hands the test's export data to
 * the request's handler before returning.
 */
#pragma once
// The fake network SDK (fake_vlnet.h), maintenance: the firmware upgrade, the configuration import and
// export.
#include "sdk.h"

namespace fake
{

inline int VLNET_CALL remote_param_import(int handle, const VLNET_PARAM_IMPORT* record)
{
    Sdk::Import i;
    i.handle = handle;
    i.size = record->size;
    i.length = record->length;
    // The whole name array is kept, including any bytes after its terminator.
    i.head.assign(record->name, record->name + sizeof record->name);
    // The data is kept up to the stated length but never past the record's data array: a length
    // larger than the array keeps only the array's bytes.
    i.data.assign(record->data, record->data + std::min<uint32_t>(record->length, sizeof record->data));
    g_sdk->imports.push_back(std::move(i));
    return g_sdk->import_result;
}

inline int VLNET_CALL export_backup(int handle, const VLNET_EXPORT_BACKUP* request)
{
    g_sdk->exports.push_back(handle);
    if (!g_sdk->export_data.empty()) {
        // The block lives in g_sdk so the pointer handed over stays valid after the call; with 10
        // bytes of export data the block is 50 bytes and the handler is told 10.
        g_sdk->export_block = std::string(40, '\0') + g_sdk->export_data;
        // The handler runs on the caller's thread, before the call returns, and only when the test
        // set some export data.
        request->handler(g_sdk->export_block.data(), int32_t(g_sdk->export_data.size()), request->context);
    }
    return g_sdk->export_result;
}

inline int VLNET_CALL start_remote_upgrade_ex(int handle, const VLNET_UPGRADE_PARAM_EX* record)
{
    // The hook runs before upgrade_lock is taken, so it may wait on other threads without holding
    // it.
    if (g_sdk->on_upgrade_start)
        g_sdk->on_upgrade_start(*record);
    std::lock_guard<std::mutex> hold(g_sdk->upgrade_lock);
    // A refused upgrade gets handle 0 and leaves the counter alone; otherwise next_upgrade is
    // handed out and then counted up.
    Sdk::UpgradeStart u { handle, g_sdk->refuse_upgrade ? 0 : g_sdk->next_upgrade++, *record,
        copy(record->file_path) };
    // The caller's path lives only during the call: the text is kept as a string and the copied
    // record's pointer cleared.
    u.record.file_path = nullptr;
    g_sdk->upgrade_starts.push_back(u);
    return u.upgrade;
}

inline int VLNET_CALL stop_remote_upgrade(int* upgrade)
{
    // A null pointer is recorded as -1.
    const int handle = upgrade ? *upgrade : -1;
    if (g_sdk->on_upgrade_stop)
        g_sdk->on_upgrade_stop(handle);
    std::lock_guard<std::mutex> hold(g_sdk->upgrade_lock);
    g_sdk->upgrade_stops.push_back(handle);
    if (upgrade)
        *upgrade = 0;
    // Only a positive handle succeeds; 0 or a null pointer answers 0.
    return handle > 0 ? 1 : 0;
}

// The family's calls, filled by name.
inline vlsdk::vlnet_maintenance_calls maintenance_calls()
{
    vlsdk::vlnet_maintenance_calls calls {};
    calls.start_remote_upgrade_ex = &start_remote_upgrade_ex;
    calls.stop_remote_upgrade = &stop_remote_upgrade;
    calls.remote_param_import = &remote_param_import;
    calls.export_backup = &export_backup;
    return calls;
}

} // namespace fake
