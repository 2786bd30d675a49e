#include "net/http_request.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "net/deadline.h"
#include "net/url.h"
#include "runtime/library_functions.h"
#include "runtime/runtime.h"

namespace {

constexpr const char* kAgent = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)";
constexpr DWORD kTimeoutMilliseconds = 18000;
constexpr DWORD kReadSize = 512;
constexpr DWORD kResponseHeaderBufferSize = 1024;
// A document the program waits for must not keep it waiting for ever, however steadily it trickles.
constexpr uint32_t kDocumentDeadlineMilliseconds = 60000;

constexpr const char* kDefaultAccept =
    "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, application/x-shockwave-flash, "
    "application/vnd.ms-excel, application/vnd.ms-powerpoint, application/msword, */*\r\n";

// Platform calls take an empty string where a text may be absent.
const char* Bytes(TextRef text)
{
    return text.Data() ? text.Data() : "";
}

// The body as it arrives, gathered straight into the text it becomes. Only the bytes before
// its first NUL are kept, since the text ends there; later reads reuse the room behind it.
class BodyText {
public:
    explicit BodyText(size_t longest) : longest_(longest) { }

    // Nothing read later can change the text: it ended at a NUL, outgrew what the caller looks at, or
    // reached the 32 bits a byte array counts its bytes in.
    bool IsDone() const { return cut_ || kept_ > longest_ || count_ == kMaxCount; }

    // Room for the next read of `size` bytes.
    char* Room(size_t size)
    {
        const size_t needed = kept_ + size + 1;
        if (needed > capacity_)
            Grow(needed);
        return block_.get() + kept_;
    }

    // Takes in the `size` bytes that the last read put into Room.
    void Commit(size_t size)
    {
        size = std::min(size, kMaxCount - count_);
        count_ += size;
        if (cut_)
            return;
        // Looked for while the bytes are still in the cache.
        const void* nul = std::memchr(block_.get() + kept_, '\0', size);
        cut_ = nul != nullptr;
        kept_ = cut_ ? static_cast<size_t>(static_cast<const char*>(nul) - block_.get()) : kept_ + size;
    }

    Text Finish()
    {
        Room(0);
        return Text::TakeOver(block_.release(), kept_);
    }

private:
    static constexpr size_t kMaxCount = std::numeric_limits<int32_t>::max();

    struct Free {
        void operator()(char* block) const { std::free(block); }
    };

    void Grow(size_t needed)
    {
        size_t capacity = std::max({capacity_ * 2, needed, size_t{4096}});
        auto* grown = static_cast<char*>(std::realloc(block_.get(), capacity));
        // Where memory is tight, only what is needed.
        if (!grown && capacity > needed) {
            capacity = needed;
            grown = static_cast<char*>(std::realloc(block_.get(), capacity));
        }
        if (!grown) {
            const std::string asked = std::to_string(capacity);
            FatalRuntimeError(JoinText({"分配 ", asked.c_str(), " 字节内存失败!"}), 0);
        }
        static_cast<void>(block_.release());  // the block has moved into `grown`
        block_.reset(grown);
        capacity_ = capacity;
    }

    std::unique_ptr<char, Free> block_;
    size_t capacity_ = 0;
    size_t count_ = 0;  // bytes read
    size_t kept_ = 0;  // bytes before the first NUL
    bool cut_ = false;
    size_t longest_;
};

// The internet handle: straight to the server, or through the given proxy for http.
HINTERNET OpenInternet(std::optional<TextRef> Proxy)
{
    if (Proxy) {
        const Text proxyList = JoinText({"http=", *Proxy});
        return InternetOpenA(kAgent, INTERNET_OPEN_TYPE_PROXY, proxyList.Data(), "", 0);
    }
    return InternetOpenA(kAgent, INTERNET_OPEN_TYPE_DIRECT, "", "", 0);
}

// "https://" in any letter case: the rest is read as a plain URL whose port defaults to 443.
bool IsSecure(TextRef Url)
{
    return CompareText(TextLeft(Url, 8), "https://", Case::Ignore) == 0;
}

