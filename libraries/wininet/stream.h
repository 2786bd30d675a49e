// A TCP connection, plain or TLS, over GIO's sockets with waits of our own: every wait runs a main
// context private to the connection on the calling thread, never the program's main loop.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

struct _GIOStream;
struct _GMainContext;

namespace wininet {

using Clock = std::chrono::steady_clock;

class Stream {
public:
    // Connects within `until`; with `secure`, over TLS with the certificate and the host name verified
    // against the system's trust store, or the file SSL_CERT_FILE names. Null when that fails.
    static std::unique_ptr<Stream> Open(const std::string& host, uint16_t port, bool secure, Clock::time_point until);

    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;
    ~Stream();

    enum class Io { Done, Closed, TimedOut, Failed };
    enum class Direction { Reading, Writing };

    // Takes what has arrived, at least one byte, waiting until `until` for it; Closed at the end.
    Io Read(std::span<char> into, size_t& got, Clock::time_point until);
    // Puts what the connection takes now, at least one byte, waiting until `until` for room.
    Io Write(std::string_view bytes, size_t& put, Clock::time_point until);
    // Open, with nothing waiting to be read: no end, no error, no bytes the peer sent unasked.
    bool Idle() const;

private:
    Stream(_GMainContext* context, _GIOStream* connection);

    // False when `until` came first.
    bool Wait(Direction direction, Clock::time_point until);

    _GMainContext* context_;
    _GIOStream* connection_;
};

}  // namespace wininet
