#pragma once
/* VLNet: P2P tunnels to a device named by address or P2P id, reached by
   the caller through a local port, and single HTTP requests. Neither needs
   a login. Both reach only loopback and the networks the stand-in allows
   (VLNET_ALLOWED_NETWORKS, PROTOCOL.md "Tunnels and HTTP requests"). */
#include "base.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- P2P tunnels ------------------------------------------------------ */

/* What a tunnel reports to its status handler (the 32-bit build's offsets
   in the comments). The texts are NUL-terminated and live for the call. */
typedef struct VLNET_P2P_TUNNEL_STATUS {
    int32_t state; /* 0: VLNET_TUNNEL_* */
    uint8_t reserved4[8];
    void* context; /* 12: the start record's context */
    uint8_t reserved_ctx[40];
    const char* real_ip_or_id; /* 56: the device's address, or null */
    uint32_t real_port; /* 60: the device port the tunnel reaches, or 0 */
    const char* protocol; /* 64: "media", "http" or "https", or null */
    const char* ip; /* 68: where the caller reaches the tunnel ("127.0.0.1"), or null */
    uint32_t port; /* 72: the local port, or 0 */
} VLNET_P2P_TUNNEL_STATUS;
VLNET_OFFSET_ASSERT(VLNET_P2P_TUNNEL_STATUS, reserved4, 4);

/* Tunnel states. */
#define VLNET_TUNNEL_CONNECTING 0 /* the device is being looked for */
#define VLNET_TUNNEL_WAITING 1 /* the P2P service has not answered yet */
#define VLNET_TUNNEL_DEVICE_GONE 2 /* the device stopped answering */
#define VLNET_TUNNEL_UNREACHABLE 3 /* the device was not found or its port did not answer */
#define VLNET_TUNNEL_FAILED 4 /* the tunnel could not serve (no local port, no protocol allowed) */
#define VLNET_TUNNEL_RELAYED 5 /* the tunnel goes through the P2P service's relay */
#define VLNET_TUNNEL_OPEN 101 /* the local port forwards to the device */

/* Runs on the tunnel's own thread, one report at a time, possibly before
   VLNetStartP2PTunnel has returned; none runs after VLNetStopP2PTunnel of
   it has returned. */
typedef void(VLNET_CALL* VLNET_P2P_TUNNEL_CALLBACK)(const VLNET_P2P_TUNNEL_STATUS* status);

/* Protocol mask bits of the start record. */
#define VLNET_TUNNEL_MEDIA 1
#define VLNET_TUNNEL_HTTP 2
#define VLNET_TUNNEL_HTTPS 4

/* The start record of VLNetStartP2PTunnel (280 bytes on the 32-bit build);
   zero-fill it. Its texts are copied during the call. */
typedef struct VLNET_P2P_TUNNEL_START {
    const char* ip_or_id; /* 0: the device's address, or its P2P id */
    int32_t port; /* 4: the device port to reach; 0: the one of the protocol */
    int32_t p2p_type; /* 8: the P2P kind (0 address) */
    const char* ddns_server; /* 12: the DDNS id server, or null */
    VLNET_P2P_TUNNEL_CALLBACK status_callback; /* 16 */
    void* context; /* 20 */
    uint8_t oem_type; /* 24 */
    uint8_t protocol_mask; /* 25: VLNET_TUNNEL_* bits */
    uint8_t enable_http_api_version_check; /* 26 */
    uint8_t reserved27[253];
} VLNET_P2P_TUNNEL_START;
#if UINTPTR_MAX == 0xFFFFFFFFu
VLNET_LAYOUT_ASSERT(VLNET_P2P_TUNNEL_START, 280);
VLNET_OFFSET_ASSERT(VLNET_P2P_TUNNEL_START, protocol_mask, 25);
VLNET_OFFSET_ASSERT(VLNET_P2P_TUNNEL_STATUS, context, 12);
VLNET_OFFSET_ASSERT(VLNET_P2P_TUNNEL_STATUS, real_ip_or_id, 56);
VLNET_OFFSET_ASSERT(VLNET_P2P_TUNNEL_STATUS, port, 72);
#endif

