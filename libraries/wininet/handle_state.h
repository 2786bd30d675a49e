// What each kind of handle holds, and what a request sends.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "libraries/wininet/stream.h"
#include "libraries/wininet/wininet_api.h"

namespace wininet {

constexpr uint32_t kDefaultTimeoutMs = 60000;

struct Timeouts {
    uint32_t connectMs = kDefaultTimeoutMs;
    uint32_t sendMs = kDefaultTimeoutMs;
    uint32_t receiveMs = kDefaultTimeoutMs;
    std::optional<Clock::time_point> deadline;  // no wait of the request lasts past it
};

// 0 and all bits set both mean "wait as long as it takes".
inline bool IsUnlimited(uint32_t ms)
{
    return ms == 0 || ms == UINT32_MAX;
}

enum class ProxyUse { Environment, None, Named };

struct InternetState {
    std::optional<std::string> agent;
    ProxyUse proxyUse = ProxyUse::None;
    std::string httpProxy;  // "" with ProxyUse::Named: the list names no proxy for http, so go direct
    std::string noProxy;
};

struct ConnectionState {
    InternetState internet;
    std::string host;
    INTERNET_PORT port = INTERNET_DEFAULT_HTTP_PORT;
};

class Transfer;

struct RequestState {
    ConnectionState connection;
    std::string verb;
    std::string target;  // object name, its control, blank and non-ASCII bytes percent-encoded
    bool http10 = false;
    bool secure = false;  // over TLS
    std::string referrer;
    std::string acceptTypes;
    std::unique_ptr<Transfer> transfer;
};

// What a request sends besides its request line, Host and User-Agent lines.
struct SendData {
    std::vector<std::string> headerLines;  // the caller's lines as they go on the wire, in order
    std::optional<std::string> hostLine;  // the caller's own Host line, in place of ours
    bool hasUserAgent = false;
    bool hasReferer = false;
    bool hasContentLength = false;
    bool hasProxyConnection = false;
    std::string body;
    bool bodyFramed = false;  // a body (possibly empty) goes with the request, with its length
};

}  // namespace wininet
