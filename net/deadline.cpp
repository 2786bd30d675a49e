/*
 * Keeps the end as a steady-clock time in nanoseconds and reports the whole milliseconds left
 * before it.
 */
#include "net/deadline.h"

#include <algorithm>
#include <chrono>

namespace {

int64_t Now()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

Deadline::Deadline(uint32_t milliseconds) : endNanoseconds_(Now() + int64_t{milliseconds} * 1000000) { }

uint32_t Deadline::Left() const
{
    const int64_t left = endNanoseconds_ - Now();
    // A positive remainder under one millisecond rounds up to 1, so 0 means only that the end has
    // passed: for example, 0.4 ms left gives 1.
    return left <= 0 ? 0 : static_cast<uint32_t>(std::max<int64_t>(left / 1000000, 1));
}
