#pragma once
// The thumbnail case of media_bench (thumbnail_case.cpp).
#include "support/devsim.h"

// Fetches the thumbnails of a whole day of device 0's channel 0, recorded
// in files of `segment_minutes`, through the wrapper (day search, fetch,
// one picture file and one report each) and prints thumbnails a second
// against a raw socket read of the same pictures from devsim in the same
// run. 0 when every record got its picture.
int run_thumbnail_case(vltest::Devsim& sim, int segment_minutes);
