// The web view in a home of its own: where its site data goes, and what a page that sends it to a
// file to download can write. The local server's /attachment answers with a file to save.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include "platform/ui.h"
#include "tests/support/program_runner.h"

namespace {

namespace fs = std::filesystem;
namespace ui = platform::ui;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Set once by MakeHome before GTK starts. Every folder helper and the suite's server files are
// built from it, and main removes the whole tree after the tests.
fs::path home;

fs::path DataFolder()
{
    // Lies under the XDG_DATA_HOME that MakeHome sets. With a home of /tmp/qy-web-home-abc123 this
    // is /tmp/qy-web-home-abc123/.local/share/qingyou.
    return home / ".local/share/qingyou";
}
fs::path CacheFolder()
{
    return home / ".cache/qingyou";
}
fs::path DownloadFolder()
{
    return home / "Downloads";
}

// A fresh home: the data folder left 0755 by an older release, no cache folder yet, and a
// download folder named the way the desktop names it.
void MakeHome()
{
    // mkdtemp replaces the six X's in place, so the pattern must be a writable array and not a
    // string literal.
    char pattern[] = "/tmp/qy-web-home-XXXXXX";
    home = mkdtemp(pattern);
    fs::create_directories(DataFolder());
    // Set explicitly so the umask cannot change it. SiteDataFoldersAreTheUsersAlone expects 0700,
    // so the view must tighten a folder that already exists, not only create new ones with that
    // mode.
    fs::permissions(DataFolder(), fs::perms(0755));
    // An existing file, so the view finds the data folder already in use rather than empty.
    std::ofstream(DataFolder() / "cookies.sqlite") << "";
    fs::create_directories(DownloadFolder());
    fs::create_directories(home / ".config");
    // GLib reads the download folder from this file. ADownloadAsksFirstAndCancelWritesNothing
    // expects the chooser to open in exactly DownloadFolder().
    std::ofstream(home / ".config/user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n";
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home / ".cache").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    // Keeps the chooser from being forced through a portal, so it is a toplevel window of this
    // process that ShownFileChooser can find.
    unsetenv("GTK_USE_PORTAL");
}

// Runs one non-blocking iteration of the default main context per check, and sleeps 2 ms only when
// nothing was pending. A condition that already holds returns true even with a zero limit;
// reaching the deadline returns false.
bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s)
{
    const auto deadline = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() >= deadline)
            return false;
        if (!g_main_context_iteration(nullptr, FALSE))
            g_usleep(2000);
    }
    return true;
}

void PumpFor(std::chrono::milliseconds span)
{
    // The predicate never holds, so this just keeps events flowing for the whole span.
    PumpUntil([] { return false; }, span);
}

std::string ReadFile(const fs::path& path)
{
    // A file that does not exist yet reads as "", which the accepted-download poll relies on while
    // it waits.
    std::ifstream file(path, std::ios::binary);
    std::stringstream content;
    content << file.rdbuf();
    return content.str();
}

// Every file anywhere under the home, whatever its name, that holds the answer to `query` or
// carries the name the server gave it.
std::set<std::string> FilesOfDownload(const std::string& query)
{
    std::set<std::string> files;
    // Walks the entire home, including Downloads, the chosen folder and the data folders. An
    // unreadable subfolder is skipped instead of throwing.
    for (const auto& entry : fs::recursive_directory_iterator(home, fs::directory_options::skip_permission_denied)) {
        if (!entry.is_regular_file())
            continue;
        const std::string content = ReadFile(entry.path());
        // The body starts with the echoed request line, so "GET /attachment?accept " picks out one
        // test's file. The trailing space stops "accept" from matching a longer query.
        if (entry.path().filename().string().find("bashrc") != std::string::npos ||
            content.find("GET /attachment?" + query + " ") != std::string::npos)
            files.insert(entry.path().string());
    }
    return files;
}

GtkFileChooserDialog* ShownFileChooser()
{
    GtkFileChooserDialog* found = nullptr;
    GList* toplevels = gtk_window_list_toplevels();
    // When several choosers are visible, the last one in the list is returned.
    for (GList* item = toplevels; item; item = item->next)
        if (GTK_IS_FILE_CHOOSER_DIALOG(item->data) && gtk_widget_get_visible(GTK_WIDGET(item->data)))
            found = GTK_FILE_CHOOSER_DIALOG(item->data);
    g_list_free(toplevels);
    return found;
}

class WebViewTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // home is already set, because main calls MakeHome before RUN_ALL_TESTS.
        const std::string ready = home / "server-ready";
        server_ = new ChildProcess(ChildProcess::Options{
            {"python3", QY_LOCAL_SERVER, "--ready-file", ready}, "", {}, (home / "server.out").string()});
        ASSERT_TRUE(WaitForFile(ready, 15s)) << "the local server did not start on 127.0.0.1:8713";
        window_ = ui::CreateMainFrame({"web view", "WebViewTest", {0, 0, 800, 600}, {}});
        ASSERT_NE(window_, nullptr);
        // The one view is shared by all tests. The folder-mode test checks what the view has made
        // by the end of this setup, including the cache folder that MakeHome left out.
        view_ = ui::CreateWebView({window_, 0, {0, 0, 780, 560}, "view"});
        ASSERT_NE(view_, nullptr);
        ui::ShowWindow(window_);
        // Gives the window time to map and the view time to start before the first test.
        PumpFor(300ms);
    }

    static void TearDownTestSuite()
    {
        ui::DestroyWindow(window_);
        delete server_;
        std::error_code ignored;
        fs::remove(home / "server-ready", ignored);
        fs::remove(home / "server.out", ignored);
    }

    // Sends the view to a download and waits for the question.
    static GtkFileChooserDialog* StartDownload(const std::string& query)
    {
        // The query comes back in the body, which is how FilesOfDownload tells one test's download
        // from another's.
        ui::NavigateWebView(view_, "http://127.0.0.1:8713/attachment?" + query);
        GtkFileChooserDialog* dialog = nullptr;
        // The dialog is assigned inside the predicate, so the pointer from the successful check is
        // returned. It is null if no chooser appeared within 20 s.
        PumpUntil([&] { return (dialog = ShownFileChooser()) != nullptr; });
        return dialog;
    }

    static inline ChildProcess* server_ = nullptr;
    static inline ui::Control* window_ = nullptr;
    static inline ui::Control* view_ = nullptr;
};

TEST_F(WebViewTest, SiteDataFoldersAreTheUsersAlone)
{
    for (const fs::path& folder : {DataFolder(), CacheFolder()}) {
        struct stat status { };
        ASSERT_EQ(stat(folder.c_str(), &status), 0) << folder;
        // Masking with 07777 keeps the special bits too, so the mode must be exactly 0700. A
        // folder left at 0755 gives 0755 and fails.
        EXPECT_EQ(status.st_mode & 07777, 0700u) << folder;
    }
}

TEST_F(WebViewTest, ADownloadAsksFirstAndCancelWritesNothing)
{
    GtkFileChooserDialog* dialog = StartDownload("cancel");
    ASSERT_NE(dialog, nullptr) << "the download started without asking";
    const std::string title = gtk_window_get_title(GTK_WINDOW(dialog));
    EXPECT_NE(title.find("127.0.0.1"), std::string::npos) << title;
    EXPECT_NE(title.find("bashrc"), std::string::npos) << title;
    EXPECT_EQ(gtk_file_chooser_get_action(GTK_FILE_CHOOSER(dialog)), GTK_FILE_CHOOSER_ACTION_SAVE);
    // The dialog takes the folder once it has read it.
    std::string folder;
    // The chooser sets its folder asynchronously. The string is freed with g_free on every try,
    // for up to 5 s.
    PumpUntil(
        [&] {
            std::unique_ptr<char, decltype(&g_free)> current(
                gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(dialog)), g_free);
            folder = current ? current.get() : "";
            return !folder.empty();
        },
        5s);
    EXPECT_EQ(folder, DownloadFolder().string());

    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    // Allows 1.5 s for any stray write to land before checking that nothing exists.
    PumpFor(1500ms);
    EXPECT_EQ(ShownFileChooser(), nullptr);
    EXPECT_EQ(FilesOfDownload("cancel"), std::set<std::string>());
}

TEST_F(WebViewTest, ADownloadAcceptedGoesWhereChosen)
{
    const fs::path chosen = home / "chosen";
    fs::create_directories(chosen);
    GtkFileChooserDialog* dialog = StartDownload("accept");
    ASSERT_NE(dialog, nullptr) << "the download started without asking";
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), chosen.c_str());
    gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), "saved.bin");
    // Lets the chooser take in the folder and name before the response is sent.
    PumpFor(200ms);
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);

    ASSERT_TRUE(PumpUntil([&] { return ReadFile(chosen / "saved.bin").starts_with("GET /attachment?accept "); }))
        << "the accepted download did not arrive";
    // Gives a second copy, for example one in Downloads, time to appear, so the set must hold the
    // chosen file alone.
    PumpFor(500ms);
    EXPECT_EQ(FilesOfDownload("accept"), std::set<std::string>{(chosen / "saved.bin").string()});
}

}  // namespace

int main(int argc, char** argv)
{
    // Before GLib reads where the user's folders are.
    MakeHome();
    // Without a display the program ends with 1 before any test runs.
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "no display\n");
        return 1;
    }
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    std::error_code ignored;
    // The temporary home is removed whatever the result.
    fs::remove_all(home, ignored);
    return result;
}
