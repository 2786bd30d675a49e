// HttpRequestText over https against a local TLS server: a certificate that the trust store vouches
// for, for the host asked for, over TLS 1.2 or newer with a key of at least 2048 bits, is accepted; any
// other counts as an unreachable server.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "net/http_request.h"
#include "tests/support/loopback_server.h"
#include "tests/support/program_runner.h"
#include "tests/support/test_certificates.h"
#include "tests/support/text_and_files.h"

namespace {

using namespace std::chrono_literals;

class HttpsRequest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        certificates_ = new Certificates;
        // The one trust store of this process: only the test's CA.
        setenv("SSL_CERT_FILE", certificates_->Path("ca", ".pem").c_str(), 1);
    }

    // Serves with the named certificate; the port it listens on.
    int StartServer(const std::string& certificate, const std::vector<std::string>& extra = {})
    {
        const std::string ready = scratch_.Path() + "/port";
        std::vector<std::string> argv = {"python3", QY_TLS_SERVER, "--cert", certificates_->Path(certificate, ".pem"),
                                         "--key", certificates_->Path(certificate, ".key"), "--ready-file", ready,
                                         "--log", LogPath()};
        argv.insert(argv.end(), extra.begin(), extra.end());
        server_ = std::make_unique<ChildProcess>(ChildProcess::Options{
            argv,
            "",
            {},
            ""});
        EXPECT_TRUE(WaitForFile(ready, 20s)) << "the TLS server did not start";
        return std::atoi(ReadFile(ready).c_str());
    }

    std::string LogPath() const { return scratch_.Path() + "/requests.log"; }

    static Certificates* certificates_;
    TemporaryFolder scratch_;
    std::unique_ptr<ChildProcess> server_;
};

Certificates* HttpsRequest::certificates_ = nullptr;

TEST_F(HttpsRequest, OnlyAVerifiedCertificateForTheHostGetsTheRequest)
{
    struct Row {
        const char* certificate;
        const char* expected;
        std::vector<std::string> serverArguments;
    } rows[] = {
        {"good", "1", {}},
        {"good", "1", {"--max-version", "1.2"}},
        {"good", "", {"--max-version", "1.1"}},
        {"good", "", {"--max-version", "1.0"}},
        {"rsa-2048", "1", {}},
        {"rsa-1024", "", {}},
        {"wrong-name", "", {}},
        {"self-signed", "", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.certificate) + (row.serverArguments.empty() ? "" : " TLS " + row.serverArguments[1]));
        const int port = StartServer(row.certificate, row.serverArguments);
        ASSERT_GT(port, 0);
        const std::string url = "https://127.0.0.1:" + std::to_string(port) + "/kestu/713.txt";
        EXPECT_EQ(HttpRequestTextUpTo(url.c_str(), 1).View(), row.expected);
        const std::string log = ReadFile(LogPath());
        if (*row.expected) {
            EXPECT_TRUE(log.starts_with("GET /kestu/713.txt HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                        "\r\n"))
                << log;
            EXPECT_NE(log.find("\r\nReferer: " + url + "\r\n"), std::string::npos) << log;
        } else {
            EXPECT_EQ(log, "") << "a request went to a server that could not prove who it is";
        }
        server_.reset();
        std::remove(LogPath().c_str());
        std::remove((scratch_.Path() + "/port").c_str());
    }
}

// A document asked for over TLS never comes over plain http, whatever a redirect says.
TEST_F(HttpsRequest, ARedirectDownToPlainHttpIsNotFollowed)
{
    LoopbackServer plain(Reply(HttpResponse("1")));
    const std::string plainFlag = plain.Address("/kestu/713.txt");
    const int port = StartServer("good", {"--redirect", "/down=" + plainFlag, "--redirect",
                                          "/across=https://127.0.0.1:{port}/kestu/713.txt"});
    ASSERT_GT(port, 0);
    const std::string base = "https://127.0.0.1:" + std::to_string(port);
    EXPECT_EQ(HttpRequestTextUpTo((base + "/across").c_str(), 1).View(), "1") << "https to https is followed";
    EXPECT_EQ(HttpRequestTextUpTo((base + "/down").c_str(), 1).View(), "");
    EXPECT_TRUE(plain.Requests().empty()) << "the plain server was asked";
}

}  // namespace
