#pragma once
// The upgrade case of media_bench (upgrade_case.cpp).

// Sends a firmware file of `mib` MiB through the wrapper's upgrade (the
// VLNet stand-in reads it by name, in chunks) to one simulated device, then
// to 30 at once; prints megabytes a second against a raw socket client
// that sends the same bytes to devsim in the same run, the process's CPU
// time per device of both, and its peak memory growth while the upgrades
// ran. Starts a devsim of its own. 0 when every upgrade ended with "upgrade
// ok" and every device answered the whole file with 391.
int run_upgrade_cases(int mib);
