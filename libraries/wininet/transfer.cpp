/*
 * Carries one HTTP request through to its response over Stream connections. AwaitHead sends the
 * request, reads the response head and follows redirects, after which Read hands out body bytes
 * decoded by the framing the head chose. Exchange picks a direct or plain-http proxy endpoint. It
 * reuses the transfer's own connection or one from ConnectionPool, and retries once on a new one
 * when a kept connection yields nothing. Every read goes through Receive into one buffer, where
 * begin_ and end_ bound the unconsumed bytes, under idle, whole-head, throughput-window and
 * overall deadlines. On destruction a cleanly finished keep-alive connection goes back to the
 * pool.
 */
#include "libraries/wininet/transfer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "libraries/wininet/header_text.h"
#include "libraries/wininet/request.h"

namespace wininet {
namespace {

// Size of the single receive buffer; Receive fills only the room after end_.
constexpr size_t kBufferSize = 64 << 10;
// AwaitHead follows this many redirects and fails on the next one, so at most 11 exchanges are
// made.
constexpr int kMostRedirects = 10;
// Counted over every head read for one exchange, interim 1xx heads included.
constexpr size_t kLongestHead = 300 << 10;
// A redirect's body is read past only this far; a longer one costs a new connection.
constexpr uint64_t kLongestSkippedBody = 1 << 20;
// "Unlimited" connecting still ends, as it always did.
constexpr uint32_t kLongestConnectMs = 300000;
constexpr uint16_t kDefaultHttpsPort = 443;
// Used when a proxy setting names no port.
constexpr uint16_t kDefaultProxyPort = 1080;

// The port that Authority leaves out of the Host text and that SplitAuthority assumes when none is
// written.
uint16_t DefaultPort(bool secure)
{
    return secure ? kDefaultHttpsPort : INTERNET_DEFAULT_HTTP_PORT;
}

// Brackets any host holding a colon and adds the port only when it differs from the default; for
// example "::1", 8080, plain gives "[::1]:8080".
std::string Authority(const std::string& host, uint16_t port, bool secure)
{
    std::string text = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    if (port != DefaultPort(secure))
        text += ":" + std::to_string(port);
    return text;
}

// Null for an unlimited time-out, so a caller can skip the bound altogether.
std::optional<Clock::time_point> After(uint32_t ms)
{
    if (IsUnlimited(ms))
        return std::nullopt;
    return Clock::now() + std::chrono::milliseconds(ms);
}

// `until`, or the request's deadline when that comes first.
Clock::time_point Within(Clock::time_point until, const Timeouts& timeouts)
{
    return timeouts.deadline ? std::min(until, *timeouts.deadline) : until;
}

// Always false when the request has no deadline.
bool DeadlinePassed(const Timeouts& timeouts)
{
    return timeouts.deadline && Clock::now() >= *timeouts.deadline;
}

// "host", "host:port", "[v6]" or "[v6]:port", as a URL's authority holds them; false when malformed.
bool SplitAuthority(std::string_view authority, uint16_t defaultPort, std::string& host, uint16_t& port)
{
    // Drops any user information, up to the last '@', so "u:p@host:81" is read as "host:81".
    if (size_t at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    std::string_view portText;
    if (authority.starts_with('[')) {
        size_t close = authority.find(']');
        if (close == std::string_view::npos)
            return false;
        host = authority.substr(1, close - 1);
        std::string_view rest = authority.substr(close + 1);
        if (!rest.empty() && !rest.starts_with(':'))
            return false;
        // "[v6]" alone leaves the port text empty, so the default applies.
        portText = rest.empty() ? rest : rest.substr(1);
    } else {
        size_t colon = authority.find(':');
        // With no colon, substr takes the whole text as the host.
        host = authority.substr(0, colon);
        portText = colon == std::string_view::npos ? std::string_view() : authority.substr(colon + 1);
    }
    port = defaultPort;
    if (!portText.empty()) {
        // At most five digits keeps atoi from overflowing; "0" and "65536" are then refused by the
        // range check.
        if (portText.size() > 5 || !std::all_of(portText.begin(), portText.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return false;
        int value = std::atoi(std::string(portText).c_str());
        if (value < 1 || value > 65535)
            return false;
        port = static_cast<uint16_t>(value);
    }
    return IsHostName(host);
}

// The scheme of an absolute URL, lower-cased; empty when the text has none.
std::string SchemeOf(std::string_view url)
{
    // Text before the first colon counts as a scheme when every character is a letter, digit, '+',
    // '-' or '.', so "localhost:8080" yields "localhost".
    size_t colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0)
        return {};
    std::string scheme;
    for (char c : url.substr(0, colon)) {
        bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!letter && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.')
            return {};
        // Only upper-case ASCII letters are shifted; digits and symbols pass unchanged.
        scheme += static_cast<char>(letter && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return scheme;
}

// Where a Location points from `base`: only http and https, and never from https down to http, as the
// system's library on Windows refuses it unless asked.
template <typename Target> std::optional<Target> Resolve(const Target& base, std::string_view location)
{
    // A fragment never reaches the server, so it is cut before anything else is looked at.
    location = TrimSpaces(location);
    location = location.substr(0, location.find('#'));
    if (location.empty())
        return std::nullopt;
    // Starts from the base, so a relative Location keeps its scheme, host and port.
    Target next = base;
    std::string scheme = SchemeOf(location);
    if (!scheme.empty()) {
        if (scheme != "http" && scheme != "https")
            return std::nullopt;
        next.secure = scheme == "https";
        if (base.secure && !next.secure)
            return std::nullopt;
        location.remove_prefix(scheme.size() + 1);
        // "http:foo", with a scheme but no authority, is refused rather than read as relative.
        if (!location.starts_with("//"))
            return std::nullopt;
    }
    // A network-path "//host/x" keeps the current scheme; the port defaults by that scheme.
    if (location.starts_with("//")) {
        location.remove_prefix(2);
        size_t end = location.find_first_of("/?");
        if (!SplitAuthority(location.substr(0, end), DefaultPort(next.secure), next.host, next.port))
            return std::nullopt;
        location = end == std::string_view::npos ? std::string_view() : location.substr(end);
        // "//host?q" becomes the path "/?q".
        next.path = location.starts_with('/') ? std::string(location) : "/" + std::string(location);
    } else if (location.starts_with('/')) {
        next.path = location;
    } else {
        // Relative references replace the base's last segment or its query; for example, from
        // "/a/b?c", "d" gives "/a/d" and "?e" gives "/a/b?e".
        std::string directory = base.path.substr(0, base.path.find('?'));
        if (location.starts_with('?'))
            next.path = directory + std::string(location);
        else
            next.path = directory.substr(0, directory.rfind('/') + 1) + std::string(location);
    }
    next.path = RequestTarget(next.path.c_str());
    return next;
}

// The proxy for a plain http request as the usual environment variables name it, or "".
std::string ProxyFromEnvironment()
{
    // The first non-empty variable wins; only the lower-case http_proxy is consulted.
    for (const char* name : {"http_proxy", "all_proxy", "ALL_PROXY"}) {
        const char* value = std::getenv(name);
        if (value && *value)
            return value;
    }
    return {};
}

// A bypass list of names and domains, comma or blank separated; "*" stands for every host.
bool Bypassed(std::string_view host, std::string_view list)
{
    for (std::string_view entry : SplitLines(list, ", \t")) {
        if (entry == "*")
            return true;
        // Leading dots are ignored, so ".example.com" and "example.com" both cover the name and
        // its subdomains.
        while (entry.starts_with('.'))
            entry.remove_prefix(1);
        if (entry.empty())
            continue;
        if (EqualsIgnoringCase(host, entry))
            return true;
        if (host.size() > entry.size() && host[host.size() - entry.size() - 1] == '.' &&
            EqualsIgnoringCase(host.substr(host.size() - entry.size()), entry))
            return true;
    }
    return false;
}

bool SameHost(std::string_view a, std::string_view b)
{
    return EqualsIgnoringCase(a, b);
}

// The colon must follow the name directly, so "Cookie: a" matches while "Cookie2: a" does not.
bool NamesHeader(std::string_view line, std::string_view name)
{
    return line.size() > name.size() && line[name.size()] == ':' &&
        EqualsIgnoringCase(line.substr(0, name.size()), name);
}

// The headers that describe a request's body, which go with the body when a redirect drops it.
bool DescribesTheBody(std::string_view line)
{
    std::string_view name = HeaderName(line);
    for (std::string_view bodyHeader :
         {"Content-Length", "Content-Type", "Content-Encoding", "Content-Language", "Content-Location"})
        if (EqualsIgnoringCase(name, bodyHeader))
            return true;
    return false;
}

}  // namespace

// Nothing goes out here; the first exchange happens in AwaitHead.
std::unique_ptr<Transfer> Transfer::Start(const RequestState& request, const Timeouts&, SendData data)
{
    return std::unique_ptr<Transfer>(new Transfer(request, std::move(data)));
}

// sendBody_ starts as whether the caller framed a body, and redirects may clear it; first_ stays
// the original target for credential checks.
Transfer::Transfer(const RequestState& request, SendData data)
    : connection_(request.connection), referrer_(request.referrer), http10_(request.http10), send_(std::move(data)),
      verb_(request.verb), sendBody_(send_.bodyFramed), buffer_(kBufferSize)
{
    first_.secure = request.secure;
    first_.host = request.connection.host;
    first_.port = request.connection.port;
    first_.path = request.target;
}

bool Transfer::AwaitHead(const Timeouts& timeouts)
{
    Target target = first_;
    // Each pass sends to `target` and either returns the final head or moves `target` to the
    // redirect.
    for (int redirects = 0;; ++redirects) {
        if (DeadlinePassed(timeouts) || !Exchange(target, timeouts))
            return false;
        const int status = head_.Status();
        // A redirect status without Location is handed back as the final response.
        const bool redirect = head_.Location() &&
            (status == 300 || status == 301 || status == 302 || status == 303 || status == 307 || status == 308);
        if (!redirect) {
            rawHeaders_ = head_.Block();
            headAccepted_ = true;
            return true;
        }
        std::optional<Target> next = Resolve(target, *head_.Location());
        if (!next || redirects == kMostRedirects)
            return false;
        // As browsers do: a posted form is fetched afresh with GET after 301, 302 and 303.
        bool toGet = status == 303 || ((status == 301 || status == 302) && sendBody_);
        if (toGet && !EqualsIgnoringCase(verb_, "HEAD")) {
            verb_ = "GET";
            sendBody_ = false;
        }
        // Reading past the old body lets the next exchange reuse this connection when the endpoint
        // matches.
        SkipBody(timeouts);
        target = std::move(*next);
    }
}

std::optional<Endpoint> Transfer::EndpointFor(const Target& target) const
{
    const InternetState& internet = connection_.internet;
    std::string proxy;
    // A named proxy applies to both schemes, but a secure target then gets no endpoint, so the
    // exchange fails.
    if (internet.proxyUse == ProxyUse::Named && !Bypassed(target.host, internet.noProxy))
        proxy = internet.httpProxy;
    else if (internet.proxyUse == ProxyUse::Environment && !target.secure) {
        const char* bypass = std::getenv("no_proxy");
        if (!bypass)
            bypass = std::getenv("NO_PROXY");
        if (!Bypassed(target.host, bypass ? bypass : ""))
            proxy = ProxyFromEnvironment();
    }
    if (proxy.empty())
        return Endpoint{target.secure, target.host, target.port, false};
    // Only plain http goes through a proxy: a tunnel is not spoken here.
    if (target.secure)
        return std::nullopt;
    std::string_view rest = proxy;
    // The scheme counts only before "://": "proxy:3128" gives scheme "proxy" without it, so the
    // whole text is read as host and port.
    if (std::string scheme = SchemeOf(rest); !scheme.empty() && rest.substr(scheme.size()).starts_with("://")) {
        if (scheme != "http")
            return std::nullopt;
        rest.remove_prefix(scheme.size() + 3);
    }
    // Any path after the proxy's authority is ignored.
    rest = rest.substr(0, rest.find('/'));
    Endpoint endpoint{false, {}, 0, true};
    if (!SplitAuthority(rest, kDefaultProxyPort, endpoint.host, endpoint.port))
        return std::nullopt;
    return endpoint;
}

std::string Transfer::RequestHead(const Target& target, bool viaProxy) const
{
    const std::string authority = Authority(target.host, target.port, target.secure);
    std::string head = verb_ + " ";
    if (viaProxy)
        head += (target.secure ? "https://" : "http://") + authority;
    head += target.path + (http10_ ? " HTTP/1.0\r\n" : " HTTP/1.1\r\n");
    // A Host line the caller supplied replaces the computed one.
    head += send_.hostLine ? *send_.hostLine + "\r\n" : "Host: " + authority + "\r\n";
    const InternetState& internet = connection_.internet;
    if (internet.agent && !send_.hasUserAgent)
        head += "User-Agent: " + *internet.agent + "\r\n";
    if (!referrer_.empty() && !send_.hasReferer)
        head += "Referer: " + referrer_ + "\r\n";
    if (viaProxy && !send_.hasProxyConnection)
        head += "Proxy-Connection: Keep-Alive\r\n";
    // Compares host names only, case-insensitively; port and scheme do not count.
    const bool otherHost = !SameHost(target.host, first_.host);
    const bool bodyDropped = send_.bodyFramed && !sendBody_;
    for (const std::string& line : send_.headerLines) {
        // Credentials are for the host they were written for.
        if (otherHost && (NamesHeader(line, "Authorization") || NamesHeader(line, "Cookie")))
            continue;
        if (bodyDropped && DescribesTheBody(line))
            continue;
        head += line + "\r\n";
    }
    // Added even for an empty body, as "Content-Length: 0".
    if (sendBody_ && !send_.hasContentLength)
        head += "Content-Length: " + std::to_string(send_.body.size()) + "\r\n";
    // The blank line ends the head; the body, if any, follows in TryExchange.
    head += "\r\n";
    return head;
}

bool Transfer::Exchange(const Target& target, const Timeouts& timeouts)
{
    std::optional<Endpoint> endpoint = EndpointFor(target);
    if (!endpoint)
        return false;
    // Only a kept connection that gave no response at all earns the retry; any partial response
    // fails outright.
    const Tried tried = TryExchange(target, *endpoint, timeouts, Carrier::KeptOrNew);
    // A kept connection the server had closed meanwhile: once more on a new one.
    if (tried == Tried::FailedOnAKeptConnection)
        return TryExchange(target, *endpoint, timeouts, Carrier::New) == Tried::Exchanged;
    return tried == Tried::Exchanged;
}

Transfer::Tried Transfer::TryExchange(const Target& target, const Endpoint& endpoint, const Timeouts& timeouts,
                                      Carrier carrier)
{
    // The transfer's own connection is reused only when its last response left it reusable and the
    // endpoint is equal.
    bool reused = stream_ && reusable_ && endpoint_ == endpoint;
    if (!reused) {
        Drop();
        // The retry passes Carrier::New to skip the pool and force a fresh connect.
        if (carrier == Carrier::KeptOrNew && (stream_ = ConnectionPool::Take(endpoint))) {
            reused = true;
            endpoint_ = endpoint;
        }
    }
    if (!stream_) {
        // An unlimited connect time-out becomes 300 s, further cut by the request deadline.
        uint32_t connectMs = IsUnlimited(timeouts.connectMs) ? kLongestConnectMs : timeouts.connectMs;
        stream_ = Stream::Open(endpoint.host, endpoint.port, endpoint.secure,
                               Within(Clock::now() + std::chrono::milliseconds(connectMs), timeouts));
        if (!stream_)
            return Tried::Failed;
        endpoint_ = endpoint;
    }
    // Cleared for the duration, so any failure below leaves the connection unfit for reuse.
    reusable_ = false;
    std::string head = RequestHead(target, endpoint.proxy);
    bool sent = SendAll(head, timeouts) && (!sendBody_ || SendAll(send_.body, timeouts));
    // A failed send counts as nothing having come, so a stale kept connection still earns the
    // retry.
    const HeadRead read = sent ? ReadHead(timeouts) : HeadRead::NothingCame;
    if (read != HeadRead::Done) {
        Drop();
        return reused && read == HeadRead::NothingCame ? Tried::FailedOnAKeptConnection : Tried::Failed;
    }
    const int status = head_.Status();
    // HEAD, 204 and 304 carry no body whatever the headers say; chunked coding takes precedence
    // over Content-Length.
    if (EqualsIgnoringCase(verb_, "HEAD") || status == 204 || status == 304)
        framing_ = BodyFraming::None();
    else if (head_.Chunked())
        framing_ = BodyFraming::Chunks();
    else if (head_.ContentLength())
        framing_ = BodyFraming::Length(*head_.ContentLength());
    else
        framing_ = BodyFraming::UntilClose();
    // A body ending at close consumes the connection, so it is never reusable.
    reusable_ = head_.KeepsAlive() && !framing_.EndsAtClose();
    // Resets the end and failure flags for the new response's body.
    ended_ = failed_ = false;
    return Tried::Exchanged;
}

// The send time-out runs from the last write that made progress, not from the start; with sendMs
// 5000 each write gets 5 s after the previous one finished.
bool Transfer::SendAll(std::string_view bytes, const Timeouts& timeouts)
{
    Clock::time_point last = Clock::now();
    while (!bytes.empty()) {
        if (DeadlinePassed(timeouts))
            return false;
        Clock::time_point until = Clock::time_point::max();
        if (!IsUnlimited(timeouts.sendMs))
            until = last + std::chrono::milliseconds(timeouts.sendMs);
        size_t put = 0;
        if (stream_->Write(bytes, put, Within(until, timeouts)) != Stream::Io::Done)
            return false;
        bytes.remove_prefix(put);
        last = Clock::now();
    }
    return true;
}

Transfer::HeadRead Transfer::ReadHead(const Timeouts& timeouts)
{
    // Progress and window clocks restart for this response.
    lastProgress_ = windowStart_ = Clock::now();
    windowBytes_ = 0;
    // The window keeps the length the exchange began with; a later, shorter time-out bounds the waits alone.
    window_.reset();
    if (!IsUnlimited(timeouts.receiveMs))
        window_ = std::chrono::milliseconds(timeouts.receiveMs);
    // The whole head must come within the receive time-out, however steadily it trickles.
    headUntil_ = After(timeouts.receiveMs);
    // Any leftover bytes from an earlier response are discarded.
    begin_ = end_ = 0;
    size_t headBytes = 0;
    bool nothingCame = true;
    head_ = HeadReader();
    std::string line;
    for (;;) {
        if (Buffered() == 0) {
            Stream::Io io = Receive(timeouts);
            if (io != Stream::Io::Done)
                return nothingCame ? HeadRead::NothingCame : HeadRead::Failed;
            nothingCame = false;
        }
        const char* start = buffer_.data() + begin_;
        const void* lf = std::memchr(start, '\n', Buffered());
        // Takes through the line feed, or everything buffered when none has come yet, so a line
        // split across reads is gathered in `line`.
        size_t take = lf ? static_cast<size_t>(static_cast<const char*>(lf) - start) + 1 : Buffered();
        line.append(start, take);
        begin_ += take;
        headBytes += take;
        if (headBytes > kLongestHead)
            return HeadRead::Failed;
        // A partial line waits for more bytes before HeadReader sees it.
        if (!lf)
            continue;
        HeadReader::Step step = head_.Take(line);
        line.clear();
        if (step == HeadReader::Step::Bad)
            return HeadRead::Failed;
        if (step == HeadReader::Step::Done) {
            // Interim 1xx heads are discarded and reading goes on to the final head.
            if (!head_.Interim())
                break;
            head_ = HeadReader();
        }
    }
    // Body reads are no longer bound by the whole-head deadline; bytes past the head stay buffered
    // for Read.
    headUntil_.reset();
    return HeadRead::Done;
}

void Transfer::SkipBody(const Timeouts& timeouts)
{
    if (!reusable_)
        return;
    // A known body over 1 MiB is not worth reading; the connection is given up instead.
    if (!head_.Chunked() && head_.ContentLength().value_or(0) > kLongestSkippedBody) {
        reusable_ = false;
        return;
    }
    static char sink[4096];
    // Counted in bytes received, framing included, so chunk extensions cannot stretch it.
    const uint64_t start = received_ - Buffered();
    for (;;) {
        size_t got = 0;
        ReadOutcome outcome = Read(sink, timeouts, got);
        if (outcome != ReadOutcome::Data || received_ - Buffered() - start > kLongestSkippedBody) {
            // The connection stays reusable only when the body reached its end within the limit.
            reusable_ = reusable_ && outcome == ReadOutcome::End;
            return;
        }
    }
}

Transfer::ReadOutcome Transfer::Read(std::span<char> into, const Timeouts& timeouts, size_t& delivered)
{
    delivered = 0;
    // An empty span consumes nothing and reports Data unless the body already failed.
    if (into.empty())
        return failed_ ? ReadOutcome::Failed : ReadOutcome::Data;
    for (;;) {
        if (framing_.Complete() || ended_)
            return failed_ ? ReadOutcome::Failed : ReadOutcome::End;
        if (Buffered() > 0) {
            std::string_view data;
            bool bad = false;
            size_t used =
                framing_.Consume(std::string_view(buffer_.data() + begin_, Buffered()), into.size(), data, bad);
            // Bytes the framing used are consumed even when they yield no data, as when only
            // framing came in.
            begin_ += used;
            if (!data.empty()) {
                // Copies the framing's output into the caller's span.
                std::memcpy(into.data(), data.data(), data.size());
                delivered = data.size();
                return ReadOutcome::Data;
            }
            if (bad) {
                ended_ = failed_ = true;
                reusable_ = false;
            }
            continue;
        }
        Stream::Io io = Receive(timeouts);
        if (io == Stream::Io::Done)
            continue;
        // Any non-Done receive ends the body; only a close under until-close framing counts as a
        // normal end, and a time-out fails.
        ended_ = true;
        reusable_ = false;
        failed_ = !(io == Stream::Io::Closed && framing_.EndsAtClose());
    }
}

Stream::Io Transfer::Receive(const Timeouts& timeouts)
{
    if (!stream_)
        return Stream::Io::Failed;
    // Rewinding an empty buffer gives the next read its whole room.
    if (begin_ == end_)
        begin_ = end_ = 0;
    const std::optional<Clock::duration> idle = IsUnlimited(timeouts.receiveMs)
        ? std::nullopt
        : std::optional<Clock::duration>(std::chrono::milliseconds(timeouts.receiveMs));
    for (;;) {
        // Checked before every read, so a flood of bytes that are no body data ends at the deadline too.
        if (DeadlinePassed(timeouts))
            return Stream::Io::TimedOut;
        // The wait ends at the earliest of the idle limit since last progress, the window's end,
        // the head deadline and the request deadline.
        Clock::time_point until = Clock::time_point::max();
        if (idle)
            until = lastProgress_ + *idle;
        if (window_)
            until = std::min(until, windowStart_ + *window_);
        if (headUntil_)
            until = std::min(until, *headUntil_);
        until = Within(until, timeouts);
        size_t got = 0;
        Stream::Io io = stream_->Read(std::span(buffer_.data() + end_, buffer_.size() - end_), got, until);
        if (io == Stream::Io::Done) {
            end_ += got;
            received_ += got;
            lastProgress_ = Clock::now();
            windowBytes_ += got;
            return io;
        }
        // Closed and Failed go straight back; only a time-out needs sorting out below.
        if (io != Stream::Io::TimedOut)
            return io;
        const Clock::time_point now = Clock::now();
        // A time-out may only mark the window's end; it is returned only when a real limit has
        // passed.
        if ((headUntil_ && now >= *headUntil_) || (idle && now >= lastProgress_ + *idle) || DeadlinePassed(timeouts))
            return io;
        // For example, receiveMs 2500 makes a 2.5 s window that needs at least ceil(2.5) = 3
        // bytes, or the read times out; otherwise a new window begins.
        if (window_ && now >= windowStart_ + *window_) {
            // Under a byte a second over the whole window counts as timed out too.
            if (windowBytes_ < static_cast<uint64_t>(std::chrono::ceil<std::chrono::seconds>(*window_).count()))
                return io;
            windowStart_ = now;
            windowBytes_ = 0;
        }
    }
}

Transfer::~Transfer()
{
    // Only after the whole response and nothing past it: a stray byte would begin the next one.
    if (stream_ && reusable_ && !http10_ && headAccepted_ && framing_.Complete() && !failed_ && Buffered() == 0)
        ConnectionPool::Keep(endpoint_, std::move(stream_));
}

// Buffered bytes are dropped with the connection, since they belonged to it.
void Transfer::Drop()
{
    stream_.reset();
    reusable_ = false;
    begin_ = end_ = 0;
}

}  // namespace wininet
