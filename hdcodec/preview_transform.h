// The inverse transform of the preview decode: the decoder's 8x8 inverse DCT
// (InverseDctPlain gives the reference results) into a separate block of
// samples, clearing the coefficients as it reads them, and a form for blocks
// of a DC alone (flat areas) that leaves the zero rows out of the row pass
// and out of the column pass where they add or take away nothing.
#pragma once

#include <cstdint>

namespace hdcodec {

// Transforms `coefficients` (64, raster order) into `samples` with exactly
// the results of InverseDctPlain, and clears the coefficients, so that the
// block is zero again.  Both 16-byte aligned, the blocks apart.  Every
// sample is in -512 .. 511 (a 16-bit value shifted by 6).
void PreviewInverseDctSse2(int16_t* coefficients, int16_t* samples);
// The same for a block whose coefficients are zero apart from the DC (the
// first): its row pass is one row.
void PreviewInverseDctDcSse2(int16_t* coefficients, int16_t* samples);

} // namespace hdcodec
