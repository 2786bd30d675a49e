#include "tests/support/scripted_server.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <stdexcept>

#include "tests/support/socket_shim.h"

namespace {

using namespace socket_shim;

// A script that outlives this is stuck: the test has gone wrong and must not hang.
constexpr int kPatienceMs = 10000;

// A socket of TYPE bound to a free port on 127.0.0.1, and that address.
Socket BindOnLoopback(int type, sockaddr_in& address)
{
    const Socket fd = Open(type);
    if (fd == ScriptedServer::kNoSocket)
        throw std::runtime_error("socket failed");
    // Zeroed, so the port is 0 and the system picks a free one; getsockname writes the chosen port
    // back.
    address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        Close(fd);
        throw std::runtime_error("bind on 127.0.0.1 failed");
    }
    return fd;
}

Socket ListenOnLoopback(uint16_t& port)
{
    sockaddr_in address;
    const Socket fd = BindOnLoopback(SOCK_STREAM, address);
    if (listen(fd, 16) != 0) {
        Close(fd);
        throw std::runtime_error("listen on 127.0.0.1 failed");
    }
    port = ntohs(address.sin_port);
    return fd;
}

// A datagram socket connected to itself: one datagram makes it readable for good, which every poll of the server
// sees (Winsock has no eventfd or pipe it can poll).
Socket OpenWakeUp()
{
    sockaddr_in address;
    const Socket fd = BindOnLoopback(SOCK_DGRAM, address);
    // Connected to its own address, so the byte Stop sends arrives here; nothing reads it, so it
    // stays readable.
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        Close(fd);
        throw std::runtime_error("connect on 127.0.0.1 failed");
    }
    return fd;
}

// Example: for "POST / HTTP/1.1\r\nContent-Length: 5\r\n\r\n", the match starts at the request
// line's end, 17 skips "\r\ncontent-length:", and strtoul skips the space and reads 5; no header
// gives 0.
size_t ContentLength(std::string_view head)
{
    std::string lower(head);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    size_t at = lower.find("\r\ncontent-length:");
    return at == std::string::npos ? 0 : std::strtoul(lower.c_str() + at + 17, nullptr, 10);
}

}  // namespace

ScriptedServer::ScriptedServer(Script script, Options options) : script_(std::move(script))
{
    listener_ = ListenOnLoopback(port_);
    // Set on the listener before any accept, so the accepted sockets take the size from it.
    if (options.receiveBuffer > 0)
        setsockopt(listener_, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&options.receiveBuffer),
                   sizeof options.receiveBuffer);
    stop_ = OpenWakeUp();
    // Started last, because Run polls listener_ and stop_ from its first pass.
    thread_ = std::thread([this] { Run(); });
}

ScriptedServer::~ScriptedServer()
{
    Stop();
}

void ScriptedServer::Stop()
{
    // A joined thread is no longer joinable, so the destructor's call after an explicit Stop does
    // nothing.
    if (!thread_.joinable())
        return;
    // Wakes every poll and ends AwaitRelease, so join cannot hang; the sockets close only after
    // the thread stops using them.
    send(stop_, "!", 1, 0);
    Release();
    thread_.join();
    Close(listener_);
    Close(stop_);
}

void ScriptedServer::Run()
{
    for (;;) {
        PollEntry waits[2] = {{listener_, POLLIN, 0}, {stop_, POLLIN, 0}};
        const int ready = Poll(waits, 2, -1);
        if (ready < 0 && Interrupted())
            continue;
        if (ready < 0 || waits[1].revents)
            return;
        const Socket fd = Accept(listener_);
        if (fd == kNoSocket)
            continue;
        {
            std::lock_guard lock(mutex_);
            ++connections_;
        }
        Connection connection(*this, fd);
        // Runs on this thread, so other clients wait in the backlog until it returns.
        script_(connection);
        // Reset has already closed it and left kNoSocket.
        if (connection.fd_ != kNoSocket)
            Close(connection.fd_);
    }
}

std::vector<std::string> ScriptedServer::Requests() const
{
    std::lock_guard lock(mutex_);
    return requests_;
}

int ScriptedServer::Connections() const
{
    std::lock_guard lock(mutex_);
    return connections_;
}

