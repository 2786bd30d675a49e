// The scripted server for scripts that only answer: each connection's request is read and
// recorded first, then the script answers it on the open connection.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/scripted_server.h"

struct ReceivedRequest {
    std::string head;  // request line and header lines, each ending in CRLF, and the blank line
    std::string body;  // as many bytes as its Content-Length said

    std::string RequestLine() const;
    // The header lines in their order, without their CRLF.
    std::vector<std::string> HeaderLines() const;
};

class ClientConnection {
public:
    ClientConnection(ScriptedServer::Connection& connection, ReceivedRequest request)
        : connection_(connection), request_(std::move(request))
    { }
    const ReceivedRequest& Request() const { return request_; }
    // False once the client has gone away.
    bool Send(std::string_view bytes) { return connection_.Send(bytes); }

private:
    ScriptedServer::Connection& connection_;
    ReceivedRequest request_;
};

class LoopbackServer {
public:
    using Script = std::function<void(ClientConnection&)>;

    // Listens on a free port at once; connections are answered one after the other.
    explicit LoopbackServer(Script script);

    uint16_t Port() const { return server_.Port(); }
    // "http://127.0.0.1:<port>" followed by the path.
    std::string Address(std::string_view path) const;
    std::vector<ReceivedRequest> Requests() const;

private:
    ScriptedServer server_;
};

// A complete response with Content-Length and "Connection: close".
std::string HttpResponse(std::string_view body, std::string_view status = "200 OK",
                         std::string_view extraHeaderLines = "");
// A script that sends the same bytes to every connection.
LoopbackServer::Script Reply(std::string response);
