// Where the web view keeps what pages store: a folder of the user's alone, or, where none can be had, memory
// with one line said; never a folder that others can read.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "platform/linux/site_data.h"
#include "tests/support/standard_error_copy.h"
#include "tests/support/temporary_folder.h"

namespace {

namespace fs = std::filesystem;

// The line expected on standard error whenever the data falls back to memory.
constexpr char kInMemory[] = "网页数据只保存在内存中";

// Returns permission bits, including setuid, setgid and sticky, or 0 when stat fails, so a missing
// folder never compares equal to 0700.
unsigned ModeOf(const fs::path& path)
{
    struct stat status { };
    return stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

TEST(SiteDataTest, TheDataFolderIsTheUsersAloneOrTheDataStaysInMemory)
{
    const struct {
        const char* what;
        std::function<void(const fs::path& base)> prepare;
        bool rootOnly;
        bool kept;           // on disk, in a folder of mode 0700
        const char* said;    // the failing call named in the line, when not kept
    } cases[] = {
        {"no folder yet", [](const fs::path&) { }, false, true, nullptr},
        {"an older folder that others can read",
         [](const fs::path& base) {
             // A folder of the user's own with mode 0755 is expected to be kept and narrowed to
             // 0700.
             fs::create_directories(base / "qingyou");
             fs::permissions(base / "qingyou", fs::perms(0755));
         },
         false, true, nullptr},
        {"the base is a file", [](const fs::path& base) { std::ofstream(base) << "not a folder"; }, false, false,
         "g_mkdir_with_parents"},
        {"a folder of another user that others can read",
         [](const fs::path& base) {
             fs::create_directories(base / "qingyou");
             fs::permissions(base / "qingyou", fs::perms(0755));
             // Giving the folder to user 65534 needs root, hence this case is marked rootOnly.
             ASSERT_EQ(chown((base / "qingyou").c_str(), 65534, 65534), 0);
         },
         true, false, "belongs to user 65534"},
    };
    for (const auto& [what, prepare, rootOnly, kept, said] : cases) {
        // Root-only cases are skipped silently when not running as root.
        if (rootOnly && geteuid() != 0)
            continue;
        // A new home for each case, so one case's folders never affect the next.
        const TemporaryFolder home;
        const fs::path data = fs::path(home.Path()) / "share";
        const fs::path cache = fs::path(home.Path()) / "cache";
        prepare(data);
        // Captures everything written to standard error while the manager is built, up to Take.
        StandardErrorCopy output;
        const platform::GObjectPtr<WebKitWebsiteDataManager> manager = platform::ui::SiteDataManager(data, cache);
        const std::string lines = output.Take();
        ASSERT_TRUE(manager) << what;
        // An ephemeral manager is the memory-only fallback, so it must be ephemeral exactly when
        // the data is not kept.
        EXPECT_EQ(webkit_website_data_manager_is_ephemeral(manager.get()), !kept) << what;
        if (kept) {
            EXPECT_EQ(ModeOf(data / "qingyou"), 0700u) << what;
            EXPECT_EQ(ModeOf(cache / "qingyou"), 0700u) << what;
            EXPECT_EQ(lines, "") << what;
        } else {
            EXPECT_NE(lines.find(said), std::string::npos) << what << "\n" << lines;
            EXPECT_NE(lines.find(kInMemory), std::string::npos) << what << "\n" << lines;
            // Checked only when the folder exists; when the base is a file none is ever made.
            if (fs::is_directory(data / "qingyou")) {
                EXPECT_EQ(ModeOf(data / "qingyou"), 0755u) << what << ": another user's folder is left as it is";
            }
        }
    }
}

}  // namespace
