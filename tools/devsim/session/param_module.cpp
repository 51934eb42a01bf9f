// Parameter writes and queries on the sessions (command_modules.h).
#include "session/command_modules.h"
#include "session/device_commands.h"
#include "session/param_messages.h"
#include "session/session_server.h"
#include "wire.h"

namespace devsim
{

namespace
{

// The request's parameter message carries passwords (its first word).
bool sealedMessage(const std::vector<std::uint8_t>& payload)
{
    return payload.size() >= 16 && vlwire::sealedParam(std::int32_t(vlwire::getU32(payload.data())));
}

// The fault the device has for the answer to a request of `payload`'s
// message (its first word): `fate` sets the request's reply fault from the
// message's ParamFault, which the request's note then names.
template <class Fate> void answerFault(SessionRequest& r, const std::vector<std::uint8_t>& payload, Fate fate)
{
    if (payload.size() < 4)
        return;
    const int message = std::int32_t(vlwire::getU32(payload.data()));
    r.store.read(r.device, [&](const Device& d) {
        const auto fault = d.faults.params.find(message);
        if (fault != d.faults.params.end())
            fate(fault->second);
    });
    if (r.swallowReply || r.cutReply || r.holdReply || r.replyDelayMs)
        r.note["answer_fault"] = answerFaultName(r);
}

std::int32_t onSetParam(SessionRequest& r)
{
    std::vector<std::uint8_t> payload = r.payload;
    std::int32_t result = vlwire::kOk;
    if (sealedMessage(payload)) {
        // Records that carry passwords come sealed under this session's
        // login.
        constexpr std::size_t kHead = vlwire::kSetParamHeadSize;
        const auto opened = payload.size() < kHead
            ? std::nullopt
            : vlwire::openRecord(r.nonce, r.loginPassword,
                std::string_view(
                    reinterpret_cast<const char*>(payload.data()) + kHead, payload.size() - kHead));
        r.note["sealed"] = opened.has_value();
        if (opened) {
            payload.resize(kHead);
            payload.insert(payload.end(), opened->begin(), opened->end());
        } else {
            result = vlwire::kRefused;
        }
    }
    QuietStep quiet;
    if (result == vlwire::kOk)
        result = setParam(r.store, r.device, r.user, payload, r.note, &quiet);
    r.log = "parameter " + r.note["msg"].asString();
    r.whenQuiet = std::move(quiet);
    // The device's fault for the answer of this message's set, once it has
    // acted on it.
    answerFault(r, payload, [&r](const Faults::ParamFault& f) {
        r.swallowReply = f.setAnswer == "drop";
        r.cutReply = f.setAnswer == "reset";
        r.holdReply = f.setAnswer == "hold";
        r.replyDelayMs = f.setAnswerDelayMs;
    });
    // A write taken whose answer is lost arms the fault on what follows it
    // (Faults::afterWrite).
    if (result == vlwire::kOk && (r.swallowReply || r.cutReply || r.holdReply || r.replyDelayMs))
        r.store.modify(r.device, [](Device& d) {
            if (!d.faults.afterWrite.empty())
                d.faults.wroteSince = true;
        });
    return result;
}

std::int32_t onQueryParam(SessionRequest& r, const std::vector<std::uint8_t>& payload, bool defaults)
{
    std::int32_t result = queryParam(r.store, r.device, r.user, payload, r.note, r.data, defaults);
    if (result == vlwire::kOk && sealedMessage(payload)) {
        const auto sealed = vlwire::sealRecord(r.nonce, r.loginPassword,
            std::string_view(reinterpret_cast<const char*>(r.data.data()), r.data.size()));
        r.note["sealed"] = sealed.has_value();
        if (sealed) {
            r.data.assign(sealed->begin(), sealed->end());
        } else {
            r.data.clear();
            result = vlwire::kUnsupported;
        }
    }
    r.log = "parameter query " + r.note["msg"].asString();
    // The device's fault for this message's answer: a read that goes
    // unanswered.
    answerFault(r, payload, [&r](const Faults::ParamFault& f) {
        r.swallowReply = f.queryAnswer == "drop";
        r.holdReply = f.queryAnswer == "hold";
    });
    // A read-back of a write the device took, lost (Faults::afterWrite).
    r.store.read(r.device, [&r](const Device& d) {
        if (d.faults.afterWrite == "query" && d.faults.wroteSince) {
            r.swallowReply = true;
            r.note["answer_fault"] = "after_write";
        }
    });
    return result;
}

std::int32_t onQueryDefaultParam(SessionRequest& r)
{
    // The request of QUERY_PARAM, then the word that asks for the factory
    // copy.
    const std::size_t n = vlwire::kQueryParamSize;
    if (r.payload.size() != n + 4 || vlwire::getU32(r.payload.data() + n) != vlwire::kFactoryDefaults) {
        r.note["error"] = "not a query and the word 217";
        return vlwire::kBadRequest;
    }
    const std::vector<std::uint8_t> query(r.payload.begin(), r.payload.begin() + std::ptrdiff_t(n));
    return onQueryParam(r, query, true);
}

std::int32_t onQueryTemporaryParam(SessionRequest& r)
{
    const std::int32_t result = queryTemporaryParam(r.store, r.device, r.user, r.payload, r.note, r.data);
    r.log = "temporary query " + r.note["command"].asString();
    return result;
}

} // namespace

void ParamModule::addTo(SessionServer& sessions)
{
    sessions.addCommand(vlwire::kSetParam, true, onSetParam);
    sessions.addCommand(
        vlwire::kQueryParam, true, [](SessionRequest& r) { return onQueryParam(r, r.payload, false); });
    sessions.addCommand(vlwire::kQueryDefaultParam, true, onQueryDefaultParam);
    sessions.addCommand(vlwire::kQueryTemporaryParam, true, onQueryTemporaryParam);
}

} // namespace devsim
