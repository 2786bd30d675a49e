/*
 * Wraps ScriptedServer so that a script receives each connection's request already read and split
 * into head and body. For every connection, the constructor's handler reads one request, splits
 * it, and passes it to the script along with the open connection. Requests afterwards splits the
 * raw requests the server recorded, in the same way. HttpResponse and Reply build the usual
 * answer.
 */
#include "tests/support/loopback_server.h"

namespace {

ReceivedRequest Split(const std::string& request)
{
    // The head runs up to and including the first blank line. Without a blank line, the whole text
    // becomes the head and the body is empty.
    const size_t headEnd = request.find("\r\n\r\n");
    if (headEnd == std::string::npos)
        return {request, {}};
    return {request.substr(0, headEnd + 4), request.substr(headEnd + 4)};
}

}  // namespace

std::string ReceivedRequest::RequestLine() const
{
    return head.substr(0, head.find("\r\n"));
}

std::vector<std::string> ReceivedRequest::HeaderLines() const
{
    std::vector<std::string> lines;
    // Starts after the request line, so that line is never returned. Stops at the blank line,
    // where end equals start, or at a missing CRLF.
    size_t start = head.find("\r\n");
    while (start != std::string::npos) {
        start += 2;
        const size_t end = head.find("\r\n", start);
        if (end == std::string::npos || end == start)
            break;
        lines.push_back(head.substr(start, end - start));
        start = end;
    }
    return lines;
}

LoopbackServer::LoopbackServer(Script script)
    : server_([script = std::move(script)](ScriptedServer::Connection& connection) {
          // A client that closed or stalled before a whole request arrived gets no answer.
          if (const auto request = connection.ReadRequest()) {
              ClientConnection client(connection, Split(*request));
              script(client);
          }
      })
{ }

std::string LoopbackServer::Address(std::string_view path) const
{
    // Port is read from the running server, so the address is only valid while this object lives.
    return "http://127.0.0.1:" + std::to_string(Port()) + std::string(path);
}

std::vector<ReceivedRequest> LoopbackServer::Requests() const
{
    std::vector<ReceivedRequest> requests;
    for (const std::string& request : server_.Requests())
        requests.push_back(Split(request));
    return requests;
}

std::string HttpResponse(std::string_view body, std::string_view status, std::string_view extraHeaderLines)
{
    std::string response = "HTTP/1.1 " + std::string(status) + "\r\n";
    response += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    response += "Connection: close\r\n";
    response += extraHeaderLines;
    response += "\r\n";
    response += body;
    return response;
}

LoopbackServer::Script Reply(std::string response)
{
    return [response = std::move(response)](ClientConnection& connection) { connection.Send(response); };
}
