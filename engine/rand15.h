// A small 15-bit pseudo-random generator (values 0 to 32767).  The grain
// table and the per-pixel grain draw depend on this exact range; each run
// starts it from the same seed so results repeat.
#pragma once

#include <cstdint>

class Rand15 {
public:
    static constexpr uint32_t kDefaultSeed = 1;

    void Reset(uint32_t seed = kDefaultSeed) { state_ = seed; }
    int Next()
    {
        state_ = state_ * 214013u + 2531011u;
        return static_cast<int>((state_ >> 16) & 0x7FFF);
    }

private:
    uint32_t state_ = kDefaultSeed;
};
