#pragma once
// The look at a device before a multicast re-address, or a multicast
// activation, is called failed.
//
// The update goes out over IPv4 and IPv6 alike: a device applies the first
// copy of the second pass and answers the copy after it "need auth" (its
// nonce is used up). When the success answer is lost on the way, the
// "need auth" (or nothing) is all that comes back, though the device took
// its new settings. So a device that answered the update's first pass and
// ends with "need auth" or no answer is not given its status at once: it
// waits here, and one multicast search for every waiting device (not one
// per device) looks for it by MAC. So does a device without an answer whose
// update was told that the system dropped answers to one of its sockets
// (the wrapper's "Answers lost" notice). Found with the address, mask and
// gateway it was asked to take, it ends with the success status; found
// anywhere else, with the status its answer gave, as before.
//
// Not found, its move is still in doubt: the search's datagrams (its
// request to the group, one copy a socket, or the device's answers) may
// have been lost as its update's answers were. It is looked for again,
// kLookAgainMs after the search that missed it ended, by at most kLooks
// searches in all. When the last misses it too, a device that answered the
// first pass (so that its sealed update went out to it) ends with
// DeviceStatus::AnswerLost ("it may have taken the change"): nothing tells
// whether it took its settings. One that did not keeps the status its
// answer gave: without its nonce no update could be sealed for it. A search misses a device that moved only
// when every copy of its request (one a socket) or the device's answer to it is lost: with a fifth of the
// datagrams lost each way, one look in eight with two sockets, one in twenty with three; four looks leave
// fewer than one such device in three thousand. The bound: a device in doubt has its status at most kLooks
// searches of 3 s and kLooks - 1 pauses after its first search began (about 18 s), or, where no search's end
// comes, kLooks guards (kGuardMs) and the pauses (66 s). The session log says for each device what the
// searches found, and how many looked.
//
// An activation is looked at the same way. Its request goes to the group
// in one pass; a device that answered nothing ("no response") may have
// taken its password and lost its answer. The same searches look for it by
// MAC: found activated, it ends as its activation's success (as far as a
// search tells: it has a password, the one sent); found still waiting for
// its first password, with its "no response"; not found by the last look,
// with DeviceStatus::AnswerLost.
//
// The first search starts once no other multicast update of the program is
// still running (the devices of one batch end together), or kGatherMs after
// the first device came here, whichever is first; devices that come while
// it runs wait for the next. A search that looks again does not wait for
// updates. Each listens as the search page's does (3 s); a guard of
// kGuardMs ends one whose end never comes.
//
//   if (UpdateCheck::wanted(code, reply.firstPassAnswered))
//       UpdateCheck::instance()->add(device, code, reply.firstPassAnswered);   // ends it later
//
// Threads: GUI thread, but for the search's answers, which the wrapper's
// thread only collects. The one instance is a child of the application and
// stops its search when it goes.
#include "shell/ClockTimer.h"
#include "vl_sdk_wrapper.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <memory>

class DeviceInfo;

class UpdateCheck : public QObject
{
    Q_OBJECT

public:
    // Program milliseconds.
    static constexpr int kGatherMs = 20000;
    static constexpr int kGuardMs = 15000;
    // Searches that look for a device in doubt, the first included, and
    // the pause before a search that looks again.
    static constexpr int kLooks = 4;
    static constexpr int kLookAgainMs = 2000;

    // What a device waits for.
    enum class Kind {
        Update, // a re-address (operation 0)
        Activation, // an activation whose reply is a MultiActivateEvent
        AutoActivation, // one whose reply is an AutoActivateEvent (operation 30)
    };

    // Whether an update that ended with `code` (MultiUpdateEvent) is looked
    // at: "need auth" (also after an earlier one) or no answer, from a
    // device that answered the first pass; or no answer while the update
    // was told that the system dropped answers to one of its sockets
    // (`answersLost`), which may have been the device's.
    static bool wanted(int code, bool firstPassAnswered, bool answersLost = false);

    // The instance, made on first use (GUI thread, with an application).
    static UpdateCheck* instance();

    // The device's update ended with `code`: its status waits for the
    // search. `reached`: it answered the update's first pass. The device
    // must stay until it is ended (its page keeps it in its work list
    // meanwhile).
    void add(DeviceInfo* device, int code, bool reached);
    // The device's activation of `kind` ended with "no response": its
    // status waits for the search, which ends it through
    // DeviceStateMachine::activationLooked. The same conditions.
    void addActivation(DeviceInfo* device, Kind kind);

    // A multicast update of operation 0 starts, or has made its last call
    // (the null text; any thread): the search waits while updates run.
    static void updateStarted();
    static void updateEnded();
    static int runningUpdates();

    // For tests: devices waiting or searched for, and whether a search runs.
    int waiting() const { return m_waiting.size() + m_searched.size(); }
    bool searching() const { return m_handle != nullptr; }
    int searchesStarted() const { return m_searches; }

    ~UpdateCheck() override;

private:
    struct Waiting {
        QPointer<DeviceInfo> device;
        int code = 0;
        bool reached = false; // it answered the first pass
        int looks = 0; // searches that missed it so far
        Kind kind = Kind::Update;
    };
    // A device the search found: its MAC as macKey compares it, where, and
    // whether it has its first password.
    struct Found {
        QString mac;
        QString ip;
        QString mask;
        QString gateway;
        bool activated = false;
    };
    struct Run;

    explicit UpdateCheck(QObject* parent);
    // Starts the search when nothing holds it back.
    void startWhenReady();
    void startSearch();
    // The wrapper's thread: one answer of the search, or its end.
    static void VL_CALL answer(const char* json, void* user);
    // The search of `serial` has ended (GUI thread): every searched device
    // ends.
    void searchEnded(quint64 serial);
    void stopSearch();
    // Ends the device, or returns false when it was not found and another
    // search may still find it.
    bool finish(const Waiting& w, const QList<Found>& found);
    // The same for an activation's device.
    bool finishActivation(DeviceInfo* d, const Waiting& w, const QList<Found>& found);

    QList<Waiting> m_waiting; // for the next search
    QList<Waiting> m_searched; // of the running search
    multicast_handle* m_handle = nullptr;
    std::unique_ptr<Run> m_run;
    quint64 m_serial = 0;
    ClockTimer m_gather;
    ClockTimer m_guard;
    ClockTimer m_again; // the pause before a search that looks again
    int m_searches = 0;
    bool m_startQueued = false;
};
