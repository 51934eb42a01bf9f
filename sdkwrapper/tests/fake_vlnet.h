#pragma once
// A network SDK for connection tests: it keeps a copy of the start record
// (its texts too, which live only during the call), answers the information
// requests from records the test sets, notes the simple commands and the
// face subscriptions, answers the parameter calls from pages the test sets
// (and keeps every parameter request, decoded), and lets the test play
// VLNet by calling the start record's callbacks.
//
// One header per family of the call table (core/vlnet_calls.h) under
// fake_vlnet/, the state they share in fake_vlnet/sdk.h.
#include "core/connection.h"
#include "fake_vlnet/maintenance.h"
#include "fake_vlnet/media.h"
#include "fake_vlnet/params.h"
#include "fake_vlnet/sdk.h"
#include "fake_vlnet/session.h"
#include "fake_vlnet/tunnel.h"

namespace fake
{

// The bases are of five distinct types: a family in the wrong place does not
// compile.
inline const vlsdk::vlnet_calls kCalls { session_calls(), params_calls(), media_calls(), maintenance_calls(),
    tunnel_calls() };

} // namespace fake
