#pragma once
/* VLNet: the device's JSON parameter pages (the page passes as a JSON text
   both ways, the SDK reads none of it) and the device's operation log. */
#include "base.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- JSON parameter pages -------------------------------------------- */

/* The parameter message of the JSON pages. */
#define VLNET_PARAM_JSON_PAGE 429

/* Called once during VLNetQueryParamJson with the device's reply: `length`
   bytes at `text` (no NUL counted; the text lives only for the call). */
typedef void(VLNET_CALL* VLNET_JSON_REPLY_CALLBACK)(const char* text, int32_t length, void* user);
/* Called once when an asynchronous JSON set completes, on the connection's
   callback thread, with the number VLNetAsyncStartSetParamJson returned and
   the device's reply (as above). */
typedef void(VLNET_CALL* VLNET_JSON_SET_CALLBACK)(
    int32_t request, const char* text, int32_t length, void* user);

/* Request of VLNetQueryParamJson: 276 bytes in the 32-bit build. It holds
   pointers, so its layout differs between builds; zero-fill it. */
typedef struct VLNET_JSON_QUERY_REQUEST {
    int32_t command; /* VLNET_PARAM_JSON_PAGE */
    const char* json; /* the request, read during the call */
    int32_t length; /* its length in bytes, no NUL counted */
    VLNET_JSON_REPLY_CALLBACK callback;
    void* user;
    uint8_t reserved[256];
} VLNET_JSON_QUERY_REQUEST;
VLNET_OFFSET_ASSERT(VLNET_JSON_QUERY_REQUEST, command, 0);

/* Request of VLNetSetParamJson and of the asynchronous set: 268 bytes in
   the 32-bit build; zero-fill it. */
typedef struct VLNET_JSON_SET_REQUEST {
    int32_t command; /* VLNET_PARAM_JSON_PAGE */
    const char* json; /* the page, read during the call */
    int32_t length;
    VLNET_JSON_SET_CALLBACK callback; /* the asynchronous set's completion */
    void* user;
    uint8_t async; /* 1 for VLNetAsyncStartSetParamJson, else 0 */
    uint8_t reserved[247];
} VLNET_JSON_SET_REQUEST;
VLNET_OFFSET_ASSERT(VLNET_JSON_SET_REQUEST, command, 0);

/* Largest page text the calls send, and the largest reply they hand over
   (a longer reply is no reply). */
#define VLNET_JSON_PAGE_MAX (1024 * 1024)

/* Asks the device for a JSON page (media logins). The reply callback has
   run on the calling thread when the call returns, unless the device sent
   no reply. Returns 1 when a reply came, else 0 (unknown handle, a login
   that is not up, a null request or callback, a command other than 429, a
   length outside 0 to VLNET_JSON_PAGE_MAX or with a null text, no answer
   in time). */
VLNET_API int VLNET_CALL VLNetQueryParamJson(int handle, const VLNET_JSON_QUERY_REQUEST* request);
/* Hands the device a JSON page and waits for its answer. 1 when the device
   took it, 0 otherwise (as VLNetQueryParamJson; also a page the device
   refuses). The callback is never called. */
VLNET_API int VLNET_CALL VLNetSetParamJson(int handle, const VLNET_JSON_SET_REQUEST* request);
/* Starts a JSON set whose outcome comes later: the request's callback runs
   once with the device's reply, on the connection's callback thread (it
   may run before this call has returned). Returns the set's number
   (positive, process-wide) once the device took the page, 0 when it could
   not start (as VLNetSetParamJson, or a null callback); nothing is called
   then. A set ends with its completion, VLNetAsyncStopQueryParamJson
   (which returns once no completion of it runs, unless called from the
   connection's callback thread), or the end of the session. C++ callers
   reach it as VLNetAsyncStartSetParamJson (an overload below). */
VLNET_API int VLNET_CALL VLNetAsyncStartSetParamJsonRequest(
    int handle, const VLNET_JSON_SET_REQUEST* request);

/* ---- The device log -------------------------------------------------- */

/* A time of the log, 8 bytes: one unused byte, second, minute, hour, day,
   month, then the year. */
typedef struct VLNET_LOG_TIME {
    uint8_t reserved;
    uint8_t second;
    uint8_t minute;
    uint8_t hour;
    uint8_t day;
    uint8_t month;
    uint16_t year;
} VLNET_LOG_TIME;
VLNET_LAYOUT_ASSERT(VLNET_LOG_TIME, 8);
VLNET_OFFSET_ASSERT(VLNET_LOG_TIME, year, 6);

/* What a log search asks for, 24 bytes: the time range (both ends
   included), the main type (VLNET_LOG_ALL_TYPES: every one) and the sub
   type (0: every one; else the entries of that operation). */
typedef struct VLNET_LOG_CONDITION {
    VLNET_LOG_TIME start;
    VLNET_LOG_TIME end;
    int32_t main_type;
    uint16_t sub_type;
    uint8_t reserved[2];
} VLNET_LOG_CONDITION;
VLNET_LAYOUT_ASSERT(VLNET_LOG_CONDITION, 24);
VLNET_OFFSET_ASSERT(VLNET_LOG_CONDITION, end, 8);
VLNET_OFFSET_ASSERT(VLNET_LOG_CONDITION, main_type, 16);
VLNET_OFFSET_ASSERT(VLNET_LOG_CONDITION, sub_type, 20);
#define VLNET_LOG_ALL_TYPES (-1)

/* One entry of the log, 64 bytes. The details are laid out by main type
   (the caller knows the layouts; texts are NUL-terminated unless they fill
   the rest of the entry). */
typedef struct VLNET_LOG_ENTRY {
    VLNET_LOG_TIME time;
    uint8_t level;
    uint8_t main_type;
    uint8_t reserved10[2];
    uint16_t operation;
    uint8_t reserved14[2];
    uint8_t details[48];
} VLNET_LOG_ENTRY;
VLNET_LAYOUT_ASSERT(VLNET_LOG_ENTRY, 64);
VLNET_OFFSET_ASSERT(VLNET_LOG_ENTRY, level, 8);
VLNET_OFFSET_ASSERT(VLNET_LOG_ENTRY, operation, 12);
VLNET_OFFSET_ASSERT(VLNET_LOG_ENTRY, details, 16);

/* The reply of a log search as the callback gets it: int32 entry count,
   int32 entry size, then the entries back to back; `length` bytes in all
   (the reply lives only for the call). */
typedef void(VLNET_CALL* VLNET_LOG_REPLY_CALLBACK)(const void* reply, int32_t length, void* user);

/* Request of VLNetQueryLog: 12 bytes in the 32-bit build. */
typedef struct VLNET_LOG_QUERY {
    const VLNET_LOG_CONDITION* condition;
    void* user;
    VLNET_LOG_REPLY_CALLBACK callback;
} VLNET_LOG_QUERY;

/* Searches the device's log (media logins). 1 when the device answered:
   the callback has then run on the calling thread with its reply, or not at
   all when the device sent none. 0 for an unknown handle, a login that is
   not up, a null request, condition or callback, a user without the right,
   or no answer in time. */
VLNET_API int VLNET_CALL VLNetQueryLog(int handle, const VLNET_LOG_QUERY* request);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
/* The set by the name of the pass-through start (params.h): the record
   tells which one is meant. */
inline int VLNetAsyncStartSetParamJson(int handle, const VLNET_JSON_SET_REQUEST* request)
{
    return VLNetAsyncStartSetParamJsonRequest(handle, request);
}
#endif
