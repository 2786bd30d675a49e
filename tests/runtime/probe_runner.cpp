#include "tests/runtime/probe_runner.h"

#include <algorithm>
#include <sstream>

#include "tests/support/program_runner.h"

namespace {

std::string Unescape(const std::string& value)
{
    std::string plain;
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\' || i + 1 == value.size()) {
            plain += value[i];
            continue;
        }
        char next = value[++i];
        plain += next == 'r' ? '\r' : next == 'n' ? '\n' : next;
    }
    return plain;
}

}  // namespace

std::string ProgramRun::Value(const std::string& key) const
{
    for (const auto& [k, v] : lines) {
        if (k == key)
            return v;
    }
    return "<none>";
}

size_t ProgramRun::Count(const std::string& key) const
{
    return std::count_if(lines.begin(), lines.end(), [&](const auto& line) { return line.first == key; });
}

int ProgramRun::PositionOf(const std::string& key, const std::string& value) const
{
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].first == key && lines[i].second == value)
            return static_cast<int>(i);
    }
    return -1;
}

ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const std::string& workingDirectory)
{
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // What the program starts in the background (an opener, say) is the test's to look at afterwards.
    const CommandRun command = RunToEnd({.argv = argv,
                                         .workingDirectory = workingDirectory,
                                         .leftovers = ChildProcess::Options::Leftovers::Left});
    ProgramRun run;
    run.started = command.status.has_value();
    if (!run.started) {
        run.errorOutput = command.failure;
        return run;
    }
    run.exitCode = command.ShellCode();
    run.errorOutput = command.errorOutput;
    std::istringstream output(command.output);
    for (std::string line; std::getline(output, line);) {
        size_t equals = line.find('=');
        if (equals != std::string::npos)
            run.lines.emplace_back(line.substr(0, equals), Unescape(line.substr(equals + 1)));
    }
    return run;
}

std::string Describe(const ProgramRun& run)
{
    std::string text = "exit code " + std::to_string(run.exitCode) + "\n";
    for (const auto& [key, value] : run.lines)
        text += "  " + key + "=" + value + "\n";
    if (!run.errorOutput.empty())
        text += "standard error:\n" + run.errorOutput;
    return text;
}
