// The exported C functions of the media room's calls on the login's
// session that wait on the caller's thread (media.h): the snapshot and PTZ.
#include "media/capture_ptz.h"
#include "session/session.h"
#include "vlnet.h"

using vlnet::mediaSession;

extern "C" {

int VLNET_CALL VLNetCapture(int handle, const VLNET_CAPTURE* capture)
{
    if (!capture)
        return 0;
    auto session = mediaSession(handle);
    return session ? vlnet::capture(*session, *capture) : 0;
}

int VLNET_CALL VLNetPTZControl(int handle, int command, const VLNET_PTZ_CONTROL* control)
{
    if (!control)
        return 0;
    auto session = mediaSession(handle);
    return session ? vlnet::ptzControl(*session, command, *control) : 0;
}

} // extern "C"
