/*
 * Starts and watches child processes for the tests. ChildProcess forks and execs a program in its
 * own process group, with a chosen environment and output files; it waits with a time limit and
 * kills the process, and possibly its group, when destroyed. RunToEnd and CommandOutput build on
 * it to run a command to completion and capture its output. FindWindows, WaitForWindow,
 * PressReturnIn and RequestClose find and drive X windows by title through xdotool and Xlib.
 * RecordingOpener places a recording xdg-open on PATH, StartLocalServer starts the Python server,
 * and the waiting helpers poll through PollUntil.
 */
#include "tests/support/program_runner.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/support/text_and_files.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

// Copies the test's own environment, then applies the removals before the changes, so a name that
// is both removed and changed ends up with the changed value. Entries without '=' are skipped.
std::map<std::string, std::string> EnvironmentWith(const std::vector<std::pair<std::string, std::string>>& changes,
                                                   const std::vector<std::string>& removed)
{
    std::map<std::string, std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        std::string_view text(*entry);
        const size_t equals = text.find('=');
        if (equals != std::string_view::npos)
            environment[std::string(text.substr(0, equals))] = std::string(text.substr(equals + 1));
    }
    for (const std::string& name : removed)
        environment.erase(name);
    for (const auto& [name, value] : changes)
        environment[name] = value;
    return environment;
}

// The file that execvp would run, found on the given PATH; resolved before fork, since the
// child of a threaded test may only make async-signal-safe calls.
std::string ResolveProgram(const std::string& name, const std::string& searchPath)
{
    // A name containing a slash is used as given, as execvp does. An empty PATH element means the
    // current directory.
    if (name.find('/') != std::string::npos)
        return name;
    std::stringstream folders(searchPath);
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        const std::string candidate = (folder.empty() ? "." : folder) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    // When no folder has an executable match, the bare name is returned; execve in the child then
    // fails, and the child ends with 127.
    return name;
}

// The pointers refer to the strings' own buffers, so the vector passed in must outlive the result
// and must not be resized.
std::vector<char*> NullTerminated(std::vector<std::string>& strings)
{
    std::vector<char*> pointers;
    for (std::string& text : strings)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

// A descriptor for a child's output, or -1 for the test's own.
int OpenOutput(const std::string& file)
{
    if (file.empty())
        return -1;
    // O_APPEND lets output and error share one file. O_CLOEXEC keeps the descriptor out of the
    // program except through the dup2 copies, which do not inherit the flag.
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        throw std::runtime_error("ChildProcess: cannot open " + file);
    return fd;
}

std::string EscapeRegex(const std::string& text)
{
    std::string escaped;
    for (const char c : text) {
        // Backslash-escapes regular-expression metacharacters so that xdotool matches the title
        // literally.
        if (std::string_view(".[]()*+?{}|^$\\").find(c) != std::string_view::npos)
            escaped += '\\';
        escaped += c;
    }
    return escaped;
}

}  // namespace

ChildProcess::ChildProcess(const Options& options)
{
    if (options.argv.empty())
        throw std::runtime_error("ChildProcess: no program given");
    // Everything the child needs is built before fork, so after fork the child only calls setpgid,
    // chdir, dup2, execve and _exit.
    const auto environment = EnvironmentWith(options.environment, options.removedVariables);
    const auto path = environment.find("PATH");
    std::string program = ResolveProgram(options.argv[0], path == environment.end() ? "" : path->second);
    std::vector<std::string> argv = options.argv;
    std::vector<std::string> envp;
    for (const auto& [name, value] : environment)
        envp.push_back(name + "=" + value);
    std::vector<char*> argvPointers = NullTerminated(argv);
    std::vector<char*> envpPointers = NullTerminated(envp);

    // The error file is opened first. If opening the output file then throws, the error descriptor
    // is closed before the exception leaves.
    const int error = OpenOutput(options.errorFile);
    int output = -1;
    try {
        output = OpenOutput(options.outputFile);
    } catch (...) {
        if (error >= 0)
            close(error);
        throw;
    }
    leftovers_ = options.leftovers;
    pid_ = fork();
    if (pid_ == 0) {
        // Its own process group, so that teardown reaches every process it starts.
        setpgid(0, 0);
        // 126 marks a failed chdir, which keeps it apart from 127, a failed execve.
        if (!options.workingDirectory.empty() && chdir(options.workingDirectory.c_str()) != 0)
            _exit(126);
        if (output >= 0)
            dup2(output, STDOUT_FILENO);
        // Without an error file, stderr follows stdout into the output file. With only an error
        // file, stdout stays the test's own.
        if (error >= 0 || output >= 0)
            dup2(error >= 0 ? error : output, STDERR_FILENO);
        execve(program.c_str(), argvPointers.data(), envpPointers.data());
        _exit(127);
    }
    // The parent closes both descriptors, since the child holds its own copies.
    if (error >= 0)
        close(error);
    if (output >= 0)
        close(output);
    if (pid_ < 0)
        throw std::runtime_error("ChildProcess: fork failed");
    // The parent sets the group as well, so the group exists before the constructor returns
    // whichever process runs first; otherwise an immediate kill of the group could find none.
    setpgid(pid_, pid_);
}

