// The real program against hostile game pages from the local server: whatever question a page
// keeps up, closing the main window ends the program with 0, and nothing is downloaded.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/program_fixture.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string kSaveDialogTitle = Utf8(u8"保存来自 127.0.0.1 的文件“bashrc”");

// Files anywhere under `folder` that hold an answer of the server's /attachment.
std::vector<std::string> DownloadedFiles(const std::string& folder)
{
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder, fs::directory_options::skip_permission_denied))
        if (entry.is_regular_file() && ReadFile(entry.path()).find("GET /attachment?") != std::string::npos)
            files.push_back(entry.path().string());
    return files;
}

void PressEscapeIn(const std::string& window)
{
    CommandOutput({"timeout", "10", "xdotool", "windowfocus", "--sync", window, "key", "--clearmodifiers", "Escape"});
}

struct Case {
    const char* name;
    const char* page;  // under tests/app/pages/
    bool cancelOnce;  // the user turns the first question down before closing
};

void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.name;
}

class HostilePage : public ProgramRun, public ::testing::WithParamInterface<Case> {
protected:
    HostilePage() : ProgramRun({QY_PROGRAM, QY_LIBRARY_DIR, QY_LOCAL_SERVER}) { }
};

TEST_P(HostilePage, ClosingTheWindowEndsTheProgramWithNothingDownloaded)
{
    const Case& c = GetParam();
    StartServer({"--game-page", std::string(QY_TEST_PAGES) + "/" + c.page});
    const std::string program = CopyIntoRunDirectory(files_.program, runDirectory_);
    // A download would land in the scratch folder.
    std::vector<std::pair<std::string, std::string>> environment = ProgramEnvironment(files_.libraryDir);
    environment.emplace_back("HOME", scratch_.Path());
    ChildProcess run({{program}, runDirectory_, environment, OutputPath()});

    const std::optional<std::string> window = WaitForWindow(kWindowTitle, run.Pid(), 90s);
    ASSERT_TRUE(window) << "the main window never appeared";
    std::optional<std::string> question = WaitForWindow(kSaveDialogTitle, run.Pid(), 30s);
    ASSERT_TRUE(question) << "the page's download asked nothing";
    if (c.cancelOnce) {
        PressEscapeIn(*question);
        // The page goes on starting downloads, refused now without a question.
        std::this_thread::sleep_for(1500ms);
        EXPECT_EQ(FindWindows(kSaveDialogTitle, run.Pid()), std::vector<std::string>{}) << "asked again unasked";
    }

    RequestClose(*window);
    const std::optional<ExitStatus> status = run.WaitForExit(15s);
    ASSERT_TRUE(status) << "the program did not end after its window was closed";
    EXPECT_TRUE(status->exited && status->code == 0) << Describe(*status);
    EXPECT_EQ(DownloadedFiles(scratch_.Path()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(, HostilePage,
                         ::testing::Values(Case{"OneDownload", "one_download.htm", false},
                                           Case{"ADownloadEvery150ms", "downloads_unasked.htm", false},
                                           Case{"ADownloadEvery150msAfterACancel", "downloads_unasked.htm", true}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
