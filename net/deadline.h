// The time left for a whole transfer, on the steady clock; kept out of the GBK-compiled sources,
// which cannot include <chrono>.
#pragma once

#include <cstdint>

class Deadline {
public:
    // Ends `milliseconds` from now.
    explicit Deadline(uint32_t milliseconds);

    // Whole milliseconds left, 0 once it has passed.
    uint32_t Left() const;

private:
    int64_t endNanoseconds_;
};
