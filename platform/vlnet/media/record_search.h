#pragma once
// The record searches of the stand-in (VLNetAsyncQueryRecordFileByMonthV1,
// VLNetAsyncQueryRecordFileByDayV1 and their stop; the thumbnails' day
// search without V1 is the same): one RECORD_MONTH or RECORD_DAY request on
// the login's session (PROTOCOL.md, "Record search"), whose answer becomes
// one handler call on the login connection's dispatch thread.
//
// Threads: the start copies the request and returns the search's handle at
// once; the answer is read on the I/O thread, turned into native records
// there (decode.h: bounded, refused whole when it does not read) and handed
// to the dispatch thread. No handler runs before the start has returned,
// and none once the stop (or the login's stop) has returned, unless the
// stop is called from inside that very handler.
#include "vlnet.h"

#include <memory>

namespace vlnet
{

class Session;

// The search's handle, or 0: not running, not a media login that is up, or
// the request refused (logged).
int startRecordMonthSearch(int login, const VLNET_RECORD_MONTH_REQUEST& request);
int startRecordDaySearch(int login, const VLNET_RECORD_DAY_REQUEST& request);
// 1, or 0 for a search that is not the login's.
int stopRecordSearch(int login, int search);

// The session of a media login that is up and has answered, or null (not
// running, another kind of login, not logged in yet).
std::shared_ptr<Session> mediaLoginOf(int login);

// The login's stop: its searches deliver nothing more (their handles stay
// until their own stop; StopPlace::RecordSearches).

} // namespace vlnet
