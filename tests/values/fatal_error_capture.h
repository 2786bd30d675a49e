// A storage-failure handler for the tests: it writes the message to a descriptor and exits.
#pragma once

inline constexpr int kFatalErrorExitCode = 255;

// From now on a storage failure writes its message bytes to `fd` and exits with kFatalErrorExitCode.
void CaptureStorageFailures(int fd);
