#include "net/update_check.h"

#include <string_view>

#include "build_config.h"
#include "net/http_request.h"
#include "runtime/runtime.h"

Text UpdateFlag;
Text DownloadAddress;

namespace {

bool StartsWithIgnoringCase(std::string_view bytes, std::string_view prefix)
{
    if (bytes.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        const char byte = bytes[i] >= 'A' && bytes[i] <= 'Z' ? static_cast<char>(bytes[i] - 'A' + 'a') : bytes[i];
        if (byte != prefix[i])
            return false;
    }
    return true;
}

}  // namespace

void FetchUpdateInfo()
{
    // Each document is read only as far as the decision can depend on it: an endless one costs no memory.
    UpdateFlag = HttpRequestTextUpTo(UPDATE_SERVER_ORIGIN "/kestu/713.txt", 1);
    DownloadAddress = HttpRequestTextUpTo(UPDATE_SERVER_ORIGIN "/kestu/dizhi.txt", kLongestAddress);
}

Text DownloadAddressToOpen(TextRef address)
{
    std::string_view bytes = address.View();
    // Never a cut-off address: a document past the longest argument the system passes is not opened at all.
    if (bytes.size() > kLongestAddress)
        return {};
    while (!bytes.empty() &&
           (bytes.back() == ' ' || bytes.back() == '\t' || bytes.back() == '\r' || bytes.back() == '\n'))
        bytes.remove_suffix(1);

    // The address comes over plain HTTP: anything but a web address could open a file or start a program.
    if (!StartsWithIgnoringCase(bytes, "http://") && !StartsWithIgnoringCase(bytes, "https://"))
        return {};
    for (const char byte : bytes) {
        const auto value = static_cast<unsigned char>(byte);
        if (value < 0x20 || value == 0x7F)
            return {};
    }
    return Text::FromBytes(bytes);
}

bool IsLatestRelease()
{
    return CompareTextExact(UpdateFlag, "1") == 0;
}

void CheckForUpdate()
{
    if (IsLatestRelease())
        return;
    ShowMessage("发现最新版本！请点击确定后下载最新版。", 0);
    const Text address = DownloadAddressToOpen(DownloadAddress);
    if (!address.IsAbsent())
        OpenAddress(address);
    EndProgram(0);
}
