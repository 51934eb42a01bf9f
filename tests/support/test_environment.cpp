#include "support/test_environment.h"

#include "test_environment_list.h" // generated from VL_TEST_ENVIRONMENT (tests/CMakeLists.txt)

#include <cstdlib>
#include <cstring>
#include <string>

namespace vltest
{
namespace
{

const char* const kEnvironment[] = { VL_TEST_ENVIRONMENT_LIST nullptr };

} // namespace

void setTestEnvironment()
{
    for (const char* const* entry = kEnvironment; *entry; ++entry) {
        const char* equals = std::strchr(*entry, '=');
        if (!equals)
            continue;
        const std::string name(*entry, equals);
        // Empty is unset, as Qt reads its own variables.
        const char* now = std::getenv(name.c_str());
        if (now && *now)
            continue;
#if defined(_WIN32)
        _putenv_s(name.c_str(), equals + 1);
#else
        setenv(name.c_str(), equals + 1, 1);
#endif
    }
}

} // namespace vltest

// The sanitizers' settings of the list as their defaults in this program:
// they read them before main, where setTestEnvironment comes too late, and
// before their own start, so these return the literals and call nothing. A
// variable the user sets overrides them option by option. Never called in
// a build without the sanitizer.
#if defined(__GNUC__) || defined(__clang__)
#define VL_SANITIZER_DEFAULTS extern "C" __attribute__((visibility("default"), used)) const char*
VL_SANITIZER_DEFAULTS __asan_default_options()
{
    return VL_TEST_ASAN_OPTIONS;
}
VL_SANITIZER_DEFAULTS __lsan_default_options()
{
    return VL_TEST_LSAN_OPTIONS;
}
VL_SANITIZER_DEFAULTS __ubsan_default_options()
{
    return VL_TEST_UBSAN_OPTIONS;
}
VL_SANITIZER_DEFAULTS __tsan_default_options()
{
    return VL_TEST_TSAN_OPTIONS;
}
#endif
