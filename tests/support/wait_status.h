// How a child process ended, read from the status that waitpid gives: one reading for every test.
#pragma once

#include <sys/wait.h>

struct ExitStatus {
    bool exited = false;  // false: ended by a signal
    int code = 0;  // the exit code, or the signal's number

    // As a shell reports it: the exit code, or 128 and the signal's number.
    int ShellCode() const { return exited ? code : 128 + code; }
};

inline ExitStatus DecodeWaitStatus(int raw)
{
    return WIFEXITED(raw) ? ExitStatus{true, WEXITSTATUS(raw)} : ExitStatus{false, WTERMSIG(raw)};
}
