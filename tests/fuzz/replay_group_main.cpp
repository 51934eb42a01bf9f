// The main of a program that replays several targets (replay.h):
// <group>_replays TARGET FILE|FOLDER...
#include "replay.h"

int main(int argc, char** argv)
{
    return vlfuzz::replayNamed(argc, argv);
}
