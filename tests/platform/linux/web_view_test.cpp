// The web view in a home of its own: where its site data goes, and what a page that sends it to a
// file to download can write. The local server's /attachment answers with a file to save.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/types.h>
#include <unistd.h>
#include <webkit2/webkit2.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/ui.h"
#include "tests/support/event_pump.h"
#include "tests/support/program_runner.h"
#include "tests/support/standard_error_copy.h"
#include "tests/support/temporary_folder.h"
#include "tests/support/test_certificates.h"
#include "tests/support/text_and_files.h"
#include "tests/support/web_view_in.h"
#include "tests/support/widget_tree.h"

namespace {

namespace fs = std::filesystem;
namespace ui = platform::ui;
using namespace std::chrono_literals;

fs::path home;

fs::path DataFolder()
{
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
void MakeHome(const TemporaryFolder& folder)
{
    home = folder.Path();
    fs::create_directories(DataFolder());
    fs::permissions(DataFolder(), fs::perms(0755));
    std::ofstream(DataFolder() / "cookies.sqlite") << "";
    fs::create_directories(DownloadFolder());
    fs::create_directories(home / ".config");
    std::ofstream(home / ".config/user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n";
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home / ".cache").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    unsetenv("GTK_USE_PORTAL");
}

// Every file anywhere under the home, whatever its name, that holds the answer to `query` or
// carries the name the server gave it.
std::set<std::string> FilesOfDownload(const std::string& query)
{
    std::set<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(home, fs::directory_options::skip_permission_denied)) {
        if (!entry.is_regular_file())
            continue;
        const std::string content = ReadFile(entry.path());
        if (entry.path().filename().string().find("bashrc") != std::string::npos ||
            content.find("GET /attachment?" + query + " ") != std::string::npos)
            files.insert(entry.path().string());
    }
    return files;
}

GtkFileChooserDialog* ShownFileChooser()
{
    GtkFileChooserDialog* found = nullptr;
    for (GtkWindow* window : ToplevelWindows(Toplevels::All))
        if (GTK_IS_FILE_CHOOSER_DIALOG(window) && gtk_widget_get_visible(GTK_WIDGET(window)))
            found = GTK_FILE_CHOOSER_DIALOG(window);
    return found;
}

// A control is its widget on this platform.
GtkWidget* Widget(ui::Control* control)
{
    return reinterpret_cast<GtkWidget*>(control);
}

class WebViewTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // A copy of this test run by another one uses that one's server.
        if (!std::getenv("QY_SERVER_RUNNING")) {
            const std::string ready = home / "server-ready";
            server_ = new ChildProcess(ChildProcess::Options{
                {"python3", QY_LOCAL_SERVER, "--ready-file", ready}, "", {}, (home / "server.out").string()});
            ASSERT_TRUE(WaitForFile(ready, 15s)) << "the local server did not start on 127.0.0.1:8713";
        }
        window_ = ui::CreateMainFrame({"web view", "WebViewTest", {0, 0, 800, 600}, {}});
        ASSERT_NE(window_, nullptr);
        view_ = ui::CreateWebView({window_, 0, {0, 0, 780, 560}, "view", "game"});
        ASSERT_NE(view_, nullptr);
        StandardErrorCopy said;
        ui::ShowWindow(window_);
        // The control builds its view from the main loop once the window is on screen.
        const bool built = PumpUntil([] { return WebViewIn(Widget(view_)) != nullptr; });
        viewSaid_ = said.Take();
        ASSERT_TRUE(built) << "no web view built";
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

    // Loads the game page and waits until it has finished: the web processes this process started (the kernel
    // keeps 15 bytes of the command name), none when it never finished.
    static std::vector<pid_t> ShowGamePage()
    {
        WebKitWebView* view = WebViewIn(Widget(view_));
        int finished = 0;
        const gulong handler = g_signal_connect(view, "load-changed",
                                                G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer count) {
                                                    *static_cast<int*>(count) += event == WEBKIT_LOAD_FINISHED;
                                                }),
                                                &finished);
        ui::NavigateWebView(view_, "http://127.0.0.1:8713/flash/130342.htm");
        const auto ownWebProcesses = [] { return DescendantsNamed(getpid(), "WebKitWebProces"); };
        const bool shown = PumpUntil([&] { return finished > 0 && !ownWebProcesses().empty(); });
        g_signal_handler_disconnect(view, handler);
        return shown ? ownWebProcesses() : std::vector<pid_t>{};
    }

    // Sends the view to a download and waits for the question.
    static GtkFileChooserDialog* StartDownload(const std::string& query)
    {
        ui::NavigateWebView(view_, "http://127.0.0.1:8713/attachment?" + query);
        GtkFileChooserDialog* dialog = nullptr;
        PumpUntil([&] { return (dialog = ShownFileChooser()) != nullptr; });
        return dialog;
    }

    static inline ChildProcess* server_ = nullptr;
    static inline ui::Control* window_ = nullptr;
    static inline ui::Control* view_ = nullptr;
    // Standard error while the first web view was made, where the program says whether the page is confined.
    static inline std::string viewSaid_;
};

