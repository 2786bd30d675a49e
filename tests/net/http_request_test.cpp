/*
 * Tests HttpRequestText and HttpRequestTextUpTo against LoopbackServer instances that either
 * answer with a fixed response or run a script against the client connection, then inspect what
 * the server received and what the routine returned. The request-side tests check the request
 * line, which default header lines are added behind the caller's own, the POST body, and the proxy
 * path. The response-side tests check where the text ends (first NUL, limit, cut-off body), when
 * the result is absent, how response headers are handed back in a 1024-byte buffer, that events
 * are processed between reads, and that a hostile server is abandoned within the document
 * deadline. FindRun, Joined and OnlyRequest are shared by the tests to locate ordered header runs,
 * print the received lines on failure, and fetch the single recorded request.
 */
#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "net/http_request.h"
#include "tests/support/loopback_server.h"

namespace {

// Exact lines matched against the received header block: the agent line must appear once, and the
// three default lines below appear, in this order, only when the caller's headers do not already
// carry them.
const std::string kAgentLine = "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)";
const std::string kDefaultAcceptLine =
    "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, application/x-shockwave-flash, "
    "application/vnd.ms-excel, application/vnd.ms-powerpoint, application/msword, */*";
const std::string kLanguageLine = "Accept-Language: zh-cn";
const std::string kFormTypeLine = "Content-Type: application/x-www-form-urlencoded";

// Copies the bytes so EXPECT_EQ can compare and print them as a std::string.
std::string Text_(const Text& text)
{
    return std::string(text.View());
}

// Where `run` begins as consecutive lines of `lines`, or nullopt.
std::optional<size_t> FindRun(const std::vector<std::string>& lines, const std::vector<std::string>& run)
{
    // std::search returns lines.end() on no match but lines.begin() for an empty run, so an empty
    // run counts as found at 0; an index of 0 still passes EXPECT_TRUE because that tests
    // has_value, not the number.
    auto found = std::search(lines.begin(), lines.end(), run.begin(), run.end());
    if (found == lines.end() && !run.empty())
        return std::nullopt;
    return static_cast<size_t>(found - lines.begin());
}

std::string Joined(const std::vector<std::string>& lines)
{
    // Each line is indented and put on its own line so a failure message shows the whole received
    // block.
    std::string joined;
    for (const std::string& line : lines)
        joined += "  " + line + "\n";
    return joined;
}

// The one request a test's server received.
ReceivedRequest OnlyRequest(const LoopbackServer& server)
{
    // Records a failure unless exactly one request arrived, yet returns an empty ReceivedRequest
    // when none did so the caller's checks still run instead of reading past an empty vector.
    auto requests = server.Requests();
    EXPECT_EQ(requests.size(), 1u);
    return requests.empty() ? ReceivedRequest{} : requests.front();
}

TEST(HttpRequestText, SendsTheDefaultHeaderBlockAfterTheAgent)
{
    // The server answers with a response whose body is "1", which the routine must return
    // unchanged.
    LoopbackServer server(Reply(HttpResponse("1")));
    const std::string url = server.Address("/kestu/713.txt");

    EXPECT_EQ(Text_(HttpRequestText(url.c_str())), "1");

    const ReceivedRequest request = OnlyRequest(server);
    EXPECT_EQ(request.RequestLine(), "GET /kestu/713.txt HTTP/1.1");
    const auto lines = request.HeaderLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), kAgentLine), 1) << Joined(lines);
    // The Referer default carries the requested URL itself, and it sits between the Accept and
    // Accept-Language defaults.
    EXPECT_TRUE(FindRun(lines, {kDefaultAcceptLine, "Referer: " + url, kLanguageLine})) << Joined(lines);
    EXPECT_TRUE(request.body.empty());
}

// One case of caller-supplied headers: the string passed as the headers argument, the consecutive
// lines expected in the received block, and lines that must appear nowhere. "REFERER" is a
// placeholder for the Referer line of the URL, known only after the server starts.
struct HeaderRow {
    const char* name;
    const char* headers;
    // The caller's lines followed by the default lines that must be added behind them.
    std::vector<std::string> expectedRun;
    std::vector<std::string> mustNotAppear;
};

