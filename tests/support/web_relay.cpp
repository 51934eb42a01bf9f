/*
 * An HTTP/1.1 relay between a client under test and a device. A listener thread accepts
 * connections; each gets a thread that connects to the device and passes requests and answers one
 * exchange at a time, recording each request's path. For a path marked with spoil, the device's
 * whole answer is read and then sent to the client damaged (its first header folded, its head cut
 * in half or its body cut in half), after which the connection ends. The sockets, threads, paths
 * and spoils are shared under m_lock; the destructor stops the acceptor first, then shuts down
 * every socket still listed so blocked reads return, and joins the relay threads.
 */
#include "support/web_relay.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <optional>
#include <sys/socket.h>
#include <unistd.h>

namespace vltest
{

namespace
{

// The check comes before each read, so a buffer may pass this by up to one chunk before a head
// without a blank line ends the exchange.
constexpr std::size_t kMaxHead = 64 * 1024;

std::string lower(std::string text)
{
    // Through unsigned char: std::tolower on a negative char is undefined.
    std::transform(
        text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// The value of header `name` (lower case) in a head, or nothing.
std::optional<std::string> header(const std::string& head, const std::string& name)
{
    // Searched in a lowercased copy, but the value is cut from the original head; the offsets
    // match because lowering keeps the length. The leading "\r\n" keeps the request line from
    // matching and makes the name start a line.
    const std::string low = lower(head);
    std::size_t at = low.find("\r\n" + name + ":");
    if (at == std::string::npos)
        return std::nullopt;
    // Skips the CRLF, the name and the colon: "\r\nContent-Length:  12 " gives "12" after the
    // trims.
    at += 2 + name.size() + 1;
    const std::size_t end = low.find("\r\n", at);
    std::string value = head.substr(at, end - at);
    value.erase(0, value.find_first_not_of(" \t"));
    // A value of only blanks ends up empty: the first erase with npos clears it, and npos + 1
    // wraps to 0 here.
    value.erase(value.find_last_not_of(" \t") + 1);
    return value;
}

// The head without header `name` (lower case).
std::string withoutHeader(const std::string& head, const std::string& name)
{
    const std::string low = lower(head);
    const std::size_t at = low.find("\r\n" + name + ":");
    if (at == std::string::npos)
        return head;
    // Removes from the CRLF before the header through its value; the header's own CRLF stays and
    // ends the line before it.
    const std::size_t end = low.find("\r\n", at + 2);
    return head.substr(0, at) + head.substr(end);
}

bool sendAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        // MSG_NOSIGNAL makes a send to a closed peer fail instead of raising SIGPIPE in the test
        // process; partial sends loop on.
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

bool sendAll(int fd, const std::string& data)
{
    return sendAll(fd, data.data(), data.size());
}

// Reads from `fd` into `buffer` until it holds a whole head (through the
// blank line); the head is taken out of the buffer. Nothing at the end of
// the connection or past kMaxHead.
std::optional<std::string> readHead(int fd, std::string& buffer)
{
    for (;;) {
        const std::size_t end = buffer.find("\r\n\r\n");
        if (end != std::string::npos) {
            // The head keeps its blank line; bytes after it stay in the buffer for the body or the
            // next request.
            std::string head = buffer.substr(0, end + 4);
            buffer.erase(0, end + 4);
            return head;
        }
        if (buffer.size() > kMaxHead)
            return std::nullopt;
        char chunk[16384];
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0)
            return std::nullopt;
        buffer.append(chunk, std::size_t(n));
    }
}

// Reads `length` bytes (the buffer's first) into `body`; with no length,
// to the end of the connection.
bool readBody(int fd, std::string& buffer, std::optional<std::size_t> length, std::string& body)
{
    for (;;) {
        // Bytes already buffered after the head count first; a length of 0 returns an empty body
        // at once.
        if (length && buffer.size() >= *length) {
            body = buffer.substr(0, *length);
            buffer.erase(0, *length);
            return true;
        }
        char chunk[16384];
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) {
            // Without a length, the end of the connection (or an error) ends the body, and
            // everything read is the body.
            if (length)
                return false;
            body.swap(buffer);
            buffer.clear();
            return true;
        }
        buffer.append(chunk, std::size_t(n));
    }
}

std::optional<std::size_t> contentLength(const std::string& head)
{
    const auto value = header(head, "content-length");
    if (!value)
        return std::nullopt;
    // A value that is not a number gives 0.
    return std::size_t(std::strtoull(value->c_str(), nullptr, 10));
}

// Closes with a reset (RST) rather than an orderly end.
void resetClose(int fd)
{
    // Linger on with zero time makes close() drop unsent data and send RST.
    linger l {};
    l.l_onoff = 1;
    l.l_linger = 0;
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    ::close(fd);
}

} // namespace

WebRelay::WebRelay(std::string deviceIp, int devicePort, const std::string& listenIp, int listenPort)
    : m_deviceIp(std::move(deviceIp))
    , m_devicePort(devicePort)
{
    m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // Port 0 lets the system choose; getsockname reads back the port actually bound into m_port,
    // set before the acceptor starts.
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_port = htons(std::uint16_t(listenPort));
    ::inet_pton(AF_INET, listenIp.c_str(), &a.sin_addr);
    ::bind(m_listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(m_listener, 64);
    socklen_t size = sizeof a;
    ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&a), &size);
    m_port = ntohs(a.sin_port);
    m_acceptor = std::thread([this] { acceptLoop(); });
}

