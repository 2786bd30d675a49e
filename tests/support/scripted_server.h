// A one-thread HTTP server on 127.0.0.1 that plays a script on each connection it accepts: the one server of the
// tests and benchmarks, on Linux and on Windows (LoopbackServer reads the request first for scripts that only answer).
#pragma once

// Durations without <chrono>, whose C++20 "\u00b5s" suffix cannot be encoded in GBK.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

struct ScriptedServerOptions {
    int receiveBuffer = 0;  // SO_RCVBUF of accepted sockets; 0 keeps the system's
};

class ScriptedServer {
public:
    // A file descriptor, or on Windows a Winsock SOCKET (an unsigned number as wide as a pointer).
#ifdef _WIN32
    using Socket = uintptr_t;
#else
    using Socket = int;
#endif
    static constexpr Socket kNoSocket = static_cast<Socket>(-1);

    class Connection {
    public:
        // One request, head and Content-Length body; nothing when the client closed or the server stops.
        std::optional<std::string> ReadRequest();
        // Reads the head alone and leaves any body unread in the socket.
        std::optional<std::string> ReadHead();
        // False once the client has gone away.
        bool Send(std::string_view bytes);
        void Pause(std::chrono::milliseconds duration);
        // True when more from the client (bytes or its end) comes within `duration`.
        bool AwaitMore(std::chrono::milliseconds duration);
        // Closes with a reset instead of an orderly end.
        void Reset();
        // Holds the connection open until the test calls Release().
        void AwaitRelease();

    private:
        friend class ScriptedServer;
        Connection(ScriptedServer& server, Socket fd) : server_(server), fd_(fd) { }
        bool WaitFor(short events, int timeoutMs);
        bool FillUntil(size_t size);
        bool FillUntilHeadEnd();

        ScriptedServer& server_;
        Socket fd_;
        std::string received_;
    };
    using Script = std::function<void(Connection&)>;

    using Options = ScriptedServerOptions;

    explicit ScriptedServer(Script script, Options options = {});
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    uint16_t Port() const { return port_; }
    // Every request read so far, in order, as the bytes that arrived.
    std::vector<std::string> Requests() const;
    int Connections() const;
    // Lets AwaitRelease() return.
    void Release();
    // True when some AwaitRelease() ran out of patience before Release(): the client never gave up.
    bool GaveUpWaiting() const;
    // Stops accepting, ends the script under way and joins the thread.
    void Stop();

private:
    void Run();

    Script script_;
    Socket listener_ = kNoSocket;
    Socket stop_ = kNoSocket;  // readable once Stop() is called
    uint16_t port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::condition_variable released_;
    bool isReleased_ = false;
    bool gaveUp_ = false;
    int connections_ = 0;
    std::vector<std::string> requests_;
};

// A port on 127.0.0.1 where nothing listens (it was free a moment ago).
uint16_t UnusedLoopbackPort();
