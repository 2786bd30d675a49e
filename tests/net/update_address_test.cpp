#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "net/update_check.h"

namespace {

// `start` followed by 'a's to `length` bytes.
std::string Longest(const std::string& start, size_t length)
{
    return start + std::string(length - start.size(), 'a');
}

struct AddressRow {
    std::string received;
    std::optional<std::string> opened;  // none: nothing may be opened
};

TEST(DownloadAddressToOpen, OpensOnlyWebAddressesWithoutControlCharacters)
{
    const AddressRow rows[] = {
        // web addresses, in any letter case, pass unchanged
        {"http://127.0.0.1:8713/download.html", "http://127.0.0.1:8713/download.html"},
        {"HTTPS://example.com/a b", "HTTPS://example.com/a b"},
        {"http://下载.example/新版", "http://下载.example/新版"},
        // trailing blanks and line ends are dropped
        {"http://x/\r\n", "http://x/"},
        {"http://x/ \t\r\n\n", "http://x/"},
        // anything else could open a file or start a program
        {"", std::nullopt},
        {"\r\n", std::nullopt},
        {"file:///etc/passwd", std::nullopt},
        {"/usr/bin/xterm", std::nullopt},
        {"ftp://x/", std::nullopt},
        {"http:/x", std::nullopt},
        {"httpx://x", std::nullopt},
        {" http://x/", std::nullopt},
        {"javascript:alert(1)//http://", std::nullopt},
        // control characters inside the address
        {"http://x/\r\nfile:///etc/passwd", std::nullopt},
        {"http://x/\ty", std::nullopt},
        {"http://x/\x1b[0m", std::nullopt},
        {"http://x/\x7f", std::nullopt},
        // the longest argument the system passes, and never a cut-off address
        {Longest("http://x/", kLongestAddress), Longest("http://x/", kLongestAddress)},
        {Longest("http://x/", kLongestAddress + 1), std::nullopt},
        {Longest("http://x/", kLongestAddress - 1) + "\r\n", std::nullopt},
    };
    for (const AddressRow& row : rows) {
        SCOPED_TRACE("address \"" + row.received.substr(0, 40) + "\" of " + std::to_string(row.received.size()));
        const Text opened = DownloadAddressToOpen(row.received.c_str());
        if (row.opened)
            EXPECT_TRUE(opened.View() == *row.opened);
        else
            EXPECT_TRUE(opened.IsAbsent()) << "would open \"" << opened.View() << "\"";
    }
}

}  // namespace
