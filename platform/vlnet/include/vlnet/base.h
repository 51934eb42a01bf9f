#pragma once
/* VLNet: what every family of the interface shares (vlnet.h includes them
   all): the calling convention and export marks, the layout checks of the
   records, and the time record. */
#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#define VLNET_CALL __stdcall
#if defined(VLNET_BUILDING)
#define VLNET_API __declspec(dllexport)
#else
#define VLNET_API __declspec(dllimport)
#endif
#else
#define VLNET_CALL
#define VLNET_API __attribute__((visibility("default")))
#endif

/* The layout checks of the records, written once beside each record: a
   static_assert in C++, a _Static_assert in C (the C compile check of the
   interface, platform/vlnet/tests/header_c_check.c, runs every one). The
   sizes are those of the 32-bit Windows build where a record holds no
   pointer; a record with pointers is checked up to its first one. */
#ifdef __cplusplus
#define VLNET_STATIC_ASSERT(condition, what) static_assert(condition, what)
#else
#define VLNET_STATIC_ASSERT(condition, what) _Static_assert(condition, what)
#endif
/* The record `type` is `size` bytes. */
#define VLNET_LAYOUT_ASSERT(type, size) VLNET_STATIC_ASSERT(sizeof(type) == (size), #type)
/* Its field `field` begins at byte `offset`. */
#define VLNET_OFFSET_ASSERT(type, field, offset)                                                             \
    VLNET_STATIC_ASSERT(offsetof(type, field) == (offset), #type "." #field)

/* Every record below is pointer-free and travels byte-exact between the
   device and the caller (little-endian). Texts are NUL-terminated inside
   their slot unless they fill it. */

/* Time of a device record: year, then month, day, hour, minute, second. */
typedef struct VLNET_TIME {
    uint16_t year;
    uint8_t month;
    uint8_t day;
    uint8_t hour;
    uint8_t minute;
    uint8_t second;
    uint8_t reserved;
} VLNET_TIME;
VLNET_LAYOUT_ASSERT(VLNET_TIME, 8);
