#pragma once
// The tunnel case of media_bench (tunnel_case.cpp).
#include "support/devsim.h"

// Sends bulk data to device `n`'s web interface and back, first straight to
// its web port, then through a P2P tunnel to that port opened with the
// wrapper, each for `seconds` with `clients` connections at once, and
// prints bytes a second for both, their ratio, and the forwarder's peak
// buffer use against its bound. 0 when the tunnel opened and every request
// both ways was answered whole.
int run_tunnel_case(vltest::Devsim& sim, int n, int seconds, int clients);
