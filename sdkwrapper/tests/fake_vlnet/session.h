/*
 * Stands in for the SDK's login-session calls: each one records its arguments in the shared g_sdk
 * state, which must be set first, and answers what a test put there. session_calls hands them out
 * as one table of function pointers.
 */
#pragma once
// The fake network SDK (fake_vlnet.h), the login session: the start (its record and texts kept), the stop,
// the information records, simple commands, the reset and check word, and the network change.
#include "sdk.h"

namespace fake
{

inline int VLNET_CALL start(const VLNET_CONNECTION_START_V1* s)
{
    // The record is copied whole, then each text it points at, so a test can read them after the
    // call; copy turns a null pointer into nullopt.
    StartCopy c;
    c.record = *s;
    c.address = copy(s->address);
    c.user = copy(s->user);
    c.password = copy(s->password);
    c.ddns = copy(s->ddns_server);
    c.remote = copy(s->remote_terminal_info);
    c.register_uid = copy(s->register_uid);
    c.event_ext = copy(s->event_check_ext_data);
    c.login_json = copy(s->login_json);
    c.post_data = copy(s->login_post_data_json);
    g_sdk->starts.push_back(c);
    // A refused start answers 0 and uses no handle; otherwise handles count up, so by default the
    // first start answers 7 and the next 8.
    return g_sdk->refuse ? 0 : g_sdk->next_handle++;
}

inline int VLNET_CALL stop(int* handle)
{
    g_sdk->stopped.push_back(*handle);
    *handle = 0;
    return 1;
}

inline int VLNET_CALL get_dev_info(int, VLNET_DEVICE_INFO* info, int size)
{
    ++g_sdk->dev_info_calls;
    // Counted before this check, so failed calls show in dev_info_calls too; a size below the
    // record's also fails.
    if (!g_sdk->dev_info_ok || size < int(sizeof *info))
        return 0;
    *info = g_sdk->dev;
    return 1;
}

inline int VLNET_CALL get_http_dev_info(int, VLNET_HTTP_DEVICE_INFO* info, int size)
{
    if (!g_sdk->http_ok || size < int(sizeof *info))
        return 0;
    *info = g_sdk->http;
    return 1;
}

inline int VLNET_CALL simple_cmd(int, const VLNET_SIMPLE_CMD* cmd)
{
    g_sdk->commands.push_back(cmd->param);
    if (g_sdk->on_command)
        g_sdk->on_command(cmd->param);
    // The hook has already run, so it may change command_ok to decide this call's own answer.
    return g_sdk->command_ok ? 1 : 0;
}

inline int VLNET_CALL set_new_dev_info_ex(const VLNET_NEW_DEV_INFO* info)
{
    g_sdk->new_dev_infos.push_back(*info);
    return g_sdk->sdk_result;
}

inline int VLNET_CALL reset_connection(int handle)
{
    g_sdk->resets.push_back(handle);
    return 1;
}

inline int VLNET_CALL set_even_check(int handle, int data)
{
    g_sdk->even_checks.push_back({ handle, data });
    return g_sdk->even_check_result;
}

// The family's calls, filled by name.
inline vlsdk::vlnet_session_calls session_calls()
{
    vlsdk::vlnet_session_calls calls {};
    calls.connection_start = &start;
    calls.connection_stop = &stop;
    calls.get_dev_info = &get_dev_info;
    calls.get_http_dev_info = &get_http_dev_info;
    calls.simple_cmd = &simple_cmd;
    calls.reset_connection = &reset_connection;
    calls.set_even_check = &set_even_check;
    calls.set_new_dev_info_ex = &set_new_dev_info_ex;
    return calls;
}

} // namespace fake
