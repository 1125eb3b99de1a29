// The 8x8 inverse DCT of the decoder: fixed-point, a row pass with 32-bit
// multiply-accumulate and a per-row rounding term, then a column pass in
// saturating 16-bit arithmetic.  Input: 64 coefficients in raster order (row =
// vertical frequency); output in place: 64 samples (row = picture line), not
// offset or clipped.  The SSE2 routine and the plain one give identical
// results for every input.
#pragma once

#include <cstdint>

namespace hdcodec {

void InverseDctPlain(int16_t* block);
// block must be 16-byte aligned.
void InverseDctSse2(int16_t* block);

} // namespace hdcodec
