// Loads the built wininet.dll by name, as the program does, and drives it against scripted servers.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "libraries/wininet/wininet.h"
#include "tests/support/program_runner.h"
#include "tests/support/scripted_server.h"
#include "tests/support/standard_error_copy.h"
#include "tests/support/text_and_files.h"

namespace {

using namespace std::chrono_literals;
using Connection = ScriptedServer::Connection;

// Entry points resolved from a loaded module by name. Each member has the exact type of the
// function declared in wininet.h, so calls through it are checked against the header. A member
// whose name the module lacks stays null.
struct Library {
    decltype(&::InternetOpenA) InternetOpenA;
    decltype(&::InternetConnectA) InternetConnectA;
    decltype(&::InternetCloseHandle) InternetCloseHandle;
    decltype(&::HttpOpenRequestA) HttpOpenRequestA;
    decltype(&::InternetSetOptionA) InternetSetOptionA;
    decltype(&::HttpSendRequestA) HttpSendRequestA;
    decltype(&::InternetReadFile) InternetReadFile;
    decltype(&::HttpQueryInfoA) HttpQueryInfoA;
};

// Stores dlsym's result straight into the pointer. A missing export adds a non-fatal failure and
// leaves the member null, so the test goes on and every absent name gets reported, not just the
// first.
template <typename Function> void Bind(void* module, Function& function, const char* name)
{
    function = reinterpret_cast<Function>(dlsym(module, name));
    if (!function)
        ADD_FAILURE() << "wininet.dll lacks " << name;
}

Library BindAll(void* module)
{
    // Value-initialised so that any member Bind cannot fill starts as null rather than as garbage.
    Library bound{};
    Bind(module, bound.InternetOpenA, "InternetOpenA");
    Bind(module, bound.InternetConnectA, "InternetConnectA");
    Bind(module, bound.InternetCloseHandle, "InternetCloseHandle");
    Bind(module, bound.HttpOpenRequestA, "HttpOpenRequestA");
    Bind(module, bound.InternetSetOptionA, "InternetSetOptionA");
    Bind(module, bound.HttpSendRequestA, "HttpSendRequestA");
    Bind(module, bound.InternetReadFile, "InternetReadFile");
    Bind(module, bound.HttpQueryInfoA, "HttpQueryInfoA");
    // The same eight bindings serve the shared module from Wininet() and each private copy loaded
    // in the trust-store test.
    return bound;
}

// Loads WININET_PATH on the first call only, through a function-local static built by a lambda;
// C++ runs that initialiser once even if threads race to it. RTLD_NOW resolves every symbol at
// load time rather than on first use. Every later call returns the same bound table.
const Library& Wininet()
{
    static const Library library = [] {
        void* module = dlopen(WININET_PATH, RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            ADD_FAILURE() << dlerror();
            // Returning a Library here would leave every member null for all later tests, so a
            // failed load ends the whole test binary instead.
            std::abort();
        }
        return BindAll(module);
    }();
    return library;
}

// Passed to every InternetOpenA. The GET test expects it exactly once on the wire, inside the
// User-Agent line.
constexpr const char* kAgent = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)";

// Content-Length is taken from body.size(), so NUL bytes in the body are counted too. Each extra
// header must bring its own CRLF. Example: ("200 OK", "1", "X-Served-By: script\r\n") gives
// "HTTP/1.1 200 OK\r\nContent-Length: 1\r\nX-Served-By: script\r\n\r\n1".
std::string Response(std::string_view status, std::string_view body, std::string_view extraHeaders = "")
{
    return "HTTP/1.1 " + std::string(status) + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" +
        std::string(extraHeaders) + "\r\n" + std::string(body);
}

ScriptedServer::Script Answer(std::string response)
{
    // The response is captured by value, so the script still holds its bytes when the server
    // thread runs it after the caller's string is gone.
    return [response](Connection& c) {
        // When no request arrives, nothing is sent. Rows whose client never gets through, such as
        // a refused port, use Answer("").
        if (c.ReadRequest())
            c.Send(response);
    };
}

// The three handles of one request, opened and closed the way the program does.
struct Exchange {
    // The three handles start null and are filled by the constructor. The destructor skips nulls,
    // so a test that closes them itself nulls them first to avoid a second close.
    HINTERNET internet = nullptr;
    HINTERNET connection = nullptr;
    HINTERNET request = nullptr;

    // Defaults describe a direct GET to the loopback address. Tests set port to a scripted
    // server's port; the proxy test keeps 0 on purpose.
    struct Target {
        const char* host = "127.0.0.1";
        uint16_t port = 0;
        const char* verb = "GET";
        const char* path = "/kestu/713.txt";
        // Direct access, so the environment-proxy test can show that http_proxy is not consulted.
        DWORD access = INTERNET_OPEN_TYPE_DIRECT;
        const char* proxy = "";
        DWORD flags = INTERNET_FLAG_RELOAD;
    };

    // Opens the three handles parent to child. The return values are not checked here, so a failed
    // open shows up as a null handle in later assertions. The test at 341 relies on these calls
    // doing no network work. User name and password are passed as empty strings.
    explicit Exchange(const Target& target)
    {
        const Library& w = Wininet();
        internet = w.InternetOpenA(kAgent, target.access, target.proxy, "", 0);
        connection = w.InternetConnectA(internet, target.host, target.port, "", "", INTERNET_SERVICE_HTTP, 0, 0);
        request =
            w.HttpOpenRequestA(connection, target.verb, target.path, "HTTP/1.1", nullptr, nullptr, target.flags, 0);
    }
    // Delegates with a designated initialiser, so only the port differs from the Target defaults.
    explicit Exchange(uint16_t port) : Exchange(Target{.port = port}) { }
    // Closes parent first, the order the CloseInAnyOrder test calls the program's.
    ~Exchange()
    {
        for (HINTERNET handle : {internet, connection, request})
            if (handle)
                Wininet().InternetCloseHandle(handle);
    }

    void SetTimeouts(DWORD milliseconds)
    {
        // All three time-outs go on the request handle, each passed by address with its size. Each
        // call must return TRUE.
        for (DWORD option :
             {INTERNET_OPTION_CONNECT_TIMEOUT, INTERNET_OPTION_RECEIVE_TIMEOUT, INTERNET_OPTION_SEND_TIMEOUT})
            EXPECT_TRUE(Wininet().InternetSetOptionA(request, option, &milliseconds, sizeof milliseconds));
    }

    void SetDeadline(DWORD milliseconds)
    {
        // The total bound that the WininetDeadline test checks against time-outs set far longer.
        EXPECT_TRUE(
            Wininet().InternetSetOptionA(request, INTERNET_OPTION_QY_DEADLINE, &milliseconds, sizeof milliseconds));
    }

    BOOL Send(std::string_view headers = "", std::string_view body = "")
    {
        // The header block goes with an explicit length, so it need not be NUL-terminated. The
        // body goes as optional data. const_cast is needed only because the parameter is a
        // non-const pointer. An empty view passes length 0.
        return Wininet().HttpSendRequestA(request, headers.data(), static_cast<DWORD>(headers.size()),
                                          const_cast<char*>(body.data()), static_cast<DWORD>(body.size()));
    }

    struct Body {
        std::string bytes;
        bool failed = false;  // the read that ended it said FALSE
    };

    // Reads until a read delivers 0 bytes, never accepting more than asked for.
    Body ReadAll(DWORD chunk = 512)
    {
        // Ends only on a read of 0 bytes. A 0-byte read that returns TRUE is the end of the body;
        // one that returns FALSE marks failed.
        Body body;
        std::vector<char> buffer(chunk);
        for (;;) {
            // Seeded far above the default chunk, so a read that returns without writing count
            // trips the EXPECT_LE check below.
            DWORD count = 12345;
            BOOL ok = Wininet().InternetReadFile(request, buffer.data(), chunk, &count);
            EXPECT_LE(count, chunk);
            if (count == 0) {
                body.failed = !ok;
                return body;
            }
            // Any read that delivers data must report success. A FALSE here is flagged, but its
            // bytes are still kept.
            EXPECT_TRUE(ok);
            // Example: body "1" with chunk 512 gives one read of count 1, then a read of count 0
            // with TRUE, so bytes is "1" and failed stays false.
            body.bytes.append(buffer.data(), count);
        }
    }

