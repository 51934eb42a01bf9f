#pragma once
// The simulator's command line.
#include "model/generate.h"

#include <cstdint>
#include <string>

namespace devsim
{

struct Options {
    std::string devicesFile; // --devices: devices to play
    std::string stateFile; // --state: resume from it when it exists; saved on exit
    std::string controlPath; // --control: UNIX socket of the control channel
    GenerateOptions generate; // --generate N (count > 0), --seed S, ...
    std::uint16_t sessionPort = 9000;
    std::uint16_t probePort = 9610;
    int rebootMs = 30000; // a reboot's time off the network unless the command says
    std::uint16_t multicastPort = 9555; // multicast discovery; 0: not served
    int nonceMs = 30000; // how long an update nonce stays valid
    std::uint16_t discoveryPort = 3702; // ONVIF's WS-Discovery; 0: not served
    int webPort = 0; // --web-port: web port of generated devices (0: their own, 80)
    int httpsPort
        = -1; // --https-port: HTTPS port of generated devices with HTTPS (0: none; -1: their own, 443)
    int loginLockAfter = 5; // --login-lock-after: wrong web-login passwords that lock an account (0: never)
    int loginLockMs = 60000; // --login-lock-seconds: how long the lock lasts
    // --firmware-files: a folder where devsim writes, at start, one firmware
    // image with a head for each model it plays (the next version of its
    // first device's), so that a devices that check their images can be
    // upgraded by hand.
    std::string firmwareFolder;
};

// Parses the command line. False with a message in `error` (or the usage
// text for --help, with `help` set).
bool parseOptions(int argc, char** argv, Options* options, std::string* error, bool* help);
const char* usage();

} // namespace devsim
