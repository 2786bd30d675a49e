#include "libraries/wininet/transfer.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "libraries/wininet/header_text.h"

namespace wininet {
namespace {

bool AppendTo(CurlSlist& list, const std::string& line)
{
    curl_slist* grown = curl_slist_append(list.get(), line.c_str());
    if (!grown)
        return false;
    list.release();
    list.reset(grown);
    return true;
}

}  // namespace

void InitialiseCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::unique_ptr<Transfer> Transfer::Start(const RequestState& request, const Timeouts& timeouts, SendData data)
{
    std::unique_ptr<Transfer> transfer(new Transfer(std::move(data)));
    if (!transfer->Configure(request, timeouts))
        return nullptr;
    return transfer;
}

Transfer::~Transfer()
{
    if (attached_)
        curl_multi_remove_handle(multi_.get(), easy_.get());
}

bool Transfer::AwaitHead(const Timeouts& timeouts)
{
    PumpUntil(timeouts, [this] { return headReady_; });
    // A 3xx that curl chose not to follow is final after all.
    headAccepted_ = headReady_ || (finished_ && !failed_ && !inHead_ && !rawHeaders_.empty());
    return headAccepted_;
}

Transfer::ReadOutcome Transfer::Read(std::span<char> into, const Timeouts& timeouts, size_t& delivered)
{
    delivered = 0;
    if (into.empty())
        return failed_ && Pending() == 0 ? ReadOutcome::Failed : ReadOutcome::Data;
    PumpUntil(timeouts, [this] { return Pending() > 0; });
    delivered = std::min(into.size(), Pending());
    if (delivered > 0) {
        std::memcpy(into.data(), body_.data() + consumed_, delivered);
        consumed_ += delivered;
        if (consumed_ == body_.size()) {
            body_.clear();
            consumed_ = 0;
        }
        return ReadOutcome::Data;
    }
    return failed_ ? ReadOutcome::Failed : ReadOutcome::End;
}

template <typename Option, typename Value> bool Transfer::Set(Option option, Value value)
{
    return curl_easy_setopt(easy_.get(), option, value) == CURLE_OK;
}

bool Transfer::Configure(const RequestState& request, const Timeouts& timeouts)
{
    multi_.reset(curl_multi_init());
    easy_.reset(curl_easy_init());
    if (!multi_ || !easy_)
        return false;
    for (const std::string& line : send_.headerLines)
        if (!AppendTo(headerList_, line))
            return false;

    const ConnectionState& connection = request.connection;
    const InternetState& internet = connection.internet;
    bool ipv6Literal = connection.host.find(':') != std::string::npos;
    url_ = "http://" + (ipv6Literal ? "[" + connection.host + "]" : connection.host);
    if (connection.port != INTERNET_DEFAULT_HTTP_PORT)
        url_ += ":" + std::to_string(connection.port);
    url_ += request.target;

    bool ok = Set(CURLOPT_URL, url_.c_str()) && Set(CURLOPT_PROTOCOLS_STR, "http,https") &&
        Set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https") && Set(CURLOPT_FOLLOWLOCATION, 1L) &&
        Set(CURLOPT_MAXREDIRS, 10L) && Set(CURLOPT_NOSIGNAL, 1L) && Set(CURLOPT_PATH_AS_IS, 1L) &&
        Set(CURLOPT_HTTP_VERSION, request.httpVersion) && Set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L) &&
        Set(CURLOPT_HTTPHEADER, headerList_.get()) &&
        Set(CURLOPT_CONNECTTIMEOUT_MS, IsUnlimited(timeouts.connectMs) ? 0L : long{timeouts.connectMs}) &&
        Set(CURLOPT_HEADERFUNCTION, &Transfer::OnHeader) && Set(CURLOPT_HEADERDATA, this) &&
        Set(CURLOPT_WRITEFUNCTION, &Transfer::OnBody) && Set(CURLOPT_WRITEDATA, this) &&
        Set(CURLOPT_PREREQFUNCTION, &Transfer::OnPrerequest) && Set(CURLOPT_PREREQDATA, this);
    // A trickle under a byte a second, averaged over the receive time-out, times out as well.
    if (ok && !IsUnlimited(timeouts.receiveMs))
        ok = Set(CURLOPT_LOW_SPEED_LIMIT, 1L) && Set(CURLOPT_LOW_SPEED_TIME, long{(timeouts.receiveMs + 999) / 1000});
    if (ok && internet.agent)
        ok = Set(CURLOPT_USERAGENT, internet.agent->c_str());
    if (ok && !request.referrer.empty())
        ok = Set(CURLOPT_REFERER, request.referrer.c_str());
    if (ok && internet.proxyUse != ProxyUse::Environment) {
        // An empty proxy also keeps curl from taking one from the environment.
        ok = Set(CURLOPT_PROXY, internet.httpProxy.c_str()) && Set(CURLOPT_NOPROXY, internet.noProxy.c_str());
    }
    ok = ok && ConfigureMethod(request.verb);
    if (!ok)
        return false;
    if (curl_multi_add_handle(multi_.get(), easy_.get()) != CURLM_OK)
        return false;
    attached_ = true;
    lastProgress_ = Clock::now();
    return true;
}

