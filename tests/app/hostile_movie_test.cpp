// The real program with an untrusted Flash movie on its game page, one row a movie: broken files made here from the
// good test movie, and tests/flash/movies/Hostile.hx told by its flashvars to loop for ever, navigate or call
// fscommand. Whatever the movie does, the page's own scripts go on, the game area shows the page, the player or
// the player's error panel, nothing else is opened, 刷新游戏 loads the game page again and closing the window ends
// the program with 0.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/support/program_fixture.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* kGamePageRequest = "GET /flash/130342.htm ";
// The middle of 刷新游戏 (按钮11) in the window: the client area at (3, 26) below the caption, 选择夹1 at (0, 576)
// in it, 选择夹2 at (-7, 19) in that, the button at (624, 24), 80 × 48, in that.
constexpr int kRefreshX = 3 - 7 + 624 + 40;
constexpr int kRefreshY = 26 + 576 + 19 + 24 + 24;

// The game page: the movie in an <object> with a page's fallback, and a script that tells the server twice a
// second what the page shows (the page, the player or its error panel) and the fscommands the page is given.
const char* const kGamePage = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>game</title></head><body style="margin: 0">
<object id="game" type="application/x-shockwave-flash" data="/@MOVIE@" width="320" height="240">
  <param name="movie" value="/@MOVIE@">
  <param name="flashvars" value="@VARS@">
  <p id="fallback">没有 Flash</p>
</object>
<script>
  function shown() {
    var player = document.querySelector('ruffle-object, ruffle-embed');
    if (!player)
      return 'page';
    return player.shadowRoot && player.shadowRoot.querySelector('#panic') ? 'panel' : 'player';
  }
  var beats = 0;
  setInterval(function () { new Image().src = '/page-beat?' + (beats += 1) + '-' + shown(); }, 250);
  function game_DoFSCommand(command, args) {
    new Image().src = '/page-fscommand?' + encodeURIComponent(command + ' ' + args);
  }
</script>
</body></html>
)";

std::string Replaced(std::string text, const std::string& mark, const std::string& by)
{
    for (size_t at = 0; (at = text.find(mark, at)) != std::string::npos; at += by.size())
        text.replace(at, mark.size(), by);
    return text;
}

// Broken movies, made from the bytes of a good one.
std::string FirstHalf(const std::string& movie)
{
    return movie.substr(0, movie.size() / 2);
}

std::string BytesDamaged(const std::string& movie)
{
    std::string damaged = movie;
    // Past the 8-byte header: the compressed body.
    for (size_t at = 8; at < damaged.size(); at += 7)
        damaged[at] = static_cast<char>(damaged[at] ^ 0x5A);
    return damaged;
}

std::string TextFile(const std::string&)
{
    return "<!DOCTYPE html><html><body><h1>404 Not Found</h1><p>找不到文件</p></body></html>\n";
}

// 48 MiB: the movie, then bytes that do not compress, as a server or a packer might leave behind it.
std::string Huge(const std::string& movie)
{
    std::string huge = movie;
    huge.reserve(48u << 20);
    uint32_t state = 2463534242u;
    while (huge.size() < (48u << 20)) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        huge.push_back(static_cast<char>(state));
    }
    return huge;
}

// The header's length of the uncompressed movie (bytes 4 to 7, little-endian) says nearly 4 GiB.
std::string ClaimsFourGiB(const std::string& movie)
{
    std::string claiming = movie;
    claiming.replace(4, 4, "\xF0\xFF\xFF\xFF", 4);
    return claiming;
}

struct Case {
    const char* name;
    const char* movie;  // its name on the server
    std::string (*make)(const std::string& goodMovie);  // null: the movie of tests/flash/movies/
    const char* flashVars;
    const char* done;  // the request that shows the movie did what it was told; null: its own fetch
    const char* shown;  // what the page shows once it has: "page", "player" or "panel"
};

