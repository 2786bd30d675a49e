// How often DispatchPendingEvents looks for events, the same on every OS.
#pragma once

#include <cstdint>

namespace platform {

// Each look polls every event source, a system call that costs more than a 512-byte read of a
// download that is already buffered. Calls that follow one another that closely look only every
// half a millisecond; a call after anything slower, such as a read that had to wait, always looks.
class EventPacing {
public:
    // At the start of a call: whether this one should look.
    bool ShouldLook(int64_t nowMicroseconds)
    {
        const bool backToBack = nowMicroseconds - lastCallEnd_ < kBackToBackMicroseconds;
        lastCallEnd_ = nowMicroseconds;
        if (backToBack && nowMicroseconds - lastLook_ < kLookIntervalMicroseconds)
            return false;
        lastLook_ = nowMicroseconds;
        return true;
    }
    // At the end of a call that looked.
    void LookEnded(int64_t nowMicroseconds) { lastCallEnd_ = nowMicroseconds; }

private:
    static constexpr int64_t kBackToBackMicroseconds = 50;
    static constexpr int64_t kLookIntervalMicroseconds = 500;
    int64_t lastCallEnd_ = 0;
    int64_t lastLook_ = 0;
};

}  // namespace platform
