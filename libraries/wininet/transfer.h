// One request's exchange: connecting, sending, the response heads, redirects and the body.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "libraries/wininet/handle_state.h"
#include "libraries/wininet/pool.h"
#include "libraries/wininet/response.h"
#include "libraries/wininet/stream.h"

namespace wininet {

class Transfer {
public:
    static std::unique_ptr<Transfer> Start(const RequestState& request, const Timeouts& timeouts, SendData data);

    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;
    // Hands a connection whose response was read whole to the pool.
    ~Transfer();

    // Waits for the head of the final response; false when the exchange failed before it.
    bool AwaitHead(const Timeouts& timeouts);

    enum class ReadOutcome { Data, End, Failed };

    ReadOutcome Read(std::span<char> into, const Timeouts& timeouts, size_t& delivered);

    bool HasHead() const { return headAccepted_; }
    const std::string& RawHeaders() const { return rawHeaders_; }

private:
    struct Target {
        bool secure = false;
        std::string host;
        uint16_t port = INTERNET_DEFAULT_HTTP_PORT;
        std::string path;  // with its query
    };

    Transfer(const RequestState& request, SendData data);

    // Where a request for `target` connects to; nullopt when it may not be sent at all.
    std::optional<Endpoint> EndpointFor(const Target& target) const;
    std::string RequestHead(const Target& target, bool viaProxy) const;
    // One request and its response heads up to the first that is not interim.
    bool Exchange(const Target& target, const Timeouts& timeouts);
    // What carries one try: a kept connection of the pool may, but a retry always opens a new one.
    enum class Carrier { KeptOrNew, New };
    // A kept connection that fails before any answer came was closed by the server meanwhile: worth a retry.
    enum class Tried { Exchanged, FailedOnAKeptConnection, Failed };
    Tried TryExchange(const Target& target, const Endpoint& endpoint, const Timeouts& timeouts, Carrier carrier);
    bool SendAll(std::string_view bytes, const Timeouts& timeouts);
    enum class HeadRead { Done, NothingCame, Failed };
    HeadRead ReadHead(const Timeouts& timeouts);
    // Reads the rest of a redirect's body so the connection can carry the next request.
    void SkipBody(const Timeouts& timeouts);

    // More bytes into the buffer, as the receive time-out and the low-speed rule allow.
    Stream::Io Receive(const Timeouts& timeouts);
    size_t Buffered() const { return end_ - begin_; }
    void Drop();

    ConnectionState connection_;
    std::string referrer_;
    bool http10_ = false;
    Target first_;
    SendData send_;
    std::string verb_;
    bool sendBody_ = false;

    std::unique_ptr<Stream> stream_;
    Endpoint endpoint_;
    bool reusable_ = false;

    std::vector<char> buffer_;
    size_t begin_ = 0;
    size_t end_ = 0;
    uint64_t received_ = 0;  // bytes read from the connections so far

    // The receive time-out counts from the last byte; the low-speed rule over windows of its length.
    Clock::time_point lastProgress_;
    Clock::time_point windowStart_;
    uint64_t windowBytes_ = 0;
    std::optional<Clock::duration> window_;
    std::optional<Clock::time_point> headUntil_;

    HeadReader head_;
    BodyFraming framing_;
    std::string rawHeaders_;
    bool headAccepted_ = false;
    bool ended_ = false;
    bool failed_ = false;
};

}  // namespace wininet