TEST(HttpRequestText, AddsOnlyTheDefaultLinesWhoseNamesAreMissing)
{
    // A default is left out when its name with ": " occurs anywhere in the caller's text in any
    // letter case ("accept: ", "X-Accept: "), but "Accept:" without the blank does not count. A
    // last line without CRLF gets the first default glued onto it, as in "X-Last: 1Accept: ...".
    const HeaderRow rows[] = {
        {"accept in small letters",
         "accept: text/plain\r\n",
         {"accept: text/plain", "REFERER", kLanguageLine},
         {kDefaultAcceptLine}},
        {"X-Accept contains the name",
         "X-Accept: 1\r\n",
         {"X-Accept: 1", "REFERER", kLanguageLine},
         {kDefaultAcceptLine}},
        {"no blank after the colon",
         "Accept:text/plain\r\n",
         {"Accept:text/plain", kDefaultAcceptLine, "REFERER", kLanguageLine},
         {}},
        {"only Accept-Language",
         "Accept-Language: en\r\n",
         {"Accept-Language: en", kDefaultAcceptLine, "REFERER"},
         {kLanguageLine}},
        {"own Referer",
         "Referer: http://elsewhere/\r\n",
         {"Referer: http://elsewhere/", kDefaultAcceptLine, kLanguageLine},
         {"REFERER"}},
        {"last line lacks its CRLF", "X-Last: 1", {"X-Last: 1" + kDefaultAcceptLine, "REFERER", kLanguageLine}, {}},
    };
    for (const HeaderRow& row : rows) {
        SCOPED_TRACE(row.name);
        LoopbackServer server(Reply(HttpResponse("ok")));
        const std::string url = server.Address("/h");
        // Turns the placeholder into "Referer: " + url and leaves every other line unchanged.
        auto complete = [&](std::string line) { return line == "REFERER" ? "Referer: " + url : line; };

        // The arguments after the URL are the method (default), the proxy (none) and the caller's
        // header text.
        EXPECT_EQ(Text_(HttpRequestText(url.c_str(), {}, std::nullopt, row.headers)), "ok");

        const auto lines = OnlyRequest(server).HeaderLines();
        std::vector<std::string> run;
        std::transform(row.expectedRun.begin(), row.expectedRun.end(), std::back_inserter(run), complete);
        EXPECT_TRUE(FindRun(lines, run)) << Joined(lines);
        for (const std::string& line : row.mustNotAppear)
            EXPECT_EQ(std::count(lines.begin(), lines.end(), complete(line)), 0) << Joined(lines);
    }
}

struct MethodRow {
    std::optional<const char*> method;  // nullopt: omitted
    const char* verb;
};

TEST(HttpRequestText, SendsGetUnlessTheMethodIsPostInAnyCase)
{
    // Only a method equal to POST in any letter case is sent, and it is sent as spelled, so "post"
    // stays "post"; anything else, including "", "get" and "PUT", becomes "GET".
    const MethodRow rows[] = {
        {std::nullopt, "GET"}, {"", "GET"},      {"GET", "GET"},   {"get", "GET"},
        {"PUT", "GET"},        {"POST", "POST"}, {"post", "post"}, {"PoSt", "PoSt"},
    };
    for (const MethodRow& row : rows) {
        SCOPED_TRACE(std::string("method ") + (row.method ? *row.method : "(omitted)"));
        LoopbackServer server(Reply(HttpResponse("ok")));
        const std::string url = server.Address("/m");

        // An omitted method exercises the default argument, distinct from passing an empty string.
        const Text result = row.method ? HttpRequestText(url.c_str(), *row.method) : HttpRequestText(url.c_str());

        EXPECT_EQ(Text_(result), "ok");
        const ReceivedRequest request = OnlyRequest(server);
        EXPECT_EQ(request.RequestLine(), std::string(row.verb) + " /m HTTP/1.1");
        // Without PostData even a POST carries no form lines and no body.
        const auto lines = request.HeaderLines();
        EXPECT_EQ(std::count(lines.begin(), lines.end(), kFormTypeLine), 0) << Joined(lines);
        EXPECT_TRUE(request.body.empty());
    }
}

