#include "session/commands.h"

#include "common/crypto/envelope.h"
#include "param_table.h"
#include "session/decode.h"
#include "session/netlog.h"
#include "session/texts.h"
#include "wire.h"

#include <array>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <utility>

namespace vlnet
{

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace
{

// One connection that the caller's thread drives itself, each step bounded
// in time: the network change is a single request outside any session, so
// it needs neither the I/O thread nor a callback thread.
class OneShot
{
public:
    OneShot()
        : m_socket(m_io)
    {
    }

    bool connect(const tcp::endpoint& to, Clock::time_point deadline)
    {
        bool done = false;
        boost::system::error_code error;
        m_socket.async_connect(to, [&](boost::system::error_code ec) {
            done = true;
            error = ec;
        });
        return wait(done, deadline) && !error;
    }

    bool write(const std::vector<std::uint8_t>& frame, Clock::time_point deadline)
    {
        bool done = false;
        boost::system::error_code error;
        asio::async_write(m_socket, asio::buffer(frame), [&](boost::system::error_code ec, std::size_t) {
            done = true;
            error = ec;
        });
        return wait(done, deadline) && !error;
    }

    // The next whole frame; nothing on a closed connection, a peer that
    // does not speak the protocol, or the deadline.
    std::optional<std::pair<vlwire::Header, Bytes>> read(Clock::time_point deadline)
    {
        std::array<std::uint8_t, vlwire::kHeaderSize> header {};
        if (!readExactly(header.data(), header.size(), deadline))
            return std::nullopt;
        const auto h = vlwire::decodeHeader(header.data());
        if (!h)
            return std::nullopt;
        Bytes payload(h->length);
        if (!payload.empty() && !readExactly(payload.data(), payload.size(), deadline))
            return std::nullopt;
        return std::make_pair(*h, std::move(payload));
    }

private:
    bool readExactly(std::uint8_t* to, std::size_t n, Clock::time_point deadline)
    {
        bool done = false;
        boost::system::error_code error;
        asio::async_read(m_socket, asio::buffer(to, n), [&](boost::system::error_code ec, std::size_t) {
            done = true;
            error = ec;
        });
        return wait(done, deadline) && !error;
    }

    // Runs the pending step until it finishes or the deadline passes; a
    // step still pending then is cancelled by closing the socket.
    bool wait(bool& done, Clock::time_point deadline)
    {
        m_io.restart();
        m_io.run_until(deadline);
        if (done)
            return true;
        boost::system::error_code ignore;
        m_socket.close(ignore);
        m_io.restart();
        m_io.run();
        return false;
    }

    asio::io_context m_io;
    tcp::socket m_socket;
};

// Writes the whole picture or nothing: a file cut short by a full disk is
// removed rather than left looking like a picture.
bool writeFile(const std::string& path, const Bytes& data)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
    ok = std::fflush(f) == 0 && ok;
    ok = std::fclose(f) == 0 && ok;
    if (!ok)
        std::remove(path.c_str());
    return ok;
}

// What a SET_PARAM carries besides the records.
struct SetParamExtras {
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
    if ((!records && !headerAlone) || recordSize < 1 || (count < 1 && !headerAlone)
        || (extras.headerSize && !extras.header))
        return std::nullopt;
    const std::uint64_t bytes = std::uint64_t(recordSize) * std::uint64_t(count);
    if (bytes + extras.headerSize > vlwire::kMaxPayload - kHead)
        return std::nullopt;
    std::vector<std::uint8_t> payload(kHead + extras.headerSize + std::size_t(bytes));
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
    if (payload.size() < kHead || !vlwire::sealedParam(std::int32_t(vlwire::getU32(payload.data()))))
        return true;
    const auto sealed = session.seal(
        std::string_view(reinterpret_cast<const char*>(payload.data()) + kHead, payload.size() - kHead));
    if (!sealed || sealed->size() > vlwire::kMaxPayload - kHead)
        return false;
    payload.resize(kHead);
    payload.insert(payload.end(), sealed->begin(), sealed->end());
    return true;
}

// The API's answer to a device's result: 1 done, 2 no right, else 0.
int apiResult(std::int32_t result)
{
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
QueryOutcome runQuery(Session& session, const vlwire::QueryParam& q, bool defaults)
{
    QueryOutcome out;
    auto payload = vlwire::encodeQueryParam(q);
    if (defaults) {
        payload.resize(vlwire::kQueryParamSize + 4);
        vlwire::putU32(payload.data() + vlwire::kQueryParamSize, vlwire::kFactoryDefaults);
    }
    auto reply
        = session.exchange(defaults ? vlwire::kQueryDefaultParam : vlwire::kQueryParam, std::move(payload));
    if (!reply) {
        logLine("connection %d: parameter query %d got no answer", session.handle(), int(q.message));
        return out;
    }
    if (reply->result != vlwire::kOk) {
        logLine("connection %d: parameter query %d: the device %s", session.handle(), int(q.message),
            resultText(reply->result));
        out.answer = apiResult(reply->result);
        return out;
    }
    out.reply = std::move(*reply);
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
    out.records = readParamRecords(out.reply.data, q.headerSize, q.recordSize);
    if (!out.records) {
        logLine("connection %d: parameter query %d: an answer of %zu bytes is not whole records",
            session.handle(), int(q.message), out.reply.data.size());
        return out;
    }
    out.answer = 1;
    return out;
}

} // namespace

const char* resultText(std::int32_t result)
{
    switch (result) {
    case vlwire::kOk:
        return "done";
    case vlwire::kNotLoggedIn:
        return "not logged in";
    case vlwire::kBadRequest:
        return "refused the request";
    case vlwire::kUnknownCommand:
        return "does not know the command";
    case vlwire::kUnsupported:
        return "does not support it";
    case vlwire::kRefused:
        return "refused the user or password";
    case vlwire::kNoRight:
        return "refused it to this user";
    default:
        return "answered an unknown result";
    }
}

std::optional<std::vector<std::uint8_t>> newDevInfoPayload(
    const VLNET_NEW_DEV_INFO& info, const std::string& nonce)
{
    const std::string password = slotText(info.password);
    const auto sealed = vlwire::sealRecord(
        nonce, password, std::string_view(reinterpret_cast<const char*>(&info), sizeof info));
    if (!sealed)
        return std::nullopt;
    std::vector<std::uint8_t> payload(info.user, info.user + sizeof info.user);
    payload.insert(payload.end(), sealed->begin(), sealed->end());
    return payload;
}

int setNewDevInfo(const VLNET_NEW_DEV_INFO& info, const Settings& settings)
{
    const std::string where = vlwire::ipv4Text(info.original_ip);
    const std::string user = slotText(info.user);
    const auto address = asio::ip::make_address_v4(asio::ip::address_v4::bytes_type {
        info.original_ip[0], info.original_ip[1], info.original_ip[2], info.original_ip[3] });
    if (address.is_unspecified()) {
        logLine("network change refused: no device address");
        return 0;
    }
    auto fail = [&](const char* why) {
        logLine("network change of %s (user %s) failed: %s", where.c_str(), user.c_str(), why);
        return 0;
    };
    OneShot shot;
    const auto connectBy = Clock::now() + std::chrono::milliseconds(settings.connectTimeoutMs);
    if (!shot.connect(tcp::endpoint(address, settings.sessionPort), connectBy))
        return fail("the device cannot be reached");
    // The device greets first; its nonce keys the sealed record.
    std::optional<std::string> nonce;
    while (!nonce) {
        auto frame = shot.read(connectBy);
        if (!frame)
            return fail("no greeting");
        if (frame->first.command == vlwire::kHello)
            nonce = helloNonce(frame->second);
        if (frame->first.command == vlwire::kHello && !nonce)
            return fail("bad greeting");
    }
    const auto payload = newDevInfoPayload(info, *nonce);
    if (!payload)
        return fail("the record carries no password to seal it with");
    const std::uint32_t sequence = 1;
    const auto replyBy = Clock::now() + std::chrono::milliseconds(settings.replyTimeoutMs);
    if (!shot.write(
            vlwire::encode(vlwire::kSetNewDevInfo, 0, sequence, payload->data(), payload->size()), replyBy))
        return fail("the request could not be sent");
    for (;;) {
        auto frame = shot.read(replyBy);
        if (!frame)
            return fail("no answer");
        const auto& h = frame->first;
        if (h.command != vlwire::kSetNewDevInfo || !(h.flags & vlwire::kReply) || h.sequence != sequence)
            continue;
        const auto reply = readReply(frame->second);
        if (!reply)
            return fail("bad answer");
        if (reply->result != vlwire::kOk)
            return fail(resultText(reply->result));
        logLine("network change of %s (user %s) to %s: done", where.c_str(), user.c_str(),
            vlwire::ipv4Text(info.new_ip).c_str());
        return 1;
    }
}

bool documentedSavePasswordCode(std::int32_t code)
{
    return code == VLNET_SAVE_PASSWORD_SET || code == VLNET_SAVE_PASSWORD_WAITING
        || code == VLNET_SAVE_PASSWORD_REFUSED || code == VLNET_SAVE_PASSWORD_UNREACHABLE;
}

std::int32_t saveFirstPassword(
    const std::string& where, std::uint16_t port, const VLNET_PASSWORD_BLOCK& block, const Settings& settings)
{
    auto fail = [&](const char* why) {
        logLine("first password for %s:%u failed: %s", where.c_str(), unsigned(port), why);
        return std::int32_t(VLNET_SAVE_PASSWORD_UNREACHABLE);
    };
    boost::system::error_code ec;
    const auto address = asio::ip::make_address_v4(where, ec);
    if (ec)
        return fail("no IPv4 address");
    OneShot shot;
    const auto connectBy = Clock::now() + std::chrono::milliseconds(settings.connectTimeoutMs);
    if (!shot.connect(tcp::endpoint(address, port), connectBy))
        return fail("the device cannot be reached");
    // The password is sealed to the key the device greets with: there is
    // no password yet to key a sealed record.
    std::optional<std::string> deviceKey;
    while (!deviceKey) {
        auto frame = shot.read(connectBy);
        if (!frame)
            return fail("no greeting");
        if (frame->first.command == vlwire::kHello && !(deviceKey = helloKey(frame->second)))
            return fail("the greeting carries no key");
    }
    vlsdk::x25519_key_pair own;
    if (!own.make())
        return fail("no key pair");
    const auto sealed = vlsdk::seal_envelope(
        own, *deviceKey, std::string_view(reinterpret_cast<const char*>(&block), sizeof block));
    if (!sealed)
        return fail("the password could not be sealed");
    std::string payload = own.public_key() + *sealed;
    const std::uint32_t sequence = 1;
    const auto replyBy = Clock::now() + std::chrono::milliseconds(settings.replyTimeoutMs);
    if (!shot.write(
            vlwire::encode(vlwire::kSavePassword, 0, sequence, payload.data(), payload.size()), replyBy))
        return fail("the request could not be sent");
    for (;;) {
        auto frame = shot.read(replyBy);
        if (!frame)
            return fail("no answer");
        const auto& h = frame->first;
        if (h.command != vlwire::kSavePassword || !(h.flags & vlwire::kReply) || h.sequence != sequence)
            continue;
        const auto reply = readReply(frame->second);
        if (!reply || reply->result != vlwire::kOk || reply->data.size() != 4)
            return fail(reply ? resultText(reply->result) : "bad answer");
        const auto code = std::int32_t(vlwire::getU32(reply->data.data()));
        logLine("first password for %s:%u: %d", where.c_str(), unsigned(port), int(code));
        // Callers switch on the documented codes: one a device makes up
        // would fall through all of them. It tells nothing of what became
        // of the password, as no answer does.
        if (!documentedSavePasswordCode(code))
            return fail("the device answered a code that is none of the documented");
        return code;
    }
}

int ptzControl(Session& session, int command, const VLNET_PTZ_CONTROL& control)
{
    std::vector<std::uint8_t> payload(4 + sizeof control);
    vlwire::putU32(payload.data(), std::uint32_t(command));
    std::memcpy(payload.data() + 4, &control, sizeof control);
    const auto reply = session.exchange(vlwire::kPtzControl, std::move(payload));
    if (!reply) {
        logLine("connection %d: PTZ command %d got no answer", session.handle(), command);
        return 0;
    }
    if (reply->result != vlwire::kOk)
        logLine("connection %d: PTZ command %d: the device %s", session.handle(), command,
            resultText(reply->result));
    if (reply->result == vlwire::kOk)
        return 1;
    return reply->result == vlwire::kNoRight ? 2 : 0;
}

int capture(Session& session, const VLNET_CAPTURE& capture)
{
    const std::string path = slotText(capture.picture_name);
    if (path.empty()) {
        logLine("connection %d: snapshot refused: no picture name", session.handle());
        return 0;
    }
    std::vector<std::uint8_t> payload(8);
    vlwire::putU32(payload.data(), capture.channel);
    vlwire::putU32(payload.data() + 4, capture.picture_format);
    const auto reply = session.exchange(vlwire::kCapture, std::move(payload));
    if (!reply || reply->result != vlwire::kOk || reply->data.empty()) {
        logLine("connection %d: snapshot of channel %u: %s", session.handle(), unsigned(capture.channel),
            !reply                             ? "no answer"
                : reply->result != vlwire::kOk ? resultText(reply->result)
                                               : "no picture");
        return 0;
    }
    if (!writeFile(path, reply->data)) {
        logLine("connection %d: snapshot of channel %u: cannot write %s", session.handle(),
            unsigned(capture.channel), path.c_str());
        return 0;
    }
    return 1;
}

std::optional<std::vector<std::uint8_t>> setParamPayload(const VLNET_SET_PARAM_EX& request)
{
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
    if (!sealParamRecords(session, *payload)) {
        logLine("connection %d: parameter %d: the records cannot be sealed", session.handle(),
            int(request.command));
        return 0;
    }
    const auto reply = session.exchange(vlwire::kSetParam, std::move(*payload));
    if (!reply) {
        logLine("connection %d: parameter %d got no answer", session.handle(), int(request.command));
        return 0;
    }
    if (reply->result != vlwire::kOk) {
        logLine("connection %d: parameter %d: the device %s", session.handle(), int(request.command),
            resultText(reply->result));
        return 0;
    }
    return 1;
}

} // namespace vlnet