// The moved-from object is left with pid -1, so its destructor and Kill do nothing.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), status_(other.status_), leftovers_(other.leftovers_)
{ }

ChildProcess::~ChildProcess()
{
    Kill();
}

std::optional<ExitStatus> ChildProcess::WaitForExit(std::chrono::milliseconds limit)
{
    // A decoded status is kept, because a child can be reaped only once and later waitpid calls
    // would fail.
    if (pid_ < 0 || status_)
        return status_;
    PollUntil(limit, [&] {
        int raw = 0;
        // WNOHANG makes each poll return at once, with 0 while the child is still running.
        if (waitpid(pid_, &raw, WNOHANG) != pid_)
            return false;
        status_ = DecodeWaitStatus(raw);
        return true;
    });
    return status_;
}

void ChildProcess::Kill()
{
    if (pid_ < 0)
        return;
    // Also after the leader has ended: helpers it started may still be running in its group.
    if (leftovers_ == Options::Leftovers::Killed || !status_)
        kill(-pid_, SIGKILL);
    // Reaps a leader that is still running, retrying waitpid when a signal interrupts it.
    if (!status_) {
        kill(pid_, SIGKILL);
        int raw = 0;
        while (waitpid(pid_, &raw, 0) < 0 && errno == EINTR) { }
        status_ = DecodeWaitStatus(raw);
    }
}

// Scans /proc once to map each live process to its parent and to collect those whose command name
// equals `command`. It then walks each one's parent chain up to `ancestor`, or until it passes pid
// 1.
std::vector<pid_t> DescendantsNamed(pid_t ancestor, const std::string& command)
{
    std::map<pid_t, pid_t> parents;
    std::vector<pid_t> named;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const std::string stat = ReadFile(entry.path() / "stat");
        // The command name may hold blanks and parentheses: the fields go on after the last ')'.
        const size_t open = stat.find('(');
        const size_t close = stat.rfind(')');
        // The state follows ") ", so "Z " at close + 2 marks a zombie, which is skipped.
        if (open == std::string::npos || close == std::string::npos || stat.compare(close + 2, 2, "Z ") == 0)
            continue;
        const pid_t pid = std::stoi(name);
        // The parent pid is the field after the one-letter state, at close + 4. For example, "42
        // (sh) S 7 ..." gives parent 7.
        parents[pid] = std::atoi(stat.c_str() + close + 4);
        if (stat.compare(open + 1, close - open - 1, command) == 0)
            named.push_back(pid);
    }
    std::vector<pid_t> descendants;
    for (pid_t pid : named) {
        pid_t up = pid;
        while (up > 1 && up != ancestor)
            up = parents.contains(up) ? parents[up] : 0;
        // The ancestor itself is left out even when its own name matches.
        if (up == ancestor && pid != ancestor)
            descendants.push_back(pid);
    }
    return descendants;
}

CommandRun RunToEnd(ChildProcess::Options options, std::chrono::milliseconds limit)
{
    // The output files live in a temporary folder that exists only for this call.
    TemporaryFolder outputs;
    options.outputFile = outputs / "output";
    options.errorFile = outputs / "error";
    CommandRun run;
    try {
        ChildProcess child(options);
        // On timeout the child is killed, and the zero-limit wait then returns the status that
        // Kill recorded.
        if (!child.WaitForExit(limit))
            child.Kill();
        run.status = child.WaitForExit(std::chrono::milliseconds(0));
    } catch (const std::exception& error) {
        // A failure to start returns with failure set and with no status or output.
        run.failure = error.what();
        return run;
    }
    run.output = ReadFile(options.outputFile);
    run.errorOutput = ReadFile(options.errorFile);
    return run;
}

std::string CommandOutput(const std::vector<std::string>& argv)
{
    // Leftovers::Left keeps alive any helpers the command left running in its group after it
    // exits.
    return RunToEnd({.argv = argv, .leftovers = ChildProcess::Options::Leftovers::Left}).output;
}

std::string CopyIntoRunDirectory(const std::string& executable, const std::string& folder)
{
    const fs::path target = fs::path(folder) / fs::path(executable).filename();
    fs::copy_file(executable, target, fs::copy_options::overwrite_existing);
    return target.string();
}

