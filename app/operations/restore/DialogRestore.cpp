/*
 * Builds the single-device dialog's two blocking jobs from a session: a read of Reset/Range that
 * says which page items and factory types the device offers, and the reset itself, sent as a VLNet
 * reset record or as a web Reset/Set body after a secondary-authentication key. Each job maker
 * copies what its lambda needs (client setup, password, device block, handle, choice) while on the
 * calling thread, and the lambdas capture those copies, not the session pointer. Both reset paths
 * pass their settled status through takeStatus, so the outcome has the same meaning on either
 * transport.
 */
#include "operations/restore/DialogRestore.h"

#include "devices/GKDevice.h"
#include "operations/WorkerFrame.h"
#include "operations/WriteSender.h"

#include <cstring>

namespace DialogRestore
{

namespace
{

using RestoreDefaults::Item;
using WriteTable::Write;

const QByteArray kRangePath = QByteArrayLiteral("/API/Maintenance/Reset/Range");

// The dialog's outcome of a status settled as the row says: taken (1),
// refused or not sent (0), or its answer lost (96).
void takeStatus(RestoreOutcome& out, int status)
{
    // Only 1 is a reset; any other value, including the answer-lost code, leaves ok false, and
    // answerLost is set apart so the dialog can tell a refusal from an unknown outcome.
    out.ok = status == 1;
    out.answerLost = status == DeviceStatus::AnswerLost;
}

} // namespace

std::function<RangeOutcome()> rangeJob(const GKDevice* session, bool overVlnet)
{
    // An empty std::function comes back here, so the caller must test it before calling; over
    // VLNet nothing is asked and every item counts as not offered.
    if (overVlnet || !session)
        return {};
    const WorkerFrame::ClientSetup setup = WorkerFrame::clientSetup(*session);
    const QString password = session->password();
    return [setup, password] {
        RangeOutcome out;
        out.asked = true;
        WorkerFrame::WebRun run(setup, password);
        // The answer's "result" is not read: what it lists is what is offered.
        const WorkerFrame::Reply reply = run.read(kRangePath);
        if (reply.outcome == WorkerFrame::Outcome::Error)
            return out;
        out.answered = true;
        const QJsonValue factory = reply.data().value(QStringLiteral("factory_type"));
        // No factory_type member (or a null one) means an item device: each page item is offered
        // as its data member is present. Otherwise every page item is marked offered, and the
        // types are filled only when data.factory_type.items is an array.
        if (factory.isUndefined() || factory.isNull()) {
            const RestoreDefaults::Offered offered = RestoreDefaults::offeredItems(reply.object);
            for (const Item item : kPageItems)
                out.offered[item] = offered[item];
        } else {
            for (const Item item : kPageItems)
                out.offered[item] = 1;
            if (const auto types = RestoreDefaults::factoryTypes(reply.object))
                out.types = *types;
        }
        return out;
    };
}

std::function<RestoreOutcome()> restoreJob(const GKDevice* session, const Choice& choice)
{
    if (!session)
        return {};
    if (choice.overVlnet) {
        const VLNET_DEVICE_INFO block = session->deviceInfo();
        const int handle = session->connectionHandle();
        const DialogReset::Checks picked = choice.picked;
        return [picked, block, handle] {
            // The class is worked out as for a VLNet session, since this branch runs only over
            // VLNet; that class picks whether byte 7 follows the event box or the alarm box.
            const SdkResetRecord record = DialogReset::record(picked, DialogReset::deviceClass(false, block));
            VLNET_SET_PARAM set;
            std::memset(&set, 0, sizeof set);
            set.command = VLNET_PARAM_RESET;
            // The request holds only the address of the local record, which stays alive until
            // setParam and settle return inside this lambda.
            set.record = &record;
            RestoreOutcome out;
            // 2: the user lacks the settings right; only 1 is a reset.
            takeStatus(out,
                WriteSender::settle(WriteSender::setParam(Write::DialogRestoreByVlnet, handle, set), 1, 0));
            return out;
        };
    }
    const WorkerFrame::ClientSetup setup = WorkerFrame::clientSetup(*session);
    const QString password = session->password();
    return [setup, password, choice] {
        RestoreOutcome out;
        WorkerFrame::WebRun run(setup, password);
        // Without a usable key the device would refuse the reset: nothing
        // more is sent.
        const auto auth = run.secondaryAuth(true);
        if (!auth)
            return out;
        out.body = DialogReset::resetSetBody(auth->value(QStringLiteral("cipher")).toString(),
            auth->value(QStringLiteral("seq")), choice.type, choice.picked, choice.offered);
        const WorkerFrame::Reply reply = WriteSender::post(Write::DialogRestoreByWeb, run, out.body);
        // The reply gives 1 only for an Ok outcome; settle maps it with 1 as taken and 0 as
        // failed, and it can also give the answer-lost code.
        takeStatus(out, WriteSender::settle(reply, reply.outcome == WorkerFrame::Outcome::Ok ? 1 : 0, 1, 0));
        // The device's result text is kept only for a plain refusal; for a lost answer there is
        // nothing whole to quote.
        if (!out.ok && !out.answerLost)
            out.refusal = reply.result();
        return out;
    };
}

} // namespace DialogRestore
