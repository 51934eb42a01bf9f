#pragma once
// The single-device dialog's restore of defaults (its default page), beside
// the operations' restore: what the device offers
// ("/API/Maintenance/Reset/Range", a read) and the reset chosen, by the
// dialog's rows of the write table: VLNet's reset record (message 521) or
// the web interface's reset request (after a transfer key) with its members
// in the device's order (DialogReset.h).
//
// Threads: the job makers on the GUI thread (they read the session); the
// jobs they return on any thread but the GUI thread (they block on the
// device; the dialog runs them on the work pool, WorkerFrame::runJob).
#include "operations/restore/DialogReset.h"
#include "operations/restore/RestoreDefaults.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

class GKDevice;

namespace DialogRestore
{

// The nine items the page offers, in the order of its flags.
constexpr RestoreDefaults::Item kPageItems[]
    = { RestoreDefaults::ItemChannel, RestoreDefaults::ItemRecord, RestoreDefaults::ItemEvent,
          RestoreDefaults::ItemAi, RestoreDefaults::ItemNetwork, RestoreDefaults::ItemExceptNetwork,
          RestoreDefaults::ItemDevice, RestoreDefaults::ItemSystem, RestoreDefaults::ItemAlarm };

// What the device offers: the answer of the range request (`asked` false
// where nothing is sent: over VLNet or without a session).
struct RangeOutcome {
    bool asked = false;
    bool answered = false; // a JSON object came back
    RestoreDefaults::Offered offered {};
    QList<QByteArray> types;
};
// The range read as a job; empty over VLNet or without a session.
std::function<RangeOutcome()> rangeJob(const GKDevice* session, bool overVlnet);

// The reset the page chose.
struct Choice {
    bool overVlnet = false;
    DialogReset::Checks picked;
    std::optional<QByteArray> type; // a reset type of the device's list
    RestoreDefaults::Offered offered {};
};
struct RestoreOutcome {
    bool ok = false;
    // The reset went out and its answer did not come whole: the device
    // may have taken it, and nothing it answers would tell.
    bool answerLost = false;
    QByteArray body; // the web body sent (empty over VLNet)
    QString refusal; // the device's word for a refused web reset
};
// The reset as a job: the choice and the session's values taken now; empty
// without a session.
std::function<RestoreOutcome()> restoreJob(const GKDevice* session, const Choice& choice);

} // namespace DialogRestore
