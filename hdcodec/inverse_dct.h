// The 8x8 inverse DCT of the decoder: fixed-point, a row pass with 32-bit
// multiply-accumulate and a per-row rounding term, then a column pass in
// saturating 16-bit arithmetic.  Input: 64 coefficients in raster order (row =
// vertical frequency); output in place: 64 samples (row = picture line), not
// offset or clipped.  The SSE2 routine and the plain one give identical
// results for every input.
#pragma once

#include <cstddef>
#include <cstdint>

namespace hdcodec {

void InverseDctPlain(int16_t* block);
// block must be 16-byte aligned.
void InverseDctSse2(int16_t* block);

// The transform of a block (16-byte aligned, left unchanged) written
// straight into picture rows: output row r at out + r * stride.
// Rows: the 8 samples as i16 (16 bytes, any alignment).
void InverseDctRowsPlain(const int16_t* block, uint8_t* out, ptrdiff_t stride);
void InverseDctRowsSse2(const int16_t* block, uint8_t* out, ptrdiff_t stride);
// LumaPair: two blocks side by side (left, right) as 16 luma bytes per row,
// each sample v as ((v * 29 + 16) >> 5) + 112 clamped to 0..255.
void InverseDctLumaPairPlain(const int16_t* left, const int16_t* right, uint8_t* out, ptrdiff_t stride);
void InverseDctLumaPairSse2(const int16_t* left, const int16_t* right, uint8_t* out, ptrdiff_t stride);

} // namespace hdcodec
