#pragma once
// The download case of media_bench (download_case.cpp).
#include "support/devsim.h"

#include <string>

// Downloads `minutes` of one recording of device 0 through the wrapper,
// into a file and to the data callback, then 8 such downloads at once;
// prints megabytes a second against a raw socket read of the same bytes
// from devsim in the same run, and the stand-in's peak memory. 0 when
// every download ended with "download ok".
int run_download_cases(vltest::Devsim& sim, const std::string& stream, int minutes);
