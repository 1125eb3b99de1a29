// The inverse transform of the preview decode: the decoder's 8x8 inverse DCT
// (InverseDctPlain gives the reference samples), clearing the coefficients
// as it reads them, reduced straight from its registers to what the
// preview's colours take of a block: for luma, Y' of each 2 x 2 samples;
// for chroma, the mean of each pair of rows.  Rows of coefficients known to
// be zero (a block of a DC alone; rows 4 to 7 of most chroma blocks) are
// left out of the row pass and out of the column pass where they add or take
// away nothing, and rows whose columns 4 to 7 are zero (rows 5 to 7 of most
// luma blocks) take the row pass of the first four columns alone.
#pragma once

#include <cstdint>

#include "hdcodec/inverse_dct.h"

namespace hdcodec {

// The coefficients of a preview block: 64 values in the row pass's lane
// order, as the full decode's (raster position p at LaneOrderIndex(p)).

// What a luma block gives the colours: Y' of rows 2p, 2p + 1 and columns
// 2t, 2t + 1 at luma[4p + t]: ((sum of the 4 samples) >> 2) x 29 >> 5,
// + 112.  What a chroma block gives: chroma[8p + c] = (sample (2p, c) +
// sample (2p + 1, c)) >> 1.  The plain forms take the samples of
// InverseDctPlain (raster order, each in -512 .. 511).
inline constexpr int kPreviewLumaValues = 16;
inline constexpr int kPreviewChromaValues = 32;
void PreviewLumaPlain(const int16_t* samples, int16_t luma[kPreviewLumaValues]);
void PreviewChromaPlain(const int16_t* samples, int16_t chroma[kPreviewChromaValues]);

// Transforms `coefficients` (the preview's order above) with exactly the
// samples of InverseDctPlain and reduces them as the plain forms do (values:
// kPreviewLumaValues or kPreviewChromaValues); clears the coefficients, so
// that the block is zero again.  Both 16-byte aligned.  kDcOnly: for a block
// whose coefficients are zero apart from the DC (the first).  Instantiated
// for every plane and both forms.
enum class PreviewPlane { Luma, Chroma };
template <PreviewPlane kPlane, bool kDcOnly>
void PreviewTransformSse2(int16_t* coefficients, int16_t* values);
// The same for two neighbouring blocks, whose work then interleaves: the
// second's coefficients kPreviewBlockValues (ac_vlc.h) after the first's,
// its values right after the first's; bit b of `coded` clear when block b
// holds its DC alone.
template <PreviewPlane kPlane>
void PreviewTransformPairSse2(int16_t* coefficients, int16_t* values, int coded);

} // namespace hdcodec
