/*
 * Helpers every stream connection uses: where and as whom to connect for a media login, the login
 * frame, reading one framed message, and closing a socket. The read chains a fixed 16-byte header
 * read into a payload read sized by that header, and reports through callbacks.
 */
#include "media/stream_link.h"

#include "common/json.h"
#include "session/session.h"
#include "wire.h"

#include <boost/asio/read.hpp>

namespace vlnet
{

std::optional<StreamTarget> streamTargetOf(int loginHandle)
{
    Runtime& runtime = Runtime::instance();
    if (!runtime.running())
        return std::nullopt;
    // A login of another type fails the cast and gives nothing, as does one whose httpInfo is not
    // yet available.
    auto session = std::dynamic_pointer_cast<Session>(runtime.find(loginHandle));
    VLNET_HTTP_DEVICE_INFO http;
    if (!session || !session->httpInfo(&http))
        return std::nullopt;
    StreamTarget target;
    target.loginHandle = loginHandle;
    target.endpoint = session->endpoint();
    target.user = session->config().user;
    target.password = session->config().password;
    return target;
}

std::vector<std::uint8_t> streamLoginFrame(
    const StreamTarget& target, const std::string& nonce, std::uint32_t sequence)
{
    Json::Value login(Json::objectValue);
    login["user"] = target.user;
    // Only the digest made from the password and the device's nonce is sent, not the password.
    login["digest"] = vlwire::loginDigest(nonce, target.user, target.password);
    login["kind"] = "stream";
    login["flags"] = 0;
    return vlwire::encode(vlwire::kLogin, 0, sequence, vljson::write_compact(login));
}

void readStreamMessage(boost::asio::ip::tcp::socket& socket, std::array<std::uint8_t, 16>& header,
    std::shared_ptr<void> keep, std::function<bool()> current, std::function<void(const std::string&)> failed,
    std::function<void(const vlwire::Header&, std::vector<std::uint8_t>)> got)
{
    namespace asio = boost::asio;
    asio::async_read(socket, asio::buffer(header),
        [&socket, &header, keep, current, failed, got](boost::system::error_code ec, std::size_t) {
            // Checked after each read, so reads of a connection that has moved on end silently.
            if (!current())
                return;
            if (ec) {
                failed(ec.message());
                return;
            }
            auto h = vlwire::decodeHeader(header.data());
            if (!h) {
                failed("the peer does not speak the protocol");
                return;
            }
            // Sized from the header's length and held by shared_ptr, so the buffer outlives this
            // handler until the payload read completes.
            auto payload = std::make_shared<std::vector<std::uint8_t>>(h->length);
            asio::async_read(socket, asio::buffer(*payload),
                [keep, current, failed, got, hdr = *h, payload](boost::system::error_code ec2, std::size_t) {
                    if (!current())
                        return;
                    if (ec2) {
                        failed(ec2.message());
                        return;
                    }
                    got(hdr, std::move(*payload));
                });
        });
}

void closeStreamSocket(boost::asio::ip::tcp::socket& socket)
{
    boost::system::error_code ec;
    if (socket.is_open()) {
        // Errors from shutdown and close are ignored; a closed socket is left as it is.
        socket.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ec);
        socket.close(ec);
    }
}

} // namespace vlnet
