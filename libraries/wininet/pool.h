// Connections kept alive between requests of the process, as the system's library on Windows keeps them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "libraries/wininet/stream.h"

namespace wininet {

// Where a connection leads: a kept one carries only requests for the same place.
struct Endpoint {
    bool secure = false;
    std::string host;
    uint16_t port = 0;
    bool proxy = false;
    bool operator==(const Endpoint&) const = default;
};

// A few idle connections, each handed out to one request at a time.
class ConnectionPool {
public:
    // A kept connection to `endpoint` that the server has not closed meanwhile, or null.
    static std::unique_ptr<Stream> Take(const Endpoint& endpoint);
    // Keeps `stream`, whose last response was read whole, for the next request to `endpoint`.
    static void Keep(const Endpoint& endpoint, std::unique_ptr<Stream> stream);
};

}  // namespace wininet
