// The real program with a Flash movie on the game page, a page that never names the player: the movie draws in the
// game area, and the user's click and key reach it. The movie (tests/flash/movies/Probe.hx) reports each event to
// the server that served it and changes colour.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/program_fixture.h"

namespace {

using namespace std::chrono_literals;

// The colour of the window's pixel at (x, y), as "#RRGGBB" (the game area is the window's top left).
std::string PixelOf(const std::string& window, int x, int y)
{
    const std::string text = CommandOutput({"timeout", "20", "import", "-silent", "-window", window, "-crop",
                                            "1x1+" + std::to_string(x) + "+" + std::to_string(y), "-depth", "8",
                                            "txt:-"});
    // "# ImageMagick pixel enumeration: …" then "0,0: (32,192,64)  #20C040  srgb(32,192,64)".
    const size_t hash = text.find("  #");
    return hash == std::string::npos ? text : text.substr(hash + 2, 7);
}

class FlashGame : public ProgramRun {
protected:
    FlashGame() : ProgramRun({QY_PROGRAM, QY_LIBRARY_DIR, QY_LOCAL_SERVER}) { }

    std::string Log() const { return ReadFile(log_); }
    bool LogHas(const std::string& request, std::chrono::seconds limit) const
    {
        return PollUntil(limit, [&] { return Log().find(request) != std::string::npos; });
    }
    // The colour of the movie's middle once it is `colour`, or the last one read when it never became that.
    std::string PixelBecomes(const std::string& window, const std::string& colour, std::chrono::seconds limit) const
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        std::string pixel;
        while ((pixel = PixelOf(window, 160, 120)) != colour && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(200ms);
        return pixel;
    }

    std::string log_ = scratch_.Path() + "/requests.log";
};

TEST_F(FlashGame, AMovieOnTheGamePageDrawsAndTakesAClickAndAKey)
{
    StartServer({"--game-page", std::string(QY_FLASH_TEST_PAGES) + "/embed.htm", "--www", QY_FLASH_TEST_PAGES, "--www",
                 QY_FLASH_TEST_MOVIES, "--log", log_});
    ChildProcess run = StartWithFlashPlayer(QY_FLASH_PLAYER_DIR);

    const std::optional<std::string> window = WaitForWindow(kWindowTitle, run.Pid(), 90s);
    ASSERT_TRUE(window) << "the main window never appeared";
    ASSERT_TRUE(LogHas("GET /flash-event?started ", 120s)) << "the movie never started:\n" << Log();
    EXPECT_EQ(PixelBecomes(*window, "#20C040", 30s), "#20C040") << "the movie's green is not in the game area";

    CommandOutput({"timeout", "10", "xdotool", "mousemove", "--window", *window, "160", "120", "click", "1"});
    EXPECT_TRUE(LogHas("GET /flash-event?click ", 30s)) << "the click did not reach the movie:\n" << Log();
    EXPECT_EQ(PixelBecomes(*window, "#2040C0", 30s), "#2040C0") << "the movie did not turn blue";

    CommandOutput({"timeout", "10", "xdotool", "windowfocus", "--sync", *window, "key", "--clearmodifiers", "a"});
    EXPECT_TRUE(LogHas("GET /flash-event?key65 ", 30s)) << "the key did not reach the movie:\n" << Log();
    EXPECT_EQ(PixelBecomes(*window, "#C02040", 30s), "#C02040") << "the movie did not turn red";

    RequestClose(*window);
    const std::optional<ExitStatus> status = run.WaitForExit(30s);
    ASSERT_TRUE(status) << "the program did not end after its window was closed";
    EXPECT_TRUE(status->exited && status->code == 0) << Describe(*status);
}

}  // namespace