std::vector<std::string> FolderEntries(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string StoredDosAttributes(const std::string& path)
{
    char text[64];
    // Reads the attribute without following a symlink. A missing attribute, or one longer than 64
    // bytes, gives an empty string.
    const ssize_t length = lgetxattr(path.c_str(), "user.DOSATTRIB", text, sizeof text);
    return length < 0 ? std::string() : std::string(text, static_cast<size_t>(length));
}

RecordingOpener::RecordingOpener()
{
    const std::string calls = folder_.Path() + "/calls";
    fs::create_directory(calls);
    const std::string script = folder_.Path() + "/xdg-open";
    // Each call first writes to a hidden temporary file and renames it to call.<nanoseconds>.<pid>
    // only once it is complete, so Calls never reads a half-written record.
    std::ofstream(script) << "#!/bin/sh\n"
                             "# Records this call's arguments, each followed by a NUL, in a file of its own.\n"
                             "tmp=$(mktemp '"
                          << calls
                          << "/.call.XXXXXX') || exit 1\n"
                             "printf '%s\\0' \"$@\" > \"$tmp\"\n"
                             "mv \"$tmp\" '"
                          << calls << "'/call.$(date +%s%N).$$\n";
    // The script must be executable for the PATH lookup to find it.
    fs::permissions(script, fs::perms::owner_all, fs::perm_options::add);
}

std::string RecordingOpener::SearchPath() const
{
    const char* path = std::getenv("PATH");
    // Without a PATH in the test's environment, /usr/bin and /bin follow the recording folder.
    return folder_.Path() + ":" + (path ? path : "/usr/bin:/bin");
}

std::vector<std::vector<std::string>> RecordingOpener::Calls() const
{
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(folder_.Path() + "/calls")) {
        // Skips the ".call." temporaries that are still being written.
        if (entry.path().filename().string().starts_with("call."))
            files.push_back(entry.path().string());
    }
    // Names share the same time prefix, so sorting orders the calls by the time each was recorded.
    std::sort(files.begin(), files.end());
    std::vector<std::vector<std::string>> calls;
    for (const std::string& file : files) {
        const std::string bytes = ReadFile(file);
        std::vector<std::string> arguments;
        size_t start = 0;
        // Each argument ends in a NUL, so "a\0b\0" gives {"a", "b"}.
        for (size_t end; (end = bytes.find('\0', start)) != std::string::npos; start = end + 1)
            arguments.push_back(bytes.substr(start, end - start));
        calls.push_back(std::move(arguments));
    }
    return calls;
}

bool RecordingOpener::WaitForCalls(size_t count, std::chrono::milliseconds limit) const
{
    return PollUntil(limit, [&] { return Calls().size() >= count; });
}

bool WaitForPort(int port, std::chrono::milliseconds limit)
{
    return PollUntil(limit, [&] {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(port));
        const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        close(fd);
        return connected;
    });
}

bool WaitForFile(const std::string& path, std::chrono::milliseconds limit)
{
    return PollUntil(limit, [&] {
        std::error_code error;
        // A file that exists but is still empty does not count.
        return fs::file_size(path, error) > 0 && !error;
    });
}

std::vector<std::string> FindWindows(const std::string& utf8Title, std::optional<pid_t> pid, bool visibleOnly)
{
    std::vector<std::string> command = {"xdotool", "search"};
    if (visibleOnly)
        command.push_back("--onlyvisible");
    if (pid) {
        // --all makes xdotool require every condition together, so both the pid and the name must
        // match.
        command.insert(command.end(), {"--all", "--pid", std::to_string(*pid)});
    }
    // Anchoring and escaping mean only the exact title matches.
    command.insert(command.end(), {"--name", "^" + EscapeRegex(utf8Title) + "$"});
    std::vector<std::string> windows;
    // xdotool prints one window ID per line.
    std::stringstream lines(CommandOutput(command));
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty())
            windows.push_back(line);
    }
    return windows;
}

std::optional<std::string> WaitForWindow(const std::string& utf8Title, std::optional<pid_t> pid,
                                         std::chrono::milliseconds limit)
{
    std::optional<std::string> found;
    PollUntil(limit, [&] {
        auto windows = FindWindows(utf8Title, pid);
        if (!windows.empty())
            found = windows.front();
        return found.has_value();
    });
    return found;
}

void PressReturnIn(const std::string& window)
{
    // Real key events through XTEST: toolkits may ignore events sent to a window directly.
    CommandOutput({"timeout", "10", "xdotool", "windowfocus", "--sync", window, "key", "--clearmodifiers", "Return"});
}

void RequestClose(const std::string& window)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return;
    XEvent event{};
    event.xclient.type = ClientMessage;
    // The window string is a decimal ID, as xdotool prints it; stoul throws on anything else.
    event.xclient.window = std::stoul(window);
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    // WM_DELETE_WINDOW sent under WM_PROTOCOLS is what a window manager sends for the title bar's
    // close button.
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, event.xclient.window, False, NoEventMask, &event);
    // XCloseDisplay flushes the queued event before the connection closes.
    XCloseDisplay(display);
}

bool StartLocalServer(std::optional<ChildProcess>& server, const std::string& script,
                      const std::vector<std::string>& arguments, const std::string& folder)
{
    using namespace std::chrono_literals;
    const std::string ready = folder + "/server.ready";
    std::vector<std::string> argv = {"python3", script, "--port", "8713", "--ready-file", ready};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // Up to 12 attempts, each waiting up to 20 s for the ready file. emplace destroys the previous
    // ChildProcess, which kills it. A server that has already exited is retried after 5 s.
    for (int attempt = 0; attempt < 12; ++attempt) {
        server.emplace(ChildProcess::Options{argv, "", {}, folder + "/server.out"});
        if (WaitForFile(ready, 20s))
            return true;
        if (server->WaitForExit(0ms))
            std::this_thread::sleep_for(5s);
    }
    return false;
}
