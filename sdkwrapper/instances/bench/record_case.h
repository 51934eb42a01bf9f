#pragma once
// The recording case of media_bench (record_case.cpp).
#include "support/devsim.h"

#include <string>

// Runs 16 previews of one recorder for `seconds` without recording (the
// baseline), then 16 previews each recorded to disk locally, and prints
// the frames written against the frames delivered and the writer's peak
// memory. 0 when every preview and recording started, frames were written
// and every file opens.
int run_record_cases(vltest::Devsim& sim, int seconds, const std::string& stream);
