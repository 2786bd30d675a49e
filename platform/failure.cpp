/*
 * Formats a Failure as its call, detail and system error text joined by ": ", skipping the empty
 * parts, and writes that line to standard error.
 */
#include <cstdio>

#include "platform/platform.h"

namespace platform {

std::string Describe(const Failure& failure)
{
    std::string text = failure.call;
    if (!failure.detail.empty())
        text += ": " + failure.detail;
    if (failure.error != 0)
        text += ": " + SystemErrorText(failure.error);
    return text;
}

void LogFailure(std::string_view about, const Failure& failure)
{
    // An empty `about` adds no prefix, so the line then starts with the failed call itself.
    const std::string line = (about.empty() ? "" : std::string(about) + ": ") + Describe(failure) + "\n";
    std::fputs(line.c_str(), stderr);
}

}  // namespace platform