std::string Namespace(pid_t pid, const char* kind)
{
    std::error_code error;
    return fs::read_symlink("/proc/" + std::to_string(pid) + "/ns/" + kind, error).string();
}

// Whether WebKit's sandbox can start here, asked as the program asks: the display's socket file (the
// sandbox has no abstract sockets), bubblewrap and its D-Bus proxy, and one run of bubblewrap with the
// namespaces it makes. In a chroot or a container without user namespaces that run fails.
bool SandboxCanStartHere()
{
    const char* display = std::getenv("DISPLAY");
    if (display && *display) {
        std::string number = display;
        number = number.substr(number.find(':') + 1);
        number = number.substr(0, number.find('.'));
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "/tmp/.X11-unix/X%s", number.c_str());
        const int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const bool reached = connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        close(probe);
        if (!reached)
            return false;
    }
    if (access("/usr/bin/bwrap", X_OK) != 0 || access("/usr/bin/xdg-dbus-proxy", X_OK) != 0)
        return false;
    ChildProcess bubblewrap({{"/usr/bin/bwrap", "--unshare-all", "--die-with-parent", "--ro-bind", "/", "/", "--proc",
                              "/proc", "--dev", "/dev", "true"},
                             "",
                             {},
                             "/dev/null"});
    const std::optional<ExitStatus> status = bubblewrap.WaitForExit(30s);
    return status && status->exited && status->code == 0;
}

// The lines of standard error that speak of the sandbox, or of WebKit giving up.
std::vector<std::string> SandboxLines(const std::string& said)
{
    std::vector<std::string> found;
    std::istringstream lines(said);
    for (std::string line; std::getline(lines, line);)
        if (line.find("沙箱") != std::string::npos || line.find("bwrap") != std::string::npos ||
            line.find("ERROR") != std::string::npos)
            found.push_back(line);
    return found;
}

const std::string kSandboxCannotStart = "qingyou: 此系统无法启动网页沙箱（bubblewrap），网页在沙箱外运行";

// Where bubblewrap can make its namespaces, the game page runs in them, with a system call filter, and
// nothing is said; where it cannot (a chroot, a container, or a copy of this test run by the next one),
// the page shows all the same, outside, and one line says so.
TEST_F(WebViewTest, TheGamePageRunsConfinedWhereItCan)
{
    const bool confined = SandboxCanStartHere();
    EXPECT_EQ(SandboxLines(viewSaid_), confined ? std::vector<std::string>{} : std::vector{kSandboxCannotStart})
        << "bubblewrap " << (confined ? "can" : "cannot") << " start here; the program said:\n"
        << viewSaid_;
    const std::vector<pid_t> webProcesses = ShowGamePage();
    ASSERT_FALSE(webProcesses.empty()) << "the page did not show";
    for (pid_t pid : webProcesses) {
        for (const char* kind : {"net", "mnt", "pid"})
            EXPECT_EQ(Namespace(pid, kind) != Namespace(getpid(), kind), confined) << kind;
        const std::string status = ReadFile("/proc/" + std::to_string(pid) + "/status");
        EXPECT_EQ(status.find("Seccomp:\t2") != std::string::npos, confined) << status;
    }
}

// Whether a process has an OpenGL driver loaded: Mesa's, whose software one brings LLVM with it.
bool MapsOpenGlDriver(pid_t pid)
{
    const std::string maps = ReadFile("/proc/" + std::to_string(pid) + "/maps");
    return maps.find("_dri.so") != std::string::npos || maps.find("libLLVM") != std::string::npos;
}

// The window side draws nothing with OpenGL, so it loads no driver; the page process draws with one, so the
// environment it starts from still lets it choose its driver.
TEST_F(WebViewTest, OnlyThePageProcessLoadsAnOpenGlDriver)
{
    const std::vector<pid_t> webProcesses = ShowGamePage();
    ASSERT_FALSE(webProcesses.empty()) << "the page did not show";
    EXPECT_FALSE(MapsOpenGlDriver(getpid()));
    EXPECT_EQ(std::getenv("__EGL_VENDOR_LIBRARY_FILENAMES"), nullptr);
    for (pid_t pid : webProcesses)
        EXPECT_TRUE(MapsOpenGlDriver(pid)) << "web process " << pid;
}

