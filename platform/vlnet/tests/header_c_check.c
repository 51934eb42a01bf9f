/* The interface compiles as plain C, every layout check of its records
   included (they are _Static_assert there), and its records and callbacks
   can be used from C. */
#include "vlnet.h"

#include <stddef.h>
#include <string.h>

static int VLNET_CALL c_search_callback(const VLNET_SEARCH_DEV_RSP* record, void* context)
{
    (void)record;
    (void)context;
    return 0;
}

static void VLNET_CALL c_status_callback(int32_t status, const void* info, void* context)
{
    (void)status;
    (void)info;
    (void)context;
}

/* The sizes of a few records as C sees them, and whether the callbacks
   fit their slots. */
int vlnet_header_c_check(void)
{
    VLNET_SEARCH_DEV search;
    VLNET_CONNECTION_START_V1 start;
    memset(&search, 0, sizeof search);
    memset(&start, 0, sizeof start);
    search.callback = c_search_callback;
    start.status_record_callback = c_status_callback;
    return (int)sizeof(VLNET_SEARCH_DEV_RSP) + (int)sizeof(VLNET_DEVICE_INFO) + (int)sizeof(VLNET_ALARM_INFO)
        + (search.callback != NULL) + (start.status_record_callback != NULL);
}