void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.name;
}

// What the player does with each, in this version.
const Case kCases[] = {
    // The first half of a compressed movie: the stage in its colour and nothing on it, the script being in the
    // half that never came; no error panel.
    {"Truncated", "Truncated.swf", FirstHalf, "", nullptr, "player"},
    // Damaged bytes and a text file (a server's error page under the movie's name): the player's error panel.
    {"BytesDamaged", "Damaged.swf", BytesDamaged, "", nullptr, "panel"},
    {"ATextFile", "Text.swf", TextFile, "", nullptr, "panel"},
    // A header that claims nearly 4 GiB, and a good movie with 48 MiB behind it: both play.
    {"ClaimsFourGiB", "Claims.swf", ClaimsFourGiB, "", "GET /flash-event?started ", "player"},
    {"Huge", "Huge.swf", Huge, "", "GET /flash-event?started ", "player"},
    // The page's scripts stand still while the movie's runs, until the player stops it after 15 s (as Flash
    // did); then they go on, and the movie stays on its stage without a panel.
    {"LoopsForEver", "Hostile.swf", nullptr, "loop=1", nullptr, "player"},
    // In each frame: the player starts the next frame's script at once, so the page's scripts hardly run again;
    // the view ends the page's process after its second stall and loads the page without the player: its fallback.
    {"LoopsForEverEachFrame", "Hostile.swf", nullptr, "loop=frames", nullptr, "page"},
    // The top page sent to a local file, mailto: or an unknown scheme: the view refuses it and keeps the page.
    {"NavigatesToAFile", "Hostile.swf", nullptr, "url=file%3A%2F%2F%2Fetc%2Fpasswd", "GET /flash-event?navigated ",
     "player"},
    {"NavigatesToMailto", "Hostile.swf", nullptr, "url=mailto%3Asomeone%40example.com", "GET /flash-event?navigated ",
     "player"},
    {"NavigatesToAnUnknownScheme", "Hostile.swf", nullptr, "url=qy-unknown-scheme%3Aopen%3Fx%3D1",
     "GET /flash-event?navigated ", "player"},
    // javascript: runs in the page as the page's own script would, and the page's address stays.
    {"NavigatesToJavascript", "Hostile.swf", nullptr,
     "url=javascript%3Avoid(new%20Image().src%3D'%2Fflash-event%3Fjavascript-ran')", "GET /flash-event?navigated ",
     "player"},
    // A new window each frame, 30 times: the view opens none and loads nothing.
    {"OpensWindowsAgainAndAgain", "Hostile.swf", nullptr, "url=%2Fflash-event%3Fnew-window&window=_blank&times=30",
     "GET /flash-event?navigated ", "player"},
    // fscommand("quit"): nothing happens; the player does not hand it to the page's game_DoFSCommand either.
    {"CallsFscommandQuit", "Hostile.swf", nullptr, "fscommand=quit&args=now", "GET /flash-event?commanded ", "player"},
};

class HostileMovie : public ProgramRun, public ::testing::WithParamInterface<Case> {
protected:
    HostileMovie() : ProgramRun({QY_PROGRAM, QY_LIBRARY_DIR, QY_LOCAL_SERVER}) { }

    std::string Log() const { return ReadFile(log_); }
    size_t Count(const std::string& request) const
    {
        const std::string log = Log();
        size_t count = 0;
        for (size_t at = 0; (at = log.find(request, at)) != std::string::npos; at += request.size())
            ++count;
        return count;
    }
    // What the page said it shows in its last beat, or "" before its first.
    std::string LastShown() const
    {
        const std::string log = Log();
        const size_t at = log.rfind("GET /page-beat?");
        if (at == std::string::npos)
            return "";
        const size_t dash = log.find('-', at + std::string_view("GET /page-beat?").size());
        const size_t end = log.find(' ', dash);
        return log.substr(dash + 1, end - dash - 1);
    }
    size_t WindowsOf(pid_t pid) const
    {
        std::stringstream lines(CommandOutput(
            {"xdotool", "search", "--onlyvisible", "--all", "--pid", std::to_string(pid), "--name", "."}));
        size_t windows = 0;
        for (std::string line; std::getline(lines, line);)
            windows += !line.empty();
        return windows;
    }

