// Moves a block's 64 coefficients between raster order and the inverse
// DCT's lane order, in either direction (the map is its own inverse).
#pragma once

#include <array>
#include <cstdint>

#include "hdcodec/inverse_dct.h"

inline std::array<int16_t, 64> PermutedLaneOrder(const int16_t* block)
{
    std::array<int16_t, 64> out{};
    for (int k = 0; k < 64; ++k)
        out[hdcodec::LaneOrderIndex(k)] = block[k];
    return out;
}
