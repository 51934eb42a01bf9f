// The main of a target's own replay program: <target>_replay FILE|FOLDER...
// (replay.h).
#include "replay.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) __attribute__((weak));

int main(int argc, char** argv)
{
    if (LLVMFuzzerInitialize)
        LLVMFuzzerInitialize(&argc, &argv);
    return vlfuzz::replay(argc, argv, LLVMFuzzerTestOneInput);
}
