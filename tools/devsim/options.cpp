/*
 * Turns the command line into Options and holds the usage text. parseOptions walks the arguments
 * as pairs of option and value and checks each number against its range with a local helper. It
 * writes each value into the Options it was given, so options not given keep their defaults and a
 * repeated option keeps its last value. It stops at the first bad, unknown or valueless option
 * with a message in error, and a final check demands at least one source of devices.
 */
#include "options.h"

#include <cstdlib>

namespace devsim
{

const char* usage()
{
    return "usage: devsim [options]\n"
           "  --generate N          play N generated devices (mixed cameras and recorders)\n"
           "  --seed S              seed of the generated devices (default 1)\n"
           "  --inactive-percent P  share of generated devices not yet activated (default 10)\n"
           "  --onvif-percent P     share of generated devices that speak ONVIF (default 10)\n"
           "  --password TEXT       password of the administrators of generated activated devices\n"
           "                        (default Admin_123)\n"
           "  --user NAME           the one account of generated devices, as on devices made for the\n"
           "                        edition whose default user NAME is (without it: admin, and tavik\n"
           "                        as a second administrator)\n"
           "  --password-rules R    the password rules of generated devices: standard (default) or\n"
           "                        legacy (4 to 16 characters of one kind, the user name allowed)\n"
           "  --firmware-heads H    required: generated devices refuse firmware images without devsim's\n"
           "                        head; optional (default): they take them as they are\n"
           "  --firmware-files DIR  write a firmware image with a head for each model played into DIR\n"
           "  --devices FILE        play the devices of a JSON file\n"
           "  --state FILE          resume from FILE when it exists; save the state there on exit\n"
           "  --control PATH        UNIX socket of the control channel\n"
           "  --session-port P      port of VLNet-protocol sessions on every device (default 9000)\n"
           "  --probe-port P        UDP port of the probe (default 9610)\n"
           "  --reboot-seconds S    time a rebooting device stays off the network (default 30)\n"
           "  --multicast-port P    UDP port of the multicast discovery (default 9555, 0 = off)\n"
           "  --nonce-seconds S     how long a nonce of a multicast update stays valid (default 30)\n"
           "  --discovery-port P    UDP port of ONVIF's WS-Discovery (default 3702, 0 = off)\n"
           "  --web-port P          HTTP port of the web interface of generated devices (default 80)\n"
           "  --https-port P        HTTPS port of generated devices that have HTTPS (default 443, 0 = "
           "none)\n"
           "  --login-lock-after N  wrong web-login passwords in a row that lock an account (default 5, 0 = "
           "never)\n"
           "  --login-lock-seconds S  how long such a lock lasts (default 60)\n";
}

bool parseOptions(int argc, char** argv, Options* o, std::string* error, bool* help)
{
    *help = false;
    // Accepts only a whole decimal text inside [lo, hi]. Empty text, trailing characters such as
    // "12x", or a value out of range fail with the bounds in the message: "--session-port 0" fails
    // because lo is 1.
    auto number = [&](const char* text, long lo, long hi, long* out) {
        char* end = nullptr;
        long v = std::strtol(text, &end, 10);
        if (!*text || *end || v < lo || v > hi) {
            *error = std::string("not a number from ") + std::to_string(lo) + " to " + std::to_string(hi)
                + ": " + text;
            return false;
        }
        *out = v;
        return true;
    };
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Help is checked before any value is looked for, so "-h" needs none. It returns false
        // with help set, so the caller can tell it apart from an error.
        if (a == "--help" || a == "-h") {
            *help = true;
            return false;
        }
        // Every other option takes a value, so an option in last place fails as a missing value
        // even when its name is unknown.
        if (i + 1 >= argc) {
            *error = "missing value after " + a;
            return false;
        }
        const char* v = argv[++i];
        long n = 0;
        if (a == "--generate") {
            if (!number(v, 1, 100000, &n))
                return false;
            o->generate.count = int(n);
        } else if (a == "--seed") {
            if (!number(v, 0, 0x7FFFFFFF, &n))
                return false;
            // The upper bound keeps the seed within a positive 32-bit signed value.
            o->generate.seed = std::uint32_t(n);
        } else if (a == "--inactive-percent") {
            if (!number(v, 0, 100, &n))
                return false;
            o->generate.inactivePercent = int(n);
        } else if (a == "--onvif-percent") {
            if (!number(v, 0, 100, &n))
                return false;
            o->generate.onvifPercent = int(n);
        } else if (a == "--password") {
            o->generate.password = v;
        } else if (a == "--user") {
            // The name must be non-empty and must not be admin, the account generated devices have
            // without --user.
            if (!*v || std::string(v) == "admin") {
                *error = std::string("--user needs a name other than admin: ") + v;
                return false;
            }
            o->generate.defaultUser = v;
            o->generate.defaultUserIsMain = true;
        } else if (a == "--firmware-heads") {
            const std::string h = v;
            if (h != "required" && h != "optional") {
                *error = "--firmware-heads is required or optional: " + h;
                return false;
            }
            o->generate.requireFirmwareHead = h == "required";
        } else if (a == "--firmware-files") {
            o->firmwareFolder = v;
        } else if (a == "--password-rules") {
            // The text is handed over as a JSON string, and applyPasswordRulesJson judges it and
            // fills error on refusal.
            if (!applyPasswordRulesJson(o->generate.passwordRules, Json::Value(v), error))
                return false;
        } else if (a == "--login-lock-after") {
            if (!number(v, 0, 1000, &n))
                return false;
            o->loginLockAfter = int(n);
        } else if (a == "--login-lock-seconds") {
            if (!number(v, 0, 86400, &n))
                return false;
            // Seconds become milliseconds: the maximum, 86400, gives 86,400,000, which fits in an
            // int; --reboot-seconds and --nonce-seconds convert the same way.
            o->loginLockMs = int(n * 1000);
        } else if (a == "--devices") {
            o->devicesFile = v;
        } else if (a == "--state") {
            o->stateFile = v;
        } else if (a == "--control") {
            o->controlPath = v;
        } else if (a == "--session-port") {
            if (!number(v, 1, 65535, &n))
                return false;
            o->sessionPort = std::uint16_t(n);
        } else if (a == "--probe-port") {
            if (!number(v, 1, 65535, &n))
                return false;
            o->probePort = std::uint16_t(n);
        } else if (a == "--reboot-seconds") {
            if (!number(v, 0, 3600, &n))
                return false;
            o->rebootMs = int(n * 1000);
        } else if (a == "--multicast-port") {
            if (!number(v, 0, 65535, &n))
                return false;
            o->multicastPort = std::uint16_t(n);
        } else if (a == "--web-port") {
            if (!number(v, 1, 65535, &n))
                return false;
            // Stored as an int, where 0 would mean each device's own port. The lower bound of 1
            // keeps the command line from giving 0, so only the default leaves it at 0.
            o->webPort = int(n);
        } else if (a == "--https-port") {
            if (!number(v, 0, 65535, &n))
                return false;
            // 0 from the command line means no HTTPS; without the option, the -1 default stays.
            o->httpsPort = int(n);
        } else if (a == "--nonce-seconds") {
            if (!number(v, 1, 3600, &n))
                return false;
            o->nonceMs = int(n * 1000);
        } else if (a == "--discovery-port") {
            if (!number(v, 0, 65535, &n))
                return false;
            o->discoveryPort = std::uint16_t(n);
        } else {
            *error = "unknown option " + a;
            return false;
        }
    }
    // Any one source is enough: --state alone passes even before its file exists.
    if (o->generate.count == 0 && o->devicesFile.empty() && o->stateFile.empty()) {
        *error = "no devices: give --generate N, --devices FILE or --state FILE";
        return false;
    }
    return true;
}

} // namespace devsim
