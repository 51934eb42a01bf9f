#pragma once
// A write whose answer was not read whole. To the call, a device that took
// a write whose answer was then lost (none, late past the reply limit, cut,
// garbled, the connection reset half-way through it) looks like one that
// never got the write: both fail. "Failed" would then tell the user that
// the old value still holds where the device may well hold the new one;
// after a password change the user would go on with a password the device
// no longer takes.
//
// So every write the program sends follows one rule (the table of them is
// WriteTable.h, each with how its lost answer is settled):
// - a write whose request went out and whose answer was not read whole is
//   never sent again (the device may have taken it once already);
// - it is read back where the device can be asked, on a session of the
//   worker's own: the query the write began with, for a password a login
//   with the new password (over VLNet then with the old), for a network
//   change the device at its new address;
// - the row says what the device holds: the operation's success where it
//   holds the new value, its failure where it holds another, and status 96
//   (DeviceStatus::AnswerLost, "No answer from the device; it may have
//   taken the change") where nothing can be read;
// - "Failed" only where the request never went out, the device refused it,
//   or the read-back found the old value.
//
// Both transports tell a lost answer from a request that never left:
// VLNet by VLNetGetLastError (settledByWrite), the web client by
// HttpClient::lastDelivery, which a worker's reply carries
// (WorkerFrame::Reply::delivery, settledByReply).
//
// Threads: a worker's thread. A VlnetLogin (an OnvifLogin) belongs to the
// thread that made it; its callback runs on a VLNet (VLOnvifs) thread and
// touches only its waiter.
#include "devices/DeviceStatuses.h"
#include "operations/WorkerFrame.h"
#include "vl_sdk_wrapper.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>

class DeviceInfo;

