// An HTTP client library with the eight exports of wininet.h, over GIO's sockets and TLS: the handles
// and the exports; a request is prepared in request.cpp and exchanged in transfer.cpp.
#include "libraries/wininet/wininet.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>

#include "libraries/wininet/header_text.h"
#include "libraries/wininet/request.h"
#include "libraries/wininet/transfer.h"

using namespace wininet;

namespace {

// One record per open handle: the time-outs, which each child made from it copies at creation, and
// which of the three levels it is.
struct Handle {
    Timeouts timeouts;
    std::variant<InternetState, ConnectionState, RequestState> state;
};

// Handles are numbers that are never reused, so a closed or made-up handle is simply not found.
class Registry {
public:
    // Keys step by 8 from 0x10000, so the first handle is 0x10008 and the next is 0x10010.
    HINTERNET Add(std::shared_ptr<Handle> handle)
    {
        std::lock_guard lock(mutex_);
        next_ += 8;
        handles_.emplace(next_, std::move(handle));
        return reinterpret_cast<HINTERNET>(next_);
    }

    // Returns a shared owner, so a handle closed on another thread during a call stays alive until
    // that call drops its copy.
    std::shared_ptr<Handle> Find(HINTERNET key)
    {
        std::lock_guard lock(mutex_);
        auto found = handles_.find(reinterpret_cast<uintptr_t>(key));
        return found == handles_.end() ? nullptr : found->second;
    }

    // Children copied their parent's state when they were made, so removing a parent leaves its
    // children working. The record dies when the last holder lets go, whether that is here or a
    // call still running.
    std::shared_ptr<Handle> Remove(HINTERNET key)
    {
        std::lock_guard lock(mutex_);
        auto found = handles_.find(reinterpret_cast<uintptr_t>(key));
        if (found == handles_.end())
            return nullptr;
        std::shared_ptr<Handle> handle = std::move(found->second);
        handles_.erase(found);
        return handle;
    }

private:
    std::mutex mutex_;
    std::unordered_map<uintptr_t, std::shared_ptr<Handle>> handles_;
    uintptr_t next_ = 0x10000;
};

// Never destroyed: handles left open at exit must not be torn down after GLib's own clean-up.
Registry& Handles()
{
    static Registry* registry = new Registry;
    return *registry;
}

// state stays null when the key is unknown or names another level, as when a connection handle is
// passed where a request is expected.
template <typename State> struct Found {
    std::shared_ptr<Handle> handle;  // keeps the state alive for the whole call
    State* state = nullptr;
    explicit operator bool() const { return state != nullptr; }
};

template <typename State> Found<State> FindHandle(HINTERNET key)
{
    Found<State> found;
    found.handle = Handles().Find(key);
    if (found.handle)
        found.state = std::get_if<State>(&found.handle->state);
    return found;
}

// An exception must not cross the C boundary; the caller sees a failure instead.
template <typename Result, typename Body> Result Guarded(Result failure, Body body)
{
    try {
        // Any exception, such as a std::bad_alloc while copying strings, ends here as the failure
        // value.
        return body();
    } catch (...) {
        return failure;
    }
}

}  // namespace

WININET_API HINTERNET InternetOpenA(const char* agent, DWORD accessType, const char* proxy, const char* proxyBypass,
                                    DWORD /*flags*/)
{
    return Guarded<HINTERNET>(nullptr, [&]() -> HINTERNET {
        InternetState state;
        // A null or empty agent keeps InternetState's default.
        if (agent && *agent)
            state.agent = agent;
        switch (accessType) {
        case INTERNET_OPEN_TYPE_PRECONFIG:
        case INTERNET_OPEN_TYPE_PRECONFIG_WITH_NO_AUTOPROXY: state.proxyUse = ProxyUse::Environment; break;
        case INTERNET_OPEN_TYPE_DIRECT: state.proxyUse = ProxyUse::None; break;
        case INTERNET_OPEN_TYPE_PROXY:
            state.proxyUse = ProxyUse::Named;
            // A named proxy with no list, or one ParseProxyList rejects, fails the open instead of
            // going direct; the bypass list is read only in this case.
            if (!proxy || !ParseProxyList(proxy, state.httpProxy))
                return nullptr;
            state.noProxy = NoProxyList(proxyBypass);
            break;
        default: return nullptr;
        }
        // Sessions start with default Timeouts. Children take whatever has been set by the time
        // they are created; later changes to the parent do not reach them.
        return Handles().Add(std::make_shared<Handle>(Handle{Timeouts{}, std::move(state)}));
    });
}