Text WithoutScheme(TextRef Url)
{
    return TextRight(Url, TextLength(Url) - 8);
}

HINTERNET Connect(HINTERNET internet, TextRef Url)
{
    const bool secure = IsSecure(Url);
    const Text plain = secure ? WithoutScheme(Url) : CopyText(Url);
    const Text host = UrlHost(plain);
    const bool portGiven = FindText(UrlAuthority(plain), ":", 1, Case::Ignore) > 0;
    const int32_t port = secure && !portGiven ? INTERNET_DEFAULT_HTTPS_PORT : UrlPort(plain);
    // Only the port's low 16 bits reach the platform, as with any 16-bit port parameter.
    return InternetConnectA(internet, Bytes(host), static_cast<INTERNET_PORT>(port), "", "", INTERNET_SERVICE_HTTP, 0,
                            0);
}

// POST in any letter case; anything else is GET.
TextRef RequestVerb(TextRef Method)
{
    if (CompareTextExact(ToUpperText(Method), "POST") != 0)
        return "GET";
    return Method;
}

// Never longer than what is left of a deadline.
DWORD TimeoutWithin(const std::optional<Deadline>& deadline)
{
    return deadline ? std::min<DWORD>(kTimeoutMilliseconds, deadline->Left()) : kTimeoutMilliseconds;
}

void SetTimeouts(HINTERNET request, const std::optional<Deadline>& deadline)
{
    for (DWORD option :
         {INTERNET_OPTION_CONNECT_TIMEOUT, INTERNET_OPTION_RECEIVE_TIMEOUT, INTERNET_OPTION_SEND_TIMEOUT}) {
        DWORD timeout = TimeoutWithin(deadline);
        InternetSetOptionA(request, option, &timeout, sizeof timeout);
    }
    // Our library then ends every wait at the deadline, redirects and framing included; the system's
    // refuses the option, and the checks between reads below still hold there.
    if (deadline) {
        DWORD left = deadline->Left();
        InternetSetOptionA(request, INTERNET_OPTION_QY_DEADLINE, &left, sizeof left);
    }
}

// The caller's header lines with the default Accept, Referer and Accept-Language lines it lacks.
Text WithDefaultHeaders(TextRef Headers, TextRef Url)
{
    // The names are searched anywhere in the block, so "X-Accept: 1" counts as an Accept line.
    Text headers = CopyText(Headers);
    if (FindText(headers, "Accept: ", 1, Case::Ignore) == -1)
        headers = JoinText({headers, kDefaultAccept});
    if (FindText(headers, "Referer: ", 1, Case::Ignore) == -1)
        headers = JoinText({headers, "Referer: ", Url, "\r\n"});
    if (FindText(headers, "Accept-Language: ", 1, Case::Ignore) == -1)
        headers = JoinText({headers, "Accept-Language: zh-cn\r\n"});
    return headers;
}

void Send(HINTERNET request, TextRef verb, Text headers, TextRef PostData)
{
    if (CompareTextExact(verb, "GET") == 0) {
        HttpSendRequestA(request, Bytes(headers), TextLength(headers), const_cast<char*>(""), 0);
    } else {
        if (TextLength(PostData) > 0) {
            headers = JoinText({headers, "Content-Type: application/x-www-form-urlencoded\r\n",
                                "Content-Length: ", NumberToText(TextLength(PostData)), "\r\n"});
        }
        // The platform only reads the optional data; its declaration is not const-correct.
        HttpSendRequestA(request, Bytes(headers), TextLength(headers), const_cast<char*>(PostData.Data()),
                         TextLength(PostData));
    }
}

