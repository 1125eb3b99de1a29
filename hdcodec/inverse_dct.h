// The 8x8 inverse DCT of the decoder: fixed-point, a row pass with 32-bit
// multiply-accumulate and a per-row rounding term, then a column pass in
// saturating 16-bit arithmetic.  Input: 64 coefficients in raster order (row =
// vertical frequency); output in place: 64 samples (row = picture line), not
// offset or clipped.  The SSE2 routines and the plain ones give identical
// results for every input.
#pragma once

#include <cstddef>
#include <cstdint>

namespace hdcodec {

void InverseDctPlain(int16_t* block);
// block must be 16-byte aligned.
void InverseDctSse2(int16_t* block);

// The row pass's lane order of a block's coefficients: row by row, the
// columns of each row in the order 0, 2, 1, 3, 4, 6, 5, 7 (the order in which
// the row pass pairs them).  The index of raster position p in that order
// (the same map turns a lane-order index back into its raster position).
inline constexpr int LaneOrderIndex(int p)
{
    constexpr uint8_t kLane[8] = {0, 2, 1, 3, 4, 6, 5, 7};
    return (p & ~7) | kLane[p & 7];
}

// The transforms of a macroblock's eight blocks (blocks: 8 x 64
// coefficients in block order, 16-byte aligned, left unchanged; raster
// order for the plain form, lane order for the SSE2 form) written
// straight into planar picture rows.  For each half h (0, 1): luma blocks
// 2h and 2h + 1 side by side as 16 bytes per row at out[h], each sample v
// as ((v * 29 + 16) >> 5) + 112 clamped to 0..255; Cr block 4 + h at
// out[h] + chroma and Cb block 6 + h at out[h] + 2 * chroma, 8 samples per
// row as i16.  Row r of each at + r * stride (any alignment, negative
// strides too).
void InverseDctMacroblockPlain(const int16_t* blocks, uint8_t* const out[2], ptrdiff_t stride, ptrdiff_t chroma);
void InverseDctMacroblockSse2(const int16_t* blocks, uint8_t* const out[2], ptrdiff_t stride, ptrdiff_t chroma);

// The plain transform of one block written as rows of 8 i16, and of two
// side by side as rows of 16 luma bytes.
void InverseDctRowsPlain(const int16_t* block, uint8_t* out, ptrdiff_t stride);
void InverseDctLumaPairPlain(const int16_t* left, const int16_t* right, uint8_t* out, ptrdiff_t stride);

} // namespace hdcodec