WebRelay::~WebRelay()
{
    // Set before the listener shuts, so a client accepted in between is closed by acceptLoop under
    // the lock rather than given a thread.
    m_stopping = true;
    ::shutdown(m_listener, SHUT_RDWR);
    ::close(m_listener);
    m_acceptor.join();
    // Once the acceptor is joined no thread can be added, so the swap takes them all; they are
    // joined outside the lock, which each relay thread takes at its end.
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        for (int fd : m_sockets)
            ::shutdown(fd, SHUT_RDWR);
        threads.swap(m_threads);
    }
    for (std::thread& t : threads)
        t.join();
}

void WebRelay::spoil(const std::string& path, Spoil how)
{
    std::lock_guard<std::mutex> hold(m_lock);
    // Keyed by the exact path of the request line, query included; setting a path again replaces
    // its spoil.
    m_spoils[path] = how;
}

std::vector<std::string> WebRelay::paths() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    // A copy, in arrival order, with repeats kept.
    return m_paths;
}

WebRelay::Spoil WebRelay::spoilOf(const std::string& path) const
{
    std::lock_guard<std::mutex> hold(m_lock);
    const auto it = m_spoils.find(path);
    return it == m_spoils.end() ? Spoil::None : it->second;
}

void WebRelay::acceptLoop()
{
    for (;;) {
        const int client = ::accept(m_listener, nullptr, nullptr);
        if (client < 0)
            return;
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_stopping) {
            ::close(client);
            return;
        }
        m_sockets.push_back(client);
        m_threads.emplace_back([this, client] { relay(client); });
    }
}

void WebRelay::relay(int client)
{
    const int device = ::socket(AF_INET, SOCK_STREAM, 0);
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // Listed as soon as it exists, so the destructor shuts it down along with the client's.
        m_sockets.push_back(device);
    }
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_port = htons(std::uint16_t(m_devicePort));
    ::inet_pton(AF_INET, m_deviceIp.c_str(), &a.sin_addr);
    bool resetClient = false;
    if (::connect(device, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        std::string fromClient;
        std::string fromDevice;
        for (;;) {
            auto head = readHead(client, fromClient);
            if (!head)
                break;
            // The request line's second word: "POST /api/x HTTP/1.1" gives "/api/x".
            const std::size_t space = head->find(' ');
            const std::size_t space2 = head->find(' ', space + 1);
            const std::string path = head->substr(space + 1, space2 - space - 1);
            {
                std::lock_guard<std::mutex> hold(m_lock);
                m_paths.push_back(path);
            }
            // The relay answers 100 Continue itself and drops Expect, so the device receives head
            // and body together.
            if (lower(header(*head, "expect").value_or("")) == "100-continue") {
                if (!sendAll(client, "HTTP/1.1 100 Continue\r\n\r\n"))
                    break;
                *head = withoutHeader(*head, "expect");
            }
            std::string body;
            if (!readBody(client, fromClient, contentLength(*head).value_or(0), body))
                break;
            if (!sendAll(device, *head + body))
                break;
            // The device's answer; an interim one ("100 Continue") passes.
            std::optional<std::string> answerHead;
            do {
                answerHead = readHead(device, fromDevice);
            } while (answerHead && answerHead->compare(0, 12, "HTTP/1.1 100") == 0);
            if (!answerHead)
                break;
            std::string answerBody;
            // An answer without Content-Length is read until the device closes.
            if (!readBody(device, fromDevice, contentLength(*answerHead), answerBody))
                break;
            // Looked up after the whole answer is read, so a spoil set while the request is on its
            // way still applies.
            const Spoil how = spoilOf(path);
            if (how == Spoil::None) {
                if (!sendAll(client, *answerHead + answerBody))
                    break;
                continue;
            }
            ++m_spoiled;
            if (how == Spoil::FoldFirstHeader) {
                // A space before the line after the status line makes the first header a
                // continuation line: "HTTP/1.1 200 OK\r\nContent-Type: x" becomes "HTTP/1.1 200
                // OK\r\n Content-Type: x".
                const std::size_t line = answerHead->find("\r\n");
                const std::string folded
                    = answerHead->substr(0, line + 2) + " " + answerHead->substr(line + 2);
                sendAll(client, folded + answerBody);
                break; // an orderly end: the answer is there, whole, and unreadable
            }
            if (how == Spoil::CutHead) {
                sendAll(client, answerHead->substr(0, answerHead->size() / 2));
            } else {
                // The whole head, whose Content-Length promises more than the half body that
                // follows.
                sendAll(client, *answerHead + answerBody.substr(0, answerBody.size() / 2));
            }
            resetClient = true;
            break;
        }
    }
    {
        // Out of the list before they close: the destructor shuts down only
        // what is still open, never a number the system gave out again.
        std::lock_guard<std::mutex> hold(m_lock);
        m_sockets.erase(std::remove_if(m_sockets.begin(), m_sockets.end(),
                            [&](int fd) { return fd == device || fd == client; }),
            m_sockets.end());
    }
    ::close(device);
    // Only after a cut answer: the client then sees a reset, not an orderly end, while the
    // device's side closes normally.
    if (resetClient)
        resetClose(client);
    else
        ::close(client);
}

} // namespace vltest
