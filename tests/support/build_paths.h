#pragma once
// Where the build that made this program put its programs, and where its
// sources are: what a test or a program run by hand falls back on outside
// ctest (which sets VL_BUILD_BIN and VL_SOURCE_DIR). Only build_paths.cpp
// is compiled with the paths, so no other file's object depends on the
// folder of the checkout (and a clone elsewhere reuses the compiler cache).
namespace vltest
{

const char* builtBinDir();
const char* builtSourceDir();

} // namespace vltest
