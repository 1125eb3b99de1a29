// The inverse transform of the preview decode: the decoder's 8x8 inverse DCT
// (InverseDctPlain gives the reference results), with the coefficient rows
// known to be zero left out of the row pass and out of the column pass where
// they only add or take away nothing.  The preview decode reads few codes of
// each block, so most blocks have coefficients in their first rows only.
#pragma once

#include <cstdint>

namespace hdcodec {

// Transforms `coefficients` (64, raster order) into `samples` with exactly
// the results of InverseDctPlain, and clears the coefficients, so that the
// block is zero again.  Both 16-byte aligned, the blocks apart.  Every
// sample is in -512 .. 511 (a 16-bit value shifted by 6).
void PreviewInverseDctSse2(int16_t* coefficients, int16_t* samples);

} // namespace hdcodec
