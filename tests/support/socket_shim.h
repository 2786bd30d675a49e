// The few socket calls in which Winsock and Linux differ, for the scripted server: the rest it calls alike on both.
#pragma once

#include <algorithm>
#include <climits>
#include <string_view>

#include "tests/support/scripted_server.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>

#include <type_traits>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace socket_shim {

using Socket = ScriptedServer::Socket;

#ifdef _WIN32
static_assert(std::is_same_v<Socket, SOCKET>);
using PollEntry = WSAPOLLFD;

// Winsock is started once, by the first socket, and ended when the process exits.
inline void StartWinsock()
{
    static const struct Winsock {
        Winsock()
        {
            WSADATA data;
            WSAStartup(MAKEWORD(2, 2), &data);
        }
        ~Winsock() { WSACleanup(); }
    } winsock;
}

// Not inherited: a child process holding it would keep a connection open after the server closed it.
inline Socket Open(int type)
{
    StartWinsock();
    return WSASocketW(AF_INET, type, 0, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
}

// Non-blocking, so that a send to a client that stopped reading comes back instead of hanging the script.
inline Socket Accept(Socket listener)
{
    const Socket connection = accept(listener, nullptr, nullptr);
    u_long on = 1;
    if (connection != INVALID_SOCKET)
        ioctlsocket(connection, FIONBIO, &on);
    return connection;
}

inline void Close(Socket socket)
{
    closesocket(socket);
}

inline int Poll(PollEntry* entries, unsigned count, int timeoutMs)
{
    return WSAPoll(entries, count, timeoutMs);
}

inline bool Interrupted()
{
    return false;
}

inline bool WouldBlock()
{
    return WSAGetLastError() == WSAEWOULDBLOCK;
}

inline long SendSome(Socket socket, std::string_view bytes)
{
    return send(socket, bytes.data(), static_cast<int>(std::min<size_t>(bytes.size(), INT_MAX)), 0);
}
#else
using PollEntry = pollfd;

inline Socket Open(int type)
{
    return socket(AF_INET, type | SOCK_CLOEXEC, 0);
}

inline Socket Accept(Socket listener)
{
    return accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
}

inline void Close(Socket socket)
{
    close(socket);
}

inline int Poll(PollEntry* entries, unsigned count, int timeoutMs)
{
    return poll(entries, count, timeoutMs);
}

inline bool Interrupted()
{
    return errno == EINTR;
}

inline bool WouldBlock()
{
    return errno == EAGAIN;
}

// Without SIGPIPE when the client has gone away; never waits for room.
inline long SendSome(Socket socket, std::string_view bytes)
{
    return send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}
#endif

}  // namespace socket_shim