struct PostRow {
    const char* name;
    const char* headers;
    const char* postData;
    std::vector<std::string> expectedRun;  // ends the block that the routine built
};

TEST(HttpRequestText, PostsTheDataWithFormTypeAndByteLength)
{
    // Content-Length counts bytes of the post data, not characters. A caller's own Content-Type
    // does not stop the form type line from being added after the defaults, unlike the Accept,
    // Referer and Accept-Language defaults.
    const PostRow rows[] = {
        {"seven bytes",
         nullptr,
         "a=1&b=2",
         {kDefaultAcceptLine, "REFERER", kLanguageLine, kFormTypeLine, "Content-Length: 7"}},
        // two double-byte characters and "=": five bytes, three characters
        {"double-byte characters",
         nullptr,
         "名=值",
         {kDefaultAcceptLine, "REFERER", kLanguageLine, kFormTypeLine, "Content-Length: 5"}},
        {"own Content-Type kept",
         "Content-Type: text/plain\r\n",
         "x=1",
         {"Content-Type: text/plain", kDefaultAcceptLine, "REFERER", kLanguageLine, kFormTypeLine,
          "Content-Length: 3"}},
    };
    for (const PostRow& row : rows) {
        SCOPED_TRACE(row.name);
        LoopbackServer server(Reply(HttpResponse("posted")));
        const std::string url = server.Address("/p");

        EXPECT_EQ(Text_(HttpRequestText(url.c_str(), "POST", std::nullopt, row.headers, row.postData)), "posted");

        const ReceivedRequest request = OnlyRequest(server);
        EXPECT_EQ(request.RequestLine(), "POST /p HTTP/1.1");
        std::vector<std::string> run = row.expectedRun;
        // Replaces the placeholder with the Referer line of this row's URL.
        std::replace(run.begin(), run.end(), std::string("REFERER"), "Referer: " + url);
        EXPECT_TRUE(FindRun(request.HeaderLines(), run)) << Joined(request.HeaderLines());
        // The body must be the post data byte for byte, with nothing appended.
        EXPECT_EQ(request.body, row.postData);
    }
}

TEST(HttpRequestText, GoesThroughTheSuppliedProxy)
{
    LoopbackServer proxy(Reply(HttpResponse("via proxy")));
    // A name under the reserved .invalid domain cannot resolve, so any answer must have come
    // through the proxy.
    const std::string url = "http://update.invalid/kestu/713.txt";
    const std::string proxyName = "127.0.0.1:" + std::to_string(proxy.Port());

    EXPECT_EQ(Text_(HttpRequestText(url.c_str(), {}, proxyName.c_str())), "via proxy");

    const ReceivedRequest request = OnlyRequest(proxy);
    // Through a proxy the request line carries the full URL instead of just the path, and the
    // Referer default still uses that full URL.
    EXPECT_EQ(request.RequestLine(), "GET " + url + " HTTP/1.1");
    const auto lines = request.HeaderLines();
    EXPECT_TRUE(FindRun(lines, {kDefaultAcceptLine, "Referer: " + url, kLanguageLine})) << Joined(lines);
}

struct BodyRow {
    const char* name;
    std::string response;
    std::string expected;
};

