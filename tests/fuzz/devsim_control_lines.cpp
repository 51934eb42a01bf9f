// devsim's control channel (control_server.cpp): one JSON command per line
// on a UNIX stream socket, one answer line per command. The input is the
// byte stream a test script would write, cut into pieces anywhere. Whatever
// it holds, every complete line gets exactly one answer, in order, and each
// answer is one line of a JSON object; a line that is no object is answered
// with an error and the channel goes on; the server closes its end once the
// stream has ended.
//   input: as stream_peer.h describes
#include "control/control_server.h"
#include "model/log.h"
#include "stream_peer.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <sys/un.h>
#include <thread>

namespace devsim_control_lines
{

namespace
{

// One control server for the whole run, on its own I/O thread.
struct Fixture {
    boost::asio::io_context io;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work
        = boost::asio::make_work_guard(io);
    std::FILE* quiet = std::fopen("/dev/null", "w");
    devsim::EventLog log { quiet };
    std::string path = "/tmp/vl-fuzz-control-" + std::to_string(::getpid()) + ".sock";
    std::unique_ptr<devsim::ControlServer> server;
    std::thread thread;

    Fixture()
    {
        // Answers carry the command back; "throw" makes the handler fail as
        // a command that cannot be carried out does.
        server = std::make_unique<devsim::ControlServer>(
            io, path,
            [](const Json::Value& request) {
                if (request.isMember("throw"))
                    throw std::runtime_error("refused");
                Json::Value answer(Json::objectValue);
                answer["ok"] = true;
                answer["cmd"] = request["cmd"];
                return answer;
            },
            log);
        server->start();
        thread = std::thread([this] { io.run(); });
    }
    ~Fixture()
    {
        work.reset();
        io.stop();
        thread.join();
        server.reset();
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Fixture f;
    vlfuzz::Input in(data, size);
    const vlfuzz::SplitStream stream(in);

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", f.path.c_str());
    if (!vlfuzz::connectTo(fd, reinterpret_cast<sockaddr*>(&address), sizeof address))
        std::abort();
    vlfuzz::writeInPieces(fd, stream);
    ::shutdown(fd, SHUT_WR);
    std::string answers;
    if (!vlfuzz::readUntilClosed(fd, answers, 20000))
        std::abort();
    ::close(fd);

    std::size_t lines = 0;
    for (char c : stream.bytes)
        lines += c == '\n';
    std::size_t answered = 0;
    std::size_t at = 0;
    while (at < answers.size()) {
        const std::size_t end = answers.find('\n', at);
        if (end == std::string::npos)
            std::abort(); // an answer cut short
        const std::string line = answers.substr(at, end - at);
        Json::Value answer;
        if (!vljson::parse_object(line, answer, vljson::syntax::strict) || !answer.isMember("ok"))
            std::abort();
        vlfuzz::check_output_json(line.c_str());
        ++answered;
        at = end + 1;
    }
    // Lines the channel's buffer holds are each answered once; a longer one
    // ends the channel.
    if (answered > lines || (stream.bytes.size() < (1u << 20) && answered != lines))
        std::abort();
    return 0;
}

} // namespace devsim_control_lines
