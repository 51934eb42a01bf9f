/*
 * Hands out the build's program and source folders, fixed when this file is compiled.
 */
#include "support/build_paths.h"

namespace vltest
{

const char* builtBinDir()
{
    return VL_BUILT_BIN_DIR;
}

const char* builtSourceDir()
{
    return VL_BUILT_SOURCE_DIR;
}

} // namespace vltest