namespace SettingReadBack
{

// The row's status where a VLNet write's call settles it, from its result
// (1: taken; 2 and 0 not) and VLNetGetLastError read right after it:
// `taken` where the device answered that it took the write, `refused` where
// nothing went out or the device refused it. None where the write went out
// and no answer came: the device may have taken it, and the worker reads it
// back.
std::optional<int> settledByWrite(int result, int lastError, int taken, int refused);

// The row's status where a web write's own answer settles it: `judged`
// (what the device said, read whole) where the answer came whole, `failed`
// where the request never reached the device. None where it went out and
// no answer was read whole: the device may have taken it, and the worker
// reads it back.
std::optional<int> settledByReply(const WorkerFrame::Reply& reply, int judged, int failed);

// What a read-back found on the device.
enum class Holds {
    New, // the value written
    Other, // not the value written: the write was not taken
    Unknown, // nothing could be read
};
// The row's status: `taken` for New, `failed` for Other,
// DeviceStatus::AnswerLost for Unknown.
int statusOf(Holds holds, int taken, int failed);
// A write's status: `settled` where its own answer settled it (the two
// above), else what `readBack` finds, by statusOf. The read-back runs only
// for a lost answer.
int settle(const std::optional<int>& settled, const std::function<Holds()>& readBack, int taken, int failed);

// What a login of the read-back's own came to.
enum class Login {
    LoggedIn,
    // The device refused the user or the password: for a password's
    // read-back, the device does not hold that password for that user.
    Refused,
    // No session: not started, unreachable, no answer, or another refusal
    // (the user count, a blocked account): nothing is learnt.
    Failed,
};
// A login as `user` with `password`: a VlnetLogin's or a WebLogin's outcome.
using LoginCheck = std::function<Login(const QString& user, const QString& password)>;

// A password's read-back: a login with the password written, then, where
// the device refuses it, with the one it had. New when the first logs in,
// Other when only the second does, Unknown otherwise. The accounts may
// differ where the write renamed the account (the 32-byte layout writes the
// login's user name into it).
Holds passwordHeld(const LoginCheck& login, const QString& newUser, const QString& newPassword,
    const QString& oldUser, const QString& oldPassword);

// A password's read-back over the web interface: a login with the password
// written. New when it logs in, Other where the device refuses it (it does
// not hold that password for that account), Unknown otherwise. The old
// password is not tried: each wrong one counts towards the lock of the
// account, and the refusal of the new one has told already.
Holds webPasswordHeld(const LoginCheck& login, const QString& user, const QString& newPassword);

// Where a read-back logs in.
struct Target {
    QString ip;
    int port = 0; // the media port (VlnetLogin), the web port (WebLogin)
    QString user;
    QString password;
};
// The device record's address, media port, user and password.
Target vlnetTarget(const DeviceInfo* device);

// Ends the device record's VLNet session, which carried the write whose
// answer was lost, before the read-back looks: VLNet resets a connection
// with a request unanswered, so that the write, which TCP may still be
// resending on a lossy link, cannot reach the device after the read-back
// has found the old value. The worker's logout finds it ended. The
// worker's thread.
void endWriteSession(DeviceInfo* device);

// The status of a VLNet write on the device record's session, from its
// `result` and `lastError` (settledByWrite). Where the answer was lost, the
// session that carried the write is ended (endWriteSession) and `read`
// reads the value back on a login of the worker's own (its connection
// handle given) and tells what the device holds; Unknown where that login
// fails. The worker's thread.
int settleVlnetWrite(DeviceInfo* device, int result, int lastError,
    const std::function<Holds(int handle)>& read, int taken, int failed);

// How long a read-back's login is waited for at most. VLNet and VLSDKWrapper
// report every login within their own limits; this bound only guards
// against a report that never comes.
constexpr int kLoginWaitMs = 60000;

// What a VLNet or ONVIF login of a worker's own came to, and its connection
// handle while logged in (else 0).
class HandleLogin
{
public:
    Login outcome() const { return m_outcome; }
    int handle() const { return m_outcome == Login::LoggedIn ? m_handle : 0; }

protected:
    HandleLogin() = default;
    HandleLogin(const HandleLogin&) = delete;
    HandleLogin& operator=(const HandleLogin&) = delete;
    int m_handle = 0;
    Login m_outcome = Login::Failed;
};

// A VLNet media login of a worker's own, beside the device record's session
// (whose connection may be the one that lost the answer): the constructor
// starts it and waits for its outcome (VLNet's 103 and 104 are Refused),
// the destructor stops it. It never reports to the device record. Neither
// login starts once the work pool stops (Failed).
class VlnetLogin : public HandleLogin
{
public:
    explicit VlnetLogin(const Target& target);
    ~VlnetLogin();

private:
    struct Waiter;
    std::unique_ptr<Waiter> m_waiter;
};

// An ONVIF login of a worker's own through VLOnvifs (a connection of its
// own, at the target's address and web port, `target.port`): the
// constructor starts it and waits for its outcome (a refusal of the user or
// the password is Refused), the destructor stops it. It never reports to
// the device record. None starts once the work pool stops (Failed).
class OnvifLogin : public HandleLogin
{
public:
    explicit OnvifLogin(const Target& target);
    ~OnvifLogin();

private:
    struct Waiter;
    std::unique_ptr<Waiter> m_waiter;
};

// A web login of a worker's own through VLSDKWrapper (a device object of
// its own), as the device record's web login is made: the constructor
// starts it and waits for its outcome, the destructor logs out and frees
// the device object.
class WebLogin
{
public:
    // `target.port` is the web port.
    explicit WebLogin(const Target& target);
    ~WebLogin();
    WebLogin(const WebLogin&) = delete;
    WebLogin& operator=(const WebLogin&) = delete;

    // "user or password error" is Refused.
    Login outcome() const { return m_outcome; }

private:
    struct Waiter;
    std::unique_ptr<Waiter> m_waiter;
    device* m_device = nullptr;
    Login m_outcome = Login::Failed;
};

} // namespace SettingReadBack
