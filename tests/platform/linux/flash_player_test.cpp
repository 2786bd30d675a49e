// The Flash player in the game view: movies on pages that never name it play, however the page puts them in,
// a page without one never fetches the player's modules, and the player's scheme serves its files alone.
// Movies come from tests/flash/movies/, compiled at build time; pages from tests/flash/pages/.
#include <cairo.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/inotify.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdint>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "flash_player_files.h"
#include "platform/ui.h"
#include "tests/support/event_pump.h"
#include "tests/support/program_runner.h"
#include "tests/support/temporary_folder.h"
#include "tests/support/text_and_files.h"
#include "tests/support/web_view_in.h"

namespace {

namespace ui = platform::ui;
using namespace std::chrono_literals;

constexpr const char* kServer = "http://127.0.0.1:8713/";
// The test movie's colour before any click or key (tests/flash/movies/Probe.hx).
constexpr uint32_t kMovieGreen = 0x20C040;

GtkWidget* Widget(ui::Control* control)
{
    return reinterpret_cast<GtkWidget*>(control);
}

// The page's answer to a script, as JSON text; nullopt when it failed or took too long. Promises are awaited.
std::optional<std::string> Evaluate(WebKitWebView* view, const std::string& body)
{
    struct Answer {
        bool done = false;
        std::optional<std::string> json;
    } answer;
    const std::string function = "return JSON.stringify(await (async () => { " + body + " })());";
    webkit_web_view_call_async_javascript_function(
        view, function.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto& answer = *static_cast<Answer*>(data);
            GError* error = nullptr;
            JSCValue* value =
                webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
            if (value && jsc_value_is_string(value)) {
                char* text = jsc_value_to_string(value);
                answer.json = text;
                g_free(text);
            }
            if (value)
                g_object_unref(value);
            g_clear_error(&error);
            answer.done = true;
        },
        &answer);
    if (!PumpUntil([&] { return answer.done; }, 30s))
        return std::nullopt;
    return answer.json;
}

// The view's pixels from its top left, width × height, as 0xRRGGBB rows; empty when no snapshot came.
std::vector<uint32_t> Pixels(WebKitWebView* view, int width, int height)
{
    struct Snapshot {
        bool done = false;
        cairo_surface_t* surface = nullptr;
    } snapshot;
    webkit_web_view_get_snapshot(
        view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto& snapshot = *static_cast<Snapshot*>(data);
            snapshot.surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
            snapshot.done = true;
        },
        &snapshot);
    if (!PumpUntil([&] { return snapshot.done; }, 30s) || !snapshot.surface)
        return {};
    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t* cairo = cairo_create(image);
    cairo_set_source_surface(cairo, snapshot.surface, 0, 0);
    cairo_paint(cairo);
    cairo_destroy(cairo);
    cairo_surface_flush(image);
    std::vector<uint32_t> pixels;
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(image) +
                                                            y * cairo_image_surface_get_stride(image));
        for (int x = 0; x < width; ++x)
            pixels.push_back(row[x] & 0xFFFFFF);
    }
    cairo_surface_destroy(image);
    cairo_surface_destroy(snapshot.surface);
    return pixels;
}

std::optional<uint32_t> PixelAt(WebKitWebView* view, int x, int y)
{
    const std::vector<uint32_t> pixels = Pixels(view, x + 1, y + 1);
    return pixels.empty() ? std::nullopt : std::optional(pixels.back());
}

// A script's array of these names.
template <typename Names> std::string ScriptArray(const Names& names)
{
    std::string list = "[";
    for (const std::string name : names)
        list += std::string(list.size() > 1 ? "," : "") + "'" + name + "'";
    return list + "]";
}