void ScriptedServer::Release()
{
    std::lock_guard lock(mutex_);
    isReleased_ = true;
    released_.notify_all();
}

bool ScriptedServer::GaveUpWaiting() const
{
    std::lock_guard lock(mutex_);
    return gaveUp_;
}

bool ScriptedServer::Connection::WaitFor(short events, int timeoutMs)
{
    PollEntry waits[2] = {{fd_, events, 0}, {server_.stop_, POLLIN, 0}};
    // A hang-up or error counts as ready, so the following recv or send reports it.
    return Poll(waits, 2, timeoutMs) > 0 && !waits[1].revents && waits[0].revents;
}

bool ScriptedServer::Connection::FillUntil(size_t size)
{
    char chunk[65536];
    // Bytes past size stay in received_ for the next request read.
    while (received_.size() < size) {
        if (fd_ == kNoSocket || !WaitFor(POLLIN, kPatienceMs))
            return false;
        const auto got = recv(fd_, chunk, sizeof chunk, 0);
        if (got <= 0)
            return false;
        received_.append(chunk, static_cast<size_t>(got));
    }
    return true;
}

bool ScriptedServer::Connection::FillUntilHeadEnd()
{
    // Asks for one byte more each pass, until the blank line after the headers has arrived.
    while (received_.find("\r\n\r\n") == std::string::npos)
        if (!FillUntil(received_.size() + 1))
            return false;
    return true;
}

std::optional<std::string> ScriptedServer::Connection::ReadHead()
{
    if (!FillUntilHeadEnd())
        return std::nullopt;
    size_t end = received_.find("\r\n\r\n") + 4;
    std::string head = received_.substr(0, end);
    received_.erase(0, end);
    std::lock_guard lock(server_.mutex_);
    server_.requests_.push_back(head);
    return head;
}

std::optional<std::string> ScriptedServer::Connection::ReadRequest()
{
    if (!FillUntilHeadEnd())
        return std::nullopt;
    size_t headEnd = received_.find("\r\n\r\n") + 4;
    // Example: a 38-byte head with Content-Length: 5 gives total 43.
    size_t total = headEnd + ContentLength(std::string_view(received_).substr(0, headEnd));
    if (!FillUntil(total))
        return std::nullopt;
    std::string request = received_.substr(0, total);
    received_.erase(0, total);
    std::lock_guard lock(server_.mutex_);
    server_.requests_.push_back(request);
    return request;
}

bool ScriptedServer::Connection::Send(std::string_view bytes)
{
    // A send that would block makes no progress and the loop waits for room again.
    while (!bytes.empty() && fd_ != kNoSocket && WaitFor(POLLOUT, kPatienceMs)) {
        const long sent = SendSome(fd_, bytes);
        if (sent < 0 && !WouldBlock())
            return false;
        if (sent > 0)
            bytes.remove_prefix(static_cast<size_t>(sent));
    }
    return bytes.empty();
}

void ScriptedServer::Connection::Pause(std::chrono::milliseconds duration)
{
    PollEntry wait{server_.stop_, POLLIN, 0};
    // Waits on the wake-up alone, so only Stop cuts the sleep short.
    Poll(&wait, 1, static_cast<int>(duration.count()));
}

bool ScriptedServer::Connection::AwaitMore(std::chrono::milliseconds duration)
{
    return !received_.empty() || (fd_ != kNoSocket && WaitFor(POLLIN, static_cast<int>(duration.count())));
}

void ScriptedServer::Connection::Reset()
{
    // Lingering on with zero time makes the close send a reset instead of an orderly end.
    linger abort{1, 0};
    setsockopt(fd_, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abort), sizeof abort);
    Close(fd_);
    fd_ = kNoSocket;
}

void ScriptedServer::Connection::AwaitRelease()
{
    std::unique_lock lock(server_.mutex_);
    // isReleased_ stays true, so once Release has run every later call returns at once.
    if (!server_.released_.wait_for(lock, std::chrono::milliseconds(kPatienceMs),
                                    [this] { return server_.isReleased_; }))
        server_.gaveUp_ = true;
}

uint16_t UnusedLoopbackPort()
{
    uint16_t port = 0;
    Close(ListenOnLoopback(port));
    return port;
}
