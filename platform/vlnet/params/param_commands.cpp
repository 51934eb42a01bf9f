/*
 * Builds the SET_PARAM and QUERY_PARAM payloads of a logged-in session, seals or opens the parts
 * that carry passwords, exchanges them with the device and hands the records back through the
 * caller's callbacks or buffer. Each public query first checks its request against the sizes and
 * form that vlwire::paramSizes knows for the message. It then goes through runQuery, which sends
 * the query, checks the device's result, opens a sealed answer and splits it into records. The
 * writes go through setParamFrame and sealParamRecords before their exchange. What an exchange
 * came to is kept per thread through noteParamCall or noteWriteReply, and lastParamCall reads it
 * back.
 */
#include "params/param_commands.h"

#include "param_table.h"
#include "session/commands.h"
#include "session/decode.h"
#include "session/netlog.h"
#include "wire.h"

#include <cstring>
#include <string_view>
#include <utility>

namespace vlnet
{

namespace
{

// Thread-local, so a call on one thread never changes what another thread's lastParamCall reads;
// it starts as VLNET_ERROR_NONE.
thread_local int t_lastParamCall = VLNET_ERROR_NONE;

// What a request that got no answer came to: the device may have acted on
// it when it went out.
int unansweredParamCall()
{
    // Session::lastRequestSent tells the two cases apart: NO_ANSWER when the frame left, NOT_SENT
    // when it never did.
    return Session::lastRequestSent() ? VLNET_ERROR_NO_ANSWER : VLNET_ERROR_NOT_SENT;
}

// What a SET_PARAM carries besides the records.
struct SetParamExtras {
    // The optional header goes between the head and the records; headerSize 0 means there is none,
    // and word is written at offset 20 of the head.
    const void* header = nullptr;
    std::uint32_t headerSize = 0;
    std::int32_t word = 0; // the request's fifth word
};

// The SET_PARAM payload: the 24-byte head (wire.h, kSetParamHeadSize),
// the header, then the records. Nothing without records, for a size or
// count below 1, or more than a frame holds.
std::optional<std::vector<std::uint8_t>> setParamFrame(std::int32_t message, std::int32_t channel,
    std::uint32_t recordSize, std::int32_t count, const void* records, const SetParamExtras& extras = {})
{
    constexpr std::size_t kHead = vlwire::kSetParamHeadSize;
    // No record is a header alone (a message's structure form of its
    // settings), which needs the header.
    const bool headerAlone = count == 0 && extras.headerSize;
    // A header-alone frame may have null records, but its record size must still be at least 1; a
    // header size without a header pointer is refused.
    if ((!records && !headerAlone) || recordSize < 1 || (count < 1 && !headerAlone)
        || (extras.headerSize && !extras.header))
        return std::nullopt;
    // Computed in 64 bits so that a large size times count cannot wrap to a small number; 0x10000
    // × 0x10000, for example, would be 0 in 32 bits and would pass the limit.
    const std::uint64_t bytes = std::uint64_t(recordSize) * std::uint64_t(count);
    // The header and the records together must fit in what a frame leaves after the head.
    if (bytes + extras.headerSize > vlwire::kMaxPayload - kHead)
        return std::nullopt;
    // Example: recordSize 100, count 3 and an 8-byte header give bytes = 300 and a 332-byte
    // payload, with the head at 0..23, the header at 24..31 and the records at 32..331.
    std::vector<std::uint8_t> payload(kHead + extras.headerSize + std::size_t(bytes));
    // The head holds six 32-bit words written by putU32: message, channel, record size, count,
    // header size, then the extra word.
    vlwire::putU32(payload.data(), std::uint32_t(message));
    vlwire::putU32(payload.data() + 4, std::uint32_t(channel));
    vlwire::putU32(payload.data() + 8, recordSize);
    vlwire::putU32(payload.data() + 12, std::uint32_t(count));
    vlwire::putU32(payload.data() + 16, extras.headerSize);
    vlwire::putU32(payload.data() + 20, std::uint32_t(extras.word));
    if (extras.headerSize)
        std::memcpy(payload.data() + kHead, extras.header, extras.headerSize);
    if (bytes)
        std::memcpy(payload.data() + kHead + extras.headerSize, records, std::size_t(bytes));
    return payload;
}

// Seals the header and records of a SET_PARAM payload (after its head)
// when the message carries passwords; false when they cannot be sealed.
bool sealParamRecords(Session& session, std::vector<std::uint8_t>& payload)
{
    constexpr std::size_t kHead = vlwire::kSetParamHeadSize;
    // A payload shorter than the head, or for a message that sealedParam does not mark, passes
    // unchanged and counts as success.
    if (payload.size() < kHead || !vlwire::sealedParam(std::int32_t(vlwire::getU32(payload.data()))))
        return true;
    // Only what follows the head is sealed, so the head stays readable as message, channel and
    // sizes.
    const auto sealed = session.seal(
        std::string_view(reinterpret_cast<const char*>(payload.data()) + kHead, payload.size() - kHead));
    // The sealed bytes may be longer than the plain ones and must still fit a frame; otherwise the
    // write is refused.
    if (!sealed || sealed->size() > vlwire::kMaxPayload - kHead)
        return false;
    // The plain bytes after the head are replaced with the sealed ones.
    payload.resize(kHead);
    payload.insert(payload.end(), sealed->begin(), sealed->end());
    return true;
}

// The API's answer to a device's result: 1 done, 2 no right, else 0.
int apiResult(std::int32_t result)
{
    // kOk gives 1 and kNoRight gives 2; every other device result gives 0.
    if (result == vlwire::kOk)
        return 1;
    return result == vlwire::kNoRight ? 2 : 0;
}

// Sends a QUERY_PARAM and reads its reply: the records, or the API's
// answer when there are none to hand over (2 no right, 0 failure).
struct QueryOutcome {
    int answer = 0;
    Reply reply;
    std::optional<ParamRecords> records;
};
// answer stays 0 and records stays empty on every failure, so callers test answer before they
// touch records.
QueryOutcome runQuery(Session& session, const vlwire::QueryParam& q, bool defaults)
{
    QueryOutcome out;
    auto payload = vlwire::encodeQueryParam(q);
    // The factory form appends kFactoryDefaults as a 32-bit word right after the encoded query of
    // kQueryParamSize bytes, and goes out as kQueryDefaultParam instead of kQueryParam.
    if (defaults) {
        payload.resize(vlwire::kQueryParamSize + 4);
        vlwire::putU32(payload.data() + vlwire::kQueryParamSize, vlwire::kFactoryDefaults);
    }
    auto reply
        = session.exchange(defaults ? vlwire::kQueryDefaultParam : vlwire::kQueryParam, std::move(payload));
    if (!reply) {
        logLine("connection %d: parameter query %d got no answer", session.handle(), int(q.message));
        noteParamCall(unansweredParamCall());
        return out;
    }
    // An answer that does not read below is the device's as much as a
    // refusal.
    noteParamCall(VLNET_ERROR_REFUSED);
    if (reply->result != vlwire::kOk) {
        logLine("connection %d: parameter query %d: the device %s", session.handle(), int(q.message),
            resultText(reply->result));
        // Only kNoRight yields 2 here; the records stay empty.
        out.answer = apiResult(reply->result);
        return out;
    }
    out.reply = std::move(*reply);
    // A sealed answer is opened with the session before it is split, and the opened bytes replace
    // the reply's data.
    if (vlwire::sealedParam(q.message)) {
        const auto opened = session.open(
            std::string_view(reinterpret_cast<const char*>(out.reply.data.data()), out.reply.data.size()));
        if (!opened) {
            logLine("connection %d: parameter query %d: the sealed answer does not open", session.handle(),
                int(q.message));
            return out;
        }
        out.reply.data.assign(opened->begin(), opened->end());
    }
    // Splits the data into a header of q.headerSize bytes and records of q.recordSize bytes; it
    // yields nothing when the rest is not a whole number of records.
    out.records = readParamRecords(out.reply.data, q.headerSize, q.recordSize);
    if (!out.records) {
        logLine("connection %d: parameter query %d: an answer of %zu bytes is not whole records",
            session.handle(), int(q.message), out.reply.data.size());
        return out;
    }
    out.answer = 1;
    noteParamCall(VLNET_ERROR_NONE);
    return out;
}

} // namespace

std::optional<std::vector<std::uint8_t>> setParamPayload(const VLNET_SET_PARAM_EX& request)
{
    // The kind must be VLNET_SET_PARAM_KIND. The channel and count pass straight to setParamFrame,
    // which refuses a count below 1 because this form has no header.
    if (request.kind != VLNET_SET_PARAM_KIND || request.record_size < 1)
        return std::nullopt;
    return setParamFrame(request.command, request.channel, std::uint32_t(request.record_size),
        request.record_count, request.record);
}

int setParam(Session& session, const VLNET_SET_PARAM_EX& request)
{
    auto payload = setParamPayload(request);
    if (!payload) {
        logLine("connection %d: parameter %d refused: not a request this call takes", session.handle(),
            int(request.command));
        return 0;
    }
    // Sealing happens after framing because it works on the bytes that follow the head.
    if (!sealParamRecords(session, *payload)) {
        logLine("connection %d: parameter %d: the records cannot be sealed", session.handle(),
            int(request.command));
        return 0;
    }
    // Waits on the caller's thread; no answer gives NO_ANSWER or NOT_SENT, and a result other than
    // kOk gives REFUSED.
    const auto reply = session.exchange(vlwire::kSetParam, std::move(*payload));
    if (!reply) {
        logLine("connection %d: parameter %d got no answer", session.handle(), int(request.command));
        noteParamCall(unansweredParamCall());
        return 0;
    }
    if (reply->result != vlwire::kOk) {
        logLine("connection %d: parameter %d: the device %s", session.handle(), int(request.command),
            resultText(reply->result));
        noteParamCall(VLNET_ERROR_REFUSED);
        return 0;
    }
    noteParamCall(VLNET_ERROR_NONE);
    return 1;
}

int queryParam(Session& session, const VLNET_QUERY_PARAM& request, bool defaults)
{
    const int message = request.command;
    auto refuse = [&](const char* why) {
        logLine("connection %d: parameter query %d refused: %s", session.handle(), message, why);
        return 0;
    };
    // A message of a header alone (record size 0) has no records, and its
    // selector slot holds the caller's structure, not a selector: it is
    // never read.
    const bool headerOnly = request.record_size == 0;
    // A header-only message needs a header callback and a positive header size; any other message
    // needs a record callback, and its header callback is optional.
    if (headerOnly ? !request.header_callback || request.header_size < 1 : !request.record_callback)
        return refuse(headerOnly ? "no header callback" : "no record callback");
    if (request.record_size < 0 || request.header_size < 0)
        return refuse("a negative size");
    // A message the stand-in knows must be asked with its own sizes; the
    // device answers another with whatever it knows of it.
    if (const vlwire::ParamSizes* known = vlwire::paramSizes(message))
        if (std::uint32_t(request.record_size) != known->recordSize
            || std::uint32_t(request.header_size) != known->headerSize)
            return refuse("a size that is not the message's");
    vlwire::QueryParam q;
    q.message = message;
    // Each of the eight mask words comes from the caller's selector; without one, or for a
    // header-only message, every bit is set, so every channel is asked.
    for (int i = 0; i < 8; ++i)
        q.mask[i] = request.channels && !headerOnly ? request.channels->mask[i] : 0xFFFFFFFFu;
    q.recordSize = std::uint32_t(request.record_size);
    q.headerSize = std::uint32_t(request.header_size);
    const QueryOutcome got = runQuery(session, q, defaults);
    if (got.answer != 1)
        return got.answer;
    // The header callback runs first, then one call per record in the order of the answer, all
    // before the function returns.
    if (got.records->header && request.header_callback)
        request.header_callback(got.records->header, request.user);
    for (std::size_t i = 0; i < got.records->count && request.record_callback; ++i)
        request.record_callback(got.records->record(i), request.user);
    return 1;
}

int queryParamEx(Session& session, const VLNET_QUERY_PARAM_EX& request, bool defaults)
{
    const int message = request.command;
    auto refuse = [&](const char* why) {
        logLine("connection %d: parameter query %d refused: %s", session.handle(), message, why);
        return 0;
    };
    if (!request.buffer || request.buffer_size < 1)
        return refuse("no buffer");
    const vlwire::ParamSizes* known = vlwire::paramSizes(message);
    // A known message must have no header, and its record size must equal the buffer, because the
    // one record is copied whole into that buffer.
    if (known && (known->headerSize != 0 || std::uint32_t(request.buffer_size) != known->recordSize))
        return refuse("not one structure of the message's size");
    // A structure of one channel needs a selector, which only queryChannelParamEx carries.
    if (known && known->form == vlwire::ParamForm::SelectedStructure)
        return refuse("a structure of one channel, asked without its selector");
    vlwire::QueryParam q;
    q.message = message;
    // This form has no selector, so every channel bit is set.
    for (std::uint32_t& word : q.mask)
        word = 0xFFFFFFFFu;
    q.recordSize = std::uint32_t(request.buffer_size);
    const QueryOutcome got = runQuery(session, q, defaults);
    if (got.answer != 1)
        return got.answer;
    // Any count other than one is refused with REFUSED noted, and the buffer is left untouched.
    if (got.records->count != 1) {
        logLine("connection %d: parameter query %d: %zu records where one structure was asked",
            session.handle(), message, got.records->count);
        noteParamCall(VLNET_ERROR_REFUSED);
        return 0;
    }
    std::memcpy(request.buffer, got.records->record(0), got.records->recordSize);
    return 1;
}

int queryChannelParamEx(Session& session, const VLNET_QUERY_CHANNEL_PARAM_EX& request)
{
    const int message = request.command;
    auto refuse = [&](const char* why) {
        logLine("connection %d: channel structure query %d refused: %s", session.handle(), message, why);
        return 0;
    };
    if (!request.buffer || request.buffer_size < 1)
        return refuse("no buffer");
    if (!request.channels)
        return refuse("no selector");
    const vlwire::ParamSizes* known = vlwire::paramSizes(message);
    // Only a message that paramSizes lists with the SelectedStructure form is taken.
    if (!known || known->form != vlwire::ParamForm::SelectedStructure)
        return refuse("a message of another form");
    if (std::uint32_t(request.buffer_size) != known->recordSize || request.record_count != 1)
        return refuse("not one structure of the message's size");
    int named = 0;
    // Counts the set bits over the eight words: word &= word - 1 clears the lowest one, so 0x5
    // goes to 0x4 and then 0, which adds 2 and is refused below.
    for (std::uint32_t word : request.channels->mask)
        for (; word; word &= word - 1)
            ++named;
    if (named != 1)
        return refuse("a selector that does not name exactly one channel");
    vlwire::QueryParam q;
    q.message = message;
    // The selector goes out as given, and its single bit picks the channel.
    std::memcpy(q.mask, request.channels->mask, sizeof q.mask);
    q.recordSize = known->recordSize;
    // This query never asks for the factory copy.
    const QueryOutcome got = runQuery(session, q, false);
    if (got.answer != 1)
        return got.answer;
    if (got.records->count != 1) {
        logLine("connection %d: channel structure query %d: %zu records where one structure was asked",
            session.handle(), message, got.records->count);
        return 0;
    }
    std::memcpy(request.buffer, got.records->record(0), got.records->recordSize);
    return 1;
}

int queryTemporaryParam(Session& session, const VLNET_QUERY_TEMPORARY_PARAM& request)
{
    const int command = request.command;
    auto refuse = [&](const char* why) {
        logLine("connection %d: temporary query %d refused: %s", session.handle(), command, why);
        return 0;
    };
    if (!request.record_callback)
        return refuse("no record callback");
    // The user key must be exactly 4 bytes; it is copied into t.userKey.
    if (!request.key || request.key_size != 4)
        return refuse("no 4-byte user key");
    // VLNET_TEMP_PARAM_LAN_CAMERAS takes only its fixed record size; any other command takes any
    // size of at least 1.
    if (request.record_size < 1
        || (command == VLNET_TEMP_PARAM_LAN_CAMERAS
            && request.record_size != VLNET_TEMP_PARAM_LAN_CAMERAS_SIZE))
        return refuse("a record size that is not the command's");
    vlwire::TemporaryParam t;
    t.command = command;
    std::memcpy(&t.userKey, request.key, 4);
    t.recordSize = std::uint32_t(request.record_size);
    const auto reply = session.exchange(vlwire::kQueryTemporaryParam, vlwire::encodeTemporaryParam(t));
    if (!reply) {
        logLine("connection %d: temporary query %d got no answer", session.handle(), command);
        return 0;
    }
    if (reply->result != vlwire::kOk) {
        logLine("connection %d: temporary query %d: the device %s", session.handle(), command,
            resultText(reply->result));
        return apiResult(reply->result);
    }
    // Temporary answers have no header, so the data must be whole records of t.recordSize bytes.
    const auto records = readParamRecords(reply->data, 0, t.recordSize);
    if (!records) {
        logLine("connection %d: temporary query %d: an answer of %zu bytes is not whole records",
            session.handle(), command, reply->data.size());
        return 0;
    }
    for (std::size_t i = 0; i < records->count; ++i)
        request.record_callback(records->record(i), request.user);
    return 1;
}

int setParam(Session& session, const VLNET_SET_PARAM& request)
{
    const int message = request.command;
    auto refuse = [&](const char* why) {
        logLine("connection %d: parameter %d refused: %s", session.handle(), message, why);
        return 0;
    };
    const vlwire::ParamSizes* known = vlwire::paramSizes(message);
    // A write needs the message's known sizes, because writeRecordSize and the header size come
    // from that entry and not from the caller.
    if (!known)
        return refuse("a message whose record size is not known");
    if (!request.record && !request.records)
        return refuse("neither a structure nor a list of records");
    const bool list = request.records != nullptr;
    if (list && request.record_count < 1)
        return refuse("no records");
    SetParamExtras extras;
    extras.word = request.extra_word;
    // Both a list and a structure were given, so this is the header form: the structure is sent as
    // the header ahead of the list.
    if (list && request.record) {
        // The header form: the header in the structure's slot.
        if (!known->headerSize)
            return refuse("a header for a message that has none");
        extras.header = request.record;
        extras.headerSize = known->headerSize;
    }
    // The structure form of a message with a header and records (503's
    // storage settings) is its header alone.
    const bool headerAlone = !list && known->headerSize && known->form != vlwire::ParamForm::HeaderOnly;
    if (headerAlone) {
        extras.header = request.record;
        extras.headerSize = known->headerSize;
    }
    // The list form sends record_count records from records. The header-alone form sends a count
    // of 0 with records null, which setParamFrame accepts because the header is set. Otherwise one
    // record is taken from record. The channel is always 0.
    auto payload = setParamFrame(message, 0, vlwire::writeRecordSize(*known),
        list              ? request.record_count
            : headerAlone ? 0
                          : 1,
        list || headerAlone ? request.records : request.record, extras);
    if (!payload)
        return refuse("no records");
    if (!sealParamRecords(session, *payload))
        return refuse("records that cannot be sealed");
    const auto reply = session.exchange(vlwire::kSetParam, std::move(*payload));
    // Noted before the checks, so both the no-answer path and the answered path record what the
    // exchange came to.
    noteWriteReply(reply);
    if (!reply) {
        logLine("connection %d: parameter %d got no answer", session.handle(), message);
        return 0;
    }
    if (reply->result != vlwire::kOk)
        logLine("connection %d: parameter %d: the device %s", session.handle(), message,
            resultText(reply->result));
    // The device's result maps to 1, 2 or 0, so a kNoRight refusal reaches the caller as 2 rather
    // than 0.
    return apiResult(reply->result);
}

void noteParamCall(int error)
{
    t_lastParamCall = error;
}

int lastParamCall()
{
    return t_lastParamCall;
}

void noteWriteReply(const std::optional<Reply>& reply)
{
    // No reply maps to NO_ANSWER or NOT_SENT, depending on whether the request left; a reply maps
    // to NONE for kOk and REFUSED for anything else.
    if (!reply)
        noteParamCall(unansweredParamCall());
    else
        noteParamCall(reply->result == vlwire::kOk ? VLNET_ERROR_NONE : VLNET_ERROR_REFUSED);
}

} // namespace vlnet