WININET_API HINTERNET InternetConnectA(HINTERNET internet, const char* serverName, INTERNET_PORT port,
                                       const char* /*userName*/, const char* /*password*/, DWORD service,
                                       DWORD /*flags*/, uintptr_t /*context*/)
{
    return Guarded<HINTERNET>(nullptr, [&]() -> HINTERNET {
        auto parent = FindHandle<InternetState>(internet);
        // Only the HTTP service and names that IsHostName accepts; user name, password, flags and
        // context are ignored.
        if (!parent || service != INTERNET_SERVICE_HTTP || !serverName || !IsHostName(serverName))
            return nullptr;
        // Port 0 stands for the default of the request's scheme, chosen when it is opened.
        ConnectionState state{*parent.state, serverName, port};
        return Handles().Add(std::make_shared<Handle>(Handle{parent.handle->timeouts, std::move(state)}));
    });
}

WININET_API BOOL InternetCloseHandle(HINTERNET handle)
{
    // FALSE only for a handle not open, so closing the same handle twice fails the second time.
    return Guarded<BOOL>(FALSE, [&] { return Handles().Remove(handle) ? TRUE : FALSE; });
}

WININET_API HINTERNET HttpOpenRequestA(HINTERNET connection, const char* verb, const char* objectName,
                                       const char* version, const char* referrer, const char** acceptTypes,
                                       DWORD flags, uintptr_t /*context*/)
{
    return Guarded<HINTERNET>(nullptr, [&]() -> HINTERNET {
        auto parent = FindHandle<ConnectionState>(connection);
        if (!parent)
            return nullptr;
        RequestState state;
        state.connection = *parent.state;
        // A null or empty verb means GET; anything IsToken rejects fails the open.
        state.verb = verb && *verb ? verb : "GET";
        if (!IsToken(state.verb))
            return nullptr;
        state.target = RequestTarget(objectName);
        state.secure = (flags & INTERNET_FLAG_SECURE) != 0;
        // A connection opened with port 0 gets 443 here for a request with INTERNET_FLAG_SECURE
        // and 80 otherwise; only this request's copy changes.
        if (state.connection.port == 0)
            state.connection.port = state.secure ? INTERNET_DEFAULT_HTTPS_PORT : INTERNET_DEFAULT_HTTP_PORT;
        // A null or empty version means HTTP/1.1; only these two exact spellings are accepted.
        std::string_view versionText = version ? version : "";
        if (versionText == "HTTP/1.0")
            state.http10 = true;
        else if (!versionText.empty() && versionText != "HTTP/1.1")
            return nullptr;
        // A referrer holding a control or space character is dropped silently, not refused.
        if (referrer && std::none_of(referrer, referrer + std::strlen(referrer), IsControlOrSpace))
            state.referrer = referrer;
        for (const char** type = acceptTypes; type && *type; ++type) {
            if (std::any_of(*type, *type + std::strlen(*type), [](char c) { return c == '\r' || c == '\n'; }))
                return nullptr;
            state.acceptTypes += (state.acceptTypes.empty() ? "" : ", ") + std::string(*type);
        }
        return Handles().Add(std::make_shared<Handle>(Handle{parent.handle->timeouts, std::move(state)}));
    });
}

