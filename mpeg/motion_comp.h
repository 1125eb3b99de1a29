// Motion-compensated prediction of one area of one plane, with the half-
// sample interpolation and the averaging of the second prediction of a
// bidirectional or dual-prime pair:
//
//   average  half x  half y   new pixel
//      0       0       0      a
//      0       0       1      (a + c + 1) >> 1
//      0       1       0      (a + b + 1) >> 1
//      0       1       1      (a + b + c + e + 2) >> 2
//      1       0       0      (p + a + 1) >> 1
//      1       0       1      (2p + a + c + 3) >> 2
//      1       1       0      (2p + a + b + 3) >> 2
//      1       1       1      (4p + a + b + c + e + 6) >> 3
//
// with a = src[i], b = src[i + 1], c = src[i + lx], e = src[i + lx + 1] and
// p the pixel already in the destination.  Rows of src and dst advance by
// rowStep; lx is the distance to the line below for vertical interpolation.
// Width 8 or 16.  The SSE2 routine equals the plain one.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mpeg {

struct PredictArgs {
    uint8_t* dst;
    const uint8_t* src;
    ptrdiff_t lx;
    ptrdiff_t rowStep;
    int width;
    int height;
    int halfX;
    int halfY;
    bool average;
};

void PredictPlain(const PredictArgs& a);
void PredictSse2(const PredictArgs& a);
// Two areas of width 8 with the same geometry in two planes at once: a, and
// the one at dst2 from src2 (the chroma planes of a macroblock).
void PredictPairSse2(const PredictArgs& a, uint8_t* dst2, const uint8_t* src2);

} // namespace mpeg
