#pragma once
// The talk case of media_bench (talk_case.cpp).
#include "support/devsim.h"

// Runs a baseline of one full-duplex talk and then 16 full-duplex talks on
// one recorder, each for `seconds`, and prints their figures. 0 when every
// talk started and carried audio both ways.
int run_talk_cases(vltest::Devsim& sim, int seconds);