WININET_API BOOL InternetSetOptionA(HINTERNET handle, DWORD option, void* buffer, DWORD bufferLength)
{
    return Guarded<BOOL>(FALSE, [&] {
        std::shared_ptr<Handle> found = Handles().Find(handle);
        // Every supported option takes exactly one DWORD, and any other length fails. memcpy reads
        // it whatever the buffer's alignment.
        if (!found || !buffer || bufferLength != sizeof(DWORD))
            return FALSE;
        DWORD value;
        std::memcpy(&value, buffer, sizeof value);
        switch (option) {
        case INTERNET_OPTION_CONNECT_TIMEOUT: found->timeouts.connectMs = value; return TRUE;
        case INTERNET_OPTION_SEND_TIMEOUT: found->timeouts.sendMs = value; return TRUE;
        case INTERNET_OPTION_RECEIVE_TIMEOUT: found->timeouts.receiveMs = value; return TRUE;
        case INTERNET_OPTION_QY_DEADLINE:
            found->timeouts.deadline.reset();
            // The deadline is fixed when the option is set, not when the request is sent: 5000 set
            // two seconds before the send leaves three seconds.
            if (value != UINT32_MAX)
                found->timeouts.deadline = Clock::now() + std::chrono::milliseconds(value);
            return TRUE;
        default: return FALSE;
        }
    });
}

WININET_API BOOL HttpSendRequestA(HINTERNET request, const char* headers, DWORD headersLength, void* optional,
                                  DWORD optionalLength)
{
    return Guarded<BOOL>(FALSE, [&] {
        auto found = FindHandle<RequestState>(request);
        if (!found || (!optional && optionalLength > 0))
            return FALSE;
        // Any earlier transfer on this handle is destroyed before the new one starts, so a second
        // send begins afresh.
        found.state->transfer.reset();
        // All bits set means the block is NUL-terminated; a NUL inside it ends it either way.
        size_t headerBytes = !headers     ? 0
            : headersLength == UINT32_MAX ? std::strlen(headers)
                                          : strnlen(headers, headersLength);
        SendData data = PrepareSend(*found.state, std::string_view(headers ? headers : "", headerBytes),
                                    std::string_view(static_cast<const char*>(optional), optionalLength));
        found.state->transfer = Transfer::Start(*found.state, found.handle->timeouts, std::move(data));
        // Succeeds only once the final response's head has arrived; the body is left for
        // InternetReadFile.
        return found.state->transfer && found.state->transfer->AwaitHead(found.handle->timeouts) ? TRUE : FALSE;
    });
}

WININET_API BOOL InternetReadFile(HINTERNET request, void* buffer, DWORD bytesToRead, DWORD* bytesRead)
{
    // Zeroed before any check, so even a failed call reports no bytes read.
    if (bytesRead)
        *bytesRead = 0;
    return Guarded<BOOL>(FALSE, [&] {
        auto found = FindHandle<RequestState>(request);
        if (!found || !bytesRead || (!buffer && bytesToRead > 0))
            return FALSE;
        Transfer* transfer = found.state->transfer.get();
        // Reading needs a send that got its head; without a transfer, or with one whose head never
        // came, the call fails.
        if (!transfer || !transfer->HasHead())
            return FALSE;
        size_t delivered = 0;
        auto outcome =
            transfer->Read(std::span(static_cast<char*>(buffer), bytesToRead), found.handle->timeouts, delivered);
        *bytesRead = static_cast<DWORD>(delivered);
        // End returns TRUE just as Data does; only Failed gives FALSE, and the bytes delivered
        // before it are still reported.
        return outcome == Transfer::ReadOutcome::Failed ? FALSE : TRUE;
    });
}

WININET_API BOOL HttpQueryInfoA(HINTERNET request, DWORD infoLevel, void* buffer, DWORD* bufferLength, DWORD* /*index*/)
{
    return Guarded<BOOL>(FALSE, [&] {
        auto found = FindHandle<RequestState>(request);
        // Only HTTP_QUERY_RAW_HEADERS_CRLF is answered, and the index is ignored.
        if (!found || !bufferLength || infoLevel != HTTP_QUERY_RAW_HEADERS_CRLF)
            return FALSE;
        Transfer* transfer = found.state->transfer.get();
        if (!transfer || !transfer->HasHead())
            return FALSE;
        const std::string& block = transfer->RawHeaders();
        // When the buffer is too small, *bufferLength gets the size needed including the NUL, so
        // 120 for a 119-byte block, and the call fails.
        if (!buffer || *bufferLength < block.size() + 1) {
            *bufferLength = static_cast<DWORD>(block.size() + 1);
            return FALSE;
        }
        std::memcpy(buffer, block.c_str(), block.size() + 1);
        *bufferLength = static_cast<DWORD>(block.size());
        return TRUE;
    });
}
