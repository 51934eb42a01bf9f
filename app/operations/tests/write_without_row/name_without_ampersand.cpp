// A library write taken without "&".
#include "vl_sdk_wrapper.h"

multicast_handle* (*const kStart)(const char*, vl_json_callback, void*) = vl_start_multi_update;