TEST(HttpRequestText, ReturnsTheBodyUpToItsFirstNul)
{
    // 300000 printable bytes cycling through 90 characters from '!', so no NUL occurs except the
    // ones a row inserts.
    std::string large(300000, '\0');
    for (size_t i = 0; i < large.size(); ++i)
        large[i] = static_cast<char>('!' + i % 90);
    // Past a mebibyte the body moves into a large block of its own; the cut must survive that.
    const std::string beyond = large + large + large + large;
    const BodyRow rows[] = {
        {"plain", HttpResponse("hello"), "hello"},
        {"empty", HttpResponse(""), ""},
        {"NUL inside", HttpResponse(std::string("ab\0cd", 5)), "ab"},
        {"NUL first", HttpResponse(std::string("\0x", 2)), ""},
        {"many reads", HttpResponse(large), large},
        {"NUL after many reads", HttpResponse(large + '\0' + large), large},
        {"NUL past a mebibyte", HttpResponse(beyond + '\0' + large), beyond},
        {"error page", HttpResponse("missing", "404 Not Found"), "missing"},
        {"ended by closing", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nuntil the end", "until the end"},
    };
    for (const BodyRow& row : rows) {
        SCOPED_TRACE(row.name);
        LoopbackServer server(Reply(row.response));
        EXPECT_EQ(Text_(HttpRequestText(server.Address("/b").c_str())), row.expected);
    }
}

struct EndlessRow {
    const char* name;
    std::string start;  // the body's first bytes, before the endless run of 'x'
    std::optional<size_t> longest;  // HttpRequestTextUpTo's limit; none: HttpRequestText
    std::string expectedStart;
    size_t fewestBytes;  // the text holds at least these many bytes and at most 512 more
};

// Nothing past the first NUL, or past what the caller looks at, is read: an endless body ends there.
TEST(HttpRequestText, StopsReadingAnEndlessBodyOnceTheTextIsKnown)
{
    // 256 MiB: if the client read to the end, the server would send this much and the last check
    // would fail.
    constexpr size_t kEnoughToNotice = size_t{256} << 20;
    const EndlessRow rows[] = {
        {"a NUL ends the text", std::string("ab\0", 3), std::nullopt, "ab", 2},
        {"a NUL before the limit", std::string("1\0", 2), 1, "1", 1},
        {"longer than one byte", "1", 1, "1x", 2},
        {"longer than the limit", "", 1000, "xx", 1001},
    };
    for (const EndlessRow& row : rows) {
        SCOPED_TRACE(row.name);
        std::atomic<size_t> sent = 0;
        // The endless part of the body is sent in 64 KiB pieces.
        const std::string chunk(64 << 10, 'x');
        {
            LoopbackServer server([&](ClientConnection& c) {
                // Send fails once the client has closed, which ends the script early.
                if (!c.Send("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + row.start))
                    return;
                // Counts only pieces that were accepted, until the cap or until the client stops
                // taking data.
                while (sent < kEnoughToNotice && c.Send(chunk))
                    sent += chunk.size();
            });
            const std::string url = server.Address("/endless");
            const Text text =
                row.longest ? HttpRequestTextUpTo(url.c_str(), *row.longest) : HttpRequestText(url.c_str());
            EXPECT_TRUE(text.View().starts_with(row.expectedStart)) << text.View().substr(0, 16);
            EXPECT_GE(text.View().size(), row.fewestBytes);
            EXPECT_LE(text.View().size(), row.fewestBytes + 512);
        }
        // The count is read only after the server object has left scope.
        EXPECT_LT(sent, kEnoughToNotice) << "read on to the end";
    }
}

// Short bodies come back whole from the limited read as well.
TEST(HttpRequestText, UpToGivesAShortBodyWhole)
{
    // A body exactly as long as the limit still comes back whole.
    const BodyRow rows[] = {
        {"the flag", HttpResponse("1"), "1"},
        {"empty", HttpResponse(""), ""},
        {"NUL first", HttpResponse(std::string("\0x", 2)), ""},
        {"at the limit", HttpResponse(std::string(1000, 'a')), std::string(1000, 'a')},
    };
    for (const BodyRow& row : rows) {
        SCOPED_TRACE(row.name);
        LoopbackServer server(Reply(row.response));
        EXPECT_EQ(Text_(HttpRequestTextUpTo(server.Address("/b").c_str(), 1000)), row.expected);
    }
}

// An update document cut off before its end is no document: a shortened address must not be opened. The
// routine without a deadline gives the bytes that came, as the system's library on Windows does.
TEST(HttpRequestText, UpToGivesNothingForABodyCutOffWhereThePlainRoutineGivesThePart)
{
    const BodyRow rows[] = {
        {"short of its length", "HTTP/1.1 200 OK\r\nContent-Length: 40\r\n\r\nhttp://127.0.0.1/", ""},
        {"inside a chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n28\r\nhttp://127.0.0.1/", ""},
    };
    for (const BodyRow& row : rows) {
        SCOPED_TRACE(row.name);
        LoopbackServer server(Reply(row.response));
        EXPECT_EQ(Text_(HttpRequestTextUpTo(server.Address("/kestu/dizhi.txt").c_str(), 1000)), row.expected);
        // The same cut-off response gives the 17 delivered bytes through the routine without a
        // limit.
        EXPECT_EQ(Text_(HttpRequestText(server.Address("/kestu/dizhi.txt").c_str())), "http://127.0.0.1/");
    }
}

TEST(HttpRequestText, GivesEmptyWhenNothingAnswers)
{
    // A loopback URL on the port UnusedLoopbackPort gives, and an empty URL, both expected to give
    // an absent result rather than empty text.
    const std::string refused = "http://127.0.0.1:" + std::to_string(UnusedLoopbackPort()) + "/x";
    for (const std::string& url : {refused, std::string()}) {
        SCOPED_TRACE("url \"" + url + "\"");
        Text headers = Text::FromBytes("left alone?");
        EXPECT_TRUE(HttpRequestText(url.c_str()).IsAbsent());
        // The POST form with a headers pointer must be absent as well.
        EXPECT_TRUE(HttpRequestText(url.c_str(), "POST", std::nullopt, {}, "a=1", &headers).IsAbsent());
    }
}

TEST(HttpRequestText, HandsBackTheResponseHeadersWhenTheyFit)
{
    // The third argument adds "X-Test: yes" to the response's header lines.
    LoopbackServer server(Reply(HttpResponse("body", "200 OK", "X-Test: yes\r\n")));
    Text headers = Text::FromBytes("old");

    EXPECT_EQ(Text_(HttpRequestText(server.Address("/r").c_str(), {}, std::nullopt, {}, {}, &headers)), "body");

    const std::string block = Text_(headers);
    EXPECT_TRUE(block.starts_with("HTTP/1.1 200 OK\r\n")) << block;
    EXPECT_NE(block.find("\r\nX-Test: yes\r\n"), std::string::npos) << block;
    // The returned block must not end in a blank, so the buffer's unused trailing blanks were cut
    // off.
    EXPECT_EQ(block.find(' ', block.size() - 1), std::string::npos) << "blanks of the buffer left behind";
}

TEST(HttpRequestText, LeavesTheBlanksWhenTheHeadersDoNotFit)
{
    // The single line is 1110 bytes (8 + 1100 + 2), more than the 1024-byte buffer, so the headers
    // cannot fit.
    const std::string longLine = "X-Long: " + std::string(1100, 'x') + "\r\n";
    LoopbackServer server(Reply(HttpResponse("body", "200 OK", longLine)));
    Text headers;

    EXPECT_EQ(Text_(HttpRequestText(server.Address("/r").c_str(), {}, std::nullopt, {}, {}, &headers)), "body");

    // When the headers do not fit, the text holds the buffer as it was filled before the request:
    // 1024 blanks.
    EXPECT_EQ(Text_(headers), std::string(1024, ' '));
}

// Records which callbacks queued on the default main context have run, so that a server
// thread can wait for the client's event processing between two pieces of a body.
class EventProbe {
public:
    // Removes every source still attached so no callback can run on a destroyed probe after the
    // test.
    ~EventProbe()
    {
        std::lock_guard lock(mutex_);
        for (Ticket& ticket : tickets_) {
            g_source_destroy(ticket.source);
            g_source_unref(ticket.source);
        }
    }

    void Queue(int tag)
    {
        std::lock_guard lock(mutex_);
        // A deque keeps each Ticket at a fixed address across emplace_back, which the callback
        // relies on because it holds &ticket.
        Ticket& ticket = tickets_.emplace_back(Ticket{this, tag, g_idle_source_new()});
        g_source_set_callback(ticket.source, &EventProbe::Run, &ticket, nullptr);
        // A null context attaches to the default main context, so the callback runs only when the
        // client thread processes that context.
        g_source_attach(ticket.source, nullptr);
    }

    bool WaitUntilRun(int tag)
    {
        std::unique_lock lock(mutex_);
        // Returns false if the tag has not run within 5 s, letting the server script go on and
        // record the miss.
        return changed_.wait_for(lock, std::chrono::seconds(5),
                                 [&] { return std::find(ran_.begin(), ran_.end(), tag) != ran_.end(); });
    }

    std::vector<int> Ran() const
    {
        std::lock_guard lock(mutex_);
        return ran_;
    }

private:
    // What one idle callback needs: the probe to record into, its tag, and its source for cleanup.
    struct Ticket {
        EventProbe* probe;
        int tag;
        GSource* source;
    };

    // Runs on whichever thread iterates the default context, records the tag, wakes waiters, and
    // removes the source so it runs once.
    static gboolean Run(gpointer data)
    {
        auto* ticket = static_cast<Ticket*>(data);
        std::lock_guard lock(ticket->probe->mutex_);
        ticket->probe->ran_.push_back(ticket->tag);
        ticket->probe->changed_.notify_all();
        return G_SOURCE_REMOVE;
    }

    // Guards tickets_ and ran_, which the server thread, the client thread and the test thread all
    // touch.
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Ticket> tickets_;
    std::vector<int> ran_;
};

TEST(HttpRequestText, ProcessesEventsBeforeEveryReadTheLastOneIncluded)
{
    // 512 + 512 + 512 + 100 = 1636, the length of the body built below.
    const std::vector<size_t> pieceSizes = {512, 512, 512, 100};
    std::string body;
    for (size_t i = 0; i < 1636; ++i)
        body += static_cast<char>('a' + i % 26);

    EventProbe probe;
    std::vector<int> neverRan;
    Text result;
    {
        // Piece k is sent only after the callback queued before piece k-1 has run, which takes
        // event processing between the two reads; the last callback needs it before the final read.
        LoopbackServer server([&](ClientConnection& connection) {
            std::string head = HttpResponse(body);
            // Sends the status line and headers only, by cutting the body's length off the end of
            // the full response.
            connection.Send(head.substr(0, head.size() - body.size()));
            size_t offset = 0;
            for (size_t k = 1; k <= pieceSizes.size(); ++k) {
                // Piece k waits for callback k-1: callback 0 needs events processed before the
                // first read, callback 1 between the first and second reads, and so on.
                if (!probe.WaitUntilRun(static_cast<int>(k - 1)))
                    neverRan.push_back(static_cast<int>(k - 1));
                // Let the client leave its event processing and block in the read first.
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                probe.Queue(static_cast<int>(k));
                connection.Send(std::string_view(body).substr(offset, pieceSizes[k - 1]));
                offset += pieceSizes[k - 1];
            }
            // Callback 4 was queued with the last piece, so it can run only if events are
            // processed before the read that finds the body's end.
            if (!probe.WaitUntilRun(static_cast<int>(pieceSizes.size())))
                neverRan.push_back(static_cast<int>(pieceSizes.size()));
        });
        // Queued before the call: needs event processing before the very first read.
        probe.Queue(0);

        result = HttpRequestText(server.Address("/pieces").c_str());
    }

    EXPECT_EQ(Text_(result), body);
    // All five callbacks must have run, in queue order.
    EXPECT_EQ(probe.Ran(), (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_TRUE(neverRan.empty()) << "callbacks that waited in vain: " << neverRan.size();
}

// Each of these holds a request past every time-out of its own: only the document's deadline, or the cap on
// framing that carries no body data, ends it, within a minute of the request and with the empty text. A byte
// each 0.8 s stays above the low-speed rule (under a byte a second over the receive time-out).
TEST(HttpRequestText, UpToGivesUpOnAHostileServerWithinTheDocumentDeadline)
{
    using namespace std::chrono_literals;
    // Set after all results are collected, to end the scripts that would otherwise run forever.
    std::atomic<bool> stop = false;
    // Sends the start, then one byte every 0.8 s until stopped or the client is gone.
    auto trickle = [&stop](ClientConnection& c, const std::string& start) {
        if (!c.Send(start))
            return;
        while (!stop) {
            std::this_thread::sleep_for(800ms);
            if (!c.Send("1"))
                return;
        }
    };
    // Sends the same piece as fast as the client takes it, until stopped or the client is gone.
    auto flood = [&stop](ClientConnection& c, const std::string& start, const std::string& piece) {
        if (c.Send(start))
            while (!stop && c.Send(piece)) { }
    };
    struct Row {
        const char* name;
        LoopbackServer::Script script;
        bool deadlineEndsIt;  // rather than a limit of its own, which may come first
    } rows[] = {
        {"the body", [&](ClientConnection& c) { trickle(c, "HTTP/1.1 200 OK\r\nContent-Length: 4096\r\n\r\n"); }, true},
        {"a header line", [&](ClientConnection& c) { trickle(c, "HTTP/1.1 200 OK\r\nX-Trickle: "); }, false},
        {"a redirect's body",
         [&](ClientConnection& c) {
             trickle(c, "HTTP/1.1 302 Found\r\nLocation: /kestu/dizhi.txt\r\nContent-Length: 4096\r\n\r\n");
         },
         true},
        {"redirect hops, each head inside its time-out",
         [&stop](ClientConnection& c) {
             if (!c.Send("HTTP/1.1 302 Found\r\nLocation: /kestu/dizhi.txt\r\nConnection: close\r\nX: "))
                 return;
             // Each hop's head takes about 14.4 s (18 bytes × 0.8 s) before it ends with an empty
             // body, and its Location points back to this same server.
             for (int i = 0; i < 18 && !stop; ++i) {
                 std::this_thread::sleep_for(800ms);
                 if (!c.Send("1"))
                     return;
             }
             c.Send("\r\nContent-Length: 0\r\n\r\n");
         },
         true},
        {"trailer lines without end",
         [&](ClientConnection& c) {
             // The last chunk (size 0) is followed by trailer lines that never end.
             flood(c, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nx\r\n0\r\n", "X-Trailer: 1\r\n");
         },
         false},
        {"a chunk extension without end",
         [&](ClientConnection& c) {
             // The chunk size line "1;" is followed by an extension that grows 64 KiB at a time
             // and never ends.
             flood(c, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1;", std::string(1 << 16, 'e'));
         },
         false},
    };
    // The servers stay alive until the test ends, and all rows run in parallel, so the whole test
    // takes about one deadline rather than six.
    std::vector<std::unique_ptr<LoopbackServer>> servers;
    std::vector<std::future<std::pair<Text, std::chrono::steady_clock::duration>>> runs;
    for (const Row& row : rows) {
        servers.push_back(std::make_unique<LoopbackServer>(row.script));
        // The URL is captured by value, so the worker never touches the servers vector while it
        // grows.
        runs.push_back(std::async(std::launch::async, [url = servers.back()->Address("/kestu/dizhi.txt")] {
            const auto start = std::chrono::steady_clock::now();
            // The limit is 128 KiB.
            Text text = HttpRequestTextUpTo(url.c_str(), 128 << 10);
            return std::make_pair(std::move(text), std::chrono::steady_clock::now() - start);
        }));
    }
    // One shared end point, since every row started at about the same moment.
    const auto waitedUntil = std::chrono::steady_clock::now() + 75s;
    for (size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(rows[i].name);
        if (runs[i].wait_until(waitedUntil) != std::future_status::ready) {
            ADD_FAILURE() << "still waiting 75 s after the request";
            continue;
        }
        const auto [text, took] = runs[i].get();
        const auto seconds = std::chrono::duration_cast<std::chrono::milliseconds>(took).count() / 1000.0;
        EXPECT_TRUE(text.View().empty()) << text.View().size() << " bytes after " << seconds << " s";
        // No row may run past the one-minute deadline; rows whose only way out is the deadline
        // must also have lasted at least 55 s.
        EXPECT_LE(took, 61s) << seconds << " s";
        if (rows[i].deadlineEndsIt) {
            EXPECT_GE(took, 55s) << seconds << " s: ended by a time-out of its own";
        }
    }
    // Ends the endless scripts, then waits for any run that was not collected above, since get()
    // leaves a future invalid.
    stop = true;
    for (auto& run : runs)
        if (run.valid())
            run.wait();
}

}  // namespace
