#pragma once
// The transports' write entries, closed to the program. Every file of the
// program (its three libraries and main.cpp: app/CMakeLists.txt, -include)
// is compiled with this header first, and after it every entry of VLNet,
// VLOnvifs and VLSDKWrapper that may change a device (a row "Writes" of
// devices/TransportEntries.h) is poisoned: naming one (a call, its address,
// a name taken without "&") does not compile. The one file that may name
// them is the write sender's (WriteSender.cpp, built with VL_WRITE_SENDER),
// which sends each write by its row of the write table (WriteTable.h). So a
// write without a row cannot be written. The link's wrappers of the library
// calls (devices/TransportCalls.cpp) are built so too: each only passes the
// sender's call on to the library.
//
// The entries that change nothing on a device (queries, logins, searches)
// stay open. Tests and tools are not compiled with this header.
#include "vl_sdk_wrapper.h"
#include "vlnet.h"
#include "vlonvifs.h"

#ifndef VL_WRITE_SENDER
// Each row's name, once the headers above have declared it: a later use of
// the table in a file of the program names a poisoned entry, and does not
// compile either.
#define VL_POISON_TEXT(name) #name
#define VL_POISON_Writes(name) _Pragma(VL_POISON_TEXT(GCC poison name))
#define VL_POISON_Reads(name)
#define VL_RETURNS(name, effect) VL_POISON_##effect(name)
#define VL_WAITS(name, effect, result, params, args) VL_POISON_##effect(name)
#define VL_CONNECTS(name, effect) VL_POISON_##effect(name)
#include "devices/TransportEntries.h"
#undef VL_POISON_TEXT
#undef VL_POISON_Writes
#undef VL_POISON_Reads
#endif
