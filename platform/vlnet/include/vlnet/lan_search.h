#pragma once
/* VLNet: the LAN search (its result record and the three searches) and the
   network change of a device found there, which needs no login. */
#include "base.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- LAN search ----------------------------------------------------- */

/* One device found by a search, 452 bytes, pointer-free, little-endian.
   Texts are NUL-terminated inside their slot unless they fill it. The
   program's own search record begins with these bytes, and the ONVIF
   stand-in delivers its finds in this layout too. */
typedef struct VLNET_SEARCH_DEV_RSP {
    char ip[16]; /* dotted IPv4 text */
    char host_name[36];
    char netmask[16];
    char gateway[16];
    char dns1[16];
    char dns2[16];
    uint32_t media_port;
    uint32_t web_port;
    int32_t network_mode; /* 0 DHCP, 1 PPPoE, 2 static, 3 3G, 4 Wi-Fi, 5 other */
    char device_type[28]; /* model text */
    uint32_t dev_type_l; /* low word of the 64-bit device-type word */
    uint32_t dev_type_h; /* high word; bits 8..11 = device type */
    char device_version[36]; /* firmware version */
    uint32_t device_id;
    char device_name[36];
    char mac_addr[36];
    uint32_t channel_number;
    uint8_t version;
    int8_t net_interface;
    char p2p_id[38];
    char manufacture[32];
    uint16_t rtsp_port;
    int8_t analog_channel_num;
    uint8_t reserved355;
    VLNET_TIME system_time; /* the device's clock; all zero when unknown */
    int8_t is_first_login; /* 1: not activated, the device has no password yet */
    uint8_t input_pin_count;
    uint8_t output_pin_count;
    int8_t support_two_way_talk;
    char http_api_version[16];
    uint32_t https_port;
    int8_t support_http_api_config_net;
    uint8_t reserved389[3];
    uint32_t sys_channel_num; /* extended channel count */
    char serialnum[32];
    uint8_t ipv6[16]; /* raw address bytes; all zero when none */
    uint8_t reserved444[8];
} VLNET_SEARCH_DEV_RSP;
VLNET_LAYOUT_ASSERT(VLNET_SEARCH_DEV_RSP, 452);
VLNET_OFFSET_ASSERT(VLNET_SEARCH_DEV_RSP, media_port, 116);
VLNET_OFFSET_ASSERT(VLNET_SEARCH_DEV_RSP, network_mode, 124);
VLNET_OFFSET_ASSERT(VLNET_SEARCH_DEV_RSP, dev_type_l, 156);
VLNET_OFFSET_ASSERT(VLNET_SEARCH_DEV_RSP, device_id, 200);
VLNET_OFFSET_ASSERT(VLNET_SEARCH_DEV_RSP, channel_number, 276);
VLNET_OFFSET_ASSERT(VLNET_SEARCH_DEV_RSP, p2p_id, 282);
VLNET_OFFSET_ASSERT(VLNET_SEARCH_DEV_RSP, rtsp_port, 352);
VLNET_OFFSET_ASSERT(VLNET_SEARCH_DEV_RSP, system_time, 356);
VLNET_OFFSET_ASSERT(VLNET_SEARCH_DEV_RSP, is_first_login, 364);
VLNET_OFFSET_ASSERT(VLNET_SEARCH_DEV_RSP, http_api_version, 368);
VLNET_OFFSET_ASSERT(VLNET_SEARCH_DEV_RSP, https_port, 384);
VLNET_OFFSET_ASSERT(VLNET_SEARCH_DEV_RSP, sys_channel_num, 392);
VLNET_OFFSET_ASSERT(VLNET_SEARCH_DEV_RSP, serialnum, 396);
VLNET_OFFSET_ASSERT(VLNET_SEARCH_DEV_RSP, ipv6, 428);

/* Result callback of every search: once per device found, with a record
   valid during the call only, then exactly once with a null record when the
   search has ended. It runs on a thread of the stand-in, never on the
   caller's, one call at a time per search; it may call any VLNet function
   but must not wait for its own search's end. The return value is ignored. */
typedef int(VLNET_CALL* VLNET_SEARCH_CALLBACK)(const VLNET_SEARCH_DEV_RSP* record, void* context);

/* Every search collects answers for its receive time-out; 0 means
   VLNET_SEARCH_DEFAULT_TIMEOUT_MS. */
#define VLNET_SEARCH_DEFAULT_TIMEOUT_MS 3000

/* A broadcast search on every local network (VLNetSearchDev). Zero-fill it. */
typedef struct VLNET_SEARCH_DEV {
    VLNET_SEARCH_CALLBACK callback;
    void* context; /* handed back with every record */
    uint8_t oem_type; /* OEM type number, or the program's device-type code */
    uint8_t reserved9;
    uint16_t recv_timeout_ms;
    uint8_t reserved12[4];
} VLNET_SEARCH_DEV;

/* A search that asks every address of a range itself
   (VLNetSearchDevPoint2Point). Zero-fill it. */
typedef struct VLNET_SEARCH_DEV_POINT2POINT {
    VLNET_SEARCH_CALLBACK callback;
    void* context;
    uint8_t oem_type;
    uint8_t reserved9[3];
    char start_ip[64]; /* first IPv4 address of the range */
    char stop_ip[64]; /* last one, not below start_ip */
    uint16_t recv_timeout_ms;
    uint8_t reserved142[254];
} VLNET_SEARCH_DEV_POINT2POINT;