// The absent text when the deadline passes before the body is known, or a read under the deadline fails.
Text ReadBody(HINTERNET request, size_t longest, const std::optional<Deadline>& deadline)
{
    BodyText body(longest);
    DWORD count = 1;
    bool read = true;
    while (read && count > 0 && !body.IsDone()) {
        char* buffer = body.Room(kReadSize);
        ProcessPendingEvents();
        if (deadline) {
            // A trickle fast enough for the receive time-out still ends here; no wait outlasts the deadline.
            DWORD timeout = TimeoutWithin(deadline);
            if (timeout == 0)
                return {};
            InternetSetOptionA(request, INTERNET_OPTION_RECEIVE_TIMEOUT, &timeout, sizeof timeout);
        }
        count = 0;
        read = InternetReadFile(request, buffer, kReadSize, &count) != 0;
        body.Commit(std::min(count, kReadSize));
    }
    // A wait the deadline cut short, or a body cut off, is not the whole text. The time-out is set in whole
    // milliseconds, so the last wait may end a hair before the deadline does: its failure is what counts.
    if (deadline && !read && !body.IsDone())
        return {};
    return body.Finish();
}

Text QueryResponseHeaders(HINTERNET request)
{
    std::array<char, kResponseHeaderBufferSize + 1> buffer;
    buffer.fill(' ');
    buffer.back() = '\0';
    DWORD length = kResponseHeaderBufferSize;
    HttpQueryInfoA(request, HTTP_QUERY_RAW_HEADERS_CRLF, buffer.data(), &length, nullptr);
    buffer.back() = '\0';
    return Text::FromBytes(std::string_view(buffer.data()));
}

// The handles of one request, closed parent first: the order they were opened in, as the routine always closed them.
struct RequestHandles {
    RequestHandles() = default;
    RequestHandles(const RequestHandles&) = delete;
    RequestHandles& operator=(const RequestHandles&) = delete;
    ~RequestHandles()
    {
        for (HINTERNET handle : {internet, connection, request})
            if (handle)
                InternetCloseHandle(handle);
    }

    HINTERNET internet = nullptr;
    HINTERNET connection = nullptr;
    HINTERNET request = nullptr;
};

Text RequestText(TextRef Url, TextRef Method, std::optional<TextRef> Proxy, TextRef Headers, TextRef PostData,
                 Text* ResponseHeaders, size_t longest, std::optional<uint32_t> deadlineMilliseconds = std::nullopt)
{
    std::optional<Deadline> deadline;
    if (deadlineMilliseconds)
        deadline.emplace(*deadlineMilliseconds);
    RequestHandles open;
    open.internet = OpenInternet(Proxy);
    if (open.internet)
        open.connection = Connect(open.internet, Url);
    if (!open.connection)
        return {};
    const TextRef verb = RequestVerb(Method);
    const bool secure = IsSecure(Url);
    const Text path = UrlPath(secure ? WithoutScheme(Url) : CopyText(Url));
    // Over TLS the system's library verifies the certificate and the host name; a failure sends nothing.
    const DWORD flags = INTERNET_FLAG_RELOAD | (secure ? INTERNET_FLAG_SECURE : 0);
    open.request = HttpOpenRequestA(open.connection, Bytes(verb), Bytes(path), "HTTP/1.1", nullptr, nullptr, flags, 0);
    if (!open.request)
        return {};

    SetTimeouts(open.request, deadline);
    Send(open.request, verb, WithDefaultHeaders(Headers, Url), PostData);
    Text body = ReadBody(open.request, longest, deadline);
    if (ResponseHeaders)
        *ResponseHeaders = QueryResponseHeaders(open.request);
    return body;
}

}  // namespace

Text HttpRequestText(TextRef Url, TextRef Method, std::optional<TextRef> Proxy, TextRef Headers, TextRef PostData,
                     Text* ResponseHeaders)
{
    return RequestText(Url, Method, Proxy, Headers, PostData, ResponseHeaders, SIZE_MAX);
}

Text HttpRequestTextUpTo(TextRef Url, size_t longest)
{
    return RequestText(Url, {}, std::nullopt, {}, {}, nullptr, longest, kDocumentDeadlineMilliseconds);
}