class FlashPlayerTest : public ::testing::Test {
public:
    // The test's own home, where the server's files go too.
    static inline std::string home;

protected:
    static void SetUpTestSuite()
    {
        // A copy of this test run by another one uses that one's server.
        const std::string ready = home + "/server-ready";
        if (!std::getenv("QY_SERVER_RUNNING"))
            server_ = new ChildProcess(ChildProcess::Options{{"python3", QY_LOCAL_SERVER, "--ready-file", ready, "--www",
                                                          QY_FLASH_TEST_PAGES, "--www", QY_FLASH_TEST_MOVIES, "--log",
                                                          home + "/requests.log"},
                                                         "",
                                                         {},
                                                         home + "/server.out"});
        ASSERT_TRUE(!server_ || WaitForFile(ready, 15s)) << "the local server did not start on 127.0.0.1:8713";
        window_ = ui::CreateMainFrame({"flash", "FlashPlayerTest", {0, 0, 800, 600}, {}});
        view_ = ui::CreateWebView({window_, 0, {0, 0, 780, 560}, "view", "game"});
        ASSERT_NE(view_, nullptr);
        ui::ShowWindow(window_);
        ASSERT_TRUE(PumpUntil([] { return WebViewIn(Widget(view_)) != nullptr; })) << "no web view built";
    }

    static void TearDownTestSuite()
    {
        ui::DestroyWindow(window_);
        delete server_;
    }

    // Loads one of the test pages and waits until it has finished loading.
    static WebKitWebView* Load(const std::string& page)
    {
        WebKitWebView* view = WebViewIn(Widget(view_));
        bool finished = false;
        const gulong handler = g_signal_connect(
            view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer done) {
                *static_cast<bool*>(done) |= event == WEBKIT_LOAD_FINISHED;
            }),
            &finished);
        ui::NavigateWebView(view_, kServer + page);
        EXPECT_TRUE(PumpUntil([&] { return finished; })) << page << " did not load";
        g_signal_handler_disconnect(view, handler);
        return view;
    }

    void SetUp() override
    {
        // Each module the scheme serves is opened from the player's folder, and only then.
        inotify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(inotify_, 0);
        ASSERT_GE(inotify_add_watch(inotify_, QY_FLASH_PLAYER_DIR, IN_OPEN), 0) << QY_FLASH_PLAYER_DIR;
    }
    void TearDown() override { close(inotify_); }

    // The player's modules the scheme has opened since the test began, once for each time.
    std::vector<std::string> ModulesOpened() const
    {
        std::vector<std::string> opened;
        alignas(inotify_event) char buffer[64 * 1024];
        for (ssize_t length; (length = read(inotify_, buffer, sizeof buffer)) > 0;)
            for (char* at = buffer; at < buffer + length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                const std::string name = event->len ? event->name : "";
                if (name.ends_with(".wasm"))
                    opened.push_back(name);
                at += sizeof(inotify_event) + event->len;
            }
        return opened;
    }

    int inotify_ = -1;
    static inline ChildProcess* server_ = nullptr;
    static inline ui::Control* window_ = nullptr;
    static inline ui::Control* view_ = nullptr;
};

struct MoviePage {
    const char* name;
    const char* page;  // under tests/flash/pages/
};

void PrintTo(const MoviePage& c, std::ostream* out)
{
    *out << c.name;
}

class MovieOnAPage : public FlashPlayerTest, public ::testing::WithParamInterface<MoviePage> { };

// The movie starts (it calls the page), and its first frame is on the screen where the page put it, top left.
TEST_P(MovieOnAPage, PlaysAndDraws)
{
    WebKitWebView* view = Load(GetParam().page);
    std::optional<std::string> events;
    EXPECT_TRUE(PumpUntil(
        [&] {
            events = Evaluate(view, "return (top.qyEvents || []).join(' ')");
            return events && events->find("started") != std::string::npos;
        },
        90s))
        << "the movie never started; the page's events: " << events.value_or("(none)");
    std::optional<uint32_t> pixel;
    EXPECT_TRUE(PumpUntil([&] { return (pixel = PixelAt(view, 160, 120)) == kMovieGreen; }, 30s))
        << std::hex << "the movie's green is not drawn: 0x" << pixel.value_or(0);
    // One of the two builds of the player, the one this engine can run, and that once.
    const std::vector<std::string> modules = ModulesOpened();
    EXPECT_EQ(modules.size(), 1u) << testing::PrintToString(modules);
    std::printf("modules served: %s\n", testing::PrintToString(modules).c_str());
}