    std::string RawHeaders()
    {
        // 4096 bytes is enough for every head in these tests. length goes in as the capacity and
        // comes back as the characters written.
        std::string buffer(4096, '\0');
        DWORD length = static_cast<DWORD>(buffer.size());
        if (!Wininet().HttpQueryInfoA(request, HTTP_QUERY_RAW_HEADERS_CRLF, buffer.data(), &length, nullptr))
            return "(query failed)";
        // On success length excludes the terminator, so the byte at [length] must be the NUL the
        // library wrote.
        EXPECT_EQ(buffer[length], '\0');
        buffer.resize(length);
        return buffer;
    }
};

size_t CountOf(std::string_view text, std::string_view part)
{
    size_t count = 0;
    // The search resumes at at + 1, so overlapping matches count. Example: CountOf("aaa", "aa") is
    // 2.
    for (size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

std::string HeadOf(std::string_view request)
{
    // Keeps everything through the first blank line, CRLF pair included. Example: "GET /
    // HTTP/1.1\r\nHost: x\r\n\r\nbody" gives the text without "body".
    return std::string(request.substr(0, request.find("\r\n\r\n") + 4));
}

TEST(WininetGet, ReturnsBodyAndTheRawHeadersOfTheResponse)
{
    // One fixed response with one extra header. The raw head must come back byte for byte, nothing
    // added or reordered.
    ScriptedServer server(Answer(Response("200 OK", "1", "X-Served-By: script\r\n")));
    Exchange exchange(server.Port());
    ASSERT_TRUE(exchange.Send());
    EXPECT_EQ(exchange.RawHeaders(), "HTTP/1.1 200 OK\r\nContent-Length: 1\r\nX-Served-By: script\r\n\r\n");
    auto body = exchange.ReadAll();
    EXPECT_EQ(body.bytes, "1");
    EXPECT_FALSE(body.failed);
    // Further reads stay at the end.
    DWORD count = 9;
    char byte;
    EXPECT_TRUE(Wininet().InternetReadFile(exchange.request, &byte, 1, &count));
    EXPECT_EQ(count, 0u);
}

// The caller's header lines reach the wire as given, in order, with nothing of curl's own in their place.
TEST(WininetGet, SendsTheCallersHeaderLinesExactly)
{
    // The header block the program sends, given with the same shape: CRLF after every line and no
    // blank line at the end.
    const std::string programBlock =
        "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, application/x-shockwave-flash, "
        "application/vnd.ms-excel, application/vnd.ms-powerpoint, application/msword, */*\r\n"
        "Referer: http://127.0.0.1/kestu/713.txt\r\nAccept-Language: zh-cn\r\n";
    // linesInOrder must each appear once after a CRLF, in the given order. absentNames must begin
    // no line, which catches headers the library would add of its own.
    struct Case {
        const char* what;
        std::string block;
        std::vector<std::string> linesInOrder;
        std::vector<std::string> absentNames;
    } cases[] = {
        {"the program's default block",
         programBlock,
         {"Accept: image/gif, image/x-xbitmap", "Referer: http://127.0.0.1/kestu/713.txt", "Accept-Language: zh-cn"},
         {"Expect:", "Content-Length:", "Content-Type:", "Accept-Encoding:"}},
        {"no Accept line of the caller's",
         "X-First: 1\r\nX-Second: 2\r\n",
         {"X-First: 1", "X-Second: 2"},
         {"Accept:", "Expect:"}},
        {"last line without a line break",
         "X-Tail: 1\r\nX-Joined: barAccept: */*",
         {"X-Tail: 1", "X-Joined: barAccept: */*"},
         {"Accept:"}},
        {"a header with an empty value", "X-Empty:\r\nX-After: 1\r\n", {"X-Empty:", "X-After: 1"}, {}},
        {"an empty line inside the block", "X-Before: 1\r\n\r\nX-After: 2\r\n", {"X-Before: 1", "X-After: 2"}, {}},
    };
    // A fresh server for each row, so Requests() holds only this row's exchange.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedServer server(Answer(Response("200 OK", "ok")));
        Exchange exchange(server.Port());
        ASSERT_TRUE(exchange.Send(c.block));
        EXPECT_EQ(exchange.ReadAll().bytes, "ok");
        ASSERT_EQ(server.Requests().size(), 1u);
        const std::string request = server.Requests()[0];
        // A request equal to its own head has no bytes after the blank line.
        EXPECT_EQ(request, HeadOf(request)) << "a GET without optional data sends no body";
        EXPECT_TRUE(request.starts_with("GET /kestu/713.txt HTTP/1.1\r\n")) << request;
        // The port is not 80, so the Host line must carry it. It must appear exactly once,
        // whatever the caller's block holds.
        EXPECT_EQ(CountOf(request, "\r\nHost: 127.0.0.1:" + std::to_string(server.Port()) + "\r\n"), 1u) << request;
        EXPECT_EQ(CountOf(request, "\r\nUser-Agent: " + std::string(kAgent) + "\r\n"), 1u) << request;
        size_t last = 0;
        for (const std::string& line : c.linesInOrder) {
            size_t at = request.find("\r\n" + line, last);
            EXPECT_NE(at, std::string::npos) << line << " missing or out of order in\n" << request;
            EXPECT_EQ(CountOf(request, "\r\n" + line), 1u) << line;
            // Moving past the match's CR forces the next line to come later. On a miss last stays
            // put, so the remaining lines are still checked.
            last = at == std::string::npos ? last : at + 1;
        }
        for (const std::string& name : c.absentNames)
            EXPECT_EQ(CountOf(request, "\r\n" + name), 0u) << request;
    }
}

TEST(WininetPost, SendsTheBodyWithTheCallersLengthOnlyOnce)
{
    struct Case {
        const char* what;
        const char* verb;
        std::string body;
        bool callerGivesLength;
    } cases[] = {
        {"small letters, as the caller wrote them", "post", "a=1&b=2", true},
        {"double-byte characters count as bytes", "POST", "name=\xC7\xE0\xD3\xD1", true},
        {"past curl's threshold for 100-continue", "POST", std::string(3 << 20, 'x'), true},
        {"no length of the caller's: the body is still framed", "POST", "q=1", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedServer server(Answer(Response("200 OK", "done")));
        Exchange exchange(Exchange::Target{.port = server.Port(), .verb = c.verb});
        std::string block = "Content-Type: application/x-www-form-urlencoded\r\n";
        if (c.callerGivesLength)
            block += "Content-Length: " + std::to_string(c.body.size()) + "\r\n";
        ASSERT_TRUE(exchange.Send(block, c.body));
        EXPECT_EQ(exchange.ReadAll().bytes, "done");
        ASSERT_EQ(server.Requests().size(), 1u);
        const std::string request = server.Requests()[0];
        const std::string head = HeadOf(request);
        // The verb goes out as the caller wrote it, so the first row's lower-case "post" must
        // reach the wire unchanged.
        EXPECT_TRUE(head.starts_with(std::string(c.verb) + " /kestu/713.txt HTTP/1.1\r\n")) << head;
        EXPECT_EQ(CountOf(head, "Content-Length: " + std::to_string(c.body.size()) + "\r\n"), 1u) << head;
        EXPECT_EQ(CountOf(head, "Content-Type:"), 1u) << head;
        EXPECT_EQ(CountOf(head, "Expect:"), 0u) << head;
        // EXPECT_TRUE rather than EXPECT_EQ, so a mismatch does not print the 3 MiB body. Nothing
        // may follow the body.
        EXPECT_TRUE(request.substr(head.size()) == c.body);
    }
}

// Each of these ends before a final response head: the send fails and nothing can be read or queried.
TEST(WininetFailure, SendFailsWhenNoResponseHeadArrives)
{
    // Takes the request, then waits for Release, so only the client's 300 ms receive time-out can
    // end the send.
    auto holdOpen = [](Connection& c) {
        if (c.ReadRequest())
            c.AwaitRelease();
    };
    auto redirectForever = [](Connection& c) {
        while (c.ReadRequest())
            c.Send(Response("302 Found", "", "Location: /again\r\n"));
    };
    // With refusedPort the client is pointed at UnusedLoopbackPort() rather than the server. The
    // host row uses an .invalid name, which does not resolve.
    struct Case {
        const char* what;
        ScriptedServer::Script script;
        const char* host = "127.0.0.1";
        bool refusedPort = false;
    } cases[] = {
        {"connection refused", Answer(""), "127.0.0.1", true},
        {"host name that does not resolve", Answer(""), "no-such-host.invalid"},
        {"server accepts and never answers", holdOpen},
        {"closed without an answer", [](Connection& c) { c.ReadRequest(); }},
        {"reset without an answer",
         [](Connection& c) {
             if (c.ReadRequest())
                 c.Reset();
         }},
        {"status code that is not a number", Answer("HTTP/1.1 abc OK\r\nContent-Length: 1\r\n\r\n1")},
        {"not HTTP at all", Answer("SSH-2.0-hello\r\n\r\n")},
        {"head cut off", Answer("HTTP/1.1 200 OK\r\nContent-Len")},
        {"redirect loop", redirectForever},
        {"redirect to a local file", Answer(Response("302 Found", "", "Location: file:///etc/hostname\r\n"))},
        {"redirect that never answers",
         [&](Connection& c) {
             if (!c.ReadRequest())
                 return;
             c.Send(Response("302 Found", "", "Location: /next\r\n"));
             if (c.ReadRequest())
                 c.AwaitRelease();
         }},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedServer server(c.script);
        Exchange exchange(
            Exchange::Target{.host = c.host, .port = c.refusedPort ? UnusedLoopbackPort() : server.Port()});
        // Opening handles must succeed even for rows that fail later, since failure is expected
        // only once Send runs.
        ASSERT_NE(exchange.request, nullptr) << "handles open without touching the network";
        exchange.SetTimeouts(300);
        EXPECT_FALSE(exchange.Send());
        // Release ends scripts parked in AwaitRelease. GaveUpWaiting must then be false: the send
        // returned because the client stopped waiting, not because a script's wait ran out.
        server.Release();
        EXPECT_FALSE(server.GaveUpWaiting()) << "the client never gave up on its own";

        // After the failed send, a read must fail and zero the count seeded with 7. The query must
        // fail without writing into the buffer, which still holds "untouched".
        char buffer[16] = "untouched";
        DWORD count = 7;
        EXPECT_FALSE(Wininet().InternetReadFile(exchange.request, buffer, sizeof buffer, &count));
        EXPECT_EQ(count, 0u);
        DWORD length = sizeof buffer;
        EXPECT_FALSE(Wininet().HttpQueryInfoA(exchange.request, HTTP_QUERY_RAW_HEADERS_CRLF, buffer, &length, nullptr));
        EXPECT_STREQ(buffer, "untouched");
        // Eleven is the first request plus at most ten redirected ones, so the redirect loop is
        // cut off rather than followed without end.
        EXPECT_LE(server.Requests().size(), 11u) << "at most ten redirects are followed";
    }
}

TEST(WininetBody, ComesBackWholeWhateverTheStatusOrFraming)
{
    // Built with an explicit length, since the embedded NUL would otherwise end the literal after
    // "1".
    const std::string withNul("1\0tail", 6);
    struct Case {
        const char* what;
        std::string response;
        std::string body;
    } cases[] = {
        {"404 page", Response("404 Not Found", "<h1>missing</h1>"), "<h1>missing</h1>"},
        {"500 page", Response("500 Internal Server Error", "oops"), "oops"},
        {"NUL byte inside", Response("200 OK", withNul), withNul},
        {"empty", Response("200 OK", ""), ""},
        {"chunked, with a trailer",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n6\r\n world\r\n0\r\nX-Trailer: t\r\n\r\n",
         "hello world"},
        {"a trailer that looks like a status line",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\nHTTP/1.1 500: trailer\r\n\r\n", "ok"},
        {"a head line that looks like a status line",
         "HTTP/1.1 200 OK\r\nHTTP/1.1 500 Odd: x\r\nContent-Length: 2\r\n\r\nok", "ok"},
        {"ended by closing the connection", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nuntil the end",
         "until the end"},
        {"compressed bytes stay as they are", Response("200 OK", "\x1f\x8b\x08zz", "Content-Encoding: gzip\r\n"),
         "\x1f\x8b\x08zz"},
    };
    // In every row the body comes back whatever the status. Chunked framing is undone and its
    // trailer dropped, status-like lines inside the head or trailer do not restart parsing, a
    // close-delimited body reads to the end, and encoded bytes are passed on untouched.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedServer server(Answer(c.response));
        Exchange exchange(server.Port());
        ASSERT_TRUE(exchange.Send());
        auto body = exchange.ReadAll();
        EXPECT_EQ(body.bytes, c.body);
        EXPECT_FALSE(body.failed);
        // The head block ends at the first blank line. In the chunked rows the trailer lies after
        // it, so the trailer never shows up in the raw headers.
        EXPECT_EQ(exchange.RawHeaders(), c.response.substr(0, c.response.find("\r\n\r\n") + 4))
            << "the head as sent, nothing before or after it";
    }
}

TEST(WininetBody, FollowsARedirectAndReportsTheFinalHeadOnly)
{
    // Both answers go on one connection. The 302's own body "moved" must be skipped, not handed to
    // the caller.
    ScriptedServer server([](Connection& c) {
        if (!c.ReadRequest())
            return;
        c.Send(Response("302 Found", "moved", "Location: /kestu/dizhi.txt\r\n"));
        if (c.ReadRequest())
            c.Send(Response("200 OK", "http://download"));
    });
    Exchange exchange(server.Port());
    ASSERT_TRUE(exchange.Send());
    // Only the final head is reported. 15 is the length of the final body.
    EXPECT_EQ(exchange.RawHeaders(), "HTTP/1.1 200 OK\r\nContent-Length: 15\r\n\r\n");
    EXPECT_EQ(exchange.ReadAll().bytes, "http://download");
    ASSERT_EQ(server.Requests().size(), 2u);
    EXPECT_TRUE(server.Requests()[1].starts_with("GET /kestu/dizhi.txt HTTP/1.1\r\n"));
}

// A post redirected with 301, 302 or 303 is asked for afresh with GET: its body goes, and with it the lines
// of the caller's that describe the body; 307 and 308 send the same request again.
TEST(WininetBody, APostRedirectedToGetDropsItsBodyAndTheLinesThatDescribeIt)
{
    // Content-Length: 3 matches the "a=1" body sent below.
    const std::string block = "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 3\r\nX-Kept: 1\r\n";
    struct Case {
        const char* status;
        bool staysPost;
    } cases[] = {{"301 Moved", false}, {"302 Found", false}, {"303 See Other", false}, {"307 Again", true},
                 {"308 Permanent", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        // The status is copied into the lambda as a string for the server thread. Inside, c is the
        // connection and hides the loop's case.
        ScriptedServer server([status = std::string(c.status)](Connection& c) {
            if (!c.ReadRequest())
                return;
            c.Send(Response(status, "", "Location: /next\r\n"));
            if (c.ReadRequest())
                c.Send(Response("200 OK", "done"));
        });
        Exchange exchange(Exchange::Target{.port = server.Port(), .verb = "POST"});
        ASSERT_TRUE(exchange.Send(block, "a=1"));
        EXPECT_EQ(exchange.ReadAll().bytes, "done");
        ASSERT_EQ(server.Requests().size(), 2u);
        const std::string again = server.Requests()[1];
        EXPECT_EQ(CountOf(again, "\r\nX-Kept: 1\r\n"), 1u) << again;
        if (c.staysPost) {
            EXPECT_TRUE(again.starts_with("POST /next HTTP/1.1\r\n")) << again;
            // For 307 and 308 the repeat must end with the caller's block, the blank line and the
            // original body, byte for byte.
            EXPECT_TRUE(again.ends_with(block + "\r\na=1")) << again;
        } else {
            EXPECT_TRUE(again.starts_with("GET /next HTTP/1.1\r\n")) << again;
            // A redirected GET keeps no Content- line at all, so both Content-Type and
            // Content-Length go. X-Kept stays, and nothing follows the blank line.
            EXPECT_EQ(CountOf(again, "\r\nContent-"), 0u) << again;
            EXPECT_TRUE(again.ends_with("\r\nX-Kept: 1\r\n\r\n")) << again;
        }
    }
}

// A body that breaks off gives the bytes that came, then a failed read of 0 bytes.
TEST(WininetBody, BreakingOffMidBodyFailsAfterTheBytesReceived)
{
    // The head promises 1000 bytes; every script delivers only the 300 in part.
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n";
    const std::string part(300, 'p');
    struct Case {
        const char* what;
        ScriptedServer::Script script;
    } cases[] = {
        {"reset",
         [&](Connection& c) {
             if (!c.ReadRequest())
                 return;
             c.Send(head + part);
             // The pause gives the client time to take the 300 bytes before the reset arrives.
             c.Pause(200ms);
             c.Reset();
         }},
        {"closed short of the length",
         [&](Connection& c) {
             if (c.ReadRequest())
                 c.Send(head + part);
         }},
        {"stalls past the receive time-out",
         [&](Connection& c) {
             if (!c.ReadRequest())
                 return;
             c.Send(head + part);
             c.AwaitRelease();
         }},
        {"chunked body cut off",
         [&](Connection& c) {
             // 0x12c is 300, so this chunk's size matches part exactly. No CRLF or last chunk
             // follows, so the body stops mid-framing.
             if (c.ReadRequest())
                 c.Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n12c\r\n" + part);
         }},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedServer server(c.script);
        Exchange exchange(server.Port());
        // 300 ms time-outs make the stalling row end quickly. It fails like the others, after the
        // same 300 bytes.
        exchange.SetTimeouts(300);
        ASSERT_TRUE(exchange.Send());
        auto body = exchange.ReadAll();
        server.Release();
        EXPECT_EQ(body.bytes, part);
        EXPECT_TRUE(body.failed);
        EXPECT_FALSE(server.GaveUpWaiting());
    }
}

TEST(WininetBody, LargeBodyArrivesIntact)
{
    // 64u << 20 is 67,108,864 bytes. Read in 512-byte pieces, that is at least 131,072 reads.
    constexpr size_t kSize = 64u << 20;
    std::string pattern(kSize, '\0');
    for (size_t i = 0; i < kSize; ++i)
        pattern[i] = static_cast<char>((i * 2654435761u) >> 13);
    ScriptedServer server(Answer(Response("200 OK", pattern)));
    Exchange exchange(server.Port());
    ASSERT_TRUE(exchange.Send());
    auto body = exchange.ReadAll(512);
    EXPECT_FALSE(body.failed);
    ASSERT_EQ(body.bytes.size(), kSize);
    // Compared with EXPECT_TRUE, so a mismatch does not print 64 MiB.
    EXPECT_TRUE(body.bytes == pattern) << "the bytes differ from the pattern sent";
}

TEST(WininetBody, SmallReadsGiveNoMoreThanAskedFor)
{
    std::string sent;
    // 1000 bytes cycling a to z, so any slip in position shows as the wrong letter.
    for (int i = 0; i < 1000; ++i)
        sent += static_cast<char>('a' + i % 26);
    ScriptedServer server(Answer(Response("200 OK", sent)));
    Exchange exchange(server.Port());
    ASSERT_TRUE(exchange.Send());
    std::string received;
    // The asked sizes cycle 1, 2, 3, 7, 64. The 64-byte buffer fits the largest. The final 0-byte
    // read must return TRUE as well.
    const DWORD sizes[] = {1, 2, 3, 7, 64};
    for (size_t i = 0;; ++i) {
        char buffer[64];
        DWORD count = 0;
        DWORD asked = sizes[i % std::size(sizes)];
        ASSERT_TRUE(Wininet().InternetReadFile(exchange.request, buffer, asked, &count));
        ASSERT_LE(count, asked);
        if (count == 0)
            break;
        received.append(buffer, count);
    }
    EXPECT_EQ(received, sent);
}

TEST(WininetQueryInfo, TooSmallABufferIsLeftUntouched)
{
    ScriptedServer server(Answer(Response("200 OK", "1", "Server: scripted\r\n")));
    Exchange exchange(server.Port());
    ASSERT_TRUE(exchange.Send());
    const std::string block = "HTTP/1.1 200 OK\r\nContent-Length: 1\r\nServer: scripted\r\n\r\n";

    std::string blanks(1024, ' ');
    std::string buffer = blanks;
    // The block is 56 bytes (17 + 19 + 18 + 2). Offering exactly 56 leaves no room for the
    // terminator, so the call fails without writing and asks for 57.
    DWORD length = static_cast<DWORD>(block.size());  // no room for the NUL
    EXPECT_FALSE(
        Wininet().HttpQueryInfoA(exchange.request, HTTP_QUERY_RAW_HEADERS_CRLF, buffer.data(), &length, nullptr));
    EXPECT_EQ(buffer, blanks);
    EXPECT_EQ(length, block.size() + 1);

    // Reusing the returned 57 now fits. length comes back as 56, without the NUL.
    EXPECT_TRUE(
        Wininet().HttpQueryInfoA(exchange.request, HTTP_QUERY_RAW_HEADERS_CRLF, buffer.data(), &length, nullptr));
    EXPECT_EQ(length, block.size());
    EXPECT_EQ(std::string(buffer.c_str()), block);

    length = 1024;
    // Any level other than HTTP_QUERY_RAW_HEADERS_CRLF is refused, even with room to spare.
    EXPECT_FALSE(Wininet().HttpQueryInfoA(exchange.request, 19, buffer.data(), &length, nullptr)) << "only raw headers";
}

// The body through curl, which undoes the framing and leaves a content coding alone, as we do; nullopt when
// curl refuses the response. (--raw would not do: it turns curl's chunk reading off altogether.)
std::optional<std::string> BodyThroughCurl(uint16_t port)
{
    // -s keeps curl's progress output out of the captured text, and -m 10 caps the run at ten
    // seconds. The body is curl's standard output.
    const CommandRun curl =
        RunToEnd({.argv = {"curl", "-s", "-m", "10", "http://127.0.0.1:" + std::to_string(port) + "/"}});
    // A non-zero code counts as curl refusing the response, the same outcome as a nullopt from our
    // client.
    if (curl.ShellCode() != 0)
        return std::nullopt;
    return curl.output;
}

// Framing headers are read as curl reads them: a raw response, followed by more bytes and the end of the
// connection, gives the same body through our client and through curl, or both refuse it.
TEST(WininetFraming, HeadersFrameTheBodyAsCurlDoes)
{
    // Without curl every curl-side comparison would fail, so its absence is reported once, up
    // front.
    ASSERT_EQ(RunToEnd({.argv = {"curl", "--version"}}).ShellCode(), 0) << "curl is missing";
    const std::string chunks = "2\r\nok\r\n0\r\n\r\n";
    struct Case {
        const char* what;
        std::string head;  // the lines after the status line, the blank line included
        std::string body;
        std::optional<std::string> expected;  // nullopt: refused
    } cases[] = {
        {"chunked", "Transfer-Encoding: chunked\r\n\r\n", chunks, "ok"},
        {"chunked in capitals, after identity", "Transfer-Encoding: identity, Chunked\r\n\r\n", chunks, "ok"},
        {"chunked before a length", "Transfer-Encoding: chunked\r\nContent-Length: 1\r\n\r\n", chunks, "ok"},
        {"a blank before the colon", "Transfer-Encoding : chunked\r\n\r\n", chunks, chunks + "EXTRA"},
        {"a length with a blank before the colon", "Content-Length : 2\r\n\r\n", "abc", "abcEXTRA"},
        {"a folded line", "X-A: 1\r\n Transfer-Encoding: chunked\r\n\r\n", chunks, chunks + "EXTRA"},
        {"a folded length before another", "X-A: 1\r\n\tContent-Length: 2\r\nContent-Length: 3\r\n\r\n", "abc",
         "abc"},
        {"a folded first line", " X-A: 1\r\nContent-Length: 2\r\n\r\n", "abc", std::nullopt},
        {"chunked, then gzip", "Transfer-Encoding: chunked, gzip\r\n\r\n", chunks, std::nullopt},
        {"gzip, then chunked", "Transfer-Encoding: gzip, chunked\r\n\r\n", chunks, std::nullopt},
        {"chunked with a parameter", "Transfer-Encoding: chunked;q=1\r\n\r\n", chunks, std::nullopt},
        {"an empty transfer coding", "Transfer-Encoding:\r\n\r\n", "abc", "abcEXTRA"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // "EXTRA" follows the body and then the connection closes. A response framed by a
        // recognised length or chunking leaves it out; one read to the close includes it.
        const std::string response = "HTTP/1.1 200 OK\r\n" + c.head + c.body + "EXTRA";
        std::optional<std::string> ours;
        {
            ScriptedServer server(Answer(response));
            Exchange exchange(server.Port());
            if (exchange.Send()) {
                auto body = exchange.ReadAll();
                // A body that ends in a failed read counts as refused, so it can match a nullopt
                // row.
                if (!body.failed)
                    ours = body.bytes;
            }
        }
        ScriptedServer server(Answer(response));
        EXPECT_EQ(ours, c.expected) << "our client";
        EXPECT_EQ(BodyThroughCurl(server.Port()), c.expected) << "curl";
    }
}

// The head block follows curl's reading of the response: any letter case for "HTTP/", and a line
// that begins with CR or LF ends the head whatever else is on it.
TEST(WininetQueryInfo, HeadBlockEndsWhereCurlEndsTheHead)
{
    // The raw header block is always reported ending in a plain CRLF blank line, whatever bytes
    // ended the head on the wire. An interim 1xx head is dropped, leaving only the final head.
    struct Case {
        const char* what;
        std::string response;
        std::string block;
        std::string body;
    } cases[] = {
        {"status line in small letters", "http/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok",
         "http/1.1 200 OK\r\nContent-Length: 2\r\n\r\n", "ok"},
        {"blank line with a stray byte after its CR", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r:\r\nok",
         "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n", "ok"},
        {"interim status with white space before its code",
         "HTTP/1.1 \r100 Continue\r\n\r\nHTTP/1.1 404 Not Found\r\nContent-Length: 2\r\n\r\nok",
         "HTTP/1.1 404 Not Found\r\nContent-Length: 2\r\n\r\n", "ok"},
        {"blank line holding NUL bytes", std::string("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\0\0\nok", 43),
         "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n", "ok"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh server per row; each sends its response as-is and the body must start right
        // after the line that ended the head.
        ScriptedServer server(Answer(c.response));
        Exchange exchange(server.Port());
        ASSERT_TRUE(exchange.Send());
        EXPECT_EQ(exchange.RawHeaders(), c.block);
        EXPECT_EQ(exchange.ReadAll().bytes, c.body);
    }
}

// Time-outs set on a parent reach the children made afterwards; the program sets them on the request.
TEST(WininetTimeouts, InheritedByChildrenCreatedAfterwards)
{
    enum class Where { Internet, Connection, Request };
    for (Where where : {Where::Internet, Where::Connection, Where::Request}) {
        // The index of the enumerator names the row, since the enum has no text of its own.
        SCOPED_TRACE(static_cast<int>(where));
        // Holds the request unanswered, so only the 300 ms receive time-out can end the send.
        ScriptedServer server([](Connection& c) {
            if (c.ReadRequest())
                c.AwaitRelease();
        });
        const Library& w = Wininet();
        // Set on exactly one level, and always before the child handles are made from it.
        DWORD shortWait = 300;
        auto set = [&](HINTERNET handle) {
            EXPECT_TRUE(w.InternetSetOptionA(handle, INTERNET_OPTION_RECEIVE_TIMEOUT, &shortWait, sizeof shortWait));
        };
        HINTERNET internet = w.InternetOpenA(kAgent, INTERNET_OPEN_TYPE_DIRECT, "", "", 0);
        if (where == Where::Internet)
            set(internet);
        HINTERNET connection = w.InternetConnectA(internet, "127.0.0.1", server.Port(), "", "", 3, 0, 0);
        if (where == Where::Connection)
            set(connection);
        HINTERNET request = w.HttpOpenRequestA(connection, "GET", "/", "HTTP/1.1", nullptr, nullptr, 0, 0);
        if (where == Where::Request)
            set(request);
        // The send must fail in every row, which shows the time-out reached the request from
        // whichever level it was set on.
        EXPECT_FALSE(w.HttpSendRequestA(request, "", 0, nullptr, 0));
        server.Release();
        EXPECT_FALSE(server.GaveUpWaiting());
        for (HINTERNET handle : {internet, connection, request})
            EXPECT_TRUE(w.InternetCloseHandle(handle));
    }
}

TEST(WininetTimeouts, SendTimeoutEndsAnUploadTheServerNeverTakes)
{
    // The server reads only the head. Its receive buffer of 4096 bytes keeps the 32 MiB body from
    // being taken into kernel buffers, so the client's sending blocks.
    ScriptedServer server(
        [](Connection& c) {
            if (c.ReadHead())
                c.AwaitRelease();
        },
        {.receiveBuffer = 4096});
    Exchange exchange(Exchange::Target{.port = server.Port(), .verb = "POST"});
    // The receive time-out is set to 0, the value named forever here, so only the 300 ms send
    // time-out is left to end the call.
    DWORD shortWait = 300, forever = 0;
    const Library& w = Wininet();
    EXPECT_TRUE(w.InternetSetOptionA(exchange.request, INTERNET_OPTION_SEND_TIMEOUT, &shortWait, sizeof shortWait));
    EXPECT_TRUE(w.InternetSetOptionA(exchange.request, INTERNET_OPTION_RECEIVE_TIMEOUT, &forever, sizeof forever));
    // 32u << 20 is 33,554,432 bytes, far more than the socket buffers can hold.
    const std::string body(32u << 20, 'b');
    EXPECT_FALSE(exchange.Send("Content-Length: " + std::to_string(body.size()) + "\r\n", body));
    server.Release();
    EXPECT_FALSE(server.GaveUpWaiting());
}

// A byte every 1.5 s never lets the 2 s receive time-out run out between bytes, yet is under a byte a
// second: the exchange fails within about twice the time-out, in the head and in the body alike.
TEST(WininetTimeouts, ReceiveTimeoutEndsATrickle)
{
    constexpr DWORD kTimeoutMs = 2000;
    // The head goes at once, then each tail byte after 1.5 s. Example: 20 bytes of endless take 30
    // s, far past the 2 s time-out.
    auto trickle = [](std::string head, std::string tail) {
        return [head, tail](Connection& c) {
            if (!c.ReadRequest())
                return;
            c.Send(head);
            for (char byte : tail) {
                c.Pause(1500ms);
                c.Send(std::string(1, byte));
            }
        };
    };
    const std::string endless(20, 'x');  // 30 s of trickle, far past the time-out
    struct Case {
        const char* what;
        ScriptedServer::Script script;
        bool headArrives;
    } cases[] = {
        {"a header line, byte by byte", trickle("HTTP/1.1 200 OK\r\n", "X-Trickle: " + endless), false},
        {"the body, byte by byte", trickle("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n", endless), true},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedServer server(c.script);
        Exchange exchange(server.Port());
        exchange.SetTimeouts(kTimeoutMs);
        const auto start = std::chrono::steady_clock::now();
        // A header line that never ends means no head, so the send fails. In the body row the head
        // is complete, so the send succeeds and the read fails.
        EXPECT_EQ(exchange.Send(), c.headArrives);
        if (c.headArrives) {
            EXPECT_TRUE(exchange.ReadAll().failed);
        }
        const auto waited = std::chrono::steady_clock::now() - start;
        // 2.5 × 2000 ms gives a 5000 ms bound.
        EXPECT_LT(waited, 2.5 * std::chrono::milliseconds(kTimeoutMs))
            << std::chrono::duration_cast<std::chrono::milliseconds>(waited).count() << " ms";
    }
}

// The deadline option bounds every wait of a request whatever the server does, with time-outs far longer:
// connecting and TLS, heads, redirect hops and their skipped bodies, and reads, silent or trickling. Framing that gives no body
// data ends sooner, at its cap. The scripts give up 6 s in, long past the deadline.
TEST(WininetDeadline, EndsEveryWaitOfTheRequest)
{
    constexpr DWORD kDeadlineMs = 1500;
    // Each script's sending stops 6 s in, long past 1500 ms, so a client that outlasts the
    // deadline is still caught by the timing check.
    static constexpr auto kScriptLasts = 6s;
    // `bytes` one at a time, `interval` apart, while the script lasts.
    auto trickle = [](Connection& c, std::string_view bytes, std::chrono::milliseconds interval) {
        const auto until = std::chrono::steady_clock::now() + kScriptLasts;
        for (char byte : bytes) {
            // Sending stops early once a send fails, which is how the script notices that the
            // client has gone.
            if (std::chrono::steady_clock::now() > until || !c.Send(std::string(1, byte)))
                return;
            c.Pause(interval);
        }
    };
    // `piece` again and again, as fast as the client takes it, while the script lasts.
    auto flood = [](Connection& c, const std::string& piece) {
        const auto until = std::chrono::steady_clock::now() + kScriptLasts;
        while (std::chrono::steady_clock::now() < until && c.Send(piece)) { }
    };
    const std::string endless(1000, 'x');
    std::string headerLines;
    // 200 lines of 6 bytes make 1200 bytes. At 50 ms apart that would take 60 s, well past the
    // script's 6 s limit.
    for (int i = 0; i < 200; ++i)
        headerLines += "X: 1\r\n";
    struct Case {
        const char* what;
        ScriptedServer::Script script;
        bool headArrives;
        std::string body;  // how the bytes the reads give before the one that fails begin
        // Only the TLS row adds INTERNET_FLAG_SECURE. Its server reads nothing, so the handshake
        // itself waits.
        DWORD flags;
    } cases[] = {
        {"a TLS handshake never answered",
         [](Connection& c) { c.AwaitRelease(); }, false, "", INTERNET_FLAG_RELOAD | INTERNET_FLAG_SECURE},
        {"a server that never answers",
         [](Connection& c) {
             if (c.ReadRequest())
                 c.AwaitRelease();
         },
         false, "", INTERNET_FLAG_RELOAD},
        {"a head trickled a line at a time",
         [&](Connection& c) {
             if (c.ReadRequest() && c.Send("HTTP/1.1 200 OK\r\n"))
                 trickle(c, headerLines, 50ms);
         },
         false, "", INTERNET_FLAG_RELOAD},
        {"redirect hops, each well inside the time-outs",
         [](Connection& c) {
             while (c.ReadRequest()) {
                 // 700 ms per hop keeps every wait far inside the 10 s time-outs. Only the
                 // deadline can stop the chain, near the third hop at about 2100 ms.
                 c.Pause(700ms);
                 c.Send(Response("302 Found", "", "Location: /next\r\n"));
             }
         },
         false, "", INTERNET_FLAG_RELOAD},
        {"a redirect whose body trickles",
         [&](Connection& c) {
             if (c.ReadRequest() && c.Send("HTTP/1.1 302 Found\r\nLocation: /next\r\nContent-Length: 100000\r\n\r\n"))
                 trickle(c, endless, 100ms);
         },
         false, "", INTERNET_FLAG_RELOAD},
        {"a redirect's chunk extension without end",
         [&](Connection& c) {
             if (c.ReadRequest() &&
                 c.Send("HTTP/1.1 302 Found\r\nLocation: /next\r\nTransfer-Encoding: chunked\r\n\r\n1;"))
                 flood(c, std::string(1 << 16, 'e'));
         },
         false, "", INTERNET_FLAG_RELOAD},
        {"a body that trickles",
         [&](Connection& c) {
             if (c.ReadRequest() && c.Send("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\nabc"))
                 trickle(c, endless, 100ms);
         },
         true, "abc", INTERNET_FLAG_RELOAD},
        {"a body that stalls",
         [](Connection& c) {
             if (c.ReadRequest() && c.Send("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\nabc"))
                 c.AwaitRelease();
         },
         true, "abc", INTERNET_FLAG_RELOAD},
        {"trailer lines without end",
         [&](Connection& c) {
             if (c.ReadRequest() && c.Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1\r\n1\r\n0\r\n"))
                 flood(c, "X-Trailer: 1\r\n");
         },
         true, "1", INTERNET_FLAG_RELOAD},
        {"a chunk extension without end",
         [&](Connection& c) {
             if (c.ReadRequest() && c.Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1;"))
                 flood(c, std::string(1 << 16, 'e'));
         },
         true, "", INTERNET_FLAG_RELOAD},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedServer server(c.script);
        Exchange exchange(Exchange::Target{.port = server.Port(), .flags = c.flags});
        // 10 s time-outs could not end any row within the bound, so only the deadline can.
        exchange.SetTimeouts(10000);
        // start is taken before SetDeadline, so the option call is inside the measured time.
        const auto start = std::chrono::steady_clock::now();
        exchange.SetDeadline(kDeadlineMs);
        EXPECT_EQ(exchange.Send(), c.headArrives);
        if (c.headArrives) {
            auto body = exchange.ReadAll();
            EXPECT_TRUE(body.bytes.starts_with(c.body)) << body.bytes;
            EXPECT_TRUE(body.failed);
        }
        const auto waited = std::chrono::steady_clock::now() - start;
        // 1500 ms plus 1500 ms of slack gives a bound of 3000 ms.
        EXPECT_LT(waited, std::chrono::milliseconds(kDeadlineMs) + 1500ms)
            << std::chrono::duration_cast<std::chrono::milliseconds>(waited).count() << " ms";
        // Released only after timing, so scripts parked in AwaitRelease do not end the wait on the
        // client's behalf.
        server.Release();
    }
}

// A redirect's body is skipped only so far, counted in bytes received: chunk extensions cannot stretch it.
TEST(WininetBody, SkippingARedirectsBodyIsBoundedInBytesReceived)
{
    // A second connection from the client is answered "new connection". Finding that body shows
    // the client dropped the first connection rather than skipping the whole redirect body.
    ScriptedServer server([connections = 0](Connection& c) mutable {
        if (!c.ReadRequest())
            return;
        if (++connections > 1) {
            c.Send(Response("200 OK", "new connection"));
            return;
        }
        c.Send("HTTP/1.1 302 Found\r\nLocation: /next\r\nTransfer-Encoding: chunked\r\n\r\n");
        // Each chunk is 4007 bytes but carries a single data byte. About 2094 of them reach 8 MiB
        // (8,388,608 bytes) with only about 2094 body bytes.
        const std::string chunk = "1;" + std::string(4000, 'e') + "\r\nx\r\n";
        for (size_t sent = 0; sent < (8u << 20); sent += chunk.size())
            if (!c.Send(chunk))
                return;
        // "same connection" would show the client skipped all 8 MiB and reused the connection.
        if (c.Send("0\r\n\r\n") && c.ReadRequest())
            c.Send(Response("200 OK", "same connection"));
    });
    Exchange exchange(server.Port());
    ASSERT_TRUE(exchange.Send());
    EXPECT_EQ(exchange.ReadAll().bytes, "new connection");
}

// SSL_CERT_FILE is read only when it names a regular file of a bundle's size: a FIFO would block for good and
// a device be read without end. Such a store refuses every secure request at once, before connecting, and one
// line says why. Each row loads a copy of the library of its own, since the library reads the variable once.
TEST(WininetTrustStore, OnlyARegularFileOfABundlesSizeIsRead)
{
    namespace fs = std::filesystem;
    // mkdtemp replaces the Xs with a unique name. The folder holds the FIFO, the oversized file
    // and the library copies, and it is removed at the end.
    char folderTemplate[] = "/tmp/wininet-trust-XXXXXX";
    ASSERT_NE(mkdtemp(folderTemplate), nullptr);
    const std::string folder = folderTemplate;
    const std::string fifo = folder + "/fifo.pem";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string huge = folder + "/huge.pem";
    std::ofstream(huge).close();
    // 17u << 20 is 17,825,792 bytes, the size the "larger than any bundle" row relies on.
    fs::resize_file(huge, 17u << 20);
    int copies = 0;
    const std::pair<std::string, std::string> stores[] = {
        {fifo, "not a regular file"},
        {"/dev/zero", "not a regular file"},
        {folder, "not a regular file"},
        {huge, "larger than any bundle of certificates"},
        {folder + "/missing.pem", "No such file or directory"},
    };
    for (const auto& [store, why] : stores) {
        SCOPED_TRACE(store);
        StandardErrorCopy said;
        // A new path per row makes dlopen load a new instance rather than hand back one already
        // open.
        const std::string copy = folder + "/wininet" + std::to_string(copies++) + ".dll";
        fs::copy_file(WININET_PATH, copy);
        void* module = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(module, nullptr) << dlerror();
        const Library w = BindAll(module);
        // Set before any call on this copy, so the copy's single read of the variable sees this
        // row's store.
        setenv("SSL_CERT_FILE", store.c_str(), 1);
        ScriptedServer server([](Connection& c) { c.AwaitRelease(); });
        // Run on another thread so that a send stuck reading the store blocks only this future,
        // which is waited on for 10 s.
        auto sent = std::async(std::launch::async, [&w, port = server.Port()] {
            HINTERNET internet = w.InternetOpenA(kAgent, INTERNET_OPEN_TYPE_DIRECT, "", "", 0);
            HINTERNET connection = w.InternetConnectA(internet, "127.0.0.1", port, "", "", INTERNET_SERVICE_HTTP, 0, 0);
            HINTERNET request = w.HttpOpenRequestA(connection, "GET", "/", "HTTP/1.1", nullptr, nullptr,
                                                   INTERNET_FLAG_SECURE, 0);
            BOOL ok = w.HttpSendRequestA(request, "", 0, nullptr, 0);
            for (HINTERNET handle : {internet, connection, request})
                w.InternetCloseHandle(handle);
            return ok;
        });
        if (sent.wait_for(10s) != std::future_status::ready) {
            ADD_FAILURE() << "still reading the trust store after 10 s";
            // A writer that comes and goes lets a reader blocked on the FIFO go on.
            int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            // Opening a FIFO for writing with O_NONBLOCK fails when no reader has it open, hence
            // the check before closing.
            if (writer >= 0)
                close(writer);
        }
        // get() waits for the send to finish; it must fail in every row.
        EXPECT_FALSE(sent.get());
        EXPECT_EQ(server.Connections(), 0) << "connected with a trust store that could not be read";
        server.Release();
        unsetenv("SSL_CERT_FILE");
        // Take returns what the library wrote to standard error during the row, which must be
        // exactly one line naming the store and the reason.
        const std::string lines = said.Take();
        EXPECT_EQ(lines, "wininet.dll: SSL_CERT_FILE " + store + " cannot be used, so no HTTPS server is trusted: " +
                             why + "\n");
    }
    fs::remove_all(folder);
}

TEST(WininetProxy, NamedProxyCarriesTheRequestAndPortZeroMeansEighty)
{
    ScriptedServer proxy(Answer(Response("200 OK", "via proxy")));
    // Only the http scheme names a proxy, pointing at the scripted server.
    const std::string list = "http=127.0.0.1:" + std::to_string(proxy.Port());
    Exchange exchange(Exchange::Target{
        .host = "update.example.invalid", .port = 0, .access = INTERNET_OPEN_TYPE_PROXY, .proxy = list.c_str()});
    ASSERT_TRUE(exchange.Send());
    EXPECT_EQ(exchange.ReadAll().bytes, "via proxy");
    ASSERT_EQ(proxy.Requests().size(), 1u);
    const std::string request = proxy.Requests()[0];
    // Through a proxy the request line carries the absolute URL. Port 0 leaves the port out of
    // both the URL and the Host line, as for port 80.
    EXPECT_TRUE(request.starts_with("GET http://update.example.invalid/kestu/713.txt HTTP/1.1\r\n")) << request;
    EXPECT_EQ(CountOf(request, "\r\nHost: update.example.invalid\r\n"), 1u) << request;
}

TEST(WininetProxy, DirectAccessIgnoresProxiesFromTheEnvironment)
{
    ScriptedServer proxy(Answer(Response("200 OK", "via proxy")));
    ScriptedServer server(Answer(Response("200 OK", "direct")));
    const std::string proxyUrl = "http://127.0.0.1:" + std::to_string(proxy.Port());
    setenv("http_proxy", proxyUrl.c_str(), 1);
    Exchange exchange(server.Port());
    ASSERT_TRUE(exchange.Send());
    EXPECT_EQ(exchange.ReadAll().bytes, "direct");
    // Removed before later tests run, so the environment proxy reaches no other test.
    unsetenv("http_proxy");
    EXPECT_EQ(proxy.Connections(), 0);
}

TEST(WininetProxy, ProxyListNamingNoServerIsRefused)
{
    // An empty list, a scheme with nothing after "=", and a list where one entry names no server
    // are each refused. So is a null list, below.
    for (const char* list : {"", "http=", "http=127.0.0.1:1 https="}) {
        SCOPED_TRACE(list);
        EXPECT_EQ(Wininet().InternetOpenA(kAgent, INTERNET_OPEN_TYPE_PROXY, list, "", 0), nullptr);
    }
    EXPECT_EQ(Wininet().InternetOpenA(kAgent, INTERNET_OPEN_TYPE_PROXY, nullptr, "", 0), nullptr);
}

// The program closes the internet handle first, then the connection, then the request.
TEST(WininetHandles, CloseInAnyOrder)
{
    struct Order {
        const char* what;
        int first, second, third;  // 0 internet, 1 connection, 2 request
    } orders[] = {
        {"the program's order", 0, 1, 2},
        {"children first", 2, 1, 0},
        {"connection first", 1, 0, 2},
    };
    for (const Order& order : orders) {
        SCOPED_TRACE(order.what);
        ScriptedServer server(Answer(Response("200 OK", std::string(5000, 'z'))));
        Exchange exchange(server.Port());
        ASSERT_TRUE(exchange.Send());
        HINTERNET handles[3] = {exchange.internet, exchange.connection, exchange.request};
        // The body is left half read: closing must end the transfer under way.
        char buffer[100];
        DWORD count = 0;
        // Reads 100 of the 5000 bytes, so the close below meets a transfer still under way.
        EXPECT_TRUE(Wininet().InternetReadFile(exchange.request, buffer, sizeof buffer, &count));
        for (int which : {order.first, order.second, order.third}) {
            EXPECT_TRUE(Wininet().InternetCloseHandle(handles[which]));
            // The request outlives its parents until it is closed itself.
            if (which != 2 && order.third == 2) {
                EXPECT_TRUE(Wininet().InternetReadFile(exchange.request, buffer, sizeof buffer, &count));
            }
        }
        for (HINTERNET handle : handles)
            EXPECT_FALSE(Wininet().InternetCloseHandle(handle)) << "closed twice";
        // Nulled so the destructor does not close them a third time.
        exchange.internet = exchange.connection = exchange.request = nullptr;
    }
}

// Every entry point checks the kind of handle it is given; a closed or made-up handle is no handle.
TEST(WininetHandles, WrongOrInvalidHandlesFail)
{
    const Library& w = Wininet();
    HINTERNET internet = w.InternetOpenA(kAgent, INTERNET_OPEN_TYPE_DIRECT, "", "", 0);
    // Port 80 is never contacted here, since opening handles does no network work.
    HINTERNET connection = w.InternetConnectA(internet, "127.0.0.1", 80, "", "", INTERNET_SERVICE_HTTP, 0, 0);
    HINTERNET request = w.HttpOpenRequestA(connection, "GET", "/", "HTTP/1.1", nullptr, nullptr, 0, 0);
    ASSERT_TRUE(internet && connection && request);
    HINTERNET closed = w.InternetOpenA(kAgent, INTERNET_OPEN_TYPE_DIRECT, "", "", 0);
    ASSERT_TRUE(w.InternetCloseHandle(closed));
    // A value turned into a handle without any open call returning it.
    HINTERNET madeUp = reinterpret_cast<HINTERNET>(static_cast<uintptr_t>(0xdead0));

    // Each entry point gets null, a handle of each wrong kind, a closed handle and the made-up
    // one.
    for (HINTERNET notInternet : {HINTERNET{}, connection, request, closed, madeUp})
        EXPECT_EQ(w.InternetConnectA(notInternet, "127.0.0.1", 80, "", "", INTERNET_SERVICE_HTTP, 0, 0), nullptr);
    for (HINTERNET notConnection : {HINTERNET{}, internet, request, closed, madeUp})
        EXPECT_EQ(w.HttpOpenRequestA(notConnection, "GET", "/", "HTTP/1.1", nullptr, nullptr, 0, 0), nullptr);
    for (HINTERNET notRequest : {HINTERNET{}, internet, connection, closed, madeUp}) {
        char buffer[8];
        // count is seeded with 5 so the check shows a failing read zeroes it.
        DWORD count = 5, length = sizeof buffer;
        EXPECT_FALSE(w.HttpSendRequestA(notRequest, "", 0, nullptr, 0));
        EXPECT_FALSE(w.InternetReadFile(notRequest, buffer, sizeof buffer, &count));
        EXPECT_EQ(count, 0u);
        EXPECT_FALSE(w.HttpQueryInfoA(notRequest, HTTP_QUERY_RAW_HEADERS_CRLF, buffer, &length, nullptr));
    }
    DWORD value = 1000;
    for (HINTERNET invalid : {HINTERNET{}, closed, madeUp}) {
        EXPECT_FALSE(w.InternetSetOptionA(invalid, INTERNET_OPTION_CONNECT_TIMEOUT, &value, sizeof value));
        EXPECT_FALSE(w.InternetCloseHandle(invalid));
    }

    // Bad arguments on a good parent.
    EXPECT_EQ(w.InternetOpenA(kAgent, 2, "", "", 0), nullptr) << "unknown access type";
    EXPECT_EQ(w.InternetConnectA(internet, "", 80, "", "", INTERNET_SERVICE_HTTP, 0, 0), nullptr);
    EXPECT_EQ(w.InternetConnectA(internet, nullptr, 80, "", "", INTERNET_SERVICE_HTTP, 0, 0), nullptr);
    // An empty name, a null name and a name with a blank are all refused.
    EXPECT_EQ(w.InternetConnectA(internet, "a b", 80, "", "", INTERNET_SERVICE_HTTP, 0, 0), nullptr);
    EXPECT_EQ(w.InternetConnectA(internet, "127.0.0.1", 80, "", "", 1 /* ftp */, 0, 0), nullptr);
    // A verb carrying CRLF and more text would put extra lines on the wire, so the open is
    // refused.
    EXPECT_EQ(w.HttpOpenRequestA(connection, "GET /x HTTP/1.1\r\nX:", "/", "HTTP/1.1", nullptr, nullptr, 0, 0),
              nullptr);
    EXPECT_EQ(w.HttpOpenRequestA(connection, "GET", "/", "HTTP/9", nullptr, nullptr, 0, 0), nullptr);
    EXPECT_FALSE(w.InternetSetOptionA(request, 12345, &value, sizeof value)) << "unknown option";
    // 2 is smaller than the DWORD the time-out option needs.
    EXPECT_FALSE(w.InternetSetOptionA(request, INTERNET_OPTION_CONNECT_TIMEOUT, &value, 2)) << "short buffer";
    // A length of 5 with a null pointer for the optional data is refused.
    EXPECT_FALSE(w.HttpSendRequestA(request, "", 0, nullptr, 5)) << "optional data missing";

    for (HINTERNET handle : {internet, connection, request})
        EXPECT_TRUE(w.InternetCloseHandle(handle));
}

// A made-up object name cannot smuggle a second request line onto the wire.
TEST(WininetGet, ObjectNameBytesAreEscapedOnTheWire)
{
    ScriptedServer server(Answer(Response("200 OK", "")));
    // The path holds a blank, CR, LF and bytes above 0x7F.
    Exchange exchange(Exchange::Target{.port = server.Port(), .path = "/a b\r\nX-Evil: 1/\xC7\xE0?q=1"});
    ASSERT_TRUE(exchange.Send());
    exchange.ReadAll();
    ASSERT_EQ(server.Requests().size(), 1u);
    // Each such byte becomes %XX: blank %20, CR %0D, LF %0A, 0xC7 %C7. "/", "?" and "=" stay as
    // written, so the line stays a single request line.
    EXPECT_TRUE(server.Requests()[0].starts_with("GET /a%20b%0D%0AX-Evil:%201/%C7%E0?q=1 HTTP/1.1\r\n"))
        << server.Requests()[0];
}

// The path of a request line without its slash, which the pool tests answer with: a reply meant for
// another request shows as the wrong body.
std::string PathOf(std::string_view request)
{
    // Skips the first blank and the slash. Example: "GET /one HTTP/1.1" gives start 5, next blank
    // at 8, so the path is "one".
    size_t start = request.find(' ') + 2;
    return std::string(request.substr(start, request.find(' ', start) - start));
}

// The body a fresh set of handles reads for `path`, as the program reads each document; "(failed)" if it fails.
std::string Fetch(const char* host, uint16_t port, const char* path, bool readWhole = true)
{
    // Fresh handles per call, so any connection kept between calls is kept by the library, not by
    // these handles.
    Exchange exchange(Exchange::Target{.host = host, .port = port, .path = path});
    exchange.SetTimeouts(2000);
    if (!exchange.Send())
        return "(failed)";
    if (!readWhole) {
        char first;
        DWORD count = 0;
        // Reads a single byte and leaves the rest unread. A failed read leaves count 0, so the
        // result is empty.
        Wininet().InternetReadFile(exchange.request, &first, 1, &count);
        return std::string(&first, count);
    }
    auto body = exchange.ReadAll();
    return body.failed ? "(failed)" : body.bytes;
}

TEST(WininetKeptConnection, ReusedOnlyForTheSamePlaceAfterAWholeResponse)
{
    using Reply = std::function<std::string(const std::string& path)>;
    Reply plain = [](const std::string& path) { return Response("200 OK", path); };
    // Answers each request on a connection with `reply` while the next comes soon: the server takes one
    // connection at a time, and a new one is accepted only once it lets the kept one go.
    auto serving = [](Reply reply) {
        // After each answer the script waits up to 500 ms for another request on the same
        // connection, then ends.
        return [reply](Connection& c) {
            do {
                auto request = c.ReadRequest();
                if (!request || !c.Send(reply(PathOf(*request))))
                    return;
            } while (c.AwaitMore(500ms));
        };
    };
    enum class Second { SameServer, OtherPort, OtherHost };
    struct Case {
        const char* what;
        ScriptedServer::Script script;
        bool readFirstWhole = true;
        Second second = Second::SameServer;
        // The number of connections that the first server sees over the whole row.
        int connections;  // at the first server
        const char* firstBody = "one";
    };
    // Shared through the shared_ptr, so every copy of the script counts the same connections. It
    // is reset at the top of each row.
    auto firstConnection = std::make_shared<std::atomic<int>>(0);
    Case cases[] = {
        {"two requests share one connection", serving(plain), true, Second::SameServer, 1},
        {"chunked and empty responses keep it too",
         serving([](const std::string& path) {
             return path == "one" ? "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\none\r\n0\r\n\r\n"
                                  : Response("200 OK", path);
         }),
         true, Second::SameServer, 1},
        {"the server closed it after the response",
         [](Connection& c) {
             if (auto request = c.ReadRequest())
                 c.Send(Response("200 OK", PathOf(*request)));
         },
         true, Second::SameServer, 2},
        {"the server timed it out as the next request came",
         [firstConnection](Connection& c) {
             // The first connection answers one request, then resets on the next. The client must
             // send that request again on a new connection, for two connections in all.
             if (++*firstConnection == 1) {
                 if (auto request = c.ReadRequest())
                     c.Send(Response("200 OK", PathOf(*request)));
                 if (c.ReadRequest())
                     c.Reset();
                 return;
             }
             if (auto request = c.ReadRequest())
                 c.Send(Response("200 OK", PathOf(*request)));
         },
         true, Second::SameServer, 2},
        {"the server said it closes", serving([](const std::string& path) {
             return Response("200 OK", path, "Connection: close\r\n");
         }),
         true, Second::SameServer, 2},
        {"the first response was not read whole", serving(plain), false, Second::SameServer, 2, "o"},
        {"the first response broke its chunks",
         serving([](const std::string& path) {
             return path == "one" ? "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\none\r\nzz\r\n"
                                  : Response("200 OK", path);
         }),
         true, Second::SameServer, 2, "(failed)"},
        {"bytes came past the first response",
         serving([](const std::string& path) {
             // An extra response follows the first one's end, so the connection holds unread bytes
             // and is not reused.
             return Response("200 OK", path) + (path == "one" ? Response("200 OK", "stale") : "");
         }),
         true, Second::SameServer, 2},
        {"another port", serving(plain), true, Second::OtherPort, 1},
        {"another host name for the same server", serving(plain), true, Second::OtherHost, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        *firstConnection = 0;
        ScriptedServer server(c.script);
        // Serves only the OtherPort rows. In every other row it must see no connection.
        ScriptedServer other(serving(plain));
        EXPECT_EQ(Fetch("127.0.0.1", server.Port(), "/one", c.readFirstWhole), c.firstBody);
        const char* host = c.second == Second::OtherHost ? "localhost" : "127.0.0.1";
        const uint16_t port = c.second == Second::OtherPort ? other.Port() : server.Port();
        EXPECT_EQ(Fetch(host, port, "/two"), "two");
        EXPECT_EQ(server.Connections(), c.connections);
        EXPECT_EQ(other.Connections(), c.second == Second::OtherPort ? 1 : 0);
        if (c.second == Second::OtherPort) {
            // The request to another port must not end the first server's kept connection: this
            // third fetch reuses it and the count stays 1.
            EXPECT_EQ(Fetch("127.0.0.1", server.Port(), "/three"), "three") << "the first server's connection kept";
            EXPECT_EQ(server.Connections(), 1);
        }
    }
}

TEST(WininetResources, NoDescriptorIsLeftOpen)
{
    {
        // The warm-up exchange opens whatever descriptors the library keeps for good, before the
        // count is taken.
        ScriptedServer warmUp(Answer(Response("200 OK", "w")));
        // The temporary's handles close at the end of this statement.
        Exchange(warmUp.Port()).Send();
    }
    // A kept connection whose server has closed it is let go at the next request.
    const auto closedKeptOnesLetGo = [] { Exchange(UnusedLoopbackPort()).Send(); };
    closedKeptOnesLetGo();
    // Taken after the kept connection from the warm-up has been let go.
    const int before = OpenDescriptorCount();
    {
        // The first request on a connection gets "abc". A second request on it gets a reset, so
        // each later exchange meets a kept connection that breaks.
        ScriptedServer server([](Connection& c) {
            if (!c.ReadRequest())
                return;
            c.Send(Response("200 OK", "abc"));
            if (c.ReadRequest())
                c.Reset();
        });
        for (int i = 0; i < 3; ++i) {
            Exchange exchange(server.Port());
            exchange.SetTimeouts(300);
            exchange.Send();
            exchange.ReadAll();
        }
        // A refused connection must also leave no descriptor behind.
        Exchange refused(UnusedLoopbackPort());
        refused.Send();
    }
    closedKeptOnesLetGo();
    // The count must match once the second call has let go of kept connections to the now-closed
    // server.
    EXPECT_EQ(OpenDescriptorCount(), before);
}

}  // namespace
