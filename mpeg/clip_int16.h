// Rounding of a sample value to 16 bits, used for every decoded sound sample.
#pragma once

#include <cmath>
#include <cstdint>

// Rounds v to the nearest integer (the current rounding mode: ties to even)
// and clamps it to -32768..32767.  NaN gives 0.
inline int16_t ClipToInt16(double v)
{
    if (v >= 32767.0)
        return 32767;
    if (v <= -32768.0)
        return -32768;
    if (v != v)
        return 0;
    return static_cast<int16_t>(std::lrint(v));
}
