// The colours of the preview decode: one B, G, R colour for each 2 x 2
// luma samples of a block, in SSE2 and in plain C++ with identical results
// for every input.
#pragma once

#include <cstdint>

namespace hdcodec {

// The 16 colours of a luma block (samples y, 8 x 8) with the chroma of its
// half of the chroma blocks (cr and cb point at column 0 or 4 of theirs):
// colour 4p + t, for rows 2p and 2p + 1 and columns 2t and 2t + 1, as
// B | G << 8 | R << 16.  Y' = (((sum of the 4 luma samples) >> 2) x 29 >> 5)
// + 112, Cr' and Cb' the floor of the mean of the two rows, and
// B = (75 Y' + 129 Cb') >> 6, G = (75 Y' - 25 Cb' - 52 Cr') >> 6,
// R = (75 Y' + 102 Cr') >> 6, clamped to 0..255.  Every sum is exact in 32
// bits (the inputs are 16-bit), so nothing wraps.
// y: 16-byte aligned.
void PreviewColoursPlain(const int16_t* y, const int16_t* cr, const int16_t* cb, uint32_t colours[16]);
void PreviewColoursSse2(const int16_t* y, const int16_t* cr, const int16_t* cb, uint32_t colours[16]);

} // namespace hdcodec
