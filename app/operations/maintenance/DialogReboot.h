#pragma once
// The single-device dialog's reboot (its reboot page), by the same road as
// the batch's (MaintenanceRequests::reboot) with the dialog's rows of the
// write table: VLNet's reboot test for a session logged in over VLNet,
// else the web interface's reboot request on a client set up from the
// login page's session. Nothing waits for the device to come back.
//
// Threads: job() on the GUI thread (it reads the session); the job it
// returns on any thread but the GUI thread (it blocks on the device; the
// dialog runs it on the work pool, WorkerFrame::runJob).
#include <functional>

class GKDevice;

namespace DialogReboot
{

// Everything the reboot needs of `session`, taken now, as a job that reads
// neither the page nor the session; empty without a session. Its outcome
// as the batch's status: RebootAccepted, RebootFailed, RebootNoReply, or
// DeviceStatus::AnswerLost where the reboot went out and its answer did not
// come whole (the device may be restarting).
std::function<int()> job(const GKDevice* session);

} // namespace DialogReboot
