#pragma once
// The synchronised playback case of media_bench (sync_case.cpp).
#include "support/devsim.h"

#include <string>

// Plays `minutes` of a recording of 4 devices as 4 remote playbacks each
// alone (the baseline), then as one synchronised group of 4, and prints the
// frames rendered a second of both, their ratio, and how far the members
// strayed from the group's clock. 0 when both reached the end.
int run_sync_case(vltest::Devsim& sim, const std::string& stream, int minutes);