TEST_F(WebViewTest, WhereTheSandboxCannotStartThePageShowsWithOneLineSaid)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "changes what a copy of this test sees in a mount namespace of its own: as root only";
    // There the copy's mounts may not be made private (a chroot whose root is no mount point) and are not needed.
    if (!SandboxCanStartHere())
        GTEST_SKIP() << "bubblewrap cannot start here: TheGamePageRunsConfinedWhereItCan checks this side as it is";
    // As bubblewrap fails where the kernel gives no user namespaces.
    const fs::path failing = home / "bwrap";
    std::ofstream(failing) << "#!/bin/sh\necho 'bwrap: No permissions to creating new namespace' >&2\nexit 1\n";
    fs::permissions(failing, fs::perms(0755));
    const struct {
        const char* what;
        std::string change;
    } cases[] = {
        {"bubblewrap cannot make namespaces", "mount --bind '" + failing.string() + "' /usr/bin/bwrap"},
        // The display is then reached through its abstract socket alone, which the sandbox has not.
        {"the display has no socket file", "mount -t tmpfs none /tmp/.X11-unix"},
    };
    char self[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    for (const auto& [what, change] : cases) {
        const fs::path output = home / "copy.out";
        const std::string script =
            change + " && exec '" + self + "' --gtest_filter=WebViewTest.TheGamePageRunsConfinedWhereItCan";
        ChildProcess copy({{"unshare", "-m", "--propagation", "private", "sh", "-c", script},
                           "",
                           {{"QY_SERVER_RUNNING", "1"}},
                           output.string()});
        const std::optional<ExitStatus> status = copy.WaitForExit(90s);
        const std::string said = ReadFile(output);
        fs::remove(output);
        ASSERT_TRUE(status.has_value()) << what << "\n" << said;
        EXPECT_TRUE(status->exited && status->code == 0) << what << "\n" << said;
        EXPECT_EQ(SandboxLines(said), std::vector{kSandboxCannotStart}) << what << "\n" << said;
    }
}

TEST_F(WebViewTest, SiteDataFoldersAreTheUsersAlone)
{
    for (const fs::path& folder : {DataFolder(), CacheFolder()}) {
        struct stat status { };
        ASSERT_EQ(stat(folder.c_str(), &status), 0) << folder;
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
    PumpFor(200ms);
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);

    ASSERT_TRUE(PumpUntil([&] { return ReadFile(chosen / "saved.bin").starts_with("GET /attachment?accept "); }))
        << "the accepted download did not arrive";
    PumpFor(500ms);
    EXPECT_EQ(FilesOfDownload("accept"), std::set<std::string>{(chosen / "saved.bin").string()});
}

// A game page over https: a certificate that the bundle SSL_CERT_FILE names vouches for, for the page's host,
// shows the page, as the update check takes it; any other ends in the notice, never WebKit's English page.
TEST_F(WebViewTest, AnHttpsPageShowsWhenTheNamedBundleVouchesForItAndANoticeOtherwise)
{
    const Certificates certificates;
    const std::string notice = "游戏网页的安全证书无法验证，为了安全没有打开。点击“刷新游戏”重新载入。";
    struct Row {
        const char* certificate;
        bool bundleNamed;
        bool shown;
    } rows[] = {
        {"good", false, false},
        {"good", true, true},
        {"wrong-name", true, false},
        {"self-signed", true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.certificate) + (row.bundleNamed ? ", bundle named" : ", no bundle"));
        if (row.bundleNamed)
            setenv("SSL_CERT_FILE", certificates.Path("ca", ".pem").c_str(), 1);
        else
            unsetenv("SSL_CERT_FILE");
        const TemporaryFolder scratch;
        const std::string ready = scratch.Path() + "/port";
        ChildProcess server({{"python3", QY_TLS_SERVER, "--cert", certificates.Path(row.certificate, ".pem"), "--key",
                              certificates.Path(row.certificate, ".key"), "--ready-file", ready, "--log",
                              scratch.Path() + "/requests.log"},
                             "",
                             {},
                             ""});
        ASSERT_TRUE(WaitForFile(ready, 20s)) << "the TLS server did not start";
        const std::string address =
            "https://127.0.0.1:" + std::to_string(std::atoi(ReadFile(ready).c_str())) + "/flash/130342.htm";
        ui::NavigateWebView(view_, address);
        // The TLS server answers every request with the flag document "1".
        const std::string expected = row.shown ? "1" : notice;
        std::string shown;
        EXPECT_TRUE(PumpUntil([&] { return (shown = PageText(WebViewIn(Widget(view_)))) == expected; }, 30s))
            << "the view shows: " << shown;
        EXPECT_EQ(ui::WebViewAddress(view_), address);
    }
    unsetenv("SSL_CERT_FILE");
}

}  // namespace

int main(int argc, char** argv)
{
    // Before GLib reads where the user's folders are.
    const TemporaryFolder homeFolder;
    MakeHome(homeFolder);
    // As the program starts its toolkit, with the settings it gives it.
    if (!platform::InitToolkit()) {
        std::fprintf(stderr, "no display\n");
        return 1;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
