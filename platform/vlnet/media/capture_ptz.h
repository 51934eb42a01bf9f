#pragma once
// The snapshot and PTZ commands of a logged-in media session (VLNetCapture,
// VLNetPTZControl; PROTOCOL.md gives their frames). Both wait for the
// device's answer on the caller's thread.
#include "session/session.h"
#include "vlnet.h"

namespace vlnet
{

// 1 accepted, 2 the device refuses PTZ to this user, 0 anything else.
int ptzControl(Session& session, int command, const VLNET_PTZ_CONTROL& control);

// Asks the device for a picture of the channel and writes it to the
// record's picture name. 1 when the file is written whole, else 0.
int capture(Session& session, const VLNET_CAPTURE& capture);

} // namespace vlnet