/* Opens a tunnel: returns its handle (never 0, never one in use) at once,
   then reports VLNET_TUNNEL_CONNECTING, looks for the device (an address,
   or a P2P id through the probe of the P2P online check), and forwards a
   port of 127.0.0.1 to the device's media, web or HTTPS port as the mask
   allows (VLNET_TUNNEL_OPEN with the addresses and ports); a device that
   stops answering, or a tunnel that cannot serve, is reported once with
   state 2, 3 or 4, and the local port closes. Returns 0: not initialised,
   a null record or handler, an empty "ip or id", an address outside
   loopback and the allowed networks. A mask of no protocol asks for the
   media port. Test switches:
   VLNET_P2P_TUNNEL_REFUSE=1 makes every start return 0;
   VLNET_P2P_TUNNEL_STATES="1,5" reports those states after
   VLNET_TUNNEL_CONNECTING. */
VLNET_API int VLNET_CALL VLNetStartP2PTunnel(const VLNET_P2P_TUNNEL_START* start);
/* Closes the tunnel's port and its connections; *handle becomes 0. No
   handler runs once it has returned (inside the tunnel's own handler: once
   that handler returns). Returns 1, 0 for an unknown handle. */
VLNET_API int VLNET_CALL VLNetStopP2PTunnel(int* handle);

/* What a tunnel has carried (tests, benchmarks): bytes each way, the most
   bytes its buffers held at once, connections taken and turned away. */
typedef struct VLNET_TUNNEL_STATS {
    long long bytes_to_device;
    long long bytes_from_device;
    long long peak_buffered; /* over all of its connections at once */
    int32_t connections;
    int32_t refused_connections; /* past VLNET_TUNNEL_MAX_CONNECTIONS */
} VLNET_TUNNEL_STATS;
/* Connections one tunnel carries at once, and the bytes each direction of
   one connection holds at most. */
#define VLNET_TUNNEL_MAX_CONNECTIONS 16
#define VLNET_TUNNEL_BUFFER_BYTES 65536
/* Returns 1 with *stats filled, 0 for an unknown handle or a null record.
   Handle 0 names the tunnel started last (a caller that started it through
   another layer does not see its handle), while it has not been stopped. */
VLNET_API int VLNET_CALL VLNetStandInTunnelStats(int handle, VLNET_TUNNEL_STATS* stats);

/* ---- HTTP requests ---------------------------------------------------- */

/* The answer of a request. The text lives for the call. */
typedef struct VLNET_HTTP_ANSWER {
    const char* text; /* 0: the answer's body */
    void* context; /* 4 */
} VLNET_HTTP_ANSWER;

/* Runs on the request's own thread, once, when the answer has come; none
   runs after VLNetStopHttpClient of it has returned. */
typedef void(VLNET_CALL* VLNET_HTTP_ANSWER_CALLBACK)(const VLNET_HTTP_ANSWER* answer);

/* The request of VLNetStartHttpClient (256 bytes on the 32-bit build);
   zero-fill it. The URL and body are copied during the call. */
typedef struct VLNET_HTTP_CLIENT_REQUEST {
    const char* url; /* 0: "http://" or "https://", an address, a port, a path */
    const char* body; /* 4: or null */
    uint8_t method; /* 8: 0 GET, 1 POST */
    uint8_t reserved9[3];
    VLNET_HTTP_ANSWER_CALLBACK answer_callback; /* 12 */
    void* context; /* 16 */
    uint8_t reserved20[236];
} VLNET_HTTP_CLIENT_REQUEST;
#if UINTPTR_MAX == 0xFFFFFFFFu
VLNET_LAYOUT_ASSERT(VLNET_HTTP_CLIENT_REQUEST, 256);
VLNET_OFFSET_ASSERT(VLNET_HTTP_CLIENT_REQUEST, answer_callback, 12);
#endif

/* Answers longer than this are no answer. */
#define VLNET_HTTP_MAX_ANSWER_BYTES (4 << 20)

/* Sends the request on a thread of its own and hands the answer's body
   (any HTTP status) to the handler once; a request that gets no answer
   (no connection, the time-outs, an answer too large) calls nothing.
   HTTPS does not check the certificate. Returns the request's handle, or 0:
   not initialised, a null record, URL or handler, a URL that does not
   read, or a host that is not an address in loopback or the allowed
   networks. */
VLNET_API int VLNET_CALL VLNetStartHttpClient(const VLNET_HTTP_CLIENT_REQUEST* request);
/* Cancels a request in flight; *handle becomes 0. No handler runs once it
   has returned (inside the request's own handler: once that returns).
   Returns 1, 0 for an unknown handle. */
VLNET_API int VLNET_CALL VLNetStopHttpClient(int* handle);

#ifdef __cplusplus
}
#endif