    std::string log_ = scratch_.Path() + "/requests.log";
};

TEST_P(HostileMovie, EndsInThePageOrThePlayerAndTheWindowKeepsWorking)
{
    const Case& c = GetParam();
    const std::string www = scratch_.Path() + "/www";
    fs::create_directories(www);
    if (c.make)
        std::ofstream(www + "/" + c.movie, std::ios::binary)
            << c.make(ReadFile(std::string(QY_FLASH_TEST_MOVIES) + "/Probe.swf"));
    const std::string page = scratch_.Path() + "/game.htm";
    std::ofstream(page) << Replaced(Replaced(kGamePage, "@MOVIE@", c.movie), "@VARS@", c.flashVars);
    StartServer({"--game-page", page, "--www", www, "--www", QY_FLASH_TEST_MOVIES, "--log", log_});
    ChildProcess run = StartWithFlashPlayer(QY_FLASH_PLAYER_DIR);

    const std::optional<std::string> window = WaitForWindow(kWindowTitle, run.Pid(), 90s);
    ASSERT_TRUE(window) << "the main window never appeared";
    const std::string fetched = std::string("GET /") + c.movie + " ";
    ASSERT_TRUE(PollUntil(60s, [&] { return Count(fetched) > 0; })) << "the player never fetched the movie:\n" << Log();
    if (c.done) {
        ASSERT_TRUE(PollUntil(60s, [&] { return Count(c.done) > 0; })) << "the movie did not do its part:\n" << Log();
    }

    // The page's scripts still run: new beats come, with what the page shows (a looping movie holds them 15 s,
    // one looping in each frame until its process is ended some 20 s in).
    const size_t beats = Count("GET /page-beat?");
    EXPECT_TRUE(PollUntil(60s, [&] { return Count("GET /page-beat?") >= beats + 4 && LastShown() == c.shown; }))
        << "the page's last beat said " << LastShown() << ", after " << Count("GET /page-beat?") << " beats";
    std::printf("%s: the page shows %s; the movie started: %zu, fscommands to the page: %zu, javascript: run: %zu\n",
                c.name, LastShown().c_str(), Count("GET /flash-event?started "), Count("GET /page-fscommand?"),
                Count("GET /flash-event?javascript-ran "));
    EXPECT_EQ(Count("GET /flash-event?new-window "), 0u) << "a window loaded the movie's address";
    EXPECT_EQ(WindowsOf(run.Pid()), 1u) << "the program shows another window";
    EXPECT_TRUE(opener_.Calls().empty()) << opener_.Calls().size() << " calls of xdg-open";

    // 刷新游戏 loads the game page again: the view's address is still the game's.
    const size_t loads = Count(kGamePageRequest);
    CommandOutput({"timeout", "10", "xdotool", "mousemove", "--window", *window, std::to_string(kRefreshX),
                   std::to_string(kRefreshY), "click", "1"});
    EXPECT_TRUE(PollUntil(40s, [&] { return Count(kGamePageRequest) > loads; })) << "刷新游戏 loaded nothing:\n"
                                                                                 << Log();

    RequestClose(*window);
    const std::optional<ExitStatus> status = run.WaitForExit(30s);
    ASSERT_TRUE(status) << "the program did not end after its window was closed";
    EXPECT_TRUE(status->exited && status->code == 0) << Describe(*status);
    EXPECT_TRUE(opener_.Calls().empty()) << opener_.Calls().size() << " calls of xdg-open";
}

INSTANTIATE_TEST_SUITE_P(, HostileMovie, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
