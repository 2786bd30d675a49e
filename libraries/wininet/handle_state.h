// What each kind of handle holds, and what a request sends.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "libraries/wininet/wininet_api.h"

namespace wininet {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kDefaultTimeoutMs = 60000;

struct Timeouts {
    uint32_t connectMs = kDefaultTimeoutMs;
    uint32_t sendMs = kDefaultTimeoutMs;
    uint32_t receiveMs = kDefaultTimeoutMs;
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
    std::string target;  // object name, percent-encoded where curl would refuse it
    long httpVersion = CURL_HTTP_VERSION_1_1;
    std::string referrer;
    std::string acceptTypes;
    std::unique_ptr<Transfer> transfer;
};

struct SendData {
    std::vector<std::string> headerLines;  // ready for curl
    std::string body;
    bool bodyFramed = false;  // a body (possibly empty) goes with the request, with its length
};

}  // namespace wininet