namespace vlnet
{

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
    for (int i = 0; i < 8; ++i)
        q.mask[i] = request.channels && !headerOnly ? request.channels->mask[i] : 0xFFFFFFFFu;
    q.recordSize = std::uint32_t(request.record_size);
    q.headerSize = std::uint32_t(request.header_size);
    const QueryOutcome got = runQuery(session, q, defaults);
    if (got.answer != 1)
        return got.answer;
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
    if (known && (known->headerSize != 0 || std::uint32_t(request.buffer_size) != known->recordSize))
        return refuse("not one structure of the message's size");
    if (known && known->form == vlwire::ParamForm::SelectedStructure)
        return refuse("a structure of one channel, asked without its selector");
    vlwire::QueryParam q;
    q.message = message;
    for (std::uint32_t& word : q.mask)
        word = 0xFFFFFFFFu;
    q.recordSize = std::uint32_t(request.buffer_size);
    const QueryOutcome got = runQuery(session, q, defaults);
    if (got.answer != 1)
        return got.answer;
    if (got.records->count != 1) {
        logLine("connection %d: parameter query %d: %zu records where one structure was asked",
            session.handle(), message, got.records->count);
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
    if (!known || known->form != vlwire::ParamForm::SelectedStructure)
        return refuse("a message of another form");
    if (std::uint32_t(request.buffer_size) != known->recordSize || request.record_count != 1)
        return refuse("not one structure of the message's size");
    int named = 0;
    for (std::uint32_t word : request.channels->mask)
        for (; word; word &= word - 1)
            ++named;
    if (named != 1)
        return refuse("a selector that does not name exactly one channel");
    vlwire::QueryParam q;
    q.message = message;
    std::memcpy(q.mask, request.channels->mask, sizeof q.mask);
    q.recordSize = known->recordSize;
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
    if (!request.key || request.key_size != 4)
        return refuse("no 4-byte user key");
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
    if (!known)
        return refuse("a message whose record size is not known");
    if (!request.record && !request.records)
        return refuse("neither a structure nor a list of records");
    const bool list = request.records != nullptr;
    if (list && request.record_count < 1)
        return refuse("no records");
    SetParamExtras extras;
    extras.word = request.extra_word;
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
    if (!reply) {
        logLine("connection %d: parameter %d got no answer", session.handle(), message);
        return 0;
    }
    if (reply->result != vlwire::kOk)
        logLine("connection %d: parameter %d: the device %s", session.handle(), message,
            resultText(reply->result));
    return apiResult(reply->result);
}

} // namespace vlnet