/* A search that goes on until VLNetStopSearchDevice (VLNetStartSearchDevice):
   a range search when both addresses are given, else a broadcast search.
   Zero-fill it. Texts are read during the call only. */
typedef struct VLNET_START_SEARCH_DEVICE {
    VLNET_SEARCH_CALLBACK callback;
    void* context;
    uint8_t oem_type;
    uint8_t reserved9[3];
    const char* start_ip; /* null or empty: a broadcast search */
    const char* stop_ip;
    uint32_t recv_timeout_ms; /* 0 to 65535; the period between two rounds */
    uint8_t reserved24[256];
} VLNET_START_SEARCH_DEVICE;

/* The widest range a range search asks (a /16). */
#define VLNET_SEARCH_MAX_RANGE 65536

/* Searches every local IPv4 network with a broadcast probe and reports each
   device that answers within the time-out once, then the null record.
   Returns 1 when the search started; 0 when refused (not initialised, null
   record or callback), and then no callback is ever made. */
VLNET_API int VLNET_CALL VLNetSearchDev(const VLNET_SEARCH_DEV* search);
/* Probes every address from start_ip to stop_ip and reports each device
   that answers from an address of the range within the time-out (counted
   from the last probe sent), then the null record. Returns 0, without any
   callback, only for a null record or callback. Otherwise returns 1, and
   the search always ends with exactly one null record: at once, with
   nothing found and a log line, when it cannot run (not initialised; an
   address text that is no IPv4 address, a stop address below the start
   address or a range wider than VLNET_SEARCH_MAX_RANGE; no socket; no
   probe could be sent). That null record comes on a thread of the
   stand-in, except when it was not initialised: then on the caller's
   thread, before the call returns. */
VLNET_API int VLNET_CALL VLNetSearchDevPoint2Point(const VLNET_SEARCH_DEV_POINT2POINT* search);
/* Starts a search that probes again every time-out period and reports a
   device when it is first heard and again whenever its answer has changed
   (its clock aside). Returns a search handle, or 0 when refused (not
   initialised, null record or callback, address texts as above), without
   any callback. */
VLNET_API int VLNET_CALL VLNetStartSearchDevice(const VLNET_START_SEARCH_DEVICE* search);
/* Ends the search *handle and sets *handle to 0. Answers heard so far are
   still reported, then the null record; when it returns no callback of that
   search runs any more. Called from inside that search's own callback it
   cannot wait: the null record then follows once the callback has returned.
   Returns 1, 0 for an unknown handle. VLNetRelease ends every search the
   same way. */
VLNET_API int VLNET_CALL VLNetStopSearchDevice(int* handle);

/* ---- Network change ---------------------------------------------------- */

/* New network settings for a device (VLNetSetNewDevInfoEx), 744 bytes.
   Zero-fill it. Texts may fill their slot without a NUL. Addresses hold
   the four numbers of the dotted text in text order, the first in the
   lowest byte; 0.0.0.0 where none is given. */
typedef struct VLNET_NEW_DEV_INFO {
    char version[16]; /* "12" */
    char user[64]; /* the account that authorises the change */
    char password[64];
    uint8_t original_ip[4]; /* where the device is now: the change goes there */
    uint8_t new_ip[4];
    uint8_t netmask[4];
    uint8_t gateway[4];
    uint8_t dns1[4];
    uint8_t dns2[4];
    char mac_addr[40]; /* the device's MAC text as its search reported it; empty: not checked */
    uint64_t device_type; /* the 64-bit device-type word of the search */
    int32_t media_port;
    int32_t web_port;
    uint8_t network_mode; /* 0 DHCP, 1 PPPoE, 2 static */
    uint8_t byte225; /* 1 */
    uint8_t byte226; /* 0 */
    uint8_t point_to_point; /* 1: the caller reached the device point to point */
    uint8_t reserved228[516];
} VLNET_NEW_DEV_INFO;
VLNET_LAYOUT_ASSERT(VLNET_NEW_DEV_INFO, 744);
VLNET_OFFSET_ASSERT(VLNET_NEW_DEV_INFO, original_ip, 144);
VLNET_OFFSET_ASSERT(VLNET_NEW_DEV_INFO, mac_addr, 168);
VLNET_OFFSET_ASSERT(VLNET_NEW_DEV_INFO, device_type, 208);
VLNET_OFFSET_ASSERT(VLNET_NEW_DEV_INFO, network_mode, 224);

/* Gives a device new network settings without a login: the stand-in
   connects to original_ip, proves user and password (the record travels
   sealed under a key derived from them, PROTOCOL.md) and waits for the
   device's answer. The device then moves and ends its sessions at the old
   address. Returns 1 when the device took the settings; 0 when not
   initialised, for a null record or original_ip 0.0.0.0, when the device
   cannot be reached or does not answer in time, refuses the user or the
   password (or a MAC that is not its own), or refuses the settings (no
   address, a port of 0). VLNetGetLastError (params.h) then tells a change
   that never reached the device, or that it refused, from one whose answer
   never came, which the device may have taken. */
VLNET_API int VLNET_CALL VLNetSetNewDevInfoEx(const VLNET_NEW_DEV_INFO* info);

#ifdef __cplusplus
}
#endif
