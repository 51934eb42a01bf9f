#include "session/commands.h"

#include "common/crypto/envelope.h"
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

    // From now on the connection ends with a reset, which drops what TCP
    // still has to resend: a request that got no answer must not reach the
    // device after the caller has given up on it (and looked whether the
    // device took it).
    void resetWhenClosed()
    {
        boost::system::error_code ignore;
        m_socket.set_option(asio::socket_base::linger(true, 0), ignore);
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

int setNewDevInfo(const VLNET_NEW_DEV_INFO& info, const Settings& settings, int& error)
{
    error = VLNET_ERROR_NOT_SENT;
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
    shot.resetWhenClosed();
    if (!shot.write(
            vlwire::encode(vlwire::kSetNewDevInfo, 0, sequence, payload->data(), payload->size()), replyBy))
        return fail("the request could not be sent");
    // Sent: the device may act on it whatever becomes of its answer.
    error = VLNET_ERROR_NO_ANSWER;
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
        if (reply->result != vlwire::kOk) {
            error = VLNET_ERROR_REFUSED;
            return fail(resultText(reply->result));
        }
        error = VLNET_ERROR_NONE;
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

} // namespace vlnet
