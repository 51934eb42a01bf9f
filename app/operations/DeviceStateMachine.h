#pragma once
// The device's state machine: DeviceInfo::customEvent (DeviceStateMachine.cpp)
// hands every event that reaches a device record to the handler of its type
// here, on the GUI thread. A handler turns the event into the next step of
// the device's operation, a status, a logout where a session ends and a word
// to the pages that wait for the device.
//
// The logins' handler (what a login starts, the catalogue's rows) is the
// state machine's own; every other handler lives with its operation family
// and is declared here so that the dispatch needs no header of a family:
//   upgrade, autoUpgrade, autoUpgradeSearch,  app/upgrade/UpgradeEvents.cpp
//   uploadSessionLost
//   multiActivate, autoActivate,              operations/maintenance/ActivationWorkers.cpp
//   activationLooked
//   multiUpdate, endMulticastUpdate           operations/network/NetworkSettings.cpp
//   videoFormat                               operations/video_format/VideoFormatEvents.cpp
// The class is a friend of DeviceInfo.
//
// Threads: the handlers run on the GUI thread and never wait on a device
// (devices/DeviceIo.h): a step that does runs on the work pool (runStep)
// and hands its end back as an event.
class DeviceInfo;
class QConnectEvent;
class QUpgradeEvent;

class DeviceStateMachine
{
public:
    // ConnectEvent: a login's result.
    static void connect(DeviceInfo* d, const QConnectEvent& e);
    // UpgradeEvent, AutoUpgradeEvent, AutoUpgradeSearchEvent.
    static void upgrade(DeviceInfo* d, const QUpgradeEvent& e);
    static void autoUpgrade(DeviceInfo* d, const QUpgradeEvent& e);
    static void autoUpgradeSearch(DeviceInfo* d, const QUpgradeEvent& e);
    // A login's failure code that is the end of the firmware upload this
    // login started (its session closed under the upload): ends the upload
    // as interrupted and returns true; false for any other code.
    static bool uploadSessionLost(DeviceInfo* d, const QConnectEvent& e);
    // MultiActivateEvent and AutoActivateEvent: a multicast activation's
    // reply code.
    static void multiActivate(DeviceInfo* d, int code);
    static void autoActivate(DeviceInfo* d, int code);
    // The end of an activation that got no answer, once the searches after
    // it have looked for the device (UpdateCheck): `code` the reply it
    // stands for (MultiSuccess: found with its password), `status` the
    // row's. `autoUpgrade`: its reply was an AutoActivateEvent.
    static void activationLooked(DeviceInfo* d, bool autoUpgrade, int code, int status);
    // MultiUpdateEvent: the multicast network update's reply code, and
    // whether the device answered the update's first pass.
    static void multiUpdate(DeviceInfo* d, int code, bool firstPassAnswered);
    // Ends operation 0 by multicast for the device: `status` stored, the
    // search page and the device-settings page told (at once, or once the
    // searches after it have looked for the device, UpdateCheck).
    static void endMulticastUpdate(DeviceInfo* d, int status);
    // VideoFormatEvent: a step of the video-format flow.
    static void videoFormat(DeviceInfo* d, int code);
    // StepEndedEvent: the step handed to the pool after the login is over
    // (its session closed there, as the row says); the pages are told as
    // the row says.
    static void stepEnded(DeviceInfo* d);

    // The pool task of a step whose operation the state machine ends
    // (OperationCatalog::Runs::PoolMachineEnds, the own actions): runs the
    // device's step after its login, closes the session where the row says
    // so, then posts StepEndedEvent. A pool thread.
    static void runStep(DeviceInfo* d);

private:
    static void loggedIn(DeviceInfo* d);
    static void loginFailed(DeviceInfo* d, int code);
    static void retryOrEnd(DeviceInfo* d);
    // The own actions (operations 2, 4, 9), on a pool thread.
    static void writeSdkDevInfo(DeviceInfo* d);
    static void restorePtz(DeviceInfo* d);
    static void queryOnvifNetwork(DeviceInfo* d);
};
