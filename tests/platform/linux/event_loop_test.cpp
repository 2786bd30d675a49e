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
    for (int i = 0; i < 30000 && !flag; ++i)
        std::this_thread::sleep_for(1ms);
    return flag;
}

TEST(BackgroundWork, WhenSlowRunsOnceAndOnlyForWorkThatOutlastsThePatience)
{
    struct Case {
        const char* name;
        uint32_t patienceMs;
        bool workWaitsForWhenSlow;
        int timesSlow;
    };
    const Case cases[] = {
        {"quick work, long patience", 60000, false, 0},
        {"work held until the patience is over", 10, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<bool> slowTold = false;
        int timesSlow = 0;
        platform::BackgroundWork work([&] {
            if (c.workWaitsForWhenSlow) {
                EXPECT_TRUE(AwaitFlag(slowTold));
            }
        });
        const gint64 start = g_get_monotonic_time();
        work.Wait(c.patienceMs, [&] {
            ++timesSlow;
            slowTold = true;
        });
        EXPECT_EQ(timesSlow, c.timesSlow);
        // Quick work does not wait out the patience.
        EXPECT_LT(g_get_monotonic_time() - start, 30 * G_USEC_PER_SEC);
    }
}

TEST(BackgroundWork, TheMainThreadHandlesEventsAndTheWorkDispatchesNone)
{
    struct Seen {
        std::atomic<bool> ran = false;
        std::thread::id thread;
    } idle;
    g_idle_add(
        [](gpointer data) {
            auto& seen = *static_cast<Seen*>(data);
            seen.thread = std::this_thread::get_id();
            seen.ran = true;
            return G_SOURCE_REMOVE;
        },
        &idle);
    platform::BackgroundWork work([&] {
        platform::DispatchPendingEvents();
        EXPECT_TRUE(AwaitFlag(idle.ran)) << "the waiting thread handled no event";
    });
    work.Wait(60000, [] {});
    ASSERT_TRUE(idle.ran);
    EXPECT_EQ(idle.thread, std::this_thread::get_id()) << "the work dispatched the main thread's event";
}

}  // namespace
