/*
 * Routes storage failures to a chosen descriptor: CaptureStorageFailures stores it and installs
 * WriteMessageAndExit, which writes the whole message, retrying partial writes, then exits with
 * kFatalErrorExitCode.
 */
#include "tests/values/fatal_error_capture.h"

#include <unistd.h>

#include <string_view>

#include "values/values.h"

namespace {

int messageFd = 2;

void WriteMessageAndExit(const char* message)
{
    std::string_view bytes = message;
    while (!bytes.empty()) {
        ssize_t written = write(messageFd, bytes.data(), bytes.size());
        if (written <= 0)
            break;
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    _exit(kFatalErrorExitCode);
}

}  // namespace

void CaptureStorageFailures(int fd)
{
    messageFd = fd;
    SetStorageFailureHandler(WriteMessageAndExit);
}
