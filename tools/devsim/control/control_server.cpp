/*
 * Serves the control channel over a UNIX stream socket with Boost.Asio. start() binds and listens,
 * and accept() takes each connection, hands it to a Client and waits for the next. A Client reads
 * one newline-ended line, runs it through the server's handler and writes the compact JSON answer
 * plus a newline, then reads again, so each connection has at most one command in flight. A Client
 * lives only as long as its pending read or write handler holds a shared pointer to it.
 */
#include "control/control_server.h"

#include "common/json.h"

#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <unistd.h>

namespace devsim
{

namespace asio = boost::asio;
using local = asio::local::stream_protocol;

// One connection; its pending async handlers hold the only owning pointers, so it is destroyed
// once a read or write ends with an error.
class ControlServer::Client : public std::enable_shared_from_this<Client>
{
public:
    Client(ControlServer& server, local::socket socket)
        : m_server(server)
        , m_socket(std::move(socket))
        , m_in(1 << 20)
    {
    }

    void read()
    {
        auto self = shared_from_this();
        asio::async_read_until(
            m_socket, m_in, '\n', [this, self](boost::system::error_code ec, std::size_t n) {
                // Any error, the peer closing included, starts no further read, so the Client goes
                // away.
                if (ec)
                    return;
                // n runs up to and including the '\n'; bytes after it may already be in m_in and
                // stay there for the next read.
                std::string line(
                    asio::buffers_begin(m_in.data()), asio::buffers_begin(m_in.data()) + std::ptrdiff_t(n));
                m_in.consume(n);
                Json::Value request, answer;
                std::string errs;
                if (!vljson::parse(line, request, vljson::syntax::lenient, &errs) || !request.isObject()) {
                    answer["ok"] = false;
                    answer["error"] = "not a JSON object: " + errs;
                } else {
                    try {
                        answer = m_server.m_handler(request);
                    } catch (const std::exception& e) {
                        // On a throw the answer is still null, so it is made an object before the
                        // error fields go in.
                        answer = Json::Value(Json::objectValue);
                        answer["ok"] = false;
                        answer["error"] = e.what();
                        m_server.m_log.line("control command "
                            + vljson::write_compact(vljson::member(request, "cmd")) + " failed: " + e.what());
                    }
                }
                // A member, not a local, because async_write needs the buffer alive until it
                // completes; the next read starts only then.
                m_out = vljson::write_compact(answer) + "\n";
                asio::async_write(
                    m_socket, asio::buffer(m_out), [this, self](boost::system::error_code ec2, std::size_t) {
                        if (!ec2)
                            read();
                    });
            });
    }

private:
    ControlServer& m_server;
    local::socket m_socket;
    asio::streambuf m_in;
    std::string m_out;
};

ControlServer::ControlServer(asio::io_context& io, std::string path, Handler handler, EventLog& log)
    : m_path(std::move(path))
    , m_handler(std::move(handler))
    , m_log(log)
    , m_acceptor(io)
{
}

ControlServer::~ControlServer()
{
    stop();
}

void ControlServer::start()
{
    ::unlink(m_path.c_str());
    m_acceptor.open(local());
    m_acceptor.bind(local::endpoint(m_path));
    m_acceptor.listen();
    accept();
}

void ControlServer::stop()
{
    // A second call, or one before start(), does nothing; closing cancels the pending accept,
    // whose handler then sees an error and stops the loop.
    if (!m_acceptor.is_open())
        return;
    boost::system::error_code ec;
    m_acceptor.close(ec);
    ::unlink(m_path.c_str());
}

void ControlServer::accept()
{
    m_acceptor.async_accept([this](boost::system::error_code ec, local::socket socket) {
        if (ec)
            return;
        // Open connections are not closed by stop(); they end on their own errors.
        std::make_shared<Client>(*this, std::move(socket))->read();
        accept();
    });
}

} // namespace devsim
