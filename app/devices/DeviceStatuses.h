#pragma once
// The status codes a device record stores (DeviceInfo::setStatus,
// storeStatus) and the connection codes its logins post (QConnectEvent).
// The numbers are fixed: the language texts follow them
// (DeviceInfo::statusTextId), the pages and the upgrade records read them,
// the device tables show them. Where two meanings share one code (and so
// one text) each meaning the program sets has its name.
//
// The codes of the other events (multicast replies, the firmware upgrade,
// the search after an automatic upgrade, the video-format flow) are in
// DeviceEvents.h.

namespace DeviceStatus
{
enum : int {
    None = -1, // no status; an empty cell

    // Logins and the start of an operation.
    Started = 0, // logged in; the state machine starts the operation
    LoginFailed = 1,
    InvalidLoginParameters = 2,
    WrongUserOrPassword = 3,
    Pending = 4, // a page's device waits for its turn; a web login runs
    Succeeded = 5,
    Failed = 6,

    // The firmware upgrade (the upgrade events' codes).
    UploadInterrupted = 7,
    UploadFinished = 8,
    UpgradeFailed = 9,
    FirmwareUnreadable = 10,
    FirmwareInvalid = 11,
    Uploading = 12, // its text ends in the upload percent
    FirmwareMismatch = 13,
    AlreadyUpgrading = 14,
    Upgrading = 15,
    UpgradeCompleted = 16,
    UpgradeCheckFailed = 17, // the upgrade page's check of device and file
    WaitingForRestart = 18, // its text shows the countdown
    NotFoundAfterUpgrade = 19,

    // Configuration export and import.
    Exported = 20,
    ExportFailed = 21,
    Imported = 22,
    ImportFailed = 23,

    // A read (the ONVIF network query, stream and OSD settings, the version).
    ReadSucceeded = 24,
    ReadFailed = 25,

    LoginRefused = 26, // connection code 125
    LoginTimedOut = 27,
    LoginForbidden = 28, // connection message 113: this computer's address is locked
    KeyExchangeFailed = 29,
    ActivatedAlready = 30, // 20, 30: the activation pre-check ends
    NotOffered = 30, // the device offers no password rules or reset items

    // Activation.
    ActivationFailed = 31,
    ActivationNotStarted = 32,
    ActivationTimedOut = 33,
    Activating = 34,

    // Reboot.
    RebootFailed = 35,
    RebootNoReply = 36,
    RebootAccepted = 37,
    Rebooting = 38,

    // Name and type (23); 42 also the automatic upgrade's restore (29).
    ChangeRefused = 39,
    ChangeNoReply = 40,
    Changed = 41,
    Working = 42,

    RestoringDefaults = 43,

    // Developer switches (24, 25).
    SwitchesReadFailed = 44,
    InvalidReply = 45,
    SwitchesRead = 46,
    ReadingSwitches = 47,
    OperationFailed = 48,
    SwitchesSet = 49,
    OperationSucceeded = 50,
    SwitchesWriteUnsupported = 51,

    // The password change: the device's account rules that the new password
    // breaks, 52 to 60 (PasswordChange.h).
    FirstPasswordRule = 52,
    LastPasswordRule = 60,

    // Multicast activation and network update replies, 61 to 74, in the
    // order of MulticastResultCode from 11000.
    MulticastSucceeded = 61,
    MulticastNotSupported = 62,
    MulticastNotSent = 62, // nothing sent: the search gave no device id or key
    MulticastCheckError = 63,
    MulticastKeyError = 64,
    MulticastRuleNotMet = 65,
    MulticastWeakPassword = 66,
    MulticastActivatedAlready = 67,
    MulticastSaveFailed = 68,
    MulticastNoResponse = 69,
    MulticastNeedAuth = 70,
    MulticastUpdateFailed = 71,
    MulticastOtherResult = 72,
    MulticastNeedAuthAgain = 73,
    MulticastCameraRuleNotMet = 74,

    // The search after an automatic upgrade.
    FoundAgain = 75,
    SearchingAgain = 76,
    SearchEnded = 77, // not found
    NotFoundYet = 78, // another pass follows

    AutoUploading = 82, // the automatic upgrade's upload
    NoFactoryTypes = 83,
    FactoryTypeUnsupported = 84,

    // The video-format flow.
    VideoFormatStarting = 85,
    VideoFormatFailed = 86,
    VideoFormatChanged = 87,
    VideoFormatRequestFailed = 88,
    WaitingForFormatReboot = 89, // its text shows the countdown
    VideoFormatResetFailed = 90,
    WaitingForResetReboot = 91, // its text shows the countdown
    VideoFormatTaken = 92,

    // A restore that the device took and that sent its network back to the
    // factory's settings: the device has left the address its row shows,
    // so the row says to search again rather than "Succeeded".
    RestoredToFactoryNetwork = 93,
    // A restore to the inactive state that the device took: its password is
    // gone, so the row says to activate it rather than "Succeeded".
    RestoredToInactive = 94,
    // Factory defaults that the device took: both of the above, so the row
    // says it is at the factory's address and must be activated again.
    RestoredToFactoryDefaults = 95,
    // A setting whose request went out and whose answer never came (late,
    // or the connection dropped first), and whose value could not be read
    // back: the device may have taken it. The row says so rather than
    // "Failed", and the setting is not sent again.
    AnswerLost = 96,
};
} // namespace DeviceStatus

// The codes a login posts to its device record (QConnectEvent), whatever its
// transport.
namespace ConnectCode
{
enum : int {
    StartRefused = 2, // the transport refused the start; also a closed connection
    Closed = 3, // closed or lost; also an unreadable web reply
    Lost = 4,
    WebLoggingIn = 100, // the single-device session's web login runs
    LoggedIn = 101,
    InvalidParameters = 103, // web login parameters incomplete: nothing started
    WrongUserOrPassword = 104,
    FailedOrBlocked = 105,
    PasswordRejected = 112,
    ForbiddenAddress = 113, // VLNet's message: this computer's address is locked
    RefusedByDevice = 125,
};
} // namespace ConnectCode
