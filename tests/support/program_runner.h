// Running a program, or any helper such as a local server, as a child of a test: in a run
// directory of its own, with its own environment, under the current DISPLAY; finding its
// windows with xdotool; always stopped on teardown.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
// Durations without <chrono>, whose C++20 "\u00b5s" suffix cannot be encoded in GBK.
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/temporary_folder.h"
#include "tests/support/wait_status.h"

class ChildProcess {
public:
    struct Options {
        std::vector<std::string> argv{};  // argv[0] without "/" is searched on the child's PATH
        std::string workingDirectory{};  // empty: the test's own
        std::vector<std::pair<std::string, std::string>> environment{};  // set on top of the test's
        std::string outputFile{};  // standard output and error go there; empty: the test's
        std::string errorFile{};  // standard error alone goes there instead; empty: with standard output
        std::vector<std::string> removedVariables{};  // taken out of the test's environment
        // Whether teardown also kills what the child left running in its process group once it has ended.
        enum class Leftovers { Killed, Left } leftovers = Leftovers::Killed;
    };

    // Throws std::runtime_error when the child cannot be started.
    explicit ChildProcess(const Options& options);
    // Kills the child and everything it started in its process group.
    ~ChildProcess();
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&&) = delete;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t Pid() const { return pid_; }
    // nullopt while it still runs after the limit.
    std::optional<ExitStatus> WaitForExit(std::chrono::milliseconds limit);
    void Kill();

private:
    pid_t pid_ = -1;
    std::optional<ExitStatus> status_;
    Options::Leftovers leftovers_ = Options::Leftovers::Killed;
};

// Living processes that `ancestor` started, or their descendants, whose command name (as the
// kernel keeps it, cut to 15 bytes) is `command`.
std::vector<pid_t> DescendantsNamed(pid_t ancestor, const std::string& command);

// A command run to its end: how it ended, and what it wrote.
struct CommandRun {
    std::optional<ExitStatus> status;  // nullopt when it could not be started
    std::string failure;  // why it could not be started
    std::string output;
    std::string errorOutput;

    // As a shell reports it; -1 when it could not be started.
    int ShellCode() const { return status ? status->ShellCode() : -1; }
};

// Runs a command to its end (killed at the limit), its standard output and error kept apart.
CommandRun RunToEnd(ChildProcess::Options options, std::chrono::milliseconds limit = std::chrono::minutes(2));

// Runs a command to its end and gives its standard output (empty when it fails).
std::string CommandOutput(const std::vector<std::string>& argv);

// Polls `ready` every 50 ms until it holds or the limit has passed; false when it never held.
template <typename Ready> bool PollUntil(std::chrono::milliseconds limit, Ready ready)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (ready())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// Copies the executable into `folder`, so that the program's run directory is a scratch one.
std::string CopyIntoRunDirectory(const std::string& executable, const std::string& folder);
// The names of what a folder holds, sorted.
std::vector<std::string> FolderEntries(const std::string& folder);
// The DOS attributes of an entry as stored: the text of user.DOSATTRIB, empty when it has none.
std::string StoredDosAttributes(const std::string& path);

// A stand-in "xdg-open" that records the arguments of every call instead of opening anything.
class RecordingOpener {
public:
    RecordingOpener();
    // The child's PATH: the stand-in's folder first, then the test's PATH.
    std::string SearchPath() const;
    // The arguments of each call so far, in the order of the calls.
    std::vector<std::vector<std::string>> Calls() const;
    // Waits until at least `count` calls have been recorded.
    bool WaitForCalls(size_t count, std::chrono::milliseconds limit) const;

private:
    TemporaryFolder folder_;
};

// Waits until something accepts connections on 127.0.0.1 at the port.
bool WaitForPort(int port, std::chrono::milliseconds limit);
// Waits until the file exists and is not empty.
bool WaitForFile(const std::string& path, std::chrono::milliseconds limit);

// X windows of the current DISPLAY whose title is exactly `utf8Title`; with `pid`, only the
// windows of that process. Only mapped (shown) windows unless `visibleOnly` is false.
std::vector<std::string> FindWindows(const std::string& utf8Title, std::optional<pid_t> pid = std::nullopt,
                                     bool visibleOnly = true);
// The first such window, waiting for it up to the limit.
std::optional<std::string> WaitForWindow(const std::string& utf8Title, std::optional<pid_t> pid,
                                         std::chrono::milliseconds limit);
// Gives the window the keyboard focus and presses Return, which answers a box's default button.
void PressReturnIn(const std::string& window);
// Asks the window to close, as a window manager does for its close button or Alt+F4.
void RequestClose(const std::string& window);

// Starts the bundled local server (`script`) on 127.0.0.1:8713 with these arguments, its output
// in `folder`/server.out, and waits until it listens. Another run on this machine may hold the
// port for a while, so it tries again until the port is free. False when it never listened.
bool StartLocalServer(std::optional<ChildProcess>& server, const std::string& script,
                      const std::vector<std::string>& arguments, const std::string& folder);
