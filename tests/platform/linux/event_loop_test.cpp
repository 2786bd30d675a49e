// Work on a thread of its own, waited for while the main thread handles events: no display needed.
#include <gtest/gtest.h>
#include <glib.h>

#include <atomic>
#include <thread>

#include "platform/platform.h"

namespace {

using namespace std::chrono_literals;

// Spins until `flag` is set, for at most 30 s; false when it never was.
bool AwaitFlag(const std::atomic<bool>& flag)
{
    // Checks the flag before each 1 ms sleep, so a flag already set returns at once, and 30000
    // sleeps bound the wait to about 30 s; the final read reports whether it was ever set.
    for (int i = 0; i < 30000 && !flag; ++i)
        std::this_thread::sleep_for(1ms);
    return flag;
}

// The first case expects the still-going callback never to run, because the work has finished
// before Wait starts; the second expects exactly one call.
TEST(BackgroundWork, IfStillGoingRunsOnceAndOnlyForWorkNotDoneWhenTheWaitBegins)
{
    struct Case {
        const char* name;
        bool workWaitsForTheWaiter;
        int timesStillGoing;
    };
    const Case cases[] = {
        {"work done before the wait", false, 0},
        {"work held until the waiter has been told", true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<bool> told = false;
        std::atomic<bool> worked = false;
        int timesStillGoing = 0;
        // In the second case the work blocks on `told`, which only Wait's callback sets, so the
        // test passes only if Wait calls that callback while the work is still running; otherwise
        // the work's AwaitFlag fails after 30 s.
        platform::BackgroundWork work([&] {
            if (c.workWaitsForTheWaiter) {
                EXPECT_TRUE(AwaitFlag(told));
            }
            worked = true;
        });
        if (!c.workWaitsForTheWaiter) {
            ASSERT_TRUE(AwaitFlag(worked));
            std::this_thread::sleep_for(100ms);  // past the work's last step
        }
        work.Wait([&] {
            ++timesStillGoing;
            told = true;
        });
        EXPECT_TRUE(worked);
        EXPECT_EQ(timesStillGoing, c.timesStillGoing);
    }
}

TEST(BackgroundWork, TheMainThreadHandlesEventsAndTheWorkDispatchesNone)
{
    struct Seen {
        std::atomic<bool> ran = false;
        std::thread::id thread;
    } idle;
    // The idle source goes on the default main context before the work starts, so it runs in
    // whichever thread next dispatches that context.
    g_idle_add(
        [](gpointer data) {
            auto& seen = *static_cast<Seen*>(data);
            seen.thread = std::this_thread::get_id();
            seen.ran = true;
            return G_SOURCE_REMOVE;
        },
        &idle);
    platform::BackgroundWork work([&] {
        // The work dispatches from its own thread and then waits for the idle to run elsewhere;
        // the flag is only set in time if Wait handles events on the main thread meanwhile.
        platform::DispatchPendingEvents();
        EXPECT_TRUE(AwaitFlag(idle.ran)) << "the waiting thread handled no event";
    });
    work.Wait([] {});
    ASSERT_TRUE(idle.ran);
    // Compared with the main thread's id, to show the idle ran in the waiter, not in the work.
    EXPECT_EQ(idle.thread, std::this_thread::get_id()) << "the work dispatched the main thread's event";
}

}  // namespace
