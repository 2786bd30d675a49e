// One request's exchange over libcurl's multi interface.
#pragma once

#include <curl/curl.h>

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "libraries/wininet/handle_state.h"

namespace wininet {

struct CurlEasyCleanup {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct CurlMultiCleanup {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct CurlSlistCleanup {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyCleanup>;
using CurlMulti = std::unique_ptr<CURLM, CurlMultiCleanup>;
using CurlSlist = std::unique_ptr<curl_slist, CurlSlistCleanup>;

void InitialiseCurlOnce();

class Transfer {
public:
    static std::unique_ptr<Transfer> Start(const RequestState& request, const Timeouts& timeouts, SendData data);

    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    ~Transfer();

    // Waits for the head of the final response; false when the exchange failed before it.
    bool AwaitHead(const Timeouts& timeouts);

    enum class ReadOutcome { Data, End, Failed };

    ReadOutcome Read(std::span<char> into, const Timeouts& timeouts, size_t& delivered);

    bool HasHead() const { return headAccepted_; }
    const std::string& RawHeaders() const { return rawHeaders_; }

private:
    enum class Phase { Connecting, Exchanging };

    explicit Transfer(SendData data) : send_(std::move(data)) { }

    template <typename Option, typename Value> bool Set(Option option, Value value);

    bool Configure(const RequestState& request, const Timeouts& timeouts);

    bool ConfigureMethod(const std::string& verb);

    size_t Pending() const { return body_.size() - consumed_; }

    template <typename Done> void PumpUntil(const Timeouts& timeouts, Done done);

    void CollectResult();

    void Stop(bool failed);

    void NoteUploadProgress();

    // curl guards the connect; from then on we fail when nothing moved for the send or receive time-out.
    std::optional<Clock::duration> IdleTimeLeft(const Timeouts& timeouts) const;

    static int OnPrerequest(void* self, char*, char*, int, int);

    static size_t OnHeader(char* data, size_t size, size_t count, void* self);

    void TakeHeaderLine(std::string_view line);

    static size_t OnBody(char* data, size_t size, size_t count, void* self);

    SendData send_;
    std::string url_;
    CurlMulti multi_;
    CurlSlist headerList_;  // must outlive the easy handle that points at it
    CurlEasy easy_;
    bool attached_ = false;

    Phase phase_ = Phase::Connecting;
    Clock::time_point lastProgress_;
    curl_off_t uploaded_ = 0;
    bool finished_ = false;
    bool failed_ = false;

    std::string rawHeaders_;
    bool inHead_ = false;
    bool hasLocation_ = false;
    int status_ = 0;
    bool headReady_ = false;
    bool headAccepted_ = false;

    std::string body_;
    size_t consumed_ = 0;
};

}  // namespace wininet
