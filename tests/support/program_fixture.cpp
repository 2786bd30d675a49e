/*
 * Defines the titles the suites compare windows and boxes against, along with the steps of the
 * ProgramRun fixture. SetUp creates a scratch run directory plus cache, data and config folders.
 * ProgramEnvironment points the XDG variables at those folders, so each run's files land in the
 * scratch area. StartWithFlashPlayer copies the program there and starts it with that environment.
 * TearDown prints the program's and the server's output files only when the test failed.
 */
#include "tests/support/program_fixture.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>

namespace fs = std::filesystem;

const std::string kWindowTitle = Utf8(u8"霜岭群英录青柚修改器v3.6最新版");
const std::string kUpdateBoxTitle = Utf8(u8"信息：");
const std::string kFatalBoxTitle = Utf8(u8"错误");
const std::string kEngineName = "SkinH_EL.dll";

std::string Describe(const ExitStatus& status)
{
    return (status.exited ? "exit code " : "signal ") + std::to_string(status.code);
}

void ProgramRun::SetUp()
{
    // ASSERT in SetUp ends the test before it runs when no display is set.
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X display: run under xvfb-run";
    runDirectory_ = scratch_.Path() + "/run";
    for (const std::string& folder :
         {runDirectory_, scratch_.Path() + "/cache", scratch_.Path() + "/data", scratch_.Path() + "/config"})
        fs::create_directories(folder);
}

void ProgramRun::TearDown()
{
    if (HasFailure()) {
        std::cout << "--- program output\n" << ReadFile(OutputPath());
        std::cout << "--- server output\n" << ReadFile(scratch_.Path() + "/server.out");
    }
}

void ProgramRun::StartServer(const std::vector<std::string>& arguments)
{
    if (!StartLocalServer(server_, files_.localServer, arguments, scratch_.Path()))
        FAIL() << "the local server did not start (is port 8713 taken?)";
}

std::vector<std::pair<std::string, std::string>> ProgramRun::ProgramEnvironment(const std::string& libraryPath) const
{
    // PATH puts the RecordingOpener's folder first, so the program's xdg-open calls reach the
    // recording script instead of any other.
    return {{"LD_LIBRARY_PATH", libraryPath},
            {"PATH", opener_.SearchPath()},
            {"XDG_CACHE_HOME", scratch_.Path() + "/cache"},
            {"XDG_DATA_HOME", scratch_.Path() + "/data"},
            {"XDG_CONFIG_HOME", scratch_.Path() + "/config"}};
}

std::string ProgramRun::ProgramInRunDirectory() const
{
    return runDirectory_ + "/" + fs::path(files_.program).filename().string();
}

ChildProcess ProgramRun::StartWithFlashPlayer(const std::string& playerDir)
{
    const std::string program = CopyIntoRunDirectory(files_.program, runDirectory_);
    fs::create_directories(scratch_.Path() + "/share/qingyou");
    // The link puts the player folder at share/qingyou/flash_player beside the run directory
    // without copying it. create_directory_symlink throws if the link already exists.
    fs::create_directory_symlink(playerDir, scratch_.Path() + "/share/qingyou/flash_player");
    return ChildProcess({{program}, runDirectory_, ProgramEnvironment(files_.libraryDir), OutputPath()});
}
