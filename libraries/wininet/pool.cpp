#include "libraries/wininet/pool.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace wininet {
namespace {

constexpr size_t kMostKept = 4;
// Servers let an idle connection go after some seconds; one kept past this is rarely still open.
constexpr auto kLongestIdle = std::chrono::seconds(30);

struct Kept {
    Endpoint endpoint;
    std::unique_ptr<Stream> stream;
    Clock::time_point since;
};

struct Pool {
    std::mutex mutex;
    std::vector<Kept> kept;  // oldest first
};

// Never destroyed, like the handles: connections left at exit are not torn down after GLib's own clean-up.
Pool& ThePool()
{
    static Pool* pool = new Pool;
    return *pool;
}

// Drops what the server closed, what sent bytes nobody asked for, and what idled too long; the caller locks.
void Prune(std::vector<Kept>& kept)
{
    const Clock::time_point now = Clock::now();
    std::erase_if(kept, [&](const Kept& k) { return now - k.since > kLongestIdle || !k.stream->Idle(); });
}

}  // namespace

std::unique_ptr<Stream> ConnectionPool::Take(const Endpoint& endpoint)
{
    std::unique_ptr<Stream> stream;
    {
        Pool& pool = ThePool();
        std::lock_guard lock(pool.mutex);
        Prune(pool.kept);
        auto found =
            std::find_if(pool.kept.rbegin(), pool.kept.rend(), [&](const Kept& k) { return k.endpoint == endpoint; });
        if (found != pool.kept.rend()) {
            stream = std::move(found->stream);
            pool.kept.erase(std::next(found).base());
        }
    }
    return stream;
}

void ConnectionPool::Keep(const Endpoint& endpoint, std::unique_ptr<Stream> stream)
{
    std::unique_ptr<Stream> evicted;
    Pool& pool = ThePool();
    std::lock_guard lock(pool.mutex);
    Prune(pool.kept);
    if (pool.kept.size() == kMostKept) {
        evicted = std::move(pool.kept.front().stream);
        pool.kept.erase(pool.kept.begin());
    }
    pool.kept.push_back(Kept{endpoint, std::move(stream), Clock::now()});
}

}  // namespace wininet