bool Transfer::ConfigureMethod(const std::string& verb)
{
    if (send_.bodyFramed) {
        bool ok = Set(CURLOPT_POSTFIELDS, send_.body.data()) &&
            Set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(send_.body.size()));
        return ok && (verb == "POST" || Set(CURLOPT_CUSTOMREQUEST, verb.c_str()));
    }
    if (verb == "GET")
        return Set(CURLOPT_HTTPGET, 1L);
    // A HEAD response announces a length it never sends.
    if (verb == "HEAD")
        return Set(CURLOPT_NOBODY, 1L);
    return Set(CURLOPT_HTTPGET, 1L) && Set(CURLOPT_CUSTOMREQUEST, verb.c_str());
}

template <typename Done> void Transfer::PumpUntil(const Timeouts& timeouts, Done done)
{
    while (!done() && !finished_) {
        int running = 0;
        if (curl_multi_perform(multi_.get(), &running) != CURLM_OK) {
            Stop(true);
            break;
        }
        CollectResult();
        if (done() || finished_)
            break;
        NoteUploadProgress();
        std::optional<Clock::duration> left = IdleTimeLeft(timeouts);
        if (left && *left <= Clock::duration::zero()) {
            Stop(true);
            break;
        }
        auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(left.value_or(std::chrono::seconds(1)));
        int waitMs = static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(wait.count() + 1, 1, 1000));
        if (curl_multi_poll(multi_.get(), nullptr, 0, waitMs, nullptr) != CURLM_OK) {
            Stop(true);
            break;
        }
    }
}

void Transfer::CollectResult()
{
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_.get(), &queued)) {
        if (message->msg == CURLMSG_DONE)
            Stop(message->data.result != CURLE_OK);
    }
}

void Transfer::Stop(bool failed)
{
    finished_ = true;
    failed_ = failed_ || failed;
    if (attached_)
        curl_multi_remove_handle(multi_.get(), easy_.get());
    attached_ = false;
}

void Transfer::NoteUploadProgress()
{
    curl_off_t uploaded = 0;
    if (curl_easy_getinfo(easy_.get(), CURLINFO_SIZE_UPLOAD_T, &uploaded) != CURLE_OK)
        return;
    if (uploaded != uploaded_)
        lastProgress_ = Clock::now();
    uploaded_ = uploaded;
}

std::optional<Clock::duration> Transfer::IdleTimeLeft(const Timeouts& timeouts) const
{
    if (phase_ == Phase::Connecting)
        return std::nullopt;
    bool sending = uploaded_ < static_cast<curl_off_t>(send_.body.size());
    uint32_t limitMs = sending ? timeouts.sendMs : timeouts.receiveMs;
    if (IsUnlimited(limitMs))
        return std::nullopt;
    return lastProgress_ + std::chrono::milliseconds(limitMs) - Clock::now();
}

int Transfer::OnPrerequest(void* self, char*, char*, int, int)
{
    auto* transfer = static_cast<Transfer*>(self);
    transfer->phase_ = Phase::Exchanging;
    transfer->lastProgress_ = Clock::now();
    transfer->uploaded_ = 0;
    return CURL_PREREQFUNC_OK;
}

size_t Transfer::OnHeader(char* data, size_t size, size_t count, void* self)
{
    static_cast<Transfer*>(self)->TakeHeaderLine(std::string_view(data, size * count));
    return size * count;
}

void Transfer::TakeHeaderLine(std::string_view line)
{
    lastProgress_ = Clock::now();
    // curl ends the head at the first line that begins with CR or LF, whatever else is on it.
    if (line.starts_with('\r') || line.starts_with('\n'))
        line = {};
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.remove_suffix(1);
    // A status line opens a head only between heads (curl reads any later line as a header) and never after
    // the final one, whose trailers may say anything. curl takes the protocol name in any letter case.
    bool betweenHeads = !inHead_ && !headReady_;
    if (betweenHeads && line.size() >= 5 && EqualsIgnoringCase(line.substr(0, 5), "HTTP/")) {
        rawHeaders_.assign(line);
        rawHeaders_ += "\r\n";
        inHead_ = true;
        hasLocation_ = false;
        status_ = StatusCode(line);
        return;
    }
    if (!inHead_)
        return;  // trailers of a chunked body
    rawHeaders_.append(line);
    rawHeaders_ += "\r\n";
    if (!line.empty()) {
        hasLocation_ = hasLocation_ || EqualsIgnoringCase(HeaderName(line), "Location");
        return;
    }
    inHead_ = false;
    bool interim = status_ / 100 == 1;
    bool redirect = hasLocation_ &&
        (status_ == 300 || status_ == 301 || status_ == 302 || status_ == 303 || status_ == 307 || status_ == 308);
    if (redirect)
        phase_ = Phase::Connecting;
    headReady_ = headReady_ || !(interim || redirect);
}

size_t Transfer::OnBody(char* data, size_t size, size_t count, void* self)
{
    auto* transfer = static_cast<Transfer*>(self);
    transfer->lastProgress_ = Clock::now();
    transfer->headReady_ = true;  // curl passes on no body but the final one
    transfer->body_.append(data, size * count);
    return size * count;
}

}  // namespace wininet