INSTANTIATE_TEST_SUITE_P(, MovieOnAPage,
                         ::testing::Values(MoviePage{"Embed", "embed.htm"}, MoviePage{"ObjectWithFallback", "object.htm"},
                                           MoviePage{"WrittenAfterCheckingForFlash", "checks.htm"},
                                           MoviePage{"InAFrame", "iframe.htm"},
                                           MoviePage{"AddedASecondAfterLoad", "later.htm"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A page without a movie pays for the watcher alone: the player neither runs nor fetches a module, in any frame.
TEST_F(FlashPlayerTest, APageWithoutAMovieNeverFetchesThePlayer)
{
    WebKitWebView* view = Load("nomovie.htm");
    // The page adds an <embed> of a picture after 200 ms.
    PumpFor(1500ms);
    EXPECT_EQ(Evaluate(view, "return customElements.get('ruffle-player') !== undefined"), "false");
    EXPECT_EQ(ModulesOpened(), std::vector<std::string>{});
    // What the page's checks for Flash read all the same.
    EXPECT_EQ(Evaluate(view, "const type = navigator.mimeTypes['application/x-shockwave-flash'];"
                             "return [type.enabledPlugin.name, navigator.plugins['Shockwave Flash'].description, "
                             "navigator.plugins.namedItem('Shockwave Flash') === type.enabledPlugin, "
                             "Array.from(navigator.plugins).some(p => p.name === 'Shockwave Flash')]"),
              R"(["Shockwave Flash","Shockwave Flash 32.0 r0",true,true])");
}

// Under a strict Content-Security-Policy the page keeps its own content and scripts. The policy's default-src
// 'self' keeps the player from fetching its module from our scheme, so in place of the movie the player shows its
// error panel, and the page goes on.
TEST_F(FlashPlayerTest, AStrictContentSecurityPolicyKeepsThePagesOwnContent)
{
    WebKitWebView* view = Load("csp.htm");
    EXPECT_EQ(Evaluate(view, "return [document.getElementById('own').textContent, typeof qyFlashEvent]"),
              R"(["本页自己的内容","function"])");
    EXPECT_TRUE(PumpUntil(
        [&] {
            return Evaluate(view, "const player = document.querySelector('ruffle-embed');"
                                  "return !!(player && player.shadowRoot.querySelector('#panic'))") == "true";
        },
        60s))
        << "the player showed no error panel";
    EXPECT_EQ(Evaluate(view, "return [document.getElementById('own').textContent, (top.qyEvents || []).length]"),
              R"(["本页自己的内容",0])");
}

// Chinese device-font text in a movie draws with the Chinese face the program hands the player: compared with the
// same movie in a copy of this test whose fontconfig knows no Chinese face, where the text draws as nothing.
TEST_F(FlashPlayerTest, ChineseDeviceFontTextDrawsWithTheChineseFace)
{
    WebKitWebView* view = Load("chinese.htm");
    ASSERT_TRUE(PumpUntil([&] { return Evaluate(view, "return (top.qyEvents || []).join(' ')") == R"("started")"; },
                          90s))
        << "the movie never started";
    // Its text is drawn once the player has its face; dark pixels of the 320 × 120 movie, after a settling wait.
    const auto darkPixels = [&] {
        const std::vector<uint32_t> pixels = Pixels(view, 320, 120);
        return std::count_if(pixels.begin(), pixels.end(), [](uint32_t pixel) {
            return ((pixel >> 16) & 0xFF) + ((pixel >> 8) & 0xFF) + (pixel & 0xFF) < 3 * 0x60;
        });
    };
    long dark = 0;
    PumpUntil([&] { return (dark = darkPixels()) > 2000; }, 30s);
    PumpFor(1s);
    dark = darkPixels();
    if (std::getenv("QY_REPORT_DARK_PIXELS")) {
        std::printf("dark pixels: %ld\n", dark);
        return;
    }
    // Four glyphs of 72 pixels: thousands of dark pixels.
    EXPECT_GT(dark, 2000);

    // The copy's fontconfig has the DejaVu faces alone.
    const std::string config = home + "/no-chinese-fonts.conf";
    std::ofstream(config) << "<?xml version=\"1.0\"?><fontconfig><dir>/usr/share/fonts/truetype/dejavu</dir>"
                             "<cachedir>" << home << "/fontconfig-cache</cachedir></fontconfig>\n";
    char self[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    const std::string output = home + "/copy.out";
    ChildProcess copy({{self, "--gtest_filter=FlashPlayerTest.ChineseDeviceFontTextDrawsWithTheChineseFace"},
                       "",
                       {{"QY_SERVER_RUNNING", "1"}, {"QY_REPORT_DARK_PIXELS", "1"}, {"FONTCONFIG_FILE", config}},
                       output});
    ASSERT_TRUE(copy.WaitForExit(180s).has_value());
    const std::string said = ReadFile(output);
    const size_t at = said.find("dark pixels: ");
    ASSERT_NE(at, std::string::npos) << said;
    const long withheld = std::atol(said.c_str() + at + 13);
    std::printf("dark pixels with the Chinese face: %ld, without it: %ld\n", dark, withheld);
    EXPECT_LT(withheld * 10, dark) << "with the Chinese face " << dark << " dark pixels, without it " << withheld;
}

// The player's scheme answers its own files, typed and open to any origin, and nothing else: not the watcher or the
// licences beside them, not another host, a query, another letter case or encoded slashes and dots.
TEST_F(FlashPlayerTest, TheSchemeServesThePlayersFilesAlone)
{
    WebKitWebView* view = Load("nomovie.htm");
    // Names beside the player's, other letter cases, queries, dots and slashes plain or encoded.
    const char* const refused[] = {
        "watcher.js", "LICENSE_MIT", "LICENSE_APACHE", "ruffle.js.map", "RUFFLE.JS", "ruffle.js?x=1", "%72uffle.js", "",
        ".", "ruffle.js/", "..%2Fflash_player%2Fruffle.js", "%2e%2e/flash_player/ruffle.js",
        "..%2F..%2F..%2F..%2F..%2F..%2Fetc%2Fpasswd", "../../../../etc/passwd", "a/../../ruffle.js%00",
    };
    const auto answer = Evaluate(view, R"(
        const status = async address => {
          try {
            const response = await fetch(address);
            return response.status + ' ' + response.headers.get('content-type');
          } catch (error) {
            return 'failed';
          }
        };
        const out = {};
        for (const name of )" + ScriptArray(refused) + R"()
          out[name] = await status('qingyou-flash://player/' + name);
        out['other host'] = await status('qingyou-flash://other/ruffle.js');
        for (const name of )" + ScriptArray(ui::kFlashPlayerFiles) + R"()
          out[name] = await status('qingyou-flash://player/' + name);
        return out;)");
    ASSERT_TRUE(answer) << "the page's script failed";
    // An http page reads an answer of another scheme only with Access-Control-Allow-Origin: without it fetch fails.
    for (const std::string name : refused)
        EXPECT_NE(answer->find("\"" + name + "\":\"404 text/plain; charset=utf-8\""), std::string::npos)
            << name << " in " << *answer;
    EXPECT_NE(answer->find(R"("other host":"404 text/plain; charset=utf-8")"), std::string::npos) << *answer;
    for (const std::string name : ui::kFlashPlayerFiles) {
        const char* type = name.ends_with(".wasm") ? "application/wasm" : "text/javascript; charset=utf-8";
        EXPECT_NE(answer->find("\"" + name + "\":\"200 " + type + "\""), std::string::npos) << name << " in " << *answer;
    }
}

}  // namespace

int main(int argc, char** argv)
{
    // A home of its own, before GLib reads where the user's folders are.
    const TemporaryFolder home;
    FlashPlayerTest::home = home.Path();
    setenv("HOME", home.Path().c_str(), 1);
    setenv("XDG_DATA_HOME", (home.Path() + "/data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home.Path() + "/cache").c_str(), 1);
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "no display\n");
        return 1;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
